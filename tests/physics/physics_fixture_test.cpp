// Fixture definitions and body operations on the world of a played game,
// as the physics builtins will call them: definition ids, binds, chains,
// forces and impulses, overlap tests, a paused world and one without
// steps, and the checks made before Box2D calls that would otherwise end
// the process.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "tests/physics/physics_game.h"

namespace physics_fixture_test {

namespace {

using namespace physics_game;

constexpr float kPi = 3.14159265f;

std::string LastError() { return ErrorLast != nullptr ? std::string(ErrorLast->Text()) : std::string(); }

// A world without gravity at 0.1 m per pixel; two plain instances A and B
// of an object whose Collision event with the wall object lets bodies bound
// to them meet walls; one wall instance W.
// A circle definition (radius in metres).
CPhysicsFixture* CircleDefinition(float radius, float density)
{
    CPhysicsFixture* f = CPhysicsFixture_Create();
    f->SetCircleShape(radius);
    f->m_def.density = density;
    return f;
}

class FixtureOperations : public ::testing::Test {
public:
    void SetUp() override
    {
        Play("header major 1\npath line open\npoint 0 0\npoint 1000 0\n"
             "object ball sprite 0\nevent 4 1 none\nobject wall sprite 0\n"
             "room r0 speed 60 physics 0 0 0.1\ninstance 0 100 100\ninstance 0 200 100\ninstance 1 100 300\n"
             "roomorder 0\n" +
             Code("none", ""));
        a = Instance(100001);
        b = Instance(100002);
        wall = Instance(100003);
    }
    static int FixtureCount(const b2Body* body)
    {
        int n = 0;
        for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) ++n;
        return n;
    }
    CInstance* a = nullptr;
    CInstance* b = nullptr;
    CInstance* wall = nullptr;
};

TEST_F(FixtureOperations, DefinitionIdsStartAtOneAndAreNeverGivenTwice)
{
    EXPECT_EQ(CPhysicsFixture_Create()->m_id, 1);
    EXPECT_EQ(CPhysicsFixture_Create()->m_id, 2);
    EXPECT_TRUE(PhysicsFixture_DeleteById(1));
    EXPECT_FALSE(PhysicsFixture_DeleteById(1));
    EXPECT_EQ(CPhysicsFixture_Create()->m_id, 3);
    EXPECT_EQ(PhysicsFixture_Find(1), nullptr);
    EXPECT_NE(PhysicsFixture_Find(2), nullptr);
}

// One definition bound to two instances gives each its id 0; bound twice to
// one instance, ids 0 and 1 on one body. Deleting the definition leaves the
// fixtures bound from it.
TEST_F(FixtureOperations, BindingGivesPerInstanceIds)
{
    CPhysicsFixture* f = CircleDefinition(0.5f, 1.0f);
    EXPECT_EQ(World()->BindFixture(f, a, 0, 0), 0);
    EXPECT_EQ(World()->BindFixture(f, b, 0, 0), 0);
    EXPECT_EQ(World()->BindFixture(f, a, 0, 0), 1);
    EXPECT_NE(a->m_pPhysicsBody, b->m_pPhysicsBody);
    EXPECT_EQ(FixtureCount(a->m_pPhysicsBody->m_pBody), 2);
    EXPECT_TRUE(PhysicsFixture_DeleteById(f->m_id));
    EXPECT_EQ(FixtureCount(a->m_pPhysicsBody->m_pBody), 2);
    // A body whose fixtures were all removed takes the next one's type.
    EXPECT_TRUE(a->m_pPhysicsBody->RemoveFixture(0));
    EXPECT_TRUE(a->m_pPhysicsBody->RemoveFixture(1));
    CPhysicsFixture* still = CircleDefinition(0.5f, 0.0f);
    EXPECT_EQ(World()->BindFixture(still, a, 0, 0), 2);
    EXPECT_EQ(a->m_pPhysicsBody->m_pBody->GetType(), b2_staticBody);
}

TEST_F(FixtureOperations, PointsGoToPolygonsAndChainsOnly)
{
    CPhysicsFixture* polygon = CPhysicsFixture_Create();
    polygon->SetPolygonShape();
    for (int k = 0; k < 8; ++k) {
        const float angle = 2 * kPi * static_cast<float>(k) / 9;
        EXPECT_TRUE(polygon->AddPoint(std::cos(angle), std::sin(angle)));
    }
    EXPECT_FALSE(polygon->AddPoint(1, -0.5f));
    EXPECT_EQ(polygon->m_points.size(), 8u);

    CPhysicsFixture* chain = CPhysicsFixture_Create();
    chain->SetChainShape(false);
    const int capacities[] = {8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 18};
    for (int k = 0; k < 13; ++k) {
        EXPECT_TRUE(chain->AddPoint(static_cast<float>(k), 0));
        EXPECT_EQ(chain->m_pointCapacity, capacities[k]) << k;
    }

    CPhysicsFixture* circle = CircleDefinition(1, 1);
    EXPECT_FALSE(circle->AddPoint(0, 0));
    CPhysicsFixture* edge = CPhysicsFixture_Create();
    edge->SetEdgeShape(0, 0, 1, 0);
    EXPECT_FALSE(edge->AddPoint(2, 0));
    EXPECT_EQ(edge->m_points.size(), 2u);
}

// A chain meets bodies from either side: one ball comes down onto it, the
// other up from below; neither gets through.
TEST_F(FixtureOperations, ChainIsMetFromBothSides)
{
    CPhysicsFixture* chain = CPhysicsFixture_Create();
    chain->SetChainShape(false);
    for (float x : {-5.0f, 0.0f, 5.0f}) chain->AddPoint(x, 0);
    ASSERT_EQ(World()->BindFixture(chain, wall, 0, 0), 0);
    // One two-sided edge a segment, under the one id.
    EXPECT_EQ(FixtureCount(wall->m_pPhysicsBody->m_pBody), 2);

    CPhysicsFixture* ball = CircleDefinition(0.5f, 1.0f);
    a->SetPosition(110, 250);
    b->SetPosition(90, 350);
    ASSERT_EQ(World()->BindFixture(ball, a, 0, 0), 0);
    ASSERT_EQ(World()->BindFixture(ball, b, 0, 0), 0);
    a->m_pPhysicsBody->SetLinearVelocity(0, 10);
    b->m_pPhysicsBody->SetLinearVelocity(0, -10);
    for (int frame = 0; frame < 60; ++frame) PhysicsWorldUpdate(60, false);
    EXPECT_LT(a->m_Y, 300.0f);
    EXPECT_GT(b->m_Y, 300.0f);
    // Removing the id takes every edge.
    EXPECT_TRUE(wall->m_pPhysicsBody->RemoveFixture(0));
    EXPECT_EQ(FixtureCount(wall->m_pPhysicsBody->m_pBody), 0);
}

// Impulses change the velocity by impulse over mass (angular: over the
// inertia); local ones turn with the body; a force acts during the first
// sub-step of the next update only; static bodies take none of them.
TEST_F(FixtureOperations, ForcesAndImpulsesMoveDynamicBodiesOnly)
{
    ASSERT_EQ(World()->BindFixture(CircleDefinition(0.5f, 1.0f), a, 0, 0), 0);
    ASSERT_EQ(World()->BindFixture(CircleDefinition(0.5f, 0.0f), b, 0, 0), 0);
    CPhysicsObject* ball = a->m_pPhysicsBody;
    const b2Body* body = ball->m_pBody;
    const float mass = body->GetMass(), inertia = body->GetInertia();
    const b2Vec2 centre = body->GetWorldCenter();

    ball->ApplyImpulse(centre.x, centre.y, 2, 0);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 2 / mass);
    ball->SetRotation(kPi / 2);
    ball->ApplyLocalImpulse(0, 0, 1, 0);
    EXPECT_NEAR(body->GetLinearVelocity().y, 1 / mass, 1e-5);
    ball->ApplyAngularImpulse(3);
    EXPECT_FLOAT_EQ(body->GetAngularVelocity(), 3 / inertia);

