// Rooms with physics worlds in played games: the world's sub-steps in place
// of the motion pass, units of the phy_* variables, bodies made for physics
// objects' instances, the shapes their data give, contacts turned into
// Collision events between objects that have one, and what happens to
// bodies when instances and worlds go.
//
// Games are written in the old file format unless a case says otherwise, so
// that the room speed is both the world's update speed (at load) and the
// frame rate (room_speed changes it at run time). The world's scale is 0.1
// metres per pixel throughout.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/world/instance_commands.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "tests/physics/physics_game.h"
#include "tests/support/console_capture.h"

namespace physics_world_test {

namespace {

using namespace physics_game;

constexpr float kScale = 0.1f;
constexpr double kPi = 3.14159265358979;

std::string Room(int speed, float gravityX = 0.0f, float gravityY = 10.0f)
{
    return "room r0 speed " + std::to_string(speed) + " physics " + std::to_string(gravityX) + " " +
           std::to_string(gravityY) + " 0.1\n";
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string LastError() { return ErrorLast != nullptr ? std::string(ErrorLast->Text()) : std::string(); }

class PhysicsWorldGame : public ::testing::Test {
protected:
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) Run_FrameStep();
    }
    ConsoleCapture console;
};

// ---------------------------------------------------------------------------
// The step of a frame

// A ball resting on the ground (touching in every sub-step: one manifold
// each), a ball falling freely far away, and an instance that sets the
// frame rate. Update speed U (the room speed at load), frame rate F.
struct SubStepCase {
    int updateSpeed;
    int frameRate;
    std::vector<double> steps;  // seconds
};

class SubSteps : public PhysicsWorldGame, public ::testing::WithParamInterface<SubStepCase> {};

TEST_P(SubSteps, FrameRunsTheUpdateSpeedsStepsInSubSteps)
{
    const SubStepCase& c = GetParam();
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 hit\n" + Box("ground", 100, 8, 0) +
         Circle("faller", 8, 1) + "object rate\nevent 0 0 setrate\n" + Room(c.updateSpeed) +
         "instance 1 100 208\ninstance 0 100 192\ninstance 2 400 100\ninstance 3 0 0\nroomorder 0\n" +
         Code("hit", Say("points") + Show("phy_collision_points")) +
         Code("setrate", Set("room_speed", c.frameRate)) + Names({"room_speed", "phy_collision_points"}));
    const int32_t faller = 100003;
    const size_t mark = console.Text().size();
    Frames(1);
    // Each sub-step adds g dt to the velocity, then moves by the velocity.
    double v = 0.0, y = 0.0;
    for (double dt : c.steps) {
        v += 10.0 * dt;
        y += v * dt;
    }
    EXPECT_NEAR(Real(faller, "phy_position_y"), 100.0 + y / kScale, 1e-3);
    EXPECT_EQ(console.Text().substr(mark), "points\n" + std::to_string(c.steps.size()) + "\n");

