// The buffer_* builtins called by game code: the table's indices and
// growth, creation and its faults, reads and their messages, the quiet
// answers, files, compression, and a buffer that a sound holds. Fatal
// reports end the game (as in a game started by a game change), so a case
// reads the message; the death tests show that they end the process.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runner/data/buffer.h"
#include "runner/builtins/data/buffer_builtins.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"
#include "tests/support/registration_table.h"

namespace buffer_builtins_test {

namespace {

using namespace general;

// These are the numbers game code passes as the type argument of buffer_create, and the same
// numbers come back in m_Type and from buffer_get_type. 5 is deliberately not among them: the
// creation test passes it as an unknown type.
constexpr int kFixed = 0, kGrow = 1, kWrap = 2, kFast = 3;
// Codes for the value types that reads, writes, peeks and fills take. They are a separate
// numbering from the buffer types above, so 1 means kGrow in one argument and kU8 in another.
constexpr int kU8 = 1, kU16 = 3, kS32 = 6, kF16 = 7, kString = 11;

// Members are public because RunCases, a free function, calls Case and NewOutput on the fixture.
// Within one test the buffer table is kept from case to case, so the indices that later cases
// expect depend on how many buffers earlier ones made.
class BufferBuiltins : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        InitBufferFunctions();
    }
    void TearDown() override
    {
        // Tests expect their first creation to answer index 0, so no buffer may survive into the
        // next one.
        Buffer_ResetTable();
        GeneralBuiltinsTest::TearDown();
    }

    // What the console received since the last call.
    std::string NewOutput()
    {
        // Takes the console text from line m_seen on, then moves the mark to the end. Each call
        // therefore consumes what it returns: a second call straight after gives an empty string.
        std::string text = console.GameText(m_seen);
        m_seen = console.Lines().size();
        return text;
    }
    // Runs one body as a case of its own: the game state and error record
    // start afresh. The value's text.
    std::string Case(const std::string& body)
    {
        // The error record and the state code are cleared before the body runs, so whatever is
        // found afterwards was caused by this body alone. -1 is the value RunCases expects when
        // nothing fatal happened.
        Error_Reset();
        GameStateCode = -1;
        // The text is dropped on purpose: the call only moves the mark past older output, so the
        // next NewOutput holds this body's messages and no others.
        NewOutput();
        return ValueText(EvalOne(body));
    }
    // Walks the whole table, empty slots included, since a deleted buffer leaves a gap and the
    // table does not shrink to fit. Tests compare counts to show that a failed call left nothing
    // behind.
    int32_t LiveBuffers() const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < Buffer_TableCount; ++i) n += Buffer_Get(i) != nullptr ? 1 : 0;
        return n;
    }

    // Number of console lines already handed out by NewOutput.
    size_t m_seen = 0;
};

// Builds a piece of game code and runs nothing; the buffer appears only when Case or Eval
// evaluates the text. The pieces are joined with +, and the last expression gives the body its
// value.
std::string Create(int size, int type, int alignment)
{
    return Call("buffer_create", {Num(size), Num(type), Num(alignment)});
}
// The buffer whose index is in local `b`.
const std::string kB = Local("b");
// Stores the new index in local b instead of leaving it as the body's value, so an expression has
// to follow. Cases can then name their buffer through kB without knowing its index.
std::string MakeB(int size, int type, int alignment) { return Create(size, type, alignment) + SetLocal("b"); }
// Asks array_get for an element of the number 0, which is no array, as a way to get an undefined
// argument.
std::string Undefined() { return Call("array_get", {Num(0), Num(0)}); }

// name, argument count, flag, in registration order.
constexpr const char* kTable = R"(
buffer_create 3 0  buffer_delete 1 0  buffer_write 3 0  buffer_read 2 0  buffer_poke 4 0
buffer_peek 3 0  buffer_seek 3 0  buffer_save 2 0  buffer_save_ext 4 0  buffer_load 1 0
buffer_load_ext 3 0  buffer_load_partial 5 0  buffer_save_async 4 0  buffer_load_async 4 0
buffer_async_group_begin 1 0  buffer_async_group_end 0 0  buffer_async_group_option 2 0
buffer_copy 5 0  buffer_exists 1 0  buffer_get_type 1 0  buffer_get_alignment 1 0  buffer_fill 5 0
buffer_get_size 1 0  buffer_tell 1 0  buffer_resize 2 0  buffer_md5 3 0  buffer_sha1 3 0
buffer_base64_encode 3 0  buffer_base64_decode 1 0  buffer_base64_decode_ext 3 0  buffer_sizeof 1 0
buffer_get_address 1 0  buffer_get_surface 5 0  buffer_set_surface 5 0
buffer_create_from_vertex_buffer 3 0  buffer_create_from_vertex_buffer_ext 5 0
buffer_copy_from_vertex_buffer 5 0  buffer_compress 3 0  buffer_decompress 1 0
)";

