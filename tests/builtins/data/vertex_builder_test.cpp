// The vertex_* builtins called by game code: buffer sizes, the checked
// writers and their reports, colour packing, submission and its splitting,
// freezing, the conversions to and from byte buffers, release mode, the
// device copies at game end and the memory safety of the unchecked writers.
// Fatal reports end the game (as in a game started by a game change), so a
// case reads the message.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/run/builtin_families.h"
#include "runner/gamefile/run_state.h"
#include "runner/data/buffer.h"
#include "runner/builtins/data/buffer_builtins.h"
#include "runner/builtins/data/ds_builtins.h"
#include "runner/data/ds_grid.h"
#include "runner/builtins/data/vertex_builder.h"
#include "platform/d3d11/recording/recording_device.h"
#include "platform/shell/blocking_message.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/vertex_format.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/registration_table.h"
#include "tests/support/test_device.h"
#include "tests/support/value_helpers.h"

namespace vertex_builder_test {

namespace {

using namespace general;

// Buffer kinds as buffer_create takes them in its second argument: the fixed one keeps its size,
// the grow one is enlarged by a copy past its end, and the wrap one continues at its start.
constexpr int kFixed = 0, kGrow = 1, kWrap = 2;
constexpr int kU8 = 1;
// Ids of vertex formats count up from here, so the first format of a case has this id, and
// kFormat0 + 9 names nothing in a case that defines fewer.
constexpr int kFormat0 = 0x1000000;

// Each name is followed first by its argument count. The order matters: later cases find
// vertex_position at slot 5 and the last of the 23 names 22 slots after the first.
constexpr const char* kTable = R"(
vertex_create_buffer 0 0  vertex_create_buffer_ext 1 0  vertex_delete_buffer 1 0  vertex_begin 2 0
vertex_end 1 0  vertex_position 3 0  vertex_position_3d 4 0  vertex_colour 3 0  vertex_color 3 0
vertex_argb 2 0  vertex_texcoord 3 0  vertex_normal 4 0  vertex_float1 2 0  vertex_float2 3 0
vertex_float3 4 0  vertex_float4 5 0  vertex_ubyte4 5 0  vertex_submit 3 0  vertex_freeze 1 0
vertex_get_number 1 0  vertex_get_buffer_size 1 0  vertex_create_buffer_from_buffer 2 0
vertex_create_buffer_from_buffer_ext 4 0
)";

// The twelve element writers plus submit and freeze. Creating, beginning, ending, querying and
// converting keep one form in both modes.
const char* const kSwitchable[] = {"vertex_position", "vertex_position_3d", "vertex_colour", "vertex_color",
                                   "vertex_argb",     "vertex_texcoord",    "vertex_normal", "vertex_float1",
                                   "vertex_float2",   "vertex_float3",      "vertex_float4", "vertex_ubyte4",
                                   "vertex_submit",   "vertex_freeze"};

TEST(VertexFamily, RegistersItsNamesInOrder)
{
    // The registry outlives a case, so it is emptied before filling, to start the slots at 0, and
    // again at the end.
    Code_Function_FreeAll();
    InitVertexFunctions();
    ExpectRegisteredInOrder(kTable, 23);
    Code_Function_FreeAll();
}

TEST(VertexFamily, ReleaseModeRebindsTheFourteenNamesOnly)
{
    Code_Function_FreeAll();
    InitVertexFunctions();
    std::vector<TRoutine> checked;
    // Functions are remembered by slot. The later comparisons use the same index, so they hold
    // only while the registration order stays the same.
    for (int32_t i = 0; i < Builtin_Count; ++i) checked.push_back(Builtin_Table[i].function);
    TeslReleaseMode_SetChecks(1);
    int changed = 0;
    for (int32_t i = 0; i < Builtin_Count; ++i) {
        bool switchable = false;
        for (const char* name : kSwitchable) switchable |= std::strcmp(Builtin_Table[i].Name(), name) == 0;
        SCOPED_TRACE(Builtin_Table[i].Name());
        // Compares both ways: a switchable name must have changed, and another name must not have.
        EXPECT_EQ(Builtin_Table[i].function != checked[i], switchable);
        changed += Builtin_Table[i].function != checked[i] ? 1 : 0;
    }
    // The loop visits registered names only, so a name in kSwitchable that is missing from the
    // registry would go unnoticed there. The count catches it.
    EXPECT_EQ(changed, 14);
    // A registry filled again while release mode holds gets the unchecked
    // forms at once.
    Code_Function_FreeAll();
    InitVertexFunctions();
    // Slot 5 is vertex_position, the sixth name of kTable, so this compares the new binding with
    // its checked form.
    EXPECT_NE(RegisteredFunction("vertex_position"), checked[5]);
    TeslReleaseMode_SetChecks(0);
    // Switching the checks on again must restore the very functions recorded at the start, also
    // for a registry that was filled while they were off.
    for (int32_t i = 0; i < Builtin_Count; ++i) EXPECT_EQ(Builtin_Table[i].function, checked[i]);
    ExpectRegisteredInOrder(kTable, 23);
    Code_Function_FreeAll();
}

// In the whole registration the vertex builder follows the buffers, and the
// vertex formats come after both.
TEST(VertexFamily, TakesItsPlaceInTheWholeRegistration)
{
    Code_Function_FreeAll();
    InitTESLFunctions();
    // A name that is not found fails the case but does not stop it; the lambda then gives -1 and
    // the comparisons below go on with that.
    auto id = [](const char* name) {
        int32_t i = -1;
        EXPECT_TRUE(Code_Function_Find(name, &i)) << name;
        return i;
    };
    EXPECT_EQ(id("vertex_create_buffer"), id("buffer_decompress") + 1);
    EXPECT_EQ(id("vertex_create_buffer_from_buffer_ext"), id("vertex_create_buffer") + 22);
    EXPECT_GT(id("vertex_format_begin"), id("vertex_create_buffer_from_buffer_ext"));
    // The format builtins hold eleven consecutive slots, from vertex_format_begin to
    // vertex_format_add_custom.
    EXPECT_EQ(id("vertex_format_add_custom"), id("vertex_format_begin") + 10);
    Code_Function_FreeAll();
}

// Game code is put together as assembly text and evaluated against a recording device, so a case
// can check three things: the records in g_VertexBuilder, the console text with GameStateCode, and
// the bytes that reached a draw. Case starts one body with a clean error state but keeps the
// buffers; Fresh drops the buffers between the rows of a table.
class VertexBuilder : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        InitBufferFunctions();
        VertexFormat_RegisterFunctions();
        InitVertexFunctions();
        // The batch and the device buffers run on a recording device.
        GR_D3D_ResetAll();
        g_D3DHost.Reset();
        GR_D3D_SetDevice(&device, &device);
        GR_D3D_CreateBuiltinShaders();
        // Emptied as the last step, so that Draws reports what the case submitted and nothing from
        // the set-up.
        device.draws.clear();
    }
    void TearDown() override
    {
        // The mode is global state. Restoring it here also covers a case that returned early from
        // a failed ASSERT; otherwise the next case would start with the unchecked writers.
        TeslReleaseMode_SetChecks(0);
        GeneralBuiltinsTest::TearDown();
    }

    // One draw on the device: its topology, vertex count, device buffer and
    // the bytes it drew.
    struct Drawn {
        d3d11::Topology topology;
        uint32_t count;
        d3d11::Buffer buffer;
        std::vector<uint8_t> bytes;
        d3d11::InputLayout layout;
    };
    // Flushes the batch; the draws made since the last call.
    std::vector<Drawn> Draws()
    {
        // Submitted vertices wait in the batch until it is flushed. Without this a case would miss
        // its last submission.
        GR_D3D_FlushBatch();
        std::vector<Drawn> out;
        for (const auto& d : device.draws) {
            Drawn drawn{d.binding.topology, d.vertexCount, d.binding.vertexBuffer, {}, d.binding.layout};
            // Several draws may share one device buffer, so the bytes are cut out by offset,
            // stride and count: three vertices of 12 bytes at offset 36 are bytes 36 to 71. They
            // are read now, not at the time of the draw.
            const auto& all = device.bufferBytes[static_cast<uint32_t>(d.binding.vertexBuffer)];
            const size_t from = d.binding.offset;
            const size_t n = size_t{d.binding.stride} * d.vertexCount;
            // A draw that reaches past its device buffer keeps an empty byte list. The comparison
            // in the case then fails instead of the helper reading outside the vector.
            if (from + n <= all.size()) drawn.bytes.assign(all.begin() + from, all.begin() + from + n);
            out.push_back(std::move(drawn));
        }
        device.draws.clear();
        return out;
    }

    // What the console received since the last call.
    std::string NewOutput()
    {
        std::string text;
        const auto& lines = console.Lines();
        for (size_t i = m_seen; i < lines.size(); ++i) text += lines[i];
        // Moves the mark, so the same text is not returned twice. A case that needs it for several
        // checks keeps it in a variable.
        m_seen = lines.size();
        return text;
    }
    // Runs one body as a case of its own: the game state and error record
    // start afresh. The value's text.
    std::string Case(const std::string& body)
    {
        Error_Reset();
        // A body that raises no fatal report leaves this at -1, and a fatal report sets -100.
        // Starting from -1 keeps the outcome of one row out of the next.
        GameStateCode = -1;
        // Called for its side effect: output from before this body is skipped.
        NewOutput();
        // A body stopped by a fatal report leaves no value, and its text is then empty.
        return ValueText(EvalOne(body));
    }

    // Every vertex buffer, format and byte buffer goes, as at a new game.
    void Fresh()
    {
        // With the tables empty, numbering starts over: the next row finds its first vertex buffer
        // at index 0 and its first format at kFormat0, which the rows rely on.
        g_VertexBuilder.Reset();
        VertexFormat_Reset();
        Buffer_ResetTable();
        // Vertices still waiting in the batch are pushed out and their draws dropped, so they
        // cannot show up in the Draws of the next row.
        GR_D3D_FlushBatch();
        device.draws.clear();
    }

    // Copies the bytes in use, not the capacity. A missing buffer and a frozen one, whose data is
    // gone, both give an empty vector, so cases check the size before they read at an offset.
    static std::vector<uint8_t> Bytes(int32_t index)
    {
        const VertexBuffer* r = VertexBuffer_Get(index);
        if (r == nullptr || r->data == nullptr) return {};
        return std::vector<uint8_t>(r->data, r->data + r->used);
    }

    size_t m_seen = 0;
    TestDevice<d3d11::RecordingDevice> device;
};

