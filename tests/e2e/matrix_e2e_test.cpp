// The 3D family as games meet it through Orvane: a legacy game (header
// major version 1) builds a rotation with matrix_build, applies it to a
// point and tests spheres against the frustum, printing what it gets; the
// same game calling gpu_set_blendmode, which only newer games have, fails to
// load. A newer game draws into a surface through a rotated world matrix and
// with additive blending inside a pushed GPU state, and reads the pixels.

#include "e2e_support.h"

namespace matrix_e2e_test {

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

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Do(const std::string& name, const std::vector<std::string>& args = {}) { return Apply(name, args) + "popz.v\n"; }

TEST_F(ThreeD, ANewerGameTransformsAndBlendsWhatItDrawsIntoASurface)
{
    const std::string s = "push.v self.s\n";
    const std::string rect = "call.i draw_rectangle, 5\npopz.v\n";
    auto box = [&](int x1, int y1, int x2, int y2) { return Int(0) + Num(y2) + Num(x2) + Num(y1) + Num(x1) + rect; };
    const std::string draw =
        Apply("surface_create", {Int(64), Int(64)}) + "pop.v.v self.s\n" + Do("surface_set_target", {s}) +
        Do("draw_clear_alpha", {Int(0), Num(0)}) + Do("draw_set_alpha", {Num(1)}) +
        // A 10 x 20 rectangle turned a quarter by z and moved to (32, 32):
        // it covers x 32 to 52 and y 22 to 32.
        Do("matrix_set", {Int(2), Apply("matrix_build", {Num(32), Num(32), Num(0), Num(0), Num(0), Num(90), Num(1),
                                                         Num(1), Num(1)})}) +
        Do("draw_set_colour", {Int(0x0000FF)}) + box(0, 0, 9, 19) +
        Do("matrix_set", {Int(2), Apply("matrix_build_identity", {})}) +
        // Red 128 and green 128 added where they overlap, in a pushed state.
        Do("gpu_push_state") + Do("gpu_set_blendmode", {Int(1)}) + Do("draw_set_colour", {Int(0x000080)}) +
        box(0, 40, 19, 59) + Do("draw_set_colour", {Int(0x008000)}) + box(10, 40, 29, 59) + Do("gpu_pop_state") +
        Do("surface_reset_target") + Apply("surface_getpixel_ext", {s, Int(42), Int(27)}) + Show() +
        Apply("surface_getpixel_ext", {s, Int(42), Int(40)}) + Show() +
        Apply("surface_getpixel_ext", {s, Int(15), Int(50)}) + Show() +
        Apply("surface_getpixel_ext", {s, Int(5), Int(50)}) + Show() + Apply("gpu_get_blendmode", {}) + Show() +
        Apply("matrix_get", {Int(2)}) + "pop.v.v self.m\npush.i 12\npush.v self.m[]\n" + Show() +
        Do("surface_free", {s});
    gamedata::GameDataBuilder b;
    AddStepDrawnSnapshotGame(b, draw, 64, 64);
    const RunResult r = Run({"-game", WriteGame("game", b)});
    ASSERT_EQ(r.exitCode, 0) << r.console;
    // Opaque red; untouched; red and green added (0xFF008080); red 128 alone
    // (0xFF000080); the normal blend mode back; the identity world matrix.
    EXPECT_NE(r.console.find("4278190335\n0\n4278222976\n4278190208\n0\n0\n"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("ERROR"), std::string::npos) << r.console;
}

} // namespace

} // namespace matrix_e2e_test
