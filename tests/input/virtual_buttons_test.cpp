// On-screen buttons: read from the options file, pressed by a finger through
// the input step, added and shown by the `virtual_key_*` builtins from game
// code, drawn as white rectangles, and saved and loaded with a game.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>

#include "platform/d3d11/recording/recording_device.h"
#include "platform/shell/input_event_lock.h"
#include "runner/builtins/device/zorv_functions.h"
#include "runner/render/virtual_buttons_draw.h"
#include "runner/gamefile/game_options.h"
#include "runner/run/startup.h"
#include "runner/data/buffer.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/ini_file.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/render/view_coords.h"
#include "runner/input/io_state.h"
#include "runner/input/virtual_buttons.h"
#include "runner/render/room_draw.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/test_device.h"

namespace virtual_buttons_test {

namespace {

using namespace general;

// A finger (device 0, left button alone) at a window position for one step,
// as the pointer read leaves it; no finger when down is false.
void Finger(bool down, int32_t x = 0, int32_t y = 0)
{
    {
        InputEventLock lock;
        InputState& s = g_InputState;
        s.deviceButtons[0] = down ? 1 : 0;
        s.deviceX[0] = x, s.deviceY[0] = y;
        s.touchPoints[0] = down ? TouchPoint{kTouchHeld, x, y, 0} : TouchPoint{};
    }
    IO_Update();
}

class VirtualButtons : public GeneralBuiltinsTest {
protected:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        Code_Constant_InitBuiltins();
        IO_Init();
        m_saved = g_GameOptionsIni;
        m_options = std::make_unique<IniFile>("vb_test_options.ini", false);
        g_GameOptionsIni = m_options.get();
    }
    void TearDown() override
    {
        g_GameOptionsIni = m_saved;
        GeneralBuiltinsTest::TearDown();
    }

    void Button(int32_t i, int32_t x, int32_t y, int32_t w, int32_t h, const char* key, const char* button)
    {
        const std::string section = "IO_BUTTON_" + std::to_string(i);
        for (const auto& [k, v] : {std::pair<const char*, int32_t>{"X", x}, {"Y", y}, {"W", w}, {"H", h}})
            m_options->WriteKey(section.c_str(), k, std::to_string(v).c_str());
        if (key != nullptr) m_options->WriteKey(section.c_str(), "KEY", key);
        if (button != nullptr) m_options->WriteKey(section.c_str(), "BUTTON", button);
    }

    std::unique_ptr<IniFile> m_options;
    IniFile* m_saved = nullptr;
};

TEST_F(VirtualButtons, OptionsMakeActiveUndrawnButtonsThatPressTheirKeys)
{
    m_options->WriteKey("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", "3");
    m_options->WriteKey("IPAD_OPTIONS", "CLICK_ON_TAP", "7");
    Button(0, 0, 0, 10, 10, "VK_SPACE", nullptr);
    Button(1, 20, 0, 10, 10, "Z", nullptr);
    Button(2, 40, 0, 10, 10, nullptr, "MB_LEFT");
    EXPECT_EQ(IO_InitVirtualButtons(), 7);
    const VirtualButton* b = g_VirtualButtons.buttons;
    EXPECT_EQ(b[0].key, 32);
    EXPECT_EQ(b[1].key, 90);
    EXPECT_EQ(b[2].key, 0);
    EXPECT_EQ(b[2].button, 1);
    EXPECT_EQ(b[1].right, 30);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i].flags, kVirtualButtonActive);
    EXPECT_EQ(b[3].flags, 0);

    // A finger resting on the space button: pressed, then held, then
    // released in the frame after it leaves.
    Finger(true, 5, 5);
    EXPECT_EQ(g_InputState.keyPressed[32], 1);
    EXPECT_EQ(g_InputState.keyHeld[32], 0);
    Finger(true, 5, 5);
    EXPECT_EQ(g_InputState.keyPressed[32], 0);
    EXPECT_EQ(g_InputState.keyHeld[32], 1);
    EXPECT_EQ(g_InputState.touchPoints[0].state, 0u);  // consumed
    Finger(false);
    EXPECT_EQ(g_InputState.keyReleased[32], 1);
    EXPECT_EQ(g_InputState.keyHeld[32], 0);

    Finger(true, 45, 5);
    EXPECT_EQ(g_InputState.mousePressed[0], 1);  // and the finger's own press
    Finger(true, 25, 5);
    EXPECT_EQ(g_InputState.keyPressed[90], 1);
    EXPECT_EQ(g_InputState.mouseReleased[0], 1);
}

