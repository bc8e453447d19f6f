// The vertex_format_* builtins called by game code: the layouts they build,
// the ids they give, the device input elements, the lookup and its cache,
// deletion, the freeing at game end, and every misuse report.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/graphics/vertex_format.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/registration_table.h"
#include "tests/support/value_helpers.h"

namespace vertex_format_test {

namespace {

using namespace general;

// Each entry is a name, its argument count and a second number, here 0 throughout. The order of
// the entries is part of the check, and the 11 passed along with the table is their count.
constexpr const char* kTable = R"(
vertex_format_begin 0 0  vertex_format_end 0 0  vertex_format_delete 1 0
vertex_format_add_position 0 0  vertex_format_add_position_3d 0 0
vertex_format_add_colour 0 0  vertex_format_add_color 0 0  vertex_format_add_normal 0 0
vertex_format_add_textcoord 0 0  vertex_format_add_texcoord 0 0  vertex_format_add_custom 2 0
)";

TEST(VertexFormatFamily, RegistersItsNamesInOrder)
{
    // Empties the registry first, so that builtins registered by an earlier test cannot shift the
    // order or the count.
    Code_Function_FreeAll();
    VertexFormat_RegisterFunctions();
    ExpectRegisteredInOrder(kTable, 11);
    // The two spellings share one routine each.
    EXPECT_EQ(RegisteredFunction("vertex_format_add_color"), RegisteredFunction("vertex_format_add_colour"));
    // Comparing the routines themselves shows why a report made through an alias carries the other
    // spelling, as the "Too many elements" rows below expect.
    EXPECT_EQ(RegisteredFunction("vertex_format_add_texcoord"), RegisteredFunction("vertex_format_add_textcoord"));
    Code_Function_FreeAll();
}

// Fixture for the tests that drive the builtins through small scripts. Several tests expect the
// literal id 0x1000000 for their first format, so they rely on the id serial starting afresh for
// each test.
class VertexFormats : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        VertexFormat_RegisterFunctions();
    }

    // What the console received since the last call.
    std::string NewOutput()
    {
        // Joins the unseen lines without separators and moves the mark to the end. Tests therefore
        // search the result for a substring, and a call whose result is dropped serves to discard
        // older output.
        std::string text;
        const auto& lines = console.Lines();
        for (size_t i = m_seen; i < lines.size(); ++i) text += lines[i];
        m_seen = lines.size();
        return text;
    }

    // The format whose id the body returns.
    const VertexFormat* Make(const std::string& adds)
    {
        // The script's last expression is the end call, so its value is the new id. The id is
        // looked up at once, and the caller gets a pointer it does not own, or null if no such
        // format is found.
        const RValue id = EvalOne(Do("vertex_format_begin") + adds + Call("vertex_format_end"));
        return VertexFormat_Find(static_cast<int32_t>(id.val));
    }

    // Index of the first console line that NewOutput has not returned yet.
    size_t m_seen = 0;
};

// Turns builtin names into statements without arguments, in the given order. That order decides
// the element offsets and bits the tests check.
std::string Adds(const std::vector<const char*>& names)
{
    std::string text;
    for (const char* name : names) text += Do(name);
    return text;
}

// The type comes first and the usage second; both are plain numbers, so swapped arguments would
// still compile.
std::string Custom(int type, int usage) { return Do("vertex_format_add_custom", {Num(type), Num(usage)}); }

