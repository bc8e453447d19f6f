// The drawing builtins beside raw OpenGL, on the headless OpenGL device (EGL
// surfaceless, Mesa's software renderer) in one process. A game made by the
// game-data builder (one 16 x 16 sprite frame on a page) is loaded through
// the loader, which registers the builtins.
//   sprite builtin:  10,000 draw_sprite_ext calls a frame through the
//                    registered function, with argument values prepared as
//                    the interpreter hands them (numbers);
//   sprite typed:    the same through ZVTESL_draw_sprite_ext;
//   sprite draw:     the same through CSprite::Draw;
//   sprite loop:     the same sprites drawn by game code: a loop of 10,000
//                    turns over a real counter that works out each
//                    position with mul, mod and add and calls
//                    draw_sprite_ext with constant arguments converted as
//                    compiled code converts them;
//   sprite raw GL:   the same quads uploaded into one buffer and drawn with
//                    one call;
//   text builtin:    a 1,000-character paragraph (lines of 50) a frame
//                    through draw_text with the debug font, its text made
//                    from the value for every call;
//   text renderer:   the same through Graphics_DrawText;
//   text raw GL:     the paragraph's glyph quads (as the renderer puts them
//                    into the batch) drawn raw;
//   frames:          whole frames of the game's room played by the run loop
//                    (empty, and with 1,000 sprite instances) beside raw GL
//                    clearing a target of the window's size;
//   shapes:          10,000 draw_rectangle, draw_line and draw_circle
//                    (precision 24) calls a frame through their registered
//                    functions, and a 1,000-vertex triangle list through
//                    draw_primitive_begin, draw_vertex and draw_primitive_end,
//                    each beside raw GL drawing of the vertices the builtins
//                    put into the batch.
// Every frame ends with glFinish. main prints the ratios to raw GL. Under
// callgrind the shape cases run three frames each: count the two after the
// first (which makes the device's programs for its draws) with
// --toggle-collect='*CountedFrame*', one case at a time, with
// LP_NUM_THREADS=0 so that the device's rasterising is counted on the same
// thread.
//
// "--profile=loop:FRAMES" runs the sprite loop's code for FRAMES frames in
// ProfiledLoopFrames, whose batch is flushed outside it, for an instruction
// counter (callgrind's toggle names that function): its count over
// FRAMES x 10,000 is the runner's instructions per drawn sprite.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/gl/gl_device.h"
#include "runner/run/chunk_readers.h"
#include "runner/gamefile/game_data.h"
#include "runner/builtins/graphic/drawing_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/assets/text.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"
#include "runner/assets/sprite.h"
#include "runner/run/loader.h"
#include "runner/interpreter/vm.h"
#include "runner/objects/variable_names.h"
#include "runner/objects/current_room.h"
#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/debug_overlay_flags.h"
#include "runner/run/startup.h"
#include "runner/world/room.h"
#include "runner/objects/builtin_variables.h"
#include "runner/probes/debugger_link.h"
#include "bench/assembled_code.h"
#include "tools/gamedata/builder.h"

// Whether an instruction counter runs the program (valgrind's header, where
// it is installed).
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

// One frame of a case; not inlined (nor left by a jump, nor folded into
// FirstFrame), so that an instruction count can name the frames after the
// first.
int64_t g_countedFrames = 0;
template <typename Frame>
__attribute__((noinline)) void CountedFrame(Frame& frame)
{
    frame();
    ++g_countedFrames;
    benchmark::ClobberMemory();
}
template <typename Frame>
__attribute__((noinline)) void FirstFrame(Frame& frame)
{
    frame();
    benchmark::ClobberMemory();
}
template <typename Frame>
void RunFrames(benchmark::State& state, Frame frame)
{
    bool first = true;
    for (auto _ : state) {
        if (first) FirstFrame(frame);
        else CountedFrame(frame);
        first = false;
    }
}

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kQuads = 10000;

struct Vertex24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

std::unique_ptr<d3d11::HeadlessDevice> g_device;
std::string g_paragraph;
std::vector<Vertex24> g_spriteVertices, g_textVertices;

float QuadX(int32_t i) { return float((i * 37) % (kWidth - 32)); }
float QuadY(int32_t i) { return float((i * 53) % (kHeight - 32)); }

