// The physics builtins as a game calls them: the family's registration,
// joint ids and selectors, joints going with their bodies (gears first),
// the misuse reports of joint, fixture and world builtins, and impulses
// and fixture values on bodies.
//
// The world's scale is 0.1 metres per pixel throughout, without gravity
// unless a case says otherwise.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "runner/run/builtin_families.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/physics/physics_builtins.h"
#include "runner/physics/physics_joint.h"
#include "tests/physics/physics_game.h"
#include "tests/support/console_capture.h"
#include "tests/support/registration_table.h"

namespace {

using namespace physics_game;

constexpr double kPi = 3.14159265358979;

std::string LastError() { return ErrorLast != nullptr ? std::string(ErrorLast->Text()) : std::string(); }

// A call with number arguments whose result is shown.
std::string ShowCall(const std::string& name, std::initializer_list<double> args = {})
{
    std::string text = Do(name, args);
    text.resize(text.size() - std::string("popz.v\n").size());
    return text + "call.i show_debug_message, 1\npopz.v\n";
}

// The numbers the game showed, one a line (other lines left out).
std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        const double value = std::strtod(line.c_str(), &end);
        if (!line.empty() && *end == '\0') out.push_back(value);
    }
    return out;
}

// Objects: 0 ball (a circle of radius 8 px, density 1), 1 doomed (the same,
// destroying itself in its first step when `doom`), 2 plain (no body), 3 ctl (runs the
// case's code in its Create event and `step` in its Step event), 4 never
// (no instance). Instances: 100001 doomed at (100, 100), 100002 ball at
// (200, 100), 100003 plain, 100004 ctl.
std::string JointGame(const std::string& create, const std::string& step = "", bool world = true,
                      bool doom = false)
{
    return "header major 1\n" + Circle("ball", 8, 1) + Circle("doomed", 8, 1) + (doom ? "event 3 0 die\n" : "") +
           "object plain sprite 0\nobject ctl\nevent 0 0 go\nevent 3 0 tick\nobject never\n" +
           "room r0 speed 60" + (world ? " physics 0 0 0.1" : "") +
           "\ninstance 1 100 100\ninstance 0 200 100\ninstance 2 300 300\ninstance 3 0 0\nroomorder 0\n" +
           Code("go", create) + Code("tick", step) + Code("die", Do("instance_destroy"));
}

class PhysicsBuiltins : public ::testing::Test {
protected:
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) Run_FrameStep();
    }
    ConsoleCapture console;
};

TEST(PhysicsFamily, RegistersTheNamesInOrderAfterItsProgressLine)
{
    static const char* const kTable =
        "physics_world_create 1 1  physics_world_gravity 2 1  physics_world_update_speed 1 1\n"
        "physics_world_update_iterations 1 1  physics_world_draw_debug 1 1  physics_pause_enable 1 1\n"
        "physics_fixture_create 0 1  physics_fixture_set_kinematic 1 1  physics_fixture_set_awake 2 1\n"
        "physics_fixture_set_density 2 1  physics_fixture_set_restitution 2 1  physics_fixture_set_friction 2 1\n"
        "physics_fixture_set_collision_group 2 1  physics_fixture_set_sensor 2 1\n"
        "physics_fixture_set_linear_damping 2 1  physics_fixture_set_angular_damping 2 1\n"
        "physics_fixture_set_circle_shape 2 1  physics_fixture_set_box_shape 3 1\n"
        "physics_fixture_set_edge_shape 5 1  physics_fixture_set_polygon_shape 1 1\n"
        "physics_fixture_set_chain_shape 2 1  physics_fixture_add_point 3 1  physics_fixture_bind 2 1\n"
        "physics_fixture_bind_ext 4 1  physics_fixture_delete 1 1  physics_apply_force 4 1\n"
        "physics_apply_impulse 4 1  physics_apply_angular_impulse 1 1  physics_apply_local_force 4 1\n"
        "physics_apply_local_impulse 4 1  physics_apply_torque 1 1  physics_mass_properties 4 1\n"
        "physics_draw_debug 0 1  physics_test_overlap 4 1  physics_remove_fixture 2 1\n"
        "physics_get_friction 1 1  physics_get_density 1 1  physics_get_restitution 1 1\n"
        "physics_set_friction 2 1  physics_set_density 2 1  physics_set_restitution 2 1\n"
        "physics_joint_distance_create 7 1  physics_joint_rope_create 8 1  physics_joint_revolute_create 11 1\n"
        "physics_joint_prismatic_create 13 1  physics_joint_pulley_create 12 1  physics_joint_wheel_create 12 1\n"
        "physics_joint_gear_create 5 1  physics_joint_weld_create 8 1  physics_joint_friction_create 7 0\n"
        "physics_joint_enable_motor 2 1  physics_joint_get_value 2 1  physics_joint_set_value 3 1\n"
        "physics_joint_delete 1 1\n";
    Code_Function_FreeAll();
    InitPhysicsFunctions();
    ExpectRegisteredInOrder(kTable, 54);

    // At game start: after the data-structure family, before the buffers.
    Code_Function_FreeAll();
    InitTESLFunctions();
    int32_t first = -1, last = -1, ds = -1, buffer = -1;
    ASSERT_TRUE(Code_Function_Find("physics_world_create", &first));
    ASSERT_TRUE(Code_Function_Find("physics_joint_delete", &last));
    ASSERT_TRUE(Code_Function_Find("ds_list_create", &ds));
    ASSERT_TRUE(Code_Function_Find("buffer_create", &buffer));
    EXPECT_EQ(last - first, 53);
    EXPECT_LT(ds, first);
    EXPECT_GT(buffer, last);
}

