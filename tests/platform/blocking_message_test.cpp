#include "platform/shell/blocking_message.h"

#include <gtest/gtest.h>

#include "tests/support/console_capture.h"

namespace blocking_message_test {

namespace {

TEST(BlockingMessage, IsLoggedQueuedAndRaisesTheFlagUntilDismissed)
{
    Shell_ClearBlockingMessages();
    ConsoleCapture capture;
    UWP_ShowBlockingMessage("Unable to find game!!: game.win");
    EXPECT_TRUE(BlockingMessageFlag);
    // The console's line ends with a line end the text does not carry.
    EXPECT_EQ(capture.Text(), "Quillmoor: Unable to find game!!: game.win\n");
    ASSERT_EQ(Shell_BlockingMessages().size(), 1u);
    EXPECT_EQ(Shell_BlockingMessages()[0], "Unable to find game!!: game.win");
    // Dismissed, the message no longer holds the application; its record
    // stays.
    Shell_DismissBlockingMessage();
    EXPECT_FALSE(BlockingMessageFlag);
    EXPECT_EQ(Shell_BlockingMessages().size(), 1u);
    UWP_ShowBlockingMessage("again\n");
    EXPECT_TRUE(BlockingMessageFlag);
    EXPECT_EQ(capture.Text(), "Quillmoor: Unable to find game!!: game.win\nQuillmoor: again\n");
    Shell_ClearBlockingMessages();
    EXPECT_FALSE(BlockingMessageFlag);
}

} // namespace

} // namespace blocking_message_test