    // Whatever the sub-steps, n frames of gravity 10 give 10 n / F m/s.
    Frames(2);
    const double velocity = 10.0 * 3 / c.frameRate / kScale;
    EXPECT_NEAR(Real(faller, "phy_linear_velocity_y"), velocity, velocity * 1e-5);
    EXPECT_NEAR(Real(faller, "phy_speed_y"), velocity / c.frameRate, velocity / c.frameRate * 1e-5);
    EXPECT_NEAR(Real(faller, "phy_speed"), velocity / c.frameRate, velocity / c.frameRate * 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Table, SubSteps,
                         ::testing::Values(SubStepCase{60, 60, {1.0 / 60}}, SubStepCase{30, 60, {0.5 / 30}},
                                           SubStepCase{60, 25, {1.0 / 60, 1.0 / 60, 0.4 / 60}},
                                           SubStepCase{60, 30, {1.0 / 60, 1.0 / 60}}));

// A frame takes at most kPhysicsMaxSubSteps sub-steps, each of the length
// the update speed gives (the world runs slower than the game asked), and
// at most kPhysicsMaxIterations iterations in each: an update speed of
// 2^31 - 1 (whose count of sub-steps, in a float, never drops) and as many
// iterations end the frame. A ball falls freely beside a ball resting on
// the ground (a contact to solve); frame rate 60.
TEST_F(PhysicsWorldGame, SubStepsAndIterationsOfAFrameAreBounded)
{
    struct Case {
        double updateSpeed, iterations;
        double steps;
    };
    const Case cases[] = {{60000, 10, 1000}, {120000, 10, 1000}, {2147483647, 10, 1000}, {60, 2147483647, 1}};
    static_assert(kPhysicsMaxSubSteps == 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.updateSpeed) + " " + std::to_string(c.iterations));
        Runner_UnloadGame();
        Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 none\n" + Box("ground", 100, 8, 0) +
             Circle("faller", 8, 1) + "object ctl\nevent 0 0 set\n" + Room(60) +
             "instance 1 100 208\ninstance 0 100 192\ninstance 2 400 100\ninstance 3 0 0\nroomorder 0\n" +
             Code("none", "") +
             Code("set", Do("physics_world_update_speed", {c.updateSpeed}) +
                             Do("physics_world_update_iterations", {c.iterations})));
        Frames(1);
        // Gravity 10 m/s2 for the steps taken, each 1 / update speed long.
        const double velocity = 10 * c.steps / c.updateSpeed / kScale;
        EXPECT_NEAR(Real(100003, "phy_linear_velocity_y"), velocity, velocity * 1e-3);
        EXPECT_EQ(World()->m_iterations, static_cast<int32_t>(c.iterations));
        EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
    }
}

// phy_collision_x and _y are the contact's world points in metres divided
// by the scale (multiplying by the inverse scale differs in the last bit
// for some points): a ball resting on the ground in a world of 0.03 m per
// pixel.
TEST_F(PhysicsWorldGame, CollisionPointsArePixelsDividedByTheScale)
{
    std::vector<std::pair<double, double>> got, want;
    bool inverseDiffers = false;
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 hit\n" + Box("ground", 100, 8, 0) +
             "room r0 speed 60 physics 0 10 0.03\ninstance 1 100 208\ninstance 0 101 192\nroomorder 0\n" +
             Code("hit", ""),
         {{"hit", [&](CInstance* self, CInstance*) {
               const float scale = World()->m_scale;
               for (int32_t i = 0; i < PhysicsContact_CountPoints(self); ++i) {
                   b2Vec2 point, normal;
                   ASSERT_TRUE(PhysicsContact_Point(self, i, &point, &normal));
                   got.emplace_back(Get(self, "phy_collision_x", i).value, Get(self, "phy_collision_y", i).value);
                   want.emplace_back(point.x / scale, point.y / scale);
                   const float inverse = 1.0f / scale;
                   inverseDiffers |= point.x * inverse != point.x / scale || point.y * inverse != point.y / scale;
               }
           }}});
    Frames(3);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
    // The points of this game tell the two apart.
    EXPECT_TRUE(inverseDiffers);
}

// A frame rate of 0 leaves the world alone, path following included; the
// next frame goes on. (A game's room speed and game speed are never 0 when
// its frame runs, so the step is given the rate directly.)
TEST_F(PhysicsWorldGame, FrameRateZeroDoesNothingNotEvenPathFollowing)
{
    Play("header major 1\npath line open\npoint 0 0\npoint 1000 0\n" + Circle("faller", 8, 1) +
         Circle("mover", 8, 0, "kinematic") + "event 0 0 go\n" + Room(60) +
         "instance 0 100 100\ninstance 1 100 300\nroomorder 0\n" + Code("go", Do("path_start", {0, 10, 0, 0})));
    const int32_t faller = 100001, mover = 100002;
    PhysicsWorldUpdate(0, true);
    EXPECT_NEAR(Real(faller, "phy_position_y"), 100.0, 1e-4);
    EXPECT_EQ(Instance(mover)->m_X, 100.0f);
    EXPECT_NEAR(Real(mover, "phy_position_x"), 100.0, 1e-3);
    PhysicsWorldUpdate(60, true);
    EXPECT_GT(Real(faller, "phy_position_y"), 100.0);
    // The path moves the instance; its kinematic body follows it.
    EXPECT_NEAR(Instance(mover)->m_X, 110.0f, 1e-3);
    EXPECT_NEAR(Real(mover, "phy_position_x"), 110.0, 1e-3);
    // The run loop's motion pass takes the world's step: the frame's path
    // following and fall again.
    Frames(1);
    EXPECT_NEAR(Instance(mover)->m_X, 120.0f, 1e-3);
}

