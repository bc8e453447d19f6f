// NaN, infinities and numbers far beyond any integer, passed to the motion,
// collision and instance builtins and to the game speed: every conversion to
// an integer saturates (NaN reads as 0), so nothing is undefined and the
// results are the clamped ones.

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runner/foundation/saturate.h"
#include "runner/foundation/timing.h"
#include "runner/builtins/general/misc_builtins.h"
#include "tests/builtins/game/game_builtins_fixture.h"

namespace hostile_numbers_test {

using namespace game_fixture;

namespace {

class HostileNumbers : public GameBuiltinsTest {
protected:
    void SetUp() override
    {
        GameBuiltinsTest::SetUp();
        Function_Misc_Init();  // game_set_speed and game_get_speed
    }
    // Calls the builtin with any number of arguments (the fixture's Call
    // takes a braced list).
    void CallList(CInstance* self, const std::string& name, const std::vector<Num>& args)
    {
        std::string text;
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            char line[64];
            std::snprintf(line, sizeof line, "push.d %.17g\nconv.d.v\n", it->v);
            text += line;
        }
        text += "call.i " + name + ", " + std::to_string(args.size()) + "\nret.v\n";
        if (m_options.function_ids.empty())
            for (int32_t i = 0; i < Builtin_Count; ++i) m_options.function_ids[Builtin_Table[i].Name()] = i;
        gamedata::Assembly a = gamedata::Assemble(text, m_options);
        ASSERT_TRUE(a.ok()) << a.ErrorText() << text;
        auto code = MakeCode(a.words);
        RValue result = RValue_Unset();
        VM::Exec(code.get(), self, self, &result, nullptr, 0, nullptr, nullptr);
        RValue_Release(&result);
    }
    gamedata::AssembleOptions m_options;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(HostileNumbers, AHugeFrameTimeSaturatesTheFrameClock)
{
    // 1e300 microseconds per frame: 1e-294 frames per second, so one frame
    // of the fixed-step clock lasts longer than any int64 can count.
    Call(nullptr, "game_set_speed", {1e300, 1});
    EXPECT_EQ(Real(nullptr, "game_get_speed", {1}), 1e300);
    const int64_t start = FrameClock.frameTime;
    Timing_AdvanceFrame();
    EXPECT_EQ(FrameClock.frameTime, INT64_MAX);
    EXPECT_EQ(FrameClock.frameLength, INT64_MAX - start);
    Timing_AdvanceFrame();
    EXPECT_EQ(FrameClock.frameTime, INT64_MAX) << "the clock stops at the largest count";
    EXPECT_EQ(FrameClock.frameLength, 0);
    EXPECT_EQ(FrameClock.gameTime, INT64_MAX - start);

    // 1e300 frames per second: a step of 0 microseconds, the frame rate the
    // run loop paces by held at the int32 bound.
    Call(nullptr, "game_set_speed", {1e300, 0});
    EXPECT_EQ(Real(nullptr, "game_get_speed", {0}), 1e300);
    const int64_t now = FrameClock.frameTime;
    Timing_AdvanceFrame();
    EXPECT_EQ(FrameClock.frameTime, now);
}

// Every builtin of the families is called with each hostile number in each
// argument position in turn (the others plausible). Any undefined conversion
// is caught by the sanitizer build; the values checked after are the
// saturated results.
TEST_F(HostileNumbers, EveryMotionCollisionAndInstanceBuiltinTakesThem)
{
    const int32_t obj = AddObject("obj_thing");
    CInstance* self = Make(obj, 100, 100);
    CInstance* other = Make(obj, 120, 120);
    other->m_bSolid = true;
    // Solid walls all round, so that moves of a huge or endless distance
    // stop within a few dozen steps.
    const int32_t wall = AddObject("obj_wall");
    const struct {
        float x, y, xscale, yscale;
    } walls[] = {{50, 50, 12, 1}, {50, 160, 12, 1}, {50, 50, 1, 12}, {160, 50, 1, 12}};
    for (const auto& w : walls) {
        CInstance* i = Make(wall, w.x, w.y);
        i->m_bSolid = true;
        i->m_ImageXScale = w.xscale;
        i->m_ImageYScale = w.yscale;
        i->m_bBBoxDirty = true;
    }
    Path_Add();
    Real(nullptr, "mp_grid_create", {0, 0, 8, 8, 16, 16});

    const std::string prefixes[] = {"move_",      "motion_",   "place_",     "distance_", "mp_",
                                    "collision_", "instance_", "position_",  "point_in_", "rectangle_in_"};
    // These end the room or the instance, or have no fixed argument count.
    const std::string skipped[] = {"instance_destroy", "instance_change", "position_destroy", "position_change",
                                   "instance_deactivate_all", "instance_deactivate_object",
                                   "instance_deactivate_region", "instance_deactivate_region_special",
                                   "mp_grid_destroy",
                                   // A potential path's length limit is the factor times the
                                   // distance: a huge factor lets it wander the walled room for long.
                                   "mp_potential_path", "mp_potential_path_object"};
    // (Not numbers that the integer getters wrap to a valid count, such as -3e9:
    // those ask for a grid of a billion cells.)
    const double hostile[] = {kNaN, kInf, -kInf, 1e300, -1e300};
    int called = 0;
    for (int32_t i = 0; i < Builtin_Count; ++i) {
        const std::string name = Builtin_Table[i].Name();
        const int32_t argc = Builtin_Table[i].argumentCount;
        bool inFamily = false;
        for (const std::string& p : prefixes) inFamily = inFamily || name.rfind(p, 0) == 0;
        for (const std::string& s : skipped) inFamily = inFamily && name != s;
        if (!inFamily || argc <= 0) continue;
        for (int32_t position = 0; position < argc; ++position) {
            for (double h : hostile) {
                std::vector<Num> args(static_cast<size_t>(argc), Num(1));
                args[static_cast<size_t>(position)] = Num(h);
                CallList(self, name, args);
                // The instance may have been moved anywhere; keep it usable.
                self->SetPosition(100, 100);
                self->m_Speed = self->m_HSpeed = self->m_VSpeed = 0;
                ++called;
            }
        }
    }
    EXPECT_GT(called, 1000);
}

TEST_F(HostileNumbers, PositionsAndCountsSaturate)
{
    const int32_t obj = AddObject("obj_thing");
    CInstance* self = Make(obj, 20, 20);
    // A contact move of at most 1e300 pixels: the step limit saturates and
    // the move still stops at the solid wall in the way.
    const int32_t wall = AddObject("obj_wall");
    CInstance* block = Make(wall, 60, 20);
    block->m_bSolid = true;
    Call(self, "move_contact_solid", {0, 1e300});
    EXPECT_EQ(self->m_X, 50.0f) << "moved right until touching the wall";

    // An ellipse from -3e9 to 3e9: its ends are the int32 bounds, and its
    // radii, halved in integers, still hold the instance whose box lies off
    // its centre.
    EXPECT_EQ(Real(nullptr, "collision_ellipse", {-3e9, -3e9, 3e9, 3e9, obj, 0, 0}), self->m_ID);

    // A grid made with huge or NaN sizes: cell counts and sizes saturate (NaN
    // is 0), and the grid is refused for its size or made empty.
    const double grid = Real(nullptr, "mp_grid_create", {kNaN, 1e300, 4, 4, kNaN, -1e300});
    ASSERT_NE(MPGrid_Get(static_cast<int32_t>(grid)), nullptr);
    const CGrid* g = MPGrid_Get(static_cast<int32_t>(grid));
    EXPECT_EQ(g->m_left, 0);
    EXPECT_EQ(g->m_top, INT32_MAX);
    EXPECT_EQ(g->m_cellWidth, 1);
    EXPECT_EQ(Real(nullptr, "mp_grid_get_cell", {grid, 3, 3}), 0.0);
}

} // namespace

} // namespace hostile_numbers_test