TEST_F(VirtualButtons, OnlyTheFirst32RecordsAndKnownKeysAndButtonsReact)
{
    VirtualButton* b = g_VirtualButtons.buttons;
    b[32] = VirtualButton{kVirtualButtonActive, 32, 0, 0, 10, 10, 10, 10, 0, 0, 65, 0};
    b[0] = VirtualButton{kVirtualButtonActive, 0, 0, 20, 10, 30, 10, 10, 0, 0, 300, 0};  // key above 255
    b[1] = VirtualButton{kVirtualButtonActive, 1, 20, 20, 30, 30, 10, 10, 0, 0, 0, 0};   // no button
    Finger(true, 5, 5);
    Finger(true, 5, 25);
    Finger(true, 25, 25);
    EXPECT_EQ(g_InputState.keyPressed[65] + g_InputState.keyHeld[65], 0);
    EXPECT_EQ(g_VirtualButtons.previousMask, 2u);
}

TEST_F(VirtualButtons, BuiltinsAddShowHideAndDeleteRecords)
{
    Code_Function_FreeAll();
    InitZorvTable();
    const std::vector<RValue>& v = Eval({
        Call("virtual_key_add", {Num(10), Num(20), Num(30), Num(40), Num(65)}),
        Call("virtual_key_add", {Num(0), Num(0), Num(1), Num(1), Num(66)}) + "popz.v\n" +
            Do("virtual_key_show", {Num(1)}) + Do("virtual_key_delete", {Num(2)}) + Num(0),
        Do("virtual_key_hide", {Num(129)}) + Num(0),
    });
    EXPECT_EQ(ValueText(v[0]), "1");
    const VirtualButton& b = g_VirtualButtons.buttons[0];
    EXPECT_EQ(b.flags, kVirtualButtonActive | kVirtualButtonVisible);
    EXPECT_EQ(b.right, 40);
    EXPECT_EQ(b.bottom, 60);
    EXPECT_EQ(b.key, 65);
    EXPECT_EQ(g_VirtualButtons.buttons[1].flags, 0);
    EXPECT_EQ(Occurrences("Illegal virtual key handle"), 1u);

    for (int i = 0; i < kVirtualButtonCount; ++i) g_VirtualButtons.buttons[i].flags = 1;
    EXPECT_EQ(ValueText(EvalOne(Call("virtual_key_add", {Num(0), Num(0), Num(1), Num(1), Num(65)}))), "-1");
}

TEST_F(VirtualButtons, TheSavedBlockRoundTripsAndAForeignOneLeavesTheTableAlone)
{
    VirtualButton* b = g_VirtualButtons.buttons;
    b[3] = VirtualButton{3, 3, 1, 2, 11, 22, 10, 20, 5, 6, 65, 0};
    IBuffer buffer(16, eBuffer_Grow, 1);
    IO_SaveVirtualButtons(&buffer);
    EXPECT_EQ(buffer.GetUsedSize(), 8 + kVirtualButtonCount * kVirtualButtonRecordSize);
    const uint8_t* d = buffer.GetData();
    EXPECT_EQ(d[0] | d[1] << 8, 851);
    EXPECT_EQ(d[4], kVirtualButtonCount);

    b[3] = VirtualButton{};
    buffer.Seek(eBuffer_SeekStart, 0);
    EXPECT_TRUE(IO_LoadVirtualButtons(&buffer));
    EXPECT_EQ(b[3].flags, 3);
    EXPECT_EQ(b[3].bottom, 22);
    EXPECT_EQ(b[3].key, 65);

    for (const int32_t tag : {850, 851}) {
        IBuffer foreign(16, eBuffer_Grow, 1);
        RValue n = RValue_Real(tag);
        foreign.Write(eBuffer_S32, &n);
        n = RValue_Real(129);  // more records than the table has
        foreign.Write(eBuffer_S32, &n);
        foreign.Seek(eBuffer_SeekStart, 0);
        EXPECT_FALSE(IO_LoadVirtualButtons(&foreign));
        EXPECT_EQ(b[3].flags, 3);
        EXPECT_EQ(g_VirtualButtons.count, kVirtualButtonCount);
    }
}

} // namespace

