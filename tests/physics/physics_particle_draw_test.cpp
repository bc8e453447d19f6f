// What physics particle drawing puts into the vertex batch of a played game
// on the recording device: a quad of six vertices per particle at its
// frame's place in its own colour, scaled and turned quads in one colour,
// the selection by flags and category, zero-sized frames, and the runs of
// at most 2,730 quads the batch is asked for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d11/recording/recording_device.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/surface.h"
#include "tests/physics/physics_game.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_device.h"

namespace physics_particle_draw_test {

namespace {

using namespace physics_game;

double Call(const char* name, std::vector<double> numbers = {})
{
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    RValue result = RValue_Real(0);
    CInstance* self = CurrentRoom != nullptr ? CurrentRoom->m_active.m_pFirst : nullptr;
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(RValue_Real(d));
    if (id >= 0) Builtin_Call(id, result, self, self, static_cast<int>(args.size()), args.data());
    const double value = REAL_RValue_Ex(&result);
    RValue_Release(&result);
    return value;
}

class PhysicsParticleDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        GR_D3D_SetDevice(&device, &device);
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 640;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 480;
        Graphics_ResetRenderStates();
        GR_D3D_RecreateResources();
        // Sprite 0: 16 x 16; sprite 1: 16 x 16 with its origin at (4, 6);
        // sprite 2: a frame 0 pixels wide; object 0 has no body; the room's world has no
        // gravity, 0.1 m a pixel.
        Play("sprite o size 16 16 origin 4 6\nsprite thin size 0 4\nobject ctl\n"
             "room r0 speed 60 physics 0 0 0.1\ninstance 0 0 0\nroomorder 0\n");
        ASSERT_NE(World(), nullptr);
    }
    // The vertices one drawing call adds to an empty batch.
    static std::vector<BatchVertex> Drawn(const char* name, std::vector<double> args)
    {
        ClearPendingBatch();
        Call(name, std::move(args));
        return PendingVertices();
    }
    TestDevice<d3d11::RecordingDevice> device;
    ConsoleCapture console;
};

TEST_F(PhysicsParticleDraw, AParticleIsAQuadOfItsFrameInItsOwnColour)
{
    Call("physics_particle_create", {0, 100, 50, 0, 0, 0x0000FF, 0.5, 0});
    const std::vector<BatchVertex> v = Drawn("physics_particle_draw", {0, 0, 1, 0});
    ASSERT_EQ(v.size(), 6u);
    // Corners top-left, top-right, bottom-right twice, bottom-left,
    // top-left: the frame's corner at the particle less the origin.
    const float x[6] = {96, 112, 112, 112, 96, 96}, y[6] = {44, 44, 60, 60, 60, 44};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(v[k].x, x[k], 1e-3) << k;
        EXPECT_NEAR(v[k].y, y[k], 1e-3) << k;
        EXPECT_EQ(v[k].colour, 0x7F0000FFu) << k;  // alpha 127, red in the low byte
    }
    EXPECT_LT(v[0].u, v[1].u);
    EXPECT_LT(v[0].v, v[2].v);

    // A frame 0 pixels wide is drawn 1 pixel wide.
    const std::vector<BatchVertex> thin = Drawn("physics_particle_draw", {0, 0, 2, 0});
    ASSERT_EQ(thin.size(), 6u);
    EXPECT_NEAR(thin[1].x - thin[0].x, 1, 1e-3);
    EXPECT_NEAR(thin[2].y - thin[1].y, 4, 1e-3);

    // A sprite that does not exist draws nothing.
    EXPECT_TRUE(Drawn("physics_particle_draw", {0, 0, 9, 0}).empty());
}

TEST_F(PhysicsParticleDraw, TheExtendedFormScalesTurnsAndColoursEveryQuad)
{
    Call("physics_particle_create", {0, 100, 50, 0, 0, 0x0000FF, 0.5, 0});
    struct Case {
        const char* name;
        double angle;
        float x0, y0;  // the first corner
    };
    // Scaled 2 x 3 the corner offsets are (-8, -18) to (24, 30); a quarter
    // turn takes (cx, cy) to (cy, -cx).
    const Case cases[] = {{"0.05 degrees is not turned", 0.05, 92, 32}, {"a quarter turn", 90, 82, 58}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BatchVertex> v =
            Drawn("physics_particle_draw_ext", {0, 0, 1, 0, 2, 3, c.angle, 0x00FF00, 1});
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[0].x, c.x0, 1e-3);
        EXPECT_NEAR(v[0].y, c.y0, 1e-3);
        for (const BatchVertex& k : v) EXPECT_EQ(k.colour, 0xFF00FF00u);
    }
    const std::vector<BatchVertex> v = Drawn("physics_particle_draw_ext", {0, 0, 1, 0, 2, 3, 0.05, 0x00FF00, 1});
    EXPECT_NEAR(v[1].x, 124, 1e-3);
    EXPECT_NEAR(v[2].y, 80, 1e-3);
}

TEST_F(PhysicsParticleDraw, OnlyParticlesOfTheMaskAndCategoryAreDrawn)
{
    struct Particle {
        double flags, category;
    };
    for (const Particle& p : {Particle{0, 1}, Particle{4, 1}, Particle{4, 2}, Particle{32, 2}, Particle{36, 3}})
        Call("physics_particle_create", {p.flags, 10, 10, 0, 0, 0xFFFFFF, 1, p.category});
    struct Case {
        double mask, category;
        size_t quads;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{4, 0, 4}, Case{4, 2, 1}, Case{32, 0, 3}, Case{-1, 0, 5}, Case{-1, 3, 1},
                          Case{8, 2, 0}}) {
        EXPECT_EQ(Drawn("physics_particle_draw", {c.mask, c.category, 0, 0}).size(), 6 * c.quads)
            << c.mask << " " << c.category;
    }
}

TEST_F(PhysicsParticleDraw, ThreeThousandParticlesAreTwoBatchRequests)
{
    for (int i = 0; i < 3000; ++i) Call("physics_particle_create", {0, double(i % 60), double(i / 60), 0, 0, 0, 1, 0});
    ClearPendingBatch();
    device.draws.clear();
    Call("physics_particle_draw", {0, 0, 0, 0});
    GR_D3D_FlushBatch();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].vertexCount, 2730u * 6);
    EXPECT_EQ(device.draws[1].vertexCount, 270u * 6);
}

} // namespace

} // namespace physics_particle_draw_test