// The six vertices of quad i, in clip space.
void QuadVertices(int32_t i, Vertex24* out)
{
    const float x0 = QuadX(i), y0 = QuadY(i);
    const float l = x0 / kWidth * 2 - 1, r = (x0 + 32) / kWidth * 2 - 1;
    const float t = 1 - y0 / kHeight * 2, b = 1 - (y0 + 32) / kHeight * 2;
    const Vertex24 q[6] = {{0, 0, 0xFFFFFFFF, l, t, 0}, {1, 0, 0xFFFFFFFF, r, t, 0}, {0, 1, 0xFFFFFFFF, l, b, 0},
                           {1, 0, 0xFFFFFFFF, r, t, 0}, {1, 1, 0xFFFFFFFF, r, b, 0}, {0, 1, 0xFFFFFFFF, l, b, 0}};
    std::memcpy(out, q, sizeof q);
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
    gamedata::ObjectInfo object;
    object.name = "obj_bench";
    object.sprite = 0;
    b.AddObject(object);
    gamedata::RoomInfo room;
    room.name = "rm_bench";
    room.width = kWidth;
    room.height = kHeight;
    room.speed = 1000000;
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    const std::vector<uint8_t> bytes = b.Build();
    // Start-up's order: the globals, the game's header, the graphics on the
    // device, the rest of the game, then play in its room.
    Runner_InitGlobals();
    DebugOverlay_Flags = 0;
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!Runner_InitGraphics() || !LoadGameData()) return false;
    Variable_InitGlobalDeclared();
    if (!PrepareGame()) return false;
    Run_Start();
    if (CurrentRoom == nullptr) return false;
    // The frame's own sleep to the game's speed is not what is measured.
    // Each frame takes its pacing from the debugger's frame-rate wait
    // switch, so the wait is switched off there.
    g_DebuggerLink.frameRateWait = false;
    // The drawing cases draw into the frame's target as the run loop's
    // frame leaves it open, with the render states as new.
    Graphics_ResetRenderStates();
    Graphics_FlushRenderStates();
    Graphics_FinishFrame(false);
    GR_D3D_BeginFrame();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
    Graphics_CullRectStale();
    return Sprite_Data(0) != nullptr;
}

// Draw calls per frame of each case (the batch's draws).
std::map<std::string, double> g_drawsPerFrame;
int32_t g_drawsBefore = 0;

void EndFrame()
{
    GR_D3D_FlushBatch();
    glFinish();
}

void StartCounting() { g_drawsBefore = g_D3DDisplay.drawCount; }
void StopCounting(benchmark::State& state, const char* name)
{
    if (state.iterations() > 0)
        g_drawsPerFrame[name] = double(g_D3DDisplay.drawCount - g_drawsBefore) / double(state.iterations());
}

TRoutine Registered(const char* name)
{
    int32_t id = -1;
    return Code_Function_Find(name, &id) ? Builtin_Table[id].function : nullptr;
}

void BM_SpriteBuiltin(benchmark::State& state)
{
    const TRoutine draw = Registered("draw_sprite_ext");
    if (draw == nullptr) return state.SkipWithError("draw_sprite_ext is not registered");
    // sprite, subimg, x, y, xscale, yscale, rot, colour, alpha per call.
    std::vector<RValue> args;
    for (int32_t i = 0; i < kQuads; ++i)
        for (double v : {0.0, 0.0, double(QuadX(i) + 16), double(QuadY(i) + 16), 2.0, 2.0, 0.0, double(0xFFFFFF), 1.0})
            args.push_back(RValue_Real(v));
    StartCounting();
    for (auto _ : state) {
        for (int32_t i = 0; i < kQuads; ++i) {
            RValue result = RValue_Real(0.0);
            draw(result, nullptr, nullptr, 9, &args[size_t(i) * 9]);
        }
        EndFrame();
    }
    StopCounting(state, "BM_SpriteBuiltin");
}

void BM_SpriteTyped(benchmark::State& state)
{
    StartCounting();
    for (auto _ : state) {
        for (int32_t i = 0; i < kQuads; ++i)
            ZVTESL_draw_sprite_ext(nullptr, 0, 0, QuadX(i) + 16, QuadY(i) + 16, 2, 2, 0, 0xFFFFFF, 1);
        EndFrame();
    }
    StopCounting(state, "BM_SpriteTyped");
}