TEST_F(VertexFormats, TwoDimensionalFormatHasItsLayoutAndTheFirstIds)
{
    // Two formats are built one after the other, so the ids must be consecutive and the second
    // format must start empty.
    const auto& ids = Eval({
        Do("vertex_format_begin") +
            Adds({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"}) +
            Call("vertex_format_end"),
        Do("vertex_format_begin") + Adds({"vertex_format_add_position"}) + Call("vertex_format_end"),
    });
    EXPECT_EQ(ids[0].val, 0x1000000);
    EXPECT_EQ(ids[1].val, 0x1000001);
    const VertexFormat* f = VertexFormat_Find(0x1000000);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->id, 0x1000000);
    // Two floats, a packed colour and two floats: 8 + 4 + 8 = 20.
    EXPECT_EQ(f->byteSize, 20);
    // 0x16 is 2 + 4 + 16, one bit per usage present. The 3D format below, which also has a normal,
    // gives 0x1E, the same bits plus 8.
    EXPECT_EQ(f->usageMask, 0x16);
    // One bit per element, by position rather than by usage: 1 + 2 + 4 = 7.
    EXPECT_EQ(f->elementBitMask, 0x7);
    ASSERT_EQ(f->elementCount, 3);
    // Each offset is the sum of the sizes before it: 0, then 0 + 8 = 8, then 8 + 4 = 12.
    const int offsets[] = {0, 8, 12};
    const int types[] = {kVertexTypeFloat2, kVertexTypeColour, kVertexTypeFloat2};
    const int usages[] = {kVertexUsagePosition, kVertexUsageColour, kVertexUsageTexcoord};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f->elements[i].offset, offsets[i]);
        EXPECT_EQ(f->elements[i].type, types[i]);
        EXPECT_EQ(f->elements[i].usage, usages[i]);
        EXPECT_EQ(f->elements[i].bit, 1 << i);
    }
    ASSERT_NE(VertexFormat_Find(0x1000001), nullptr);
    EXPECT_EQ(VertexFormat_Find(0x1000001)->byteSize, 8);
    EXPECT_EQ(NewOutput().find("ERROR"), std::string::npos);
}

TEST_F(VertexFormats, ThreeDimensionalFormatAndTheOtherSpellings)
{
    const VertexFormat* f = Make(Adds({"vertex_format_add_position_3d", "vertex_format_add_normal",
                                       "vertex_format_add_color", "vertex_format_add_texcoord"}));
    ASSERT_NE(f, nullptr);
    // The 3D position and the normal take three floats each, so 12 + 12 + 4 + 8 = 36, which gives
    // the offsets 12, 24 and 28 checked below.
    EXPECT_EQ(f->byteSize, 36);
    EXPECT_EQ(f->usageMask, 0x1E);
    ASSERT_EQ(f->elementCount, 4);
    EXPECT_EQ(f->elements[1].offset, 12);
    EXPECT_EQ(f->elements[2].offset, 24);
    EXPECT_EQ(f->elements[3].offset, 28);
}

TEST_F(VertexFormats, InputElementsTakeTheDeviceFormatAndCountSemanticsPerUsage)
{
    // One custom element and what the device should be told about it. The rows are also the order
    // of the adds, so offset and semanticIndex depend on the rows above them.
    struct Row {
        int type, usage;
        d3d11::Format device;
        int offset, semanticIndex;
    };
    // The sizes are 4, 8, 12, 16, 4, 4 and 4, which makes the offsets run 0, 4, 12, 24, 40, 44, 48
    // and end at 52. The semantic index counts earlier elements of the same usage only: the third
    // texture coordinate gets 2 although a position stands between, and the second colour gets 1.
    const Row rows[] = {
        {1, kVertexUsageTexcoord, d3d11::Format::R32_FLOAT, 0, 0},
        {2, kVertexUsageTexcoord, d3d11::Format::R32G32_FLOAT, 4, 1},
        {3, kVertexUsagePosition, d3d11::Format::R32G32B32_FLOAT, 12, 0},
        {4, kVertexUsageTexcoord, d3d11::Format::R32G32B32A32_FLOAT, 24, 2},
        {5, kVertexUsageColour, d3d11::Format::R8G8B8A8_UNORM, 40, 0},
        {6, kVertexUsageBlendIndices, d3d11::Format::R8G8B8A8_UINT, 44, 0},
        {5, kVertexUsageColour, d3d11::Format::R8G8B8A8_UNORM, 48, 1},
    };
    std::string adds;
    for (const Row& r : rows) adds += Custom(r.type, r.usage);
    const VertexFormat* f = Make(adds);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->byteSize, 52);
    ASSERT_NE(f->inputElements, nullptr);
    // Stops the test on a wrong count, since the loop below indexes seven input elements.
    ASSERT_EQ(f->elementCount, 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const GR_D3D_InputElement& in = f->inputElements[i];
        EXPECT_EQ(in.usage, rows[i].usage);
        EXPECT_EQ(in.format, rows[i].device);
        EXPECT_EQ(static_cast<int>(in.offset), rows[i].offset);
        EXPECT_EQ(in.semanticIndex, rows[i].semanticIndex);
        EXPECT_EQ(in.inputSlot, 0u);
    }
}

