// The game builtins' registration table, the room order queries, sleep and
// the point-in-shape tests.

#include <sstream>

#include "platform/threads/performance_clock.h"
#include "runner/world/room_table.h"
#include "runner/world/room.h"
#include "runner/foundation/timing.h"
#include "tests/builtins/game/game_builtins_fixture.h"
#include "tests/support/game_file.h"
#include "tests/support/registration_table.h"

namespace game_builtins_test {

using namespace game_fixture;

namespace {

using GameBuiltins = GameBuiltinsTest;

// name, argument count, flag; in registration order.
constexpr const char* kTable = R"(
move_random 2 0  place_free 2 0  place_empty 2 0  place_meeting 3 0  place_snapped 2 0  move_snap 2 0
move_towards_point 3 0  move_contact 1 0  move_contact_solid 2 0  move_contact_all 2 0
move_outside_solid 2 0  move_outside_all 2 0  move_bounce 1 0  move_bounce_solid 1 0  move_bounce_all 1 0
move_wrap 3 0  motion_set 2 0  motion_add 2 0  distance_to_point 2 0  distance_to_object 1 0
path_start 4 0  path_end 0 0  mp_linear_step 4 0  mp_linear_path 5 1  mp_linear_step_object 4 0
mp_linear_path_object 5 1  mp_potential_settings 4 0  mp_potential_step 4 0  mp_potential_path 6 1
mp_potential_step_object 4 0  mp_potential_path_object 6 1  mp_grid_create 6 1  mp_grid_destroy 1 1
mp_grid_clear_all 1 1  mp_grid_clear_cell 3 1  mp_grid_clear_rectangle 5 1  mp_grid_add_cell 3 1
mp_grid_get_cell 3 1  mp_grid_add_rectangle 5 1  mp_grid_add_instances 3 1  mp_grid_path 7 1
mp_grid_draw 1 1  mp_grid_to_ds_grid 2 1  collision_point 5 0  collision_point_list 7 0
collision_rectangle 7 0  collision_rectangle_list 9 0  collision_circle 6 0  collision_circle_list 8 0
collision_ellipse 7 0  collision_ellipse_list 9 0  collision_line 7 0  collision_line_list 9 0
instance_find 2 0  instance_exists 1 0  instance_number 1 0  instance_position 3 0
instance_position_list 4 0  instance_nearest 3 0  instance_furthest 3 0  instance_place 3 0
instance_place_list 5 0  instance_create 3 0  instance_create_depth 4 0  instance_create_layer 4 0
instance_copy 1 0  instance_change 2 0  instance_destroy -1 0  instance_sprite 1 0  position_empty 2 0
position_meeting 3 0  position_destroy 2 0  position_change 4 0  instance_id_get 1 0
instance_deactivate_all 1 0  instance_deactivate_object 1 0  instance_deactivate_region 6 0
instance_activate_all 0 0  instance_activate_object 1 0  instance_activate_region 5 0
instance_deactivate_region_special 8 0  room_goto 1 0  room_goto_previous 0 0  room_goto_next 0 0
room_previous 1 0  room_next 1 0  room_restart 0 0  game_end 0 0  game_restart 0 0  game_load 1 0
game_save 1 0  game_save_buffer 1 0  game_load_buffer 1 0  transition_define 2 1  transition_exists 1 1
sleep 1 0  point_in_rectangle 6 1  point_in_triangle 8 1  point_in_circle 5 1
rectangle_in_rectangle 8 1  rectangle_in_triangle 10 1  rectangle_in_circle 7 1
)";

TEST_F(GameBuiltins, RegistersTheFamilyInItsOrder)
{
    // The order matters as well as the contents, since a builtin is called by its index in the
    // table. Adding or moving an entry means changing kTable and this count together.
    ExpectRegisteredInOrder(kTable, 102);
    // Shared bodies.
    EXPECT_EQ(RegisteredFunction("move_bounce"), RegisteredFunction("move_bounce_solid"));
    EXPECT_EQ(RegisteredFunction("transition_define"), RegisteredFunction("transition_exists"));
    // With the body shared, asking for a transition answers -1 whatever the name suggests.
    EXPECT_EQ(Real(nullptr, "transition_exists", {0}), -1.0);
}

TEST_F(GameBuiltins, PointAndRectangleTests)
{
    // For the rectangle_in_ tests the expected value is 0 for no overlap found, 1 for the first
    // rectangle wholly inside the shape and 2 for a partial overlap; the point tests give only 0
    // or 1.
    struct Case {
        const char* name;
        std::initializer_list<Num> args;
        double expected;
    };
    // Borders count as inside for rectangles and circles: (3, 4) is at squared distance 9 + 16 =
    // 25 from the origin, equal to 5 squared, while (3, 4.1) gives 25.81 and falls outside. For
    // the circle and the rectangle starting at (6, 6), even the nearest corner is at 72, so the
    // answer is 0.
    const Case cases[] = {
        {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},  // corners as given
        {"point_in_rectangle", {10, 0, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {2, 2, 4, 4, 10, 10, 0, 0}, 1},  // normalised
        {"rectangle_in_rectangle", {5, 5, 15, 15, 0, 0, 10, 10}, 2},
        {"rectangle_in_rectangle", {0, 0, 20, 20, 5, 5, 10, 10}, 2},
        {"rectangle_in_rectangle", {0, 4, 20, 6, 8, 0, 12, 10}, 2},  // a cross
        {"rectangle_in_rectangle", {0, 0, 1, 1, 5, 5, 6, 6}, 0},
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},   // the first vertex
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},   // on the edge from the second to the third
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {1, 1, 0, 0, 5, 5, 10, 10}, 0},   // degenerate
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_triangle", {1, 1, 8, 8, 0, 0, 10, 0, 0, 10}, 2},
        {"rectangle_in_triangle", {-5, -5, 20, 20, 0, 0, 10, 0, 0, 10}, 0},  // triangle inside
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point_in_circle", {3, 4.1, 0, 0, 5}, 0},
        {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}, 1},
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 5}, 2},
        {"rectangle_in_circle", {6, 6, 10, 10, 0, 0, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names repeat across cases, so the arguments are added to the trace to show which
        // case failed.
        std::string args;
        for (const Num& n : c.args) args += std::to_string(n.v) + " ";
        SCOPED_TRACE(args);
        EXPECT_EQ(Real(nullptr, c.name, c.args), c.expected);
    }
}

