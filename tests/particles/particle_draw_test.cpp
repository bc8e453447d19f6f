// What particle drawing puts into the vertex batch of a played game on the
// recording device: a sprite's frames over the life, the six vertices of a
// shape, the blend factors around additive particles (also when a pass
// ends early), and the depth queries of rooms without layers.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d11/recording/recording_device.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/debug_font.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/textures.h"
#include "tests/particles/particle_game.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/test_device.h"

namespace particle_draw_test {

namespace {

using namespace particlegame;

constexpr double kPi = 3.14159265358979323846;

// Fixture that stands the game's graphics on a recording device, so a test can read back the
// vertices or device calls that a draw produced. Tests which draw through Drawn() or S() call
// PlayWithSystem() first; the others build their own game and leave `system` at -1.
class ParticleDraw : public ParticleGame {
protected:
    void SetUp() override
    {
        ParticleGame::SetUp();
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        GR_D3D_SetDevice(&device, &device);
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 640;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 480;
        // The graphics start-up's states and the batch's device buffers.
        Graphics_ResetRenderStates();
        GR_D3D_RecreateResources();
    }

    // A legacy game whose sprite 0 has four 16 x 16 frames side by side on
    // a 64 x 16 page; the action system, and its slot-0 type drawn as a disk.
    void PlayWithSystem()
    {
        b.AddTexture(gamedata::GameDataBuilder::RawImage(64, 16, std::vector<uint8_t>(64 * 16 * 4, 0xFF)));
        gamedata::SpriteInfo sprite;
        sprite.name = "spr_frames";
        sprite.width = sprite.height = 16;
        // Frame k starts at x = 16k on the 64-pixel page, so its left edge is u = k / 4. The
        // animation test relies on this to read the frame number back from a vertex.
        for (int16_t k = 0; k < 4; ++k) {
            gamedata::TexturePageEntryInfo e;
            e.x = static_cast<int16_t>(16 * k);
            e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 16;
            sprite.frames.push_back(b.AddTexturePageEntry(e));
        }
        b.AddSprite(sprite);
        Build();
        Play();
        // A frame sets the view the sprite drawing culls against.
        Run_Frame();
        Call("action_partsyst_create", {0});
        // The third argument is the sprite: -1 leaves the type with its shape, where a later call
        // with 0 gives it sprite 0.
        Call("action_parttype_create", {0, 1, -1, 1, 1, 0});
        system = Action_ParticleSystem;
    }
    // Empties the pending batch before drawing, so the result holds the vertices of this one call.
    // The particles are taken from index `first` towards `end` by `step`; nothing is flushed
    // before the vertices are read.
    std::vector<BatchVertex> Drawn(int32_t first, int32_t end, int32_t step)
    {
        ClearPendingBatch();
        ParticleSystem_Draw(system, first, end, step);
        return PendingVertices();
    }
    CParticleSystem& S() { return System(system); }

