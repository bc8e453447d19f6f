// The disassembler against the assembler: text survives a round trip through
// words, and any words survive a round trip through text.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tools/gamedata/assembler.h"

namespace disassembler_test {

namespace {

std::vector<uint32_t> RoundTrip(const std::vector<uint32_t>& words)
{
    gamedata::Assembly a = gamedata::Assemble(gamedata::Disassemble(words));
    EXPECT_TRUE(a.ok()) << a.ErrorText() << gamedata::Disassemble(words);
    return a.words;
}

// Written in the disassembler's own form, so the text comes back unchanged.
constexpr const char* kProgram =
    "    push.i.e 10\n"
    "    pop.v.i local.100000\n"
    "L3:\n"
    "    push.l.v local.100000\n"
    "    push.i.e 0\n"
    "    set.v.i gt\n"
    "    bf L26\n"
    "    push.v self.100001[]\n"
    "    push.d 0.1\n"
    "    add.d.v\n"
    "    push.s 0\n"
    "    call.i 100000, 2\n"
    "    popz.v\n"
    "    push.l.v local.100000\n"
    "    push.e 1\n"
    "    sub.i.v\n"
    "    pop.v.v local.100000\n"
    "    b L3\n"
    "L26:\n"
    "    push.i.e 3\n"
    "    pushenv L32\n"
    "    push.f 2.5\n"
    "    pop.v.f stack:other.5, noconfig\n"
    "L32:\n"
    "    popenv L26\n"
    "    pushv.v global\n"
    "    conv.v.b variant 1\n"
    "    shr.l.l variant 2, unsigned\n"
    "    dup.v 0x11, 1\n"
    "    pop.e.v -4, 2\n"
    "    break.e -1\n"
    "    push.l -9223372036854775808\n"
    "    push.b true\n"
    "    push.d nan\n"
    "    push.d -inf\n"
    "    push.v 100007.3\n"
    "    call.v 0\n"
    "    bt L56\n"
    "    popenv leave\n"
    "    ret.v\n"
    "L56:\n";

TEST(Disassembler, TextInItsOwnFormComesBackUnchanged)
{
    gamedata::Assembly a = gamedata::Assemble(kProgram);
    ASSERT_TRUE(a.ok()) << a.ErrorText();
    EXPECT_EQ(gamedata::Disassemble(a.words), kProgram);
}

TEST(Disassembler, LabelsOnlyWhereABranchLandsOnAnInstruction)
{
    // b -1 from word 0 points before the code; b +2 from word 1 into the
    // operand of the push.i; bt from word 4 back to word 3.
    std::vector<uint32_t> words = {0xB67FFFFF, 0xB6000002, 0xC0020000, 7, 0x840F0001, 0xB77FFFFF};
    EXPECT_EQ(gamedata::Disassemble(words),
              "    b -1\n"
              "    b +2\n"
              "    push.i 7\n"
              "L4:\n"
              "    push.i.e 1\n"
              "    bt L4\n");
    EXPECT_EQ(RoundTrip(words), words);
}

TEST(Disassembler, WordsWithoutATextFormBecomeWordLines)
{
    struct Case {
        std::vector<uint32_t> words;
        const char* text;
    };
    const Case cases[] = {
        {{0x01000000}, "    .word 0x01000000\n"},                    // unknown opcode
        {{0xB6FFFFFF}, "    .word 0xB6FFFFFF\n"},                    // b with bit 23 set
        {{0x9C050001}, "    .word 0x9C050001\n"},                    // ret with a low field
        {{0x0C5A0000}, "    .word 0x0C5A0000\n"},                    // type code 10 has no suffix
        {{0xC0000000, 1}, "    .word 0xC0000000, 0x00000001\n"},     // operand past the end
        {{0xC0000000, 0, 0x7FF00000}, "    push.d inf\n"},
        {{0xC0000000, 1, 0x7FF80000}, "    .word 0xC0000000, 0x00000001, 0x7FF80000\n"},  // NaN payload
        {{0x99020001}, "    .word 0x99020001\n"},                    // value call with int32 type
        {{0x45000000, 1, 2}, "    .word 0x45000000, 0x00000001, 0x00000002\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gamedata::Disassemble(c.words), c.text);
        EXPECT_EQ(RoundTrip(c.words), c.words);
    }
}

// Every word, meaningful or not, comes back from its text: random words drawn
// mostly from the known opcodes, with random type fields, low fields and
// operands, each followed by the operand words its first type calls for, and
// now and then a stray word.
TEST(Disassembler, AnyWordsSurviveTheRoundTrip)
{
    const uint8_t opcodes[] = {0x05, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                               0x12, 0x13, 0x14, 0x15, 0x45, 0x80, 0x84, 0x86, 0x99, 0x9C, 0x9D, 0x9E,
                               0xB6, 0xB7, 0xB8, 0xBA, 0xBB, 0xC0, 0xC1, 0xC2, 0xC3, 0xD9, 0xFF, 0x3F};
    const uint32_t operand_bytes[16] = {8, 4, 4, 8, 4, 4, 4, 4};
    const uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 5, 5, 2, 15, 11};
    std::mt19937 rng(12345);
    auto low_field = [&]() -> uint32_t {
        switch (rng() % 4) {
            case 0: return 0;
            case 1: return (rng() % 16) << 8;
            case 2: return 0xFFFF - rng() % 16;
            default: return rng() & 0xFFFF;
        }
    };
    auto operand = [&]() -> uint32_t {
        switch (rng() % 4) {
            case 0: return (rng() & 0xF0000000) | (100000 + rng() % 8);
            case 1: return rng() % 8;
            default: return rng();
        }
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> words;
        int n = 1 + rng() % 24;
        for (int i = 0; i < n; ++i) {
            uint32_t op = opcodes[rng() % std::size(opcodes)];
            uint32_t t1 = types[rng() % std::size(types)];
            uint32_t t2 = rng() % 2 ? 0 : types[rng() % std::size(types)];
            uint32_t word = op << 24 | t2 << 20 | t1 << 16 | low_field();
            if (op >= 0xB6 && op <= 0xBB) word = op << 24 | (uint32_t(int(rng() % 9) - 4 + n) & 0x7FFFFF);
            if (rng() % 8 == 0) word = op << 24 | (rng() & 0xFFFFFF);
            words.push_back(word);
            if (word & 0x40000000)
                for (uint32_t k = 0; k < operand_bytes[(word >> 16) & 0xF] / 4; ++k) words.push_back(operand());
            if (rng() % 10 == 0) words.push_back(rng());
        }
        ASSERT_EQ(RoundTrip(words), words) << gamedata::Disassemble(words);
    }
}

TEST(Disassembler, EmptyCodeIsEmptyText)
{
    EXPECT_EQ(gamedata::Disassemble({}), "");
    gamedata::Assembly a = gamedata::Assemble("");
    EXPECT_TRUE(a.ok());
    EXPECT_TRUE(a.words.empty());
}

}  // namespace

} // namespace disassembler_test
