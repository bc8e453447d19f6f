// The option, language and texture chunks.

#include <gtest/gtest.h>

#include <cstring>

#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/textures.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"

namespace option_chunks_test {

namespace {

using gamedata::GameDataBuilder;

// Each test describes a small game with GameDataBuilder, loads it through LoadGame and reads the
// result back from globals such as g_Options, g_Languages and g_TexturePageIds. The builder lives
// for one load, but the globals outlive it, so a check for a default also relies on the load
// clearing what an earlier one left.
TEST(OptionChunk, FlagsColourAndConstantsInBothLayouts)
{
    for (bool newLayout : {true, false}) {
        SCOPED_TRACE(newLayout);
        GameDataBuilder b;
        b.Header().major = 1;
        auto& o = b.Options();
        o.newLayout = newLayout;
        o.flags = (1ull << kOptionNewAudio) | (1ull << kOptionAbortOnError);
        o.windowColour = 0x123456;
        o.constants = {{"VersionMajor", "3"}, {"Greeting", "hello"}, {"VersionMinor", "14"}};
        ASSERT_TRUE(LoadGame(b));
        EXPECT_TRUE(g_Options.newAudio);
        // The cursor's flag is not in the mask, so the load has to turn off a setting whose
        // default is on.
        EXPECT_FALSE(g_Options.showCursor);
        EXPECT_TRUE(Option_AbortOnError);
        EXPECT_EQ(g_Options.windowColour, 0x123456u);
        ASSERT_EQ(g_Options.constantNames.size(), 3u);
        EXPECT_EQ(g_Options.constantNames[1], "Greeting");
        EXPECT_EQ(g_Options.constantValues[1], "hello");
        // The two version constants are parsed into numbers and still stay in the list, so its
        // size is 3 and not 1.
        EXPECT_EQ(g_Options.versionMajor, 3);
        EXPECT_EQ(g_Options.versionMinor, 14);
    }
    // The load turned this separate global on; it is cleared for the tests that follow.
    Option_AbortOnError = false;
}

TEST(OptionChunk, RunnerSettingsAreTakenOutOfTheConstants)
{
    struct Case {
        const char* colour;
        uint32_t expected;
    };
    // The prefix picks the base: 0x10 is 16, the leading 0 makes 010 octal 8, and 10 is plain
    // decimal.
    for (Case c : {Case{"0x10", 16}, Case{"010", 8}, Case{"10", 10}}) {
        SCOPED_TRACE(c.colour);
        GameDataBuilder b;
        b.Options().constants = {{"@@SleepMargin", "4"}, {"@@DrawColour", c.colour}};
        ASSERT_TRUE(LoadGame(b));
        EXPECT_TRUE(g_Options.constantNames.empty());
        EXPECT_EQ(g_SleepMargin, 4);
        // The drawing colour keeps the drawing alpha in its top byte.
        EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0xFF000000u | c.expected);
        EXPECT_EQ(g_GraphicsDraw.Draw_DefaultColour, c.expected);
    }
}

TEST(OptionChunk, NewFormatAlwaysUsesTheCollisionIndex)
{
    for (int major : {2, 1}) {
        GameDataBuilder b;
        b.Header().major = major;
        b.Options().flags = 0;
        ASSERT_TRUE(LoadGame(b));
        // With no flags set, major 2 still turns both on, while major 1 leaves both off.
        EXPECT_EQ(g_Options.collisionIndex, major >= 2);
        EXPECT_EQ(g_Options.roundBoundingBoxes, major >= 2);
    }
}

TEST(OptionChunk, UnsupportedLayoutIsPassedOver)
{
    GameDataBuilder b;
    b.Options().layoutVersion = 3;
    b.Options().windowColour = 0x1;
    b.Options().constants = {{"Kept", "no"}};
    ASSERT_TRUE(LoadGame(b));
    // These are the defaults: the 0x1 in the chunk is not taken, yet the load succeeds.
    EXPECT_EQ(g_Options.windowColour, 0xFFFFFFu);
    EXPECT_TRUE(g_Options.showCursor);
    EXPECT_TRUE(g_Options.constantNames.empty());
}

TEST(LanguageChunk, TablesPointAtTheTexts)
{
    GameDataBuilder b;
    b.AddLanguageKey("greeting");
    b.AddLanguageKey("farewell");
    b.AddLanguage({"English", "GB", {"Hello", "Bye"}});
    b.AddLanguage({"Deutsch", "DE", {"Hallo", "Tschuess"}});
    ASSERT_TRUE(LoadGame(b));
    ASSERT_EQ(g_Languages.keys.size(), 2u);
    EXPECT_STREQ(g_Languages.keys[1], "farewell");
    ASSERT_EQ(g_Languages.languages.size(), 2u);
    EXPECT_STREQ(g_Languages.languages[1].name, "Deutsch");
    EXPECT_STREQ(g_Languages.languages[1].region, "DE");
    // A language's texts stand in key order, so index 1 is its text for "farewell".
    EXPECT_STREQ(g_Languages.languages[1].texts[1], "Tschuess");
}

TEST(TextureChunk, PageEntriesArePointedAtTextureIds)
{
    GameDataBuilder b;
    b.AddTexture(GameDataBuilder::RawImage(1, 1, {1, 2, 3, 4}));
    b.AddTexture(GameDataBuilder::RawImage(1, 1, {5, 6, 7, 8}), 0x55);
    b.AddTexturePageEntry(1);
    b.AddTexturePageEntry(0);
    b.AddTexturePageEntry(7);  // no such page
    ConsoleCapture console;
    ASSERT_TRUE(LoadGame(b));
    EXPECT_EQ(Texture_Count(), 2);
    ASSERT_EQ(g_TexturePageIds.size(), 2u);
    auto pageOf = [](uint32_t entry) {
        uint32_t offset;
        // After a 4-byte count come 4-byte entry offsets, so entry 2 has its offset at byte 12.
        // That offset counts from the start of the image, and the page is the 16-bit value 20
        // bytes into the entry.
        GameFile_U32(g_GameFile.texturePages.fileOffset + 4 + 4 * entry, &offset);
        int16_t page;
        std::memcpy(&page, g_GameFile.image.get() + offset + 20, 2);
        return page;
    };
    EXPECT_EQ(pageOf(0), g_TexturePageIds[1]);
    EXPECT_EQ(pageOf(1), g_TexturePageIds[0]);
    // With two pages loaded, 7 cannot be mapped to an id: it stays as written and the console gets
    // a message.
    EXPECT_EQ(pageOf(2), 7);
    EXPECT_NE(console.Text().find("what!!!!\n"), std::string::npos);
}

} // namespace

} // namespace option_chunks_test
