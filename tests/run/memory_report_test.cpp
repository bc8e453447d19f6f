// The memory report, "Total memory used = ...", that the start of play and
// debug_event("DumpMemory") print: a total past 2^31 bytes is printed whole,
// in decimal and hexadecimal.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/foundation/memory_manager.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

namespace memory_report_test {

namespace {

using namespace general;

// Counts as allocated for the life of the object: large games pass 2^31
// bytes; a test need not allocate them.
class ExtraTotal {
public:
    explicit ExtraTotal(int64_t bytes) : m_bytes(bytes) { MemoryManager::AdjustTotalBytes(bytes); }
    ~ExtraTotal() { MemoryManager::AdjustTotalBytes(-m_bytes); }
    ExtraTotal(const ExtraTotal&) = delete;
    ExtraTotal& operator=(const ExtraTotal&) = delete;

private:
    int64_t m_bytes;
};

class MemoryReport : public ::testing::Test {
protected:
    void TearDown() override
    {
        machine_game::EndGame();
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(MemoryReport, ATotalPastTwoToThe31IsPrintedWhole)
{
    constexpr int64_t kExtra = int64_t{3} << 30;
    ExtraTotal extra(kExtra);
    machine_game::StartGame(sandbox, "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
                                     "code create\n" +
                                         Do("debug_event", {Str("DumpMemory")}) + "exit.i\nend\n");
    int exitCode = 0;
    for (int tick = 0; tick < 3; ++tick) ASSERT_TRUE(Runner_StateMachine(&exitCode));

    // One line from the game's code, one from the start of play.
    int reports = 0;
    for (const std::string& line : console.Lines()) {
        long long decimal = 0;
        unsigned long long hex = 0;
        if (std::sscanf(line.c_str(), "Total memory used = %lld(0x%llx) bytes", &decimal, &hex) != 2) continue;
        ++reports;
        EXPECT_GE(decimal, kExtra) << line;
        EXPECT_EQ(static_cast<unsigned long long>(decimal), hex) << line;
    }
    EXPECT_EQ(reports, 2) << console.Text();
}

} // namespace

} // namespace memory_report_test