void BM_SpriteDraw(benchmark::State& state)
{
    CSprite* sprite = Sprite_Data(0);
    StartCounting();
    for (auto _ : state) {
        for (int32_t i = 0; i < kQuads; ++i) sprite->Draw(0, QuadX(i) + 16, QuadY(i) + 16, 2, 2, 0, 0xFFFFFF, 1);
        EndFrame();
    }
    StopCounting(state, "BM_SpriteDraw");
}

// for (i = 0; i < 10000; i += 1)
//     draw_sprite_ext(0, 0, (i * 37) mod 608 + 16, (i * 53) mod 448 + 16, 2, 2, 0, 0xFFFFFF, 1)
// with i a real, as compiled code has it (arguments pushed last first);
// FUNCTION is replaced by the builtin's id.
const char* const kSpriteLoop = R"(
    push.d 0
    pop.v.d local.i
next:
    push.i.e 1
    conv.i.v
    push.i 16777215
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 2
    conv.i.v
    push.i.e 2
    conv.i.v
    push.l.v local.i
    push.i.e 53
    mul.i.v
    push.i.e 448
    mod.i.v
    push.i.e 16
    add.i.v
    push.l.v local.i
    push.i.e 37
    mul.i.v
    push.i.e 608
    mod.i.v
    push.i.e 16
    add.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i FUNCTION, 9
    popz.v
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 10000
    set.i.v lt
    bt next
    push.l.v local.i
    ret.v
)";

std::unique_ptr<CCode> g_spriteLoop;

// Assembles the sprite loop (once the game has registered the builtins).
bool AssembleSpriteLoop()
{
    int32_t id = -1;
    if (!Code_Function_Find("draw_sprite_ext", &id)) return false;
    g_VariableLocalsCount = 1;
    std::string text = kSpriteLoop;
    text.replace(text.find("FUNCTION"), 8, std::to_string(id));
    g_spriteLoop = Bench_AssembleCode(text, "bench_sprite_loop", {{"i", 100000}});
    return true;
}

