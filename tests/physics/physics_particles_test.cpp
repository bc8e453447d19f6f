// Physics particles as a game's code uses them: builtins called on a game
// made by the game-data builder and played from its first room, frames run
// by the run loop's frame step. Records written into buffers, deletion by
// index and region, groups and their slots, parameters, the reports of
// builtins without a world, and the simulation against what mechanics
// says (free fall, momentum, containment, a stream pushing a body).
//
// Rooms run at 60 frames a second with a world stepping 60 times a second
// (one step of 1/60 s a frame) at 0.1 metres per pixel.

#include <gtest/gtest.h>

#include <box2d/b2_body.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runner/data/buffer.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "tests/physics/physics_game.h"
#include "tests/support/console_capture.h"

namespace physics_particles_test {

namespace {

using namespace physics_game;

// Seconds in one physics step. It holds because the rooms made by Game() run at speed 60, so the
// free fall sums must change with that speed.
constexpr double kFrame = 1.0 / 60.0;

// The text of the last report (inside its frame), "" when none came since
// NoReport().
std::string LastError()
{
    // The wanted text lies between a colon followed by three newlines and the next newline. The
    // marker is 4 characters long, which is where both the +4 and the -4 come from. A report
    // without the marker is returned whole, so a comparison that fails still shows what was
    // reported.
    const std::string text = ErrorLast != nullptr ? std::string(ErrorLast->Text()) : std::string();
    const size_t start = text.find(":\n\n\n");
    if (start == std::string::npos) return text;
    const size_t end = text.find("\n", start + 4);
    return text.substr(start + 4, end - start - 4);
}
// A report stays readable until this reset, so a test calls it just before the builtin it checks.
// Otherwise LastError() could return the text of an earlier call.
void NoReport() { g_ErrorState.Reset(); }

// Looks a builtin up by name and runs it as game code would, with every argument passed as a real.
// A name that is not found fails the test and gives 0 without a call. The result starts as real 0,
// so a builtin that writes no result also gives 0, and it is read as a number before it is
// released.
double Call(const char* name, std::vector<double> numbers = {})
{
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(RValue_Real(d));
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    RValue result = RValue_Real(0);
    // The first active instance of the room serves as both self and other. Game() places a
    // controller in each room so that there is one.
    CInstance* self = CurrentRoom != nullptr ? CurrentRoom->m_active.m_pFirst : nullptr;
    if (id >= 0) Builtin_Call(id, result, self, self, static_cast<int>(args.size()), args.data());
    const double value = REAL_RValue_Ex(&result);
    RValue_Release(&result);
    return value;
}

// A room with a controller instance; `physics` is the room's world ("" for
// none), `more` adds objects (after ctl, object 0) and instances.
std::string Game(const std::string& physics = " physics 0 0 0.1", const std::string& objects = "",
                 const std::string& instances = "")
{
    // The controller is object 0 and has the first instance, so objects passed in `objects` count
    // from 1 and `instances` refers to them by those numbers. The physics string is joined to the
    // room line and therefore needs its leading space.
    return "header major 1\nobject ctl\n" + objects + "room r0 speed 60" + physics + "\ninstance 0 0 0\n" +
           instances + "roomorder 0\n";
}

// Plays the game, after unloading the one before.
void Start(const std::string& description)
{
    // Several tests call this in a loop. Each call gives a new world in which particle indexes and
    // group slots count from 0 again, so no reference or pointer into the old world may be kept
    // across it.
    Runner_UnloadGame();
    Play(description);
}

// The world is dereferenced without a check, so this may only be used in a game whose room has
// physics.
CPhysicsParticleSystem& Particles() { return World()->m_particles; }

void Frames(int n)
{
    // Particles deleted through the builtins are still counted until a step has run, so tests put
    // at least one frame between a deletion and the count.
    for (int i = 0; i < n; ++i) Run_FrameStep();
}

// A number the buffer holds at the offset, read by buffer_peek.
double Peek(double buffer, int offset, int type) { return Call("buffer_peek", {buffer, double(offset), double(type)}); }

class PhysicsParticles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the capture begins and ends with
    // the test that uses it.
    ConsoleCapture console;
};

// ---------------------------------------------------------------------------
// Particles and records

TEST_F(PhysicsParticles, RecordsHoldTheFieldsOfTheDataFlagsAndLeaveThePosition)
{
    Start(Game());
    ASSERT_NE(World(), nullptr);
    // The colours and alphas are chosen to show the conversion in the records. 0x0000FF with alpha
    // 1 is read back as 0xFFFF0000: alpha goes into the top byte, and the lowest and third bytes
    // change places. Alpha 0.5 gives 0.5 * 255 = 127.5, cut to 127, which is 0x7F.
    EXPECT_EQ(Call("physics_particle_create", {0, 10, 20, 0, 0, 0x0000FF, 1, 7}), 0);
    EXPECT_EQ(Call("physics_particle_create", {32, 30, 40, 5, -5, 0x00FF00, 0.5, 9}), 1);
    // 64 bytes are ample: the longest case writes two records of 12 bytes from offset 4 and so
    // ends at 28. The alignment of 1 lets the fields follow each other without gaps.
    const double buffer = Call("buffer_create", {64, 0, 1});

    // Every type used in the cases is 4 bytes wide, which lets the checking loop advance by a
    // fixed 4. A narrower or wider field would need its own step there.
    struct Field {
        int type;
        double value;
    };
    struct Case {
        const char* name;
        // Each bit adds one field to the record: 1 the flags, 2 the position, 4 the velocity, 8
        // the colour, 16 the category. The fields are written in that order, so 1 | 4 | 16 gives 4
        // + 8 + 4 = 16 bytes.
        int64_t flags;
        int particle;  // -1: physics_particle_get_data, else that particle
        std::vector<Field> fields;
    };
    // Positions and velocities are expected in pixels, as they were passed in, although the world
    // holds metres. The last case asks for index 2 when only 0 and 1 exist. Its empty field list
    // makes the loop check that the byte at offset 4 is still the filler.
    const Case cases[] = {
        {"position and colour, all", 2 | 8, -1,
         {{eBuffer_F32, 10}, {eBuffer_F32, 20}, {eBuffer_U32, 0xFFFF0000u},
          {eBuffer_F32, 30}, {eBuffer_F32, 40}, {eBuffer_U32, 0x7F00FF00u}}},
        {"flags, velocity and category, one", 1 | 4 | 16, 1,
         {{eBuffer_U32, 32}, {eBuffer_F32, 5}, {eBuffer_F32, -5}, {eBuffer_S32, 9}}},
        {"categories, all", 16, -1, {{eBuffer_S32, 7}, {eBuffer_S32, 9}}},
        {"a particle past the last writes nothing", 16, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler marks bytes that no record touched, so a write past the end shows up in the
        // check after the fields.
        Call("buffer_fill", {buffer, 0, eBuffer_U8, 0xEE, 64});
        // Records start at the buffer's current position, so it is moved away from 0 to prove that
        // the position is respected. It must still be 4 afterwards, because the builtins write
        // without moving it.
        Call("buffer_seek", {buffer, 0, 4});
        const double result = c.particle < 0 ? Call("physics_particle_get_data", {buffer, double(c.flags)})
                                             : Call("physics_particle_get_data_particle",
                                                    {double(c.particle), buffer, double(c.flags)});
        // The answer is -1 even when the data was written, the same as for a bad buffer below.
        // Only the report tells the two apart.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(Call("buffer_tell", {buffer}), 4);
        int offset = 4;
        for (const Field& f : c.fields) {
            EXPECT_NEAR(Peek(buffer, offset, f.type), f.value, 1e-4) << "offset " << offset;
            offset += 4;
        }
        // Nothing past the records.
        EXPECT_EQ(Peek(buffer, offset, eBuffer_U8), 0xEE);
    }

    // A buffer index that names no buffer.
    for (const char* name : {"physics_particle_get_data", "physics_particle_get_data_particle",
                             "physics_particle_group_get_data"}) {
        SCOPED_TRACE(name);
        NoReport();
        // Two of the builtins take a particle or slot index before the buffer, so their bad buffer
        // index is the second argument. Between them the calls try an index too high, 99, and a
        // negative one. No group exists here, yet the group builtin still reports the buffer.
        const bool particle = std::string(name) != "physics_particle_get_data";
        const double got = particle ? Call(name, {0, 99, 2}) : Call(name, {-1, 2});
        EXPECT_EQ(got, -1);
        EXPECT_EQ(LastError(), "Illegal Buffer Index");
    }
}

TEST_F(PhysicsParticles, DeletingAnIndexTakesTheParticleAtTheNextStepAndIgnoresOthers)
{
    Start(Game());
    // The categories are 1, 2 and 3, so the particles that are left can be recognised after their
    // indexes have shifted.
    for (int i = 0; i < 3; ++i) Call("physics_particle_create", {0, 10.0 + 10 * i, 10, 0, 0, 0xFFFFFF, 1, i + 1.0});
    // The valid indexes are 0 to 2, and -1 and 3 are the nearest ones outside on either side. A
    // frame has to run before the count proves that they were ignored, since a deletion would not
    // show earlier.
    Call("physics_particle_delete", {-1});
    Call("physics_particle_delete", {3});
    Frames(1);
    EXPECT_EQ(Call("physics_particle_count"), 3);
    Call("physics_particle_delete", {1});
    EXPECT_EQ(Call("physics_particle_count"), 3);
    Frames(1);
    ASSERT_EQ(Call("physics_particle_count"), 2);
    // Particle 1 had category 2. The others close the gap and keep their order, so the particle
    // that was index 2 is now index 1.
    EXPECT_EQ(Particles().m_userData, (std::vector<intptr_t>{1, 3}));
}

// ---------------------------------------------------------------------------
// Regions

// A lattice of 10 x 10 particles at (10i + 5, 10j + 5) pixels; each case
// deletes a region and names which centres it holds.
TEST_F(PhysicsParticles, RegionsDeleteExactlyTheParticlesInside)
{
    struct Case {
        const char* name;
        std::function<void()> remove;
        std::function<bool(double, double)> inside;
    };
    // The shapes are placed so that no centre lies on an edge. The circle takes centres 5 or 15
    // pixels away on each axis: 15 * 15 + 15 * 15 = 450 is within 22 * 22 = 484, while 25 * 25 =
    // 625 is not, so 16 go. The box numbers are half sizes: x from 8 to 32 and y from 62 to 78
    // hold x = 15, 25 and y = 65, 75, so 4 go.
    const Case cases[] = {
        {"circle", [] { Call("physics_particle_delete_region_circle", {50, 50, 22}); },
         [](double x, double y) { return (x - 50) * (x - 50) + (y - 50) * (y - 50) <= 22 * 22; }},
        {"box", [] { Call("physics_particle_delete_region_box", {20, 70, 12, 8}); },
         [](double x, double y) { return std::fabs(x - 20) <= 12 && std::fabs(y - 70) <= 8; }},
        {"polygon from a list",
         [] {
             // The list holds x and y in turn and describes a triangle. Centres have x + y = 10(i
             // + j) + 10, so the line at 101 passes between the sums 100 and 110. With 100 a whole
             // diagonal would lie on the edge and rounding would decide.
             const double list = Call("ds_list_create");
             for (double v : {0.0, 0.0, 101.0, 0.0, 0.0, 101.0}) Call("ds_list_add", {list, v});
             Call("physics_particle_delete_region_poly", {list});
         },
         [](double x, double y) { return x + y <= 101; }},
        {"a list of 5 numbers is 2 points: nothing",
         [] {
             const double list = Call("ds_list_create");
             for (double v : {0.0, 0.0, 101.0, 0.0, 0.0}) Call("ds_list_add", {list, v});
             Call("physics_particle_delete_region_poly", {list});
         },
         [](double, double) { return false; }},
        {"an empty list: nothing",
         [] { Call("physics_particle_delete_region_poly", {Call("ds_list_create")}); },
         [](double, double) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new game, so the full lattice is there again whatever the case before
        // deleted.
        Start(Game());
        std::vector<std::pair<double, double>> kept;
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) {
                const double x = 10 * i + 5, y = 10 * j + 5;
                Call("physics_particle_create", {0, x, y, 0, 0, 0, 1, 0});
                // The survivors are noted in order of creation and later compared index by index,
                // so the test also requires that deletion keeps the order of the rest.
                if (!c.inside(x, y)) kept.emplace_back(x, y);
            }
        }
        // Far apart for their size: they do not move.
        Call("physics_particle_set_radius", {1});
        NoReport();
        c.remove();
        // The lists too short for a polygon are included here: they delete nothing and also report
        // nothing.
        EXPECT_EQ(LastError(), "");
        Frames(1);
        // This has to stop the test on a mismatch, because the loop below indexes the particle
        // positions up to kept.size().
        ASSERT_EQ(Call("physics_particle_count"), double(kept.size()));
        for (size_t k = 0; k < kept.size(); ++k) {
            // The world stores metres, and dividing by 0.1 metres per pixel gives back the pixels
            // used at creation.
            EXPECT_NEAR(Particles().m_position[k].x / 0.1f, kept[k].first, 1e-3);
            EXPECT_NEAR(Particles().m_position[k].y / 0.1f, kept[k].second, 1e-3);
        }
    }

    // A list that does not exist.
    NoReport();
    Call("physics_particle_delete_region_poly", {99});
    EXPECT_EQ(LastError(), "Data structure with index does not exist.");
}

// ---------------------------------------------------------------------------
// Groups

// Particles 2 pixels in radius: 0.4 m across, on a lattice of 0.3 m (3
// pixels).
double GroupOf(std::initializer_list<double> begin, const std::function<void()>& shape)
{
    // The shape call must come between begin and end, since begin only sets the group's properties
    // and end makes the particles. The 12 numbers are particle flags, group flags, x, y, angle,
    // velocity x and y, angular velocity, colour, alpha, strength and category. The return value
    // is the group's slot, or -1 when no group was made.
    Call("physics_particle_group_begin", begin);
    shape();
    return Call("physics_particle_group_end");
}

TEST_F(PhysicsParticles, GroupShapesFillTheirLattice)
{
    Start(Game());
    Call("physics_particle_set_radius", {2});
    // Both box numbers are half sizes in pixels, measured from the group's position.
    auto box = [](double w, double h) { return [w, h] { Call("physics_particle_group_box", {w, h}); }; };
    // The array behind a braced list lives as long as the list variable it initialises, so the
    // same list can be passed for every group in this test. The position (100, 100) is (10, 10) in
    // metres.
    const std::initializer_list<double> at = {0, 0, 100, 100, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0};
    // Half widths of 0 and 1 pixel (0.1 m) are both below the lattice step of 0.3 m, so each box
    // holds only the column through its middle. A half height of 10 pixels is 1 m, which leaves
    // room for three steps up and three down.
    const double zeroWide = GroupOf(at, box(0, 10));
    const double onePixel = GroupOf(at, box(1, 10));
    EXPECT_EQ(zeroWide, 0);
    EXPECT_EQ(onePixel, 1);
    // One column of 7: x = 0 only, y = -0.9 .. 0.9 m.
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 7);
    EXPECT_EQ(Call("physics_particle_group_count", {1}), 7);

