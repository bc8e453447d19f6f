// Every test starts from the runner's fresh-process state, whatever ran
// before it in the same process and in whatever order.

#include <gtest/gtest.h>

#include "runner/run/runner_reset.h"

namespace {

class RunnerResetListener final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { Runner_ResetAll(); }
    // What the last test left is released before the leak checker looks.
    void OnTestProgramEnd(const testing::UnitTest&) override { Runner_ResetAll(); }
};

// Registered before main runs the tests; the listener list owns it.
const bool g_registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RunnerResetListener());
    return true;
}();

} // namespace