    TestDevice<d3d11::RecordingDevice> device;
    int32_t system = -1;
};

// With a life of 100 steps and four frames, the stretched animation shows frame age * 4 / 100:
// ages 0 to 24 give frame 0, age 25 gives frame 1 and age 99 gives frame 3.
TEST_F(ParticleDraw, AStretchedAnimationSpreadsTheFramesOverTheLife)
{
    PlayWithSystem();
    const int32_t t = Action_ParticleTypes[0];
    Call("action_parttype_create", {0, 1, 0, 1, 1, 0});  // sprite 0, animated
    Call("action_parttype_life", {0, 100, 100});
    Type(t).stretch = true;
    ParticleSystem_CreateParticles(system, 100, 100, t, 1);
    for (int age = 0; age < 100; ++age) {
        ASSERT_EQ(S().particles[0].age, age);
        const std::vector<BatchVertex> v = Drawn(0, 1, 1);
        ASSERT_EQ(v.size(), 6u) << age;
        // v[0] is the top-left corner, so u * 4 is the frame number; rounding absorbs any small
        // error in the stored coordinate.
        EXPECT_EQ(int(std::lround(v[0].u * 4)), age / 25) << "age " << age;
        ParticleSystem_UpdateAll();
    }
    // Without stretch a frame a step, from the image seed.
    Type(t).stretch = false;
    ParticleSystem_CreateParticles(system, 100, 100, t, 1);
    ParticleSystem_UpdateAll();
    ParticleSystem_UpdateAll();
    ParticleSystem_UpdateAll();
    // The first particle used up its 100 steps in the loop above, so the one left must be the
    // second, now at index 0.
    ASSERT_EQ(S().count, 1);
    // Three updates bring the age to 3, so with a seed that adds nothing the last of the four
    // frames shows, its left edge at u = 0.75.
    EXPECT_EQ(int(std::lround(Drawn(0, 1, 1)[0].u * 4)), 3);
}

TEST_F(ParticleDraw, AShapeIsSixVerticesAboutTheWholePixelPosition)
{
    PlayWithSystem();
    const int32_t t = Action_ParticleTypes[0];
    struct Case {
        const char* what;
        float x, y;        // the particle's position (the system's is 100.5, -20.25)
        float size, xscale, yscale, angle, alpha;
        // The alpha is held to 0..1, multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and
        // so 127, 0.25 gives 63, while 1.5 ends at 255 and -0.5 at 0.
        uint32_t alphaByte;
        bool turned;
    };
    const Case cases[] = {
        {"plain", 10.7f, 30.2f, 1, 1, 1, 0, 1, 0xFF, false},
        {"scaled", -5.6f, 8.9f, 0.5f, 2, 0.25f, 0, 0.5f, 127, false},
        {"an angle below 0.0001 is not turned", 0, 0, 1, 1, 1, 0.00005f, 1.5f, 0xFF, false},
        {"turned a quarter", 3, 4, 1, 2, 1, 90, -0.5f, 0, true},
        {"turned a little", 3, 4, 0.3f, 1, 1, 0.001f, 0.25f, 63, true},
    };
    S().x = 100.5f;
    S().y = -20.25f;
    g_GraphicsDraw.Graphics_Depth = -7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves the system empty, so the particle made for this case is the one at index 0.
        Call("action_partsyst_clear");
        CParticleType& type = Type(t);
        // Equal minimum and maximum take the chance out of size and angle. They are set before the
        // particle is made, because each particle carries its own size and angle.
        type.sizeMin = type.sizeMax = c.size;
        type.xScale = c.xscale;
        type.yScale = c.yscale;
        type.orientationMin = type.orientationMax = c.angle;
        type.colours[0] = 0x123456;
        type.alpha1 = c.alpha;
        ParticleSystem_CreateParticles(system, c.x, c.y, t, 1);
        const std::vector<BatchVertex> v = Drawn(0, 1, 1);
        ASSERT_EQ(v.size(), 6u);
        // The sum is cut, not its parts, and towards zero. In the first case 100.5 + 10.7 = 111.2
        // gives 111, where cutting each part first would give 110; in the second, -20.25 + 8.9 =
        // -11.35 gives -11, not -12.
        const float cx = std::trunc(100.5f + c.x), cy = std::trunc(-20.25f + c.y);
        // 32 is half the side of a 64 x 64 shape image. The scaled case has half extents 32 * 0.5
        // * 2 = 32 and 32 * 0.5 * 0.25 = 4.
        const float hx = 32 * c.size * c.xscale, hy = 32 * c.size * c.yscale;
        // Top-left, top-right, bottom-right twice, bottom-left, top-left.
        const float dx[6] = {-hx, hx, hx, hx, -hx, -hx}, dy[6] = {-hy, -hy, hy, hy, hy, -hy};
        const float u[6] = {0, 1, 1, 1, 0, 0}, w[6] = {0, 0, 1, 1, 1, 0};
        const double a = c.angle * kPi / 180;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // The y axis points down, so a positive angle turns counter-clockwise on the screen.
            // For the quarter turn the half extents are 64 and 32, and the top-left corner (-64,
            // -32) lands at (-32, 64), the bottom left.
            const float ex = c.turned ? float(cx + std::cos(a) * dx[i] + std::sin(a) * dy[i]) : cx + dx[i];
            const float ey = c.turned ? float(cy - std::sin(a) * dx[i] + std::cos(a) * dy[i]) : cy + dy[i];
            EXPECT_NEAR(v[i].x, ex, 1e-3);
            EXPECT_NEAR(v[i].y, ey, 1e-3);
            EXPECT_EQ(v[i].u, u[i]);
            EXPECT_EQ(v[i].v, w[i]);
            EXPECT_EQ(v[i].z, -7.0f);
            EXPECT_EQ(v[i].colour, 0x123456u | c.alphaByte << 24);
        }
        // The tolerance above cannot tell whether a tiny angle was applied: 0.001 degrees moves a
        // corner 9.6 pixels out by about 0.0002. The exact comparison can, and so separates the
        // two sides of the 0.0001 threshold.
        if (!c.turned) EXPECT_EQ(v[0].x, cx - hx) << "axis-aligned exactly";
        else EXPECT_NE(v[0].x, cx - hx) << "turned";
    }
}

