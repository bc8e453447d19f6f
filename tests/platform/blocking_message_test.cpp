#include "platform/shell/blocking_message.h"

#include <gtest/gtest.h>

#include "tests/support/console_capture.h"

namespace {

TEST(BlockingMessage, IsLoggedQueuedAndRaisesTheFlag)
{
    Shell_ClearBlockingMessages();
    ConsoleCapture capture;
    UWP_ShowBlockingMessage("Unable to find game!!: game.win");
    EXPECT_TRUE(BlockingMessageFlag);
    EXPECT_EQ(capture.Text(), "Quillmoor: Unable to find game!!: game.win");
    ASSERT_EQ(Shell_BlockingMessages().size(), 1u);
    EXPECT_EQ(Shell_BlockingMessages()[0], "Unable to find game!!: game.win");
    Shell_ClearBlockingMessages();
    EXPECT_FALSE(BlockingMessageFlag);
}

} // namespace
