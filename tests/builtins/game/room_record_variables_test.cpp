// The built-in variables of the room record read and write the current
// room: its caption, its background slots and its views (an index outside
// 0-7 names slot 0); a view's rectangle setter marks the view state stale.

#include <gtest/gtest.h>

#include <string>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/assets/background.h"
#include "runner/graphics/view_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/object_base.h"
#include "runner/world/room.h"
#include "tests/support/played_game.h"

namespace room_record_variables_test {

namespace {

constexpr const char* kGame = R"(header major 1
room r0 speed 1000 views
roombackground 0 x 12 y 4
view 5 6 320 240 port 1 2 300 200
roomorder 0
)";

RValue Get(const char* name, int32_t index)
{
    RValue v = RValue_Unset();
    const int32_t id = Variable_BuiltinFind(name);
    EXPECT_GE(id, 0) << name;
    if (id >= 0) g_BuiltinVariables[id].getter(g_pGlobal, index, &v);
    return v;
}

double Number(const char* name, int32_t index = 0)
{
    RValue v = Get(name, index);
    const double n = v.val;
    RValue_Release(&v);
    return n;
}

void Set(const char* name, int32_t index, RValue value)
{
    const int32_t id = Variable_BuiltinFind(name);
    ASSERT_GE(id, 0) << name;
    g_BuiltinVariables[id].setter(g_pGlobal, index, &value);
    RValue_Release(&value);
}

} // namespace

TEST(RoomRecordVariables, ReadAndWriteTheCurrentRoom)
{
    PlayDescribedGame(kGame);
    CRoom& room = *CurrentRoom;
    EXPECT_EQ(Number("background_x", 0), 12);
    EXPECT_EQ(Number("background_index", 0), 0);
    EXPECT_EQ(Number("view_xview", 0), 5);
    EXPECT_EQ(Number("view_wport", 0), 300);
    EXPECT_EQ(Number("view_xview", 12), 5);  // outside 0-7: slot 0
    EXPECT_EQ(Number("view_visible", 1), 0);

    g_GraphicsView.Graphics_CullRectStale = false;
    Set("view_xview", 0, RValue_Real(40.5));
    EXPECT_EQ(room.m_views[0].viewX, 40.5f);
    EXPECT_TRUE(g_GraphicsView.Graphics_CullRectStale);
    Set("view_hport", 2, RValue_Real(99.5));
    EXPECT_EQ(room.m_views[2].portH, 100);  // ties to even
    Set("background_alpha", 3, RValue_Real(0.25));
    EXPECT_EQ(room.m_backgrounds[3].alpha, 0.25f);
    Set("background_visible", 1, RValue_Real(1));
    EXPECT_TRUE(room.m_backgrounds[1].visible);

    // The size of the background a slot names; 0 when it names none.
    EXPECT_EQ(Number("background_width", 0), 0);
    const int32_t made = Background_AddNew();
    Background_Data(made)->m_Width = 64;
    Background_Data(made)->m_Height = 32;
    room.m_backgrounds[0].index = made;
    EXPECT_EQ(Number("background_width", 0), 64);
    EXPECT_EQ(Number("background_height", 0), 32);

    RValue text = RValue_Undefined();
    ZVCreateString(&text, "Caption");
    Set("room_caption", 0, text);
    EXPECT_EQ(room.m_caption, "Caption");
    RValue read = Get("room_caption", 0);
    ASSERT_EQ(RValue_Kind(&read), VALUE_STRING);
    EXPECT_STREQ(read.pRefString->Text(), "Caption");
    RValue_Release(&read);
}

} // namespace room_record_variables_test