// ---------------------------------------------------------------------------
// Bodies from objects

TEST_F(PhysicsWorldGame, CentredCircleWeighsDensityTimesItsArea)
{
    // Radius 8 px is 0.8 m; density 2.
    Play("header major 1\n" + Circle("ball", 8, 2) + Room(60) + "instance 0 100 100\nroomorder 0\n");
    const double r = 0.8, d = 2.0;
    EXPECT_NEAR(Real(100001, "phy_mass"), d * kPi * r * r, 1e-4);
    EXPECT_NEAR(Real(100001, "phy_inertia"), d * kPi * r * r * r * r / 2, 1e-4);
    EXPECT_EQ(Real(100001, "phy_dynamic"), 1.0);
    EXPECT_NEAR(Real(100001, "phy_com_x"), 100.0, 1e-3);
}

// An entry at (100, 100) turned by 90 degrees, of a circle centred at
// (-16, 0): the bind offset (16, 0) turned with the instance puts the body
// at (100, 116), and the instance stays where it was placed while the body
// rests.
TEST_F(PhysicsWorldGame, RotatedEntryKeepsItsPlaceWhileTheBodySitsAtItsOffset)
{
    Play("header major 1\nobject o sprite 0 physics shape 0 density 0\nshapepoint -16 0\nshapepoint 8 0\n" +
         Room(60) + "instance 0 100 100 rotation 90\nroomorder 0\n");
    EXPECT_NEAR(Real(100001, "phy_position_x"), 100.0, 1e-3);
    EXPECT_NEAR(Real(100001, "phy_position_y"), 116.0, 1e-3);
    EXPECT_NEAR(Real(100001, "phy_rotation"), -90.0, 1e-4);
    Frames(2);
    EXPECT_NEAR(Instance(100001)->m_X, 100.0f, 1e-3);
    EXPECT_NEAR(Instance(100001)->m_Y, 100.0f, 1e-3);
    EXPECT_NEAR(Instance(100001)->m_ImageAngle, 90.0f, 1e-4);
}

TEST_F(PhysicsWorldGame, DensityAndTheKinematicFlagChooseTheBodyType)
{
    struct Case {
        const char* fields;
        double dynamic, kinematic;
    };
    const Case cases[] = {{"density 0 kinematic", 0, 1}, {"density 0.5 kinematic", 1, 0}, {"density 0", 0, 0}};
    std::string objects, entries;
    for (size_t k = 0; k < std::size(cases); ++k) {
        objects += "object o" + std::to_string(k) + " sprite 0 physics shape 0 " + cases[k].fields +
                   "\nshapepoint 0 0\nshapepoint 8 0\n";
        entries += "instance " + std::to_string(k) + " " + std::to_string(100 + 50 * k) + " 100\n";
    }
    Play("header major 1\n" + objects + Room(60) + entries + "roomorder 0\n");
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].fields);
        EXPECT_EQ(Real(100001 + static_cast<int32_t>(k), "phy_dynamic"), cases[k].dynamic);
        EXPECT_EQ(Real(100001 + static_cast<int32_t>(k), "phy_kinematic"), cases[k].kinematic);
    }
}

// Setting a static body moving makes it kinematic; setting it still keeps
// it static.
TEST_F(PhysicsWorldGame, LinearVelocityOfAStaticBody)
{
    Play("header major 1\n" + Circle("moved", 8, 0) + "event 0 0 move\n" + Circle("kept", 8, 0) +
         "event 0 0 keep\n" + Room(60) + "instance 0 100 100\ninstance 1 200 100\nroomorder 0\n" +
         Code("move", Set("phy_linear_velocity_x", 5)) + Code("keep", Set("phy_linear_velocity_x", 0)) +
         Names({"phy_linear_velocity_x"}));
    EXPECT_EQ(Real(100001, "phy_kinematic"), 1.0);
    EXPECT_NEAR(Real(100001, "phy_linear_velocity_x"), 5.0, 1e-5);
    EXPECT_EQ(Real(100002, "phy_kinematic"), 0.0);
    EXPECT_EQ(Real(100002, "phy_dynamic"), 0.0);
    Frames(1);
    EXPECT_NEAR(Instance(100001)->m_X, 100.0 + 5.0 / 60, 1e-4);
    EXPECT_EQ(Instance(100002)->m_X, 200.0f);
}

