// Tilemap drawing beside raw OpenGL, on the headless OpenGL device (EGL
// surfaceless, Mesa's software renderer) in one process. A game made by the
// game-data builder and loaded through the loader has a room with a
// 1024 x 1024 tilemap of 16-pixel tiles (tiles picked at random, a quarter
// of the cells empty, some mirrored, flipped or turned) over a 256 x 256
// tile-set page. Each frame scrolls a 640 x 480 view one step further
// across the map:
//   tilemap:  the tilemap element drawn by the layer element drawing (the
//             visible cells only, written straight into the vertex batch),
//             the frame ended by a flush;
//   raw GL:   the same visible quads worked out by a plain loop, uploaded
//             into one buffer and drawn with one call by a program of the
//             same work, under the same view; once as the batch bench's
//             raw case (no blending), once blending as the runner's
//             default render state does.
// Every frame ends with glFinish. main prints the time per frame, the quads
// per frame and the ratio to raw GL.
#include <benchmark/benchmark.h>

// Times a scrolling tilemap drawn by the runner against hand-written OpenGL and prints the ratio.
// main creates the device, hands it to the graphics back end and sets the frame's state, and then
// LoadTilemapGame fills the globals that the cases share: the page pixels, the cells, and the
// layer and element pointers. Both sides take frame i's view from ViewOf, so equal frame numbers
// show equal parts of the map. Quad counts reach main through g_quadsPerFrame and times through
// RatioReporter, both under the benchmark's name. The macro below must precede glcorearb.h, which
// declares the GL function prototypes only when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "runner/run/chunk_readers.h"
#include "runner/gamefile/game_data.h"
#include "runner/run/loader.h"
#include "runner/world/room_table.h"
#include "runner/assets/background.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/render/layer_element_draw.h"
#include "runner/world/layer_records.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kCells = 1024, kTile = 16, kSetSide = 256, kSetColumns = kSetSide / kTile;
constexpr int32_t kTiles = kSetColumns * kSetColumns;

// Owns the device; the back end gets only raw pointers to it, so main clears those before
// resetting this.
std::unique_ptr<d3d11::HeadlessDevice> g_device;
// The page's RGBA bytes, kept after loading because RunRawGL uploads the same ones into its own
// texture.
std::vector<uint8_t> g_setPixels;
// The map row by row, 1024 cells a row: the same values go into the room's layer and into
// VisibleQuads.
std::vector<uint32_t> g_cells;
// Set by LoadTilemapGame from the loaded room, together with g_map; BM_Tilemap uses both without a
// check, so main must stop when loading fails.
CLayer* g_layer = nullptr;
CLayerTilemapElement* g_map = nullptr;
// Average quads by benchmark name. The library may run a case several times while it settles the
// iteration count; the last run's figure stays.
std::map<std::string, double> g_quadsPerFrame;

// The view of frame i: a diagonal walk across the map, wrapping.
Graphics_RectI ViewOf(int64_t i)
{
    // The moduli are 16384 - 640 = 15744 and 16384 - 480 = 15904, so the view never leaves the
    // map. Frame 1 starts at (37, 23); frame 426 would reach x = 15762 and wraps to 18. The
    // product is taken in 64 bits, so a long run does not overflow it.
    const int32_t x = int32_t((i * 37) % (kCells * kTile - kWidth));
    const int32_t y = int32_t((i * 23) % (kCells * kTile - kHeight));
    return {x, y, x + kWidth, y + kHeight};
}

