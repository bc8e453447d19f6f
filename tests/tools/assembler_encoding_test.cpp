// Instruction text against words encoded by hand from the instruction format:
// opcode in bits 24-31, first type in 16-19, second type in 20-23, the low
// field in 0-15, branch offsets in 0-22, operands after the word.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <vector>

#include "tools/gamedata/assembler.h"

namespace assembler_encoding_test {

namespace {

struct EncodingCase {
    const char* text;
    std::vector<uint32_t> words;
};

// Test names show the case's text, with anything but letters, digits and
// dots made '_'.
void PrintTo(const EncodingCase& c, std::ostream* os)
{
    for (const char* p = c.text; *p; ++p) *os << (std::isalnum(static_cast<unsigned char>(*p)) || *p == '.' ? *p : '_');
}

class AssemblerEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(AssemblerEncoding, EncodesAsTheFormatSays)
{
    const EncodingCase& c = GetParam();
    gamedata::Assembly a = gamedata::Assemble(c.text);
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    EXPECT_EQ(a.words, c.words) << c.text;
}

const EncodingCase kCases[] = {
    // Two-type operators: first type is the top operand, second the one below.
    {"add.i.d", {0x0C020000}},
    {"sub.d.i", {0x0D200000}},
    {"mul.v.v", {0x08550000}},
    {"div.l.l", {0x09330000}},
    {"rem.i.i", {0x0A220000}},
    {"mod.d.d", {0x0B000000}},
    {"and.b.b", {0x0E440000}},
    {"or.b.d", {0x0F040000}},
    {"xor.i.l", {0x10320000}},
    {"shl.i.i", {0x13220000}},
    {"shr.i.i", {0x14220000}},
    {"shr.i.i unsigned", {0x14228000}},
    {"shr.v.v variant 1, unsigned", {0x14558100}},
    {"add.v.v variant 1", {0x0C550100}},
    {"add.s.s", {0x0C660000}},
    {"conv.i.v", {0x07520000}},
    {"conv.v.b variant 1", {0x07450100}},
    {"conv.d.s", {0x07600000}},
    {"conv.v.u", {0x07950000}},
    {"conv.v.~", {0x07850000}},
    {"neg.d", {0x11000000}},
    {"not.b", {0x12040000}},
    {"not.v variant 2", {0x12050200}},
    // Comparison: the relation code sits in bits 8-11.
    {"set.d.d lt", {0x15000100}},
    {"set.i.i le", {0x15220200}},
    {"set.d.d eq", {0x15000300}},
    {"set.s.s ne", {0x15660400}},
    {"set.v.v ge", {0x15550500}},
    {"set.i.l gt", {0x15320600}},
    {"set.v.v 14", {0x15550E00}},
    // Scope in the low field.
    {"popv.v.v self", {0x0555FFFF}},
    {"popv.v.v 12", {0x0555000C}},
    {"pushv.v global", {0x8005FFFB}},
    {"pushv.v other", {0x8005FFFE}},
    // push.i: the immediate in the low field, 4 bytes whatever the type.
    {"push.i.e 5", {0x840F0005}},
    {"push.i.e -1", {0x840FFFFF}},
    {"push.i.e 0x8000", {0x840F8000}},
    {"push.i.d 7", {0x84000007}},
    {"push.i.v 32767", {0x84057FFF}},
    // dup: counts in bits 0-7, the swap selector in bits 8-15.
    {"dup.v 0", {0x86050000}},
    {"dup.i 1", {0x86020001}},
    {"dup.v 0x11, 1", {0x86050111}},
    // Call of the function value on the stack; ret, exit, popz.
    {"call.v 2", {0x99050002}},
    {"call.v 65535", {0x9905FFFF}},
    {"ret.v", {0x9C050000}},
    {"ret.e", {0x9C0F0000}},
    {"exit.i", {0x9D020000}},
    {"popz.v", {0x9E050000}},
    {"popz.s", {0x9E060000}},
    // Branches: signed 23-bit word offsets from the branch word.
    {"b +2", {0xB6000002}},
    {"b 0", {0xB6000000}},
    {"b -1", {0xB67FFFFF}},
    {"bt -4194304", {0xB7400000}},
    {"bf 4194303", {0xB83FFFFF}},
    {"b 0x7FFFFF", {0xB67FFFFF}},
    {"top: b top", {0xB6000000}},
    {"push.i.e 1\nagain: push.i.e 2\nbt again", {0x840F0001, 0x840F0002, 0xB77FFFFF}},
    {"bf done\npush.d 1\npush.i.e 2\ndone:", {0xB8000005, 0xC0000000, 0x00000000, 0x3FF00000, 0x840F0002}},
    {"loop:\nb +1\nb loop\nb loop", {0xB6000001, 0xB67FFFFF, 0xB67FFFFE}},
    {"pushenv end\npopenv body\nbody:\nend:", {0xBA000002, 0xBB000001}},
    {"pushenv +3, object", {0xBA800003}},
    {"popenv -2", {0xBB7FFFFE}},
    {"popenv leave", {0xBBF00000}},
    // push: the operand sized by the first type.
    {"push.d 1.5", {0xC0000000, 0x00000000, 0x3FF80000}},
    {"push.d -2", {0xC0000000, 0x00000000, 0xC0000000}},
    {"push.l 0x100000001", {0xC0030000, 0x00000001, 0x00000001}},
    {"push.l -1", {0xC0030000, 0xFFFFFFFF, 0xFFFFFFFF}},
    {"push.f 0.25", {0xC0010000, 0x3E800000}},
    {"push.i -3", {0xC0020000, 0xFFFFFFFD}},
    {"push.i 0xFFFFFFFF", {0xC0020000, 0xFFFFFFFF}},
    {"push.b true", {0xC0040000, 0x00000001}},
    {"push.b false", {0xC0040000, 0x00000000}},
    {"push.s 9", {0xC0060000, 0x00000009}},
    {"push.ds 2", {0xC0070000, 0x00000002}},
    {"push.e -1", {0xC00FFFFF}},
    {"push.~", {0xC0080000}},
    {"push.u", {0xC0090000}},
    // Variable references: bit 31 no index, 29 scope in the word, 30 +100000.
    {"push.v self.100005", {0xC005FFFF, 0xA00186A5}},
    {"push.v global.3[]", {0xC005FFFB, 0x20000003}},
    {"push.v stack.7", {0xC0050000, 0x80000007}},
    {"push.v stack.7[]", {0xC0050000, 0x00000007}},
    {"push.v stack:-9.100000", {0xC005FFF7, 0x800186A0}},
    {"push.v 100003.5", {0xC0050003, 0xE0000005}},
    {"push.v 99999.5", {0xC005FFFF, 0xE0000005}},
    {"push.v -13.0x0102", {0xC005FFF3, 0xA0000102}},
    {"push.v 4.100001", {0xC0050004, 0xA00186A1}},
    {"push.l.v local.100001", {0xC105FFF9, 0xA00186A1}},
    {"push.g.v global.100002", {0xC205FFFB, 0xA00186A2}},
    {"push.b.v self.5", {0xC305FFFF, 0xA0000005}},
    {"push.v all.268435455", {0xC005FFFD, 0xAFFFFFFF}},
    {"pop.v.v self.100000", {0x4555FFFF, 0xA00186A0}},
    {"pop.v.i local.100000[]", {0x4525FFF9, 0x200186A0}},
    {"pop.i.v self.100000, noconfig", {0x4552FFFF, 0xB00186A0}},
    {"pop.v.l noone.1", {0x4535FFFC, 0xA0000001}},
    {"pop.e.v 4, 0", {0x455F0004}},
    {"pop.e.d -2, 3", {0x450F03FE}},
    // Function-id call: the id in the operand, the argument count in the low field.
    {"call.i 100000, 2", {0xD9020002, 0x000186A0}},
    {"call.i 499999, 0", {0xD9020000, 0x0007A11F}},
    {"call.i 500001, 65535", {0xD902FFFF, 0x0007A121}},
    // break: type 15 has no operand word.
    {"break.e -1", {0xFF0FFFFF}},
    {"break.e 0", {0xFF0F0000}},
    {"break.i 3, 7", {0xFF020003, 0x00000007}},
    {"break.d 1, 0.5", {0xFF000001, 0x00000000, 0x3FE00000}},
    {".word 0xDEADBEEF, 5, -1", {0xDEADBEEF, 0x00000005, 0xFFFFFFFF}},
    // Comments, labels sharing a line, blank lines.
    {"  ; comment only\n\nstart:  ret.v ; done\n", {0x9C050000}},
    {"a: b: push.i.e 1 ; two labels", {0x840F0001}},
};

INSTANTIATE_TEST_SUITE_P(Table, AssemblerEncoding, ::testing::ValuesIn(kCases));

TEST(AssemblerReferences, RecordsEverySymbolicOperandWhereItSits)
{
    gamedata::Assembly a = gamedata::Assemble(
        "push.v self.x\n"              // word 0
        "push.s \"hello\\n\"\n"        // word 2
        "call.i show_message, 1\n"     // word 4
        "pop.v.v global.score[]\n"     // word 6
        "push.g.v global.score\n"      // word 8
        "push.s \"hello\\n\"\n"        // word 10: same string, same index
        "push.v stack:-9.field\n"      // word 12
        "push.s \"bye; \\\"x\\\"\"\n"  // word 14: quotes and ';' inside the string
        "push.l.v local.i\n");         // word 16
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    ASSERT_EQ(a.words.size(), 18u);
    EXPECT_EQ(a.strings, (std::vector<std::string>{"hello\n", "bye; \"x\""}));
    EXPECT_EQ(a.words[3], 0u);
    EXPECT_EQ(a.words[11], 0u);
    EXPECT_EQ(a.words[15], 1u);

    using K = gamedata::ReferenceKind;
    struct Expected {
        K kind;
        uint32_t word;
        uint8_t opcode;
        const char* name;
        int32_t scope;
        bool on_stack;
        bool array;
    };
    const Expected expected[] = {
        {K::Variable, 0, 0xC0, "x", -1, false, false},
        {K::String, 2, 0xC0, "hello\n", 0, false, false},
        {K::Function, 4, 0xD9, "show_message", 0, false, false},
        {K::Variable, 6, 0x45, "score", -5, false, true},
        {K::Variable, 8, 0xC2, "score", -5, false, false},
        {K::String, 10, 0xC0, "hello\n", 0, false, false},
        {K::Variable, 12, 0xC0, "field", -9, true, false},
        {K::String, 14, 0xC0, "bye; \"x\"", 0, false, false},
        {K::Variable, 16, 0xC1, "i", -7, false, false},
    };
    ASSERT_EQ(a.references.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& r = a.references[i];
        const auto& e = expected[i];
        EXPECT_EQ(r.kind, e.kind) << i;
        EXPECT_EQ(r.word, e.word) << i;
        EXPECT_EQ(r.opcode, e.opcode) << i;
        EXPECT_EQ(r.name, e.name) << i;
        EXPECT_EQ(r.scope, e.scope) << i;
        EXPECT_EQ(r.scope_on_stack, e.on_stack) << i;
        EXPECT_EQ(r.array_index, e.array) << i;
    }
    // Unresolved names leave the id bits 0 and keep the reference kind bits.
    EXPECT_EQ(a.words[1], 0xA0000000u);
    EXPECT_EQ(a.words[7], 0x20000000u);
    EXPECT_EQ(a.words[13], 0x80000000u);
    EXPECT_EQ(a.words[5], 0u);
}

TEST(AssemblerReferences, WritesIdsThatTheOptionsResolve)
{
    gamedata::AssembleOptions options;
    options.variable_ids = {{"x", 100003}, {"score", 100000}};
    options.function_ids = {{"show_message", 42}, {"scr_move", 100001}};
    gamedata::Assembly a = gamedata::Assemble(
        "push.v self.x\npop.v.v global.score[], noconfig\ncall.i show_message, 1\ncall.i scr_move, 0\npush.v self.y",
        options);
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    EXPECT_EQ(a.words, (std::vector<uint32_t>{0xC005FFFF, 0xA00186A3, 0x4555FFFB, 0x300186A0, 0xD9020001, 42,
                                              0xD9020000, 100001, 0xC005FFFF, 0xA0000000}));
    ASSERT_EQ(a.references.size(), 5u);  // resolved names are still recorded
    EXPECT_EQ(a.references[4].name, "y");
}

TEST(AssemblerReferences, NumericOperandsRecordNothing)
{
    gamedata::Assembly a = gamedata::Assemble("push.v self.100000\ncall.i 12, 0\npush.s 3\n");
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    EXPECT_TRUE(a.references.empty());
    EXPECT_TRUE(a.strings.empty());
}

}  // namespace

// The script object system's compiled code calls its support builtins by
// names that are no identifiers.
TEST(AssemblerReferences, SupportBuiltinNamesAreFunctionOperands)
{
    const gamedata::Assembly a =
        gamedata::Assemble("call.i @@NewObject@@, 4\ncall.i $PRINT, 1\ncall.i @@NewProperty@@, 2\ncall.i 7, 0\n");
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    ASSERT_EQ(a.references.size(), 3u);
    EXPECT_EQ(a.references[0].name, "@@NewObject@@");
    EXPECT_EQ(a.references[1].name, "$PRINT");
    EXPECT_EQ(a.references[2].name, "@@NewProperty@@");
    for (const auto& r : a.references) EXPECT_EQ(r.kind, gamedata::ReferenceKind::Function);
    EXPECT_EQ(a.words[7], 7u) << "a number is still an id";
    EXPECT_FALSE(gamedata::Assemble("call.i @@New Object@@, 4\n").ok());
}

} // namespace assembler_encoding_test