// Runs the loop once; the count of turns it made.
double RunSpriteLoop()
{
    RValue result = RValue_Unset();
    VM::Exec(g_spriteLoop.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    const double turns = RValue_Kind(&result) == VALUE_INT32 ? result.v32 : result.val;
    RValue_Release(&result);
    return turns;
}

void BM_SpriteLoop(benchmark::State& state)
{
    StartCounting();
    for (auto _ : state) {
        if (RunSpriteLoop() != kQuads) return state.SkipWithError("the sprite loop made a wrong number of turns");
        EndFrame();
    }
    StopCounting(state, "BM_SpriteLoop");
}

void BM_TextBuiltin(benchmark::State& state)
{
    const TRoutine draw = Registered("draw_text");
    if (draw == nullptr) return state.SkipWithError("draw_text is not registered");
    RValue args[3] = {RValue_Real(4), RValue_Real(4), RValue_Undefined()};
    ZVCreateString(&args[2], g_paragraph.c_str());
    StartCounting();
    for (auto _ : state) {
        RValue result = RValue_Real(0.0);
        draw(result, nullptr, nullptr, 3, args);
        EndFrame();
    }
    StopCounting(state, "BM_TextBuiltin");
    RValue_Release(&args[2]);
}

void BM_TextRenderer(benchmark::State& state)
{
    StartCounting();
    for (auto _ : state) {
        Graphics_DrawText(4, 4, g_paragraph.c_str(), -1, -1);
        EndFrame();
    }
    StopCounting(state, "BM_TextRenderer");
}

GLuint Compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The vertices of a frame (clip space) drawn raw.
void RawGL(benchmark::State& state, const std::vector<Vertex24>& frame)
{
    const char* vs = "#version 330\n"
                     "layout(location = 0) in vec2 uv; layout(location = 1) in vec4 colour;"
                     "layout(location = 2) in vec3 position; out vec2 vUv; out vec4 vColour;"
                     "void main() { gl_Position = vec4(position.x, -position.y, position.z, 1.0);"
                     " vUv = uv; vColour = colour; }\n";
    const char* fs = "#version 330\n"
                     "uniform sampler2D tex; in vec2 vUv; in vec4 vColour; out vec4 outColour;"
                     "void main() { outColour = texture(tex, vUv) * vColour; }\n";
    GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    std::vector<uint8_t> texels(32 * 32 * 4, 0xFF);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    std::vector<Vertex24> vertices(frame.size());
    for (auto _ : state) {
        std::memcpy(vertices.data(), frame.data(), frame.size() * sizeof(Vertex24));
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
    glDeleteBuffers(1, &buffer);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    // The raw state the back end does not know of is put back.
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void BM_SpriteRawGL(benchmark::State& state) { RawGL(state, g_spriteVertices); }
void BM_TextRawGL(benchmark::State& state) { RawGL(state, g_textVertices); }

// The vertices one shape kind puts into the batch (positions turned into clip
// space), with their format and how raw GL draws them.
struct RawShapes {
    std::vector<uint8_t> bytes;
    int32_t stride = 24;
    GLenum mode = GL_TRIANGLES;
    int32_t count = 0;
};
RawShapes g_rawRectangles, g_rawLines, g_rawCircles, g_rawPrimitive;

// Draws each item alone through draw(i) and keeps what it put into the batch.
template <typename Draw>
RawShapes Capture(int32_t items, GLenum mode, Draw draw)
{
    RawShapes out;
    out.mode = mode;
    for (int32_t i = 0; i < items; ++i) {
        GR_D3D_FlushBatch();
        draw(i);
        out.stride = g_D3DBatch.stride;
        const size_t bytes = size_t(g_D3DBatch.count) * size_t(g_D3DBatch.stride);
        out.bytes.insert(out.bytes.end(), g_D3DBatch.memory.begin(), g_D3DBatch.memory.begin() + bytes);
        out.count += g_D3DBatch.count;
    }
    EndFrame();
    const size_t at = out.stride == 24 ? 12 : 0;
    for (int32_t v = 0; v < out.count; ++v) {
        float xy[2];
        uint8_t* p = out.bytes.data() + size_t(v) * size_t(out.stride) + at;
        std::memcpy(xy, p, 8);
        xy[0] = xy[0] / kWidth * 2 - 1;
        xy[1] = 1 - xy[1] / kHeight * 2;
        std::memcpy(p, xy, 8);
    }
    return out;
}

// The shapes' vertices drawn raw in one call, untextured.
void RawShapesGL(benchmark::State& state, const RawShapes& frame)
{
    const bool wide = frame.stride == 24;
    const char* vs = wide ? "#version 330\n"
                            "layout(location = 1) in vec4 colour; layout(location = 2) in vec3 position;"
                            "out vec4 vColour;"
                            "void main() { gl_Position = vec4(position.x, -position.y, position.z, 1.0);"
                            " vColour = colour; }\n"
                          : "#version 330\n"
                            "layout(location = 2) in vec3 position; layout(location = 1) in vec4 colour;"
                            "out vec4 vColour;"
                            "void main() { gl_Position = vec4(position.x, -position.y, position.z, 1.0);"
                            " vColour = colour; }\n";
    const char* fs = "#version 330\n"
                     "in vec4 vColour; out vec4 outColour; void main() { outColour = vColour; }\n";
    GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    std::vector<uint8_t> vertices(frame.bytes.size());
    const size_t positionAt = wide ? 12 : 0, colourAt = wide ? 8 : 12;
    RunFrames(state, [&] {
        std::memcpy(vertices.data(), frame.bytes.data(), frame.bytes.size());
        glUseProgram(program);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size()), vertices.data(), GL_STREAM_DRAW);
        glDisableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, frame.stride, reinterpret_cast<const void*>(colourAt));
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, frame.stride, reinterpret_cast<const void*>(positionAt));
        glDrawArrays(frame.mode, 0, GLsizei(frame.count));
        glFinish();
    });
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(program);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Argument values of `perCall` numbers for each of kQuads calls.
std::vector<RValue> ShapeArguments(int32_t perCall, void (*fill)(int32_t i, double* out))
{
    std::vector<RValue> args;
    std::vector<double> one(size_t(perCall), 0.0);
    for (int32_t i = 0; i < kQuads; ++i) {
        fill(i, one.data());
        for (double v : one) args.push_back(RValue_Real(v));
    }
    return args;
}
void RectangleArgs(int32_t i, double* a)
{
    a[0] = QuadX(i), a[1] = QuadY(i), a[2] = QuadX(i) + 20, a[3] = QuadY(i) + 12, a[4] = 0;
}
void LineArgs(int32_t i, double* a) { a[0] = QuadX(i), a[1] = QuadY(i), a[2] = QuadX(i) + 24, a[3] = QuadY(i) + 16; }
void CircleArgs(int32_t i, double* a) { a[0] = QuadX(i) + 10, a[1] = QuadY(i) + 10, a[2] = 8, a[3] = 0; }

