// The frame and the chunk walk of the game data file.

#include <gtest/gtest.h>

#include <cstring>

#include "runner/gamefile/game_header.h"
#include "runner/run/loader.h"
#include "runner/world/room_table.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace game_data_frame_test {

namespace {

// Builds a two-room game in memory, alters its bytes or chunks, and checks the load's result
// together with the room tables and console text it leaves. The room order is the reverse of the
// room table, so a mix-up of the two shows. The last test feeds hand-made frames to the separate
// debug information loader, which also reports success for a frame it ignores.
gamedata::GameDataBuilder SmallGame()
{
    gamedata::GameDataBuilder b;
    b.AddRoom("rm_first");
    b.AddRoom("rm_second");
    b.Header().roomOrder = {1, 0};
    return b;
}

TEST(GameDataFrame, LoadsASmallGame)
{
    ConsoleCapture console;
    ASSERT_TRUE(LoadGame(SmallGame()));
    EXPECT_EQ(Room_Count(), 2);
    EXPECT_STREQ(Room_GetName(1), "rm_second");
    EXPECT_EQ(RoomOrder_Count(), 2);
    EXPECT_EQ(RoomOrder_Get(0), 1);
    EXPECT_EQ(console.Text().find("unknown Chunk"), std::string::npos);
}

TEST(GameDataFrame, AcceptsTheReversedFrameTag)
{
    auto bytes = SmallGame().Build();
    // The tag is FORM with its bytes reversed; the lengths after it stay as built.
    std::memcpy(bytes.data(), "MROF", 4);
    EXPECT_TRUE(LoadGameBytes(bytes));
}

TEST(GameDataFrame, UnknownChunkIsLoggedTheWalkGoesOnAndTheLoadFails)
{
    auto b = SmallGame();
    b.AddRawChunk("ZZZZ", {1, 2, 3, 4});
    ConsoleCapture console;
    EXPECT_FALSE(LoadGame(b));
    // The log gives the tag as text and as the integer its four bytes form, here 0x5A5A5A5A or
    // 1515870810.
    int32_t asInteger;
    std::memcpy(&asInteger, "ZZZZ", 4);
    EXPECT_NE(console.Text().find("unknown Chunk ZZZZ:" + std::to_string(asInteger) + "\n"), std::string::npos);
    // The room table comes after the unknown chunk and was still read.
    EXPECT_EQ(Room_Count(), 2);
}

TEST(GameDataFrame, ZeroLengthChunkIsPassedOver)
{
    // An unknown tag with an empty body never reaches the dispatch.
    auto b = SmallGame();
    b.AddRawChunk("ZZZZ", {});
    ConsoleCapture console;
    EXPECT_TRUE(LoadGame(b));
    EXPECT_EQ(console.Text().find("unknown Chunk"), std::string::npos);
}

TEST(GameDataFrame, WrongFrameLengthLoadsNothing)
{
    const auto good = SmallGame().Build();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The frame's length field still counts the four bytes cut off here.
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 4)});
    auto longer = good;
    longer.push_back(0);
    cases.push_back({"trailing byte", longer});
    auto badChunk = good;
    // Bytes 0 to 7 hold the frame's tag and length and 8 to 11 the first chunk's tag, so that
    // chunk's length starts at 12.
    badChunk[12] = 0xFF;  // the first chunk's length runs past the end
    badChunk[13] = 0xFF;
    cases.push_back({"chunk past the end", badChunk});
    cases.push_back({"empty", {}});
    // The length 0 agrees with the empty body, so this case fails for having no chunks, not for a
    // wrong length.
    cases.push_back({"frame only", {'F', 'O', 'R', 'M', 0, 0, 0, 0}});
    auto tag = good;
    std::memcpy(tag.data(), "JUNK", 4);
    cases.push_back({"not a game file", tag});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(LoadGameBytes(c.bytes));
        EXPECT_EQ(Room_Count(), 0);
        EXPECT_EQ(RoomOrder_Count(), 0);
        EXPECT_FALSE(g_GameHeader.present);
    }
}

TEST(GameDataFrame, NoImageFailsTheLoad)
{
    // Frees the game an earlier test may have left, so that both passes run without an image.
    Runner_FreeGameFile();
    LoadGameData_FirstPass();
    EXPECT_FALSE(LoadGameData());
}

TEST(GameDataFrame, DebugInformationFileKeepsItsChunks)
{
    // Each of these two chunks opens with a four-byte number that the kept length leaves out: INST
    // has 8 bytes, so 4 remain after the count 7.
    const std::vector<uint8_t> dbgi = {2, 0, 0, 0, 'a', 'b'};
    const std::vector<uint8_t> inst = {7, 0, 0, 0, 9, 9, 9, 9};
    const auto bytes = gamedata::BuildFrame({{"DBGI", dbgi}, {"INST", inst}, {"XTRA", {1}}});
    std::unique_ptr<uint8_t[]> image(new uint8_t[bytes.size()]);
    std::memcpy(image.get(), bytes.data(), bytes.size());
    EXPECT_TRUE(DebugInfo_Load(std::move(image), bytes.size()));
    EXPECT_EQ(g_DebugInfo.dbgi.length, 2u);
    EXPECT_EQ(g_DebugInfo.dbgi.data[0], 'a');
    EXPECT_EQ(g_DebugInfo.instCount, 7u);
    EXPECT_EQ(g_DebugInfo.inst.length, 4u);

    // A frame that does not hold together is ignored.
    std::unique_ptr<uint8_t[]> broken(new uint8_t[bytes.size()]);
    std::memcpy(broken.get(), bytes.data(), bytes.size());
    // One byte short, the frame is dropped, yet the call returns true; the image and the count 7
    // of the load before must be gone too.
    EXPECT_TRUE(DebugInfo_Load(std::move(broken), bytes.size() - 1));
    EXPECT_EQ(g_DebugInfo.image, nullptr);
    EXPECT_EQ(g_DebugInfo.instCount, 0u);
}

} // namespace

} // namespace game_data_frame_test
