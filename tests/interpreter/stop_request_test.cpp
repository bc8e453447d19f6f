// A stop asked from outside the process (SIGINT, SIGTERM) ends running code
// at its next backward branch; the run loop then ends the game.

#include <gtest/gtest.h>

#include <csignal>

#include "platform/shell/stop_request.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tools/gamedata/assembler.h"

namespace stop_request_test {

namespace {

// Counts to a million on the stack and returns the count.
const char* const kCountingLoop = R"(
        push.i.e 0
    loop:
        push.i.e 1
        add.i.i
        dup.i 0
        push.i 1000000
        set.i.i lt
        bt loop
        conv.i.v
        ret.v
)";

class StopRequestBranches : public BytecodeTest {
protected:
    RValue RunText(const char* text)
    {
        gamedata::Assembly a = gamedata::Assemble(text);
        EXPECT_TRUE(a.ok()) << a.ErrorText();
        return Run(a.words);
    }
};

TEST_F(StopRequestBranches, WithoutARequestTheLoopRunsToItsEnd)
{
    const RValue result = RunText(kCountingLoop);
    ASSERT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.val, 1000000.0);
}

TEST_F(StopRequestBranches, APendingRequestEndsTheCodeAtTheFirstBackwardBranch)
{
    StopRequest_Raise(15);
    const RValue result = RunText(kCountingLoop);
    // The frame ran off its end: no result, and no error was reported.
    EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_FALSE(ErrorFlag);
    // The request stays for the run loop, which ends the game.
    EXPECT_TRUE(StopRequest_Pending());
    EXPECT_EQ(StopRequest_Signal(), 15);
    EXPECT_TRUE(StopRequest_Take());
    EXPECT_FALSE(StopRequest_Take());
    EXPECT_EQ(StopRequest_Signal(), 15);
}

// The service a timer asks for (the debugger link's) is taken by the first
// backward branch and the loop goes on; a stop asked meanwhile is still a
// stop, and taking either leaves the other.
TEST_F(StopRequestBranches, AServiceRequestIsTakenByABranchAndTheLoopGoesOn)
{
    StopRequest_RaiseService();
    EXPECT_TRUE(StopRequest_AnyPending());
    EXPECT_FALSE(StopRequest_Pending());
    const RValue result = RunText(kCountingLoop);
    ASSERT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.val, 1000000.0);
    EXPECT_FALSE(StopRequest_AnyPending());
    EXPECT_FALSE(StopRequest_TakeService());

    StopRequest_RaiseService();
    StopRequest_RaiseWithoutSignal();
    EXPECT_TRUE(StopRequest_Take());
    EXPECT_FALSE(StopRequest_Pending());
    EXPECT_TRUE(StopRequest_AnyPending());
    EXPECT_TRUE(StopRequest_TakeService());
    EXPECT_FALSE(StopRequest_AnyPending());
}

TEST_F(StopRequestBranches, ForwardBranchesGoOnAndAnEndlessLoopEnds)
{
    StopRequest_Raise(2);
    // Forward branches go on as usual; the loop back to "spin" stops.
    const RValue result = RunText(R"(
            push.b true
            bt over
            push.i.e 7
            popz.i
        over:
        spin:
            b spin
    )");
    EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_UNSET));
}

TEST(StopRequestSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            g_StopRequest.Reset();
            StopRequest_InstallHandlers();
            raise(SIGTERM);
            if (StopRequest_Signal() != SIGTERM || !StopRequest_Pending()) std::_Exit(1);
            raise(SIGINT);
            std::_Exit(2);  // not reached
        },
        ::testing::ExitedWithCode(128 + SIGINT), "");
}

} // namespace

} // namespace stop_request_test
