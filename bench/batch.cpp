// The vertex batch beside raw OpenGL, on the headless OpenGL device (EGL
// surfaceless, Mesa's software renderer) in one process. A frame is 10,000
// textured 32-pixel quads from one texture:
//   batch:            each quad through GR_D3D_AllocVertices, the frame
//                     ended by a flush;
//   batch+redundant:  the same with the current blend mode set again before
//                     every quad, which must not add draws;
//   page region:      the same quads as a 32 x 32 texture-page region drawn
//                     with TPageEntry_DrawExt at pixel positions (under a
//                     pixel projection);
//   sprite draw:      the same quads as frame 0 of a 16 x 16 sprite of a game
//                     made by the game-data builder and loaded through the
//                     loader, drawn with CSprite::Draw at scale 2 about its
//                     middle (each one tested against the view's culling
//                     rectangle, all of them inside it);
//   raw GL:           the same vertices uploaded into one buffer and drawn
//                     with one call by a program of the runner's work: the
//                     built-in pair's vertex stage (the matrix from a uniform
//                     block, the fog amount) and its lean pixel stage, under
//                     the runner's default blend state.
// The runner draws with the lean pixel shaders its state chooses (neither the
// alpha test nor fog is on). "full" beside a case runs the runner with its
// full pixel shaders (the alpha-test and fog branches, both off) against raw
// GL with a pixel stage of the same branches: both ratios measure batching.
// Every frame ends with glFinish. main prints the ratios and the draws per
// frame.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "runner/run/chunk_readers.h"
#include "runner/gamefile/game_data.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/sprite.h"
#include "runner/run/loader.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kQuads = 10000;

struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

std::unique_ptr<d3d11::HeadlessDevice> g_device;
GR_Texture* g_texture = nullptr;
std::map<std::string, double> g_drawsPerFrame;

// The six vertices of quad i, in clip space.
void QuadVertices(int32_t i, Vertex24* out)
{
    const float x0 = float((i * 37) % (kWidth - 32)), y0 = float((i * 53) % (kHeight - 32));
    const float l = x0 / kWidth * 2 - 1, r = (x0 + 32) / kWidth * 2 - 1;
    const float t = 1 - y0 / kHeight * 2, b = 1 - (y0 + 32) / kHeight * 2;
    const Vertex24 q[6] = {{0, 0, 0xFFFFFFFF, l, t, 0}, {1, 0, 0xFFFFFFFF, r, t, 0}, {0, 1, 0xFFFFFFFF, l, b, 0},
                           {1, 0, 0xFFFFFFFF, r, t, 0}, {1, 1, 0xFFFFFFFF, r, b, 0}, {0, 1, 0xFFFFFFFF, l, b, 0}};
    std::memcpy(out, q, sizeof q);
}

void RunBatch(benchmark::State& state, bool redundant, bool full = false)
{
    g_D3DBatch.leanShaders = !full;
    int64_t draws = 0, frames = 0;
    for (auto _ : state) {
        const int32_t before = g_D3DDisplay.drawCount;
        for (int32_t i = 0; i < kQuads; ++i) {
            if (redundant) Graphics_SetBlendMode(5, 6);
            QuadVertices(i, static_cast<Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, g_texture, 24, 6)));
        }
        GR_D3D_FlushBatch();
        glFinish();
        draws += g_D3DDisplay.drawCount - before;
        ++frames;
    }
    g_drawsPerFrame[full ? "BM_BatchFullShaders" : redundant ? "BM_BatchRedundantState" : "BM_Batch"] =
        double(draws) / double(frames);
    g_D3DBatch.leanShaders = true;
}

