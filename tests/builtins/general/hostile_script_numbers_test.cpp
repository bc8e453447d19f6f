// NaN and numbers far beyond any integer, handed by a game's code to
// builtins that turn script numbers into integers: asset indices of the
// prefetch and flush arrays, tile alphas, room instance positions, image
// indices, map keys, snaps and built-in variables that a save writes. Every
// conversion saturates (NaN reads as 0): nothing is undefined (the sanitizer
// build checks float-to-integer casts) and the clamped indices show in the
// messages.

#include <gtest/gtest.h>

#include <limits>
#include <initializer_list>
#include <string>

#include "platform/shell/blocking_message.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

namespace hostile_script_numbers_test {

namespace {

using namespace general;
using machine_game::Show;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A built-in written by the game's code. The builder lists a name as a
// built-in when some code reads it through push.b: kBuiltinNames, which no
// event runs, does so for the names written here.
std::string SetBuiltin(const std::string& name, const std::string& value)
{
    return value + "pop.v.v self." + name + "\n";
}
const std::string kBuiltinNames = [] {
    std::string text = "code builtin_names\n";
    for (const char* name : {"image_index", "sprite_index", "cursor_sprite"})
        text += std::string("push.b.v self.") + name + "\npopz.v\n";
    return text + "exit.i\nend\n";
}();
// A one-element array holding the number.
std::string ArrayOf(double d) { return Call("array_create", {Int32(1), Num(d)}); }

class HostileScriptNumbers : public ::testing::Test {
protected:
    void TearDown() override
    {
        machine_game::EndGame();
    }

    // Plays a game with one sprite and one room whose instance runs the
    // code, then shows "done"; the lines shown.
    std::string Play(const std::string& code)
    {
        machine_game::StartGame(sandbox, "sprite s size 4 4\nobject o\nevent 0 0 create\nroom r0 speed 1000\n"
                                         "instance 0 0 0\nroomorder 0\ncode create\n" +
                                             code + Show(Str("done")) + "exit.i\nend\n" + kBuiltinNames);
        int exitCode = 0;
        for (int tick = 0; tick < 3; ++tick) EXPECT_TRUE(Runner_StateMachine(&exitCode));
        return machine_game::WithoutStartupLines(console.Lines());
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(HostileScriptNumbers, PrefetchAndFlushArraysNameSaturatedIndices)
{
    const std::string shown =
        Play(Do("sprite_prefetch_multi", {ArrayOf(kNaN)}) + Do("sprite_prefetch_multi", {ArrayOf(1e30)}) +
             Do("sprite_flush_multi", {ArrayOf(-1e30)}) + Do("background_flush_multi", {ArrayOf(1e30)}) +
             Do("background_prefetch_multi", {ArrayOf(-1e30)}));
    // NaN reads as index 0, which is the game's one sprite: no message.
    EXPECT_EQ(shown, "sprite_prefetch_multi: Sprite id 2147483647 not found\n"
                     "sprite_flush_multi: Sprite id -2147483648 not found\n"
                     "background_flush_multi: Background id 2147483647 not found\n"
                     "background_prefetch_multi: Background id -2147483648 not found\n"
                     "done\n");
}

TEST_F(HostileScriptNumbers, RoomEditsTakeThem)
{
    const std::string shown = Play(
        Call("background_create_colour", {Int32(4), Int32(4), Int32(255)}) + "pop.v.v local.bg\n" +
        // A tile whose alpha is NaN is made (transparent), as is one of an
        // alpha far beyond 1 (opaque).
        Show(Call("room_tile_add_ext", {Int32(0), Local("bg"), Int32(0), Int32(0), Int32(4), Int32(4), Int32(0),
                                        Int32(0), Int32(0), Num(1), Num(1), Num(kNaN)})) +
        Show(Call("room_tile_add_ext", {Int32(0), Local("bg"), Int32(0), Int32(0), Int32(4), Int32(4), Int32(0),
                                        Int32(0), Int32(0), Num(1), Num(1), Num(1e30)})) +
        // Instance entries at saturated positions.
        Show(Call("room_instance_add", {Int32(0), Num(kNaN), Num(1e30), Int32(0)})) +
        Show(Call("room_instance_add", {Int32(0), Num(-1e30), Num(kNaN), Int32(0)})));
    EXPECT_EQ(shown, "10000001\n10000002\n100002\n100003\ndone\n");
}

TEST_F(HostileScriptNumbers, InstanceFieldsMapKeysAndSavesTakeThem)
{
    const std::string shown = Play(
        // An image index beyond any integer meets the sprite's frame count
        // and the drawing of the instance's own frame.
        SetBuiltin("image_index", Num(1e30)) + SetBuiltin("sprite_index", Int32(0)) +
        SetBuiltin("image_index", Num(1e30)) +
        Do("action_draw_sprite", {Int32(0), Int32(0), Int32(0), Int32(-1)}) +
        // Snaps of a random move.
        Do("action_move_random", {Num(kNaN), Num(1e30)}) +
        // A map whose key is NaN, encoded.
        Call("ds_map_create") + "pop.v.v local.m\n" + Do("ds_map_add", {Local("m"), Num(kNaN), Int32(1)}) +
        Show(Call("json_encode", {Local("m")})) +
        // A save writes the cursor sprite as an integer.
        SetBuiltin("cursor_sprite", Num(1e30)) + Do("game_save", {Str("hostile.sav")}));
    EXPECT_EQ(shown, "{ \"0\": 1.0 }\ndone\n");
}

} // namespace

} // namespace hostile_script_numbers_test
