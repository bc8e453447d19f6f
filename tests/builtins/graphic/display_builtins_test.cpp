// The display, window and screen builtins called by game code: each case is
// the code of an entry of a game made by the builder, loaded through the
// real loader and run on the interpreter, over the recording device (whose
// textures keep what is written to them, so that read-backs give known
// pixels). Saved screens are decoded with libpng.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/launched_urls.h"
#include "runner/gamefile/game_options.h"
#include "runner/gamefile/run_state.h"
#include "runner/builtins/graphic/display_builtins.h"
#include "runner/builtins/graphic/graphic_family.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/error.h"
#include "runner/builtins/general/resource_family.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/surface.h"
#include "runner/render/view_coords.h"
#include "runner/input/io_state.h"
#include "runner/render/room_draw.h"
#include "runner/assets/sprite_vector.h"
#include "tests/e2e/snapshot_pixels.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/registration_table.h"
#include "tests/support/storage_sandbox.h"

namespace display_builtins_test {

namespace {

using namespace general;

// A decoded PNG file: RGBA bytes, rows from the top.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // empty when the file is missing or unreadable

    // Puts the first byte, red, in the low bits, the same layout Marked uses, so the two words
    // compare directly. The index is not checked: x and y must lie inside the picture. In an 80
    // pixel wide picture, (79, 59) starts at byte (59 * 80 + 79) * 4 = 19196.
    uint32_t Pixel(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

Picture Decode(const std::filesystem::path& file)
{
    Picture out;
    out.rgba = e2e::ReadPngRgba(file, &out.width, &out.height);
    return out;
}

// The pixel the test target holds at (x, y): red x, green y, blue 7, alpha
// 100, so that every read-back names where it came from.
uint32_t Marked(int32_t x, int32_t y) { return uint32_t(x & 0xFF) | uint32_t(y & 0xFF) << 8 | 7u << 16 | 100u << 24; }

// Puts each test on a fresh recording device. Much of what the tests set lives in globals (host
// sizes, views, input, run flags), and SetUp resets just a part of them, so a test that changes
// others puts them back itself.
class DisplayBuiltins : public GeneralBuiltinsTest {
protected:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        // The order matters: the old device state is dropped first, then the new device is handed
        // over, and only then are the resources made again, since they are created on that device.
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        GR_D3D_SetDevice(&device, &device);
        GR_D3D_RecreateResources();
        InitGraphicFunctions();
        // The shell's request lists outlive a test. They are emptied here so that a test can
        // compare a whole list with just the requests it made.
        Shell_ClearCursorRequests();
        Shell_ClearFullScreenRequests();
    }
    void TearDown() override
    {
        Shell_ClearCursorRequests();
        Shell_ClearFullScreenRequests();
        // The colour slot is emptied before the texture is freed, so that the current level does
        // not keep a pointer to a freed render target.
        g_D3DTextures.levels[g_D3DTextures.currentLevel].colour[0] = nullptr;
        // Tests that never called BindMarkedTarget have no target to free.
        if (target != nullptr) GR_D3D_FreeTexture(target);
        target = nullptr;
        GeneralBuiltinsTest::TearDown();
    }
    // Gives -999 for a result that is not a number. No case here expects that value, so a result
    // of the wrong kind fails the comparison.
    double Number(const std::string& body)
    {
        const RValue v = EvalOne(body);
        return RValue_Kind(&v) == VALUE_REAL ? v.val : -999;
    }
    // Runs one body in a game whose description starts with the lines of
    // `game` (header and option lines); gives the number it leaves.
    double NumberIn(const std::string& game, const std::string& body)
    {
        // The game loaded before has to go first, because this one brings its own header and
        // options. The text in `game` must end with a line break, since the code entry is appended
        // straight after it.
        Unload();
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(gamedata::BuildFromDescription(game + "code c0\n" + body + "ret.v\nend\n", &bytes, &error))
            << error;
        EXPECT_TRUE(LoadGameBytes(bytes));
        m_loaded = true;
        Script_Prepare();
        // The description holds a single code entry, number 0. Adding it gives the slot in the
        // code table from which it is run.
        const int32_t slot = Code_AddCode(0);
        // Starts unset, so that an entry that leaves no value ends up as -999 instead of an
        // accidental number.
        RValue result = RValue_Unset();
        Code_Execute(nullptr, nullptr, g_ppCodeTable[slot], &result);
        // The number is copied out before the result is released, as the value must not be read
        // after that.
        const double d = RValue_Kind(&result) == VALUE_REAL ? result.val : -999;
        RValue_Release(&result);
        return d;
    }
    // Binds a w x h render target holding the marked pixels as the current
    // render target.
    void BindMarkedTarget(int32_t w, int32_t h)
    {
        // The fixture remembers one target and TearDown frees that one, so a test should bind a
        // marked target once at most.
        target = GR_D3D_CreateTexture(w, h, 1, kTextureRenderTarget, 6);
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t p = Marked(x, y);
                // Writes the word low byte first, which gives red, green, blue, alpha in memory.
                // The pixel at (5, 6) becomes the bytes 5, 6, 7, 100.
                for (int i = 0; i < 4; ++i) pixels[(size_t(y) * w + x) * 4 + i] = uint8_t(p >> (8 * i));
            }
        GR_D3D_WritePixels(pixels.data(), target, w, h);
        // The read-backs of the screen and pixel builtins find the picture through this slot, so
        // the target needs no drawing to be seen.
        g_D3DTextures.levels[g_D3DTextures.currentLevel].colour[0] = target;
    }
    std::filesystem::path Saved(const StorageSandbox& box, const std::string& name) const
    {
        return std::filesystem::path(box.Save()) / name;
    }