// Buttons are drawn in GUI coordinates (the size display_set_gui_size
// keeps) inside the bars of a window that keeps the game's aspect: an
// 800 x 480 window showing a 640 x 480 surface has bars of 80 on each side.
TEST_F(VirtualButtons, ButtonsAreDrawnAndPressedInTheGuiSizeInsideTheLetterbox)
{
    TestDevice<d3d11::RecordingDevice> device;
    GR_D3D_SetDevice(&device, &device);
    GR_D3D_RecreateResources();
    g_D3DHost.backBufferWidth = g_D3DHost.windowWidth = 800;
    g_D3DHost.backBufferHeight = g_D3DHost.windowHeight = 480;
    g_D3DHost.appSurfaceWidth = 640;
    g_D3DHost.appSurfaceHeight = 480;
    g_D3DDisplay.keepAspectRatio = true;
    g_GraphicsWindow.appSurfaceInUse = true;
    // The game sets its GUI size once loaded (a load starts from the default).
    EvalOne(Do("display_set_gui_size", {Int32(320), Int32(240)}) +
            Call("virtual_key_add", {Int32(10), Int32(20), Int32(30), Int32(40), Int32(65)}) + SetLocal("b") +
            Do("virtual_key_show", {Local("b")}) + Int32(0));
    device.draws.clear();
    IO_DrawVirtualButtons();
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& d = device.draws[0];
    ASSERT_EQ(d.vertexCount, 6u);
    const std::vector<uint8_t>& bytes = device.bufferBytes[static_cast<uint32_t>(d.binding.vertexBuffer)];
    auto corner = [&](uint32_t i) {
        BatchVertex v{};
        std::memcpy(&v, bytes.data() + d.binding.offset + size_t(d.startVertex + i) * d.binding.stride, sizeof v);
        return v;
    };
    // (10, 20) of the 320 x 240 GUI: 10 / 320 x 640 + 80 and 20 / 240 x 480;
    // (40, 60), the right and bottom edges: 160 and 120.
    EXPECT_FLOAT_EQ(corner(0).x, 100.0f);
    EXPECT_FLOAT_EQ(corner(0).y, 40.0f);
    EXPECT_FLOAT_EQ(corner(2).x, 160.0f);
    EXPECT_FLOAT_EQ(corner(2).y, 120.0f);
    // A finger presses the button where it is drawn, not where its GUI
    // numbers would lie in the window: (130, 80) is GUI (25, 40), inside;
    // (30, 30) lies left of the bars, outside.
    for (const auto& [x, y, pressed] : {std::tuple{130, 80, 1}, std::tuple{30, 30, 0}, std::tuple{165, 80, 0}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        Finger(false);
        Finger(true, x, y);
        EXPECT_EQ(g_InputState.keyPressed[65], pressed);
    }
    Finger(false);
    // A maximised GUI is placed by its own scales from its own offset, bars
    // or not: GUI (10, 20) at 2 x 3 from (40, 0) is the window's (60, 60),
    // and a finger there presses the button.
    g_RoomDraw.guiMaximise = true;
    g_RoomDraw.guiMaximiseScaleX = 2.0f;
    g_RoomDraw.guiMaximiseScaleY = 3.0f;
    g_RoomDraw.guiMaximiseOffsetX = 40;
    g_RoomDraw.guiMaximiseOffsetY = 0;
    device.draws.clear();
    IO_DrawVirtualButtons();
    ASSERT_EQ(device.draws.size(), 1u);
    {
        const auto& m = device.draws[0];
        const std::vector<uint8_t>& mb = device.bufferBytes[static_cast<uint32_t>(m.binding.vertexBuffer)];
        BatchVertex v{};
        std::memcpy(&v, mb.data() + m.binding.offset + size_t(m.startVertex) * m.binding.stride, sizeof v);
        EXPECT_FLOAT_EQ(v.x, 60.0f);
        EXPECT_FLOAT_EQ(v.y, 60.0f);
    }
    Finger(true, 61, 61);
    EXPECT_EQ(g_InputState.keyPressed[65], 1);
    Finger(false);
}

} // namespace virtual_buttons_test