TEST_F(VertexFormats, TwoTextureCoordinatesGetSemanticIndicesZeroAndOne)
{
    // Mixes both spellings on purpose: they must draw on one count, giving 0 and then 1, while the
    // position keeps a count of its own.
    const VertexFormat* f =
        Make(Adds({"vertex_format_add_position", "vertex_format_add_textcoord", "vertex_format_add_texcoord"}));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->inputElements[1].semanticIndex, 0);
    EXPECT_EQ(f->inputElements[2].semanticIndex, 1);
    EXPECT_EQ(f->inputElements[0].semanticIndex, 0);
}

TEST_F(VertexFormats, TheThirtyThirdNamedAddIsRefusedButACustomOneIsTaken)
{
    struct Row {
        const char* builtin;
        const char* message;
    };
    // The aliases "color" and "texcoord" are reported under "colour" and "textcoord", because each
    // pair shares a routine that names only one spelling.
    const Row rows[] = {
        {"vertex_format_add_position", "vertex_format_add_position(): Too many elements"},
        {"vertex_format_add_position_3d", "vertex_format_add_position_3d(): Too many elements"},
        {"vertex_format_add_colour", "vertex_format_add_colour(): Too many elements"},
        {"vertex_format_add_color", "vertex_format_add_colour(): Too many elements"},
        {"vertex_format_add_normal", "vertex_format_add_normal(): Too many elements"},
        {"vertex_format_add_textcoord", "vertex_format_add_textcoord(): Too many elements"},
        {"vertex_format_add_texcoord", "vertex_format_add_textcoord(): Too many elements"},
    };
    // Thirty-two single-float elements, 128 bytes together, fill the format up to the limit of the
    // named adds.
    std::string full;
    for (int i = 0; i < 32; ++i) full += Custom(1, kVertexUsageTexcoord);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.builtin);
        // Drops the output of the previous row, so that the message found below can only come from
        // this one.
        NewOutput();
        // The refused add does not spoil the format: the end call still succeeds and gives one
        // with 32 elements.
        const VertexFormat* f = Make(full + Do(r.builtin));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->elementCount, 32);
        // With 32 elements each bit of the signed 32-bit mask is set, which reads as -1.
        EXPECT_EQ(f->elementBitMask, -1);
        EXPECT_NE(NewOutput().find(r.message), std::string::npos);
    }
    const VertexFormat* f = Make(full + Custom(2, kVertexUsagePosition));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 33);
    // The extra element has two floats, so the size is 128 + 8 = 136 and the element starts at
    // 128.
    EXPECT_EQ(f->byteSize, 32 * 4 + 8);
    EXPECT_EQ(f->elements[32].offset, 128);
    // Element 32 would need bit 32, which a 32-bit mask does not have, so it carries no bit at
    // all.
    EXPECT_EQ(f->elements[32].bit, 0);
    EXPECT_EQ(NewOutput().find("ERROR"), std::string::npos);
}