    // Being a member, the device is still alive while TearDown frees the textures made on it.
    TestDevice<d3d11::RecordingDevice> device;
    GR_Texture* target = nullptr;
};

TEST_F(DisplayBuiltins, DisplayAndWindowGettersAnswerWhatTheHostHandedOver)
{
    // The display and window sizes differ from each other, so a getter that reads the wrong pair
    // is noticed.
    g_D3DHost.displayWidth = 1920;
    g_D3DHost.displayHeight = 1080;
    g_D3DHost.windowWidth = 800;
    g_D3DHost.windowHeight = 600;
    g_InputState.deviceX[0] = 33;
    g_InputState.deviceY[0] = 44;
    struct Case {
        const char* name;
        double result;
    };
    // The first two lines and the mouse names follow the values set above. The others are answers
    // that this test sets nothing for, such as a colour depth of 32 and a frequency of 60.
    for (const Case& c : {Case{"display_get_width", 1920}, Case{"display_get_height", 1080},
                          Case{"display_get_colordepth", 32}, Case{"display_get_frequency", 60},
                          Case{"window_get_width", 800}, Case{"window_get_height", 600},
                          Case{"window_mouse_get_x", 33}, Case{"window_mouse_get_y", 44},
                          Case{"window_views_mouse_get_x", 33}, Case{"window_get_visible", 1},
                          Case{"window_get_x", 0}, Case{"window_get_showborder", 0},
                          Case{"display_mouse_get_x", 0}, Case{"display_get_windows_alternate_sync", 0},
                          Case{"window_get_fullscreen", 0}})
        EXPECT_EQ(Number(Call(c.name)), c.result) << c.name;

    // Either landscape orientation is landscape (0); the rest portrait (1).
    struct Orientation {
        int32_t bits;
        double result;
    };
    // The orientation arrives as one set bit: 1 and 2 give 0, while 4 and 8 give 1.
    for (const Orientation& o : {Orientation{1, 0}, Orientation{2, 0}, Orientation{4, 1}, Orientation{8, 1}}) {
        g_D3DHost.currentOrientation = o.bits;
        EXPECT_EQ(Number(Call("display_get_orientation")), o.result) << o.bits;
    }

    const RValue rects = EvalOne(Call("window_get_visible_rects", {Num(0), Num(0), Num(100), Num(100)}));
    ASSERT_EQ(RValue_Kind(&rects), VALUE_ARRAY);
    // The answer is an array with one row of length 0, so a script that loops over the rectangles
    // finds none, whatever area it asked about.
    ASSERT_EQ(rects.pArray->m_rowCount, 1);
    EXPECT_EQ(rects.pArray->m_rows[0].m_length, 0);
}

TEST_F(DisplayBuiltins, SettingsReadBackAsTheyWereStored)
{
    struct Case {
        std::string body;
        double result;
    };
    // Several settings do not come back as given. The timing getter answers the opposite of the
    // method: 0 reads as 1 and 1 as 0. A sleep margin of -1 is read as unsigned, 2^32 - 1. The
    // colour getter keeps the low 24 bits, so 0x7FFFFFFF reads as 0xFFFFFF. The antialiasing level
    // is held between 0 and 1, so 2.5 gives 1 and -1 gives 0.
    const Case cases[] = {
        {Do("display_set_timing_method", {Int32(0)}) + Call("display_get_timing_method"), 1},
        {Do("display_set_timing_method", {Int32(1)}) + Call("display_get_timing_method"), 0},
        // Another method changes nothing.
        {Do("display_set_timing_method", {Int32(0)}) + Do("display_set_timing_method", {Int32(5)}) +
             Call("display_get_timing_method"),
         1},
        {Do("display_set_sleep_margin", {Int32(-1)}) + Call("display_get_sleep_margin"), 4294967295.0},
        {Do("display_set_sleep_margin", {Int32(3)}) + Call("display_get_sleep_margin"), 3},
        {Do("window_set_colour", {Int32(255)}) + Call("window_get_colour"), 255},
        {Do("window_set_color", {Int32(0x7FFFFFFF)}) + Call("window_get_color"), 0xFFFFFF},
        {Do("draw_set_swf_aa_level", {Num(2.5)}) + Call("draw_get_swf_aa_level"), 1},
        {Do("draw_set_swf_aa_level", {Num(-1)}) + Call("draw_get_swf_aa_level"), 0},
        {Do("draw_set_swf_aa_level", {Num(0.25)}) + Call("draw_get_swf_aa_level"), 0.25},
        {Do("window_set_cursor", {Int32(-1)}) + Call("window_get_cursor"), -1},
    };
    // The cases write to global state, and the checks below the loop look at what is left after
    // the whole table has run. Adding or moving a case can change them.
    for (const Case& c : cases) EXPECT_EQ(Number(c.body), c.result) << c.body;
    // The colour word keeps alpha 255 on top for the room drawing.
    EXPECT_EQ(g_GraphicsWindow.windowColour, 0xFFFFFFFFu);
    // The timing method is the run loop's.
    EXPECT_EQ(g_FrameTiming.timingMethod, 0);

    // These have no getter in the table above, so their effect is read from the globals and from
    // the shell's recorded requests.
    EvalOne(Do("draw_enable_drawevent", {Bool(false)}) + Do("draw_enable_swf_aa", {Bool(true)}) +
            Do("window_set_fullscreen", {Bool(true)}) + Int32(0));
    EXPECT_FALSE(Run_AutomaticDraw);
    EXPECT_TRUE(g_VectorSprites.VectorAA_Enabled);
    // Each game starts with its display name as the caption (the game's name
    // here), which the game may change.
    EXPECT_EQ(ValueText(EvalOne(Call("window_get_caption"))), "game");
    const RValue caption = EvalOne(Do("window_set_caption", {Str("x")}) + Call("window_get_caption"));
    ASSERT_EQ(RValue_Kind(&caption), VALUE_STRING);
    EXPECT_EQ(ValueText(caption), "x");
    // Compiled game code sets it through the typed export.
    ZVTESL_window_set_caption("y");
    EXPECT_EQ(g_GraphicsWindow.caption, "y");
    // The requests went to the shell (the headless host records them).
    EXPECT_EQ(Shell_CursorRequests(), std::vector<int32_t>{-1});
    EXPECT_EQ(Shell_FullScreenRequests(), std::vector<bool>{true});
    // The getter follows the request that was made, although the headless host has only recorded
    // it.
    EXPECT_EQ(Number(Call("window_get_fullscreen")), 1);
    // Put back by hand: the flag is global and SetUp does not set it, so later tests would
    // otherwise run with automatic drawing off.
    Run_AutomaticDraw = true;
}

TEST_F(DisplayBuiltins, TheWindowColourStartsAsTheGamesOptions)
{
    // Cleared first, so that the colour found afterwards must have come from loading the game.
    g_GraphicsWindow.windowColour = 0;
    // 1193046 is 0x123456 in decimal. The getter gives these 24 bits, while the stored word also
    // carries alpha 255 on top.
    EXPECT_EQ(NumberIn("option colour 1193046\n", Call("window_get_colour")), 0x123456);
    EXPECT_EQ(g_GraphicsWindow.windowColour, 0xFF123456u);
    // The same option has to be found in a game written with the old option layout too.
    EXPECT_EQ(NumberIn("option colour 1193046\noption layout old\n", Call("window_get_colour")), 0x123456);
    EXPECT_EQ(Number(Call("window_get_colour")), 0xFFFFFF) << "the builder's default option colour";
}

TEST_F(DisplayBuiltins, DisplayChangesResetTheDisplayAtOnceAndTheSampleCountAtTheNextFrame)
{
    g_D3DHost.windowWidth = 320;
    for (const char* change : {"display_set_size", "display_set_frequency", "display_set_all"}) {
        // Made anew for each change, because the display reset of the previous round has already
        // freed the last one.
        const int32_t s = Surface_Create(8, 8, -1);
        ASSERT_TRUE(Surface_Exists(s));
        // The argument count follows the name: display_set_all takes four and display_set_size
        // two. The character at index 12 is the first one after "display_set_", 's' for size and
        // 'f' for frequency, which takes one.
        std::vector<std::string> args(std::string(change) == "display_set_all" ? 4 : change[12] == 's' ? 2 : 1,
                                      Int32(1024));
        EXPECT_EQ(Number(Call(change, args)), 1) << change;
        EXPECT_FALSE(Surface_Exists(s)) << change << " frees the surfaces";
        // The call answers 1, yet the window keeps the host's width of 320 and not the 1024 that
        // was asked for.
        EXPECT_EQ(Number(Call("window_get_width")), 320) << change;
    }
    EXPECT_EQ(Number(Call("display_test_all", {Int32(1), Int32(2), Int32(3), Int32(4)})), 1);

    struct Case {
        int32_t mask;
        std::vector<std::string> args;
        int32_t requested;
    };
    // The low byte of the request is tested against the mask. 3 and 14 share bit 2, so 3 is stored
    // whole and not reduced to 2. 8 and 6 share nothing, which gives 0. 0x104 is cut to 4 before
    // the test.
    const Case cases[] = {
        {8, {Int32(8), Bool(true)}, 8},
        {2 | 4 | 8, {Int32(3), Bool(true)}, 3},  // shares bit 2 with the mask
        {8, {Int32(8)}, 8},                       // vsync left out
        {2 | 4, {Int32(8), Bool(false)}, 0},      // not supported
        {2 | 4 | 8, {Int32(0x104), Bool(true)}, 4},  // the low byte
        {2 | 4 | 8, {Int32(0)}, 0},
    };
    for (const Case& c : cases) {
        g_D3DDisplay.GR_D3D_MultisampleMask = c.mask;
        // 99 is no result of the table, so a count of 0 proves that the builtin wrote it and did
        // not just leave it alone.
        g_D3DDisplay.GR_D3D_MultisampleCount = 99;
        g_GraphicsCore.displayResetRequested = false;
        EvalOne(Do("display_reset", c.args) + Int32(0));
        EXPECT_EQ(g_D3DDisplay.GR_D3D_MultisampleCount, c.requested) << c.mask << " " << c.args[0];
        // The builtin only raises this flag and stores the count. It is lowered before each case,
        // so every call has to raise it again, including those that end with 0 samples.
        EXPECT_TRUE(g_GraphicsCore.displayResetRequested);
    }
    // The flag is global, and a reset left pending could reach a later test.
    g_GraphicsCore.displayResetRequested = false;
}

TEST_F(DisplayBuiltins, StubNamesShareTheCommonFunctions)
{
    // The function table is emptied first, so the bindings found below come from these two
    // families alone.
    Code_Function_FreeAll();
    InitGraphicFunctions();
    InitResourceFunctions();
    struct Binding {
        const char* name;
        TRoutine function;
    };
    // Compares the functions themselves, because results cannot tell them apart: the stubs without
    // an argument, with one and with two all give 0.
    for (const Binding& b : {
             Binding{"display_mouse_get_x", Builtin_ReturnZero},
             Binding{"display_set_ui_visibility", Builtin_ReturnZero},
             Binding{"window_get_y", Builtin_ReturnZero},
             Binding{"window_get_visible", Builtin_ReturnOne},
             Binding{"display_mouse_set", Builtin_NopTwoArgs},
             Binding{"window_mouse_set", Builtin_NopTwoArgs},
             Binding{"window_set_visible", Builtin_Nop},
             Binding{"window_views_mouse_set", Builtin_Nop},
             Binding{"window_set_min_width", Builtin_NopOneArg},
             Binding{"window_set_max_height", Builtin_NopOneArg},
             Binding{"room_instance_clear", Builtin_NopOneArg},
         })
        EXPECT_EQ(RegisteredFunction(b.name), b.function) << b.name;
    // Names that differ in spelling or purpose share one function here, so a change made for one
    // of them changes the other as well.
    EXPECT_EQ(RegisteredFunction("display_set_colordepth"), RegisteredFunction("display_set_frequency"));
    EXPECT_EQ(RegisteredFunction("window_set_color"), RegisteredFunction("window_set_colour"));
    EXPECT_EQ(RegisteredFunction("window_get_color"), RegisteredFunction("window_get_colour"));
}

TEST_F(DisplayBuiltins, NopNamesGiveZeroAndAnArrayForAnIntegerEndsTheGame)
{
    for (const char* name : {"window_set_visible", "window_set_showborder", "window_set_showicons",
                             "window_set_stayontop", "window_set_sizeable"})
        EXPECT_EQ(Number(Call(name, {Int32(1)})), 0) << name;
    EXPECT_EQ(Number(Call("window_view_mouse_set", {Int32(0), Int32(1), Int32(2)})), 0);
    EXPECT_EQ(Number(Call("window_views_mouse_set", {Int32(1), Int32(2)})), 0);
    EXPECT_EQ(Number(Call("window_set_min_width", {Int32(1)})), 0);
    // A string converts to its number: the getter accepts it.
    EXPECT_EQ(Number(Call("display_mouse_set", {Str("12"), Int32(4)})), 0);
    // Checked before the failing call, which shows that the string argument raised no error and
    // that the report below belongs to the array.
    EXPECT_EQ(ErrorLast, nullptr);

    // An array has no conversion to a number, unlike the string above, so reading the argument as
    // an integer is fatal.
    const std::string array = Call("array_create", {Int32(2)});
    EvalOne(Call("display_mouse_set", {array, Int32(4)}));
    ASSERT_NE(ErrorLast, nullptr);
    const std::string report = ErrorLast->Text();
    // The report counts arguments from 1, so the array passed first is argument 1.
    EXPECT_NE(report.find("display_mouse_set argument 1 incorrect type (array) expecting a Number (ZVKI32)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("FATAL "), std::string::npos) << report;
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
    // The fatal error left the global state at the end of the game. It is set back to running so
    // that whatever follows is not taken for a finished game.
    GameStateCode = GAME_STATE_RUNNING;
}

TEST_F(DisplayBuiltins, ScreenPartsAreCutToTheWindowWithOpaquePixels)
{
    // Gives the test its own storage root, so that saved files can be found, and searched for
    // strays, without touching other folders.
    const StorageSandbox box;
    g_D3DHost.windowWidth = 64;
    g_D3DHost.windowHeight = 48;
    BindMarkedTarget(64, 48);
    struct Case {
        const char* name;
        int32_t x, y, w, h;
        uint32_t width, height;  // 0: no file
        int32_t fromX, fromY;
    };
    // The part is intersected with the 64 x 48 window. "left" covers columns -10 to 39, of which
    // 40 remain, and its 50 rows are cut to 48. "top" covers rows -3 to 6, of which 7 remain.
    // "corner" keeps 64 - 60 = 4 columns and 48 - 40 = 8 rows. Column 64 is the first one past the
    // window, so "outside" has nothing left and writes no file.
    const Case cases[] = {
        {"left.png", -10, 0, 50, 50, 40, 48, 0, 0},
        {"top.png", 5, -3, 10, 10, 10, 7, 5, 0},
        {"corner.png", 60, 40, 20, 20, 4, 8, 60, 40},
        {"outside.png", 64, 0, 10, 10, 0, 0, 0, 0},
        {"before.png", -20, 0, 10, 10, 0, 0, 0, 0},
        {"empty.png", 0, 0, 0, 10, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EvalOne(Do("screen_save_part", {Str(c.name), Int32(c.x), Int32(c.y), Int32(c.w), Int32(c.h)}) + Int32(0));
        const Picture p = Decode(Saved(box, c.name));
        if (c.width == 0) {
            EXPECT_FALSE(std::filesystem::exists(Saved(box, c.name))) << c.name;
            continue;
        }
        // These stop the test on a missing or wrongly sized file, before Pixel would index into
        // it.
        ASSERT_EQ(p.width, c.width) << c.name;
        ASSERT_EQ(p.height, c.height) << c.name;
        // The four corners are enough to show a shifted, flipped or badly cut picture, since each
        // marked pixel names its own position.
        for (uint32_t y : {0u, p.height - 1})
            for (uint32_t x : {0u, p.width - 1})
                EXPECT_EQ(p.Pixel(x, y), (Marked(c.fromX + int32_t(x), c.fromY + int32_t(y)) & 0xFFFFFFu) | 0xFF000000u)
                    << c.name << " " << x << "," << y;
    }
    // A name that leaves the save area stores nothing anywhere.
    EvalOne(Do("screen_save_part", {Str("../escaped.png"), Int32(0), Int32(0), Int32(8), Int32(8)}) +
            Do("screen_save", {Str("../whole.png")}) + Int32(0));
    // Searches the whole sandbox, not just the save folder, because the file could have landed in
    // a folder beside it.
    for (const auto& e : std::filesystem::recursive_directory_iterator(box.Root()))
        EXPECT_EQ(e.path().filename().string().find("escaped"), std::string::npos) << e.path();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(box.Save()).parent_path() / "whole.png"));
}

TEST_F(DisplayBuiltins, TheScreenIsTheWindowOrTheLetterboxedPictureInIt)
{
    const StorageSandbox box;
    g_D3DHost.windowWidth = 80;
    g_D3DHost.windowHeight = 60;
    g_D3DHost.appSurfaceWidth = 40;
    g_D3DHost.appSurfaceHeight = 40;
    BindMarkedTarget(80, 60);

    // Without the aspect ratio the picture's 40 x 40 size plays no part, and the saved screen is
    // the full 80 x 60 window.
    g_D3DDisplay.keepAspectRatio = false;
    EvalOne(Do("screen_save", {Str("whole.png")}) + Int32(0));
    const Picture whole = Decode(Saved(box, "whole.png"));
    ASSERT_EQ(whole.width, 80u);
    ASSERT_EQ(whole.height, 60u);
    EXPECT_EQ(whole.Pixel(79, 59), (Marked(79, 59) & 0xFFFFFFu) | 0xFF000000u);

    // A square picture in a wide window fills its height, centred.
    g_D3DDisplay.keepAspectRatio = true;
    // The picture grows by the smaller of 80 / 40 and 60 / 40, which is 1.5, to 60 x 60. The 20
    // columns left over are split into 10 on each side, so saved column 0 is window column 10 and
    // saved column 59 is window column 69.
    EvalOne(Do("screen_save", {Str("kept.png")}) + Int32(0));
    const Picture kept = Decode(Saved(box, "kept.png"));
    ASSERT_EQ(kept.width, 60u);
    ASSERT_EQ(kept.height, 60u);
    EXPECT_EQ(kept.Pixel(0, 0), (Marked(10, 0) & 0xFFFFFFu) | 0xFF000000u);
    EXPECT_EQ(kept.Pixel(59, 59), (Marked(69, 59) & 0xFFFFFFu) | 0xFF000000u);

    // The rectangle alone, for the sizes of a larger window.
    struct Case {
        int32_t windowW, windowH, surfaceW, surfaceH;
        ScreenRect rect;
    };
    // Right and bottom are exclusive. A square picture in 800 x 600 is 600 wide with margins of
    // 100, from 100 to 700. The tall window has its margins above and below. A 4:3 picture fills a
    // 4:3 window. A 3:2 picture 801 wide is 534 high, which leaves (600 - 534) / 2 = 33 above and
    // ends at 567.
    for (const Case& c : {Case{800, 600, 400, 400, {100, 0, 700, 600}}, Case{600, 800, 400, 400, {0, 100, 600, 700}},
                          Case{800, 600, 400, 300, {0, 0, 800, 600}}, Case{801, 600, 3, 2, {0, 33, 801, 567}}}) {
        g_D3DHost.windowWidth = c.windowW;
        g_D3DHost.windowHeight = c.windowH;
        g_D3DHost.appSurfaceWidth = c.surfaceW;
        g_D3DHost.appSurfaceHeight = c.surfaceH;
        const ScreenRect r = Screen_VisibleRect();
        EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int32_t>{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
            << c.windowW << "x" << c.windowH << " " << c.surfaceW << "x" << c.surfaceH;
    }
}

TEST_F(DisplayBuiltins, PixelsAreReadWhereTheCurrentViewShowsTheRoomPosition)
{
    BindMarkedTarget(64, 48);
    // Without a view the room position is the pixel.
    g_RoomDraw.currentView = -1;
    // The extended form gives the full word with its alpha, the plain form just the 24 colour
    // bits. Both fit a double exactly, so they can be compared for equality.
    EXPECT_EQ(Number(Call("draw_getpixel_ext", {Num(5), Num(6)})), Marked(5, 6));
    EXPECT_EQ(Number(Call("draw_getpixel", {Num(5), Num(6)})), Marked(5, 6) & 0xFFFFFFu);
    // Outside the target there is nothing to read.
    EXPECT_EQ(Number(Call("draw_getpixel_ext", {Num(-5), Num(6)})), 0);

    // A view scrolled to (100, 200) showing 32 x 24 of the room at twice its
    // size: room (110, 205) is port pixel (20, 10).
    Graphics_WindowView& v = g_GraphicsWindow.views[0];
    v.used = true;
    v.viewX = 100;
    v.viewY = 200;
    v.viewWidth = 32;
    v.viewHeight = 24;
    v.portWidth = 64;
    v.portHeight = 48;
    g_RoomDraw.currentView = 0;
    // Legacy games map through the view's position, size and port.
    EXPECT_EQ(NumberIn("header major 1\n", Call("draw_getpixel_ext", {Num(110), Num(205)})), Marked(20, 10));
    // The current view and the view table are global, so both are put back for the tests that
    // follow.
    g_RoomDraw.currentView = -1;
    g_GraphicsWindow.Reset();
}

TEST_F(DisplayBuiltins, ViewMousePositionsMapThroughTheViews)
{
    Graphics_WindowView& v = g_GraphicsWindow.views[1];
    v.used = true;
    v.viewX = 100;
    v.viewY = 200;
    v.viewWidth = 32;
    v.viewHeight = 24;
    v.portWidth = 64;
    v.portHeight = 48;
    // The count has to include view 1, and it leaves index 5, used at the end, outside.
    g_GraphicsWindow.count = 2;
    // Window, back buffer and picture all have the same size, so a window position is also the
    // port position and only the view's own scaling is tested.
    g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = 64;
    g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = 48;
    g_D3DHost.appSurfaceWidth = 64;
    g_D3DHost.appSurfaceHeight = 48;
    // Window (20, 10) is port pixel (20, 10): room (110, 205) through view 1
    // of a legacy game.
    g_InputState.deviceX[0] = 20;
    g_InputState.deviceY[0] = 10;
    const std::string legacy = "header major 1\n";
    // The reverse of the pixel mapping: 100 + 20 * 32 / 64 = 110 across and 200 + 10 * 24 / 48 =
    // 205 down.
    EXPECT_EQ(NumberIn(legacy, Call("window_view_mouse_get_x", {Int32(1)})), 110);
    EXPECT_EQ(NumberIn(legacy, Call("window_view_mouse_get_y", {Int32(1)})), 205);
    // A view that is not drawn maps nothing.
    EXPECT_EQ(NumberIn(legacy, Call("window_view_mouse_get_x", {Int32(5)})), 0);
    g_GraphicsWindow.Reset();
}

} // namespace

} // namespace display_builtins_test
