// The physics builtins as a game calls them: the family's registration,
// joint ids and selectors, joints going with their bodies (gears first),
// the misuse reports of joint, fixture and world builtins, and impulses
// and fixture values on bodies.
//
// The world's scale is 0.1 metres per pixel throughout, without gravity
// unless a case says otherwise.

#include <gtest/gtest.h>

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>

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

namespace physics_builtins_test {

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
        "physics_joint_delete 1 1\n"
        // The particle builtins; the group shapes take one argument more
        // than they read.
        "physics_particle_create 8 1  physics_particle_delete 1 1  physics_particle_delete_region_circle 3 0\n"
        "physics_particle_delete_region_box 4 0  physics_particle_delete_region_poly 1 0\n"
        "physics_particle_set_flags 2 0  physics_particle_set_category_flags 2 0  physics_particle_draw 4 1\n"
        "physics_particle_draw_ext 9 1  physics_particle_count 0 1  physics_particle_get_data 2 1\n"
        "physics_particle_get_data_particle 3 1  physics_particle_group_begin 12 1\n"
        "physics_particle_group_circle 2 1  physics_particle_group_box 3 1  physics_particle_group_polygon 1 1\n"
        "physics_particle_group_add_point 3 1  physics_particle_group_end 0 1  physics_particle_group_join 2 1\n"
        "physics_particle_group_delete 1 1  physics_particle_group_count 1 1  physics_particle_group_get_data 3 1\n"
        "physics_particle_group_get_mass 1 0  physics_particle_group_get_inertia 1 0\n"
        "physics_particle_group_get_centre_x 1 0  physics_particle_group_get_centre_y 1 0\n"
        "physics_particle_group_get_vel_x 1 0  physics_particle_group_get_vel_y 1 0\n"
        "physics_particle_group_get_ang_vel 1 0  physics_particle_group_get_x 1 0  physics_particle_group_get_y 1 0\n"
        "physics_particle_group_get_angle 1 0  physics_particle_set_group_flags 2 0\n"
        "physics_particle_get_group_flags 1 0  physics_particle_get_max_count 0 0  physics_particle_get_radius 0 0\n"
        "physics_particle_get_density 0 0  physics_particle_get_damping 0 0  physics_particle_get_gravity_scale 0 0\n"
        "physics_particle_set_max_count 1 0  physics_particle_set_radius 1 0  physics_particle_set_density 1 0\n"
        "physics_particle_set_damping 1 0  physics_particle_set_gravity_scale 1 0\n";
    Code_Function_FreeAll();
    InitPhysicsFunctions();
    ExpectRegisteredInOrder(kTable, 98);