// A plain TEST without the fixture, because the check is on the order of the function table. The
// table is emptied first so that the 39 buffer names are the only entries, and again afterwards so
// that they do not stay behind for other tests.
TEST(BufferFamily, RegistersItsNamesInOrder)
{
    Code_Function_FreeAll();
    InitBufferFunctions();
    ExpectRegisteredInOrder(kTable, 39);
    Code_Function_FreeAll();
}

TEST_F(BufferBuiltins, TableGivesLowestSlotsAndDoubles)
{
    // The first creation gives the table its 32 slots. The 32 creations below then take indices 1
    // to 32, so the last one no longer fits and the table goes to 64.
    EXPECT_EQ(Case(Create(16, kGrow, 1)), "0");
    EXPECT_EQ(Buffer_TableCount, 32);
    std::vector<std::string> bodies(32, Create(4, kFixed, 1));
    const auto& values = Eval(bodies);
    EXPECT_EQ(ValueText(values.back()), "32");
    EXPECT_EQ(Buffer_TableCount, 64) << "the 33rd live buffer doubles the table";

    // Slot 0 has just been freed while 33 and up were never used; the answer 0 shows that the
    // lowest free slot wins. The type is checked next to be sure the slot holds the new wrap
    // buffer and not the old grow one.
    EXPECT_EQ(Case(Do("buffer_delete", {Num(0)}) + Create(8, kWrap, 1)), "0");
    EXPECT_EQ(Buffer_Get(0)->m_Type, kWrap);

    // A reserved slot is neither taken by a creation nor seen as a buffer.
    Case(Do("buffer_delete", {Num(5)}) + Num(0));
    // Reserves the slot without putting a buffer in it. Slots 0 to 4 and 6 to 32 are occupied, so
    // with 5 reserved the next creation has to answer 33.
    const int32_t reserved = Buffer_AllocIndex();
    ASSERT_EQ(reserved, 5);
    EXPECT_EQ(Case(Create(8, kFixed, 1)), "33");
    EXPECT_EQ(Case(Call("buffer_exists", {Num(5)})), "0");
    EXPECT_EQ(Case(Call("buffer_get_type", {Num(5)})), "-1");
    EXPECT_EQ(Case(Call("buffer_get_size", {Num(5)})), "-1");
    // Case discards earlier output when it starts, so this text comes from the buffer_get_size
    // call alone.
    EXPECT_NE(NewOutput().find("Illegal Buffer Index 5"), std::string::npos);
    // Filling the reserved slot is what makes index 5 a buffer for game code: the size query that
    // answered -1 now answers 2.
    Buffer_SetSlot(reserved, new Buffer_Standard(2, kFixed, 1));
    EXPECT_EQ(Case(Call("buffer_get_size", {Num(5)})), "2");
}

// One row of a table test: a body, the text of its value, and the report it should cause. The
// message is a bare pointer, so text built at run time must outlive the RunCases call.
struct FaultCase {
    std::string body;
    const char* result;
    const char* message;  // "" for none
    bool fatal;
};

// Runs the rows in order on the same table, so buffers made by one row are still there for the
// next. A row without a message must leave the console empty; a row with one needs it only as part
// of the output.
void RunCases(BufferBuiltins& t, const std::vector<FaultCase>& cases)
{
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.message);
        SCOPED_TRACE(c.body);
        EXPECT_EQ(t.Case(c.body), c.result);
        const std::string out = t.NewOutput();
        if (*c.message == '\0') {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
        // Case set the code to -1, so -100 can only come from this row. The check on the word
        // FATAL below separates a fatal report from one that is merely printed, such as the
        // message for a bad index in buffer_compress.
        EXPECT_EQ(GameStateCode, c.fatal ? -100 : -1) << "a fatal report ends a game started by a game change";
        if (*c.message != '\0') {
            EXPECT_EQ(out.find("FATAL") != std::string::npos, c.fatal) << out;
        }
    }
}