// Ids count up from 1 and are never given again; selectors that do not
// apply read 0 and change nothing; lengths are pixels out and metres in;
// revolute limits read back in degrees; a gear needs revolute or prismatic
// joints and goes first when one of them is deleted.
TEST_F(PhysicsBuiltins, JointIdsAndSelectors)
{
    const double a = 100001, b = 100002;
    Play(JointGame(ShowCall("physics_joint_distance_create", {a, b, 100, 100, 200, 100, 0}) +
                   ShowCall("physics_joint_get_value", {1, 15}) + Do("physics_joint_set_value", {1, 15, 2}) +
                   ShowCall("physics_joint_get_value", {1, 15}) + ShowCall("physics_joint_get_value", {1, 7}) +
                   Do("physics_joint_set_value", {1, 7, 5}) + ShowCall("physics_joint_get_value", {1, 7}) +
                   ShowCall("physics_joint_get_value", {1, 25}) + Do("physics_joint_delete", {1}) +
                   ShowCall("physics_joint_revolute_create", {a, b, 150, 100, -45, 45, 1, 0, 0, 0, 0}) +
                   ShowCall("physics_joint_get_value", {2, 19}) + ShowCall("physics_joint_get_value", {2, 20}) +
                   ShowCall("physics_joint_prismatic_create", {a, b, 150, 100, 1, 0, -10, 10, 1, 0, 0, 0, 0}) +
                   ShowCall("physics_joint_gear_create", {a, b, 2, 3, 1}) +
                   ShowCall("physics_joint_distance_create", {a, b, 100, 100, 200, 100, 0}) +
                   ShowCall("physics_joint_gear_create", {a, b, 2, 5, 1}) + Do("physics_joint_delete", {2})));
    const std::vector<double> want = {1, 100, 20, 0, 0, 0, 2, -45, 45, 3, 4, 5, -1};
    const std::vector<double> got = Numbers(console.Text());
    ASSERT_EQ(got.size(), want.size()) << console.Text();
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << "line " << i;
    // The gear of the deleted revolute joint went before it; the prismatic
    // joint stays and no longer names it.
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(PhysicsJointMap_Find(2), nullptr);
    EXPECT_EQ(PhysicsJointMap_Find(4), nullptr);
    ASSERT_NE(PhysicsJointMap_Find(3), nullptr);
    EXPECT_TRUE(PhysicsJointMap_Find(3)->m_gears.empty());
    ASSERT_NE(PhysicsJointMap_Find(5), nullptr);
    EXPECT_EQ(g_Physics.joints.size(), 2u);
}

