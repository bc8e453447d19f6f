// A room's physics world drawn for debugging (physics_world_draw_debug with
// shapes and joints) beside a plain loop that writes the same kind of
// vertices into the batch straight from the bodies' transforms: N box
// bodies in a row, each joined to the next by a revolute joint, on the
// headless OpenGL device. The game is written by the game-data builder and
// loaded by the real loader; the joints are made by the builtin. The
// closing lines give the debug drawing's cost per frame against the plain
// loop's, with the draw calls each made.

#include <benchmark/benchmark.h>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_polygon_shape.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "runner/gamefile/game_data.h"
#include "runner/run/loader.h"
#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/physics/physics_builtins.h"
#include "runner/physics/physics_world.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int kBodies = 1000;
constexpr uint32_t kShapeColour = 0xFF80E680;
constexpr uint32_t kJointColour = 0xFFCCCC80;

std::unique_ptr<d3d11::HeadlessDevice> g_device;
std::map<std::string, double> g_draws;  // draw calls per frame, by case

struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};

// N boxes of 8 x 8 pixels, 10 pixels apart, in rows of 40, without gravity.
bool LoadGame()
{
    std::string text = "header major 1\nsprite s size 16 16\n"
                       "object box sprite 0 physics shape 1 density 1 restitution 0 friction 0 damping 0 0\n"
                       "shapepoint -4 -4\nshapepoint 4 -4\nshapepoint 4 4\nshapepoint -4 4\n"
                       "room r0 speed 60 size 1024 768 physics 0 0 0.1\n";
    for (int i = 0; i < kBodies; ++i)
        text += "instance 0 " + std::to_string(20 + (i % 40) * 20) + " " + std::to_string(20 + (i / 40) * 20) + "\n";
    text += "roomorder 0\n";
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(text, &bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    Variable_InitBuiltIns();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) return false;
    Run_Start();
    Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
    return CurrentRoom != nullptr && CurrentRoom->m_pPhysicsWorld != nullptr;
}

TRoutine Registered(const char* name)
{
    int32_t id = -1;
    return Code_Function_Find(name, &id) ? Builtin_Table[id].function : nullptr;
}

// Each body joined to the next at the point between them, by the builtin.
void Join()
{
    Code_Function_FreeAll();
    InitPhysicsFunctions();
    const TRoutine revolute = Registered("physics_joint_revolute_create");
    for (int i = 1; i < kBodies; ++i) {
        const CInstance* a = Instance_FindById(100000 + i);
        const CInstance* b = Instance_FindById(100001 + i);
        RValue args[11];
        const double values[11] = {double(a->m_ID), double(b->m_ID), (a->m_X + b->m_X) / 2, (a->m_Y + b->m_Y) / 2,
                                   0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 11; ++k) args[k] = RValue_Real(values[k]);
        RValue result = RValue_Real(0);
        revolute(result, nullptr, nullptr, 11, args);
    }
}

void EndFrame()
{
    GR_D3D_FlushBatch();
    glFinish();
}

// The runner's drawing: Box2D walks the world and calls the drawer.
void BM_DebugDraw(benchmark::State& state)
{
    const TRoutine draw = Registered("physics_world_draw_debug");
    int64_t draws = 0, frames = 0;
    for (auto _ : state) {
        RValue args[1] = {RValue_Real(1 | 2)};
        RValue result = RValue_Real(0);
        const int32_t before = g_D3DDisplay.drawCount;
        draw(result, nullptr, nullptr, 1, args);
        EndFrame();
        draws += g_D3DDisplay.drawCount - before;
        ++frames;
    }
    g_draws["BM_DebugDraw"] = double(draws) / double(frames);
}