// Assembly that defines a format from adds and stores its id in local f.
std::string Format(const std::vector<const char*>& adds)
{
    // The adds are called without arguments. A format that needs vertex_format_add_custom, which
    // takes two, is written out in its case instead.
    std::string text = Do("vertex_format_begin");
    for (const char* add : adds) text += Do(add);
    return text + Call("vertex_format_end") + SetLocal("f");
}
// The helpers below pass the format and the vertex buffer through the locals f and v. A body must
// therefore set f before kBegin and v before a write. These two strings stand above kBegin because
// constants of one source file are initialised in order.
const std::string kF = Local("f");
const std::string kV = Local("v");
// A 2D format of position and colour (12 bytes).
const std::string kFormat2D = Format({"vertex_format_add_position", "vertex_format_add_colour"});
// A vertex buffer in local v, begun in local f's format.
const std::string kBegin = Call("vertex_create_buffer") + SetLocal("v") + Do("vertex_begin", {kV, kF});

// One element only. With kFormat2D a vertex is complete after a Position and a Colour, in either
// order under the checked writers.
std::string Position(double x, double y) { return Do("vertex_position", {kV, Num(x), Num(y)}); }
std::string Colour(double colour, double alpha) { return Do("vertex_colour", {kV, Num(colour), Num(alpha)}); }

float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float f = 0;
    // Copied byte by byte, because the offset need not suit the alignment of a float. The caller
    // must know that four bytes are there.
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t w = 0;
    // Read in the byte order of the machine. On a little-endian one the alpha of a packed colour
    // is the top byte of the word and the last of its four bytes.
    std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

TEST_F(VertexBuilder, BufferSizes)
{
    const auto& values = Eval({
        Call("vertex_get_buffer_size", {Call("vertex_create_buffer")}),
        Call("vertex_get_buffer_size", {Call("vertex_create_buffer_ext", {Num(10)})}),
        Call("vertex_get_buffer_size", {Call("vertex_create_buffer_ext", {Num(1000)})}),
        Call("vertex_get_number", {Num(0)}),
    });
    // The plain create gives 32768 bytes. A requested size of 10 is raised to the minimum of 256,
    // and 1000 is taken as it is.
    EXPECT_EQ(ValueText(values[0]), "32768");
    EXPECT_EQ(ValueText(values[1]), "256");
    EXPECT_EQ(ValueText(values[2]), "1000");
    // Index 0 is the buffer made by the first body, which still exists here; it holds no vertices
    // yet.
    EXPECT_EQ(ValueText(values[3]), "0");
}

TEST_F(VertexBuilder, TableTakesTheLowestSlotAndDoubles)
{
    // Indices 0 to 31 fill a table of 32 slots. The 33rd buffer gets index 32 and makes the table
    // double to 64.
    std::vector<std::string> bodies(33, Call("vertex_create_buffer_ext", {Num(1)}));
    // Slot 3 lies among used slots, and 33 is free as well, so getting 3 back shows that the
    // search starts from the bottom.
    bodies.push_back(Do("vertex_delete_buffer", {Num(3)}) + Call("vertex_create_buffer_ext", {Num(1)}));
    const auto& values = Eval(bodies);
    EXPECT_EQ(ValueText(values[0]), "0");
    EXPECT_EQ(ValueText(values[32]), "32");
    EXPECT_EQ(g_VertexBuilder.capacity, 64);
    EXPECT_EQ(ValueText(values[33]), "3") << "a deleted slot is taken again";
}

TEST_F(VertexBuilder, ElementsOfAVertexMayComeInAnyOrder)
{
    // The first vertex gets its colour before its position, the second the other way round. Both
    // must end up in the layout of the format: x at 0, y at 4 and the colour at 8 within each 12
    // bytes.
    const auto& values = Eval({kFormat2D + kBegin + Colour(0x0000FF, 1) + Position(3, 4) + Position(5, 6) +
                               Colour(0xFF0000, 0.5) + Do("vertex_end", {kV}) + Call("vertex_get_number", {kV})});
    EXPECT_EQ(ValueText(values[0]), "2");
    const auto bytes = Bytes(0);
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(FloatAt(bytes, 0), 3.0f);
    EXPECT_EQ(FloatAt(bytes, 4), 4.0f);
    EXPECT_EQ(WordAt(bytes, 8), 0xFF0000FFu);
    EXPECT_EQ(FloatAt(bytes, 12), 5.0f);
    // Alpha 0.5 times 255 is 127.5, cut down to 127 = 0x7F. Offset 20 is the second vertex at 12
    // plus the colour at 8.
    EXPECT_EQ(WordAt(bytes, 20), 0x7FFF0000u);
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
}

TEST_F(VertexBuilder, ColourPacking)
{
    struct Row {
        const char* writer;
        std::vector<double> args;
        uint32_t word;
    };
    // Alpha is limited to 0..1 before it is scaled, so 1.5 gives 0xFF and -0.2 gives 0. The top
    // byte of the colour argument is dropped: 0xAB123456 with alpha 0.2 becomes 0x33123456, as 0.2
    // x 255 = 51. vertex_argb keeps its own alpha and swaps the first and third colour bytes,
    // turning 0x112233 into 0x332211.
    const Row rows[] = {
        {"vertex_colour", {0x123456, 1.5}, 0xFF123456u},
        {"vertex_colour", {0x123456, -0.2}, 0x00123456u},
        {"vertex_colour", {0xAB123456, 0.2}, 0x33123456u},
        {"vertex_color", {0x0000FF, 1}, 0xFF0000FFu},
        {"vertex_argb", {static_cast<double>(0x80112233u)}, 0x80332211u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.writer);
        std::vector<std::string> args{kV};
        for (double a : r.args) args.push_back(Num(a));
        // The format holds a colour and nothing else, so one write completes the vertex and the
        // packed word is the whole content.
        Case(Format({"vertex_format_add_colour"}) + kBegin + Do(r.writer, args) + Do("vertex_end", {kV}) + Num(0));
        const auto bytes = Bytes(0);
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_EQ(WordAt(bytes, 0), r.word);
        Fresh();
    }
}