TEST_F(BufferBuiltins, CreationAndDeletion)
{
    // Kept in a named string because the row below stores only its c_str() pointer.
    const std::string unknownType =
        "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer";
    // The rows sit on the edges of the accepted range: alignment 1024 passes while 0 and 1025 are
    // refused, and sizes 0 and -4 are refused. Deleting an index that names no buffer, -1 or 1000,
    // is silent.
    RunCases(*this, {
        {MakeB(16, kGrow, 1024) + Call("buffer_get_alignment", {kB}), "1024", "", false},
        {Create(16, kGrow, 0), "-1", "buffer_create: Illegal alignment size 0", true},
        {Create(16, kGrow, 1025), "-1", "buffer_create: Illegal alignment size 1025", true},
        {Create(0, kGrow, 1), "-1", "buffer_create: Illegal size 0", true},
        {Create(-4, kGrow, 1), "-1", "buffer_create: Illegal size -4", true},
        {Create(16, 5, 1), "-1", unknownType.c_str(), true},
        {MakeB(8, kFast, 3) + Call("buffer_get_type", {kB}), "3", "", false},
        {Do("buffer_delete", {Num(-1)}) + Num(1), "1", "", false},
        {Do("buffer_delete", {Num(1000)}) + Num(1), "1", "", false},
    });
    // The unknown type left no buffer and no reserved slot behind.
    EXPECT_EQ(LiveBuffers(), 2);
    // The two rows that succeeded hold slots 0 and 1. Five creations failed, and the next index is
    // still 2, so none of them used up a slot.
    EXPECT_EQ(Case(Create(4, kFixed, 1)), "2");

    // A buffer that a sound holds cannot be deleted; once let go it can.
    Buffer_Get(2)->m_UseCount = 2;
    // The use count appears in the message, hence "2 others", and buffer_exists still answers 1
    // after the refused deletion.
    RunCases(*this, {{Do("buffer_delete", {Num(2)}) + Call("buffer_exists", {Num(2)}), "1",
                      "Cannot delete buffer, it's in use by 2 others", true}});
    Buffer_Get(2)->m_UseCount = 0;
    RunCases(*this, {{Do("buffer_delete", {Num(2)}) + Call("buffer_exists", {Num(2)}), "0", "", false}});
}

TEST_F(BufferBuiltins, ReadsPeeksAndBadIndices)
{
    const std::string read = "Attempting to read from outside the buffer, returning 0";
    // Reading never enlarges a buffer, not even a grow one: with the position at 4 of 4 bytes, a
    // one-byte read is already outside. Writing "abcd" to a 4-byte fixed buffer answers -2, so a
    // string needs more room than its characters. For a bad index the answer depends on the
    // builtin: read gives 0, peek undefined, and write, tell and seek -1. Indices 40 to 43 lie
    // beyond the buffers this test creates.
    RunCases(*this, {
        {MakeB(2, kFixed, 1) + Call("buffer_read", {kB, Num(kS32)}), "0", read.c_str(), true},
        {MakeB(4, kGrow, 1) + Do("buffer_seek", {kB, Num(0), Num(4)}) + Call("buffer_read", {kB, Num(kU8)}), "0",
         read.c_str(), true},
        // f16 is read as nothing: 0 without a message, two bytes consumed.
        {MakeB(4, kFixed, 1) + Do("buffer_seek", {kB, Num(2), Num(2)}) + Call("buffer_read", {kB, Num(kF16)}), "0",
         "", false},
        {MakeB(4, kFixed, 1) + Do("buffer_seek", {kB, Num(2), Num(2)}) + Do("buffer_read", {kB, Num(kF16)}) +
             Call("buffer_tell", {kB}),
         "4", "", false},
        // A fast buffer reports no outside read.
        {MakeB(1, kFast, 1) + Do("buffer_seek", {kB, Num(0), Num(1)}) + Call("buffer_read", {kB, Num(kU8)}), "0",
         "", false},
        {MakeB(4, kFixed, 1) + Do("buffer_write", {kB, Num(kU16), Num(513)}) + Call("buffer_peek", {kB, Num(0), Num(kU16)}),
         "513", "", false},
        {MakeB(4, kFixed, 1) + Call("buffer_peek", {kB, Num(4), Num(kU8)}), "undefined", "", false},
        {MakeB(4, kFast, 1) + Call("buffer_peek", {kB, Num(4), Num(kU8)}), "0", "", false},
        {MakeB(4, kFixed, 1) + Call("buffer_write", {kB, Num(kString), Str("abcd")}), "-2", "", false},
        {Call("buffer_read", {Num(40), Num(kU8)}), "0", "Illegal Buffer Index 40", true},
        {Call("buffer_write", {Num(-3), Num(kU8), Num(1)}), "-1", "Illegal Buffer Index -3", true},
        {Call("buffer_peek", {Num(41), Num(0), Num(kU8)}), "undefined", "Illegal Buffer Index 41", true},
        {Call("buffer_tell", {Num(42)}), "-1", "Illegal Buffer Index 42", true},
        {Call("buffer_seek", {Num(43), Num(0), Num(0)}), "-1", "Illegal Buffer Index 43", true},
    });
}