    // A ninth point is ignored: it would have made the polygon larger.
    auto octagon = [](bool ninth) {
        return [ninth] {
            Call("physics_particle_group_polygon");
            // Box2D polygons have at most 8 vertices by default, and this octagon uses them all.
            const double p[8][2] = {{-5, -12}, {5, -12}, {12, -5}, {12, 5}, {5, 12}, {-5, 12}, {-12, 5}, {-12, -5}};
            for (const auto& q : p) Call("physics_particle_group_add_point", {q[0], q[1]});
            if (ninth) Call("physics_particle_group_add_point", {40, 40});
        };
    };
    const double eight = GroupOf(at, octagon(false));
    const double nine = GroupOf(at, octagon(true));
    // Without this check the comparison below would also pass if both polygons had come out empty.
    EXPECT_GT(Call("physics_particle_group_count", {eight}), 0);
    EXPECT_EQ(Call("physics_particle_group_count", {nine}), Call("physics_particle_group_count", {eight}));

    // The circle: every particle within its radius of the centre.
    const double circle = GroupOf(at, [] { Call("physics_particle_group_circle", {10}); });
    const CPhysicsParticleGroup* g = World()->ParticleGroup(static_cast<int32_t>(circle));
    ASSERT_NE(g, nullptr);
    // A radius of 10 pixels is 1 m, and each particle takes 0.3 * 0.3 = 0.09 square metres of the
    // lattice, so about 3.14 / 0.09 = 35 are expected. The check leaves some room for how the
    // lattice meets the edge.
    EXPECT_GT(g->GetParticleCount(), 30);
    // A group owns the particle indexes from m_first up to but not including m_last. The small
    // addition to the radius allows for float rounding.
    for (int32_t i = g->m_first; i < g->m_last; ++i)
        EXPECT_LE(b2Distance(Particles().m_position[i], b2Vec2(10, 10)), 1.0f + 1e-5f);

