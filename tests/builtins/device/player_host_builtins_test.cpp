// The player-host builtins in running games: zvk_player_run asks for a game
// change that ends the game at the end of the frame, starts the chosen game
// with the first game of the process as its exit game and the chosen folder
// as its save area, and returns to the first game in its own save area when
// that game ends; zvk_player_launch_args reads the launch payload. Games are
// played through the runner's state machine, game change included.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "platform/storage/storage.h"
#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"
#include "tools/gamedata/builder.h"

namespace player_host_builtins_test {

namespace {

using general::Call;
using general::Do;
using general::Local;
using general::Num;
using general::SetLocal;
using general::Str;
using machine_game::Show;

std::string GameSaveId() { return "push.b.v self.game_save_id\n"; }

// Writes a text file of the save area through the game's file builtins.
std::string WriteFile(const std::string& name, const std::string& text)
{
    return Call("file_text_open_write", {Str(name)}) + SetLocal("f") +
           Do("file_text_write_string", {Local("f"), Str(text)}) + Do("file_text_close", {Local("f")});
}

// A game whose one instance runs `create` at its creation and says "<name>
// step" at every step.
std::string Game(const std::string& name, const std::string& create)
{
    return "object o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "code create\n" +
           create + "exit.i\nend\ncode step\n" + Show(Str(name + " step")) + "exit.i\nend\n";
}

// The first game: at its first run it launches another (after a first call
// that the second replaces); when it runs again it says so and ends.
std::string Host(const std::string& firstCall, const std::string& secondCall)
{
    return Game("A", Call("file_exists", {Str("ran")}) + "conv.v.b\nbf first\n" + Show(Str("A again")) +
                         Show(GameSaveId()) + Do("game_end") + "exit.i\nfirst:\n" + WriteFile("ran", "") +
                         Show(Str("A first")) + Show(firstCall) + secondCall + Show(Str("after the call")));
}

std::string PlayerRun(const std::string& game, const std::string& folder)
{
    return Call("zvk_player_run", {Str(game), Str(folder), Num(0), Num(0)});
}

void WriteGame(const std::string& path, const std::string& description)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
    StorageSandbox::Write(path, std::string(bytes.begin(), bytes.end()));
}

// Whether each of `parts` stands in `text`, in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = text.find(part, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "no \"" << part << "\" in order in\n" << text;
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

class PlayerHost : public DeviceGameTest {
protected:
    // Plays from the current command line until the process would exit;
    // the exit code.
    int PlayToExit()
    {
        int exitCode = -1;
        for (int tick = 0; tick < 2000; ++tick)
            if (!Runner_StateMachine(&exitCode)) return exitCode;
        ADD_FAILURE() << "the games did not end";
        return exitCode;
    }
};

TEST_F(PlayerHost, TheLaunchedGameRunsInTheChosenFolderAndTheFirstGameRunsAgainInItsOwn)
{
    const std::string bundle = sandbox.Bundle();
    const std::string save = sandbox.Save();
    WriteGame(bundle + "/b.win",
              Game("B", Show(Str("B")) + Show(GameSaveId()) + Show(Call("parameter_count")) +
                            Show(Call("parameter_string", {Num(0)})) + Show(Call("parameter_string", {Num(1)})) +
                            Show(Call("parameter_string", {Num(2)})) + Show(Call("parameter_string", {Num(3)})) +
                            WriteFile("b.txt", "written by b") + Do("game_end")));
    Start(Host(PlayerRun("nothere.win", "wrong"), Do("zvk_player_run", {Str("b.win"), Str("slot1")})));
    EXPECT_EQ(PlayToExit(), 0);
    const std::string text = console.GameText();
    EXPECT_TRUE(InOrder(text, {"A first\n", "Launching game from zvk_player_run..\n", "0\n",
                               "Launching game from zvk_player_run..\n", "after the call\n", "A step\n",
                               "-game \"" + bundle + "/b.win\" -exit \"" + bundle + "/game.win\"\n", "B\n",
                               save + "/slot1\\\n", "4\n-game\n" + bundle + "/b.win\n-exit\n" + bundle + "/game.win\n",
                               "A again\n", save + "\\\n"}));
    // The game ended at the end of the frame of the call: one step.
    const size_t launched = text.find("after the call\n");
    EXPECT_EQ(text.substr(launched, text.find("B\n", launched) - launched).find("A step\nA step\n"), std::string::npos)
        << text;
    EXPECT_EQ(StorageSandbox::Read(save + "/slot1/b.txt"), "written by b");
    EXPECT_EQ(Occurrences("nothere.win"), 0u) << "the second call replaced the first";
    EXPECT_FALSE(std::filesystem::exists(save + "/wrong"));
    EXPECT_EQ(Storage_AreaPath(StorageArea::Save), save) << "the first game's own save area again";
    EXPECT_EQ(g_Startup.changeFolder, nullptr);
}

TEST_F(PlayerHost, AMissingGameEndsAtItsStartAndTheFirstGameRunsAgain)
{
    const std::string save = sandbox.Save();
    Start(Host(PlayerRun("nothere.win", "slot"), ""));
    EXPECT_EQ(PlayToExit(), 0);
    const std::vector<std::string> messages = Shell_BlockingMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Unable to find game!!: " + save + "/nothere.win");
    EXPECT_TRUE(InOrder(console.GameText(), {"A first\n", "A again\n", save + "\\\n"}));
}

// What one call asks for: the game's path (save area when the file is there
// or nowhere else, else the bundle), the first game to return to and the
// folder in the save area; a name the file layer refuses asks for nothing.
TEST_F(PlayerHost, TheGameAndTheFolderAreMappedIntoTheAreas)
{
    const std::string bundle = sandbox.Bundle();
    const std::string save = sandbox.Save();
    StorageSandbox::Write(bundle + "/b.win", "b");
    StorageSandbox::Write(bundle + "/both.win", "b");
    StorageSandbox::Write(save + "/both.win", "b");
    StorageSandbox::Write(bundle + "/games/c.win", "c");
    StorageSandbox::Write(save + "/saved.win", "s");
    const std::string tooLong(2100, 'n');
    struct Case {
        std::string game, folder;
        std::string target, changeFolder;  // empty: nothing asked for
    };
    const Case cases[] = {
        {"b.win", "slot", bundle + "/b.win", save + "/slot"},
        {"both.win", "slot", save + "/both.win", save + "/slot"},
        {"saved.win", "a/b", save + "/saved.win", save + "/a/b"},
        {"nowhere.win", "slot", save + "/nowhere.win", save + "/slot"},
        {"games\\c.win", "", bundle + "/games/c.win", save},
        {bundle + "/b.win", save + "/slot", bundle + "/b.win", save + "/slot"},
        {"../b.win", "slot", "", ""},
        {"C:\\b.win", "slot", "", ""},
        {tooLong, "slot", "", ""},
        {"b.win", "../up", "", ""},
        {"b.win", "/etc", "", ""},
        {"b.win", tooLong, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game.substr(0, 40) + " in " + c.folder.substr(0, 40));
        const std::string out = Start(CreationGame(Show(PlayerRun(c.game, c.folder))));
        const bool asked = !c.target.empty();
        EXPECT_EQ(Run_GameChangePending, asked);
        EXPECT_STREQ(g_Startup.changeTarget, asked ? c.target.c_str() : nullptr);
        EXPECT_STREQ(g_Startup.changeFolder, asked ? c.changeFolder.c_str() : nullptr);
        EXPECT_STREQ(g_Startup.changeReturn, asked ? (bundle + "/game.win").c_str() : nullptr);
        EXPECT_EQ(out, asked ? "Launching game from zvk_player_run..\n0\n"
                             : "zvk_player_run: the game or folder name is refused; no game is launched\n0\n");
        EndGame();
    }
}

TEST_F(PlayerHost, LaunchArgumentsAreTheLaunchPayload)
{
    struct Case {
        const char* options;
        const char* shown;
    };
    const Case cases[] = {
        {"", "[]"},
        {"zozovodo:level/3", "[level/3]"},
        {"zozovodo://abc/", "[abc]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out =
            Start(CreationGame(Show(Str("[") + Call("zvk_player_launch_args") + "add.v.v\n" + Str("]") + "add.v.v\n")),
                  c.options);
        EXPECT_EQ(out, std::string(c.shown) + "\n");
        EndGame();
    }
}

} // namespace

} // namespace player_host_builtins_test