// The row passing the text "0" to buffer_exists relies on order: its own MakeB is the first
// creation in the test and so gets index 0. The last check copies 8 bytes from offset 1 to offset
// 2 of a 4-byte target. Only bytes 2 and 3 have room, and byte 3 must arrive as 9.
TEST_F(BufferBuiltins, QuietAnswersAndCopies)
{
    RunCases(*this, {
        {Call("buffer_get_type", {Num(-1)}), "-1", "", false},
        {Call("buffer_get_alignment", {Num(-1)}), "-1", "", false},
        {Call("buffer_exists", {Undefined()}), "0", "", false},
        {Call("buffer_get_type", {Undefined()}), "-1", "", false},
        {MakeB(4, kFixed, 1) + Call("buffer_exists", {Str("0")}), "1", "", false},
        {Call("buffer_sizeof", {Num(kS32)}) , "4", "", false},
        {Call("buffer_sizeof", {Num(kString)}), "0", "", false},
        {Call("buffer_compress", {Num(-1), Num(0), Num(4)}), "-1", "Error in buffer_compress(): Illegal Buffer Index",
         false},
        {Call("buffer_decompress", {Num(77)}), "-1", "Error in buffer_compress(): Illegal Buffer Index", false},
        {MakeB(4, kFixed, 1) + Call("buffer_copy", {kB, Num(0), Num(4), kB, Num(0)}), "0",
         "Source and Destination buffers can't be the same", true},
        {MakeB(4, kFixed, 1) + Call("buffer_copy", {Num(-1), Num(0), Num(4), kB, Num(0)}), "0",
         "Illegal Source Buffer Index -1", true},
        {MakeB(4, kFixed, 1) + Call("buffer_copy", {kB, Num(0), Num(4), Num(99), Num(0)}), "0",
         "Illegal Destination Buffer Index 99", true},
        {MakeB(4, kFixed, 1) + Call("buffer_get_surface", {kB, Num(99), Num(0), Num(0), Num(0)}), "0",
         "surface does not exist 99", true},
        {MakeB(4, kFixed, 1) + Call("buffer_set_surface", {kB, Num(98), Num(0), Num(0), Num(0)}), "0",
         "surface does not exist 98", true},
    });
    // A copy into a fixed buffer of size 4 keeps its size; the bytes arrive.
    EXPECT_EQ(Case(MakeB(4, kFixed, 1) + Do("buffer_fill", {kB, Num(0), Num(kU8), Num(9), Num(4)}) +
                   Create(4, kFixed, 1) + SetLocal("d") + Do("buffer_copy", {kB, Num(1), Num(8), Local("d"), Num(2)}) +
                   Call("buffer_peek", {Local("d"), Num(3), Num(kU8)})),
              "9");
}