TEST_F(VertexFormats, MisuseIsReportedAndTheScriptGoesOn)
{
    struct Row {
        const char* what;
        std::string body;
        const char* message;
    };
    // The custom rows run without a begun format and still get an argument report, so the
    // arguments are checked before it matters whether a format is open. Types 0 and 7 lie just
    // outside the types 1 to 6 used above. When both arguments are wrong, only the type is named,
    // since it is tested first.
    const Row rows[] = {
        {"begin with an argument", Do("vertex_format_begin", {Num(1)}), "vertex_format_begin(): Illegal argument count"},
        {"begin twice", Do("vertex_format_begin") + Do("vertex_format_begin"),
         "vertex_format_begin(): Can't start a new format, still creating another one."},
        {"end without begin", Do("vertex_format_end"),
         "vertex_format_end(): Can't end format, you haven't started one yet."},
        {"position", Do("vertex_format_add_position"), "vertex_format_add_position(): haven't started a new format."},
        {"position 3d", Do("vertex_format_add_position_3d"),
         "vertex_format_add_position_3d(): haven't started a new format."},
        {"normal", Do("vertex_format_add_normal"), "vertex_format_add_normal(): haven't started a new format."},
        {"colour", Do("vertex_format_add_colour"), "vertex_format_add_colour(): haven't started a new format."},
        {"color", Do("vertex_format_add_color"), "vertex_format_add_colour(): haven't started a new format."},
        {"textcoord", Do("vertex_format_add_textcoord"),
         "vertex_format_add_textcoord(): haven't started a new format."},
        {"texcoord", Do("vertex_format_add_texcoord"), "vertex_format_add_textcoord(): haven't started a new format."},
        {"custom type 0", Custom(0, 1), "vertex_format_add_custom(): illegal types"},
        {"custom type 7", Custom(7, 1), "vertex_format_add_custom(): illegal types"},
        {"custom usage 0", Custom(1, 0), "vertex_format_add_custom(): illegal usage"},
        {"custom usage 15", Custom(1, 15), "vertex_format_add_custom(): illegal usage"},
        {"both illegal", Custom(9, 99), "vertex_format_add_custom(): illegal types"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Drops a format that the previous row left open. Without it, "begin twice" would leave
        // one behind, and "end without begin" would then end it and report nothing.
        VertexFormat_Reset();
        NewOutput();
        // The 7 stands after the faulty call, so getting it back proves that the report did not
        // abort the script.
        EXPECT_EQ(ValueText(EvalOne(r.body + Num(7))), "7") << "the script goes on";
        const std::string out = NewOutput();
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(out.find("FATAL"), std::string::npos);
    }
}

TEST_F(VertexFormats, BeginWithAnArgumentStartsNothing)
{
    // The refused begin returns -1, just as a successful one does, so the script cannot tell from
    // the value. The add in the second script shows that no format was opened.
    const auto& values = Eval({Call("vertex_format_begin", {Num(1)}),
                               Do("vertex_format_add_position") + Call("vertex_format_end")});
    EXPECT_EQ(ValueText(values[0]), "-1");
    EXPECT_NE(NewOutput().find("vertex_format_add_position(): haven't started a new format."), std::string::npos);
    EXPECT_EQ(VertexFormat_Find(0x1000000), nullptr);
}

TEST_F(VertexFormats, BeginGivesMinusOneAndEndWithoutBeginKeepsTheDefault)
{
    // The open format outlives the single expression: the second entry ends what the first began,
    // and the third finds nothing open. 16777216 is 0x1000000 in decimal.
    const auto& values = Eval({Call("vertex_format_begin"), Call("vertex_format_end"), Call("vertex_format_end")});
    EXPECT_EQ(ValueText(values[0]), "-1");
    EXPECT_EQ(ValueText(values[1]), "16777216");
    EXPECT_EQ(ValueText(values[2]), "0") << "the interpreter's preset result";
}

TEST_F(VertexFormats, CustomAddOutsideAFormatDoesNothing)
{
    // Type 2 and usage 1 are legal, so no argument report hides the point: outside a format this
    // add is silent, unlike the named ones, and its element does not turn up in the format begun
    // afterwards.
    const auto& values = Eval({Custom(2, 1) + Do("vertex_format_begin") + Call("vertex_format_end")});
    const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(values[0].val));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 0);
    EXPECT_EQ(NewOutput().find("ERROR"), std::string::npos);
}

