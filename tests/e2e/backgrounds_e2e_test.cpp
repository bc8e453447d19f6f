// Orvane end to end: a game's code makes a background, saves it as a PNG
// file, which lands in the game's save area, loads the file back as a new
// background, and asks the font and sound builtins about what it made.

#include "e2e_support.h"

namespace {

using namespace e2e;

// Shows the result of a call whose arguments are given as assembly pushes
// (in the call's order).
std::string ShowCall(const std::string& name, const std::vector<std::string>& pushes)
{
    std::string text;
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(pushes.size()) +
           "\ncall.i show_debug_message, 1\npopz.v\n";
}
std::string Int(int i) { return "push.i " + std::to_string(i) + "\nconv.i.v\n"; }
std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }

using Backgrounds = Orvane;

TEST_F(Backgrounds, SavedBackgroundLandsInTheSaveAreaAndLoadsBack)
{
    const std::string create =
        ShowCall("background_create_gradient", {Int(6), Int(4), Int(0), Int(0xFFFFFF), Int(0)}) +
        Text("shots/grad.png") + Int(0) + "call.i background_save, 2\npopz.v\n" +
        ShowCall("background_add", {Text("shots/grad.png"), Int(0), Int(0)}) +
        ShowCall("background_get_width", {Int(1)}) + ShowCall("background_get_height", {Int(1)}) +
        ShowCall("background_get_name", {Int(1)}) + ShowCall("font_get_dynamic_texture_size", {}) +
        ShowCall("sound_delete", {Int(0)}) + Call("game_end");
    const RunResult r = Play("object o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("c", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("0\n1\n6\n4\n__newbackground1\n1024\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("Trying to delete non-existing sound."), std::string::npos) << r.console;
    bool saved = false;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
        if (entry.path().filename() == "grad.png" && entry.path().parent_path().filename() == "shots") saved = true;
    EXPECT_TRUE(saved) << "the PNG file is in the save area";
    EXPECT_FALSE(fs::exists(root / "bundle" / "shots" / "grad.png"));
}

} // namespace
