// The texture builtins called by game code: the UV sets of sprite frames,
// backgrounds and fonts, the texture values scripts are handed (texture ids,
// or numbers of live page regions that stop naming anything once their
// region goes), the questions about texture ids, and the sampling settings.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/png_write.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/assets/font.h"
#include "tests/builtins/graphic/drawing_fixture.h"
#include "tests/support/storage_sandbox.h"

namespace texture_builtins_test {

namespace {

using namespace drawing;

using TextureDrawingBuiltins = DrawingBuiltinsTest;

// The builtin's number for one numeric argument, called as the interpreter
// calls it.
double CallNumber(const char* name, double argument)
{
    // The builtin is looked up by name and then called directly, without a game body. This suits
    // arguments that are known only after a game has run, such as the texture id of a background
    // it made. The result starts as a real 0, so that is what returns if the builtin sets nothing.
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    RValue arg = RValue_Real(argument);
    RValue result = RValue_Real(0.0);
    Builtin_Call(id, result, nullptr, nullptr, 1, &arg);
    return result.val;
}

// An image file in the save area, and a sprite added from it by the game.
void WriteImage()
{
    // Six by three pixels at four bytes each, all 0xFF. The file has to be written after the test
    // has made its StorageSandbox, and before the body that loads it runs.
    const std::vector<uint8_t> pixels(6 * 3 * 4, 0xFF);
    ASSERT_TRUE(write_png_file("pic.png", pixels.data(), 6, 3));
}
std::string AddedSprite()
{
    // This is code and not a sprite: each body that contains it adds a new sprite whenever it
    // runs, and the id it leaves serves as the first argument of the call around it.
    return Call("sprite_add", {Str("pic.png"), Int32(1), Bool(false), Bool(false), Int32(0), Int32(0)});
}

// Joins two pieces of code that each leave a value. The first value is popped so that the body
// returns only the second.
std::string Both(const std::string& first, const std::string& second) { return first + "popz.v\n" + second; }

TEST_F(TextureDrawingBuiltins, UVSetsOfFramesBackgroundsAndFonts)
{
    struct Case {
        std::string body;
        std::vector<double> uvs;
    };
    // The size of one page pixel in texture coordinates. The expected sets can then be written in
    // page pixels: frame 2 of sprite 0 lies from x = 20 to 30 and is 10 high.
    const double w = 1.0 / kPageWidth, h = 1.0 / kPageHeight;
    // The trimmed frame keeps 6 by 7 pixels of a 10 by 10 frame, which gives the shares 0.6 and
    // 0.7, and its margins are 2 and 1. Untrimmed images end in 0, 0, 1, 1.
    const std::vector<Case> cases = {
        {Call("sprite_get_uvs", {Int32(0), Int32(2)}), {20 * w, 0, 30 * w, 10 * h, 0, 0, 1, 1}},
        // A trimmed frame: its margins, and the share of the frame it covers.
        {Call("sprite_get_uvs", {Int32(1), Int32(0)}), {50 * w, 0, 56 * w, 7 * h, 2, 1, 0.6, 0.7}},
        // A sprite added at run time fills its own textures.
        {Call("sprite_get_uvs", {AddedSprite(), Int32(0)}), {0, 0, 1, 1, 0, 0, 1, 1}},
        {Call("background_get_uvs", {Int32(0)}), {60 * w, 0, 80 * w, 20 * h, 0, 0, 1, 1}},
        // Four numbers only; one argument is a whole call.
        {Call("font_get_uvs", {Int32(0)}), {0, 20 * h, 64 * w, 36 * h}},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.body);
    StorageSandbox box;
    WriteImage();
    Load(DrawingGame(), bodies);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        const std::vector<double> got = Numbers(Run(i));
        // The length is checked before the elements because it differs by builtin, eight numbers
        // for sprites and backgrounds and four for fonts, and because the loop indexes both lists.
        ASSERT_EQ(got.size(), cases[i].uvs.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], cases[i].uvs[k], 1e-6) << "element " << k;
    }
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(TextureDrawingBuiltins, RefusalsReportAndLeaveTheResult)
{
    struct Case {
        std::string body;
        std::string result;  // the interpreter's 0 where the builtin sets none
        const char* message;
    };
    // The results are not the same for all refusals: sprite_get_texture answers -1 for a sprite
    // that exists but is of a refused kind, while a missing sprite leaves the 0. sprite_get_uvs
    // reports sprites 2 and 3 with the same text, where sprite_get_texture has one for each kind.
    const std::vector<Case> cases = {
        {Call("sprite_get_uvs", {Int32(3), Int32(0)}), "0", "sprite_get_uvs: not supported for vector sprites"},
        {Call("sprite_get_uvs", {Int32(2), Int32(0)}), "0", "sprite_get_uvs: not supported for vector sprites"},
        {Call("sprite_get_texture", {Int32(2), Int32(0)}), "-1", "sprite_get_texture: not supported for vector sprites"},
        {Call("sprite_get_texture", {Int32(3), Int32(0)}), "-1",
         "sprite_get_texture: not supported for skeleton based sprites"},
        {Call("sprite_get_texture", {Int32(9), Int32(0)}), "0", "Trying to get texture from non-existing sprite."},
        {Call("sprite_get_uvs", {Int32(-1), Int32(0)}), "0", "Trying to get texture from non-existing sprite."},
        {Call("background_get_texture", {Int32(4)}), "0", "Trying to get texture from non-existing background."},
        {Call("background_get_uvs", {Int32(-2)}), "0", "Trying to get texture from non-existing background."},
        {Call("font_get_texture", {Int32(5)}), "0", "trying to get texture from non-existing font"},
        {Call("font_get_uvs", {Int32(1)}), "0", "trying to get texture from non-existing font"},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases) bodies.push_back(c.body);
    Load(DrawingGame(), bodies);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].body);
        // Several cases share a message and the console is not cleared between them, so the count
        // is taken before each run and compared after it.
        const size_t before = Occurrences(cases[i].message);
        const RValue& v = Run(i);
        EXPECT_EQ(RValue_Kind(&v), VALUE_REAL);
        EXPECT_EQ(ValueText(v), cases[i].result);
        EXPECT_EQ(Occurrences(cases[i].message) - before, 1u) << console.Text();
    }
}

