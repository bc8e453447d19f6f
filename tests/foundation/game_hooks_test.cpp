// The foundation knows a running game only through the hooks the runner
// installs: without them a report names no event, object or code, and no
// game file or asset name is found; with them the same state is reported.

#include "runner/foundation/game_hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/world/events.h"
#include "runner/run/runner_hooks.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"

namespace game_hooks_test {

namespace {

std::string ReportOf(const char* message)
{
    Error_Reset();
    Error_Report(message, false);
    return ErrorLast != nullptr && ErrorLast->Text() != nullptr ? ErrorLast->Text() : "";
}

TEST(GameHooks, TheFoundationSeesTheGameOnlyThroughTheInstalledHooks)
{
    const bool headless = HeadlessFlag;
    HeadlessFlag = true;  // no dialog: the report is only recorded
    CCode code(-1);
    code.i_pName = "tesl_Script_probe";
    VMExec frame;
    frame.codeObject = &code;
    VM_CurrentFrame = &frame;
    Event_CurrentType = 8;
    Event_CurrentAction = 2;

    Game_InstallHooks(nullptr);
    const std::string bare = ReportOf("boom");
    EXPECT_NE(bare.find("ERROR in\naction number 0\nof \nfor object :\n\n\nboom\n"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("tesl_Script_probe"), std::string::npos) << "no code is known without the hooks";
    int size = -1;
    EXPECT_EQ(Game_Hooks().ReadGameFile("options.ini", &size, 100), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Game_Hooks().FindAsset("anything"), -1);

    Runner_InstallHooks();
    const std::string named = ReportOf("boom");
    EXPECT_NE(named.find("ERROR in\naction number 3\nof Draw Event\nfor object <undefined>:\n\n\nboom\n"),
              std::string::npos)
        << named;
    EXPECT_NE(named.find("at tesl_Script_probe\n"), std::string::npos) << named;

    VM_CurrentFrame = nullptr;
    Event_CurrentType = 0;
    Event_CurrentAction = 0;
    HeadlessFlag = headless;
    Error_Reset();
}

} // namespace

} // namespace game_hooks_test