    ball->SetLinearVelocity(0, 0);
    ball->SetAngularVelocity(0);
    ball->ApplyForce(centre.x, centre.y, 6, 0);
    // Update speed 60 at 30 frames a second: two sub-steps of 1/60 s.
    PhysicsWorldUpdate(30, false);
    EXPECT_NEAR(body->GetLinearVelocity().x, 6 / mass / 60, 1e-5);
    ball->ApplyTorque(5);
    PhysicsWorldUpdate(30, false);
    EXPECT_NEAR(body->GetAngularVelocity(), 5 / inertia / 60, 1e-5);

    CPhysicsObject* still = b->m_pPhysicsBody;
    still->ApplyImpulse(0, 0, 5, 5);
    still->ApplyForce(0, 0, 5, 5);
    PhysicsWorldUpdate(60, false);
    EXPECT_EQ(still->m_pBody->GetLinearVelocity().x, 0.0f);

    ball->SetMassProperties(3, 0, 0, 2);
    EXPECT_EQ(Real(100001, "phy_mass"), 3.0);
    EXPECT_NEAR(Real(100001, "phy_inertia"), 2.0, 1e-6);
}

TEST_F(FixtureOperations, OverlapTestPlacesTheBodyWhereAsked)
{
    ASSERT_EQ(World()->BindFixture(CircleDefinition(0.5f, 1.0f), a, 0, 0), 0);
    ASSERT_EQ(World()->BindFixture(CircleDefinition(0.5f, 1.0f), b, 0, 0), 0);
    // B sits at (20, 10) m.
    EXPECT_TRUE(a->m_pPhysicsBody->TestOverlap(b, 19.5f, 10, 0));
    EXPECT_FALSE(a->m_pPhysicsBody->TestOverlap(b, 18.5f, 10, 0));
    EXPECT_FALSE(a->m_pPhysicsBody->TestOverlap(wall, 10, 30, 0));
}