TEST_F(VertexBuilder, EveryWriterStoresItsElement)
{
    // position_3d, normal, texcoord, float1..4 and ubyte4 in one format.
    const std::string format = Do("vertex_format_begin") + Do("vertex_format_add_position_3d") +
                               Do("vertex_format_add_normal") + Do("vertex_format_add_texcoord") +
                               Do("vertex_format_add_custom", {Num(1), Num(12)}) +
                               Do("vertex_format_add_custom", {Num(4), Num(8)}) +
                               Do("vertex_format_add_custom", {Num(6), Num(6)}) +
                               Do("vertex_format_add_colour") + Call("vertex_format_end") + SetLocal("f");
    // The writers are called in another order than the format lists its elements. The offsets are
    // position 0, normal 12, texture coordinate 24, single float 32, four floats 36, four bytes 52
    // and colour 56, 60 bytes in all.
    Eval({format + kBegin + Do("vertex_ubyte4", {kV, Num(0x101), Num(2), Num(3), Num(260)}) +
          Do("vertex_float4", {kV, Num(1), Num(2), Num(3), Num(4)}) + Do("vertex_float1", {kV, Num(9)}) +
          Do("vertex_texcoord", {kV, Num(0.5), Num(0.25)}) + Do("vertex_normal", {kV, Num(0), Num(0), Num(1)}) +
          Do("vertex_position_3d", {kV, Num(7), Num(8), Num(9)}) + Do("vertex_argb", {kV, Num(0xFF000000)}) +
          Do("vertex_end", {kV}) + Num(0)});
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    const VertexBuffer* r = VertexBuffer_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vertexCount, 1);
    EXPECT_EQ(r->used, 60u);
    const auto bytes = Bytes(0);
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(FloatAt(bytes, 0), 7.0f);
    EXPECT_EQ(FloatAt(bytes, 8), 9.0f);
    EXPECT_EQ(FloatAt(bytes, 20), 1.0f);
    EXPECT_EQ(FloatAt(bytes, 24), 0.5f);
    EXPECT_EQ(FloatAt(bytes, 28), 0.25f);
    EXPECT_EQ(FloatAt(bytes, 32), 9.0f);
    EXPECT_EQ(FloatAt(bytes, 36), 1.0f);
    EXPECT_EQ(FloatAt(bytes, 48), 4.0f);
    // Each argument keeps its low byte: 0x101 becomes 1 and 260 becomes 4. The first argument is
    // the lowest byte of the word.
    EXPECT_EQ(WordAt(bytes, 52), 0x04030201u);
    EXPECT_EQ(WordAt(bytes, 56), 0xFF000000u);
}

TEST_F(VertexBuilder, CheckedWriterReports)
{
    struct Row {
        const char* what;
        std::string body;
        const char* message;
    };
    // Writes to whatever local v holds, so each row that uses it must have stored a buffer there
    // first.
    const std::string position = Do("vertex_position", {kV, Num(1), Num(2)});
    // The rows go through what a checked writer needs: an existing buffer with data, a
    // vertex_begin still in force, a format that still exists, and an element of that format not
    // yet written in this vertex. A frozen buffer is reported with the same words as one that does
    // not exist.
    const Row rows[] = {
        {"element twice", kFormat2D + kBegin + position + position,
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"type missing", kFormat2D + kBegin + Do("vertex_normal", {kV, Num(1), Num(2), Num(3)}),
         "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"format without elements", Format({}) + kBegin + Do("vertex_float1", {kV, Num(1)}),
         "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"no buffer", kFormat2D + Do("vertex_position", {Num(5), Num(1), Num(2)}),
         "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"not begun", kFormat2D + Call("vertex_create_buffer") + SetLocal("v") + position,
         "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"ended", kFormat2D + kBegin + Do("vertex_end", {kV}) + position,
         "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"format deleted", kFormat2D + kBegin + Do("vertex_format_delete", {kF}) + position,
         "VERTEX BUILDER: vertex format invalid\n\n"},
        {"frozen", kFormat2D + kBegin + position + Colour(0, 1) + Do("vertex_end", {kV}) + Do("vertex_freeze", {kV}) +
                       position,
         "VERTEX BUILDER: Illegal vertex buffer specified."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The code stops at the fatal report: the 3 after it is never pushed.
        EXPECT_EQ(Case(r.body + Num(3)), "");
        const std::string out = NewOutput();
        EXPECT_NE(out.find(std::string("FATAL ERROR in")), std::string::npos) << out;
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(GameStateCode, -100);
        Fresh();
    }
}

TEST_F(VertexBuilder, AVertexWithABadElementStaysIncomplete)
{
    // The first position sets bit 0 of the element mask. The second is refused, and since the
    // colour is still missing, the vertex is not counted.
    Case(kFormat2D + kBegin + Position(1, 2) + Position(3, 4) + Num(0));
    const VertexBuffer* r = VertexBuffer_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vertexCount, 0);
    EXPECT_EQ(r->elementMask, 1u);
    // Read straight from the record, because Bytes goes by the used size while this vertex is
    // still unfinished.
    EXPECT_EQ(FloatAt(std::vector<uint8_t>(r->data, r->data + 4), 0), 1.0f) << "the second write stored nothing";
}