    // Fewer than 3 polygon points make no group.
    const double two = GroupOf(at, [] {
        Call("physics_particle_group_polygon");
        Call("physics_particle_group_add_point", {0, 0});
        Call("physics_particle_group_add_point", {10, 0});
    });
    EXPECT_EQ(two, -1);
}

TEST_F(PhysicsParticles, JoinedAndDeletedSlotsAreReusedAndRangesStayContiguous)
{
    Start(Game());
    Call("physics_particle_set_radius", {2});
    // The category marks which call made a particle, so it can be followed when joining moves it
    // to another index. Each box reaches 6 pixels from its centre, so groups 50 pixels apart do
    // not touch.
    auto make = [](double x, double category) {
        return GroupOf({0, 0, x, 100, 0, 0, 0, 0, 0xFFFFFF, 1, 1, category},
                       [] { Call("physics_particle_group_box", {6, 6}); });
    };
    EXPECT_EQ(make(50, 1), 0);
    EXPECT_EQ(make(100, 2), 1);
    EXPECT_EQ(make(150, 3), 2);
    const double each = Call("physics_particle_group_count", {0});
    ASSERT_GT(each, 0);

    // The first slot takes the particles of the second, and the second becomes empty at once,
    // without a step.
    Call("physics_particle_group_join", {0, 2});
    EXPECT_EQ(Call("physics_particle_group_count", {2}), 0);
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 2 * each);
    // Slot 0's range holds the particles of categories 1 and 3, slot 1's
    // those of 2.
    const CPhysicsParticleGroup* a = World()->ParticleGroup(0);
    const CPhysicsParticleGroup* b = World()->ParticleGroup(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The groups were created in the order 1, 2, 3, so the particles of category 2 lay between the
    // two that were joined. A contiguous range for slot 0 is only possible if particles were moved
    // and slot 1's range was updated too. Comparing both ways for each particle finds strays as
    // well as gaps.
    for (int32_t i = 0; i < Particles().GetCount(); ++i) {
        const intptr_t category = Particles().m_userData[i];
        const bool inA = i >= a->m_first && i < a->m_last;
        EXPECT_EQ(inA, category == 1 || category == 3) << i;
        EXPECT_EQ(i >= b->m_first && i < b->m_last, category == 2) << i;
    }
    // Slot 2 was freed by the join, and a new group takes a free slot before the table grows.
    EXPECT_EQ(make(200, 4), 2);

    // Deleting empties the slot at once and takes the particles at the next
    // step; a slot whose particles all went is emptied by the world.
    Call("physics_particle_group_delete", {1});
    EXPECT_EQ(Call("physics_particle_group_count", {1}), 0);
    // The circle covers the whole group in slot 2: its corners are about 8.5 pixels from the
    // centre and the radius is 20. What remains is the joined group in slot 0, hence 2 * each
    // below.
    Call("physics_particle_delete_region_circle", {200, 100, 20});
    Frames(1);
    EXPECT_EQ(Call("physics_particle_count"), 2 * each);
    EXPECT_EQ(World()->ParticleGroup(2), nullptr);
    // Slots 1 and 2 are both free now, and the lowest is taken first. The third group finds none
    // free and gets slot 3.
    EXPECT_EQ(make(50, 5), 1);
    EXPECT_EQ(make(50, 6), 2);
    EXPECT_EQ(make(50, 7), 3);
    // The table grows only when it is full: the first group made it 1 long, slot 1 made it 3 and
    // slot 3 made it 6. Slots 4 and 5 therefore exist but are empty, which the join with slot 5
    // below relies on.
    EXPECT_EQ(World()->m_particleGroups.size(), 6u);  // 1, 3, 6

    // Joining a slot with itself or an empty one changes nothing.
    Call("physics_particle_group_join", {0, 0});
    Call("physics_particle_group_join", {0, 5});
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 2 * each);
}

