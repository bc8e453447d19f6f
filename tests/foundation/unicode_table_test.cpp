// The Unicode character table against the Unicode Character Database it is
// generated from, and the UTF-8 decoder the comparisons and the String class
// walk texts with.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runner/foundation/unicode_table.h"

namespace unicode_table_test {

namespace {

// Splits a dotted version into numbers so that vectors compare part by part: "10.0" ranks above
// "9.0", where a comparison of the texts would put it below.
std::vector<int> Version(const std::string& text)
{
    std::vector<int> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '.')) parts.push_back(std::stoi(part));
    return parts;
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    // Text with nothing but blanks gives an empty string; the test also keeps npos from being used
    // as a start position.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The defaults describe an unassigned code point. A zero mapping means none was given, and
// ReadDatabase replaces it with the code point itself before returning.
struct Expected {
    std::string category = "Cn";
    uint32_t upper = 0;
    uint32_t lower = 0;
};

// Every code point as the two files give it, with the table's rule: code
// points assigned after the table's version are unassigned, and mappings to
// them are dropped.
std::vector<Expected> ReadDatabase()
{
    const std::string dir = RUNNER_UNICODE_DATA_DIR;
    const std::vector<int> maxAge = Version(RUNNER_UNICODE_TABLE_AGE);
    // One entry for each value up to U+10FFFF. All start as too young, so a code point the age
    // file does not list ends up unassigned.
    std::vector<bool> young(0x110000, true);
    std::ifstream ages(dir + "/DerivedAge.txt");
    EXPECT_TRUE(ages.good());
    for (std::string line; std::getline(ages, line);) {
        // Drops the trailing remark; what is left without a semicolon is a comment or blank line
        // and is skipped.
        line = line.substr(0, line.find('#'));
        const size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        const std::string span = Trim(line.substr(0, semi));
        const bool old = Version(Trim(line.substr(semi + 1))) <= maxAge;
        const size_t dots = span.find("..");
        const uint32_t lo = std::stoul(span.substr(0, dots), nullptr, 16);
        // A span is either one code point or two joined by "..", both in hexadecimal. For
        // "0041..005A" the loop below covers 0x41 to 0x5A inclusive; a single value is a range of
        // one.
        const uint32_t hi = dots == std::string::npos ? lo : std::stoul(span.substr(dots + 2), nullptr, 16);
        for (uint32_t cp = lo; cp <= hi; ++cp) young[cp] = !old;
    }
    std::vector<Expected> table(0x110000);
    std::vector<bool> present(0x110000, false);
    std::ifstream data(dir + "/UnicodeData.txt");
    EXPECT_TRUE(data.good());
    uint32_t rangeStart = 0;
    std::vector<std::array<uint32_t, 3>> mappings;
    for (std::string line; std::getline(data, line);) {
        std::vector<std::string> f;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, ';');) f.push_back(field);
        // Field 13 is the last one read. A line that ends in a semicolon yields no final empty
        // field here, so asking for more than 14 would drop valid lines.
        if (f.size() < 14) continue;
        const uint32_t cp = std::stoul(f[0], nullptr, 16);
        // Large blocks are given by two lines, First and Last. The first only records where the
        // block starts; the second fills everything from there up to its own code point.
        if (f[1].ends_with(", First>")) {
            rangeStart = cp;
            continue;
        }
        const uint32_t first = f[1].ends_with(", Last>") ? rangeStart : cp;
        for (uint32_t c = first; c <= cp; ++c) {
            table[c].category = f[2];
            present[c] = true;
        }
        // Only lines for a single code point contribute case mappings. Members of a block get none
        // and so map to themselves at the end.
        if (first == cp)
            mappings.push_back({cp, f[12].empty() ? 0u : uint32_t(std::stoul(f[12], nullptr, 16)),
                                f[13].empty() ? 0u : uint32_t(std::stoul(f[13], nullptr, 16))});
    }
    for (uint32_t cp = 0; cp < 0x110000; ++cp)
        if (!present[cp] || young[cp]) table[cp] = Expected{};
    for (const auto& [cp, up, low] : mappings) {
        // An entry reset above must stay as it is, so its mappings are ignored.
        if (!present[cp] || young[cp]) continue;
        // A mapping counts only if its target is old enough too. U+10D0 has U+1C90 as its
        // uppercase, but that letter is newer than the table, so U+10D0 keeps itself.
        table[cp].upper = up != 0 && !young[up] ? up : cp;
        table[cp].lower = low != 0 && !young[low] ? low : cp;
    }
    // Whatever still has no mapping maps to itself, as the lookup functions are expected to
    // answer, unassigned code points included.
    for (uint32_t cp = 0; cp < 0x110000; ++cp) {
        if (table[cp].upper == 0) table[cp].upper = cp;
        if (table[cp].lower == 0) table[cp].lower = cp;
    }
    return table;
}

