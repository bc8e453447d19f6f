// The high-score table: insertion order, the file layout of "hiscore.dat"
// and bounded reading of damaged files.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/session/high_score.h"
#include "runner/data/load_save.h"
#include "tests/support/storage_sandbox.h"

namespace high_score_test {

namespace {

// Runs the high-score functions against the global g_HighScore and a real file in a sandboxed save
// area. SetUp puts the table and its changed flag into a known state before each test, and the
// helpers read or write the raw bytes of the file at path. One test checks ranking in memory, one
// compares a saved file with hand-built bytes and loads it again, and one feeds damaged files to
// HighScore_Load.
class HighScores : public ::testing::Test {
protected:
    void SetUp() override
    {
        HighScore_InitStrings();
        HighScore_Clear();
        g_HighScore.changed = false;
        path = LoadSave_SavePath("hiscore.dat");
    }

    // Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty vector,
    // which then fails the comparison.
    std::vector<uint8_t> FileBytes() const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::vector<uint8_t>& bytes) const
    {
        // The directory has to exist first, because ofstream creates a file but not its
        // directories.
        File_CreatePathDirs(path.c_str());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    // Appends v with its lowest byte first: 300 is 0x12C and becomes 2C 01 00 00.
    static void U32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    StorageSandbox sandbox;
    std::string path;
};

TEST_F(HighScores, EqualScoresRankBelowTheEarlierOne)
{
    // The table goes from 5 to 7, 5 and then to 7, 5, 5, which leaves seven of the ten ranks
    // unfilled.
    HighScore_Add("first", 5);
    HighScore_Add("best", 7);
    HighScore_Add("second", 5);
    EXPECT_TRUE(g_HighScore.changed);
    EXPECT_STREQ(g_HighScore.table[0].name, "best");
    EXPECT_EQ(g_HighScore.table[0].score, 7);
    EXPECT_STREQ(g_HighScore.table[1].name, "first");
    EXPECT_STREQ(g_HighScore.table[2].name, "second");
    for (int i = 3; i < 10; ++i) {
        EXPECT_STREQ(g_HighScore.table[i].name, "<nobody>");
        EXPECT_EQ(g_HighScore.table[i].score, 0);
    }
    // A zero score never enters a table of zeros.
    HighScore_Clear();
    g_HighScore.changed = false;
    HighScore_Add("zero", 0);
    EXPECT_FALSE(g_HighScore.changed);
    EXPECT_STREQ(g_HighScore.table[0].name, "<nobody>");
}

TEST_F(HighScores, FileLayoutPadsNamesAndStoresItsLength)
{
    HighScore_SetEntry(1, "Alice");  // 5 bytes and 3 padding bytes
    g_HighScore.table[0].score = 300;
    HighScore_SetEntry(2, "Bob!");   // 4 bytes, no padding
    g_HighScore.table[1].score = 20;
    for (int rank = 3; rank <= 10; ++rank) HighScore_SetEntry(rank, nullptr);
    g_HighScore.changed = true;
    ASSERT_EQ(HighScore_Save(path.c_str()), 1);
    EXPECT_FALSE(g_HighScore.changed);

    std::vector<uint8_t> expected = {'H', 'I', 'S', 'C'};
    U32(expected, 0);
    U32(expected, 5);
    expected.insert(expected.end(), {'A', 'l', 'i', 'c', 'e', 0xF0, 0xF0, 0xF0});
    U32(expected, 300);
    U32(expected, 4);
    expected.insert(expected.end(), {'B', 'o', 'b', '!'});
    U32(expected, 20);
    for (int i = 0; i < 8; ++i) {
        U32(expected, 0);
        U32(expected, 0);
    }
    // The stored length counts the whole file, its tag and the length field included: 8 + 16 for
    // Alice + 12 for Bob! + 8 empty entries of 8 = 100. It is patched in last because it is known
    // only now.
    const auto size = static_cast<uint32_t>(expected.size());
    std::memcpy(expected.data() + 4, &size, 4);
    EXPECT_EQ(FileBytes(), expected);

    HighScore_Clear();
    // Set so that the check after the load proves that loading clears the flag.
    g_HighScore.changed = true;
    HighScore_Load(path.c_str());
    EXPECT_FALSE(g_HighScore.changed);
    EXPECT_STREQ(g_HighScore.table[0].name, "Alice");
    EXPECT_EQ(g_HighScore.table[0].score, 300);
    EXPECT_STREQ(g_HighScore.table[1].name, "Bob!");
    // A name of stored length 0 comes back as a null pointer, not as "<nobody>".
    EXPECT_EQ(g_HighScore.table[2].name, nullptr);
}

TEST_F(HighScores, DamagedFilesAreReadOnlyWithinTheirStoredLength)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* firstName;  // expected name of rank 1 afterwards
        int32_t firstScore;
    };
    auto file = [](uint32_t storedLength, std::vector<uint8_t> entries) {
        std::vector<uint8_t> out = {'H', 'I', 'S', 'C'};
        U32(out, storedLength);
        out.insert(out.end(), entries.begin(), entries.end());
        return out;
    };
    std::vector<uint8_t> one;
    U32(one, 2);
    one.insert(one.end(), {'Z', 'e', 0xF0, 0xF0});
    U32(one, 77);
    // The 300 name bytes really follow, so the length of 257 is the only reason to stop reading.
    std::vector<uint8_t> huge;
    U32(huge, 257);
    huge.resize(huge.size() + 300, 'x');

    // The entry in one takes 4 + 4 + 4 = 12 bytes. In the last case the stored length of 14 ends
    // two bytes into the name although the file goes on; the name is then null, not the "<nobody>"
    // of an untouched entry.
    const Case cases[] = {
        {"foreign tag", {'H', 'I', 'S', 'X', 8, 0, 0, 0}, "<nobody>", 0},
        {"shorter than its stored length", file(100, one), "<nobody>", 0},
        // The stored length covers only the first entry: the other nine keep
        // their values instead of being read past the length.
        {"one entry within the stored length", file(8 + 12, one), "Ze", 77},
        {"a name longer than 256 stops the reading", file(8 + 304, huge), nullptr, 0},
        {"stored length cuts an entry", file(8 + 6, one), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The table is cleared for each case, so an entry that the load leaves alone still shows
        // "<nobody>".
        HighScore_Clear();
        WriteFile(c.bytes);
        HighScore_Load(path.c_str());
        if (c.firstName == nullptr) {
            EXPECT_EQ(g_HighScore.table[0].name, nullptr);
        } else {
            EXPECT_STREQ(g_HighScore.table[0].name, c.firstName);
        }
        EXPECT_EQ(g_HighScore.table[0].score, c.firstScore);
        EXPECT_STREQ(g_HighScore.table[1].name, "<nobody>");
    }
}

} // namespace

} // namespace high_score_test