TEST_F(PhysicsParticles, GroupQueriesReadTheStatisticsAndTheTransform)
{
    Start(Game());
    Call("physics_particle_set_radius", {2});
    const double slot = GroupOf({0, 3, 100, 50, 30, 20, -10, 0, 0xFFFFFF, 1, 1, 0},
                                [] { Call("physics_particle_group_box", {9, 6}); });
    ASSERT_EQ(slot, 0);
    const double count = Call("physics_particle_group_count", {0});
    // The lattice step in metres for a radius of 2 pixels: a diameter of 0.4 m times 0.75. Each
    // particle's mass is the area of one lattice cell, 0.09 at the density this world starts with.
    const double stride = 0.3;
    struct Case {
        const char* name;
        double value;
    };
    // Positions and velocities come back in the pixels they were given in. The angle comes back
    // with its sign turned: the group began with 30 and reads -30.
    const Case cases[] = {
        {"physics_particle_group_get_mass", count * stride * stride},
        {"physics_particle_group_get_centre_x", 100},
        {"physics_particle_group_get_centre_y", 50},
        {"physics_particle_group_get_vel_x", 20},
        {"physics_particle_group_get_vel_y", -10},
        {"physics_particle_group_get_ang_vel", 0},
        {"physics_particle_group_get_x", 100},
        {"physics_particle_group_get_y", 50},
        {"physics_particle_group_get_angle", -30},
        {"physics_particle_get_group_flags", 3},
    };
    // Slot 1 was never filled and -1 is no slot. Both read 0, unlike the -1 that these queries
    // answer when the room has no world.
    for (const Case& c : cases) {
        EXPECT_NEAR(Call(c.name, {0}), c.value, 1e-3) << c.name;
        // An empty or invalid slot reads 0.
        EXPECT_EQ(Call(c.name, {1}), 0) << c.name;
        EXPECT_EQ(Call(c.name, {-1}), 0) << c.name;
    }
    EXPECT_GT(Call("physics_particle_group_get_inertia", {0}), 0);
    // Going from 3 to 2 shows that the new flags replace the old ones. Had they been added to
    // them, the value would still be 3.
    Call("physics_particle_set_group_flags", {0, 2});
    EXPECT_EQ(Call("physics_particle_get_group_flags", {0}), 2);
}