TEST_F(VertexBuilder, BeginAndEndErrorsEndTheGame)
{
    struct Row {
        const char* what;
        std::string body;
        const char* message;
    };
    // Begin needs a buffer and a format that exist. End also refuses a vertex that lacks an
    // element; here the colour is missing. No format is defined in the second row, so kFormat0
    // names nothing there.
    const Row rows[] = {
        {"begin, no buffer", kFormat2D + Do("vertex_begin", {Num(4), kF}), "Illegal vertex buffer specified"},
        {"begin, no format", Call("vertex_create_buffer") + SetLocal("v") + Do("vertex_begin", {kV, Num(kFormat0)}),
         "Illegal vertex format specified"},
        {"end, unfinished vertex", kFormat2D + kBegin + Position(1, 1) + Do("vertex_end", {kV}),
         "Must finish writing vertex before end."},
        {"end, no buffer", Do("vertex_end", {Num(2)}), "Illegal vertex buffer specified."},
        {"end, frozen", kFormat2D + kBegin + Position(1, 1) + Colour(0, 1) + Do("vertex_end", {kV}) +
                            Do("vertex_freeze", {kV}) + Do("vertex_end", {kV}),
         "Illegal vertex buffer specified."},
        {"get_buffer_size", Do("vertex_get_buffer_size", {Num(0)}), "Vertex Buffer index is out of range"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Case(r.body + Num(0));
        const std::string out = NewOutput();
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(GameStateCode, -100) << "a fatal error";
        Fresh();
    }
}

// Suites named ...DeathTest run first, while the process is still small.
using VertexBuilderDeathTest = VertexBuilder;

TEST_F(VertexBuilderDeathTest, FatalErrorsEndTheProcess)
{
    // The statement runs in a child process, so the changed flag and the console echo do not reach
    // the other cases. The flag must be false for a fatal report to exit the process, and the echo
    // is needed because EXPECT_EXIT matches its pattern against the standard error output.
    EXPECT_EXIT((EchoConsoleToStderr(), GameChangedFlag = false,
                 EvalOne(kFormat2D + kBegin + Position(1, 1) + Do("vertex_end", {kV}) + Num(0))),
                ::testing::ExitedWithCode(1), "Must finish writing vertex before end.");
}

TEST_F(VertexBuilder, OtherBuiltinReports)
{
    struct Row {
        const char* what;
        std::string body;
        const char* message;
    };
    // The rows use Call without anything after it, so a value returned by the builtin would show
    // up as text. A second freeze is reported like a missing buffer.
    const Row rows[] = {
        {"delete nothing", Call("vertex_delete_buffer", {Num(0)}), "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"number of nothing", Call("vertex_get_number", {Num(1)}),
         "vertex_get_number: specified vertex buffer doesn't exists"},
        {"freeze nothing", Call("vertex_freeze", {Num(0)}), "vertex_freeze: Illegal vertex buffer specified."},
        {"freeze while building", kFormat2D + kBegin + Call("vertex_freeze", {kV}),
         "vertex_freeze: must end the vertex builder first"},
        {"freeze twice", kFormat2D + kBegin + Position(1, 1) + Colour(0, 1) + Do("vertex_end", {kV}) +
                             Do("vertex_freeze", {kV}) +
                             Call("vertex_freeze", {kV}),
         "vertex_freeze: Illegal vertex buffer specified."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The code stops at the fatal report: it leaves no result.
        EXPECT_EQ(Case(r.body), "");
        const std::string out = NewOutput();
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(GameStateCode, -100);
        Fresh();
    }
}

// The interpreter refuses a call whose count differs from the registered
// one; compiled code calls the entries directly, and they check again.
TEST_F(VertexBuilder, DirectCallsWithAnotherArgumentCountAreReported)
{
    struct Row {
        const char* name;
        int argc;
        const char* message;
        const char* value;
    };
    const Row rows[] = {
        {"vertex_create_buffer", 1, "vertex_create_buffer: Illegal argument count", "-1"},
        {"vertex_delete_buffer", 2, "vertex_delete_buffer: Illegal argument count", "-1"},
        {"vertex_get_number", 0, "vertex_get_number: Illegal argument count", "0"},
        {"vertex_freeze", 2, "vertex_freeze: Illegal argument count", "-1"},
        {"vertex_submit", 2, "vertex_submit: Illegal argument count", "-1"},
        {"vertex_position", 2, "VERTEX BUILDER: Illegal argument count", "0"},
        {"vertex_ubyte4", 4, "VERTEX BUILDER: Illegal argument count", "0"},
        {"vertex_create_buffer_from_buffer", 3, "vertex_create_buffer_from_buffer: Illegal argument count", "-1"},
        {"vertex_create_buffer_from_buffer_ext", 3, "vertex_create_buffer_from_buffer_ext: Illegal argument count",
         "-1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Error_Reset();
        GameStateCode = -1;
        NewOutput();
        // Six arguments are more than the largest count passed below. All of them are 0, so a call
        // that went on in spite of its count would meet valid numbers.
        RValue args[6];
        for (RValue& a : args) a = RValue_Real(0);
        // Starts at 0: a row that expects "-1" proves that the entry stored its result, while a
        // row that expects "0" cannot tell a stored 0 from an untouched one.
        RValue result = RValue_Real(0);
        TRoutine f = RegisteredFunction(r.name);
        ASSERT_NE(f, nullptr);
        f(result, nullptr, nullptr, r.argc, args);
        EXPECT_EQ(ValueText(result), r.value);
        EXPECT_NE(NewOutput().find(r.message), std::string::npos);
        EXPECT_EQ(GameStateCode, -100);
    }
    // The table is allocated with the first buffer, so a capacity of 0 shows that
    // vertex_create_buffer stopped before it took a slot.
    EXPECT_EQ(g_VertexBuilder.capacity, 0) << "nothing was made";
}

TEST_F(VertexBuilder, DeleteFreesTheSlotAndItsDeviceCopy)
{
    // Counted before the freeze. The device buffer of the frozen copy is the one extra object, and
    // the delete must bring the count back.
    const int32_t live = device.liveObjects;
    Case(kFormat2D + kBegin + Position(1, 1) + Colour(0, 1) + Do("vertex_end", {kV}) + Do("vertex_freeze", {kV}) + Num(0));
    EXPECT_EQ(device.liveObjects, live + 1);
    EXPECT_EQ(Case(Call("vertex_delete_buffer", {Num(0)})), "-1");
    EXPECT_EQ(VertexBuffer_Get(0), nullptr);
    EXPECT_EQ(device.liveObjects, live);
}

// --- submitting -------------------------------------------------------------

TEST_F(VertexBuilder, SubmitReachesTheBatch)
{
    // The same buffer is submitted twice, as a triangle list (4) and as a fan (6). The kinds
    // differ, so the batch cannot join them and two draws are expected.
    Eval({kFormat2D + kBegin + Position(1, 2) + Colour(0xFF, 1) + Position(3, 4) + Colour(0xFF00, 1) +
          Position(5, 6) + Colour(0xFF0000, 1) + Do("vertex_end", {kV}) +
          Call("vertex_submit", {kV, Num(4), Num(-1)}) + SetLocal("r") + Do("vertex_submit", {kV, Num(6), Num(-1)}) +
          Local("r")});
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    // Checked before Draws flushes: the first submission has already gone to the device, and the
    // fan is still waiting in the batch.
    EXPECT_EQ(g_D3DBatch.kind, 6) << "a fan of an unfrozen buffer draws";
    EXPECT_EQ(g_D3DBatch.format, kFormat0);
    EXPECT_EQ(g_D3DBatch.texture, nullptr);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].topology, d3d11::Topology::TriangleList);
    EXPECT_EQ(d[0].count, 3u);
    EXPECT_EQ(d[0].bytes, Bytes(0));
    EXPECT_EQ(d[1].topology, d3d11::Topology::TriangleList);
    EXPECT_EQ(d[1].bytes, Bytes(0)) << "a fan of three vertices is their triangle";
    // Position and colour draw with the layout made for the format.
    ASSERT_NE(d[0].layout, d3d11::InputLayout::None);
    // The layout handle of a draw is also the index under which the device recorded its elements.
    const auto& layout = device.inputLayouts[static_cast<uint32_t>(d[0].layout)];
    ASSERT_EQ(layout.elements.size(), 2u);
    EXPECT_EQ(layout.elements[0].semantic, "POSITION");
    EXPECT_EQ(layout.elements[0].format, d3d11::Format::R32G32_FLOAT);
    EXPECT_EQ(layout.elements[1].semantic, "COLOR");
    // The colour follows two floats of position, hence offset 8.
    EXPECT_EQ(layout.elements[1].offset, 8u);
}

TEST_F(VertexBuilder, SubmitReports)
{
    struct Row {
        const char* what;
        std::string body;
        const char* message;
    };
    const std::string finished = kFormat2D + kBegin + Position(1, 1) + Colour(0, 1) + Do("vertex_end", {kV});
    // The accepted kinds run from 1 to 6, so 0 and 7 are tried as the nearest outside values. Kind
    // 6 is refused for a frozen buffer though an unfrozen one may use it. The last row submits no
    // vertices at all, and its format is still checked.
    const Row rows[] = {
        {"no buffer", Do("vertex_submit", {Num(0), Num(4), Num(-1)}), "vertex_submit: Illegal vertex buffer specified."},
        {"not ended", kFormat2D + kBegin + Do("vertex_submit", {kV, Num(4), Num(-1)}),
         "vertex_submit: Must finish with vertex_end() before submitting."},
        {"kind 0", finished + Do("vertex_submit", {kV, Num(0), Num(-1)}), "vertex_submit: Primitive type error."},
        {"kind 7", finished + Do("vertex_submit", {kV, Num(7), Num(-1)}), "vertex_submit: Primitive type error."},
        {"fan, frozen", finished + Do("vertex_freeze", {kV}) + Do("vertex_submit", {kV, Num(6), Num(-1)}),
         "vertex_submit: Primitive type error."},
        {"format deleted", finished + Do("vertex_format_delete", {kF}) + Do("vertex_submit", {kV, Num(4), Num(-1)}),
         "vertex_submit: vertex format invalid"},
        {"no colour", Format({"vertex_format_add_position", "vertex_format_add_textcoord"}) + kBegin +
                          Do("vertex_end", {kV}) + Do("vertex_submit", {kV, Num(4), Num(-1)}),
         "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and "
         "colour)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Case(r.body + Num(0));
        const std::string out = NewOutput();
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(GameStateCode, -100);
        // A refused submission must leave nothing behind in the batch, or it would appear at the
        // next flush.
        EXPECT_TRUE(Draws().empty());
        Fresh();
    }
}

// A format of 40 bytes (position, normal, colour, texture coordinate and
// one float) and a vertex buffer of n such vertices made from a byte
// buffer whose bytes count up; the vertex buffer's index in local v.
std::string LargeBuffer(int n)
{
    // The stride is 12 + 12 + 4 + 8 + 4 = 40 bytes, so a byte buffer of n x 40 bytes becomes
    // exactly n vertices.
    return Do("vertex_format_begin") + Do("vertex_format_add_position_3d") + Do("vertex_format_add_normal") +
           Do("vertex_format_add_colour") + Do("vertex_format_add_texcoord") +
           Do("vertex_format_add_custom", {Num(1), Num(12)}) + Call("vertex_format_end") + SetLocal("f") +
           Call("buffer_create", {Num(n * 40), Num(kFixed), Num(1)}) + SetLocal("b") +
           Do("buffer_poke", {Local("b"), Num(n * 40 - 1), Num(kU8), Num(7)}) +
           Call("vertex_create_buffer_from_buffer", {Local("b"), kF}) + SetLocal("v");
}

TEST_F(VertexBuilder, LargeListsAreSplitIntoWholePrimitives)
{
    struct Row {
        int kind;
        std::vector<int> chunks;
    };
    // min(589824 / 40, 16384) = 14745, rounded down to whole primitives.
    const Row rows[] = {
        {4, {14745, 5255}},
        {1, {14745, 5255}},
        {2, {14744, 5256}},
        {3, {}},
        {5, {}},
        {6, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        Case(LargeBuffer(20000) + Do("vertex_submit", {kV, Num(r.kind), Num(-1)}) + Num(0));
        EXPECT_EQ(GameStateCode, -1) << NewOutput();
        const auto a = Draws();
        ASSERT_EQ(a.size(), r.chunks.size());
        size_t offset = 0;
        const auto all = Bytes(0);
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].count, static_cast<uint32_t>(r.chunks[i]));
            // For the three kinds that draw here, the number of the kind is also the number of the
            // topology.
            EXPECT_EQ(a[i].topology, static_cast<d3d11::Topology>(r.kind));
            // Must stop the case on a mismatch, because the memcmp below reads this many bytes.
            ASSERT_EQ(a[i].bytes.size(), static_cast<size_t>(r.chunks[i]) * 40);
            EXPECT_EQ(0, std::memcmp(a[i].bytes.data(), all.data() + offset, a[i].bytes.size()));
            // The offset runs on across the chunks, so together they must cover the buffer without
            // a gap or an overlap.
            offset += a[i].bytes.size();
        }
        Fresh();
    }
}

TEST_F(VertexBuilder, ChunksOfOneSubmissionJoinWhileTheBatchHasRoom)
{
    // 16384 vertices of 36 bytes are 589824 bytes: not below the limit, so
    // they go as 16383 and 1, which the batch takes as one draw.
    const std::string format = Format({"vertex_format_add_position_3d", "vertex_format_add_normal",
                                       "vertex_format_add_colour", "vertex_format_add_texcoord"});
    Case(format + Call("buffer_create", {Num(16384 * 36), Num(kFixed), Num(1)}) + SetLocal("b") +
         Do("buffer_poke", {Local("b"), Num(16384 * 36 - 1), Num(kU8), Num(1)}) +
         Call("vertex_create_buffer_from_buffer", {Local("b"), kF}) + SetLocal("v") +
         Do("vertex_submit", {kV, Num(4), Num(-1)}) + Num(0));
    const auto a = Draws();
    // Both chunks have the same kind, format and texture. The single vertex of the second one
    // fills the batch exactly, to 16384.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].count, 16384u);
    EXPECT_EQ(a[0].bytes, Bytes(0));
}