// Each call of the registered builtin with its prepared arguments.
void ShapeBuiltin(benchmark::State& state, const char* label, const char* name, int32_t perCall,
                  void (*fill)(int32_t, double*))
{
    const TRoutine draw = Registered(name);
    if (draw == nullptr) return state.SkipWithError("the shape builtin is not registered");
    std::vector<RValue> args = ShapeArguments(perCall, fill);
    StartCounting();
    RunFrames(state, [&] {
        for (int32_t i = 0; i < kQuads; ++i) {
            RValue result = RValue_Real(0.0);
            draw(result, nullptr, nullptr, perCall, &args[size_t(i) * size_t(perCall)]);
        }
        EndFrame();
    });
    StopCounting(state, label);
}

void BM_RectangleBuiltin(benchmark::State& state) { ShapeBuiltin(state, "BM_RectangleBuiltin", "draw_rectangle", 5, RectangleArgs); }
void BM_LineBuiltin(benchmark::State& state) { ShapeBuiltin(state, "BM_LineBuiltin", "draw_line", 4, LineArgs); }
void BM_CircleBuiltin(benchmark::State& state) { ShapeBuiltin(state, "BM_CircleBuiltin", "draw_circle", 4, CircleArgs); }
void BM_RectangleRawGL(benchmark::State& state) { RawShapesGL(state, g_rawRectangles); }
void BM_LineRawGL(benchmark::State& state) { RawShapesGL(state, g_rawLines); }
void BM_CircleRawGL(benchmark::State& state) { RawShapesGL(state, g_rawCircles); }

// A 1,000-vertex triangle list a frame through the scripted primitive.
void BM_PrimitiveBuiltin(benchmark::State& state)
{
    const TRoutine begin = Registered("draw_primitive_begin"), vertex = Registered("draw_vertex"),
                   end = Registered("draw_primitive_end");
    if (begin == nullptr || vertex == nullptr || end == nullptr)
        return state.SkipWithError("the primitive builtins are not registered");
    RValue kind = RValue_Real(4);
    std::vector<RValue> points;
    for (int32_t i = 0; i < 999; ++i) {
        points.push_back(RValue_Real(QuadX(i / 3) + (i % 3 == 1 ? 20 : 0)));
        points.push_back(RValue_Real(QuadY(i / 3) + (i % 3 == 2 ? 20 : 0)));
    }
    StartCounting();
    RunFrames(state, [&] {
        RValue result = RValue_Real(0.0);
        begin(result, nullptr, nullptr, 1, &kind);
        for (int32_t i = 0; i < 999; ++i) vertex(result, nullptr, nullptr, 2, &points[size_t(i) * 2]);
        end(result, nullptr, nullptr, 0, nullptr);
        EndFrame();
    });
    StopCounting(state, "BM_PrimitiveBuiltin");
}
void BM_PrimitiveRawGL(benchmark::State& state) { RawShapesGL(state, g_rawPrimitive); }

// Whole frames of the game's room as the run loop plays them (steps, the
// room drawn into the application surface, the window and the present; the
// off-screen device presents nothing), beside raw GL clearing a target of
// the window's size. The empty frame draws nothing; the other draws kSprites
// instances of the sprite's object, made before its first frame.
constexpr int32_t kSprites = 1000;

void PlayFrame()
{
    Run_Frame();
    glFinish();
}

void BM_FrameEmpty(benchmark::State& state)
{
    if (CurrentRoom == nullptr || CurrentRoom->m_active.m_count != 0)
        return state.SkipWithError("the room is not empty");
    RunFrames(state, PlayFrame);
}