// ---------------------------------------------------------------------------
// Parameters

TEST_F(PhysicsParticles, ParametersReadBackWhatWasSet)
{
    // The radius is given in pixels and kept in metres, so it is tried at several scales and
    // compared with a tolerance. The other parameters do not depend on the scale, and their values
    // are exact in binary, so they must come back equal.
    for (double scale : {0.1, 0.5, 0.03}) {
        SCOPED_TRACE(scale);
        Start(Game(" physics 0 0 " + std::to_string(scale)));
        Call("physics_particle_set_radius", {8});
        EXPECT_NEAR(Call("physics_particle_get_radius"), 8, 1e-4);
        Call("physics_particle_set_density", {2.5});
        Call("physics_particle_set_damping", {0.25});
        Call("physics_particle_set_gravity_scale", {0.75});
        EXPECT_EQ(Call("physics_particle_get_density"), 2.5);
        EXPECT_EQ(Call("physics_particle_get_damping"), 0.25);
        EXPECT_EQ(Call("physics_particle_get_gravity_scale"), 0.75);
    }

    // The maximum count refuses new particles and keeps the old ones.
    Start(Game());
    // A maximum of 0 means no limit, as the last creation in this test shows.
    EXPECT_EQ(Call("physics_particle_get_max_count"), 0);
    Call("physics_particle_set_max_count", {2});
    EXPECT_EQ(Call("physics_particle_get_max_count"), 2);
    EXPECT_EQ(Call("physics_particle_create", {0, 10, 10, 0, 0, 0, 1, 0}), 0);
    EXPECT_EQ(Call("physics_particle_create", {0, 50, 10, 0, 0, 0, 1, 0}), 1);
    EXPECT_EQ(Call("physics_particle_create", {0, 90, 10, 0, 0, 0, 1, 0}), -1);
    // A limit below the current count removes nothing, even after a step. It only refuses new
    // particles until it is lifted, and the next one then gets index 2, directly after the two
    // that stayed.
    Call("physics_particle_set_max_count", {1});
    Frames(1);
    EXPECT_EQ(Call("physics_particle_count"), 2);
    EXPECT_EQ(Call("physics_particle_create", {0, 90, 10, 0, 0, 0, 1, 0}), -1);
    Call("physics_particle_set_max_count", {0});
    EXPECT_EQ(Call("physics_particle_create", {0, 90, 10, 0, 0, 0, 1, 0}), 2);
}