void BM_PageEntryDrawExt(benchmark::State& state)
{
    const std::vector<uint8_t> texels(32 * 32 * 4, 0xFF);
    const int32_t id = Texture_CreateFromRGBA(32, 32, texels.data(), int32_t(texels.size()));
    TPageEntry region{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, static_cast<int16_t>(id)};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float pixels[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    GR_D3D_SetMatrix(kMatrixProjection, pixels);
    int64_t draws = 0, frames = 0;
    for (auto _ : state) {
        const int32_t before = g_D3DDisplay.drawCount;
        for (int32_t i = 0; i < kQuads; ++i) {
            const float x0 = float((i * 37) % (kWidth - 32)), y0 = float((i * 53) % (kHeight - 32));
            TPageEntry_DrawExt(&region, 0, 0, x0, y0, 1, 1, 0, 0xFFFFFF, 1);
        }
        GR_D3D_FlushBatch();
        glFinish();
        draws += g_D3DDisplay.drawCount - before;
        ++frames;
    }
    g_drawsPerFrame["BM_PageEntryDrawExt"] = double(draws) / double(frames);
    GR_D3D_SetMatrix(kMatrixProjection, identity);
    Texture_Free(id);
}

// A game whose one sprite has a 16 x 16 frame with its origin in the middle,
// on a 64 x 64 page, loaded as start-up loads it.
bool LoadSpriteGame()
{
    gamedata::GameDataBuilder b;
    b.AddTexture(gamedata::GameDataBuilder::RawImage(64, 64, std::vector<uint8_t>(64 * 64 * 4, 0xFF)));
    gamedata::TexturePageEntryInfo e;
    e.x = e.y = 8;
    e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 16;
    gamedata::SpriteInfo s;
    s.name = "spr_bench";
    s.width = s.height = 16;
    s.xOrigin = s.yOrigin = 8;
    s.frames.push_back(b.AddTexturePageEntry(e));
    b.AddSprite(s);
    const std::vector<uint8_t> bytes = b.Build();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) return false;
    Sprite_InitTextures();
    return Sprite_Data(0) != nullptr;
}

void BM_SpriteDraw(benchmark::State& state)
{
    if (!LoadSpriteGame()) {
        state.SkipWithError("the sprite game did not load");
        return;
    }
    CSprite* sprite = Sprite_Data(0);
    Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
    Graphics_CullRectStale();
    int64_t draws = 0, frames = 0;
    for (auto _ : state) {
        const int32_t before = g_D3DDisplay.drawCount;
        for (int32_t i = 0; i < kQuads; ++i) {
            const float x0 = float((i * 37) % (kWidth - 32)), y0 = float((i * 53) % (kHeight - 32));
            sprite->Draw(0, x0 + 16, y0 + 16, 2, 2, 0, 0xFFFFFF, 1);
        }
        GR_D3D_FlushBatch();
        glFinish();
        draws += g_D3DDisplay.drawCount - before;
        ++frames;
    }
    g_drawsPerFrame["BM_SpriteDraw"] = double(draws) / double(frames);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_D3D_SetMatrix(kMatrixView, identity);
    GR_D3D_SetMatrix(kMatrixProjection, identity);
    Sprite_FreeAll();
    TexturePages_Free();
}

void BM_Batch(benchmark::State& state) { RunBatch(state, false); }
void BM_BatchRedundantState(benchmark::State& state) { RunBatch(state, true); }
void BM_BatchFullShaders(benchmark::State& state) { RunBatch(state, false, true); }

GLuint Compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The built-in pair's vertex stage as the device runs it: the matrix from a
// uniform block (identity here, as the runner's is for these clip-space
// quads), y turned round, and the fog amount (fog off).
const char* const kRawVertex =
    "#version 330\n"
    "layout(std140) uniform Matrices { mat4 world; mat4 worldView; mat4 worldViewProjection; } matrices;"
    "layout(std140) uniform FogAndLighting { int lightingOn; int fogOn; float fogStart; float fogScale; } fog;"
    "layout(location = 0) in vec2 uv; layout(location = 1) in vec4 colour; layout(location = 2) in vec3 position;"
    "out vec4 vColour; out float vFog; out vec2 vUv;"
    "void main() { vec4 p = vec4(position, 1.0); gl_Position = matrices.worldViewProjection * p;"
    " gl_Position.y = -gl_Position.y; gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;"
    " vColour = colour; vUv = uv;"
    " vFog = fog.fogOn == 0 ? 0.0 : clamp(((matrices.worldView * p).z - fog.fogStart) * fog.fogScale, 0.0, 1.0); }\n";
// The lean pixel stage, and the full one with the alpha-test and fog
// branches reading their state from a uniform block.
const char* const kRawLeanPixel = "#version 330\n"
                                  "uniform sampler2D tex; in vec4 vColour; in float vFog; in vec2 vUv; out vec4 outColour;"
                                  "void main() { outColour = texture(tex, vUv) * vColour; }\n";
const char* const kRawFullPixel =
    "#version 330\n"
    "layout(std140) uniform PixelConstants { int fogOn; float fogRed, fogGreen, fogBlue; int alphaTestOn;"
    " float alphaRef; } pc;"
    "uniform sampler2D tex; in vec4 vColour; in float vFog; in vec2 vUv; out vec4 outColour;"
    "void main() { vec4 c = texture(tex, vUv) * vColour;"
    " if (pc.alphaTestOn != 0 && c.a <= pc.alphaRef) discard;"
    " if (pc.fogOn != 0) c.rgb = mix(c.rgb, vec3(pc.fogRed, pc.fogGreen, pc.fogBlue), vFog);"
    " outColour = c; }\n";