// Builds the game in memory, loads it and finds its tilemap. Returns false if the load fails or
// the first element of room 0's first layer is not a tilemap.
bool LoadTilemapGame()
{
    gamedata::GameDataBuilder b;
    b.Header().major = 2;
    g_setPixels.resize(size_t(kSetSide) * kSetSide * 4);
    for (int32_t y = 0; y < kSetSide; ++y)
        for (int32_t x = 0; x < kSetSide; ++x) {
            const uint32_t tile = uint32_t((y / kTile) * kSetColumns + x / kTile);
            // A white 3 x 3 corner at each tile's top left makes mirrored, flipped and turned
            // tiles tell apart by eye.
            const bool mark = x % kTile < 3 && y % kTile < 3;
            // Alpha is 255 in every texel. On a little-endian machine the copied word lies in
            // memory as R, G, B, A, the order RunRawGL uploads.
            const uint32_t px = 0xFF000000u | (tile * 0x9E3779u & 0xFFFFFFu) | (mark ? 0xFFFFFFu : 0u);
            std::memcpy(&g_setPixels[(size_t(y) * kSetSide + size_t(x)) * 4], &px, 4);
        }
    b.AddTexture(gamedata::GameDataBuilder::RawImage(kSetSide, kSetSide, g_setPixels));
    gamedata::TexturePageEntryInfo e;
    // All sizes equal the page's side, so the entry covers the whole page without cropping or
    // scaling.
    e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = kSetSide;
    gamedata::BackgroundInfo set;
    set.name = "ts_bench";
    set.pageEntry = b.AddTexturePageEntry(e);
    set.tileSetFormat = 2;
    set.tileWidth = set.tileHeight = kTile;
    set.columns = kSetColumns;
    set.framesPerTile = 1;
    set.tileCount = kTiles;
    // With one frame per tile the list is the identity: tile t shows picture t, which lets
    // VisibleQuads use the cell's number directly as a page position.
    for (int32_t t = 0; t < kTiles; ++t) set.tileIds.push_back(uint32_t(t));
    b.AddBackground(set);

    // The fixed seed gives the same map on every run, so figures can be compared between runs.
    std::mt19937 random(53);
    g_cells.resize(size_t(kCells) * kCells);
    for (uint32_t& cell : g_cells) {
        const uint32_t r = random();
        // Tile numbers run from 1 to 255, since 0 means empty; three more random bits go to bits
        // 28 to 30. For r = 0x00050007, r % 4 is 3, (r >> 2) % 255 is 66, so the tile is 67, and
        // the bits are 5: the cell is 0x50000043, mirrored and turned.
        cell = (r % 4 == 0) ? 0 : (1 + (r >> 2) % (kTiles - 1)) | ((r >> 16) & 0x7u) << 28;
    }
    gamedata::RoomLayerInfo layer;
    layer.name = "Tiles";
    layer.id = 1;
    layer.type = 4;
    layer.tileSet = 0;
    layer.width = layer.height = kCells;
    layer.cells = g_cells;
    gamedata::RoomInfo room;
    room.name = "rm_bench";
    room.width = room.height = kCells * kTile;
    room.layerLevel = 2;
    room.layers.push_back(layer);
    b.AddRoom(room);
    b.Header().roomOrder = {0};

    const std::vector<uint8_t> bytes = b.Build();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData()) return false;
    Sprite_InitTextures();
    Background_InitTextures();
    CRoom* r = Room_Get(0);
    g_layer = r != nullptr ? r->m_layers.head : nullptr;
    g_map = g_layer != nullptr ? static_cast<CLayerTilemapElement*>(g_layer->m_elements.head) : nullptr;
    return g_map != nullptr && g_map->m_type == eLayerElement_Tilemap;
}

void BM_Tilemap(benchmark::State& state)
{
    int64_t frame = 0, quads = 0;
    for (auto _ : state) {
        const Graphics_RectI v = ViewOf(frame++);
        Graphics_SetViewArea(float(v.left), float(v.top), kWidth, kHeight, 0);
        LayerElement_DrawTilemap(v, g_layer, g_map, 0, 0, 0);
        // The count is in vertices, six a quad, and is read before the flush hands the batch over.
        quads += g_D3DBatch.count / 6;
        GR_D3D_FlushBatch();
        // Waits for the renderer to finish, so the drawing falls inside the timed iteration and
        // not in a later one.
        glFinish();
    }
    g_quadsPerFrame["BM_Tilemap"] = double(quads) / double(frame);
}

GLuint Compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// 24 bytes without padding: uv at 0, colour at 8, position at 12. RunRawGL's attribute pointers
// repeat these offsets and the stride, so a change here must be made there too.
struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// The visible quads of the view by a plain loop over the same cell range,
// with the cells' mirror, flip and turn bits.
size_t VisibleQuads(const Graphics_RectI& view, std::vector<Vertex24>& out)
{
    out.clear();
    // The end is exclusive and takes in the partly visible last cell. Frame 1's view (37, 23, 677,
    // 503) gives rows 1 to 31 and columns 2 to 42, 1271 cells before the empty ones drop out. A
    // bottom or right edge on a multiple of 16 adds one row or column just outside the view.
    const int32_t r0 = std::max(0, view.top / kTile), r1 = std::min(kCells, (view.bottom + kTile) / kTile);
    const int32_t c0 = std::max(0, view.left / kTile), c1 = std::min(kCells, (view.right + kTile) / kTile);
    const float step = 1.0f / kSetColumns;
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) {
            const uint32_t cell = g_cells[size_t(r) * kCells + size_t(c)];
            // Strips the orientation bits; otherwise a mirrored empty cell would not compare equal
            // to 0.
            const uint32_t n = cell & 0x7FFFF;
            if (n == 0) continue;
            // Tile 67 is column 3, row 4 of the 16 x 16 page: l = 0.1875, rt = 0.25, t = 0.25, b =
            // 0.3125.
            float l = float(n % kSetColumns) * step, rt = l + step, t = float(n / kSetColumns) * step, b = t + step;
            if (cell & (1u << 28)) std::swap(l, rt);
            if (cell & (1u << 29)) std::swap(t, b);
            float tl[2] = {l, t}, tr[2] = {rt, t}, bl[2] = {l, b}, br[2] = {rt, b};
            // Changes one coordinate per corner to make a quarter turn clockwise: the top left
            // corner now samples (l, b) and the top right (l, t). The edges were swapped above, so
            // the turn applies to the tile as already mirrored and flipped.
            if (cell & (1u << 30)) {
                tl[1] = b;
                tr[0] = l;
                bl[0] = rt;
                br[1] = t;
            }
            const float x0 = float(c * kTile), y0 = float(r * kTile), x1 = x0 + kTile, y1 = y0 + kTile;
            out.push_back({tl[0], tl[1], 0xFFFFFFFF, x0, y0, 0});
            out.push_back({tr[0], tr[1], 0xFFFFFFFF, x1, y0, 0});
            out.push_back({bl[0], bl[1], 0xFFFFFFFF, x0, y1, 0});
            out.push_back({bl[0], bl[1], 0xFFFFFFFF, x0, y1, 0});
            out.push_back({tr[0], tr[1], 0xFFFFFFFF, x1, y0, 0});
            out.push_back({br[0], br[1], 0xFFFFFFFF, x1, y1, 0});
        }
    return out.size() / 6;
}

