// A scripted primitive textured with the page region of an image a game made
// at run time: the game's code makes the image through the real builtins of a
// game loaded by the real loader, the region's number is the one scripts are
// handed for it, and the builtins that free or remake the image forget that
// number before the region goes. A number kept past that is the fatal
// "Illegal texture supplied.", never a read of the freed region.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/assets/sprite.h"
#include "tests/builtins/general/resource_fixture.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/storage_sandbox.h"

namespace primitive_texture_game_test {

namespace {

using namespace general;

class PrimitiveTextureInAGame : public ResourceBuiltinsTest {
protected:
    void TearDown() override
    {
        ClearPendingBatch();
        ResourceBuiltinsTest::TearDown();
    }

    // Calls the builtin by name with the numbers as arguments.
    static void CallBuiltin(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_Unset();
        Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Release(&a);
        RValue_Release(&result);
    }

    static std::string LastError() { return ErrorLast != nullptr ? ErrorLast->m_thing : ""; }
};

RValue N(double d) { return RValue_Real(d); }
RValue S(const char* text) { return StringValue(text); }

enum class Kind { Background, Sprite };

// The region an image of the kind draws from.
TPageEntry* RegionOf(Kind kind, int32_t index)
{
    if (kind == Kind::Background) {
        const CBackground* b = Background_Data(index);
        return b != nullptr ? b->m_pTPE : nullptr;
    }
    const CSprite* s = Sprite_Data(index);
    return s != nullptr && s->m_ppEntries != nullptr ? s->m_ppEntries[0] : nullptr;
}

TEST_F(PrimitiveTextureInAGame, ANumberKeptPastItsImageIsAnIllegalTexture)
{
    StorageSandbox box;
    const std::vector<uint8_t> pixels(6 * 3 * 4, 0xFF);
    ASSERT_TRUE(write_png_file("pic.png", pixels.data(), 6, 3));
    struct Case {
        const char* what;
        Kind kind;
        std::string make;  // leaves the image's index on the stack
        const char* free;
        std::vector<double> numbers;  // the freeing builtin's arguments, or
        const char* text = nullptr;   // a file name after the first number
    };
    const std::string colour = Call("background_create_colour", {Int32(8), Int32(4), Int32(0xFF00)});
    const Case cases[] = {
        {"background deleted", Kind::Background, colour, "background_delete", {0}},
        {"background assigned over", Kind::Background,
         Do("background_create_colour", {Int32(8), Int32(4), Int32(0xFF00)}) +
             Do("background_create_colour", {Int32(2), Int32(2), Int32(0xFF)}) + Int32(0),
         "background_assign", {0, 1}},
        {"background replaced from a file", Kind::Background, colour, "background_replace", {0, 0, 0}, "pic.png"},
        {"sprite deleted", Kind::Sprite,
         Call("sprite_add", {Str("pic.png"), Int32(1), Bool(false), Bool(false), Int32(0), Int32(0)}),
         "sprite_delete", {0}},
        {"sprite replaced from a file", Kind::Sprite,
         Call("sprite_add", {Str("pic.png"), Int32(1), Bool(false), Bool(false), Int32(0), Int32(0)}),
         "sprite_replace", {0, 1, 0, 0, 0, 0}, "pic.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ValueText(Eval("", {c.make})[0]), "0");
        TPageEntry* region = RegionOf(c.kind, 0);
        ASSERT_NE(region, nullptr);
        // What the texture builtins hand a script for the image.
        const double number = TextureHandle_ForEntry(region);
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;

        // While the image lives, the number draws with its page.
        Graphics_PrimitiveBeginTexture(kPrimTriangleList, number);
        EXPECT_EQ(LastError(), "");
        EXPECT_EQ(g_GraphicsPrimitive.pageEntry, region);
        for (int i = 0; i < 3; ++i) Graphics_PrimitiveVertex(float(i), 0, 1, 1, 0xFFFFFF, 1);
        Graphics_PrimitiveEnd();
        EXPECT_EQ(g_D3DBatch.texture, Texture_Get(region->texture));
        ClearPendingBatch();

        // The builtin frees or remakes the image; the primitive begun with
        // its region maps into it no more.
        std::vector<RValue> args = {N(c.numbers[0])};
        if (c.text != nullptr) args.push_back(S(c.text));
        for (size_t i = 1; i < c.numbers.size(); ++i) args.push_back(N(c.numbers[i]));
        CallBuiltin(c.free, args);
        EXPECT_EQ(g_GraphicsPrimitive.pageEntry, nullptr);
        Graphics_PrimitiveVertex(0, 0, 1, 1, 0xFFFFFF, 1);
        EXPECT_EQ(g_GraphicsPrimitive.vertices[3].u, 1.0f);

        // The kept number names nothing, even when a new region took the
        // freed one's place.
        Graphics_PrimitiveBeginTexture(kPrimTriangleList, number);
        EXPECT_NE(LastError().find("Illegal texture supplied."), std::string::npos) << LastError();
        EXPECT_EQ(g_GraphicsPrimitive.pageEntry, nullptr);
        EXPECT_EQ(g_GraphicsPrimitive.texture, -1);
    }
}

} // namespace

} // namespace primitive_texture_game_test
