// The online services in Orvane: with "XboxLive=1" and the package files
// beside the game, the simulated service signs the user in and the game
// hears the sign-in and the account picker; without the files the family's
// names answer the "not available" stub.

#include <fstream>
#include <regex>

#include "tests/e2e/e2e_support.h"

namespace online_e2e_test {

namespace {

using namespace e2e;

std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Found(const std::string& key)
{
    return "push.s \"" + key + "\"\nconv.s.v\npush.b.v self.async_load\ncall.i ds_map_find_value, 2\n";
}
std::string Picker() { return "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\ncall.i xboxone_show_account_picker, 2\n"; }

// Each System event shows its type and opens the picker (which answers -1
// once the user is signed in); the picker's Dialog event ends the game.
std::string PickerGame()
{
    return "object o\nevent 0 0 o_create\nevent 7 75 o_system\nevent 7 63 o_dialog\nroom r0 speed 1000\n"
           "instance 0 0 0\nroomorder 0\n" +
           Code("o_create", Show("call.i xboxone_get_user_count, 0\n")) +
           Code("o_system", Say("system") + Show(Found("event_type")) + Say("picker") + Show(Picker())) +
           Code("o_dialog", Say("dialog") + Show(Found("type")) + Show(Found("pad_index")) + Call("game_end"));
}

class Online : public Orvane {
protected:
    std::string Write(bool package)
    {
        const std::string path = WriteDescription("game", PickerGame());
        std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\nXboxLive=1\n";
        if (package) {
            std::ofstream(root / "bundle" / "xboxservices.config")
                << R"({"users": [{"id": "2533274790395904", "gamertag": "Player", "silentSignIn": "failure"}]})";
            std::ofstream(root / "bundle" / "Microsoft.Xbox.Services.dll") << "";
        }
        return path;
    }
};

TEST_F(Online, TheSignInAndThePickerReachTheGame)
{
    const RunResult r = Run({"-game", Write(true)});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // The silent sign-in fails; the picker opened then signs the user in,
    // and its Dialog event follows the sign-in's System event.
    const std::regex order("system\nuser sign in failed\npicker\n[0-9]+\nXbox Live sign-in succeeded\nsystem\n"
                           "user signed in\npicker\n-1\ndialog\nxboxone_accountpicker\n-1\n");
    EXPECT_TRUE(std::regex_search(r.console, order)) << r.console;
    EXPECT_EQ(Count(r.console, "Silent Xbox Live sign-in failed\n"), 1u) << r.console;
    EXPECT_EQ(Count(r.console, "not available"), 0u) << r.console;
}

TEST_F(Online, WithoutThePackageTheNamesAreNotAvailable)
{
    const std::string description = "object o\nevent 0 0 o_create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                                    Code("o_create", Show("call.i xboxone_get_user_count, 0\n") +
                                                         Show("call.i uwp_was_terminated, 0\n") + Call("game_end"));
    const std::string path = WriteDescription("game", description);
    std::ofstream(root / "bundle" / "options.ini") << "[RovURI]\nDebugOutputFile=1\nXboxLive=1\n";
    const RunResult r = Run({"-game", path});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Function not available without Xbox Live\n-1\n0\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace online_e2e_test
