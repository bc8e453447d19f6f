// object_delete in a running game: an object whose instances still live,
// wherever the room keeps them, stays in place and the call answers as for a
// missing object; an object without instances goes. The game ends afterwards
// as the shutdown ends it, so that every instance leaves its object's lists
// (the sanitizer build catches a definition freed under them).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/machine_game.h"
#include "tests/support/storage_sandbox.h"

namespace object_delete_test {

namespace {

using namespace general;
using machine_game::Show;

constexpr const char* kMissing = "Trying to delete non-existing object.";

// Shows what object_delete(index) answers, then whether the object exists.
std::string TryDelete(int index)
{
    return Show(Call("object_delete", {Int32(index)})) + Show(Call("object_exists", {Int32(index)}));
}

std::string Code(const std::string& name, const std::string& body) { return "code " + name + "\n" + body + "exit.i\nend\n"; }

struct DeleteCase {
    const char* name;
    std::string game;
    // The first lines the code showed.
    std::string shown;
    bool reported;
};

class ObjectDelete : public ::testing::TestWithParam<DeleteCase> {
protected:
    void TearDown() override
    {
        machine_game::EndGame();
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_P(ObjectDelete, StaysWhileAnInstanceLivesAndGoesOtherwise)
{
    const DeleteCase& c = GetParam();
    // Reports go to the console only, as "-headless" has them: a shown error
    // box would end the game there.
    HeadlessFlag = true;
    machine_game::StartGame(sandbox, c.game);
    int exitCode = 0;
    for (int tick = 0; tick < 4; ++tick) ASSERT_TRUE(Runner_StateMachine(&exitCode));
    const std::string text = machine_game::WithoutStartupLines(console.Lines());
    EXPECT_EQ(text.find(kMissing) != std::string::npos, c.reported) << text;
    // What the code showed: its lines of numbers.
    std::string shown;
    for (const std::string& line : console.Lines())
        if (!line.empty() && line.find_first_not_of("-0123456789\n") == std::string::npos) shown += line;
    EXPECT_EQ(shown.substr(0, c.shown.size()), c.shown) << text;
    // Ending the game deletes every instance, which leaves its object's
    // lists and its ancestors'.
    machine_game::EndGame();
}

// Objects are indexed in the order written; "k" is the object whose code
// asks for the deletion.
const DeleteCase kCases[] = {
    {"OwnInstance",
     "object t\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
         Code("create", TryDelete(0)),
     "0\n1\n", true},
    {"ActiveInstanceOfAnotherObject",
     "object t\nobject k\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\ninstance 1 0 0\nroomorder 0\n" +
         Code("create", TryDelete(0)),
     "0\n1\n", true},
    // Deactivated at creation; the Step event asks once the deactivation
    // has moved it to the room's deactivated list.
    {"DeactivatedInstance",
     "object t\nobject k\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000\ninstance 0 0 0\ninstance 1 0 0\n"
     "roomorder 0\n" +
         Code("create", Do("instance_deactivate_object", {Int32(0)})) + Code("step", TryDelete(0)),
     "0\n1\n", true},
    // The persistent first room keeps its instance of t while the
    // persistent k goes on to the second room and asks there.
    {"InstanceKeptInAPersistentRoom",
     "object t\nobject k persistent\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 1000 persistent\n"
     "instance 0 0 0\ninstance 1 0 0\nroom r1 speed 1000\nroomorder 0 1\n" +
         Code("create", Do("room_goto_next")) + Code("step", TryDelete(0)),
     "0\n1\n", true},
    // An instance of a child sits in its parent's list of all instances.
    {"InstanceOfADescendant",
     "object p\nobject c parent 0\nobject k\nevent 0 0 create\nroom r0 speed 1000\ninstance 1 0 0\n"
     "instance 2 0 0\nroomorder 0\n" +
         Code("create", TryDelete(0)),
     "0\n1\n", true},
    {"NoInstance",
     "object t\nobject k\nevent 0 0 create\nroom r0 speed 1000\ninstance 1 0 0\nroomorder 0\n" +
         Code("create", TryDelete(0)),
     "1\n0\n", false},
    // The parent of an object without instances goes; the child keeps
    // working without it.
    {"ParentOfAnObjectWithoutInstances",
     "object p\nobject c parent 0\nobject k\nevent 0 0 create\nroom r0 speed 1000\ninstance 2 0 0\nroomorder 0\n" +
         Code("create", TryDelete(0) + Show(Call("object_get_parent", {Int32(1)})) +
                            Do("action_create_object", {Int32(1), Int32(0), Int32(0)})),
     "1\n0\n0\n", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ObjectDelete, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace object_delete_test