// The anchor: each box filled as two triangles from its transform, each
// joint as the three segments from the bodies' centres through the
// anchors and its circle of 24 segments (the drawing state's table), all as
// lists in the batch.
void BM_PlainLoop(benchmark::State& state)
{
    CPhysicsWorld* world = CurrentRoom->m_pPhysicsWorld.get();
    const float k = 1.0f / world->m_scale;
    GR_Texture* white = g_GraphicsCore.Graphics_WhiteTexture;
    int64_t draws = 0, frames = 0;
    for (auto _ : state) {
        const int32_t before = g_D3DDisplay.drawCount;
        for (const b2Body* body = world->m_world.GetBodyList(); body != nullptr; body = body->GetNext()) {
            const b2Transform& xf = body->GetTransform();
            for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
                const auto* polygon = static_cast<const b2PolygonShape*>(f->GetShape());
                const int32 n = polygon->m_count;
                auto* v = static_cast<Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, white, 24, 3 * (n - 2)));
                const b2Vec2 first = b2Mul(xf, polygon->m_vertices[0]);
                b2Vec2 previous = b2Mul(xf, polygon->m_vertices[1]);
                for (int32 i = 2; i < n; ++i) {
                    const b2Vec2 next = b2Mul(xf, polygon->m_vertices[i]);
                    *v++ = {0, 0, kShapeColour, first.x * k + 1, first.y * k + 1, 0};
                    *v++ = {0, 0, kShapeColour, previous.x * k + 1, previous.y * k + 1, 0};
                    *v++ = {0, 0, kShapeColour, next.x * k + 1, next.y * k + 1, 0};
                    previous = next;
                }
            }
        }
        for (b2Joint* joint = world->m_world.GetJointList(); joint != nullptr; joint = joint->GetNext()) {
            const b2Vec2 pa = joint->GetBodyA()->GetPosition(), pb = joint->GetBodyB()->GetPosition();
            const b2Vec2 a = joint->GetAnchorA(), b = joint->GetAnchorB();
            auto* v = static_cast<Vertex16*>(GR_D3D_AllocVertices(kPrimLineList, white, 16, 6 + 48));
            const b2Vec2 points[6] = {pa, a, a, b, pb, b};
            for (const b2Vec2& p : points) *v++ = {p.x * k + 1, p.y * k + 1, 0, kJointColour};
            const Graphics_DrawRecord& d = g_GraphicsDraw;
            for (int i = 0; i < 24; ++i) {
                *v++ = {(b.x + 0.5f * d.circleCos[i]) * k + 1, (b.y + 0.5f * d.circleSin[i]) * k + 1, 0, kJointColour};
                *v++ = {(b.x + 0.5f * d.circleCos[i + 1]) * k + 1, (b.y + 0.5f * d.circleSin[i + 1]) * k + 1, 0,
                        kJointColour};
            }
        }
        EndFrame();
        draws += g_D3DDisplay.drawCount - before;
        ++frames;
    }
    g_draws["BM_PlainLoop"] = double(draws) / double(frames);
}

BENCHMARK(BM_DebugDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);


class Collect : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    setenv("EGL_PLATFORM", "surfaceless", 0);
    std::string error;
    g_device = d3d11::CreateHeadlessDevice(kWidth, kHeight, &error);
    if (!g_device) {
        std::fprintf(stderr, "no headless device: %s\n", error.c_str());
        return 1;
    }
    GR_D3D_SetDevice(g_device.get(), g_device.get());
    g_D3DHost.backBufferView = g_device->BackBufferView();
    g_D3DHost.windowDepthView = g_device->BackBufferDepthView();
    g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = kWidth;
    g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = kHeight;
    GR_D3D_CheckDeviceCaps(0);
    Graphics_ResetRenderStates();
    Graphics_FlushRenderStates();
    GR_D3D_BeginFrame();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    if (!LoadGame()) {
        std::fprintf(stderr, "the physics game did not load\n");
        return 1;
    }
    Join();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double debug = reporter.seconds["BM_DebugDraw"], plain = reporter.seconds["BM_PlainLoop"];
    if (plain > 0)
        std::printf("\n%d bodies, %d joints\ncase            ms/frame     draws/frame  ratio\n"
                    "debug drawing  %9.1f  %14.0f  %5.2f\nplain loop     %9.1f  %14.0f  %5.2f\n",
                    kBodies, kBodies - 1, debug / 1e3, g_draws["BM_DebugDraw"], debug / plain, plain / 1e3,
                    g_draws["BM_PlainLoop"], 1.0);
    Run_StopGame();
    Runner_UnloadGame();
    GR_D3D_ResetAll();
    GR_D3D_SetDevice(nullptr, nullptr);
    g_device.reset();
    return 0;
}
