// What a game set of the window's GUI does not pass to the game a game
// change starts: the loader returns the GUI's size, maximise mode, scale and
// offset to their defaults. Games are played through the runner's state
// machine, game change included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"
#include "tools/gamedata/builder.h"

namespace game_change_settings_test {
namespace {

using general::Call;
using general::Do;
using general::Num;
using general::Str;
using machine_game::Show;

// Shows a line "=" and then the value.
std::string Report(const std::string& value) { return Show(Str("=")) + Show(value); }

std::string GuiSize() { return Report(Call("display_get_gui_width")) + Report(Call("display_get_gui_height")); }

// A game whose one instance runs `create` at its creation.
std::string Game(const std::string& create)
{
    return "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\ncode create\n" + create +
           "exit.i\nend\n";
}

class GameChangeSettings : public DeviceGameTest {
protected:
    // The values shown after each "=" line, in order.
    std::vector<std::string> Reported() const
    {
        std::vector<std::string> lines, values;
        const std::string text = console.GameText();
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == "=") values.push_back(lines[++i]);
        return values;
    }
};

TEST_F(GameChangeSettings, TheNextGameStartsWithTheDefaultGui)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(Game(GuiSize() + Do("game_end")), &bytes, &error)) << error;
    StorageSandbox::Write(sandbox.Bundle() + "/b.win", std::string(bytes.begin(), bytes.end()));

    // The first game sets a GUI size and launches the second; run again at
    // the second's end, it ends.
    const std::string first =
        Call("file_exists", {Str("ran")}) + "conv.v.b\nbf first\n" + Do("game_end") + "exit.i\nfirst:\n" +
        Call("file_text_open_write", {Str("ran")}) + "call.i file_text_close, 1\npopz.v\n" + GuiSize() +
        Do("display_set_gui_size", {Num(320), Num(200)}) + GuiSize() +
        Do("zvk_player_run", {Str("b.win"), Str(""), Num(0), Num(0)});
    Start(Game(first));
    int exitCode = -1;
    for (int tick = 0; tick < 2000 && Runner_StateMachine(&exitCode); ++tick) {
    }
    g_RunnerState = RUNNER_STATE_FIRST;

    const std::vector<std::string> values = Reported();
    ASSERT_EQ(values.size(), 6u) << console.GameText();
    EXPECT_EQ(values[2], "320");
    EXPECT_EQ(values[3], "200");
    EXPECT_EQ(values[4], values[0]) << "the second game's GUI width is the window's again";
    EXPECT_EQ(values[5], values[1]);
    EXPECT_NE(values[0], "320");
}

} // namespace
} // namespace game_change_settings_test
