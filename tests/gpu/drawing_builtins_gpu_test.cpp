// The sprite, background and text drawing builtins on the OpenGL device
// (EGL surfaceless, Mesa's software renderer): a game made by the game-data
// builder, loaded through the real loader (which registers the builtins),
// drawn by calling the registered builtins with the values a script passes.
// Where the builtins draw the scene that the sprite operations' own tests
// draw, the frame matches those golden images.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/run/chunk_readers.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/assets/text.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"
#include "tests/support/game_file.h"
#include "tests/support/test_device.h"
#include "golden_image.h"
#include "two_sprites_game.h"

namespace drawing_builtins_gpu_test {

namespace {

using namespace d3d11;
using namespace two_sprites;

// Loads a small game built in memory, calls drawing builtins by name, and compares the whole 96 x
// 64 application surface with a golden image. SetUp opens the device and begins a black frame,
// then each test calls Load, makes its draws through Call and ends with Frame, which flushes what
// is still batched. The asset numbers in the calls follow from the order in which the game's
// assets are added. Draw alpha, colour, font, alignment and the view rectangle persist between
// calls, so the order of the draws matters.
constexpr int kWidth = 96, kHeight = 64;

// The two sprites, plus the block font (on a third page) and two
// backgrounds: the strip's first two frames (16 x 8) and
// the card's region (12 x 8).
GameDataBuilder DrawingGame(int major)
{
    GameDataBuilder b = TwoSprites();
    b.Header().major = major;
    AddBlockFont(b);
    TexturePageEntryInfo strip;
    // Crop and full size equal the region's size, so the entry has no trimmed border and the
    // background draws at exactly 16 x 8.
    strip.width = strip.cropWidth = strip.fullWidth = 16;
    strip.height = strip.cropHeight = strip.fullHeight = 8;
    gamedata::BackgroundInfo two;
    two.name = "bg_two_frames";
    two.pageEntry = b.AddTexturePageEntry(strip);
    // Added first, so the tests draw it as background 0; the card that follows is background 1.
    // Swapping the two would change what the calls draw.
    b.AddBackground(two);
    TexturePageEntryInfo card;
    card.width = card.cropWidth = card.fullWidth = 12;
    card.height = card.cropHeight = card.fullHeight = 8;
    // The card lies on another page than the strip, so drawing both backgrounds in one frame also
    // changes texture.
    card.page = 1;
    gamedata::BackgroundInfo cardBack;
    cardBack.name = "bg_card";
    cardBack.pageEntry = b.AddTexturePageEntry(card);
    b.AddBackground(cardBack);
    return b;
}

// An argument as a script passes it: a number or a string.
struct Arg {
    // The constructors are left implicit so that a braced list can mix integers, doubles and
    // strings. Integers become reals, as numbers do in a script.
    Arg(int i) : value(RValue_Real(i)) {}
    Arg(double d) : value(RValue_Real(d)) {}
    // The value starts as undefined so that ZVCreateString is given an initialised RValue to fill.
    Arg(const char* text) : value(RValue_Undefined()) { ZVCreateString(&value, text); }
    RValue value;
};

// The set-up has two halves: SetUp prepares the device and the frame, while Load is left to each
// test because the game's major version differs between them.
class GLDrawingBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, since a reset after this point would undo the device and host fields set
        // below.
        Runner_ResetAll();
        Shell_ClearBlockingMessages();
        std::string error;
        device = CreateHeadlessDevice(kWidth, kHeight, &error);
        ASSERT_NE(device, nullptr) << error;
        GR_D3D_SetDevice(device.get(), device.get());
        g_D3DHost.backBufferView = device->BackBufferView();
        g_D3DHost.windowDepthView = device->BackBufferDepthView();
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = kWidth;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = kHeight;
        ASSERT_TRUE(GR_D3D_CheckDeviceCaps(0));
        Graphics_ResetRenderStates();
        // Without interpolation, scaled and rotated sprites keep hard texel edges instead of
        // blending neighbouring texels, which the golden images depend on.
        Graphics_SetTextureInterpolation(false);
        Graphics_SetTextureRepeat(false);
        Graphics_FlushRenderStates();
        // The frame must be open before the clear below: until then the back buffer is the target,
        // while Frame reads the application surface.
        GR_D3D_BeginFrame();
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        GR_D3D_Clear(0xFF000000, 1.0f, 3);
    }
    void Load(int major)
    {
        ASSERT_TRUE(LoadGame(DrawingGame(major)));
        // Sprite and font textures are set up from the loaded game, so both calls have to follow
        // LoadGame.
        Sprite_InitTextures();
        Font_InitTextures();
        Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
        // Marks the cull rectangle as out of date after the view area changes, so draws are not
        // culled against an earlier view.
        Graphics_CullRectStale();
    }
    void TearDown() override
    {
        EXPECT_TRUE(Shell_BlockingMessages().empty());
    }