// ---------------------------------------------------------------------------
// Shapes

struct ShapeCase {
    const char* name;
    std::string object;  // the object line's extra fields and its points
    std::string entry;   // extra fields of the entry
    int vertices;        // of the body's polygon; 0: no body
    const char* message;
    int32_t state;       // the game-state code afterwards
};

class Shapes : public PhysicsWorldGame, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shapes, ObjectShapeDataMakesTheBodyOrReports)
{
    const ShapeCase& c = GetParam();
    // A fatal report ends the game as in a game started by a game change.
    GameChangedFlag = true;
    Play("header major 1\nobject o sprite 0 physics density 1 " + c.object + Room(60) + "instance 0 100 100 " +
         c.entry + "\nroomorder 0\n");
    const b2Body* body = Body(100001);
    EXPECT_EQ(body != nullptr, c.vertices > 0);
    if (body != nullptr && c.vertices > 0) {
        const b2Shape* shape = body->GetFixtureList()->GetShape();
        ASSERT_EQ(shape->GetType(), b2Shape::e_polygon);
        EXPECT_EQ(static_cast<const b2PolygonShape*>(shape)->m_count, c.vertices);
    }
    if (c.message[0] != 0) EXPECT_NE(LastError().find(c.message), std::string::npos) << LastError();
    else EXPECT_EQ(LastError(), "");
    EXPECT_EQ(GameStateCode, c.state);
}

std::string Points(std::initializer_list<std::pair<float, float>> points)
{
    std::string text;
    for (const auto& [x, y] : points) text += "shapepoint " + std::to_string(x) + " " + std::to_string(y) + "\n";
    return text;
}