// Sets up its program, texture and buffer outside the timed loop and deletes them at the end,
// because the library may call it more than once. Working out the quads is inside the loop, as the
// runner's cell walk is in BM_Tilemap.
void RunRawGL(benchmark::State& state, bool blended)
{
    // Maps the view to clip space with y turned over: at left = 37, x = 357 gives 320 * 2 / 640 -
    // 1 = 0, the middle of the screen.
    const char* vs = "#version 330\n"
                     "uniform vec4 view;"  // left, top, 2 / width, 2 / height
                     "layout(location = 0) in vec2 uv; layout(location = 1) in vec4 colour;"
                     "layout(location = 2) in vec3 position; out vec2 vUv; out vec4 vColour;"
                     "void main() { gl_Position = vec4((position.x - view.x) * view.z - 1.0,"
                     " 1.0 - (position.y - view.y) * view.w, position.z, 1.0); vUv = uv; vColour = colour; }\n";
    const char* fs = "#version 330\n"
                     "uniform sampler2D tex; in vec2 vUv; in vec4 vColour; out vec4 outColour;"
                     "void main() { outColour = texture(tex, vUv) * vColour; }\n";
    GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    const GLint viewAt = glGetUniformLocation(program, "view");
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The default minifying filter reads mip levels, and only level 0 is uploaded; nearest also
    // keeps neighbouring tiles on the page from bleeding in.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSetSide, kSetSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, g_setPixels.data());
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    std::vector<Vertex24> vertices;
    // Texels and vertex colours all have alpha 255, so blending leaves the source colour as it is;
    // this case adds only the cost of the blend.
    if (blended) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    int64_t frame = 0, quads = 0;
    for (auto _ : state) {
        const Graphics_RectI v = ViewOf(frame++);
        quads += int64_t(VisibleQuads(v, vertices));
        glUseProgram(program);
        glUniform4f(viewAt, float(v.left), float(v.top), 2.0f / kWidth, 2.0f / kHeight);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Replaces the whole store each frame, as the number of quads changes with the view.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex24)), vertices.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        // Each pointer call records the buffer bound at that moment, so the bind above must come
        // first.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<const void*>(8));
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
        glFinish();
    }
    g_quadsPerFrame[blended ? "BM_RawGLBlended" : "BM_RawGL"] = double(quads) / double(frame);
    // Blending is context state and would carry over into whichever case runs next.
    glDisable(GL_BLEND);
    glDeleteBuffers(1, &buffer);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}

void BM_RawGL(benchmark::State& state) { RunRawGL(state, false); }
void BM_RawGLBlended(benchmark::State& state) { RunRawGL(state, true); }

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
        // The base class still prints the usual console table.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_Tilemap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawGLBlended)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Must come before the device is created. The last argument 0 keeps a value already set in the
    // environment.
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
    // Every surface size equals the view's, so one map pixel covers one screen pixel.
    g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = kWidth;
    g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = kHeight;
    GR_D3D_CheckDeviceCaps(0);
    Graphics_ResetRenderStates();
    Graphics_SetTextureInterpolation(false);
    Graphics_FlushRenderStates();
    // Opened once; all iterations draw within this one frame.
    GR_D3D_BeginFrame();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    if (!LoadTilemapGame()) {
        std::fprintf(stderr, "the tilemap game did not load\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Stays 0 when a benchmark filter leaves BM_RawGL out, and the loop below then prints no rows,
    // as there is nothing to divide by.
    const double raw = reporter.nanoseconds.count("BM_RawGL") ? reporter.nanoseconds["BM_RawGL"] : 0;
    std::printf("\ncase            us/frame  quads/frame  ratio to raw GL\n");
    for (const char* name : {"BM_Tilemap", "BM_RawGL", "BM_RawGLBlended"}) {
        auto it = reporter.nanoseconds.find(name);
        if (it == reporter.nanoseconds.end() || raw <= 0) continue;
        std::printf("%-14s %9.1f %12.1f %10.2f\n", name, it->second / 1e3, g_quadsPerFrame[name], it->second / raw);
    }
    // Assets and textures go first, while the device still exists; then the back end drops its
    // state and its device pointers, and the device itself is destroyed last.
    Background_Shutdown();
    Sprite_FreeAll();
    TexturePages_Free();
    Texture_FreeAll();
    GR_D3D_ResetAll();
    GR_D3D_SetDevice(nullptr, nullptr);
    g_device.reset();
    return 0;
}