TEST(UnicodeTable, EveryCodePointAgreesWithTheDatabase)
{
    const std::vector<Expected> expected = ReadDatabase();
    int mismatches = 0;
    // Stops after ten mismatches, so a table that is wrong throughout does not bury the log in a
    // million failures.
    for (uint32_t cp = 0; cp < 0x110000 && mismatches < 10; ++cp) {
        const Expected& e = expected[cp];
        const bool same = e.category == Unicode_CategoryName(Unicode_Category(cp)) &&
                          e.upper == Unicode_ToUpper(cp) && e.lower == Unicode_ToLower(cp);
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << std::hex << "U+" << cp << ": table " << Unicode_CategoryName(Unicode_Category(cp)) << " "
                          << Unicode_ToUpper(cp) << " " << Unicode_ToLower(cp) << ", database " << e.category << " "
                          << e.upper << " " << e.lower;
        }
    }
}

TEST(UnicodeTable, CasesTheStringMethodsRelyOn)
{
    struct Case {
        uint32_t cp;
        UnicodeCategory category;
        uint32_t upper;
        uint32_t lower;
    };
    // The last two values lie past U+10FFFF. The lookups must accept them, report them as
    // unassigned and return them unchanged.
    const Case cases[] = {
        {0xDF, UC_Ll, 0xDF, 0xDF},       // sharp s has no one-to-one uppercase
        {0x130, UC_Lu, 0x130, 0x69},     // dotted capital I lowercases to i
        {0x3A3, UC_Lu, 0x3A3, 0x3C3},    // capital sigma
        {0x3C2, UC_Ll, 0x3A3, 0x3C2},    // final sigma
        {0x41, UC_Lu, 0x41, 0x61},
        {0xA0, UC_Zs, 0xA0, 0xA0},
        {0x2028, UC_Zl, 0x2028, 0x2028},
        {0x2029, UC_Zp, 0x2029, 0x2029},
        {0xFEFF, UC_Cf, 0xFEFF, 0xFEFF},
        {0xD800, UC_Cs, 0xD800, 0xD800},
        {0xE000, UC_Co, 0xE000, 0xE000},
        {0x1F600, UC_So, 0x1F600, 0x1F600},
        // Assigned after the table's version: unassigned, and the uppercase
        // mapping of Georgian lowercase to it is dropped (the letter's newer
        // category stays).
        {0x1C90, UC_Cn, 0x1C90, 0x1C90},
        {0x10D0, UC_Ll, 0x10D0, 0x10D0},
        {0x110000, UC_Cn, 0x110000, 0x110000},
        {0xFFFFFFFF, UC_Cn, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Unicode_Category(c.cp), c.category) << std::hex << c.cp;
        EXPECT_EQ(Unicode_ToUpper(c.cp), c.upper) << std::hex << c.cp;
        EXPECT_EQ(Unicode_ToLower(c.cp), c.lower) << std::hex << c.cp;
    }
}

TEST(UnicodeTable, NextCodePointDecodesByTheLeadByte)
{
    struct Case {
        const char* text;
        std::vector<uint32_t> points;
    };
    // The lead byte alone sets the length, and each following byte gives its low six bits
    // unchecked. In "\xC3\x29" the lead gives 3 and the next byte 0x29, so the result is 3 x 64 +
    // 0x29 = 0xE9, the same as for the well-formed "\xC3\xA9".
    const Case cases[] = {
        {"aZ", {'a', 'Z'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x80\xA8x", {0x2028, 'x'}},
        {"\xEF\xBF\xBF\xF0\x90\x80\x80", {0xFFFF, 0x10000}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        // Continuation bytes are taken as they come.
        {"\xC3\x29", {0xE9}},
        // A sequence the terminator cuts short ends the text.
        {"a\xE2\x80", {'a'}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got;
        const char* cursor = c.text;
        // The bound ends the loop if a decoder never reports the end; the cases here hold two code
        // points at most.
        for (int guard = 0; guard < 16; ++guard) {
            const uint32_t cp = UTF8_NextCodePoint(&cursor);
            // Zero marks the end of the text, both at the terminator and for a sequence cut short
            // by it.
            if (cp == 0) break;
            got.push_back(cp);
        }
        EXPECT_EQ(got, c.points) << c.text;
        // The cursor must rest on the terminator and not beyond it, even after a truncated
        // sequence, or a further call would read past the string.
        EXPECT_EQ(*cursor, '\0') << c.text;
    }
}

} // namespace

} // namespace unicode_table_test