TEST_F(TextureDrawingBuiltins, TextureValuesAndTheQuestionsAboutThem)
{
    const std::string frame = Call("sprite_get_texture", {Int32(0), Int32(1)});
    const std::string runTime = Call("sprite_get_texture", {AddedSprite(), Int32(0)});
    StorageSandbox box;
    WriteImage();
    // The first two bodies are the same on purpose: running both shows that asking twice for one
    // frame gives one number. The numbers at the ends of the lines are the indexes used with Run
    // below.
    Load(DrawingGame(), {
                            frame,                                            // 0
                            frame,                                            // 1
                            Call("texture_exists", {frame}),                  // 2
                            Call("texture_get_width", {frame}),               // 3
                            runTime,                                          // 4
                            Call("texture_exists", {runTime}),                // 5
                            Call("background_create_colour", {Int32(100), Int32(40), Int32(0)}),  // 6
                            Call("texture_get_height", {Int32(0)}),           // 7
                            Call("texture_get_width", {Int32(77)}),           // 8
                            Call("texture_get_height", {Int32(77)}),          // 9
                            Call("texture_exists", {Int32(-1)}),              // 10
                            Call("texture_exists", {Int32(0)}),               // 11
                            Call("background_get_texture", {Int32(0)}),       // 12
                            Call("font_get_texture", {Int32(0)}),             // 13
                            Call("texture_exists", {Num(1e9)}),               // 14
                        });
    // The frame's region: a pointer value above every texture id, the same
    // number each time, naming that region and no texture id.
    const RValue& first = Run(0);
    ASSERT_EQ(RValue_Kind(&first), VALUE_PTR);
    EXPECT_GT(first.v64, 16384);
    EXPECT_EQ(Run(1).v64, first.v64);
    // Scripts hold numbers as doubles, so the value goes through a double on its way back to the
    // region, as it would when a game passes it on.
    const TextureArg arg = TextureHandle_Resolve(static_cast<double>(first.v64));
    ASSERT_EQ(arg.kind, TextureArg::Entry);
    EXPECT_EQ(arg.entry, Sprite_Data(0)->m_ppEntries[1]);
    // The value names a page region and not a texture, so texture_exists says 0 and the width is
    // the same 1 that an unused id gets.
    EXPECT_EQ(ValueText(Run(2)), "0");
    EXPECT_EQ(ValueText(Run(3)), "1");
    // A run-time frame's texture id, in use.
    const RValue& own = Run(4);
    ASSERT_EQ(RValue_Kind(&own), VALUE_PTR);
    EXPECT_TRUE(Texture_Valid(static_cast<int32_t>(own.v64)));
    // A sprite added at run time has a texture of its own. Its value is a plain texture id, which
    // texture_exists accepts, unlike the region value above.
    EXPECT_EQ(ValueText(Run(5)), "1");
    // An image made at run time: 100 x 40 pixels in a 128 x 64 texture.
    const CBackground* made = Background_Data(static_cast<int32_t>(Run(6).val));
    ASSERT_NE(made, nullptr);
    // The answer is the share of the texture that the image fills: 100 / 128 = 0.78125 across and
    // 40 / 64 = 0.625 down. Run(6) is called only once, as every run makes another background.
    EXPECT_EQ(CallNumber("texture_get_width", made->m_TextureId), 0.78125);
    EXPECT_EQ(CallNumber("texture_get_height", made->m_TextureId), 0.625);
    // The page of the game data fills its texture; an id not in use is 1.
    ASSERT_EQ(Sprite_Data(0)->m_ppEntries[0]->texture, 0);
    EXPECT_EQ(Run(7).val, 1.0);
    EXPECT_EQ(Run(8).val, 1.0);
    EXPECT_EQ(Run(9).val, 1.0);
    EXPECT_EQ(Run(10).val, 0.0);
    EXPECT_EQ(Run(11).val, 1.0);
    const RValue& background = Run(12);
    ASSERT_EQ(RValue_Kind(&background), VALUE_PTR);
    EXPECT_EQ(TextureHandle_Resolve(static_cast<double>(background.v64)).entry, Background_Data(0)->m_pTPE);
    const RValue& font = Run(13);
    ASSERT_EQ(RValue_Kind(&font), VALUE_PTR);
    EXPECT_EQ(TextureHandle_Resolve(static_cast<double>(font.v64)).entry, Font_Data(0)->m_Entry);
    // 1e9 is neither a texture in use nor accepted as one, and the answer is a plain 0 without an
    // error.
    EXPECT_EQ(Run(14).val, 0.0);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(TextureDrawingBuiltins, AKeptValueNamesNothingOnceItsBackgroundGoes)
{
    const std::string make = Call("background_create_colour", {Int32(8), Int32(4), Int32(0xFF00)});
    const std::string texture = Call("background_get_texture", {Local("b")});
    // The second body stores the texture value in t before it deletes the background, and returns
    // t afterwards, so the test receives a number whose region is already gone.
    Load(DrawingGame(1), {
                             make + SetLocal("b") + texture,
                             make + SetLocal("b") + texture + SetLocal("t") +
                                 Do("background_delete", {Local("b")}) + Local("t"),
                         });
    const RValue& live = Run(0);
    ASSERT_EQ(RValue_Kind(&live), VALUE_PTR);
    EXPECT_EQ(TextureHandle_Resolve(static_cast<double>(live.v64)).kind, TextureArg::Entry);
    const RValue& kept = Run(1);
    ASSERT_EQ(RValue_Kind(&kept), VALUE_PTR);
    // The second background gets a higher number than the first. A number that was handed out
    // again could make a kept value name somebody else's region.
    EXPECT_GT(kept.v64, live.v64);
    // vertex_submit and the primitives read a value through the same rule:
    // the freed region is never reached.
    EXPECT_EQ(TextureHandle_Resolve(static_cast<double>(kept.v64)).kind, TextureArg::Illegal);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

// A vertex buffer of one triangle (position, colour and texture
// coordinates) submitted with the texture value the body leaves in local t.
std::string SubmitWith(const std::string& texture)
{
    // The locals t, f and v are used here, so the code passed in has to keep its own values under
    // other names, as the callers do with b and k.
    std::string text = Do("vertex_format_begin");
    for (const char* add : {"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"})
        text += Do(add);
    // The format has to be ended before vertex_begin can name it, and the buffer has to exist by
    // then as well.
    text += Call("vertex_format_end") + SetLocal("f") + Call("vertex_create_buffer") + SetLocal("v") +
            Do("vertex_begin", {Local("v"), Local("f")});
    // Each vertex supplies position, colour and texture coordinates in the order the format
    // declared them. The three points are (0, 0), (1, 1) and (2, 0).
    for (int i = 0; i < 3; ++i)
        text += Do("vertex_position", {Local("v"), Int32(i), Int32(i % 2)}) +
                Do("vertex_colour", {Local("v"), Int32(0xFFFFFF), Int32(1)}) +
                Do("vertex_texcoord", {Local("v"), Int32(i % 2), Int32(0)});
    // The texture code runs first and its value waits in t while the buffer is built. In the
    // deleted case the region is therefore gone well before vertex_submit reads the value. The 4
    // is the triangle list kind.
    return texture + SetLocal("t") + text + Do("vertex_end", {Local("v")}) +
           Do("vertex_submit", {Local("v"), Int32(4), Local("t")}) + Int32(0);
}

TEST_F(TextureDrawingBuiltins, VertexSubmitDrawsWithTheValuesPageOrWithoutAFreedOne)
{
    const std::string make = Call("background_create_colour", {Int32(8), Int32(4), Int32(0xFF00)});
    // The third body differs from the second only in the deletion: k carries the value past
    // background_delete and is pushed again as the value that SubmitWith stores.
    Load(DrawingGame(), {
                            SubmitWith(Call("sprite_get_texture", {Int32(0), Int32(1)})),
                            SubmitWith(make + SetLocal("b") + Call("background_get_texture", {Local("b")})),
                            SubmitWith(make + SetLocal("b") + Call("background_get_texture", {Local("b")}) +
                                       SetLocal("k") + Do("background_delete", {Local("b")}) + Local("k")),
                        });
    // The frame's region: the page it lies on.
    ClearPendingBatch();
    Run(0);
    EXPECT_EQ(g_D3DBatch.texture, Texture_Get(Sprite_Data(0)->m_ppEntries[1]->texture));
    // Without this check the comparison above would also pass if both textures were null.
    EXPECT_NE(g_D3DBatch.texture, nullptr);
    // A live background: its own texture; once deleted, nothing.
    ClearPendingBatch();
    Run(1);
    EXPECT_NE(g_D3DBatch.texture, nullptr);
    ClearPendingBatch();
    Run(2);
    // The kind shows that the triangles were still submitted. A null texture alone could also mean
    // that nothing had reached the batch since it was cleared.
    EXPECT_EQ(g_D3DBatch.kind, 4);
    EXPECT_EQ(g_D3DBatch.texture, nullptr);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

TEST_F(TextureDrawingBuiltins, SamplingSettings)
{
    // The setting calls leave a value like any other call, so Both pops it and returns 0 instead.
    // Body 4 puts a sprite in the batch before it changes the blending, which gives that call
    // something pending to draw.
    Load(DrawingGame(), {
                            Both(Call("texture_set_repeat_ext", {Int32(8), Bool(true)}), Int32(0)),
                            Both(Call("texture_set_interpolation_ext", {Int32(-1), Bool(true)}), Int32(0)),
                            Both(Call("texture_set_repeat_ext", {Int32(3), Bool(true)}), Int32(0)),
                            Both(Call("texture_set_interpolation", {Bool(true)}), Int32(0)),
                            Both(Do("draw_sprite", {Int32(0), Int32(0), Int32(60), Int32(60)}) +
                                     Call("texture_set_blending", {Bool(false)}),
                                 Int32(0)),
                            Both(Call("texture_preload", {Int32(0)}) + "popz.v\n" +
                                     Call("texture_set_priority", {Int32(0), Num(0.5)}),
                                 Int32(0)),
                        });
    // Stages outside 0 to 7 change nothing.
    const Graphics_RenderStateRecord before = g_RenderStates;
    Run(0);
    Run(1);
    // The pending state words and the two per-stage tables are compared separately, so stage 8 or
    // -1 must not have touched either, nor a neighbouring stage.
    EXPECT_EQ(std::memcmp(before.pending.words, g_RenderStates.pending.words, sizeof before.pending.words), 0);
    for (int s = 0; s < kSamplerCount; ++s) {
        EXPECT_EQ(before.Graphics_TextureRepeat[s], g_RenderStates.Graphics_TextureRepeat[s]);
        EXPECT_EQ(before.Graphics_TextureInterpolation[s], g_RenderStates.Graphics_TextureInterpolation[s]);
    }
    Run(2);
    EXPECT_TRUE(g_RenderStates.Graphics_TextureRepeat[3]);
    // Stage 2 is checked as well, to show that the ext form sets only the stage it names. The form
    // without ext, run next, sets every stage.
    EXPECT_FALSE(g_RenderStates.Graphics_TextureRepeat[2]);
    Run(3);
    for (int s = 0; s < kSamplerCount; ++s) EXPECT_TRUE(g_RenderStates.Graphics_TextureInterpolation[s]);
    // Blending draws what is pending and changes no state.
    const Graphics_RenderStateRecord settled = g_RenderStates;
    ClearPendingBatch();
    Run(4);
    // The sprite's quad was waiting in the batch when the blending call came; a count of 0 means
    // that call sent it off.
    EXPECT_EQ(g_D3DBatch.count, 0);
    EXPECT_EQ(std::memcmp(settled.pending.words, g_RenderStates.pending.words, sizeof settled.pending.words), 0);
    Run(5);
    EXPECT_FALSE(Reported("ERROR")) << console.Text();
}

} // namespace

} // namespace texture_builtins_test