GLuint UniformBlock(GLuint program, const char* name, GLuint binding, const void* data, GLsizeiptr size)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, size, data, GL_STATIC_DRAW);
    const GLuint index = glGetUniformBlockIndex(program, name);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, binding);
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    return buffer;
}

void RunRawGL(benchmark::State& state, bool full)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, kRawVertex));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, full ? kRawFullPixel : kRawLeanPixel));
    glLinkProgram(program);
    // The runner's buffers: identity matrices, fog and lighting off, the
    // alpha test off.
    float matrices[48] = {};
    for (int m = 0; m < 3; ++m)
        for (int i = 0; i < 4; ++i) matrices[m * 16 + i * 5] = 1;
    const int32_t fog[4] = {0, 0, 0, 0};
    const float pixel[8] = {};
    const GLuint blocks[3] = {UniformBlock(program, "Matrices", 0, matrices, sizeof matrices),
                              UniformBlock(program, "FogAndLighting", 1, fog, sizeof fog),
                              UniformBlock(program, "PixelConstants", 8, pixel, sizeof pixel)};
    std::vector<uint8_t> texels(32 * 32 * 4, 0xFF);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    // The runner's default blend: source alpha over one minus source alpha,
    // for colour and alpha alike.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    std::vector<Vertex24> vertices(size_t(kQuads) * 6);
    for (auto _ : state) {
        for (int32_t i = 0; i < kQuads; ++i) QuadVertices(i, &vertices[size_t(i) * 6]);
        glUseProgram(program);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex24)), vertices.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<const void*>(8));
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
        glFinish();
    }
    g_drawsPerFrame[full ? "BM_RawGLFullShaders" : "BM_RawGL"] = 1;
    glDisable(GL_BLEND);
    glDeleteBuffers(1, &buffer);
    glDeleteBuffers(3, blocks);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}

void BM_RawGL(benchmark::State& state) { RunRawGL(state, false); }
void BM_RawGLFullShaders(benchmark::State& state) { RunRawGL(state, true); }

// Keeps each run's mean time per iteration, by benchmark name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            nanoseconds[run.benchmark_name()] =
                run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMicrosecond   ? 1e3
                                             : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                                        : 1.0);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_Batch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BatchRedundantState)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageEntryDrawExt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpriteDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BatchFullShaders)->Unit(benchmark::kMicrosecond);
// The raw side last: it leaves its own OpenGL state behind.
BENCHMARK(BM_RawGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGLFullShaders)->Unit(benchmark::kMicrosecond);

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
    g_texture = GR_D3D_CreateTexture(32, 32, 0, 0, 6);
    const std::vector<uint8_t> texels(32 * 32 * 4, 0xFF);
    GR_D3D_SetPixels(g_texture, 32, 32, texels.data());

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double raw = reporter.nanoseconds.count("BM_RawGL") ? reporter.nanoseconds["BM_RawGL"] : 0;
    std::printf("\ncase                 us/frame   draws/frame  ratio to raw GL\n");
    for (const char* name : {"BM_Batch", "BM_BatchRedundantState", "BM_PageEntryDrawExt", "BM_SpriteDraw", "BM_RawGL"}) {
        auto it = reporter.nanoseconds.find(name);
        if (it == reporter.nanoseconds.end() || raw <= 0) continue;
        std::printf("%-22s %9.1f %12.1f %10.2f\n", name, it->second / 1e3, g_drawsPerFrame[name], it->second / raw);
    }
    // The full shaders on both sides.
    const auto full = reporter.nanoseconds.find("BM_BatchFullShaders");
    const auto rawFull = reporter.nanoseconds.find("BM_RawGLFullShaders");
    if (full != reporter.nanoseconds.end() && rawFull != reporter.nanoseconds.end() && rawFull->second > 0) {
        std::printf("%-22s %9.1f %12.1f %10.2f  (to raw GL full)\n", "BM_BatchFullShaders", full->second / 1e3,
                    g_drawsPerFrame["BM_BatchFullShaders"], full->second / rawFull->second);
        std::printf("%-22s %9.1f %12.1f %10.2f\n", "BM_RawGLFullShaders", rawFull->second / 1e3, 1.0, 1.0);
    }
    GR_D3D_ResetAll();
    GR_D3D_SetDevice(nullptr, nullptr);
    g_device.reset();
    return 0;
}