TEST_F(VertexBuilder, ATextureValueThatNamesNothingDrawsUntextured)
{
    // A number from a script is never taken as an address. The game is
    // loaded first: loading empties the texture table.
    Case(kFormat2D + kBegin + Position(1, 1) + Colour(0, 1) + Do("vertex_end", {kV}) + Num(0));
    // One white pixel is enough, since the case looks at which texture the batch names and not at
    // what is drawn.
    const uint8_t white[4] = {255, 255, 255, 255};
    const int32_t id = Texture_CreateFromRGBA(1, 1, white, 4);
    ASSERT_TRUE(Texture_Valid(id));
    struct Row {
        double texture;
        GR_Texture* expected;
    };
    // A page region handed out to the scripts draws with its page.
    TPageEntry region{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<int16_t>(id)};
    const double handle = TextureHandle_ForEntry(&region);
    // A valid texture id gives that texture, and the handle of a page region gives the texture of
    // its page. Their neighbours id + 1 and handle + 1, a large number and the negative values
    // give none, and each row still draws.
    const Row rows[] = {{static_cast<double>(id), Texture_Get(id)}, {-1, nullptr}, {123456789, nullptr},
                        {-5, nullptr}, {static_cast<double>(id + 1), nullptr}, {handle, Texture_Get(id)},
                        {handle + 1, nullptr}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.texture);
        // The builtin is called directly on vertex buffer 0, which the body above left behind, so
        // that the case can pass each number without another load.
        RValue args[3] = {RValue_Real(0), RValue_Real(4), RValue_Real(r.texture)};
        RValue result = RValue_Real(0);
        RegisteredFunction("vertex_submit")(result, nullptr, nullptr, 3, args);
        EXPECT_EQ(GameStateCode, -1) << NewOutput();
        EXPECT_EQ(g_D3DBatch.kind, 4);
        EXPECT_EQ(g_D3DBatch.texture, r.expected);
        // Flushed after the checks, since the texture is read from the waiting batch. Each row
        // then begins an empty batch.
        GR_D3D_FlushBatch();
    }
}

TEST_F(VertexBuilder, SubmitCopiesOnlyWholeVertices)
{
    // Unchecked writers leave a part vertex after the whole ones.
    TeslReleaseMode_SetChecks(1);
    // Two elements complete a vertex of 12 bytes; the third leaves 8 bytes behind it. The buffer
    // holds 20 bytes, but one vertex is drawn.
    Case(kFormat2D + kBegin + Position(1, 1) + Colour(0, 1) + Position(2, 2) + Do("vertex_end", {kV}) +
         Do("vertex_submit", {kV, Num(1), Num(-1)}) + Num(0));
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].count, 1u);
    EXPECT_EQ(d[0].bytes.size(), 12u);
    EXPECT_EQ(VertexBuffer_Get(0)->used, 20u);
}

TEST_F(VertexBuilder, APartVertexIsNotCopiedPastTheEndOfTheBatch)
{
    // 16383 vertices of 36 bytes fill the batch to 36 bytes before its end;
    // a second submission of one whole vertex and part of another joins it
    // and may copy only the whole one.
    const std::string format = Format({"vertex_format_add_position_3d", "vertex_format_add_normal",
                                       "vertex_format_add_colour", "vertex_format_add_texcoord"});
    // The bytes are 16383 x 36 = 589788, which is 36 fewer than the 589824 that the batch takes.
    const std::string full = Call("buffer_create", {Num(16383 * 36), Num(kFixed), Num(1)}) + SetLocal("b") +
                             Do("buffer_poke", {Local("b"), Num(16383 * 36 - 1), Num(kU8), Num(1)}) +
                             Call("vertex_create_buffer_from_buffer", {Local("b"), kF}) + SetLocal("w");
    auto three = [](double a) { return Do("vertex_position_3d", {kV, Num(a), Num(a), Num(a)}); };
    TeslReleaseMode_SetChecks(1);
    // The small buffer holds one vertex of 36 bytes and a position of 12 more, 48 in all. Copying
    // all of them into the 36 bytes left would write 12 bytes past the end of the batch.
    Case(format + full + kBegin + three(1) + Do("vertex_normal", {kV, Num(0), Num(0), Num(1)}) +
         Do("vertex_colour", {kV, Num(0), Num(1)}) + Do("vertex_texcoord", {kV, Num(0), Num(0)}) + three(2) +
         Do("vertex_end", {kV}) + Do("vertex_submit", {Local("w"), Num(4), Num(-1)}) +
         Do("vertex_submit", {kV, Num(4), Num(-1)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    // 16383 + 1: the second submission joined the waiting batch, so its copy really went to the
    // last free place.
    EXPECT_EQ(g_D3DBatch.count, 16384);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].count, 16384u);
}

// --- freezing -------------------------------------------------------------

TEST_F(VertexBuilder, FrozenBuffersDrawFromTheirDeviceCopy)
{
    Case(kFormat2D + kBegin + Position(1, 2) + Colour(0xFF, 1) + Position(3, 4) + Colour(0xFF00, 1) +
         Do("vertex_end", {kV}) + Call("vertex_freeze", {kV}) + SetLocal("r") +
         Do("vertex_submit", {kV, Num(2), Num(-1)}) + Local("r"));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    const VertexBuffer* r = VertexBuffer_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frozen, 1);
    // After a freeze the vertices live on the device and the main-memory copy is released. This is
    // why writers, vertex_end and a second freeze treat a frozen buffer as illegal.
    EXPECT_EQ(r->data, nullptr);
    ASSERT_NE(r->deviceCopy, nullptr);
    EXPECT_EQ(g_D3DBatch.kind, -1) << "nothing went through the batch";
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].topology, d3d11::Topology::LineList);
    EXPECT_EQ(d[0].count, 2u);
    // The draw reads the buffer of the frozen copy itself, not a shared one that the vertices were
    // copied into.
    EXPECT_EQ(d[0].buffer, r->deviceCopy->buffer);
    EXPECT_NE(d[0].layout, d3d11::InputLayout::None);
    EXPECT_EQ(r->deviceCopy->format, kFormat0);
    ASSERT_EQ(d[0].bytes.size(), 24u);
    // Offset 12 is the start of the second vertex, so this is its x.
    EXPECT_EQ(FloatAt(d[0].bytes, 12), 3.0f);
}