    // Calls the registered builtin as the interpreter does, without an
    // instance.
    static void Call(const char* name, std::vector<Arg> args)
    {
        int32_t id = -1;
        // Loading the game registers the builtins, so a name is found only after Load. An unknown
        // name ends the call here, before an id of -1 could be used.
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<RValue> values;
        for (Arg& a : args) values.push_back(a.value);
        RValue result = RValue_Real(0.0);
        // The two null pointers stand where the calling instances would go, so only builtins that
        // need no instance can be called this way.
        Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        // The result is released even though the tests ignore it, because a builtin may return a
        // value that owns memory, such as a string.
        RValue_Release(&result);
        for (RValue& v : values) RValue_Release(&v);
    }

    std::vector<uint8_t> Frame()
    {
        // Draws collect in a batch; without this flush the last of them would be absent from the
        // pixels read.
        GR_D3D_FlushBatch();
        uint8_t* block = GR_D3D_ReadPixels(g_D3DDisplay.appSurface, 0, 0, kWidth, kHeight);
        std::vector<uint8_t> pixels;
        // A failed read leaves the vector empty. The tests assert the size, 96 * 64 * 4 = 24576
        // bytes, before they hand the data to golden::Compare.
        if (block) pixels.assign(block, block + kWidth * kHeight * 4);
        MemoryManager::Free(block);
        return pixels;
    }

    TestDevice<std::unique_ptr<HeadlessDevice>> device;
};