// Nine corners of a regular polygon, clockwise on the screen.
std::string NinePoints()
{
    std::string text;
    for (int k = 0; k < 9; ++k) {
        const double a = 2 * kPi * k / 9;
        text += "shapepoint " + std::to_string(10 * std::cos(a)) + " " + std::to_string(10 * std::sin(a)) + "\n";
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Shapes,
    ::testing::Values(
        ShapeCase{"Clockwise", "shape 2\n" + Points({{0, 0}, {10, 0}, {10, 10}}), "", 3, "", -1},
        // The report ends the process in a game of its own; here, as in a
        // game started by a game change, the game ends and the bind goes on.
        ShapeCase{"Anticlockwise", "shape 2\n" + Points({{0, 0}, {10, 10}, {10, 0}}), "", 3,
                  "ERROR: The polygon shape for fixture 1 is concave or ordered anti-clockwise", -100},
        ShapeCase{"NinthPointRefused", "shape 2\n" + NinePoints(), "", 8, "", -1},
        ShapeCase{"MirroredBinds", "shape 2\n" + Points({{0, 0}, {10, 0}, {10, 10}}), "xscale -1", 3, "", -1},
        ShapeCase{"BoxFromPoints", "shape 1\n" + Points({{-8, -8}, {8, -8}, {8, 8}, {-8, 8}}), "", 4, "", -1},
        // A fatal report ends the game at once; the bind makes no body.
        ShapeCase{"TwoPoints", "shape 2\n" + Points({{0, 0}, {10, 0}}), "", 0,
                  "Too few vertices in polygon shape fixture for o", -100},
        ShapeCase{"ShapeKindThree", "shape 3\n" + Points({{0, 0}, {10, 0}}), "", 0,
                  "No fixture shape data present for o\n", -400},
        ShapeCase{"OnePointCircle", "shape 0\n" + Points({{0, 0}}), "", 0, "Corrupt shape data for o\n", -1}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// A circle on an instance scaled differently on its two axes is shown the
// scale report and takes its radius unscaled.
TEST_F(PhysicsWorldGame, CircleOnUnevenScaleIsReportedAndUnscaled)
{
    Play("header major 1\nobject o sprite 0 physics shape 0 density 1\nshapepoint 0 0\nshapepoint 8 0\n" + Room(60) +
         "instance 0 100 100 xscale 2 yscale 3\ninstance 0 200 100 xscale 2 yscale 2\nroomorder 0\n");
    EXPECT_NE(LastError().find("Image scale for physics object using circle collision should not vary across axes: o\n"),
              std::string::npos);
    EXPECT_FLOAT_EQ(Body(100001)->GetFixtureList()->GetShape()->m_radius, 0.8f);
    EXPECT_FLOAT_EQ(Body(100002)->GetFixtureList()->GetShape()->m_radius, 1.6f);
    EXPECT_EQ(GameStateCode, -1);
}

// ---------------------------------------------------------------------------
// Collisions

// Two balls meet head on without gravity. They collide only when one of
// their objects has a Collision event with the other's.
TEST_F(PhysicsWorldGame, OnlyObjectsWithACollisionEventBetweenThemCollide)
{
    struct Case {
        const char* name;
        const char* eventOnA;
        const char* eventOnB;
        bool collide;
    };
    const Case cases[] = {{"neither", "", "", false},
                          {"on the left ball", "event 4 1 none\n", "", true},
                          {"on the right ball", "", "event 4 0 none\n", true},
                          {"on both", "event 4 1 none\n", "event 4 0 none\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runner_UnloadGame();
        Play("header major 1\n" + Circle("a", 8, 1) + c.eventOnA + "event 0 0 right\n" + Circle("b", 8, 1) + c.eventOnB +
             "event 0 0 left\n" + Room(60, 0, 0) + "instance 0 100 100\ninstance 1 200 100\nroomorder 0\n" +
             Code("right", Set("phy_linear_velocity_x", 240)) + Code("left", Set("phy_linear_velocity_x", -240)) +
             Code("none", "") + Names({"phy_linear_velocity_x"}));
        Frames(30);
        EXPECT_EQ(Instance(100001)->m_X < Instance(100002)->m_X, c.collide)
            << Instance(100001)->m_X << " " << Instance(100002)->m_X;
    }
}

// A child with as many collision partners as its parent shares the parent's
// category; one with a partner of its own holds a category of its own.
TEST_F(PhysicsWorldGame, ChildSharesItsHighestAncestorsCategory)
{
    Play("header major 1\n" + Circle("parent", 8, 1) + "event 4 2 none\n" + Circle("child", 8, 1, "parent 0") +
         Circle("wall", 8, 1) + Circle("other", 8, 1, "parent 0") + "event 4 3 none\n" + Room(60, 0, 0) +
         "instance 1 100 100\ninstance 2 200 100\ninstance 3 300 100\nroomorder 0\n" + Code("none", ""));
    const CPhysicsWorld* world = World();
    const int32_t child = Instance(100001)->m_pPhysicsBody->m_category;
    const int32_t other = Instance(100003)->m_pPhysicsBody->m_category;
    ASSERT_GE(child, 0);
    ASSERT_GE(other, 0);
    EXPECT_EQ(world->m_categories[child].objectIndex, 0);
    EXPECT_EQ(world->m_categories[other].objectIndex, 3);
    // The wall's mask holds the parent's category, which the child wears.
    const int32_t wall = Instance(100002)->m_pPhysicsBody->m_category;
    EXPECT_NE(world->m_categories[wall].maskBits & world->m_categories[child].categoryBits, 0u);
}

// 33 objects colliding with themselves: the 33rd finds no category left,
// reports it at each bind and collides with nothing.
TEST_F(PhysicsWorldGame, ThirtyThirdCategoryHolderCollidesWithNothing)
{
    std::string objects, entries;
    for (int k = 0; k < 33; ++k) {
        objects += Circle("o" + std::to_string(k), 8, 1) + "event 4 " + std::to_string(k) + " hit\n";
        entries += "instance " + std::to_string(k) + " " + std::to_string(50 * k) + " 100\n";
    }
    // Two of the last object, overlapping.
    entries += "instance 32 1605 100\n";
    Play("header major 1\n" + objects + Room(60, 0, 0) + entries + "roomorder 0\n" + Code("hit", Say("hit")));
    EXPECT_EQ(Occurrences(console.Text(), "Unable to assign a collision category for object o32.\n"
                                          "Consider using parenting to reduce collision overheads where possible."),
              2u)
        << console.Text();
    const PhysicsFixture* f = Instance(100033)->m_pPhysicsBody->m_fixtures.front().get();
    EXPECT_EQ(f->categoryBits, 0u);
    EXPECT_EQ(f->maskBits, 0u);
    Frames(3);
    EXPECT_EQ(Occurrences(console.Text(), "hit\n"), 0u);
    EXPECT_EQ(GameStateCode, -1);
}

// A ball resting on the ground through several sub-steps: one record of a
// manifold per sub-step and exactly two events, each with the other
// instance as other; from the ninth manifold on they are dropped with a
// warning.
TEST_F(PhysicsWorldGame, TouchingPairGivesOneRecordAndTwoEvents)
{
    struct Case {
        int frameRate;
        int points;
        size_t warnings;
    };
    for (const Case& c : {Case{25, 3, 0}, Case{6, 8, 2}}) {
        SCOPED_TRACE(c.frameRate);
        Runner_UnloadGame();
        const size_t mark = console.Text().size();
        Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 hit\n" + Box("ground", 100, 8, 0) +
             "event 4 0 hit\nobject rate\nevent 0 0 setrate\n" + Room(60) +
             "instance 1 100 208\ninstance 0 100 192\ninstance 2 0 0\nroomorder 0\n" +
             Code("hit", Show("id") + Show("id", "other") + Show("phy_collision_points")) +
             Code("setrate", Set("room_speed", c.frameRate)) + Names({"room_speed", "id", "phy_collision_points"}));
        Frames(1);
        const std::string shown = console.Text().substr(mark);
        const std::string points = std::to_string(c.points) + "\n";
        EXPECT_EQ(Occurrences(shown, "WARNING: Too many manifolds in collision\n"), c.warnings) << shown;
        EXPECT_NE(shown.find("100002\n100001\n" + points), std::string::npos) << shown;
        EXPECT_NE(shown.find("100001\n100002\n" + points), std::string::npos) << shown;
        EXPECT_EQ(Occurrences(shown, points), 2u) << shown;
        EXPECT_EQ(World()->m_contactCount, 0);
    }
}

// A sensor's pair is recorded when the overlap begins, never solved: its
// events come in that frame only, with no contact points.
TEST_F(PhysicsWorldGame, SensorEventsComeOnlyAsTheOverlapBegins)
{
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 hit\n" + Box("zone", 50, 50, 0, "sensor") +
         Room(60, 0, 0) + "instance 1 100 100\ninstance 0 100 100\nroomorder 0\n" +
         Code("hit", Say("hit") + Show("phy_collision_points")) + Names({"phy_collision_points"}));
    const size_t mark = console.Text().size();
    Frames(5);
    EXPECT_EQ(console.Text().substr(mark), "hit\n0\n");
}

// A room change asked for in the first event of a record stops every event
// after it; the records are still cleared.
TEST_F(PhysicsWorldGame, RoomChangeInTheFirstEventStopsTheRest)
{
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 hit\n" + Box("ground", 30, 8, 0) +
         "event 4 0 hit\n" + Room(60) + "instance 1 100 208\ninstance 0 100 192\n" +
         "instance 1 300 208\ninstance 0 300 192\nroom r1\nroomorder 0 1\n" +
         Code("hit", Say("hit") + Do("room_goto", {1})));
    const size_t mark = console.Text().size();
    Frames(1);
    EXPECT_EQ(console.Text().substr(mark), "hit\n");
    EXPECT_EQ(World()->m_contactCount, 0);
}

// Outside a Collision event an instance is in no contact.
TEST_F(PhysicsWorldGame, CollisionPointsOutsideTheContactReadZero)
{
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 none\nevent 3 0 step\n" + Box("ground", 100, 8, 0) +
         Room(60) + "instance 1 100 208\ninstance 0 100 192\nroomorder 0\n" + Code("none", "") +
         Code("step", Show("phy_collision_points")) + Names({"phy_collision_points"}));
    const size_t mark = console.Text().size();
    Frames(2);
    EXPECT_EQ(console.Text().substr(mark), "0\n0\n");
}