TEST_F(BufferBuiltins, LoadingFilesAndCompression)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Save() + "/ten.bin", "0123456789");
    // Counted before the failing load, so the comparison does not depend on how many buffers exist
    // at this point.
    const int32_t live = LiveBuffers();
    RunCases(*this, {{Call("buffer_load", {Str("missing.bin")}), "-1", "Cannot load buffer file missing.bin", true}});
    EXPECT_EQ(LiveBuffers(), live) << "a failed load leaves no buffer behind";

    // Case gives the index as text; it is turned back into a number to look at the buffer object
    // directly.
    const std::string index = Case(Call("buffer_load", {Str("ten.bin")}));
    IBuffer* loaded = Buffer_Get(std::stoi(index));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_Type, kGrow);
    EXPECT_EQ(loaded->m_Size, 10);
    EXPECT_EQ(loaded->m_Alignment, 1);
    // Loading leaves the position at the start, so game code can read the file from its first byte
    // without seeking.
    EXPECT_EQ(loaded->m_Position, 0);
    // The length is passed explicitly because the 10 bytes of the file have no terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded->GetData()), 10), "0123456789");

    // Compress, then decompress: the same bytes in a new fixed buffer.
    const std::string round = Case(MakeB(300, kFixed, 1) + Do("buffer_fill", {kB, Num(0), Num(kU8), Num(7), Num(300)}) +
                                   Do("buffer_poke", {kB, Num(123), Num(kU8), Num(200)}) +
                                   Call("buffer_compress", {kB, Num(0), Num(300)}) + SetLocal("c") +
                                   Call("buffer_decompress", {Local("c")}));
    IBuffer* back = Buffer_Get(std::stoi(round));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_Type, kFixed);
    // An assertion that stops the test, since the loop below reads 300 bytes from the buffer's
    // memory. The single 200 at offset 123 among the 7s would show bytes that were shifted or
    // lost.
    ASSERT_EQ(back->m_Size, 300);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(back->GetData()[i], i == 123 ? 200 : 7) << i;
    EXPECT_EQ(NewOutput(), "");

    // A base64 text decodes into a new grow buffer.
    const std::string decoded = Case(Call("buffer_base64_decode", {Str("AQID")}));
    // Four base64 characters carry three bytes, so offsets 0 and 2 are the first and last of the
    // decoded text.
    IBuffer* d = Buffer_Get(std::stoi(decoded));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_Type, kGrow);
    EXPECT_EQ(d->GetData()[0], 1);
    EXPECT_EQ(d->GetData()[2], 3);
}

// A buffer whose size went below 1 stays usable: a grow buffer grows from
// one byte, a fixed one refuses writes and reads.
TEST_F(BufferBuiltins, ResizeBelowOneEmptiesTheBuffer)
{
    // Sizes 0 and -5 both end up as 0, so no negative size is kept. Writing one byte to the
    // emptied grow buffer brings its size to 1. The wrap buffer answers -2 like the fixed one, as
    // with no bytes there is nowhere to wrap to. Refused writes are silent, while the refused read
    // is a fatal report.
    RunCases(*this, {
        {MakeB(8, kGrow, 1) + Do("buffer_resize", {kB, Num(0)}) + Call("buffer_get_size", {kB}), "0", "", false},
        {MakeB(8, kGrow, 1) + Do("buffer_resize", {kB, Num(-5)}) + Call("buffer_get_size", {kB}), "0", "", false},
        {MakeB(8, kGrow, 1) + Do("buffer_resize", {kB, Num(0)}) + Do("buffer_write", {kB, Num(kU8), Num(5)}) +
             Call("buffer_get_size", {kB}),
         "1", "", false},
        {MakeB(8, kFixed, 1) + Do("buffer_resize", {kB, Num(0)}) + Call("buffer_write", {kB, Num(kU8), Num(5)}), "-2",
         "", false},
        {MakeB(8, kWrap, 4) + Do("buffer_resize", {kB, Num(0)}) + Call("buffer_write", {kB, Num(kS32), Num(5)}), "-2",
         "", false},
        {MakeB(8, kFixed, 1) + Do("buffer_resize", {kB, Num(0)}) + Call("buffer_read", {kB, Num(kU8)}), "0",
         "Attempting to read from outside the buffer, returning 0", true},
    });
}