// The wiggle depends on the particle's seed and age alone, so the test can work out the expected
// size and angle from the particle itself at each step.
TEST_F(ParticleDraw, WigglesTurnAndGrowTheDrawnShape)
{
    PlayWithSystem();
    const int32_t t = Action_ParticleTypes[0];
    CParticleType& type = Type(t);
    type.sizeWiggle = 0.5f;
    type.orientationWiggle = 30;
    type.orientationRelative = true;
    type.directionMin = type.directionMax = 45;
    ParticleSystem_CreateParticles(system, 200, 200, t, 1);
    for (int step = 0; step < 5; ++step) {
        const CParticle& p = S().particles[0];
        // A triangle wave over 0..4: it runs from -1 at 0 through 0 at 1 to 1 at 2, and back to -1
        // at 4.
        auto tri = [](float v) { return (v > 2 ? 4 - v : v) - 1; };
        // Both waves repeat every 16 steps, but the angle counts the seed twice, which shifts it
        // against the size. With seed 3 and age 2 the size wave is at 5 / 4 = 1.25 and adds 0.25 *
        // 0.5 = 0.125, while the angle wave is at 8 / 4 = 2 and adds the full 30 degrees.
        const float size = p.size + tri(float((p.wiggleSeed + p.age) % 16) / 4) * 0.5f;
        const float angle = p.angle + p.direction + tri(float((p.age + 2 * p.wiggleSeed) % 16) / 4) * 30;
        const std::vector<BatchVertex> v = Drawn(0, 1, 1);
        ASSERT_EQ(v.size(), 6u);
        // The top-left corner (-h, -h) turned about the centre.
        const double a = angle * kPi / 180, h = 32 * size;
        const float cx = std::trunc(p.x), cy = std::trunc(p.y);
        EXPECT_NEAR(v[0].x, cx + std::cos(a) * -h + std::sin(a) * -h, 1e-3) << step;
        EXPECT_NEAR(v[0].y, cy - std::sin(a) * -h + std::cos(a) * -h, 1e-3) << step;
        ParticleSystem_UpdateAll();
    }
}

// The blend factors each draw of the recording device from the call `from`
// on ran with, and their vertex counts.
std::vector<std::pair<d3d11::Blend, d3d11::Blend>> BlendOfDraws(const d3d11::RecordingDevice& device, size_t from,
                                                                std::vector<uint32_t>* counts)
{
    std::vector<std::pair<d3d11::Blend, d3d11::Blend>> out;
    uint32_t state = 0;
    // The walk starts at the first call, not at `from`, because a blend state set earlier stays
    // bound for the draws that follow.
    for (size_t i = 0; i < device.calls.size(); ++i) {
        const std::string& call = device.calls[i];
        // 16 is the length of the prefix with its space, after which the state's number begins;
        // the same holds for 5 and "Draw " below.
        if (call.rfind("OMSetBlendState ", 0) == 0) state = uint32_t(std::strtoul(call.c_str() + 16, nullptr, 10));
        if (i >= from && call.rfind("Draw ", 0) == 0) {
            const d3d11::BlendDesc& d = device.blendStates.at(state);
            out.emplace_back(d.srcBlend, d.destBlend);
            counts->push_back(uint32_t(std::strtoul(call.c_str() + 5, nullptr, 10)));
        }
    }
    return out;
}