// phy_* writes: in a room without a world the position, velocity and speed
// writes report the room; every write reports an instance without a body.
TEST_F(PhysicsWorldGame, WritesWithoutWorldOrBodyEndTheGame)
{
    struct Case {
        const char* variable;
        bool world;
        const char* message;
    };
    const char* noRoom = "Can not set any physics properties as physics has not been in this room.";
    const char* noBody = "Can not set the physics property for object \"plain\", as physics have not been enabled "
                         "for this object.";
    const Case cases[] = {{"phy_position_x", false, noRoom}, {"phy_speed_y", false, noRoom},
                          {"phy_rotation", false, noBody},   {"phy_position_x", true, noBody},
                          {"phy_bullet", true, noBody}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + (c.world ? " with a world" : " without a world"));
        Runner_UnloadGame();
        GameChangedFlag = true;
        Play("header major 1\nobject plain sprite 0\nevent 0 0 write\n" +
             std::string(c.world ? Room(60) : "room r0 speed 60\n") + "instance 0 0 0\nroomorder 0\n" +
             Code("write", Set(c.variable, 1) + Say("after")) + Names({c.variable}));
        EXPECT_NE(LastError().find(c.message), std::string::npos) << LastError();
        EXPECT_EQ(GameStateCode, -100);
        Error_Reset();
        GameStateCode = -1;
    }
}