// While a sound holds a buffer's memory nothing may move it: resizes,
// growing writes, loads and copies leave the memory where it is.
TEST_F(BufferBuiltins, ABufferInUseKeepsItsMemory)
{
    StorageSandbox box;
    StorageSandbox::Write(box.Save() + "/big.bin", std::string(64, 'x'));
    ASSERT_EQ(Case(Create(4, kGrow, 1)), "0");
    IBuffer* held = Buffer_Get(0);
    // Set by hand in place of a sound. From here until it returns to 0, the data pointer taken on
    // the next line must stay valid.
    held->m_UseCount = 1;
    const uint8_t* memory = held->GetData();
    // The source for the copy below, large enough that a free grow buffer of 4 bytes would have to
    // grow to take it.
    EXPECT_EQ(Case(Create(64, kFixed, 1)), "1");
    // Each body would need more than the 4 bytes held, except the first write: it fills bytes 0 to
    // 3 exactly and succeeds with 0. The second write starts at 4, would need 8 bytes and answers
    // -2. The file and the copy bring 64 bytes, and the 16 base64 characters bring 12.
    const std::vector<std::string> bodies = {
        Do("buffer_resize", {Num(0), Num(100)}) + Call("buffer_get_size", {Num(0)}),
        Do("buffer_seek", {Num(0), Num(0), Num(0)}) + Call("buffer_write", {Num(0), Num(kS32), Num(1)}),
        Call("buffer_write", {Num(0), Num(kS32), Num(2)}),
        Do("buffer_load_ext", {Num(0), Str("big.bin"), Num(0)}) + Call("buffer_get_size", {Num(0)}),
        Do("buffer_copy", {Num(1), Num(0), Num(64), Num(0), Num(0)}) + Call("buffer_get_size", {Num(0)}),
        Do("buffer_base64_decode_ext", {Num(0), Str("AQIDBAUGBwgJCgsM"), Num(0)}) + Call("buffer_get_size", {Num(0)}),
    };
    const auto& values = Eval(bodies);
    EXPECT_EQ(ValueText(values[0]), "4");
    EXPECT_EQ(ValueText(values[1]), "0");
    EXPECT_EQ(ValueText(values[2]), "-2") << "a growing write fails as a full fixed buffer does";
    EXPECT_EQ(ValueText(values[3]), "4");
    EXPECT_EQ(ValueText(values[4]), "4");
    EXPECT_EQ(ValueText(values[5]), "4");
    // An unchanged size would not rule out a reallocation, so the address itself is compared.
    EXPECT_EQ(Buffer_Get(0)->GetData(), memory);
    held->m_UseCount = 0;
    // The same resize that was refused above now works, which shows that the use count alone was
    // holding it back.
    EXPECT_EQ(Case(Do("buffer_resize", {Num(0), Num(100)}) + Call("buffer_get_size", {Num(0)})), "100");
}

// Suites named ...DeathTest run first, while the process is still small.
using BufferBuiltinsDeathTest = BufferBuiltins;

TEST_F(BufferBuiltinsDeathTest, CompiledCodeWriteAndTextAccessor)
{
    ASSERT_EQ(Case(Create(4, kFixed, 1)), "0");
    RValue one = RValue_Real(1);
    // Calls the entry point directly, without evaluating game code. It answers 0 for a write that
    // worked, stores the byte at the current position and advances the position by one.
    EXPECT_EQ(ZVTESL_BUFFER_Write(0, kU8, one), 0);
    EXPECT_EQ(Buffer_Get(0)->GetData()[0], 1);
    EXPECT_EQ(Buffer_Get(0)->m_Position, 1);
    RValue text = StringValue("abc");
    EXPECT_STREQ(RValue_GetCString(&text), "abc");
    // A number is not converted to text here: a value that holds no string gives a null pointer,
    // which callers have to check for.
    EXPECT_EQ(RValue_GetCString(&one), nullptr);
    // The string value has to be released by hand.
    RValue_Release(&text);
    // An index that names no buffer is fatal; the process ends with 1.
    EXPECT_EXIT((EchoConsoleToStderr(), GameChangedFlag = false, ZVTESL_BUFFER_Write(9, kU8, one)),
                ::testing::ExitedWithCode(1), "Illegal Buffer Index 9");
}

// Repeats some of the fatal reports from the tables above with GameChangedFlag false. There the
// flag let the game end with a state code the test could read; here the report must end the
// process with exit code 1.
TEST_F(BufferBuiltinsDeathTest, FatalReportsEndTheProcess)
{
    struct DeathCase {
        std::string body;
        const char* message;
    };
    // Each body runs in a child process, so the buffer made by the last row never reaches this
    // process's table. Index 3 is illegal because the test itself creates no buffer.
    const DeathCase cases[] = {
        {Create(0, kGrow, 1), "buffer_create: Illegal size 0"},
        {Create(16, kGrow, 1025), "buffer_create: Illegal alignment size 1025"},
        {Call("buffer_read", {Num(3), Num(kU8)}), "Illegal Buffer Index 3"},
        {MakeB(2, kFixed, 1) + Call("buffer_read", {kB, Num(kS32)}),
         "Attempting to read from outside the buffer, returning 0"},
    };
    for (const DeathCase& c : cases) {
        // EXPECT_EXIT matches the child's stderr, so console output has to be echoed there first.
        // The comma expression puts that step and the flag change inside the child, leaving this
        // process untouched. The message is used as a regular expression, so a row whose text
        // contains parentheses would need them escaped.
        EXPECT_EXIT((EchoConsoleToStderr(), GameChangedFlag = false, EvalOne(c.body)), ::testing::ExitedWithCode(1),
                    c.message);
    }
}

} // namespace

} // namespace buffer_builtins_test
