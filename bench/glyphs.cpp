// Glyph runs on the headless OpenGL device (EGL surfaceless, Mesa's software
// renderer), in one process. A frame draws a 1,000-character paragraph (ten
// lines of 100) with Font_DrawLine, flushes the batch and waits for the
// device:
//   game-data font:  a font of a game made by the game-data builder and
//                    loaded through the loader, glyphs on a texture page;
//   file font warm:  a 14-point font file read through FreeType, every glyph
//                    already in its glyph cache;
//   file font cold:  the same with every glyph dropped from the cache before
//                    each frame, so that each is rendered again;
//   file font thrash: a 128-pixel cache texture (15 cells) under a paragraph
//                    of about 90 distinct characters, so cells are reused
//                    within the frame that draws from them.
//   strings N:       N strings of 36 characters a frame (N = 100, 1,000 and
//                    10,000) through the registered draw_text, each string
//                    its own value and place, with the game-data font (/0),
//                    the warm file font (/1) or the debug font (/2); N = 0
//                    is the frame's own flush and wait, which the time per
//                    string leaves out.
// main prints each case's time per frame and its ratio to the game-data font,
// and the strings cases' time per string and its ratio to 100 strings. Under
// callgrind each strings case runs one frame after a first, uncounted one:
// count the drawing calls alone with --toggle-collect='*DrawStrings(*' (the
// batch's draws go to the device there too; LP_NUM_THREADS=0 keeps the
// device's work on the counted thread) for one case at a time, and take the
// difference between two counts over the difference in strings.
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
#include "platform/storage/storage.h"
#include "runner/gamefile/game_data.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/font.h"
#include "runner/assets/text.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/run/loader.h"
#include "tools/gamedata/builder.h"

// Whether an instruction counter runs the program (valgrind's header, where
// it is installed).
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu";

std::unique_ptr<d3d11::HeadlessDevice> g_device;
std::vector<std::vector<uint16_t>> g_paragraph;  // ten lines of 100 units
int32_t g_gameFont = -1, g_warmFont = -1, g_thrashFont = -1;

void MakeParagraph()
{
    const std::string chars =
        "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! 0123456789 "
        "(?)[]{}<>+-*/=%&#@$~^_|\\\"'`:,.";
    for (int line = 0; line < 10; ++line) {
        std::vector<uint16_t> units;
        for (int i = 0; i < 100; ++i)
            units.push_back(static_cast<uint8_t>(chars[static_cast<size_t>(line * 37 + i * 7) % chars.size()]));
        units.push_back(0);
        g_paragraph.push_back(units);
    }
}

// A game whose font 0 has glyphs 32 to 126 on one 256 x 64 page.
bool LoadGameFont()
{
    gamedata::GameDataBuilder b;
    b.AddTexture(gamedata::GameDataBuilder::RawImage(256, 64, std::vector<uint8_t>(256 * 64 * 4, 0xFF)));
    gamedata::TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 256;
    e.height = e.cropHeight = e.fullHeight = 64;
    gamedata::FontInfo f;
    f.name = "fnt_bench";
    f.pageEntry = b.AddTexturePageEntry(e);
    for (uint16_t code = 32; code < 127; ++code) {
        gamedata::GlyphInfo g;
        g.code = code;
        g.x = static_cast<int16_t>((code - 32) % 32 * 8);
        g.y = static_cast<int16_t>((code - 32) / 32 * 16);
        g.width = 7;
        g.height = 15;
        g.shift = 8;
        f.glyphs.push_back(g);
    }
    b.AddFont(f);
    const std::vector<uint8_t> bytes = b.Build();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) return false;
    g_gameFont = 0;
    return Font_Data(0) != nullptr;
}

void DrawFrame(CFontQL* font)
{
    float y = 0;
    for (const auto& line : g_paragraph) {
        Font_DrawLine(font, 0, y, line.data(), 0xFFFFFF, 1.0f);
        y += 16;
    }
    GR_D3D_FlushBatch();
    glFinish();
    ++g_DebugOverlay.frameCounter;
}

// Drops every glyph from a file font's cache.
void DropCache(CFontQL* font)
{
    for (size_t i = 0; i < font->m_Glyphs.size(); ++i) {
        font->m_Glyphs[i]->x = font->m_Glyphs[i]->y = -1;
        font->m_Cells[i] = nullptr;
    }
    for (auto& cell : font->m_Cache.cells) cell->glyph = nullptr;
}

void BM_GameDataFont(benchmark::State& state)
{
    CFontQL* font = Font_Data(g_gameFont);
    for (auto _ : state) DrawFrame(font);
}

void BM_FileFontWarm(benchmark::State& state)
{
    CFontQL* font = Font_Data(g_warmFont);
    DrawFrame(font);
    for (auto _ : state) DrawFrame(font);
    state.counters["renders"] = font->m_Cache.renders;
}

void BM_FileFontCold(benchmark::State& state)
{
    CFontQL* font = Font_Data(g_warmFont);
    for (auto _ : state) {
        state.PauseTiming();
        DropCache(font);
        state.ResumeTiming();
        DrawFrame(font);
    }
}

void BM_FileFontThrash(benchmark::State& state)
{
    CFontQL* font = Font_Data(g_thrashFont);
    const int32_t flushes = font->m_Cache.flushes;
    int64_t frames = 0;
    for (auto _ : state) {
        DrawFrame(font);
        ++frames;
    }
    state.counters["cells"] = font->m_Cache.cellCount;
    state.counters["flushes/frame"] = frames > 0 ? double(font->m_Cache.flushes - flushes) / double(frames) : 0.0;
}