void BM_FrameSprites(benchmark::State& state)
{
    if (CurrentRoom == nullptr) return state.SkipWithError("no room");
    while (CurrentRoom->m_active.m_count < kSprites) {
        const int32_t i = CurrentRoom->m_active.m_count;
        Room_CreateInstance(QuadX(i) + 16, QuadY(i) + 16, 0);
    }
    RunFrames(state, PlayFrame);
}

void BM_FrameRawClear(benchmark::State& state)
{
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    RunFrames(state, [] {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    });
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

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

// The frames an instruction counter counts (a tool's toggle names this
// function); each frame's batch is flushed after it returns.
[[gnu::noinline]] double ProfiledLoopFrame() { return RunSpriteLoop(); }

namespace {

// The headless device of the window's size, installed as the back end's,
// with a frame begun on it.
bool SetUpDevice()
{
    std::string error;
    g_device = d3d11::CreateHeadlessDevice(kWidth, kHeight, &error);
    if (!g_device) {
        std::fprintf(stderr, "no headless device: %s\n", error.c_str());
        return false;
    }
    GR_D3D_SetDevice(g_device.get(), g_device.get());
    g_D3DHost.backBufferTexture = g_device->BackBuffer();
    g_D3DHost.backBufferView = g_device->BackBufferView();
    g_D3DHost.windowDepthView = g_device->BackBufferDepthView();
    g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = kWidth;
    g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = kHeight;
    GR_D3D_CheckDeviceCaps(0);
    Graphics_ResetRenderStates();
    Graphics_FlushRenderStates();
    GR_D3D_BeginFrame();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    return true;
}

// The paragraph: 1,000 characters in lines of 50, and the glyph quads the
// debug font draws of it, in clip space for raw GL.
void PrepareText()
{
    for (int32_t i = 0; i < 1000; ++i) g_paragraph += (i % 50 == 49) ? '\n' : char('a' + (i * 7) % 26);
    g_TextDraw.font = -1;
    Graphics_EnsureDebugFont();
    GR_D3D_FlushBatch();
    Graphics_DrawText(4, 4, g_paragraph.c_str(), -1, -1);
    g_textVertices.resize(size_t(g_D3DBatch.count));
    std::memcpy(g_textVertices.data(), g_D3DBatch.memory.data(), g_textVertices.size() * sizeof(Vertex24));
    for (Vertex24& v : g_textVertices) {
        v.x = v.x / kWidth * 2 - 1;
        v.y = 1 - v.y / kHeight * 2;
    }
    EndFrame();
}

// --profile=loop:N: N frames of the sprite loop alone, for instruction
// counters.
int ProfileLoop(int frames)
{
    double turns = 0;
    for (int f = 0; f < frames; ++f) {
        turns += ProfiledLoopFrame();
        EndFrame();
    }
    std::printf("sprite loop: %d frames, %g sprites\n", frames, turns);
    return 0;
}

// The sprite paths, and the sprite loop beside the builtin, put the same
// vertices into the batch.
void CheckSpritePaths()
{
    const TRoutine draw = Registered("draw_sprite_ext");
    std::vector<std::vector<uint8_t>> batches;
    for (int path = 0; path < 3; ++path) {
        GR_D3D_FlushBatch();
        for (int32_t i = 0; i < 100; ++i) {
            const float x = QuadX(i) + 16, y = QuadY(i) + 16;
            if (path == 0) {
                RValue a[9] = {RValue_Real(0), RValue_Real(0), RValue_Real(x), RValue_Real(y), RValue_Real(2),
                               RValue_Real(2), RValue_Real(0), RValue_Real(0xFFFFFF), RValue_Real(1)};
                RValue result = RValue_Real(0.0);
                draw(result, nullptr, nullptr, 9, a);
            } else if (path == 1) {
                ZVTESL_draw_sprite_ext(nullptr, 0, 0, x, y, 2, 2, 0, 0xFFFFFF, 1);
            } else {
                Sprite_Data(0)->Draw(0, x, y, 2, 2, 0, 0xFFFFFF, 1);
            }
        }
        batches.emplace_back(g_D3DBatch.memory.begin(), g_D3DBatch.memory.begin() + g_D3DBatch.count * 24);
    }
    EndFrame();
    std::printf("sprite paths draw the same vertices: %s\n",
                batches[0] == batches[1] && batches[1] == batches[2] && !batches[0].empty() ? "yes" : "NO");
    // The loop's frame beside the builtin's calls of the same sprites.
    GR_D3D_FlushBatch();
    for (int32_t i = 0; i < kQuads; ++i) {
        const float x = QuadX(i) + 16, y = QuadY(i) + 16;
        RValue a[9] = {RValue_Real(0), RValue_Real(0), RValue_Real(x), RValue_Real(y), RValue_Real(2),
                       RValue_Real(2), RValue_Real(0), RValue_Real(0xFFFFFF), RValue_Real(1)};
        RValue result = RValue_Real(0.0);
        draw(result, nullptr, nullptr, 9, a);
    }
    const std::vector<uint8_t> called(g_D3DBatch.memory.begin(), g_D3DBatch.memory.begin() + g_D3DBatch.count * 24);
    const int32_t drawsBefore = g_D3DDisplay.drawCount;
    GR_D3D_FlushBatch();
    const bool calledFlushed = g_D3DDisplay.drawCount != drawsBefore;
    RunSpriteLoop();
    const std::vector<uint8_t> looped(g_D3DBatch.memory.begin(), g_D3DBatch.memory.begin() + g_D3DBatch.count * 24);
    EndFrame();
    std::printf("the sprite loop draws the builtin's vertices: %s\n",
                called == looped && calledFlushed && !called.empty() ? "yes" : "NO");
}

// The vertices each shape kind puts into the batch, for raw GL; circles of
// 24 segments.
void CaptureShapes()
{
    Graphics_SetCirclePrecision(24);
    auto call = [](const char* name, int32_t perCall, void (*fill)(int32_t, double*), int32_t i) {
        double a[8];
        fill(i, a);
        RValue args[8];
        for (int32_t k = 0; k < perCall; ++k) args[k] = RValue_Real(a[k]);
        RValue result = RValue_Real(0.0);
        Registered(name)(result, nullptr, nullptr, perCall, args);
    };
    g_rawRectangles = Capture(kQuads, GL_TRIANGLES, [&](int32_t i) { call("draw_rectangle", 5, RectangleArgs, i); });
    g_rawLines = Capture(kQuads, GL_LINES, [&](int32_t i) { call("draw_line", 4, LineArgs, i); });
    g_rawCircles = Capture(kQuads, GL_TRIANGLES, [&](int32_t i) { call("draw_circle", 4, CircleArgs, i); });
    g_rawPrimitive = Capture(1, GL_TRIANGLES, [&](int32_t) {
        Graphics_PrimitiveBegin(4);
        for (int32_t i = 0; i < 999; ++i)
            Graphics_PrimitiveVertexWord(QuadX(i / 3) + (i % 3 == 1 ? 20 : 0), QuadY(i / 3) + (i % 3 == 2 ? 20 : 0),
                                         0, 0, g_GraphicsDraw.Graphics_DrawColour, false);
        Graphics_PrimitiveEnd();
    });
}

void RegisterBenchmarks()
{
    benchmark::RegisterBenchmark("BM_SpriteBuiltin", BM_SpriteBuiltin)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SpriteTyped", BM_SpriteTyped)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SpriteDraw", BM_SpriteDraw)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SpriteLoop", BM_SpriteLoop)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SpriteRawGL", BM_SpriteRawGL)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_TextBuiltin", BM_TextBuiltin)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_TextRenderer", BM_TextRenderer)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_TextRawGL", BM_TextRawGL)->Unit(benchmark::kMicrosecond);
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    for (const Case& shape : {Case{"BM_RectangleBuiltin", BM_RectangleBuiltin}, Case{"BM_RectangleRawGL", BM_RectangleRawGL},
                              Case{"BM_LineBuiltin", BM_LineBuiltin}, Case{"BM_LineRawGL", BM_LineRawGL},
                              Case{"BM_CircleBuiltin", BM_CircleBuiltin}, Case{"BM_CircleRawGL", BM_CircleRawGL},
                              Case{"BM_PrimitiveBuiltin", BM_PrimitiveBuiltin},
                              Case{"BM_PrimitiveRawGL", BM_PrimitiveRawGL}}) {
        auto* registered = benchmark::RegisterBenchmark(shape.first, shape.second)->Unit(benchmark::kMicrosecond);
        if (RUNNING_ON_VALGRIND) registered->Iterations(3);
    }
    // Last: the frames change the room, and raw GL's clear changes the
    // context's bindings under the device layer.
    for (const Case& frame : {Case{"BM_FrameEmpty", BM_FrameEmpty}, Case{"BM_FrameSprites", BM_FrameSprites},
                              Case{"BM_FrameRawClear", BM_FrameRawClear}}) {
        auto* registered = benchmark::RegisterBenchmark(frame.first, frame.second)->Unit(benchmark::kMicrosecond);
        if (RUNNING_ON_VALGRIND) registered->Iterations(3);
    }
}

