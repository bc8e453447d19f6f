/*
 * Checks the consoles that take formatted text and String_Trim, which cleans a text into a holder.
 * ConsoleCapture collects the output, one entry for each Output call that gets through. The load
 * log passes text on only while a global switch is on, so the test turns it off again. String_Trim
 * gives the holder a text of its own, which is freed through the memory manager.
 */
#include "runner/foundation/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/foundation/memory_manager.h"
#include "tests/support/console_capture.h"

namespace console_test {

namespace {

TEST(Console, DebugConsoleFormatsEachPieceOfTextAndCutsItAt2047Bytes)
{
    ConsoleCapture capture;
    DebugConsole->Output("%s=%d\n", "speed", 30);
    // The cut applies to the formatted result, so a long argument is shortened too.
    DebugConsole->Output("%s", std::string(5000, 'y').c_str());
    ASSERT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(capture.Lines()[0], "speed=30\n");
    EXPECT_EQ(capture.Lines()[1], std::string(2047, 'y'));
}

TEST(Console, LoadLogConsoleDropsItsLinesUnlessDebugOutputIsOn)
{
    ConsoleCapture capture;
    LoadLogConsole->Output("PrepareGame()\n");
    EXPECT_TRUE(capture.Lines().empty());

    LoadLogConsole_SetDebugOutput(true);
    LoadLogConsole->Output("Create Error Form\n");
    LoadLogConsole_SetDebugOutput(false);
    LoadLogConsole->Output("dropped again\n");
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "Create Error Form\n");
}

TEST(Console, EveryConsoleInitialises)
{
    DummyConsole dummy;
    EXPECT_TRUE(dummy.Init());
    EXPECT_TRUE(DebugConsole->Init());
    EXPECT_TRUE(LoadLogConsole->Init());
}

TEST(StringTrim, DropsBlanksControlBytesAndHighBytesAtBothEnds)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Blanks inside a text stay, as in "vk left". One literal is split because the hex escape
    // would otherwise take in the letter c behind it.
    const Case cases[] = {
        {"  name\t", "name"},
        {"   ", ""},
        {"", ""},
        {"\x80\xff" "c_red\xc3", "c_red"},
        {"\r\nvk left\n", "vk left"},
        {"bare", "bare"},
    };
    for (const Case& c : cases) {
        char* holder = nullptr;
        String_Trim(&holder, c.text);
        // A text of nothing but blanks gives an empty string, not null.
        ASSERT_NE(holder, nullptr) << c.text;
        EXPECT_STREQ(holder, c.expected);
        MemoryManager::Free(holder);
    }
}

TEST(StringTrim, ReplacesTheHoldersTextAndANullTextLeavesItEmpty)
{
    char* holder = nullptr;
    String_Trim(&holder, " first ");
    // Source and destination are the same memory, so the old text must not be freed before it has
    // been read.
    String_Trim(&holder, holder);  // the holder's own text, trimmed in place
    EXPECT_STREQ(holder, "first");
    // Null empties the holder, so nothing is left to free.
    String_Trim(&holder, nullptr);
    EXPECT_EQ(holder, nullptr);
}

} // namespace

} // namespace console_test
