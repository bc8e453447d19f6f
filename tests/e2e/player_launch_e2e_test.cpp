// A player host end to end: the real Orvane plays a first game that starts
// a second one with zvk_player_run in a save folder of its choosing; the
// second writes what it saw (its save area and its command line) into a
// file there and ends; the first game then runs again in its own save area,
// reads that file and shows it. The second game's console goes to its own
// folder, which the console tool does not read: what it saw reaches the
// test through its file.

#include "e2e_support.h"
#include "game_code.h"

namespace player_launch_e2e_test {

namespace {

using namespace e2e;
using namespace e2e::code;

std::string GameSaveId() { return "push.b.v self.game_save_id\n"; }

std::string WriteLine(const std::string& value)
{
    return Do(Fn("file_text_write_string", {Var("f"), value})) + Do(Fn("file_text_writeln", {Var("f")}));
}
std::string ShowLine() { return Show(Fn("file_text_read_string", {Var("f")})) + Do(Fn("file_text_readln", {Var("f")})); }

std::string OneInstanceGame(const std::string& create)
{
    return "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" + Code("create", create);
}

// The save folder of the game whose file stem is `stem` (a per-game folder
// under the data home), or "" when there is none.
std::string SaveFolderOf(const fs::path& dataHome, const std::string& stem)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dataHome / "orvane", ec))
        if (entry.path().filename().string().rfind(stem + "-", 0) == 0) return entry.path().string();
    return "";
}

TEST_F(Orvane, APlayerHostLaunchesAGameInItsFolderAndRunsAgainWhenItEnds)
{
    // The launched game: its save area and its command line, into a file.
    std::string launched = Set("f", Fn("file_text_open_write", {Text("seen.txt")})) + WriteLine(GameSaveId()) +
                           WriteLine(Fn("parameter_count"));
    for (int i = 0; i < 4; ++i) launched += WriteLine(Fn("parameter_string", {Number(i)}));
    launched += Do(Fn("file_text_close", {Var("f")})) + Call("game_end");
    WriteDescription("b", OneInstanceGame(launched));

    // The host: at its first run it marks its own save area and launches
    // (a first request, which the second replaces); at its second it shows
    // its save area and what the launched game saw.
    const std::string again = Say("host again") + Show(GameSaveId()) +
                              Set("f", Fn("file_text_open_read", {Text("slot1/seen.txt")})) + ShowLine() +
                              ShowLine() + ShowLine() + ShowLine() + ShowLine() + ShowLine() +
                              Do(Fn("file_text_close", {Var("f")})) + Call("game_end") + "exit.i\n";
    const std::string first =
        Set("f", Fn("file_text_open_write", {Text("ran")})) + Do(Fn("file_text_close", {Var("f")})) +
        Say("host first") + Show(Fn("zvk_player_launch_args")) +
        Show(Fn("zvk_player_run", {Text("elsewhere.win"), Text("wrong"), Number(0), Number(0)})) +
        Show(Fn("zvk_player_run", {Text("b.win"), Text("slot1"), Number(0), Number(0)})) + Say("after the call");
    const std::string host =
        Fn("file_exists", {Text("ran")}) + "conv.v.b\nbf first\n" + again + "first:\n" + first;
    const std::string hostPath = WriteDescription("a", OneInstanceGame(host));

    const RunResult r = Run({"-game", hostPath, "zozovodo://level/3/"});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string bundle = (root / "bundle").string();
    const std::string save = SaveFolderOf(root / "data", "a");
    ASSERT_FALSE(save.empty());
    EXPECT_NE(r.console.find("host first\nlevel/3\nLaunching game from zvk_player_run..\n0\n"
                             "Launching game from zvk_player_run..\n0\nafter the call\n"),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("host again\n" + save + "\\\n" + save + "/slot1\\\n4\n-game\n" + bundle +
                             "/b.win\n-exit\n" + bundle + "/a.win\n"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("elsewhere.win"), std::string::npos) << "the second request replaced the first";
    EXPECT_TRUE(fs::exists(save + "/slot1/seen.txt"));
    EXPECT_TRUE(fs::exists(save + "/ran"));
    EXPECT_FALSE(fs::exists(save + "/wrong"));
    // Nothing of the launched game lands in a save area of its own.
    const std::string own = SaveFolderOf(root / "data", "b");
    EXPECT_TRUE(own.empty() || !fs::exists(own + "/seen.txt")) << own;
}

}  // namespace

} // namespace player_launch_e2e_test
