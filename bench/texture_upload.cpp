// Texture uploads through the graphics back end beside raw OpenGL uploads of
// the same bytes, on the headless OpenGL device (EGL surfaceless, Mesa's
// software renderer) in one process:
//   create:       a 1024 x 1024 RGBA texture made from pixels
//                 (GR_D3D_CreateTextureFromPixels, as a sprite added at run
//                 time is, which makes its device objects) and freed,
//                 against glTexImage2D of the same pixels into a new texture;
//   create+mips:  the same with the processor's box-filtered mip chain,
//                 against computing the same chain and uploading its eleven
//                 levels (both sides compute it inside the timing);
//   rect 32x32:   re-uploads of 32 x 32 rectangles (GR_D3D_UpdateTextureRect)
//                 against glTexSubImage2D of the same rectangles.
// Every iteration ends with glFinish on both sides. main prints the ratios.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"

namespace {

constexpr int32_t kSide = 1024;
constexpr int32_t kRect = 32;

std::unique_ptr<d3d11::HeadlessDevice> g_device;
const std::vector<uint8_t>& Pixels()
{
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
        for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 2654435761u) >> 24);
        return p;
    }();
    return pixels;
}

// The chain the back end computes (each level the rounded-down mean of a
// 2 x 2 block), for the raw side to compute and upload.
void ComputeChain(std::vector<std::vector<uint8_t>>& levels)
{
    levels.resize(1);
    for (int32_t side = kSide; side > 1; side /= 2) {
        const std::vector<uint8_t>& src = levels.back();
        const int32_t half = side / 2;
        std::vector<uint8_t> out(size_t(half) * half * 4);
        for (int32_t y = 0; y < half; ++y)
            for (int32_t x = 0; x < half; ++x)
                for (int32_t c = 0; c < 4; ++c) {
                    auto at = [&](int32_t px, int32_t py) { return uint32_t(src[(size_t(py) * side + px) * 4 + c]); };
                    out[(size_t(y) * half + x) * 4 + c] =
                        uint8_t((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4);
                }
        levels.push_back(std::move(out));
    }
}

void BM_RunnerCreate(benchmark::State& state)
{
    for (auto _ : state) {
        GR_Texture* t = GR_D3D_CreateTextureFromPixels(Pixels().data(), kSide, kSide, nullptr);
        glFinish();
        GR_D3D_FreeTexture(t);
    }
}

void BM_RawCreate(benchmark::State& state)
{
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, Pixels().data());
        glFinish();
        glDeleteTextures(1, &name);
    }
}

void BM_RunnerCreateMips(benchmark::State& state)
{
    for (auto _ : state) {
        GR_Texture* t = GR_D3D_CreateTextureFromPixels(Pixels().data(), kSide, kSide, nullptr);
        GR_D3D_EnsureTextureObjects(t, false, 1);
        glFinish();
        GR_D3D_FreeTexture(t);
    }
}

void BM_RawCreateMips(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> chain{Pixels()};
    for (auto _ : state) {
        ComputeChain(chain);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(chain.size() - 1));
        for (size_t level = 0; level < chain.size(); ++level) {
            const GLsizei side = GLsizei(kSide >> level);
            glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         chain[level].data());
        }
        glFinish();
        glDeleteTextures(1, &name);
    }
}

void BM_RunnerRect(benchmark::State& state)
{
    GR_Texture* t = GR_D3D_CreateTexture(kSide, kSide, 0, 0, 6);
    GR_D3D_SetPixels(t, kSide, kSide, Pixels().data());
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = (i * kRect) % kSide, y = ((i * kRect) / kSide * kRect) % kSide;
        GR_D3D_UpdateTextureRect(t, x, y, kRect, kRect);
        glFinish();
        ++i;
    }
    GR_D3D_FreeTexture(t);
}

void BM_RawRect(benchmark::State& state)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, Pixels().data());
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = (i * kRect) % kSide, y = ((i * kRect) / kSide * kRect) % kSide;
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, kSide);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, kRect, kRect, GL_RGBA, GL_UNSIGNED_BYTE,
                        Pixels().data() + (size_t(y) * kSide + size_t(x)) * 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glFinish();
        ++i;
    }
    glDeleteTextures(1, &name);
}

// Keeps each run's mean time per iteration, by benchmark name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMicrosecond ? 1e3 : run.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_RunnerCreate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawCreate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunnerCreateMips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawCreateMips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunnerRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRect)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    setenv("EGL_PLATFORM", "surfaceless", 0);
    std::string error;
    g_device = d3d11::CreateHeadlessDevice(64, 64, &error);
    if (!g_device) {
        std::fprintf(stderr, "no headless device: %s\n", error.c_str());
        return 1;
    }
    GR_D3D_SetDevice(g_device.get(), g_device.get());
    g_D3DDisplay.GR_D3D_MaxTextureSize = 16384;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const struct {
        const char* label;
        const char* runner;
        const char* raw;
    } pairs[] = {
        {"create", "BM_RunnerCreate", "BM_RawCreate"},
        {"create+mips", "BM_RunnerCreateMips", "BM_RawCreateMips"},
        {"rect 32x32", "BM_RunnerRect", "BM_RawRect"},
    };
    std::printf("\ncase            runner us     raw GL us    ratio\n");
    for (const auto& p : pairs) {
        auto r = reporter.nanoseconds.find(p.runner), g = reporter.nanoseconds.find(p.raw);
        if (r == reporter.nanoseconds.end() || g == reporter.nanoseconds.end() || g->second <= 0) continue;
        std::printf("%-14s %10.1f %13.1f %8.2f\n", p.label, r->second / 1e3, g->second / 1e3, r->second / g->second);
    }
    GR_D3D_ResetAll();
    GR_D3D_SetDevice(nullptr, nullptr);
    g_device.reset();
    return 0;
}