// Without a world every builtin reports its own text and answers its
// default (the builtins without a result leave it as it was: 0 here).
TEST_F(PhysicsParticles, WithoutAWorldEachBuiltinReportsItsText)
{
    struct Case {
        const char* builtin;
        int arguments;
        const char* text;  // the name the report gives
        double result;
    };
    // The reported name is not always the builtin's own: both draw builtins say
    // physics_particles_draw, and several getters leave out "get_". That is why the text is listed
    // separately from the name.
    const Case cases[] = {
        {"physics_particle_create", 8, "physics_particle_create", -1},
        {"physics_particle_delete", 1, "physics_particle_delete", 0},
        {"physics_particle_delete_region_circle", 3, "physics_particle_delete_region_circle", 0},
        {"physics_particle_delete_region_box", 4, "physics_particle_delete_region_box", 0},
        {"physics_particle_delete_region_poly", 1, "physics_particle_delete_region_poly", 0},
        {"physics_particle_set_flags", 2, "physics_particle_set_flags", 0},
        {"physics_particle_set_category_flags", 2, "physics_particle_set_category_flags", 0},
        {"physics_particle_draw", 4, "physics_particles_draw", 0},
        {"physics_particle_draw_ext", 9, "physics_particles_draw", 0},
        {"physics_particle_count", 0, "physics_particle_count", -1},
        {"physics_particle_get_data", 2, "physics_particle_data", -1},
        {"physics_particle_get_data_particle", 3, "physics_particle_get_data_particle", -1},
        {"physics_particle_group_begin", 12, "physics_particle_group_begin", 0},
        {"physics_particle_group_circle", 1, "physics_particle_group_circle", 0},
        {"physics_particle_group_box", 2, "physics_particle_group_box", 0},
        {"physics_particle_group_polygon", 0, "physics_particle_group_polygon", 0},
        {"physics_particle_group_add_point", 2, "physics_particle_group_add_point", 0},
        {"physics_particle_group_end", 0, "physics_particle_group_end", -1},
        {"physics_particle_group_join", 2, "physics_particle_group_join", 0},
        {"physics_particle_group_delete", 1, "physics_particle_group_delete", 0},
        {"physics_particle_group_count", 1, "physics_particle_group_count", -1},
        {"physics_particle_group_get_data", 3, "physics_particle_group_get_data", -1},
        {"physics_particle_group_get_mass", 1, "physics_particle_group_get_mass", -1},
        {"physics_particle_group_get_inertia", 1, "physics_particle_group_get_inertia", -1},
        {"physics_particle_group_get_centre_x", 1, "physics_particle_group_get_centre_x", -1},
        {"physics_particle_group_get_centre_y", 1, "physics_particle_group_get_centre_y", -1},
        {"physics_particle_group_get_vel_x", 1, "physics_particle_group_get_vel_x", -1},
        {"physics_particle_group_get_vel_y", 1, "physics_particle_group_get_vel_y", -1},
        {"physics_particle_group_get_ang_vel", 1, "physics_particle_group_get_ang_vel", -1},
        {"physics_particle_group_get_x", 1, "physics_particle_group_get_x", -1},
        {"physics_particle_group_get_y", 1, "physics_particle_group_get_y", -1},
        {"physics_particle_group_get_angle", 1, "physics_particle_group_get_angle", -1},
        {"physics_particle_set_group_flags", 2, "physics_particle_set_group_flags", 0},
        {"physics_particle_get_group_flags", 1, "physics_particle_get_group_flags", -1},
        {"physics_particle_get_max_count", 0, "physics_particle_max_count", -1},
        {"physics_particle_get_radius", 0, "physics_particle_radius", -1},
        {"physics_particle_get_density", 0, "physics_particle_density", -1},
        {"physics_particle_get_damping", 0, "physics_particle_damping", -1},
        {"physics_particle_get_gravity_scale", 0, "physics_particle_gravity_scale", -1},
        {"physics_particle_set_max_count", 1, "physics_particle_set_max_count", 0},
        {"physics_particle_set_radius", 1, "physics_particle_set_radius", 0},
        {"physics_particle_set_density", 1, "physics_particle_set_density", 0},
        {"physics_particle_set_damping", 1, "physics_particle_set_damping", 0},
        {"physics_particle_set_gravity_scale", 1, "physics_particle_set_gravity_scale", 0},
    };
    // Keeps a row from being dropped or added unnoticed. The number has to change together with
    // the table.
    static_assert(std::size(cases) == 44);
    // An empty physics string leaves the room without a world, and the assertion below makes sure
    // of it before the reports are checked.
    Start(Game(""));
    ASSERT_EQ(World(), nullptr);
    for (const Case& c : cases) {
        NoReport();
        // The arguments are all zeros. Only their number matters, since the missing world is what
        // gets reported.
        EXPECT_EQ(Call(c.builtin, std::vector<double>(static_cast<size_t>(c.arguments), 0.0)), c.result) << c.builtin;
        EXPECT_EQ(LastError(), std::string(c.text) + "() The current room does not have a physics world representation");
    }
}

// ---------------------------------------------------------------------------
// Simulation

// Alone, a particle's velocity after n steps is n g s dt (gravity g, its
// scale s, step dt), and it falls by the sum of its velocities times dt.
TEST_F(PhysicsParticles, AParticleAloneFallsFreely)
{
    for (double gravityScale : {1.0, 0.5}) {
        SCOPED_TRACE(gravityScale);
        Start(Game(" physics 0 10 0.1"));
        Call("physics_particle_set_gravity_scale", {gravityScale});
        Call("physics_particle_create", {0, 100, 100, 0, 0, 0, 1, 0});
        // One record of position and velocity takes four floats, 16 bytes: x at 0, y at 4,
        // velocity x at 8 and velocity y at 12.
        const double buffer = Call("buffer_create", {16, 0, 1});
        const int n = 30;
        Frames(n);
        Call("physics_particle_get_data", {buffer, 2 | 4});
        const double g = 10 * gravityScale;  // m/s2
        const double metresPerPixel = 0.1;
        EXPECT_NEAR(Peek(buffer, 0, eBuffer_F32), 100, 1e-3);
        EXPECT_NEAR(Peek(buffer, 12, eBuffer_F32), n * g * kFrame / metresPerPixel, 1e-2);
        // The velocity is updated before the position, so step k falls by k * g * dt * dt. With g
        // = 10 and n = 30 that is 10 / 3600 * 465 = 1.292 m, or 12.92 pixels. The continuous
        // formula gives 12.5 pixels, which is far outside the tolerance, so the test also fixes
        // the order of the integration.
        const double fallen = g * kFrame * kFrame * n * (n + 1) / 2 / metresPerPixel;
        EXPECT_NEAR(Peek(buffer, 4, eBuffer_F32), 100 + fallen, 1e-2);
    }
}