// Equal elastic circles meeting head on (no friction, gravity or damping,
// faster than the restitution threshold) swap their velocities, and the
// kinetic energy is kept.
TEST_F(PhysicsWorldGame, ElasticHeadOnCollisionSwapsVelocities)
{
    Play("header major 1\nobject a sprite 0 physics shape 0 density 1 damping 0 0 restitution 1 friction 0\n"
         "shapepoint 0 0\nshapepoint 8 0\nevent 4 1 none\nevent 0 0 right\n"
         "object b sprite 0 physics shape 0 density 1 damping 0 0 restitution 1 friction 0\n"
         "shapepoint 0 0\nshapepoint 8 0\nevent 0 0 left\n" +
         Room(60, 0, 0) + "instance 0 100 100\ninstance 1 200 100\nroomorder 0\n" +
         Code("right", Set("phy_linear_velocity_x", 300)) + Code("left", Set("phy_linear_velocity_x", -100)) +
         Code("none", "") + Names({"phy_linear_velocity_x"}));
    const double mass = Real(100001, "phy_mass");
    auto energy = [mass] {
        const double a = Real(100001, "phy_linear_velocity_x") * kScale, b = Real(100002, "phy_linear_velocity_x") * kScale;
        return 0.5 * mass * (a * a + b * b);
    };
    const double before = energy();
    Frames(40);
    EXPECT_NEAR(Real(100001, "phy_linear_velocity_x"), -100.0, 1.0);
    EXPECT_NEAR(Real(100002, "phy_linear_velocity_x"), 300.0, 3.0);
    EXPECT_NEAR(energy(), before, before * 0.01);
}

// ---------------------------------------------------------------------------
// Bodies that go

// A ball lies across two grounds: two records name it. Its first Collision
// event changes it into another physics object, which destroys its body;
// the record still waiting names the freed fixture and is skipped.
TEST_F(PhysicsWorldGame, BodyDestroyedInACollisionEventLeavesWaitingRecordsSkipped)
{
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 change\n" + Box("ground", 20, 8, 0) +
         "event 4 0 hit\nevent 4 2 hit\n" + Circle("changed", 8, 1) + "event 4 1 hit\n" + Room(60) +
         "instance 1 80 208\ninstance 1 120 208\ninstance 0 100 192\nroomorder 0\n" +
         Code("change", Say("hit") + Do("instance_change", {2, 0})) + Code("hit", Say("hit")));
    Frames(1);
    EXPECT_EQ(Occurrences(console.Text(), "hit\n"), 2u) << console.Text();
    CInstance* ball = Instance(100003);
    EXPECT_EQ(ball->m_ObjectIndex, 2);
    ASSERT_NE(ball->m_pPhysicsBody, nullptr);
    // The new body carries on in the world.
    Frames(2);
    EXPECT_EQ(World()->m_world.GetBodyCount(), 3);
}