    // At game start: after the data-structure family, before the buffers.
    Code_Function_FreeAll();
    InitTESLFunctions();
    int32_t first = -1, last = -1, ds = -1, buffer = -1;
    ASSERT_TRUE(Code_Function_Find("physics_world_create", &first));
    ASSERT_TRUE(Code_Function_Find("physics_particle_set_gravity_scale", &last));
    ASSERT_TRUE(Code_Function_Find("ds_list_create", &ds));
    ASSERT_TRUE(Code_Function_Find("buffer_create", &buffer));
    EXPECT_EQ(last - first, 97);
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
    // Box2D's angles grow clockwise on the screen (y grows downwards).
    EXPECT_NEAR(Real(100001, "phy_angular_velocity"), 0.5 / inertia * 180 / kPi, 1e-2);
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
// them so: body B stands at -90 degrees from body A in Box2D's angles, 90
// degrees of image_angle on the screen.
TEST_F(PhysicsBuiltins, WeldTurnsItsBodiesToTheReferenceAngle)
{
    const double a = 100001, b = 100002;
    Play(JointGame(ShowCall("physics_joint_weld_create", {a, b, 150, 100, 90, 0, 0, 0})));
    Frames(120);
    const double turned = Real(100002, "phy_rotation") - Real(100001, "phy_rotation");
    EXPECT_NEAR(std::remainder(turned, 360.0), -90.0, 0.5);
    const double shown = Real(100002, "image_angle") - Real(100001, "image_angle");
    EXPECT_NEAR(std::remainder(shown, 360.0), 90.0, 0.5);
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

namespace {

// A new fixture definition kept in global.f (bodies made for objects take
// ids from the same counter), and calls whose first argument it is.
std::string NewFixture() { return "call.i physics_fixture_create, 0\npop.v.v global.f\n"; }
std::string OnFixture(const std::string& name, std::initializer_list<double> rest = {}, bool show = false)
{
    std::string text;
    for (auto it = std::rbegin(rest); it != std::rend(rest); ++it) {
        char line[64];
        std::snprintf(line, sizeof line, "push.d %.17g\nconv.d.v\n", *it);
        text += line;
    }
    text += "push.v global.f\ncall.i " + name + ", " + std::to_string(rest.size() + 1) + "\n";
    return text + (show ? "call.i show_debug_message, 1\n" : "") + "popz.v\n";
}

int FixtureCount(int32_t id)
{
    int n = 0;
    for (const b2Fixture* f = Body(id) != nullptr ? Body(id)->GetFixtureList() : nullptr; f != nullptr; f = f->GetNext()) ++n;
    return n;
}

// A second physics_world_create keeps the room's world and its bodies (in
// metres) and takes only the new scale and the room's speed as update
// speed; without a room (a global initialiser runs before the first one)
// it reports.
TEST_F(PhysicsBuiltins, SecondWorldCreateKeepsTheWorldAndItsBodies)
{
    Play(JointGame(Do("physics_world_update_speed", {30}) + Do("physics_world_create", {0.05})));
    ASSERT_NE(World(), nullptr);
    EXPECT_FLOAT_EQ(World()->m_scale, 0.05f);
    EXPECT_EQ(World()->m_updateSpeed, 60);
    ASSERT_NE(Body(100002), nullptr);
    Frames(1);
    // The ball stood 20 m from the left edge: now 400 pixels.
    EXPECT_NEAR(Real(100002, "x"), 400, 1e-3);
    EXPECT_EQ(LastError(), "");
}

TEST_F(PhysicsBuiltins, WorldCreateWithoutARoomReports)
{
    Play(JointGame("") + "globalinit early\n" + Code("early", Do("physics_world_create", {0.1})));
    EXPECT_NE(LastError().find("No room is available to create a physics world for"), std::string::npos) << LastError();
    ASSERT_NE(World(), nullptr);
    EXPECT_FLOAT_EQ(World()->m_scale, 0.1f);
}

// Binding: a definition bound to an object binds each of its instances and
// answers their id 0; target -2 in a Collision event binds the other
// instance. A polygon takes eight points, a ninth is refused with the
// report; a chain takes points past eight (one edge between each two).
TEST_F(PhysicsBuiltins, BindToEveryInstanceAndToOther)
{
    const std::string circle = NewFixture() + OnFixture("physics_fixture_set_circle_shape", {4}) +
                               OnFixture("physics_fixture_set_density", {1});
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 hit\n" + Box("ground", 100, 8, 0) +
         "object plain sprite 0\nobject ctl\nevent 0 0 go\n"
         "room r0 speed 60 physics 0 100 0.1\ninstance 0 100 180\ninstance 1 100 208\n"
         "instance 2 10 10\ninstance 2 40 10\ninstance 2 70 10\ninstance 3 0 0\nroomorder 0\n" +
         Code("go", circle + OnFixture("physics_fixture_bind", {2}, true)) +
         Code("hit", NewFixture() + OnFixture("physics_fixture_set_circle_shape", {2}) +
                         OnFixture("physics_fixture_bind", {-2}, true) + OnFixture("physics_fixture_delete")));
    for (const int32_t id : {100003, 100004, 100005}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(FixtureCount(id), 1);
    }
    EXPECT_EQ(FixtureCount(100002), 1);
    for (int i = 0; i < 120 && Numbers(console.Text()).size() < 2; ++i) Frames(1);
    ASSERT_GE(Numbers(console.Text()).size(), 2u) << console.Text();
    EXPECT_EQ(Numbers(console.Text())[0], 0);
    // The ground (other) took the definition as its id 1; the ball kept one.
    EXPECT_EQ(Numbers(console.Text())[1], 1);
    EXPECT_EQ(FixtureCount(100002), 2);
    EXPECT_EQ(FixtureCount(100001), 1);
    EXPECT_EQ(LastError(), "");
}

TEST_F(PhysicsBuiltins, PolygonTakesEightPointsAndAChainMore)
{
    std::string polygon = NewFixture() + OnFixture("physics_fixture_set_polygon_shape");
    // Clockwise on the screen: round a circle of radius 10 with y down.
    for (int k = 0; k < 9; ++k) {
        if (k == 8) polygon += Say("ninth");
        polygon += OnFixture("physics_fixture_add_point", {10 * std::cos(2 * kPi * k / 9), 10 * std::sin(2 * kPi * k / 9)});
    }
    // A chain of 12 points, a floor from x = 0 to 330 at y = 200, bound to
    // the plain instance; a ball falls onto its last edge.
    std::string chain = NewFixture() + OnFixture("physics_fixture_set_chain_shape", {0});
    for (int k = 0; k < 12; ++k) chain += OnFixture("physics_fixture_add_point", {-300 + 30.0 * k, -100});
    chain += OnFixture("physics_fixture_bind", {100003}, true);
    Play(JointGame(polygon + Say("chain") + chain));
    EXPECT_NE(LastError().find(
                  "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"),
              std::string::npos)
        << LastError();
    // The report came with the ninth point; the chain was bound (id 0).
    const std::string text = console.Text();
    EXPECT_LT(text.find("ninth\n"), text.find("no more than 8 points")) << text;
    EXPECT_LT(text.find("no more than 8 points"), text.find("chain\n")) << text;
    EXPECT_EQ(Numbers(text), (std::vector<double>{0})) << text;
    EXPECT_EQ(FixtureCount(100003), 11);
}

// physics_test_overlap with target -1 tests the instance's shapes placed at
// (x, y, angle) against its own shapes where its body stands.
TEST_F(PhysicsBuiltins, TestOverlapAgainstItself)
{
    // A ball of radius 8 at (200, 100) tests itself placed further right.
    const double xs[] = {200, 210, 215.9, 216.5, 300};
    std::string code;
    for (const double x : xs) code += ShowCall("physics_test_overlap", {x, 100, 45, -1});
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 0 0 probe\nroom r0 speed 60 physics 0 0 0.1\n"
         "instance 0 200 100\nroomorder 0\n" + Code("probe", code));
    EXPECT_EQ(Numbers(console.Text()), (std::vector<double>{1, 1, 1, 0, 0}));
    EXPECT_EQ(LastError(), "");
}

// Update speed 0 steps nothing but still writes the bodies back to their
// instances; a paused world steps nothing, and of path followers carries
// only the static and kinematic bodies.
TEST_F(PhysicsBuiltins, UpdateSpeedZeroAndPausedWorlds)
{
    // A dynamic ball and a static box under gravity; `walk` runs in the
    // Create event of both.
    const auto game = [](const std::string& setup, const std::string& walk) {
        return "header major 1\n" + Circle("ball", 8, 1) + "event 0 0 walk\n" + Box("wall", 8, 8, 0) +
               "event 0 0 walk\nobject ctl\nevent 0 0 go\npath right open\npoint 0 0\npoint 1000 0\n"
               "room r0 speed 60 physics 0 100 0.1\ninstance 2 0 0\ninstance 0 100 100\ninstance 1 100 300\n"
               "roomorder 0\n" +
               Code("go", setup) + Code("walk", walk);
    };
    {
        SCOPED_TRACE("update speed 0");
        Runner_UnloadGame();
        Play(game(Do("physics_world_update_speed", {0}), ""));
        // Moved by the script, not by the world: the frame puts it back.
        Instance(100002)->m_X = 150;
        Frames(10);
        EXPECT_NEAR(Real(100002, "x"), 100, 1e-3);
        EXPECT_NEAR(Real(100002, "y"), 100, 1e-3);
        EXPECT_NEAR(Real(100002, "phy_linear_velocity_y"), 0, 1e-6);
    }
    {
        SCOPED_TRACE("paused, following a path at 4 pixels a frame");
        Runner_UnloadGame();
        Play(game(Do("physics_pause_enable", {1}), Do("path_start", {0, 4, 0, 0})));
        Frames(10);
        EXPECT_NEAR(Real(100002, "phy_position_x"), 100, 1e-3);
        EXPECT_NEAR(Real(100002, "phy_position_y"), 100, 1e-3);
        EXPECT_NEAR(Real(100003, "phy_position_x"), 140, 1e-3);
        EXPECT_NEAR(Real(100003, "phy_position_y"), 300, 1e-3);
        EXPECT_EQ(LastError(), "");
    }
}

// physics_remove_fixture in a Collision event: the contacts still waiting
// in that update with the removed fixture raise no event. A ball of radius
// 20 (fixture 0) with a small second fixture (1) starts overlapping two
// walls; its first Collision event removes fixture 0.
TEST_F(PhysicsBuiltins, RemovedFixtureRaisesNoWaitingCollision)
{
    Play("header major 1\n" + Circle("ball", 20, 1) + "event 0 0 add\nevent 4 1 hit\n" + Box("wall", 10, 10, 0) +
         "room r0 speed 60 physics 0 0 0.1\ninstance 0 100 100\ninstance 1 75 100\ninstance 1 125 100\n"
         "roomorder 0\n" +
         Code("add", NewFixture() + OnFixture("physics_fixture_set_circle_shape", {2}) +
                         OnFixture("physics_fixture_set_density", {1}) + OnFixture("physics_fixture_bind", {-1}) +
                         OnFixture("physics_fixture_delete")) +
         Code("hit", Say("hit") + ShowCall("physics_remove_fixture", {100001, 0})));
    Frames(5);
    // One event, whose removal answered 1 (other lines are the world's
    // warnings about the deep overlap).
    const std::string text = console.Text();
    EXPECT_EQ(text.find("hit\n"), text.rfind("hit\n")) << text;
    EXPECT_EQ(Numbers(text), (std::vector<double>{1})) << text;
    EXPECT_EQ(FixtureCount(100001), 1);
    EXPECT_EQ(LastError(), "");
}

// Joints against their own geometry: a rigid distance joint keeps its
// length within 1 % over 600 steps of a swinging ball; a revolute pendulum
// keeps its energy within a few percent over a swing; a prismatic joint
// keeps the ball on its axis. A static box 0 (100001) at (200, 100) holds
// a ball (100002) of 1 kg at (300, 100); gravity 10 m/s2 down.
std::string Hanging(const std::string& joint)
{
    return "header major 1\n" + Box("post", 4, 4, 0) + Circle("bob", 8, 1) + "event 0 0 go\n" +
           "room r0 speed 60 physics 0 10 0.1\ninstance 0 200 100\ninstance 1 300 100\nroomorder 0\n" +
           Code("go", Do("physics_mass_properties", {1, 0, 0, 0.5}) + joint);
}

TEST_F(PhysicsBuiltins, JointsKeepTheirGeometry)
{
    {
        SCOPED_TRACE("rigid distance");
        Runner_UnloadGame();
        Play(Hanging(ShowCall("physics_joint_distance_create", {100001, 100002, 200, 100, 300, 100, 0})));
        double worst = 0, lowest = 0;
        for (int i = 0; i < 600; ++i) {
            Frames(1);
            const double d = std::hypot(Real(100002, "x") - 200, Real(100002, "y") - 100);
            worst = std::max(worst, std::fabs(d - 100) / 100);
            lowest = std::max(lowest, Real(100002, "y"));
        }
        EXPECT_LT(worst, 0.01);
        EXPECT_GT(lowest, 190.0);  // it swung down
    }
    {
        SCOPED_TRACE("revolute pendulum");
        Runner_UnloadGame();
        Play(Hanging(ShowCall("physics_joint_revolute_create", {100001, 100002, 200, 100, 0, 0, 0, 0, 0, 0, 0})));
        // Joules: metres, kilograms, the scale 0.1; y grows downwards.
        const auto energy = [] {
            const double vx = Real(100002, "phy_linear_velocity_x") * 0.1;
            const double vy = Real(100002, "phy_linear_velocity_y") * 0.1;
            const double w = Real(100002, "phy_angular_velocity") * kPi / 180;
            return 0.5 * (vx * vx + vy * vy) + 0.5 * 0.5 * w * w - 10 * Real(100002, "y") * 0.1;
        };
        const double start = energy();
        // One swing, from the right across to the left: about 210 frames.
        double worst = 0, lowest = 0;
        int frames = 0;
        for (; frames < 400 && !(lowest > 195 && Real(100002, "x") < 105); ++frames) {
            Frames(1);
            worst = std::max(worst, std::fabs(energy() - start));
            lowest = std::max(lowest, Real(100002, "y"));
        }
        EXPECT_LT(frames, 400);
        // Against the drop of the arm, 10 m at 10 m/s2 on 1 kg: 100 J. The
        // steps lose a little on every step (less the shorter they are).
        EXPECT_LT(worst / 100, 0.05);
        EXPECT_GT(lowest, 195.0);
    }
    {
        SCOPED_TRACE("prismatic along (1, 1)");
        Runner_UnloadGame();
        Play(Hanging(ShowCall("physics_joint_prismatic_create", {100001, 100002, 300, 100, 1, 1, 0, 0, 0, 0, 0, 0, 0})));
        double worst = 0;
        for (int i = 0; i < 60; ++i) {
            Frames(1);
            worst = std::max(worst, std::fabs((Real(100002, "x") - 300) - (Real(100002, "y") - 100)));
        }
        EXPECT_LT(worst, 0.1);
        EXPECT_GT(Real(100002, "y"), 110.0);
    }
    EXPECT_EQ(Numbers(console.Text()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(LastError(), "");
}

// Torques and forces act on dynamic bodies only: 10 N m on an inertia of
// 0.5 kg m2 for one step of 1/60 s turns at 1/3 rad/s, 10 N on 1 kg moves
// at 1/6 m/s; a static box takes the same and stays still.
TEST_F(PhysicsBuiltins, TorquesAndForcesMoveDynamicBodiesOnly)
{
    const std::string push = Do("physics_apply_torque", {10});
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 0 0 weigh\n" + Box("wall", 8, 8, 0) +
         "event 0 0 pushwall\nroom r0 speed 60 physics 0 0 0.1\ninstance 0 100 100\ninstance 1 200 100\n"
         "roomorder 0\n" +
         Code("weigh", Do("physics_mass_properties", {1, 0, 0, 0.5}) + push + Do("physics_apply_force", {100, 100, 10, 0})) +
         Code("pushwall", push + Do("physics_apply_force", {200, 100, 10, 0})));
    Frames(1);
    EXPECT_NEAR(Real(100001, "phy_angular_velocity"), 1.0 / 3 * 180 / kPi, 1e-2);
    EXPECT_NEAR(Real(100001, "phy_linear_velocity_x"), 10.0 / 60 / 0.1, 1e-3);
    EXPECT_EQ(Real(100002, "phy_angular_velocity"), 0);
    EXPECT_EQ(Real(100002, "phy_linear_velocity_x"), 0);
    EXPECT_EQ(Real(100002, "x"), 200);
    EXPECT_EQ(LastError(), "");
}

// Signs through a game. A ball made 1 kg with inertia 0.5 about its centre
// (100, 100) is turned to phy_rotation -90 (image_angle 90): its local x
// axis points up the screen, world (0, -1), and its local point (0, 10)
// pixels lies 1 m right of the centre. Box2D's angles grow clockwise on the
// screen (y grows downwards), so a positive turn reads as a positive
// phy_angular_velocity. One frame of update speed 60 and frame rate 60: a
// force acts for 1/60 s, an impulse at once. Velocities are pixels and
// degrees per second.
struct PushCase {
    const char* name;
    std::string push;
    double vx, vy, spin;
};

class Pushes : public PhysicsBuiltins, public ::testing::WithParamInterface<PushCase> {};

TEST_P(Pushes, MoveAndTurnTheWayTheyPoint)
{
    const PushCase& c = GetParam();
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 0 0 push\nroom r0 speed 60 physics 0 0 0.1\n" +
         "instance 0 100 100\nroomorder 0\n" +
         Code("push", Do("physics_mass_properties", {1, 0, 0, 0.5}) + Set("phy_rotation", -90) + c.push) +
         Names({"phy_rotation"}));
    Frames(1);
    EXPECT_NEAR(Real(100001, "phy_linear_velocity_x"), c.vx, 1e-3);
    EXPECT_NEAR(Real(100001, "phy_linear_velocity_y"), c.vy, 1e-3);
    EXPECT_NEAR(Real(100001, "phy_angular_velocity"), c.spin, 1e-3);
    // The turn of one frame: Box2D's angle grows with the spin, the
    // instance's image_angle shrinks.
    EXPECT_NEAR(Real(100001, "phy_rotation"), -90 + c.spin / 60, 1e-3);
    EXPECT_NEAR(Real(100001, "image_angle"), 90 - c.spin / 60, 1e-3);
    EXPECT_EQ(LastError(), "");
}

constexpr double kDegrees = 180 / kPi;

INSTANTIATE_TEST_SUITE_P(
    Table, Pushes,
    ::testing::Values(
        // 0.5 N m s on inertia 0.5: 1 rad/s.
        PushCase{"AngularImpulse", Do("physics_apply_angular_impulse", {0.5}), 0, 0, 1 * kDegrees},
        // 10 N m for 1/60 s: 1/3 rad/s.
        PushCase{"Torque", Do("physics_apply_torque", {10}), 0, 0, 10 / 0.5 / 60 * kDegrees},
        // 10 N along the local x axis (up the screen) at the local point 1 m
        // to the right: torque 1 x (-10).
        PushCase{"LocalForce", Do("physics_apply_local_force", {0, 10, 10, 0}), 0, -10.0 / 60 / 0.1,
                 -10 / 0.5 / 60 * kDegrees},
        PushCase{"LocalImpulse", Do("physics_apply_local_impulse", {0, 10, 10, 0}), 0, -10 / 0.1, -10 / 0.5 * kDegrees},
        // The same numbers in the world's terms: along x at the point 1 m
        // below the centre, torque -1 x 10.
        PushCase{"WorldForce", Do("physics_apply_force", {100, 110, 10, 0}), 10.0 / 60 / 0.1, 0,
                 -10 / 0.5 / 60 * kDegrees},
        PushCase{"WorldImpulse", Do("physics_apply_impulse", {100, 110, 10, 0}), 10 / 0.1, 0, -10 / 0.5 * kDegrees}),
    [](const ::testing::TestParamInfo<PushCase>& info) { return std::string(info.param.name); });

// physics_set_density on a bound fixture: a density Box2D cannot take (not
// a number, below 0, infinite) changes nothing, and the game goes on (with
// the physics library's checks on, as "-debug" sets them, it is reported);
// 0 and 2 are taken and weigh the body again. Numbers are shown to two
// decimals.
TEST_F(PhysicsBuiltins, SetDensityRefusesWhatBox2DCannotTake)
{
    g_Startup.physicsAssertions = true;
    const double nan = std::nan(""), inf = HUGE_VAL;
    std::string code;
    for (const double density : {nan, -1.0, inf, -inf, 0.0, nan, 2.0})
        code += Do("physics_set_density", {0, density}) + ShowCall("physics_get_density", {0}) + Show("phy_mass");
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 0 0 weigh\nroom r0 speed 60 physics 0 10 0.1\n" +
         "instance 0 100 100\nroomorder 0\n" + Code("weigh", code) + Names({"phy_mass"}));
    const double area = kPi * 0.8 * 0.8;
    const std::vector<double> want = {1, area, 1, area, 1, area, 1, area, 0, 0, 0, 0, 2, 2 * area};
    const std::vector<double> got = Numbers(console.Text());
    ASSERT_EQ(got.size(), want.size()) << console.Text();
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.005) << "line " << i;
    EXPECT_NE(LastError().find("b2IsValid(density) && density >= 0.0f"), std::string::npos) << LastError();
    Frames(2);
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
    EXPECT_GT(Real(100001, "phy_position_y"), 100);
}

} // namespace

} // namespace physics_builtins_test