// Each case's time per frame and its ratio to raw GL.
void PrintRatios(const RatioReporter& reporter)
{
    auto time = [&](const std::string& prefix) {
        for (const auto& [name, ns] : reporter.nanoseconds)
            if (name.rfind(prefix, 0) == 0) return ns;
        return 0.0;
    };
    const double spriteRaw = time("BM_SpriteRawGL"), textRaw = time("BM_TextRawGL");
    std::printf("\n%zu glyph quads in the paragraph\ncase                 us/frame  ratio to raw GL  draws/frame\n",
                g_textVertices.size() / 6);
    for (const char* name : {"BM_SpriteBuiltin", "BM_SpriteTyped", "BM_SpriteDraw", "BM_SpriteLoop", "BM_SpriteRawGL"})
        if (spriteRaw > 0) std::printf("%-20s %9.1f %10.2f %12.1f\n", name, time(name) / 1e3, time(name) / spriteRaw,
                        g_drawsPerFrame.count(name) ? g_drawsPerFrame[name] : 1.0);
    for (const char* name : {"BM_TextBuiltin", "BM_TextRenderer", "BM_TextRawGL"})
        if (textRaw > 0) std::printf("%-20s %9.1f %10.2f %12.1f\n", name, time(name) / 1e3, time(name) / textRaw,
                        g_drawsPerFrame.count(name) ? g_drawsPerFrame[name] : 1.0);
    for (const char* kind : {"Rectangle", "Line", "Circle", "Primitive"}) {
        const std::string builtin = std::string("BM_") + kind + "Builtin", raw = std::string("BM_") + kind + "RawGL";
        if (time(raw) > 0)
            std::printf("%-20s %9.1f %10.2f %12.1f\n", builtin.c_str(), time(builtin) / 1e3, time(builtin) / time(raw),
                        g_drawsPerFrame.count(builtin) ? g_drawsPerFrame[builtin] : 1.0);
    }
    // Whole frames against raw GL's clear of a target of the window's size.
    if (const double rawClear = time("BM_FrameRawClear"); rawClear > 0)
        for (const char* name : {"BM_FrameEmpty", "BM_FrameSprites", "BM_FrameRawClear"})
            std::printf("%-20s %9.1f %10.2f\n", name, time(name) / 1e3, time(name) / rawClear);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("EGL_PLATFORM", "surfaceless", 0);
    if (!SetUpDevice()) return 1;
    if (!LoadSpriteGame()) {
        std::fprintf(stderr, "the sprite game did not load\n");
        return 1;
    }
    // Filled shapes draw over the white texture that start-up makes.
    Graphics_CreateWhiteTexture();
    PrepareText();
    g_spriteVertices.resize(size_t(kQuads) * 6);
    for (int32_t i = 0; i < kQuads; ++i) QuadVertices(i, &g_spriteVertices[size_t(i) * 6]);
    if (!AssembleSpriteLoop()) {
        std::fprintf(stderr, "draw_sprite_ext is not registered\n");
        return 1;
    }
    if (argc == 2 && std::strncmp(argv[1], "--profile=loop:", 15) == 0) return ProfileLoop(std::atoi(argv[1] + 15));
    CheckSpritePaths();
    CaptureShapes();
    RegisterBenchmarks();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(reporter);
    GR_D3D_ResetAll();
    GR_D3D_SetDevice(nullptr, nullptr);
    g_device.reset();
    return 0;
}