TEST_F(ParticleDraw, AdditiveParticlesSwitchTheBlendOnlyWhereTheTypeChanges)
{
    using d3d11::Blend;
    PlayWithSystem();
    const int32_t normal = Action_ParticleTypes[0];
    Call("action_parttype_create", {1, 1, -1, 1, 1, 0});
    const int32_t additive = Action_ParticleTypes[1];
    Type(additive).additive = true;
    for (int32_t t : {normal, additive, additive, normal}) ParticleSystem_CreateParticles(system, 50, 50, t, 1);
    // Sends out what is already pending, so that the calls from `from` on belong to this pass. The
    // second flush is needed for the last particle's vertices to reach the device.
    GR_D3D_FlushBatch();
    const size_t from = device.calls.size();
    ParticleSystem_Draw(system, 0, S().count, 1);
    GR_D3D_FlushBatch();
    std::vector<uint32_t> counts;
    const auto blends = BlendOfDraws(device, from, &counts);
    const std::vector<std::pair<Blend, Blend>> expected = {
        {Blend::SrcAlpha, Blend::InvSrcAlpha}, {Blend::SrcAlpha, Blend::One}, {Blend::SrcAlpha, Blend::InvSrcAlpha}};
    EXPECT_EQ(blends, expected);
    // The two additive neighbours share one draw of 12 vertices, so the blend changes twice for
    // four particles.
    EXPECT_EQ(counts, (std::vector<uint32_t>{6, 12, 6}));
    EXPECT_EQ(Graphics_GetRenderState(6), 5u);
    EXPECT_EQ(Graphics_GetRenderState(7), 6u) << "the pass ends with source alpha, inverse source alpha";

    // A pass that ends early (a shape outside 0..13) ends in the same state.
    Call("action_partsyst_clear");
    const int32_t broken = ParticleType_Create();
    Type(broken).shape = 14;
    // The additive particle comes first, so the pass stops while the additive blend is in force
    // and has to put the usual one back. Had it gone on to the normal particle, there would be 12
    // vertices.
    for (int32_t t : {additive, broken, normal}) ParticleSystem_CreateParticles(system, 50, 50, t, 1);
    EXPECT_EQ(Drawn(0, S().count, 1).size(), 6u) << "the pass ends at the broken one";
    EXPECT_EQ(Graphics_GetRenderState(7), 6u);
    // So does one that ends at a particle that lived no step.
    Call("action_partsyst_clear");
    // Slot 0 is the normal type, so the additive particle keeps its life and is drawn before the
    // pass meets the one with none.
    Call("action_parttype_life", {0, 0, 0});
    ParticleSystem_CreateParticles(system, 50, 50, additive, 1);
    ParticleSystem_CreateParticles(system, 50, 50, normal, 1);
    EXPECT_EQ(Drawn(0, S().count, 1).size(), 6u);
    EXPECT_EQ(Graphics_GetRenderState(7), 6u);
}

TEST_F(ParticleDraw, DepthQueriesTakeTheSystemsDrawnAutomatically)
{
    Build();
    Play();
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), kNoParticleDepth) << "no system";
    EXPECT_EQ(ParticleSystem_GetNextDepthBelow(0), kNoParticleDepth);
    const int32_t red = ParticleType_Create(), green = ParticleType_Create();
    Type(red).colours[0] = 0x0000FF;
    Type(green).colours[0] = 0x00FF00;
    struct Made {
        float depth;
        int32_t type;
        bool automatic;
    };
    // The order gives the system indices 0 to 4. 5.005 lies within 0.01 of 5 yet counts as a depth
    // of its own, and 20 would be the greatest if its automatic draw were on.
    const Made made[] = {{10, red, true}, {5, red, true}, {5.005f, green, true}, {-3, red, true}, {20, red, false}};
    for (const Made& m : made) {
        const int32_t s = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(s, m.depth);
        System(s).automaticDraw = m.automatic;
        ParticleSystem_CreateParticles(s, 0, 0, m.type, 1);
    }
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), 10.0f) << "automatic draw off takes no part";
    const float below[] = {5.005f, 5.0f, -3.0f, kNoParticleDepth};
    float depth = 10;
    // Each answer is fed back as the next question, as a loop over the depths would do: 10, 5.005,
    // 5, -3, then none. The comparison is strict, without the 0.01 tolerance of drawing, so 5
    // still follows 5.005.
    for (float next : below) EXPECT_EQ(depth = ParticleSystem_GetNextDepthBelow(depth), next);

    // Within 0.01 of a depth, in index order: depth 5's red, then 5.005's
    // green; the system of depth 20 is drawn only when asked for itself.
    ClearPendingBatch();
    ParticleSystem_DrawAtDepth(5);
    std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 12u);
    // Six vertices a particle put the second system's first vertex at index 6; the mask drops the
    // alpha byte.
    EXPECT_EQ(v[0].colour & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(v[6].colour & 0xFFFFFF, 0x00FF00u);
    ClearPendingBatch();
    ParticleSystem_DrawAtDepth(20);
    EXPECT_TRUE(PendingVertices().empty());
    // Index 4 is the system of depth 20: a direct draw does not look at the automatic flag.
    ParticleSystem_Draw(4, 0, 1, 1);
    EXPECT_EQ(PendingVertices().size(), 6u);
}