TEST_F(GLDrawingBuiltins, SpriteFormsDrawAsTheSpritesDo)
{
    Load(2);
    const double white = kWhite;
    // Frames 0 to 3 go side by side at x = 1, 10, 19 and 28.
    for (int f = 0; f < 4; ++f) Call("draw_sprite_ext", {0, f, 1 + 9 * f, 1, 1, 1, 0, white, 1});
    // Frame numbers 4 and -5 fall outside the 0 to 3 drawn above, so these calls cover how a
    // number beyond either end is brought into range.
    Call("draw_sprite_ext", {0, 4, 40, 1, 1, 1, 0, white, 1});
    Call("draw_sprite_ext", {0, -5, 49, 1, 1, 1, 0, white, 1});
    Call("draw_sprite_stretched", {0, 4, 60, 1, 16, 8});
    Call("draw_sprite_stretched_ext", {0, -5, 78, 1, 16, 8, white, 1});
    Call("draw_sprite", {0, 6, 1, 12});
    Call("draw_sprite", {1, 0, 30, 18});
    Call("draw_sprite_ext", {1, 0, 20, 44, 2, 1.5, 30, double(kYellowTint), 1});
    Call("draw_sprite_ext", {0, 1, 48, 32, 2, 2, 0, white, 1});
    // The negative x scale mirrors the sprite, here together with a rotation, a tint and half
    // alpha.
    Call("draw_sprite_ext", {1, 0, 56, 44, -1.5, 1.5, 90, double(kMagentaTint), 0.5});
    Call("draw_sprite_ext", {0, 0, 84, 50, 3, 3, 45, white, 1});
    // Lies wholly outside the 96 x 64 surface and must leave no mark on the frame.
    Call("draw_sprite_ext", {0, 0, 200, 200, 1, 1, 0, white, 1});
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(golden::Compare("sprite_draw_forms", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLDrawingBuiltins, PartGeneralFourPointAndTiledFormsDrawAsTheSpritesDo)
{
    Load(2);
    Call("draw_sprite_part_ext", {0, 0, 0, 0, 5, 5, 1, 1, 3, 3, double(kWhite), 1});
    Call("draw_sprite_part_ext", {1, 0, 2, 0, 8, 6, 18, 1, 2, 2, double(kCyanTint), 0.75});
    Call("draw_sprite_general", {1, 0, 0, 0, 12, 8, 42, 10, 2, 2, 15, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1});
    // The eight numbers after the frame are four corners, (70, 2), (92, 8), (88, 28) and (66, 22),
    // which make a slanted quad; the last argument is the alpha.
    Call("draw_sprite_pos", {0, -3, 70, 2, 92, 8, 88, 28, 66, 22, 1});
    // Page regions tile over the visible rectangle: the lower strip.
    g_GraphicsView.Graphics_ViewRect = {0, 40, kWidth, kHeight};
    Call("draw_sprite_tiled_ext", {0, 2, 3, 43, 1.5, 1.5, double(kWhite), 0.5});
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(golden::Compare("sprite_draw_part_general_tiled", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLDrawingBuiltins, LegacyBackgroundForms)
{
    // The background tests load major version 1, where the sprite and text tests load 2.
    Load(1);
    ZVTESL_draw_set_alpha(0.5f);
    // The region in white with the draw alpha, then the other forms.
    Call("draw_background", {0, 2, 2});
    // Back to full alpha, since draw_background takes none of its own and the next call would
    // otherwise be half transparent too.
    ZVTESL_draw_set_alpha(1.0f);
    Call("draw_background", {1, 22, 2});
    Call("draw_background_ext", {1, 40, 4, 2, 1.5, 30, double(kYellowTint), 1});
    Call("draw_background_stretched", {0, 70, 2, 24, 6});
    Call("draw_background_stretched_ext", {1, 70, 10, 24, 12, double(kCyanTint), 0.75});
    // Takes columns 4 to 11 of the 16-pixel strip, so the part spans the border between its two
    // frames.
    Call("draw_background_part", {0, 4, 0, 8, 8, 2, 14});
    Call("draw_background_part_ext", {1, 0, 0, 6, 4, 12, 14, 2, 2, double(kMagentaTint), 1});
    Call("draw_background_general", {0, 0, 0, 16, 8, 26, 24, 1.5, 1.5, 10, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 1});
    // Tiles over the lower strip.
    g_GraphicsView.Graphics_ViewRect = {0, 44, kWidth, kHeight};
    Call("draw_background_tiled_ext", {1, 5, 46, 1, 0.75, double(kWhite), 1});
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    uint32_t half;
    // Pixel (3, 3) lies inside the region drawn at (2, 2); its offset is (3 * 96 + 3) * 4 = 1164
    // bytes.
    std::memcpy(&half, frame.data() + (size_t(3) * kWidth + 3) * 4, 4);
    EXPECT_NE(half, kWhitePx);  // the first draw is at half alpha over black
    EXPECT_EQ(golden::Compare("drawing_background_forms", frame.data(), kWidth, kHeight), "");
}

TEST_F(GLDrawingBuiltins, TextInAGameDataFontAndTheDebugFont)
{
    Load(2);
    ZVTESL_draw_set_colour(0xFFFFFF);
    Call("draw_set_font", {0});
    Call("draw_text", {2, 2, "HIT\nTIH"});
    // Wrapped at 20 pixels and aligned right against x = 94.
    Call("draw_set_halign", {2});
    // The 9 is the line step and the 20 the wrap width; x = 94 is the right edge because of the
    // alignment set just before.
    Call("draw_text_ext", {94, 2, "HI HIT TI", 9, 20});
    Call("draw_set_halign", {1});
    Call("draw_set_valign", {1});
    Call("draw_text_transformed", {20, 40, "TH", 2, 2, 90});
    // Alignment persists, so both settings return to 0 before the texts that are placed by their
    // top left corner.
    Call("draw_set_halign", {0});
    Call("draw_set_valign", {0});
    Call("draw_text_colour", {34, 24, "HIT HIT", 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1});
    // The two -1 values stand where the wrapped text above gave its line step and width.
    Call("draw_text_ext_transformed_colour",
         {34, 36, "HIT", -1, -1, 2, 1, 0, 0x00FF00, 0x00FF00, 0xFFFFFF, 0xFFFFFF, 0.75});
    // No font 99: the debug font.
    Call("draw_set_font", {99});
    // The text argument is a number, so the builtin has to turn it into a string before drawing.
    Call("draw_text", {2, 48, 0.5});
    Call("draw_text_colour", {40, 48, "Debug", 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 1});
    const std::vector<uint8_t> frame = Frame();
    ASSERT_EQ(frame.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(golden::Compare("drawing_text_forms", frame.data(), kWidth, kHeight), "");
}

} // namespace

} // namespace drawing_builtins_gpu_test