// Paused, the world still carries path followers (static and kinematic
// bodies with them) but steps nothing; with update speed 0 nothing steps,
// yet bodies are written back into their instances.
TEST_F(FixtureOperations, PausedWorldAndUpdateSpeedZero)
{
    CPhysicsFixture* mover = CircleDefinition(0.5f, 0.0f);
    mover->m_kinematic = true;
    ASSERT_EQ(World()->BindFixture(mover, a, 0, 0), 0);
    ASSERT_EQ(World()->BindFixture(CircleDefinition(0.5f, 1.0f), b, 0, 0), 0);
    a->StartPath(0, 10, 1, 0, true, 0);
    b->m_pPhysicsBody->SetLinearVelocity(10, 0);
    World()->m_paused = true;
    for (int frame = 0; frame < 3; ++frame) PhysicsWorldUpdate(60, true);
    EXPECT_EQ(b->m_X, 200.0f);
    EXPECT_NEAR(a->m_X, 130.0f, 1e-3);
    EXPECT_NEAR(a->m_pPhysicsBody->m_pBody->GetPosition().x, 13.0f, 1e-5);

    World()->m_paused = false;
    World()->m_updateSpeed = 0;
    b->m_X = 0;
    PhysicsWorldUpdate(60, false);
    EXPECT_NEAR(b->m_X, 200.0f, 1e-3);
    EXPECT_NEAR(b->m_pPhysicsBody->m_pBody->GetPosition().x, 20.0f, 1e-6);
}

// ---------------------------------------------------------------------------
// Checks before Box2D calls that assert

struct CheckCase {
    const char* name;
    const wchar_t* text;
    // Does what the library would assert on; true when the runner went on
    // as it should.
    std::function<bool(FixtureOperations&, CInstance* a, CInstance* b)> run;
};

class Checks : public FixtureOperations, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(Checks, AreReportedWithAssertionsOnAndTheRunnerGoesOn)
{
    const CheckCase& c = GetParam();
    char text[256];
    std::snprintf(text, sizeof text, "%ls ", c.text);
    for (bool assertions : {true, false}) {
        SCOPED_TRACE(assertions ? "assertions on" : "assertions off");
        Runner_UnloadGame();
        SetUp();
        Error_Reset();
        g_Startup.physicsAssertions = assertions;
        EXPECT_TRUE(c.run(*this, a, b));
        EXPECT_EQ(LastError().find(text) != std::string::npos, assertions) << LastError();
        EXPECT_EQ(GameStateCode, -1);
    }
}

// The polygon the bind made: the 1 m box stands for one Box2D cannot make.
bool IsTheMetreBox(const CInstance* instance)
{
    const b2Body* body = instance->m_pPhysicsBody != nullptr ? instance->m_pPhysicsBody->m_pBody : nullptr;
    if (body == nullptr) return false;
    const auto* p = static_cast<const b2PolygonShape*>(body->GetFixtureList()->GetShape());
    return p->m_count == 4 && p->m_vertices[2].x == 1.0f && p->m_vertices[2].y == 1.0f;
}

