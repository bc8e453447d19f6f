// The temporary files of saves: a save writes a hidden file beside its target
// and renames it over the target; a process killed in between leaves that
// file behind. The next save of the same target removes what a dead writer
// left, and leaves alone a live writer's file and the files of other targets.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/shell/blocking_message.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

namespace save_temporaries_test {

namespace {

using namespace general;
namespace fs = std::filesystem;

class SaveTemporaries : public ::testing::Test {
protected:
    void TearDown() override
    {
        machine_game::EndGame();
    }

    // Plays a game whose one instance saves the game under the name at its
    // creation; runs a few frames.
    void PlaySaving(const std::string& name)
    {
        machine_game::StartGame(sandbox, "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\n"
                                         "roomorder 0\ncode create\n" +
                                             Do("game_save", {Str(name)}) + "exit.i\nend\n");
        int exitCode = 0;
        for (int tick = 0; tick < 4; ++tick) ASSERT_TRUE(Runner_StateMachine(&exitCode));
    }
    std::string SavePath(const std::string& name) const { return sandbox.Save() + "/" + name; }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(SaveTemporaries, TheNextSaveRemovesWhatAKilledSaveLeftOfTheSameTarget)
{
    // A dead writer's file of the target, as big as the save it was writing.
    StorageSandbox::Write(SavePath(".s.sav.Ab12Cd"), std::string(4096, 'x'));
    // A live writer's file: it holds the lock on it until its rename.
    StorageSandbox::Write(SavePath(".s.sav.Live99"), "writing");
    const int live = open(SavePath(".s.sav.Live99").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
    // What belongs to other targets or only looks alike.
    StorageSandbox::Write(SavePath(".t.sav.Ab12Cd"), "other target");
    StorageSandbox::Write(SavePath(".s.sav.Ab12Cd.old"), "not a temporary name");
    StorageSandbox::Write(SavePath(".s.sav.Ab-2Cd"), "not a temporary name");

    PlaySaving("s.sav");
    close(live);

    EXPECT_TRUE(fs::is_regular_file(SavePath("s.sav")));
    EXPECT_FALSE(fs::exists(SavePath(".s.sav.Ab12Cd")));
    EXPECT_TRUE(fs::exists(SavePath(".s.sav.Live99")));
    EXPECT_TRUE(fs::exists(SavePath(".t.sav.Ab12Cd")));
    EXPECT_TRUE(fs::exists(SavePath(".s.sav.Ab12Cd.old")));
    EXPECT_TRUE(fs::exists(SavePath(".s.sav.Ab-2Cd")));
    // The save itself leaves no temporary file.
    int temporaries = 0;
    for (const auto& entry : fs::directory_iterator(sandbox.Save()))
        if (entry.path().filename().string().rfind(".s.sav.", 0) == 0) ++temporaries;
    EXPECT_EQ(temporaries, 3);  // the live writer's and the two look-alikes
}

// A link planted under a temporary name is removed as a name, never
// followed to what it points at.
TEST_F(SaveTemporaries, ALinkUnderATemporaryNameIsNeverFollowed)
{
    const std::string outside = sandbox.Root() + "/outside";
    StorageSandbox::Write(outside, "keep me");
    fs::create_directories(sandbox.Save());
    fs::create_symlink(outside, SavePath(".s.sav.Link00"));

    PlaySaving("s.sav");

    EXPECT_TRUE(fs::is_regular_file(SavePath("s.sav")));
    EXPECT_EQ(StorageSandbox::Read(outside), "keep me");
}

} // namespace

} // namespace save_temporaries_test
