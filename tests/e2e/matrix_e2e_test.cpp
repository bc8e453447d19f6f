// The 3D family as an older game meets it through Orvane: a legacy game
// (header major version 1) builds a rotation with matrix_build, applies it
// to a point and tests spheres against the frustum, printing what it gets;
// the same game calling gpu_set_blendmode, which only newer games have,
// fails to load.

#include "e2e_support.h"

namespace {

using namespace e2e;

std::string Num(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
// A call whose arguments are pushes in the call's order; its result stays.
std::string Apply(const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Show() { return "call.i show_debug_message, 1\npopz.v\n"; }

using ThreeD = Orvane;

TEST_F(ThreeD, ALegacyGameBuildsMatricesAndTestsSpheresButHasNoGpuStateBuiltins)
{
    // (1, 0, 0) turned by a z rotation of 90 goes to (0, -1, 0): its y is
    // printed, rounded. Before any frustum_build every plane is zero: a
    // sphere of radius 0 passes and one of radius -1 does not.
    const std::string create =
        Apply("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1), Num(1)}) +
        "pop.v.v self.m\n" + Apply("matrix_transform_vertex", {"push.v self.m\n", Num(1), Num(0), Num(0)}) +
        "pop.v.v self.p\npush.i 1\npush.v self.p[]\n" + "call.i round, 1\n" + Show() +
        Apply("frustum_test_sphere", {Num(0), Num(0), Num(0), Num(0)}) + Show() +
        Apply("frustum_test_sphere", {Num(0), Num(0), Num(0), Num(-1)}) + Show() + Call("game_end");
    const std::string game = "header major 1\nobject o\nevent 0 0 c\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    const RunResult r = Play(game + Code("c", create));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("-1\n1\n0\n"), std::string::npos) << r.console;

    const RunResult refused = Play(game + Code("c", create + Call("gpu_set_blendmode", {1})));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.console.find("Unable to find function gpu_set_blendmode"), std::string::npos)
        << refused.console;
}

} // namespace