bool BindPolygon(CInstance* instance, std::initializer_list<std::pair<float, float>> points)
{
    CPhysicsFixture* f = CPhysicsFixture_Create();
    f->SetPolygonShape();
    f->m_def.density = 1;
    for (const auto& [x, y] : points) f->AddPoint(x, y);
    return World()->BindFixture(f, instance, 0, 0) == 0;
}

int BindChain(CInstance* instance, bool loop, std::initializer_list<float> xs)
{
    CPhysicsFixture* f = CPhysicsFixture_Create();
    f->SetChainShape(loop);
    for (float x : xs) f->AddPoint(x, x * x);
    return World()->BindFixture(f, instance, 0, 0);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, Checks,
    ::testing::Values(
        CheckCase{"WeldedPolygon", L"polygon is degenerate",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      return BindPolygon(a, {{0, 0}, {0.001f, 0}, {0.002f, 0.001f}}) && IsTheMetreBox(a);
                  }},
        CheckCase{"CollinearPolygon", L"area > b2_epsilon",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      return BindPolygon(a, {{0, 0}, {1, 0}, {2, 0}}) && IsTheMetreBox(a);
                  }},
        CheckCase{"PolygonWithoutPoints", L"m_count >= 3",
                  [](FixtureOperations&, CInstance* a, CInstance*) { return BindPolygon(a, {}) && IsTheMetreBox(a); }},
        CheckCase{"BoxWithoutArea", L"area > b2_epsilon",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      CPhysicsFixture* f = CPhysicsFixture_Create();
                      f->SetBoxShape(0, 1);
                      f->m_def.density = 1;
                      return World()->BindFixture(f, a, 0, 0) == 0 && IsTheMetreBox(a);
                  }},
        CheckCase{"LoopOfTwoPoints", L"count >= 3",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      return BindChain(a, true, {0, 1}) == -1 && a->m_pPhysicsBody == nullptr;
                  }},
        CheckCase{"ChainOfOnePoint", L"count >= 2",
                  [](FixtureOperations&, CInstance* a, CInstance*) { return BindChain(a, false, {0}) == -1; }},
        CheckCase{"ChainPointsTooClose", L"b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      return BindChain(a, false, {0, 0.001f, 1}) == -1;
                  }},
        CheckCase{"PositionNotANumber", L"b2IsValid(value)",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      a->m_X = kNaN;
                      return World()->BindFixture(CircleDefinition(0.5f, 1), a, 0, 0) == -1 &&
                             a->m_pPhysicsBody == nullptr;
                  }},
        CheckCase{"CircleRadiusNotANumber", L"b2IsValid(value)",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      return World()->BindFixture(CircleDefinition(kNaN, 1), a, 0, 0) == -1 &&
                             a->m_pPhysicsBody == nullptr;
                  }},
        CheckCase{"NegativeDampingIsSetAfterwards", L"b2IsValid(damping) && damping >= 0.0f",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      CPhysicsFixture* f = CircleDefinition(0.5f, 1);
                      f->m_linearDamping = -1;
                      return World()->BindFixture(f, a, 0, 0) == 0 &&
                             a->m_pPhysicsBody->m_pBody->GetLinearDamping() == -1.0f;
                  }},
        CheckCase{"DampingNotANumberIsLeftAtZero", L"b2IsValid(damping) && damping >= 0.0f",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      CPhysicsFixture* f = CircleDefinition(0.5f, 1);
                      f->m_angularDamping = kNaN;
                      return World()->BindFixture(f, a, 0, 0) == 0 &&
                             a->m_pPhysicsBody->m_pBody->GetAngularDamping() == 0.0f;
                  }},
        CheckCase{"VelocityNotANumber", L"b2IsValid(value)",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      World()->BindFixture(CircleDefinition(0.5f, 1), a, 0, 0);
                      return Put(a, "phy_linear_velocity_x", std::nan("")) &&
                             a->m_pPhysicsBody->m_pBody->GetLinearVelocity().x == 0.0f;
                  }},
        CheckCase{"InertiaAboutTheCentreNotPositive", L"m_I > 0.0f",
                  [](FixtureOperations&, CInstance* a, CInstance*) {
                      World()->BindFixture(CircleDefinition(0.5f, 1), a, 0, 0);
                      const float mass = a->m_pPhysicsBody->m_pBody->GetMass();
                      // Centre 100 px = 10 m away: 1 x 10^2 exceeds 50.
                      a->m_pPhysicsBody->SetMassProperties(1, 100, 0, 50);
                      return a->m_pPhysicsBody->m_pBody->GetMass() == mass;
                  }},
        CheckCase{"ChangeWhileTheWorldSteps", L"m_world->IsLocked() == false",
                  [](FixtureOperations& t, CInstance* a, CInstance*) {
                      // The wall meets the ball.
                      CInstance* b = t.wall;
                      World()->BindFixture(CircleDefinition(0.5f, 1), a, 0, 0);
                      World()->BindFixture(CircleDefinition(0.5f, 1), b, 0, 0);
                      // A listener that moves a body from inside the step.
                      struct Mover final : b2ContactListener {
                          CPhysicsObject* object;
                          bool moved = false;
                          void BeginContact(b2Contact*) override
                          {
                              object->SetPosition(50, 50);
                              moved = object->m_pBody->GetPosition().x == 50.0f;
                          }
                      } mover;
                      mover.object = a->m_pPhysicsBody;
                      b->m_pPhysicsBody->SetPosition(10.5f, 10);
                      World()->m_world.SetContactListener(&mover);
                      World()->m_world.Step(1.0f / 60, 10, 10);
                      World()->AttachListeners();
                      return !mover.moved;
                  }}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