TEST_F(VertexBuilder, AFailedDeviceBufferLeavesTheBufferUnfrozenWithItsData)
{
    // Set before the body runs, so that the device buffer requested by vertex_freeze is the one
    // that fails.
    device.FailNext("CreateBuffer");
    // The freeze is followed by a fan on purpose. A frozen buffer would refuse that kind with a
    // fatal report, so a clean run shows that the buffer stayed unfrozen.
    Case(kFormat2D + kBegin + Position(1, 2) + Colour(0xFF, 1) + Position(3, 2) + Colour(0xFF, 1) + Position(1, 4) +
         Colour(0xFF, 1) + Do("vertex_end", {kV}) + Do("vertex_freeze", {kV}) +
         Do("vertex_submit", {kV, Num(6), Num(-1)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << "a fan may still be submitted: " << NewOutput();
    const VertexBuffer* r = VertexBuffer_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frozen, 0);
    EXPECT_EQ(r->deviceCopy, nullptr);
    // Three vertices of 12 bytes: the data must outlive the failed freeze, or it would exist
    // nowhere.
    EXPECT_EQ(Bytes(0).size(), 36u);
    const auto messages = Shell_BlockingMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Win32 function failed"), std::string::npos) << "the failure is reported";
    // The recorded messages are global state. Cleared here so that they do not count in another
    // case.
    Shell_ClearBlockingMessages();
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(VertexBuilder, GameEndReleasesDeviceCopiesAndKeepsTheRecords)
{
    Case(kFormat2D + kBegin + Position(1, 2) + Colour(0xFF, 1) + Do("vertex_end", {kV}) + Do("vertex_freeze", {kV}) +
         Num(0));
    // Taken after the freeze, so it includes the device buffer that the release is about to drop.
    const int32_t live = device.liveObjects;
    VertexBuffer_ReleaseAllGPU();
    EXPECT_EQ(device.liveObjects, live - 1);
    const VertexBuffer* r = VertexBuffer_Get(0);
    ASSERT_NE(r, nullptr);
    // The record stays marked as frozen, with neither data nor a device copy. A submission must
    // cope with that state.
    EXPECT_EQ(r->frozen, 1);
    EXPECT_EQ(r->deviceCopy, nullptr);
    // Nothing is left to draw, and nothing is reported.
    EvalOne(Do("vertex_submit", {Num(0), Num(4), Num(-1)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1);
    EXPECT_TRUE(Draws().empty());
}

// --- conversions ------------------------------------------------------------

TEST_F(VertexBuilder, VertexBufferFromByteBuffer)
{
    // 24 bytes a vertex.
    const std::string format = Do("vertex_format_begin") + Do("vertex_format_add_position_3d") +
                               Do("vertex_format_add_colour") + Do("vertex_format_add_texcoord") +
                               Call("vertex_format_end") + SetLocal("f");
    // The source holds 100 bytes, which is four vertices of 24 and 4 bytes over. The plain
    // conversion takes them all. The ext form asks for two vertices from offset 96, where only 4
    // bytes are left.
    Case(format + Call("buffer_create", {Num(100), Num(kFixed), Num(1)}) + SetLocal("b") +
         Do("buffer_poke", {Local("b"), Num(99), Num(kU8), Num(0xAB)}) +
         Do("vertex_create_buffer_from_buffer", {Local("b"), kF}) +
         Do("vertex_create_buffer_from_buffer_ext", {Local("b"), kF, Num(96), Num(2)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    const VertexBuffer* v = VertexBuffer_Get(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->vertexCount, 4);
    EXPECT_EQ(v->used, 100u);
    // The 100 bytes are raised to the minimum size of 256, as with vertex_create_buffer_ext. The
    // ext conversion below allocates exactly 2 x 24 = 48.
    EXPECT_EQ(v->capacity, 256u);
    EXPECT_EQ(v->contentFormatId, kFormat0);
    // The buffer counts as ended: its content has a format and no begin is in force, so it can be
    // submitted without a vertex_end.
    EXPECT_EQ(v->buildingFormatId, -1);
    EXPECT_EQ(v->data[99], 0xAB);
    const VertexBuffer* w = VertexBuffer_Get(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vertexCount, 2);
    EXPECT_EQ(w->capacity, 48u) << "no minimum size";
    EXPECT_EQ(w->used, 48u);
    EXPECT_EQ(w->data[3], 0xAB) << "copied from offset 96 over the whole size";
}

TEST_F(VertexBuilder, FromByteBufferExtWrapsAWrapSource)
{
    const std::string format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    // Two vertices need 24 bytes, but from offset 12 the source has 4. Source bytes 12 to 15 land
    // at 0 to 3, and the next one is source byte 0 again, at 4.
    Case(format + Call("buffer_create", {Num(16), Num(kWrap), Num(1)}) + SetLocal("b") +
         Do("buffer_poke", {Local("b"), Num(0), Num(kU8), Num(0x11)}) +
         Do("buffer_poke", {Local("b"), Num(15), Num(kU8), Num(0x22)}) +
         Call("vertex_create_buffer_from_buffer_ext", {Local("b"), kF, Num(12), Num(2)}) + Num(0));
    const VertexBuffer* w = VertexBuffer_Get(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vertexCount, 2);
    EXPECT_EQ(w->data[3], 0x22);
    EXPECT_EQ(w->data[4], 0x11) << "the source wraps to its start";
}

TEST_F(VertexBuilder, FromByteBufferReports)
{
    struct Row {
        const char* what;
        std::string body;
        const char* message;
    };
    const std::string buffer = Call("buffer_create", {Num(16), Num(kGrow), Num(1)}) + SetLocal("b");
    // The last row asks for 2e9 vertices of 12 bytes, 24e9 bytes, which is more than a 32-bit size
    // can express. The request must be refused, not cut down to a smaller size.
    const Row rows[] = {
        {"no buffer", kFormat2D + Call("vertex_create_buffer_from_buffer", {Num(3), kF}),
         "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {"no format", buffer + Call("vertex_create_buffer_from_buffer", {Local("b"), Num(kFormat0 + 9)}),
         "vertex_create_buffer_from_buffer: specified vertex format doesn't exist"},
        {"ext no buffer", kFormat2D + Call("vertex_create_buffer_from_buffer_ext", {Num(3), kF, Num(0), Num(1)}),
         "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
        {"ext no format",
         buffer + Call("vertex_create_buffer_from_buffer_ext", {Local("b"), Num(kFormat0), Num(0), Num(1)}),
         "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist"},
        {"ext too large",
         kFormat2D + buffer + Call("vertex_create_buffer_from_buffer_ext", {Local("b"), kF, Num(0), Num(2e9)}),
         "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The code stops at the fatal report: it leaves no result.
        EXPECT_EQ(Case(r.body), "");
        const std::string out = NewOutput();
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(GameStateCode, -100);
        Fresh();
    }
}

TEST_F(VertexBuilder, FormatsWithoutElementsHoldNoVertices)
{
    // A zero stride never divides: no whole vertex fits, nothing is drawn.
    Case(Format({}) + Call("buffer_create", {Num(64), Num(kFixed), Num(1)}) + SetLocal("b") +
         Do("buffer_poke", {Local("b"), Num(63), Num(kU8), Num(1)}) +
         Do("vertex_create_buffer_from_buffer", {Local("b"), kF}) +
         Do("vertex_create_buffer_from_buffer_ext", {Local("b"), kF, Num(0), Num(5)}) +
         Do("vertex_submit", {Num(1), Num(4), Num(-1)}) + Num(0));
    ASSERT_NE(VertexBuffer_Get(0), nullptr);
    EXPECT_EQ(VertexBuffer_Get(0)->vertexCount, 0);
    EXPECT_EQ(VertexBuffer_Get(0)->used, 64u);
    ASSERT_NE(VertexBuffer_Get(1), nullptr);
    // The ext form keeps the count it was given, although five vertices of 0 bytes need no memory.
    // The plain form above has to work its count out from the bytes and arrives at 0.
    EXPECT_EQ(VertexBuffer_Get(1)->vertexCount, 5);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(VertexBuilder, AnExtCountBelowOneMakesAnEmptyFinishedBuffer)
{
    // A count of -3 is treated as 0. The result is a buffer without bytes that still carries its
    // format, so it is finished and not merely unused.
    Case(kFormat2D + Call("buffer_create", {Num(16), Num(kFixed), Num(1)}) + SetLocal("b") +
         Do("vertex_create_buffer_from_buffer_ext", {Local("b"), kF, Num(0), Num(-3)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    const VertexBuffer* w = VertexBuffer_Get(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vertexCount, 0);
    EXPECT_EQ(w->capacity, 0u);
    EXPECT_EQ(w->contentFormatId, kFormat0);
}

// Five vertices of the 2D format whose x are 0..4, in local v.
std::string FiveVertices()
{
    // The vertices lie 12 bytes apart, so vertex i begins at byte 12 x i and the total is 60. The
    // x values tell a case which vertex it got.
    std::string text = kFormat2D + kBegin;
    for (int i = 0; i < 5; ++i) text += Position(i, 0) + Colour(0, 1);
    return text + Do("vertex_end", {kV});
}

TEST_F(VertexBuilder, ByteBuffersFromVertexBuffers)
{
    // The second call asks for 10 vertices from vertex 2 and gets the three that exist. The copy
    // asks for 9 from vertex 3, gets two, and puts them at offset 2 of a 4-byte grow buffer.
    Case(FiveVertices() + Do("buffer_create_from_vertex_buffer", {kV, Num(kFixed), Num(1)}) +
         Do("buffer_create_from_vertex_buffer_ext", {kV, Num(kGrow), Num(4), Num(2), Num(10)}) +
         Call("buffer_create", {Num(4), Num(kGrow), Num(1)}) + SetLocal("d") +
         Do("buffer_copy_from_vertex_buffer", {kV, Num(3), Num(9), Local("d"), Num(2)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    const IBuffer* all = Buffer_Get(0);
    const IBuffer* part = Buffer_Get(1);
    const IBuffer* copy = Buffer_Get(2);
    ASSERT_TRUE(all != nullptr && part != nullptr && copy != nullptr);
    EXPECT_EQ(all->m_Size, 60);
    EXPECT_EQ(0, std::memcmp(all->GetData(), Bytes(0).data(), 60));
    EXPECT_EQ(part->m_Size, 36) << "start 2, count 10 of 5: 3 vertices";
    EXPECT_EQ(part->m_Alignment, 4);
    EXPECT_EQ(part->m_Type, kGrow);
    float x = 0;
    std::memcpy(&x, part->GetData() + 12, 4);
    // Byte 12 is the second vertex of the part, which began at vertex 2, so its x is 3.
    EXPECT_EQ(x, 3.0f);
    // The two vertices take 24 bytes after the offset of 2, so the destination must reach at least
    // 26.
    EXPECT_GE(copy->m_Size, 26) << "a grow destination grows";
    std::memcpy(&x, copy->GetData() + 14, 4);
    EXPECT_EQ(x, 4.0f);
    // The source starts at vertex 3, byte 3 x 12 = 36.
    EXPECT_EQ(0, std::memcmp(copy->GetData() + 2, Bytes(0).data() + 36, 24));
}

TEST_F(VertexBuilder, ConversionReportsLetTheGameGoOn)
{
    struct Row {
        const char* what;
        std::string body;
        const char* message;
    };
    const std::string dest = Call("buffer_create", {Num(64), Num(kFixed), Num(1)}) + SetLocal("d");
    const std::string five = FiveVertices();
    const std::string frozen = FiveVertices() + Do("vertex_freeze", {kV});
    const std::string empty = kFormat2D + kBegin + Do("vertex_end", {kV});
    auto create = [](const std::string& v, double alignment) {
        return Call("buffer_create_from_vertex_buffer", {v, Num(kFixed), Num(alignment)});
    };
    auto ext = [](const std::string& v, double alignment, double start, double count) {
        return Call("buffer_create_from_vertex_buffer_ext", {v, Num(kFixed), Num(alignment), Num(start), Num(count)});
    };
    // The copy gives no value that matters here, so its result is dropped and -1 is pushed after
    // it. That -1 appears only if the code went on after the report, which lets the rows share one
    // expectation with the create calls.
    auto copy = [&](const std::string& v, double start, double count, const std::string& d) {
        return Do("buffer_copy_from_vertex_buffer", {v, Num(start), Num(count), d, Num(0)}) + Num(-1);
    };
    // Alignments 0, 1025 and 2000 are refused. A buffer that was begun and never ended is reported
    // as empty, like one ended without vertices. A start outside 0 to 4 is an error, though a
    // count that runs past the end is merely shortened, as the case above shows.
    const Row rows[] = {
        {"create, no vertex buffer", create(Num(0), 1),
         "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"create, frozen", frozen + create(kV, 1),
         "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        {"create, empty", empty + create(kV, 1),
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"create, never ended", kFormat2D + kBegin + create(kV, 1),
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"create, alignment 0", five + create(kV, 0), "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"create, alignment 1025", five + create(kV, 1025), "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"create, format gone", five + Do("vertex_format_delete", {kF}) + create(kV, 1),
         "buffer_create_from_vertex_buffer: vertex format is invalid."},
        {"ext, no vertex buffer", ext(Num(0), 1, 0, 1),
         "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist."},
        {"ext, frozen", frozen + ext(kV, 1, 0, 1),
         "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer."},
        {"ext, empty", empty + ext(kV, 1, 0, 1),
         "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer."},
        {"ext, alignment", five + ext(kV, 2000, 0, 1), "buffer_create_from_vertex_buffer_ext: Illegal alignment size"},
        {"ext, count 0", five + ext(kV, 1, 0, 0),
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"ext, start 5", five + ext(kV, 1, 5, 1),
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"ext, start -1", five + ext(kV, 1, -1, 1),
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"ext, format gone", five + Do("vertex_format_delete", {kF}) + ext(kV, 1, 0, 1),
         "buffer_create_from_vertex_buffer_ext: vertex format is invalid."},
        {"copy, no vertex buffer", dest + copy(Num(3), 0, 1, Local("d")),
         "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {"copy, frozen", frozen + dest + copy(kV, 0, 1, Local("d")),
         "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer."},
        {"copy, empty", empty + dest + copy(kV, 0, 1, Local("d")),
         "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer."},
        {"copy, count 0", five + dest + copy(kV, 0, 0, Local("d")),
         "buffer_copy_from_vertex_buffer: Specified number of verts invalid."},
        {"copy, start 9", five + dest + copy(kV, 9, 1, Local("d")),
         "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
        {"copy, format gone", five + dest + Do("vertex_format_delete", {kF}) + copy(kV, 0, 1, Local("d")),
         "buffer_copy_from_vertex_buffer: vertex format is invalid."},
        {"copy, no destination", five + copy(kV, 0, 1, Num(7)),
         "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Case(r.body), "-1");
        const std::string out = NewOutput();
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        // The text of a report alone does not tell its kind, so the fatal marker must be absent as
        // well.
        EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
        EXPECT_EQ(GameStateCode, -1) << "the game goes on";
        Fresh();
    }
}

// --- reads bounded by the bytes held ------------------------------------------

// A vertex buffer (local v, 256 bytes) whose finished content is one vertex
// of a 76-byte format (local g), begun again in the 12-byte 2D format
// (local f) and given 20 vertices: 240 bytes held, while the content format
// counts 20 x 76 = 1520.
std::string RebegunInASmallerFormat()
{
    // The sizes are 12 + 4 + 12 + 8 + 16 + 16 + 8 = 76 bytes.
    const std::string format76 =
        Do("vertex_format_begin") + Do("vertex_format_add_position_3d") + Do("vertex_format_add_colour") +
        Do("vertex_format_add_normal") + Do("vertex_format_add_texcoord") +
        Do("vertex_format_add_custom", {Num(4), Num(8)}) + Do("vertex_format_add_custom", {Num(4), Num(8)}) +
        Do("vertex_format_add_custom", {Num(2), Num(8)}) + Call("vertex_format_end") + SetLocal("g");
    // The finished 76-byte vertex sets the content format. The second vertex_begin rewinds the
    // buffer but leaves that format in place until the next vertex_end, which this text omits on
    // purpose.
    std::string text = format76 + kFormat2D + Call("vertex_create_buffer_ext", {Num(256)}) + SetLocal("v") +
                       Do("vertex_begin", {kV, Local("g")}) + Do("vertex_position_3d", {kV, Num(1), Num(2), Num(3)}) +
                       Colour(0xFF, 1) + Do("vertex_normal", {kV, Num(0), Num(0), Num(1)}) +
                       Do("vertex_texcoord", {kV, Num(0), Num(1)}) +
                       Do("vertex_float4", {kV, Num(1), Num(2), Num(3), Num(4)}) +
                       Do("vertex_float4", {kV, Num(5), Num(6), Num(7), Num(8)}) +
                       Do("vertex_float2", {kV, Num(9), Num(10)}) + Do("vertex_end", {kV}) +
                       Do("vertex_begin", {kV, kF});
    // 20 x 12 = 240 bytes fit into the 256, so the buffer does not grow and a read of 1520 bytes
    // would leave its memory.
    for (int i = 0; i < 20; ++i) text += Position(i + 1, i + 2) + Colour(0x00FF00, 1);
    return text;
}

TEST_F(VertexBuilder, SubmitDrawsOnlyTheWholeVerticesHeld)
{
    // Before the next vertex_end the 2D vertices draw in the 76-byte format:
    // 240 bytes hold three such vertices.
    Case(RebegunInASmallerFormat() + Do("vertex_submit", {kV, Num(4), Num(-1)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    const VertexBuffer* r = VertexBuffer_Get(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->used, 240u);
    ASSERT_EQ(r->vertexCount, 20);
    const auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].count, 3u);
    const auto held = Bytes(0);
    // 240 / 76 leaves three whole vertices, 228 bytes; the last 12 bytes are not drawn.
    EXPECT_EQ(d[0].bytes, std::vector<uint8_t>(held.begin(), held.begin() + 3 * 76));
}

TEST_F(VertexBuilder, ConversionsCopyNoMoreThanTheBytesHeld)
{
    // Each buffer keeps the length the vertex count gives; only the bytes
    // held are copied into it and the rest stays zero.
    struct Row {
        const char* what;
        std::string call;
        int32_t size;      // of the buffer made or filled
        int32_t from;      // the first vertex byte copied
        int32_t copied;    // bytes copied
        int32_t at;        // where they land in the buffer
    };
    const std::string dest = Call("buffer_create", {Num(4), Num(kGrow), Num(1)}) + SetLocal("d");
    // Vertices are placed by the 76-byte format. From vertex 2, byte 152, the 240 bytes held leave
    // 88 to copy into a buffer of 18 x 76. Vertex 4 would start at 304, past the end, so its
    // buffer is all zero. The copy from vertex 1 takes 240 - 76 = 164 bytes to offset 2. The copy
    // from vertex 5 takes none, and the destination keeps its 4 bytes.
    const Row rows[] = {
        {"create", Do("buffer_create_from_vertex_buffer", {kV, Num(kFixed), Num(1)}), 1520, 0, 240, 0},
        {"create ext from vertex 2",
         Do("buffer_create_from_vertex_buffer_ext", {kV, Num(kFixed), Num(1), Num(2), Num(20)}), 18 * 76, 152, 88, 0},
        {"create ext past the bytes held",
         Do("buffer_create_from_vertex_buffer_ext", {kV, Num(kFixed), Num(1), Num(4), Num(2)}), 2 * 76, 0, 0, 0},
        {"copy from vertex 1", dest + Do("buffer_copy_from_vertex_buffer", {kV, Num(1), Num(20), Local("d"), Num(2)}),
         2 + 164, 76, 164, 2},
        {"copy past the bytes held",
         dest + Do("buffer_copy_from_vertex_buffer", {kV, Num(5), Num(20), Local("d"), Num(0)}), 4, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Case(RebegunInASmallerFormat() + r.call + Num(0));
        EXPECT_EQ(GameStateCode, -1) << NewOutput();
        const auto held = Bytes(0);
        ASSERT_EQ(held.size(), 240u);
        // In each row the buffer under test is the first byte buffer made, be it the result of a
        // create or the destination of a copy.
        const IBuffer* b = Buffer_Get(0);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->m_Size, r.size);
        std::vector<uint8_t> expected(static_cast<size_t>(r.size), 0);
        // The expectation starts as zeros and gets just the piece held, so the comparison also
        // catches stray bytes before or after it.
        std::copy(held.begin() + r.from, held.begin() + r.from + r.copied, expected.begin() + r.at);
        EXPECT_EQ(std::vector<uint8_t>(b->GetData(), b->GetData() + b->m_Size), expected);
        Fresh();
    }
}

TEST_F(VertexBuilder, ShortElementsOfTheUncheckedWritersAreNeitherDrawnNorFrozenPastTheirBytes)
{
    // In release mode two 4-byte elements complete a vertex of the 12-byte
    // format: 40 vertices hold 320 bytes (the floats 0..79), 26 whole
    // vertices of the format.
    TeslReleaseMode_SetChecks(1);
    // The requested size of 1 gives the minimum of 256 bytes, so the 320 bytes written also make
    // the buffer grow.
    std::string body = kFormat2D + Call("vertex_create_buffer_ext", {Num(1)}) + SetLocal("v") +
                       Do("vertex_begin", {kV, kF});
    for (int i = 0; i < 80; ++i) body += Do("vertex_float1", {kV, Num(i)});
    body += Do("vertex_end", {kV});
    std::vector<uint8_t> held(320);
    for (int i = 0; i < 80; ++i) {
        const float f = static_cast<float>(i);
        std::memcpy(held.data() + 4 * i, &f, 4);
    }
    // 320 / 12 is 26 and a remainder, so 312 bytes form whole vertices.
    const std::vector<uint8_t> whole(held.begin(), held.begin() + 26 * 12);

    Case(body + Do("vertex_submit", {kV, Num(1), Num(-1)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    EXPECT_EQ(Bytes(0), held);
    // The unchecked writers count elements, not bytes: 80 writes at two elements a vertex are 40.
    // Taking this count at 12 bytes each would read 480 bytes where 320 are held.
    EXPECT_EQ(VertexBuffer_Get(0)->vertexCount, 40);
    auto d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].count, 26u);
    EXPECT_EQ(d[0].bytes, whole);
    Fresh();

    // The device copy has room for the 40 vertices; the bytes held go in.
    Case(body + Do("vertex_freeze", {kV}) + Do("vertex_submit", {kV, Num(1), Num(-1)}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    ASSERT_EQ(VertexBuffer_Get(0)->frozen, 1);
    d = Draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].count, 40u);
    ASSERT_EQ(d[0].bytes.size(), 40u * 12);
    // The frozen draw covers 40 x 12 = 480 bytes. The comparison stops after the 26 vertices that
    // the held bytes fill whole.
    EXPECT_EQ(std::vector<uint8_t>(d[0].bytes.begin(), d[0].bytes.begin() + 26 * 12), whole);
}

// --- release mode -------------------------------------------------------------

TEST_F(VertexBuilder, ReleaseModeWritesInCallOrderWithoutReports)
{
    TeslReleaseMode_SetChecks(1);
    // Colour first: it lands where the position belongs.
    Case(kFormat2D + kBegin + Colour(0x0000FF, 1) + Position(3, 4) + Do("vertex_end", {kV}) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    auto bytes = Bytes(0);
    ASSERT_EQ(bytes.size(), 12u);
    // The unchecked writers append, so the colour sits at 0 and x follows at 4, where the format
    // expects y. The vertex is still counted after two elements.
    EXPECT_EQ(WordAt(bytes, 0), 0xFF0000FFu);
    EXPECT_EQ(FloatAt(bytes, 4), 3.0f);
    EXPECT_EQ(VertexBuffer_Get(0)->vertexCount, 1);

    // The mode is switched back before the body is evaluated, so the same two calls now run
    // through the checked writers.
    TeslReleaseMode_SetChecks(0);
    Fresh();
    Case(kFormat2D + kBegin + Colour(0x0000FF, 1) + Position(3, 4) + Num(0));
    EXPECT_EQ(GameStateCode, -1) << NewOutput();
    bytes = Bytes(0);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(FloatAt(bytes, 0), 3.0f) << "checked writers place by usage again";
}

TEST_F(VertexBuilder, UncheckedWritersStayInsideTheMemory)
{
    TeslReleaseMode_SetChecks(1);
    // Each case writes past what the format or the state allows; the
    // sanitizer watches the stores.
    const std::string tiny = Format({"vertex_format_add_colour"});
    std::string many;
    // 200 writes of 16 bytes are 3200, far past the 256 bytes that the smallest buffer has, so the
    // writers must grow it as they go.
    for (int i = 0; i < 200; ++i) many += Do("vertex_float4", {kV, Num(i), Num(i), Num(i), Num(i)});
    // The cases cover a format smaller than the element, a format with no elements, indices that
    // name no buffer, a buffer never begun, writes, a fan and a second freeze after freezing, and
    // a freeze while building followed by a submit of a missing buffer.
    const std::string cases[] = {
        tiny + Call("vertex_create_buffer_ext", {Num(1)}) + SetLocal("v") + Do("vertex_begin", {kV, kF}) + many,
        Format({}) + Call("vertex_create_buffer_ext", {Num(1)}) + SetLocal("v") + Do("vertex_begin", {kV, kF}) + many,
        Do("vertex_position", {Num(0), Num(1), Num(1)}) + Do("vertex_normal", {Num(-1), Num(1), Num(1), Num(1)}),
        tiny + Call("vertex_create_buffer_ext", {Num(1)}) + SetLocal("v") + many,
        tiny + kBegin + Do("vertex_colour", {kV, Num(0), Num(1)}) + Do("vertex_end", {kV}) +
            Do("vertex_freeze", {kV}) + many + Do("vertex_submit", {kV, Num(6), Num(-1)}) +
            Do("vertex_freeze", {kV}),
        tiny + kBegin + Do("vertex_freeze", {kV}) + Do("vertex_submit", {Num(9), Num(4), Num(-1)}),
    };
    for (const std::string& body : cases) {
        // The 1 is pushed last, so getting it back shows that none of the calls stopped the code.
        EXPECT_EQ(Case(body + Num(1)), "1");
        EXPECT_EQ(GameStateCode, -1) << NewOutput();
        Fresh();
    }
    // A format of 4 bytes written with 16-byte elements keeps every byte.
    Case(tiny + kBegin + many + Do("vertex_end", {kV}) + Num(0));
    const VertexBuffer* r = VertexBuffer_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->used, 200u * 16);
    // The format has one element, so each write completes a vertex whatever its size.
    EXPECT_EQ(r->vertexCount, 200);
}

TEST_F(VertexBuilder, TypedEntriesWriteLikeTheUncheckedWriters)
{
    // The body leaves buffer 0 begun and empty for the typed calls, which take the index itself.
    Case(kFormat2D + kBegin + Num(0));
    ZVTESL_vertex_position(0, 1.5f, 2.5f);
    ZVTESL_vertex_colour(0, 0x00FF00, 2.0f);
    ZVTESL_vertex_argb(0, 0x01020304u);
    // Neither index 7 nor -1 names a buffer. The calls must do nothing, and the totals below show
    // that buffer 0 did not change.
    ZVTESL_vertex_position(7, 1, 1);
    ZVTESL_vertex_ubyte4(-1, 1, 2, 3, 4);
    const VertexBuffer* r = VertexBuffer_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vertexCount, 1);
    // Position 8, colour 4 and the extra argb 4 make 16 bytes. The first two complete the one
    // vertex, and the third is the start of another.
    EXPECT_EQ(r->used, 16u);
    const auto bytes = Bytes(0);
    EXPECT_EQ(FloatAt(bytes, 4), 2.5f);
    // Alpha 2.0 is limited to 1, giving the top byte 0xFF.
    EXPECT_EQ(WordAt(bytes, 8), 0xFF00FF00u);
    // The first and third colour bytes change places here as in the builtin: 0x020304 becomes
    // 0x040302, and the alpha 0x01 stays.
    EXPECT_EQ(WordAt(bytes, 12), 0x01040302u);
    ZVTESL_vertex_begin(0, kFormat0);
    // Beginning again drops the 16 bytes but keeps the record in its slot, so r can still be read.
    EXPECT_EQ(r->used, 0u);
    ZVTESL_vertex_end(0);
    // The end moves the format from building to content, even with no vertex written in between.
    EXPECT_EQ(r->contentFormatId, kFormat0);
    EXPECT_EQ(r->buildingFormatId, -1);
}

} // namespace

} // namespace vertex_builder_test