// The same, with the fixture removed by the body operation itself.
TEST_F(PhysicsWorldGame, FixtureRemovedInACollisionEventLeavesWaitingRecordsSkipped)
{
    int events = 0;
    Play("header major 1\n" + Circle("ball", 8, 1) + "event 4 1 remove\n" + Box("ground", 20, 8, 0) +
             "event 4 0 hit\n" + Room(60) + "instance 1 80 208\ninstance 1 120 208\ninstance 0 100 192\nroomorder 0\n" +
             Code("remove", "") + Code("hit", ""),
         {{"remove",
           [&events](CInstance* self, CInstance*) {
               ++events;
               EXPECT_TRUE(self->m_pPhysicsBody->RemoveFixture(0));
           }},
          {"hit", [&events](CInstance*, CInstance*) { ++events; }}});
    Frames(1);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(Body(100003)->GetFixtureList(), nullptr);
    EXPECT_FALSE(Instance(100003)->m_pPhysicsBody->RemoveFixture(0));
}

// A persistent instance carries its body (in its first room's world) into
// a room without a world and is destroyed there: its body leaves its own
// world, which steps on without it when its kept room comes back.
TEST_F(PhysicsWorldGame, InstanceDestroyedWhileAnotherRoomIsCurrentLeavesItsOwnWorld)
{
    Play("header major 1\n" + Circle("carried", 8, 1, "persistent") + Circle("stays", 8, 1) +
         "room r0 speed 60 persistent physics 0 10 0.1\ninstance 0 100 100\ninstance 1 200 100\nroom r1\n"
         "roomorder 0 1\n");
    CPhysicsWorld* first = World();
    ASSERT_EQ(first->m_world.GetBodyCount(), 2);
    Command_RoomGoto(1);
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    CInstance* carried = Instance(100001);
    ASSERT_NE(carried, nullptr);
    ASSERT_NE(carried->m_pPhysicsBody, nullptr);
    Room_MarkDestroyed(carried);
    Room_PurgeDestroyedInstances();
    EXPECT_EQ(first->m_world.GetBodyCount(), 1);
    Command_RoomGoto(0);
    Run_Frame();
    ASSERT_EQ(World(), first);
    Frames(3);
    EXPECT_GT(Instance(100002)->m_Y, 100.0f);
}

// A non-persistent room's world goes with the room; a persistent instance
// carried out of it keeps no body that names it.
TEST_F(PhysicsWorldGame, WorldFreedWhileNotCurrentRetiresTheBodiesOfItsInstances)
{
    Play("header major 1\n" + Circle("carried", 8, 1, "persistent") + Room(60) +
         "instance 0 100 100\nroom r1\nroomorder 0 1\n");
    ASSERT_NE(Instance(100001)->m_pPhysicsBody, nullptr);
    Command_RoomGoto(1);
    Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    CInstance* carried = Instance(100001);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->m_pPhysicsBody, nullptr);
    EXPECT_TRUE(Get(carried, "phy_mass").undefined);
    Room_MarkDestroyed(carried);
    Room_PurgeDestroyedInstances();
    EXPECT_EQ(Instance(100001), nullptr);
}

// With assertions on ("-debug"), the library's checks are shown; off, they
// are not, and the runner goes on the same way: a polygon of collinear
// points becomes the 1 m box.
TEST_F(PhysicsWorldGame, CollinearPolygonBecomesTheOneMetreBox)
{
    for (bool assertions : {true, false}) {
        SCOPED_TRACE(assertions);
        Runner_UnloadGame();
        Error_Reset();
        g_Startup.physicsAssertions = assertions;
        Play("header major 1\nobject o sprite 0 physics shape 2 density 1\n" +
             Points({{0, 0}, {10, 0}, {20, 0}}) + Room(60) + "instance 0 100 100\nroomorder 0\n");
        const b2Body* body = Body(100001);
        ASSERT_NE(body, nullptr);
        const auto* polygon = static_cast<const b2PolygonShape*>(body->GetFixtureList()->GetShape());
        EXPECT_EQ(polygon->m_count, 4);
        EXPECT_EQ(polygon->m_vertices[2].x, 1.0f);
        EXPECT_EQ(polygon->m_vertices[2].y, 1.0f);
        EXPECT_EQ(LastError().find("area > b2_epsilon ") != std::string::npos, assertions) << LastError();
        EXPECT_EQ(GameStateCode, -1);
    }
}

} // namespace

} // namespace physics_world_test