// An instance destroyed with two joints and a gear on its body takes all
// their ids; deleting them afterwards does nothing, reading them reports.
TEST_F(PhysicsBuiltins, DestroyedBodyTakesItsJointsAndGears)
{
    const double a = 100001, b = 100002;
    Play(JointGame(ShowCall("physics_joint_revolute_create", {a, b, 150, 100, 0, 0, 0, 0, 0, 0, 0}) +
                       ShowCall("physics_joint_prismatic_create", {a, b, 150, 100, 0, 1, 0, 0, 0, 0, 0, 0, 0}) +
                       ShowCall("physics_joint_gear_create", {a, b, 1, 2, 1}),
                   Do("physics_joint_delete", {1}) + Do("physics_joint_delete", {2}) +
                       Do("physics_joint_delete", {3}),
                   true, true));
    EXPECT_EQ(Numbers(console.Text()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(g_Physics.joints.size(), 3u);
    Frames(2);
    EXPECT_EQ(Instance(100001), nullptr);
    EXPECT_TRUE(g_Physics.joints.empty());
    EXPECT_EQ(LastError(), "");
}

// Misuse: the message and the answer. `world` false plays a room without a
// world.
struct MisuseCase {
    const char* name;
    std::string code;  // leaves one value to show
    bool world;
    const char* message;
    double result;
};

class Misuse : public PhysicsBuiltins, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(Misuse, ReportsAndAnswersTheDefault)
{
    const MisuseCase& c = GetParam();
    Play(JointGame(c.code, "", c.world));
    EXPECT_NE(LastError().find(c.message), std::string::npos) << LastError();
    const std::vector<double> got = Numbers(console.Text());
    ASSERT_EQ(got.size(), 1u) << console.Text();
    EXPECT_EQ(got[0], c.result);
    EXPECT_TRUE(g_Physics.joints.empty());
}

std::string Shown(const std::string& name, std::initializer_list<double> args) { return ShowCall(name, args); }

const char* const kNoBody = "The instance does not have an associated physics representation";
const char* const kNoWorld = "The current room does not have a physics world representation";

INSTANTIATE_TEST_SUITE_P(
    Table, Misuse,
    ::testing::Values(
        // Object 4 has no instance: its index is reported.
        MisuseCase{"NoInstance", Shown("physics_joint_revolute_create", {-1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true,
                   "Unable to find instance: 4", -1},
        MisuseCase{"NoSecondInstance", Shown("physics_joint_distance_create", {100002, 100099, 0, 0, 0, 0, 0}),
                   true, "Unable to find instance: 100099", -1},
        MisuseCase{"DistanceNoBody", Shown("physics_joint_distance_create", {100003, 100002, 0, 0, 0, 0, 0}), true,
                   "physics_joint_distance_create: An instance does not", -1},
        MisuseCase{"RopeNoBody", Shown("physics_joint_rope_create", {100002, 100003, 0, 0, 0, 0, 10, 0}), true,
                   "physics_rope_distance_create: An instance does not", -1},
        MisuseCase{"WheelNoBody",
                   Shown("physics_joint_wheel_create", {100003, 100002, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}), true,
                   "physics_joint_wheel_create: An instance does not", -1},
        MisuseCase{"WeldNoBody", Shown("physics_joint_weld_create", {100003, 100002, 0, 0, 0, 0, 0, 0}), true,
                   "physics_joint_weld_create: An instance does not", -1},
        MisuseCase{"FrictionNoBody", Shown("physics_joint_friction_create", {100003, 100002, 0, 0, 1, 1, 0}),
                   true, "physics_joint_friction_create: An instance does not", -1},
        MisuseCase{"NoBodyNoWorld", Shown("physics_joint_distance_create", {100003, 100004, 0, 0, 0, 0, 0}),
                   false, kNoWorld, -1},
        MisuseCase{"UnknownJointGear", Shown("physics_joint_gear_create", {100001, 100002, 7, 8, 1}), true,
                   "A joint does not exist", -1},
        MisuseCase{"UnknownFixture", Shown("physics_fixture_bind", {9, 100002}), true,
                   "The physics fixture does not exist", -1},
        MisuseCase{"BindWithoutWorld",
                   Do("physics_fixture_create") + Shown("physics_fixture_bind", {1, 100002}), false,
                   "Cannot bind a fixture if no physics world exists for the current room", -1},
        MisuseCase{"FrictionWithoutBody", Shown("physics_get_friction", {5}), true, kNoBody, -1},
        MisuseCase{"PauseWithoutWorld", Do("physics_pause_enable", {1}) + Shown("physics_fixture_create", {}), false,
                   "physics_pause_enable() The current room does not have a physics world representation", 1}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });

// An impulse J at the centre of mass adds J / mass to the velocity, an
// angular impulse L adds L / inertia to the angular velocity; a fixture's
// friction reads back, an id the body does not have reads 0.
TEST_F(PhysicsBuiltins, ImpulsesAndFixtureValues)
{
    Play("header major 1\n" + Circle("kicked", 8, 2) + "event 0 0 kick\nroom r0 speed 60 physics 0 0 0.1\n" +
         "instance 0 100 100\nroomorder 0\n" +
         Code("kick", Do("physics_apply_impulse", {100, 100, 3, 0}) + Do("physics_apply_angular_impulse", {0.5}) +
                          ShowCall("physics_get_friction", {5}) + Do("physics_set_friction", {0, 0.25}) +
                          ShowCall("physics_get_friction", {0})));
    const double mass = Real(100001, "phy_mass");
    const double inertia = Real(100001, "phy_inertia");
    EXPECT_NEAR(mass, 2 * kPi * 0.8 * 0.8, 1e-4);
    // Pixels per second.
    EXPECT_NEAR(Real(100001, "phy_linear_velocity_x"), 3 / mass / 0.1, 1e-3);
    EXPECT_NEAR(std::fabs(Real(100001, "phy_angular_velocity")), 0.5 / inertia * 180 / kPi, 1e-2);
    const std::vector<double> got = Numbers(console.Text());
    ASSERT_EQ(got.size(), 2u) << console.Text();
    EXPECT_EQ(got[0], 0);
    EXPECT_NEAR(got[1], 0.25, 1e-6);
}

// A force acts in the first sub-step of a frame only: 60 N on a body made
// 1 kg by physics_mass_properties, update speed 60 and frame rate 30, adds
// 1 m/s in the frame. Fixture definition ids go on counting after a
// delete, from the ids that bodies made for objects took.
TEST_F(PhysicsBuiltins, ForceActsInTheFirstSubStepOnly)
{
    Play("header major 1\n" + Circle("pushed", 8, 2) + "event 0 0 push\nroom r0 speed 30 physics 0 0 0.1\n" +
         "instance 0 100 100\nroomorder 0\n" +
         Code("push", Do("physics_world_update_speed", {60}) + Do("physics_mass_properties", {1, 0, 0, 0.5}) +
                          Do("physics_apply_force", {100, 100, 60, 0}) + ShowCall("physics_fixture_create") +
                          Do("physics_fixture_delete", {2}) + ShowCall("physics_fixture_create")));
    EXPECT_NEAR(Real(100001, "phy_mass"), 1.0, 1e-6);
    EXPECT_NEAR(Real(100001, "phy_inertia"), 0.5, 1e-6);
    Frames(1);
    EXPECT_NEAR(Real(100001, "phy_linear_velocity_x"), 1.0 / 0.1, 1e-3);
    Frames(1);
    EXPECT_NEAR(Real(100001, "phy_linear_velocity_x"), 1.0 / 0.1, 1e-3);
    // The instance's own body took definition id 1 for a moment.
    EXPECT_EQ(Numbers(console.Text()), (std::vector<double>{2, 3}));
}

// A weld of reference angle 90 turns the bodies 90 degrees apart and holds
// them so.
TEST_F(PhysicsBuiltins, WeldTurnsItsBodiesToTheReferenceAngle)
{
    const double a = 100001, b = 100002;
    Play(JointGame(ShowCall("physics_joint_weld_create", {a, b, 150, 100, 90, 0, 0, 0})));
    Frames(120);
    const double turned = Real(100002, "phy_rotation") - Real(100001, "phy_rotation");
    EXPECT_NEAR(std::fabs(std::remainder(turned, 360.0)), 90.0, 0.5);
}

TEST_F(PhysicsBuiltins, RopeKeepsItsAnchorsAtMostItsLengthApart)
{
    const double a = 100001, b = 100002;
    // The rope's length is 150 pixels; the anchors start 100 apart and one
    // ball is sent away from the other at 200 pixels a second.
    Play(JointGame(ShowCall("physics_joint_rope_create", {a, b, 100, 100, 200, 100, 150, 0})));
    ASSERT_TRUE(Put(Instance(100001), "phy_linear_velocity_x", -200));
    double longest = 0;
    for (int i = 0; i < 120; ++i) {
        Frames(1);
        longest = std::max(longest, std::hypot(Real(100002, "phy_position_x") - Real(100001, "phy_position_x"),
                                               Real(100002, "phy_position_y") - Real(100001, "phy_position_y")));
    }
    EXPECT_GT(longest, 140.0);
    EXPECT_LT(longest, 150.0 + 0.05 / 0.1);
}

} // namespace
