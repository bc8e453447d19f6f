// Screen saving as a game meets it through Orvane: action_snapshot with an
// empty name reports the non-fatal error and the game goes on.

#include "e2e_support.h"

namespace images_e2e_test {

namespace {

using namespace e2e;

TEST_F(Orvane, SnapshotWithAnEmptyNameReportsAndTheGameGoesOn)
{
    const RunResult r = Play("object o\nevent 0 0 oc\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
                             Code("oc", "push.s \"\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\n" +
                                            Say("after the snapshot") + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string from = From(r.console, "Trying to save screen to empty image file name.");
    EXPECT_NE(from, "") << r.console;
    EXPECT_NE(from.find("after the snapshot\n"), std::string::npos) << r.console;
}

} // namespace

} // namespace images_e2e_test