// The strings of the strings cases: 36 characters each, as values.
std::vector<RValue> g_strings;
std::vector<RValue> g_stringArgs;  // x, y, text for each string

void MakeStrings(int32_t count)
{
    const std::string chars = "The quick brown fox jumps over the lazy dog 0123456789";
    for (int32_t i = 0; i < count; ++i) {
        std::string text;
        for (int32_t k = 0; k < 36; ++k) text += chars[static_cast<size_t>(i * 13 + k * 7) % chars.size()];
        RValue x = RValue_Real(double((i * 37) % 320)), y = RValue_Real(double((i * 53) % 460));
        RValue value = RValue_Undefined();
        ZVCreateString(&value, text.c_str());
        g_stringArgs.push_back(x);
        g_stringArgs.push_back(y);
        g_stringArgs.push_back(value);
    }
}

void DrawStringValues(TRoutine draw, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        RValue result = RValue_Real(0.0);
        draw(result, nullptr, nullptr, 3, &g_stringArgs[size_t(i) * 3]);
    }
    GR_D3D_FlushBatch();
}

// Not inlined, so that an instruction count can name the timed frames apart
// from the first one (which makes the device's programs for the draws).
__attribute__((noinline)) void DrawStrings(TRoutine draw, int32_t count) { DrawStringValues(draw, count); }
__attribute__((noinline)) void DrawStringsFirst(TRoutine draw, int32_t count) { DrawStringValues(draw, count); }

void BM_Strings(benchmark::State& state)
{
    int32_t id = -1;
    if (!Code_Function_Find("draw_text", &id)) return state.SkipWithError("draw_text is not registered");
    const TRoutine draw = Builtin_Table[id].function;
    const int32_t count = static_cast<int32_t>(state.range(0));
    g_TextDraw.font = state.range(1) == 0 ? g_gameFont : state.range(1) == 1 ? g_warmFont : -1;
    DrawStringsFirst(draw, count);
    glFinish();
    for (auto _ : state) {
        DrawStrings(draw, count);
        glFinish();
    }
    g_TextDraw.font = -1;
}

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

BENCHMARK(BM_GameDataFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileFontWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileFontCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileFontThrash)->Unit(benchmark::kMicrosecond);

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

    MakeParagraph();
    Font_Init();
    if (!LoadGameFont()) {
        std::fprintf(stderr, "the game's font did not load\n");
        return 1;
    }
    // Font files are found in the bundle area: the folder of the game file.
    Storage_SetGameFile((std::string(kFontFolder) + "/game.win").c_str());
    g_warmFont = Font_AddFile("DejaVuSans.ttf", 14, false, false, 32, 127);
    Font_SetDynamicTextureSize(128);
    g_thrashFont = Font_AddFile("DejaVuSans.ttf", 14, false, false, 32, 127);
    Font_SetDynamicTextureSize(1024);
    if (Font_Data(g_warmFont)->m_Glyphs.empty() || Font_Data(g_thrashFont)->m_Glyphs.empty()) {
        std::fprintf(stderr, "no font file in %s\n", kFontFolder);
        return 1;
    }

    MakeStrings(10000);
    auto* stringsCase = benchmark::RegisterBenchmark("BM_Strings", BM_Strings);
    stringsCase->ArgsProduct({{0, 100, 1000, 10000}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
    if (RUNNING_ON_VALGRIND) stringsCase->Iterations(1);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double base = reporter.nanoseconds.count("BM_GameDataFont") ? reporter.nanoseconds["BM_GameDataFont"] : 0;
    std::printf("\ncase                 us/frame  ratio to the game-data font\n");
    for (const char* name : {"BM_GameDataFont", "BM_FileFontWarm", "BM_FileFontCold", "BM_FileFontThrash"}) {
        auto it = reporter.nanoseconds.find(name);
        if (it == reporter.nanoseconds.end() || base <= 0) continue;
        std::printf("%-20s %9.1f %10.2f\n", name, it->second / 1e3, it->second / base);
    }
    // A string's cost: the frame's time over that of the frame without
    // strings (its flush and wait), per string.
    for (int32_t font = 0; font < 3; ++font) {
        const auto perString = [&](int32_t n) {
            auto it = reporter.nanoseconds.find("BM_Strings/" + std::to_string(n) + "/" + std::to_string(font));
            auto none = reporter.nanoseconds.find("BM_Strings/0/" + std::to_string(font));
            return it == reporter.nanoseconds.end() || none == reporter.nanoseconds.end()
                       ? 0.0
                       : (it->second - none->second) / n;
        };
        if (perString(100) <= 0) continue;
        std::printf("\nstrings (%s)  us/string  ratio to 100 strings\n",
                    font == 0 ? "game-data font" : font == 1 ? "file font" : "debug font");
        for (int32_t n : {100, 1000, 10000})
            if (perString(n) > 0)
                std::printf("%-10d %9.2f %10.2f\n", n, perString(n) / 1e3, perString(n) / perString(100));
    }
    for (RValue& v : g_stringArgs) RValue_Release(&v);
    Font_Init();
    GR_D3D_ResetAll();
    GR_D3D_SetDevice(nullptr, nullptr);
    g_device.reset();
    return 0;
}