TEST_F(ParticleDraw, TheShapeTexturesAreWhiteImagesOfTheBuiltInPack)
{
    Build();
    Play();
    // The most alpha each shape's image holds (the soft ones stay below
    // 255; the cloud is faint).
    const int most[kParticleShapeCount] = {255, 255, 255, 255, 222, 206, 255, 255, 255, 255, 255, 92, 206, 255};
    for (int32_t k = 0; k < kParticleShapeCount; ++k) {
        SCOPED_TRACE(k);
        const CTextureEntry* e = Texture_Entry(g_Particles.shapeTextures[k]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->width, 64);
        EXPECT_EQ(e->height, 64);
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        // The shapes' images sit one further on in the pack, so shape k is image k + 1. Each has
        // 16 bytes of header, then four bytes a pixel with alpha last.
        ASSERT_TRUE(Graphics_BuiltinImage(k + 1, &data, &size));
        ASSERT_EQ(size, 16u + 64 * 64 * 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "RAW ");
        int white = 0, alpha = 0;
        for (uint32_t i = 16; i < size; i += 4) {
            // Clear pixels must be white too, since texture filtering can mix their colour into
            // the edge.
            white += data[i] == 255 && data[i + 1] == 255 && data[i + 2] == 255;
            alpha = std::max(alpha, int(data[i + 3]));
        }
        EXPECT_EQ(white, 64 * 64);
        EXPECT_LE(alpha, most[k]);
        EXPECT_GE(alpha, most[k] - 8);
        // Centred: the middle is covered, except inside the outlines.
        const int middle = data[16 + (32 * 64 + 32) * 4 + 3];
        // Shapes 5 and 6 are the hollow ones. The byte tested is the alpha of row 32, column 32:
        // 16 + 2080 * 4 + 3 = 8339.
        if (k == 5 || k == 6) EXPECT_EQ(middle, 0);
        else EXPECT_GT(middle, 0);
        EXPECT_EQ(data[16 + 3], 0) << "a clear corner";
    }
}

// Drawn() is given its order by the caller, so this test goes through ParticleSystem_DrawAtDepth,
// which takes it from the system's flag. The particles lie 300 pixels apart, so comparing x shows
// which was drawn first.
TEST_F(ParticleDraw, TheDrawOrderFlagDrawsTheNewestFirst)
{
    PlayWithSystem();
    const int32_t t = Action_ParticleTypes[0];
    ParticleSystem_CreateParticles(system, 0, 0, t, 1);
    ParticleSystem_CreateParticles(system, 300, 0, t, 1);
    ClearPendingBatch();
    ParticleSystem_DrawAtDepth(0);
    std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_LT(v[0].x, v[6].x) << "the oldest first";
    // No update runs between the two draws, so the flag alone accounts for the reversed order.
    S().oldestFirst = false;
    ClearPendingBatch();
    ParticleSystem_DrawAtDepth(0);
    v = PendingVertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_GT(v[0].x, v[6].x);
}

} // namespace

} // namespace particle_draw_test