TEST_F(GameBuiltins, RoomOrderNeighbours)
{
    gamedata::GameDataBuilder b;
    for (const char* name : {"rm_a", "rm_b", "rm_c"}) b.AddRoom(name);
    // The play order differs from the index order on purpose: it runs 2, 0, 1, so a neighbour
    // found by adding or subtracting one from the index would be wrong.
    b.Header().roomOrder = {2, 0, 1};
    ASSERT_TRUE(LoadGame(b));
    Code_Function_FreeAll();
    InitGameFunctions();
    // This room exists but has no place in the order, so it has neither neighbour, the same answer
    // as for the invalid indices -1 and 99.
    const int32_t added = Room_Add();  // not in the order
    struct Case {
        int32_t room;
        double previous, next;
    };
    // Room 2 comes first and has no previous, room 0 lies between 2 and 1, and room 1 comes last
    // and has no next. A missing neighbour is -1.
    for (const Case& c : {Case{2, -1, 0}, Case{0, 2, 1}, Case{1, 0, -1}, Case{added, -1, -1}, Case{-1, -1, -1},
                          Case{99, -1, -1}}) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(Real(nullptr, "room_previous", {c.room}), c.previous);
        EXPECT_EQ(Real(nullptr, "room_next", {c.room}), c.next);
    }
    // Room 0 is followed by room 1 in the order, so the request below stores 1.
    CurrentRoomIndex = 0;
    Call(nullptr, "room_goto_next", {});
    EXPECT_EQ(GameStateCode, 1);
    // The earlier request left CurrentRoomIndex alone, so restarting asks for room 0, not room 1.
    // These calls only record a request in GameStateCode, and each new one replaces the last.
    Call(nullptr, "room_restart", {});
    EXPECT_EQ(GameStateCode, 0);
    Call(nullptr, "game_end", {});
    EXPECT_EQ(GameStateCode, GAME_STATE_END);
    Call(nullptr, "game_restart", {});
    EXPECT_EQ(GameStateCode, GAME_STATE_RESTART);
}

// A counter that moves only when waited on or read (one microsecond a read).
struct StepClock {
    // Counts microseconds. It is shared by all users of the clock and is not reset, so the test
    // measures differences rather than absolute times.
    static inline int64_t ticks = 0;
    static bool Frequency(int64_t* out) { return *out = 1'000'000, true; }
    // The read hands out the old count and then moves it on by one, so a loop that polls the clock
    // until a deadline still ends even if it never waits.
    static bool Counter(int64_t* out) { return *out = ticks++, true; }
    // A wait returns at once and just moves the counter: 20 milliseconds add 20,000 ticks. The
    // test therefore takes no real time even for the three-second case.
    static void Wait(uint32_t milliseconds) { ticks += int64_t{milliseconds} * 1000; }
    struct Clock final : PerformanceClock {
        bool QueryFrequency(int64_t* out) override { return Frequency(out); }
        bool QueryCounter(int64_t* out) override { return Counter(out); }
        void WaitTimeout(uint32_t milliseconds) override { Wait(milliseconds); }
    };
    // A static object, so the pointer handed to the service stays valid for as long as it is
    // installed.
    static inline Clock kClock;
};

TEST_F(GameBuiltins, SleepIsCappedAtThreeSeconds)
{
    // The clock goes in before Timing_Init, so that timing is set up on this counter from the
    // start.
    PerformanceClock_InstallService(&StepClock::kClock);
    Timing_Init();
    // 5000 milliseconds are 5,000,000 microseconds and are held to 3,000,000, while 20
    // milliseconds are under the cap and pass unchanged.
    struct Case {
        int32_t milliseconds;
        int64_t slept;  // at least this, and within a few reads of it
    };
    // 3,000,000 milliseconds are 3,000,000,000 microseconds, which wraps
    // to a negative 32-bit number: no sleep.
    for (const Case& c : {Case{5000, 3'000'000}, Case{20, 20'000}, Case{0, 0}, Case{3'000'000, 0}}) {
        SCOPED_TRACE(c.milliseconds);
        const int64_t start = Timing_Time();
        Call(nullptr, "sleep", {c.milliseconds});
        const int64_t slept = Timing_Time() - start;
        EXPECT_GE(slept, c.slept);
        // The ten ticks of slack cover the reads of the clock itself, each of which moves it by
        // one, including those made around the call.
        EXPECT_LE(slept, c.slept + 10);
    }
    // The installed clock outlives the test body, so it is taken out here; later tests in the same
    // process would otherwise run on a counter that moves only when used.
    PerformanceClock_InstallService(nullptr);
}

} // namespace

} // namespace game_builtins_test