// A polygon so far out that Box2D's area of it, in single precision,
// overflows: the convexity check's products overflow too, and its fatal
// error ends the game; in a game started by a game change that end comes
// after the running code, whose bind must still not hand Box2D the polygon:
// it reaches past what the world holds, and no fixture is made.
TEST_F(FixtureOperations, AFarPolygonNeverReachesBox2D)
{
    GameChangedFlag = true;
    EXPECT_FALSE(BindPolygon(a, {{-2.6e38f, -4e37f}, {2.6e38f, -4e37f}, {2.6e38f, 4e37f}, {-2.6e38f, 4e37f}}));
    EXPECT_EQ(a->m_pPhysicsBody, nullptr);
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
}

// Every kind of shape is held to the world's reach, whether it is the
// body's first fixture or one more on its body: past it the bind answers
// -1 and nothing is added.
TEST_F(FixtureOperations, ShapesPastTheWorldsReachAreNotBound)
{
    const float far = kPhysicsMaxShapeExtent * 1.01f;
    const std::function<CPhysicsFixture*()> shapes[] = {
        [&] { return CircleDefinition(far, 1); },
        [&] {
            CPhysicsFixture* f = CPhysicsFixture_Create();
            f->SetBoxShape(far, 1);
            return f;
        },
        [&] {
            CPhysicsFixture* f = CPhysicsFixture_Create();
            f->SetEdgeShape(0, 0, 0, -far);
            return f;
        },
        [&] {
            CPhysicsFixture* f = CPhysicsFixture_Create();
            f->SetChainShape(false);
            f->AddPoint(0, 0);
            f->AddPoint(1, 0);
            f->AddPoint(far, 0);
            return f;
        },
        [&] {
            CPhysicsFixture* f = CPhysicsFixture_Create();
            f->SetPolygonShape();
            f->AddPoint(0, 0);
            f->AddPoint(far, 0);
            f->AddPoint(far, far);
            return f;
        },
    };
    for (size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(World()->BindFixture(shapes[i](), a, 0, 0), -1);
        EXPECT_EQ(a->m_pPhysicsBody, nullptr);
        ASSERT_EQ(World()->BindFixture(CircleDefinition(0.5f, 1), b, 0, 0), static_cast<int>(2 * i));
        EXPECT_EQ(World()->BindFixture(shapes[i](), b, 0, 0), -1);
        EXPECT_EQ(FixtureCount(b->m_pPhysicsBody->m_pBody), static_cast<int>(2 * i + 1));
        ASSERT_EQ(World()->BindFixture(CircleDefinition(kPhysicsMaxShapeExtent, 0), b, 0, 0), static_cast<int>(2 * i + 1));
        World()->m_world.Step(1.0f / 60, 8, 3);
    }
}

} // namespace

} // namespace physics_fixture_test