TEST_F(PhysicsParticles, ParticlesPouredIntoAClosedBoxStayInsideAndComeToRest)
{
    // Four static walls made by the loader as boxes 220 x 20 pixels.
    Start(Game(" physics 0 10 0.1", Box("hwall", 110, 10, 0) + Box("vwall", 10, 110, 0),
              "instance 1 200 90\ninstance 1 200 310\ninstance 2 90 200\ninstance 2 310 200\n"));
    Call("physics_particle_set_radius", {4});
    // The block reaches 60 pixels from (200, 170), so it spans y from 110 to 230 and starts clear
    // of the walls, whose inner faces are at 100 and 300 pixels on both axes.
    GroupOf({0, 0, 200, 170, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0}, [] { Call("physics_particle_group_box", {60, 60}); });
    const int32_t count = Particles().GetCount();
    ASSERT_GT(count, 300);
    double peak = 0, last = 0;
    for (int frame = 0; frame < 600; ++frame) {
        Frames(1);
        // The mass is left out because all particles have the same one and only the ratio of the
        // last energy to the peak is used.
        double energy = 0;
        for (const b2Vec2& v : Particles().m_velocity) energy += 0.5 * b2Dot(v, v);
        peak = std::max(peak, energy);
        last = energy;
    }
    ASSERT_EQ(Particles().GetCount(), count);
    for (const b2Vec2& p : Particles().m_position) {
        // The limits are the inner faces of the walls in metres: 100 and 300 pixels at 0.1 metres
        // per pixel.
        EXPECT_GT(p.x, 10.0f);
        EXPECT_LT(p.x, 30.0f);
        EXPECT_GT(p.y, 10.0f);
        EXPECT_LT(p.y, 30.0f);
    }
    EXPECT_GT(peak, 0);
    // After 600 frames, 10 seconds, less than 2% of the highest energy may be left. Exact rest is
    // not asked for.
    EXPECT_LT(last, 0.02 * peak) << "peak " << peak << " last " << last;
}

TEST_F(PhysicsParticles, AGroupAwayFromBodiesKeepsItsMomentum)
{
    Start(Game(" physics 0 0 0.1"));
    Call("physics_particle_set_radius", {4});
    GroupOf({0, 0, 200, 200, 0, 30, -10, 45, 0xFFFFFF, 1, 1, 0}, [] { Call("physics_particle_group_circle", {40}); });
    // The particles have equal masses, so the sum of velocities stands for the momentum. The
    // group's velocity of (30, -10) pixels per second is (3, -1) in metres, and the spin adds
    // nothing because it cancels out around the centre.
    auto momentum = [] {
        b2Vec2 sum(0, 0);
        for (const b2Vec2& v : Particles().m_velocity) sum += v;
        return sum;
    };
    const b2Vec2 before = momentum();
    Frames(120);
    const b2Vec2 after = momentum();
    const double count = Particles().GetCount();
    EXPECT_NEAR(after.x / count, 3.0, 1e-3);
    EXPECT_NEAR(after.y / count, -1.0, 1e-3);
    EXPECT_NEAR(before.x / count, 3.0, 1e-3);
    // The particles did push each other: they moved apart.
    EXPECT_NE(Particles().m_velocity[0].x, 3.0f);
}

// The neighbour search files particles by cell, one bucket a cell while
// the occupied cells lie close together and by a hash of the cell when one
// particle far away spreads them: the steps are the same, bit for bit.
TEST_F(PhysicsParticles, AFarParticleLeavesTheStepsOfTheOthersAsTheyWere)
{
    auto run = [](bool far) {
        Start(Game(" physics 0 0 0.1"));
        Call("physics_particle_set_radius", {4});
        GroupOf({0, 0, 200, 200, 0, 30, -10, 45, 0xFFFFFF, 1, 1, 0},
                [] { Call("physics_particle_group_circle", {40}); });
        const int32_t count = Particles().GetCount();
        // The far particle is created after the group and its count is taken before, so in both
        // runs the group's particles have the indexes 0 to count - 1. At 0.1 metres per pixel it
        // lies a million metres away on each axis.
        if (far) Call("physics_particle_create", {0, 1.0e7, -1.0e7, 0, 0, 0xFFFFFF, 1, 0});
        Frames(60);
        // The values are copied out because the next run unloads this world. Positions fill the
        // first half of the result and velocities the second, so index size / 2 is the velocity of
        // the first particle.
        std::vector<b2Vec2> state(Particles().m_position.begin(), Particles().m_position.begin() + count);
        state.insert(state.end(), Particles().m_velocity.begin(), Particles().m_velocity.begin() + count);
        return state;
    };
    const std::vector<b2Vec2> near = run(false), spread = run(true);
    ASSERT_EQ(near.size(), spread.size());
    ASSERT_GT(near.size(), 100u);
    for (size_t i = 0; i < near.size(); ++i) {
        // The comparison is exact on purpose: a different order of neighbours could change the
        // float sums in their last bits, and a tolerance would hide that.
        ASSERT_EQ(near[i].x, spread[i].x) << i;
        ASSERT_EQ(near[i].y, spread[i].y) << i;
    }
    // The particles did meet: they moved apart.
    EXPECT_NE(near[near.size() / 2].x, 3.0f);
}