TEST_F(VertexFormats, MisuseLeavesTheFormatBeingBuiltUnchanged)
{
    // Four calls are refused here: an add before the begin, an illegal type, an illegal usage and
    // a second begin. The second begin must not replace or end the open format, so only the colour
    // remains, with 4 bytes.
    const RValue id = EvalOne(Do("vertex_format_add_position") + Do("vertex_format_begin") + Custom(0, 1) +
                              Custom(1, 20) + Do("vertex_format_begin") + Do("vertex_format_add_colour") +
                              Call("vertex_format_end"));
    const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(id.val));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 1);
    EXPECT_EQ(f->elements[0].usage, kVertexUsageColour);
    EXPECT_EQ(f->byteSize, 4);
}

TEST_F(VertexFormats, DeletedFormatIsNotFoundAndIdsAreNotReused)
{
    // Deleting the same id twice and an id that was never given must both pass without stopping
    // the script. The format made afterwards gets 0x1000001, so a stale id held by a game cannot
    // come to mean a new format.
    const auto& values = Eval({
        Do("vertex_format_begin") + Do("vertex_format_add_position") + Call("vertex_format_end"),
        Do("vertex_format_delete", {Num(0x1000000)}) + Do("vertex_format_delete", {Num(0x1000000)}) +
            Do("vertex_format_delete", {Num(12345)}) + Do("vertex_format_begin") + Call("vertex_format_end"),
    });
    EXPECT_EQ(values[0].val, 0x1000000);
    EXPECT_EQ(values[1].val, 0x1000001);
    EXPECT_EQ(VertexFormat_Find(0x1000000), nullptr);
    EXPECT_NE(VertexFormat_Find(0x1000001), nullptr);
}

TEST_F(VertexFormats, DeletingTheFormatFoundLastEmptiesTheCache)
{
    const VertexFormat* f = Make(Do("vertex_format_add_position"));
    ASSERT_NE(f, nullptr);
    // Makes this format the one the cache remembers, so that the lookup after the deletion would
    // return a dead pointer if the cache were not emptied.
    ASSERT_EQ(VertexFormat_Find(0x1000000), f);
    EvalOne(Do("vertex_format_delete", {Num(0x1000000)}) + Num(0));
    EXPECT_EQ(VertexFormat_Find(0x1000000), nullptr);
}

TEST_F(VertexFormats, AnIdLookedUpBeforeItsFormatEndsIsFoundAfterwards)
{
    // The cache remembers misses: a format ended under a remembered miss
    // must still be found.
    EXPECT_EQ(VertexFormat_Find(0x1000000), nullptr);
    const VertexFormat* f = Make(Do("vertex_format_add_colour"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->id, 0x1000000);
}

TEST_F(VertexFormats, AFormatWithoutElementsHasSizeZero)
{
    // Begin followed directly by end is allowed. With no elements there is no input element array
    // either, so users of a format must expect null there.
    const VertexFormat* f = Make("");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->byteSize, 0);
    EXPECT_EQ(f->usageMask, 0);
    EXPECT_EQ(f->inputElements, nullptr);
}

TEST_F(VertexFormats, FreeAllForgetsEveryFormatButNotTheSerial)
{
    // The returned pointers are dropped on purpose: they would not be valid after the formats are
    // freed, so the test goes on by id.
    Make(Do("vertex_format_add_position"));
    Make(Do("vertex_format_add_colour"));
    ASSERT_NE(VertexFormat_Find(0x1000001), nullptr);
    VertexFormat_FreeAll();
    EXPECT_EQ(VertexFormat_Find(0x1000000), nullptr);
    EXPECT_EQ(VertexFormat_Find(0x1000001), nullptr);
    const VertexFormat* f = Make(Do("vertex_format_add_position"));
    ASSERT_NE(f, nullptr);
    // Two ids were given before the freeing, so the next one is 0x1000002 rather than the first
    // again.
    EXPECT_EQ(f->id, 0x1000002);
}

} // namespace

} // namespace vertex_format_test