TEST_F(PhysicsParticles, AStreamOfParticlesPushesADynamicBody)
{
    // A block 20 x 20 pixels of density 1 at (200, 100), in no gravity.
    Start(Game(" physics 0 0 0.1", Box("block", 10, 10, 1), "instance 1 200 100\n"));
    // The block is the second instance in the room, after the controller's. The assertions stop
    // the test if this id does not lead to a dynamic body.
    b2Body* body = Body(100002);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->GetType(), b2_dynamicBody);
    Call("physics_particle_set_radius", {2});
    for (int frame = 0; frame < 60; ++frame) {
        // The rows start at y = 94, 98, 102 and 106, all within the block's height of 90 to 110.
        // At 300 pixels per second a particle moves 5 pixels a frame, more than its diameter of 4,
        // so a new column does not overlap the one before.
        for (int k = 0; k < 4; ++k) Call("physics_particle_create", {0, 120, 94.0 + 4 * k, 300, 0, 0, 1, 0});
        Frames(1);
    }
    EXPECT_GT(body->GetLinearVelocity().x, 0.05f);
    EXPECT_GT(body->GetPosition().x, 20.0f + 0.01f);
    // None passed through it.
    for (const b2Vec2& p : Particles().m_position) EXPECT_LT(p.x, body->GetPosition().x);
}

TEST_F(PhysicsParticles, ZombiesGoAtTheNextStepAndGroupsStayContiguous)
{
    Start(Game(" physics 0 0 0.1"));
    Call("physics_particle_set_radius", {2});
    // The groups stand 60 pixels apart and reach 12 pixels each way, so they do not touch. The
    // group in slot g has category g + 1, which the range check below uses.
    for (int g = 0; g < 3; ++g)
        GroupOf({0, 0, 50.0 + 60 * g, 100, 0, 0, 0, 0, 0xFFFFFF, 1, 1, g + 1.0},
                [] { Call("physics_particle_group_box", {12, 12}); });
    // This particle belongs to no group and is created last, so it has the highest index.
    Call("physics_particle_create", {0, 300, 300, 0, 0, 0, 1, 9});
    const int32_t count = Particles().GetCount();
    // Zombies inside each group and the single particle.
    std::vector<int32_t> doomed;
    for (int32_t slot = 0; slot < 3; ++slot) {
        const CPhysicsParticleGroup* g = World()->ParticleGroup(slot);
        // One particle near the start and one in the middle of each range leave gaps inside the
        // groups, so every later range has to shift when they close. With the single particle that
        // makes 7 in all.
        doomed.push_back(g->m_first + 1);
        doomed.push_back((g->m_first + g->m_last) / 2);
    }
    doomed.push_back(count - 1);
    // Flag 2 marks a particle as a zombie. The particles stay in the arrays until the step, so the
    // indexes gathered above remain valid through the whole loop.
    for (int32_t i : doomed) Call("physics_particle_set_flags", {double(i), 2});
    // By category too: nothing of category 8 exists.
    Call("physics_particle_set_category_flags", {8, 2});
    EXPECT_EQ(Particles().GetCount(), count);
    Frames(1);
    ASSERT_EQ(Particles().GetCount(), count - static_cast<int32_t>(doomed.size()));
    for (int32_t slot = 0; slot < 3; ++slot) {
        const CPhysicsParticleGroup* g = World()->ParticleGroup(slot);
        ASSERT_NE(g, nullptr);
        // Every particle is checked against every slot, so a range that takes in a foreign
        // particle fails just as one that misses its own does.
        for (int32_t i = 0; i < Particles().GetCount(); ++i)
            EXPECT_EQ(i >= g->m_first && i < g->m_last, Particles().m_userData[i] == slot + 1) << slot << " " << i;
    }
    for (uint32_t flags : Particles().m_flags) EXPECT_EQ(flags & 2u, 0u);

    // Every particle of a category at once.
    Call("physics_particle_set_category_flags", {2, 2});
    Frames(1);
    EXPECT_EQ(World()->ParticleGroup(1), nullptr);
}

// Wall particles stay where they are and hold the others up.
TEST_F(PhysicsParticles, WallParticlesStayAndHoldOthers)
{
    Start(Game(" physics 0 10 0.1"));
    Call("physics_particle_set_radius", {2});
    // Particle flag 4 makes these wall particles. The plate reaches 60 pixels, 6 m, to each side
    // of x = 200 and 3 pixels up and down.
    GroupOf({4, 0, 200, 200, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 1}, [] { Call("physics_particle_group_box", {60, 3}); });
    GroupOf({0, 0, 200, 170, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 2}, [] { Call("physics_particle_group_box", {20, 20}); });
    // The plate was created first, so its particles start at index 0 and its m_last is also their
    // number. The positions are copied because the steps below work on the originals.
    const std::vector<b2Vec2> walls(Particles().m_position.begin(),
                                    Particles().m_position.begin() + World()->ParticleGroup(0)->m_last);
    Frames(180);
    const CPhysicsParticleGroup* wall = World()->ParticleGroup(0);
    // Equality is exact because wall particles must not move at all, not even by rounding.
    for (int32_t i = wall->m_first; i < wall->m_last; ++i) EXPECT_EQ(Particles().m_position[i], walls[i]);
    // Water that reached the plate went round its ends (6 m either side of
    // x = 20 m), never through it.
    int32_t held = 0;
    for (int32_t i = wall->m_last; i < Particles().GetCount(); ++i) {
        const b2Vec2 p = Particles().m_position[i];
        // Gravity points to larger y, so a y below 20 m is above the middle of the plate. The
        // bound of 5.9 m is slightly less than the plate's half length of 6 m, to allow for
        // particles just rounding its end.
        if (p.y < 20.0f) ++held;
        else EXPECT_GT(std::fabs(p.x - 20.0f), 5.9f) << p.x << " " << p.y;
    }
    // Without this the test would also pass if all the water had run off the ends.
    EXPECT_GT(held, 0);
}

} // namespace

} // namespace physics_particles_test
