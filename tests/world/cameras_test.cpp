// Cameras in played games: the lookup through the active slots, following a
// target through the run loop, the rebuild of moved and perspective
// cameras, and the camera and view builtins with their misuse reports.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/run/builtin_families.h"
#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/world/cameras.h"
#include "runner/world/room.h"
#include "runner/objects/room_lists.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "tests/support/played_game.h"
#include "tests/support/registration_table.h"

namespace cameras_test {

namespace {

// A new-format room wider than its view, whose view 0 follows object 0.
std::string FollowGame(const char* major, int border, int speed, int roomWidth = 2000, int viewWidth = 640)
{
    // The border and speed numbers are written twice, once per axis, so both axes behave alike.
    // The room is 1000 high in every case, and the followed instance starts at (320, 240), the
    // centre of a 640 by 480 view at the origin.
    return std::string("header major ") + major + R"(
sprite spr size 16 16
object o_player sprite 0
room r0 speed 1000 views size )" +
           std::to_string(roomWidth) + R"( 1000
view 0 0 )" + std::to_string(viewWidth) +
           " 480 border " + std::to_string(border) + " " + std::to_string(border) + " speed " +
           std::to_string(speed) + " " + std::to_string(speed) + R"( object 0
instance 0 320 240
roomorder 0
)";
}

// The camera id is read from the room's view on each call, so a view given another camera is
// followed. A room must be current, and the result is whatever the manager's lookup returns for
// that id.
CCamera* ViewCamera(int view) { return CameraManager_GetCamera(CurrentRoom->m_views[view].cameraId); }

// Takes over the arguments: they are released after the call, so a caller must not release or
// reuse an array it passed in. The result belongs to the caller. An unregistered name fails the
// expectation and yields undefined instead of calling through null.
RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    TRoutine routine = RegisteredFunction(name);
    EXPECT_NE(routine, nullptr) << name;
    RValue result = RValue_Undefined();
    if (routine != nullptr) routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    for (RValue& a : args) RValue_Release(&a);
    return result;
}

// A result that is not a real becomes -12345, so an array or undefined cannot pass for the -1 that
// many checks below expect. The result is released here, which is why a test that needs the array
// itself goes through CallBuiltin.
double CallNumber(const char* name, std::vector<RValue> args)
{
    RValue r = CallBuiltin(name, std::move(args));
    const double v = RValue_Kind(&r) == VALUE_REAL ? r.val : -12345;
    RValue_Release(&r);
    return v;
}

RValue R(double v) { return RValue_Real(v); }

// The last error shown holds the text; the error state is cleared for the
// next report.
bool Reported(const char* text)
{
    // Matches a substring, so the text around the message does not matter, and no error at all
    // counts as not found. The reset runs in either case, so an old report cannot satisfy the next
    // check.
    const bool found = ErrorLast != nullptr && std::string(ErrorLast->Text()).find(text) != std::string::npos;
    Error_Reset();
    return found;
}

// Builds an array with one entry per value, at indexes 0 upwards. A short list gives a short
// array, which the misuse test relies on. The caller owns the array and normally hands it on to
// CallBuiltin.
RValue MatrixValue(const std::vector<double>& values)
{
    RValue array = RValue_Undefined();
    Array_Create(&array);
    for (size_t k = 0; k < values.size(); ++k) {
        const RValue v = RValue_Real(values[k]);
        Array_SetElement(&array, &v, static_cast<int32_t>(k));
    }
    return array;
}

// The order of the entries matters as well as their contents, since the table is compared with the
// registration sequence. It holds 47 entries, the count passed along with it.
constexpr const char* kTable = R"(
camera_create 0 0  camera_create_view 4 0  camera_destroy 1 0  camera_apply 1 0  camera_get_active 0 0
camera_get_default 0 0  camera_set_default 1 0  camera_set_view_mat 2 0  camera_set_proj_mat 2 0
camera_set_update_script 2 0  camera_set_begin_script 2 0  camera_set_end_script 2 0  camera_set_view_pos 3 0
camera_set_view_size 3 0  camera_set_view_speed 3 0  camera_set_view_border 3 0  camera_set_view_angle 2 0
camera_set_view_target 2 0  camera_get_view_mat 1 0  camera_get_proj_mat 1 0  camera_get_update_script 1 0
camera_get_begin_script 1 0  camera_get_end_script 1 0  camera_get_view_x 1 0  camera_get_view_y 1 0
camera_get_view_width 1 0  camera_get_view_height 1 0  camera_get_view_speed_x 1 0  camera_get_view_speed_y 1 0
camera_get_view_border_x 1 0  camera_get_view_border_y 1 0  camera_get_view_angle 1 0  camera_get_view_target 1 0
view_get_camera 1 0  view_get_visible 1 0  view_get_xport 1 0  view_get_yport 1 0  view_get_wport 1 0
view_get_hport 1 0  view_get_surface_id 1 0  view_set_camera 2 0  view_set_visible 2 0  view_set_xport 2 0
view_set_yport 2 0  view_set_wport 2 0  view_set_hport 2 0  view_set_surface_id 2 0
)";

} // namespace

TEST(CameraFamily, RegistersItsNamesInOrderAheadOfEveryFamily)
{
    // The registry is emptied before each registration, so indexes start at 0 again. The family is
    // checked alone first, then after the full registration, where it must still fill entries 0 to
    // 46.
    Code_Function_FreeAll();
    Camera_RegisterFunctions();
    ExpectRegisteredInOrder(kTable, 47);
    Code_Function_FreeAll();
    InitTESLFunctions();
    EXPECT_STREQ(Builtin_Table[0].Name(), "camera_create");
    EXPECT_STREQ(Builtin_Table[46].Name(), "view_set_surface_id");
    Code_Function_FreeAll();
}

TEST(Cameras, LookupHitsTheActiveSlotsFirstAndStopsAtAGreaterId)
{
    PlayDescribedGame(FollowGame("2", 32, -1));
    // Cameras up to id 9; views 0 and 1 look through 5 and 9.
    while (g_CameraManager.nextId <= 9) CameraManager_CreateCamera();
    CurrentRoom->m_views[0].cameraId = 5;
    CurrentRoom->m_views[1].cameraId = 9;
    // The active slots have to be refreshed after the views' camera ids change, or the lookup
    // below would work from the earlier set.
    CameraManager_RefreshActive();
    // The last hit and the probe counter are set to known values so that the count belongs to the
    // next lookup alone. Zero probes then means camera 9 was found without searching the full
    // camera array.
    g_CameraManager.lastHit = 0;
    g_CameraManager.lookupProbes = 0;
    CCamera* nine = CameraManager_GetCamera(9);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->m_id, 9);
    // Camera 9 belongs to view 1 yet is expected in slot 2, so a slot number is not a view number.
    EXPECT_EQ(g_CameraManager.active[2], nine);
    EXPECT_EQ(g_CameraManager.lookupProbes, 0);

    // The array's first camera has id 0: destroyed, the smallest is 1, and
    // a lookup of 0 stops at the first entry.
    CameraManager_DestroyCamera(0);
    g_CameraManager.lastHit = 3;
    g_CameraManager.lookupProbes = 0;
    EXPECT_EQ(CameraManager_GetCamera(0), nullptr);
    // One probe is enough because the cameras are held in ascending id order: the first entry is
    // 1, already greater than 0, so the search can give up there.
    EXPECT_EQ(g_CameraManager.lookupProbes, 1);
    EXPECT_EQ(CameraManager_GetCamera(-1), nullptr);
}

TEST(Cameras, AFollowingViewKeepsItsBorderAndItsSpeedFrameByFrame)
{
    struct Case {
        const char* major;  // new-format data follows by the camera, legacy by the view
        int speed;
    };
    // A negative speed lets the view keep up at once, while 4 limits it to 4 units a frame. Both
    // are run for each way of following.
    for (const Case& c : {Case{"2", -1}, Case{"2", 4}, Case{"1", -1}, Case{"1", 4}}) {
        SCOPED_TRACE(std::string("major ") + c.major + " speed " + std::to_string(c.speed));
        Runner_UnloadGame();
        PlayDescribedGame(FollowGame(c.major, 32, c.speed));
        CInstance* player = Room_FirstActive();
        ASSERT_NE(player, nullptr);
        auto viewX = [&] {
            // The position is fetched afresh from whichever object does the following, the camera
            // for major 2 and the room's view for major 1.
            return c.major[0] == '2' ? ViewCamera(0)->m_viewX : CurrentRoom->m_views[0].viewX;
        };
        // Read before the first frame, so that frame 0 is held to the speed limit too.
        float previous = viewX();
        // The player goes from 320 to 1520 and back. At 1520 the border needs a view x of at least
        // 1520 + 32 - 640 = 912, below the 1360 where the view would meet the room's right edge,
        // so the edge does not disturb the check.
        for (int frame = 0; frame < 80; ++frame) {
            // Right for 40 frames, then back left.
            player->m_X += frame < 40 ? 30.0f : -30.0f;
            // The position is written straight to the field, so the bounding box has to be marked
            // stale by hand before the frame runs.
            player->m_bBBoxDirty = true;
            Run_Frame();
            const float x = viewX();
            // The border is not checked for the limited speed: the player moves 30 a frame and the
            // view at most 4, so the player can outrun it.
            if (c.speed < 0) {
                EXPECT_GE(player->m_X - x, 32.0f) << "frame " << frame;
                EXPECT_GE(x + 640.0f - player->m_X, 32.0f) << "frame " << frame;
            } else {
                EXPECT_LE(std::fabs(x - previous), 4.0f) << "frame " << frame;
            }
            previous = x;
        }
        // Guards against a view that never moved, which would pass the speed check with steps of
        // 0.
        EXPECT_GT(previous, 0.0f);
    }
}

TEST(Cameras, AViewWiderThanTheRoomSettlesBeforeIt)
{
    for (const char* major : {"2", "1"}) {
        Runner_UnloadGame();
        PlayDescribedGame(FollowGame(major, 32, -1, 640, 800));
        Run_Frame();
        const float x = major[0] == '2' ? ViewCamera(0)->m_viewX : CurrentRoom->m_views[0].viewX;
        // The result is room width minus view width, 640 - 800 = -160, which puts the right edges
        // together. Centring would give -80 and aligning the left edges 0.
        EXPECT_EQ(x, -160.0f) << "major " << major;
    }
}

TEST(Cameras, AMovedCameraChangesItsMatricesOnlyAtTheNextUpdateOrApply)
{
    PlayDescribedGame(FollowGame("2", 32, -1));
    const int id = static_cast<int>(CallNumber("camera_create_view", {R(0), R(0), R(320), R(240)}));
    CCamera* c = CameraManager_GetCamera(id);
    ASSERT_NE(c, nullptr);
    float view[16];
    // A copy is needed because the camera's own array is rewritten in place later.
    std::copy(c->m_view, c->m_view + 16, view);
    // The setter answers -1 on success as well, the same value an unknown camera gives, so the
    // effect has to be read from the camera.
    EXPECT_EQ(CallNumber("camera_set_view_pos", {R(id), R(100), R(50)}), -1);
    EXPECT_TRUE(std::equal(view, view + 16, c->m_view));
    // The new position can be read back at once although the matrix is still the old one.
    EXPECT_EQ(CallNumber("camera_get_view_x", {R(id)}), 100);
    CallNumber("camera_apply", {R(id)});
    EXPECT_FALSE(std::equal(view, view + 16, c->m_view));
    // The eye is above the centre of the moved rectangle.
    EXPECT_FLOAT_EQ(c->m_invView[12], 260.0f);
    // With a 320 by 240 view moved to (100, 50), the centre is x = 100 + 160 = 260 and y = 50 +
    // 120 = 170.
    EXPECT_FLOAT_EQ(c->m_invView[13], 170.0f);
    EXPECT_TRUE(c->orthographic);
}

TEST(Cameras, APerspectiveCameraIsRebuiltAsAPerspectiveWhenMoved)
{
    PlayDescribedGame(FollowGame("2", 32, -1));
    const int id = static_cast<int>(CallNumber("camera_create_view", {R(0), R(0), R(320), R(240)}));
    CCamera* c = CameraManager_GetCamera(id);
    CallNumber("camera_set_proj_mat",
               {R(id), MatrixValue({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0})});
    // The matrix has 1 at index 11 and 0 at index 15, so w comes from depth, which marks it as a
    // perspective. It must be set before the move, as the rebuild depends on this flag.
    EXPECT_FALSE(c->orthographic);
    CallNumber("camera_set_view_pos", {R(id), R(10), R(20)});
    c->Update();
    EXPECT_FLOAT_EQ(c->m_proj[0], 2.0f);
    // The eye distance equals the view width, so the x scale is 2 * 320 / 320 = 2. The y scale is
    // larger by the aspect ratio and negated, about -2.667.
    EXPECT_FLOAT_EQ(c->m_proj[5], -2.0f * 320.0f / 240.0f);
    EXPECT_FLOAT_EQ(c->m_proj[11], 1.0f);
    // The eye stands a view width before the centre.
    EXPECT_FLOAT_EQ(c->m_invView[14], -320.0f);
    EXPECT_FALSE(c->orthographic);
}

TEST(CameraBuiltins, ViewsAndCamerasAnswerAndUnknownCamerasDoNothing)
{
    PlayDescribedGame(FollowGame("2", 32, -1));
    // A distinctive value in view 0 shows which view answers when the index is out of range.
    CurrentRoom->m_views[0].portX = 7;
    EXPECT_EQ(CallNumber("view_get_visible", {R(0)}), 1);
    // A value of 0.5 does not count as true, so the view becomes hidden.
    CallNumber("view_set_visible", {R(0), R(0.5)});
    EXPECT_EQ(CallNumber("view_get_visible", {R(0)}), 0);
    // Indexes outside the view range, 12 here and -3 below, end up at view 0 instead of failing.
    // The port value 2.5 is stored as 2.
    EXPECT_EQ(CallNumber("view_get_xport", {R(12)}), 7);
    CallNumber("view_set_xport", {R(-3), R(2.5)});
    EXPECT_EQ(CurrentRoom->m_views[0].portX, 2);
    EXPECT_EQ(CallNumber("view_get_camera", {R(0)}), CurrentRoom->m_views[0].cameraId);

    const double none = 999;
    // The matrix getter is in the list too: for an unknown camera it gives the real -1 and not an
    // array.
    for (const char* getter : {"camera_get_view_x", "camera_get_view_width", "camera_get_view_angle",
                               "camera_get_view_target", "camera_get_update_script", "camera_get_view_mat"})
        EXPECT_EQ(CallNumber(getter, {R(none)}), -1) << getter;
    const size_t cameras = g_CameraManager.cameras.size();
    EXPECT_EQ(CallNumber("camera_set_view_pos", {R(none), R(1), R(2)}), -1);
    CallNumber("camera_destroy", {R(none)});
    EXPECT_EQ(g_CameraManager.cameras.size(), cameras);

    const int id = static_cast<int>(CallNumber("camera_create", {}));
    EXPECT_EQ(CallNumber("camera_get_view_target", {R(id)}), -1);
    // The target is kept as the number given and reads back unchanged.
    CallNumber("camera_set_view_target", {R(id), R(100005)});
    EXPECT_EQ(CallNumber("camera_get_view_target", {R(id)}), 100005);
    CallNumber("camera_set_default", {R(id)});
    EXPECT_EQ(CallNumber("camera_get_default", {}), id);
    CallNumber("camera_destroy", {R(id)});
    // Destroying the default camera also clears the default, so no id of a dead camera is left
    // behind.
    EXPECT_EQ(CallNumber("camera_get_default", {}), -1);
    EXPECT_EQ(CallNumber("camera_get_active", {}), -1);
    RValue m = CallBuiltin("camera_get_view_mat", {R(ViewCamera(0)->m_id)});
    // Asserted, not expected, because the next line reads through the array pointer.
    ASSERT_EQ(RValue_Kind(&m), VALUE_ARRAY);
    EXPECT_EQ(m.pArray->m_rows[0].m_length, 16);
    RValue_Release(&m);
}

TEST(CameraBuiltins, MisuseIsReportedAndChangesNothing)
{
    PlayDescribedGame(FollowGame("2", 32, -1));
    const int id = ViewCamera(0)->m_id;
    // The arguments are plain numbers, turned into values just before each call, and the report is
    // the text that must appear in the error.
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* report;
    };
    const Case cases[] = {
        {"camera_create", {1}, "camera_create() - doesn't take any arguments"},
        {"camera_create_view", {1, 2, 3}, "camera_create_view() - must have at least 4 arguments"},
        {"camera_get_view_angle", {1, 2}, "camera_get_view_angle() - wrong number of arguments"},
        {"camera_set_view_pos", {1, 2}, "camera_set_view_pos() - wrong number of arguments"},
        {"camera_destroy", {1, 2}, "camera_destroy() - wrong number of arguments"},
        {"camera_apply", {}, "camera_apply() - wrong number of arguments"},
    };
    // Clears anything left from starting the game, so the first case is judged by its own report.
    Error_Reset();
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(R(a));
        EXPECT_EQ(CallNumber(c.name, args), -1) << c.name;
        EXPECT_TRUE(Reported(c.report)) << c.name;
    }
    const float before = ViewCamera(0)->m_view[0];
    // A number in place of an array and an array of the wrong length are reported differently, so
    // both are tried.
    CallNumber("camera_set_view_mat", {R(id), R(3)});
    EXPECT_TRUE(Reported("camera_set_view_mat() - array invalid (has it been created properly?)"));
    CallNumber("camera_set_view_mat", {R(id), MatrixValue({1, 0, 0})});
    EXPECT_TRUE(Reported("camera_set_view_mat() - must be 16 entries in array"));
    CallNumber("camera_set_proj_mat", {R(id), MatrixValue({1, 0, 0})});
    EXPECT_TRUE(Reported("camera_set_proj_mat() - must be 16 entries in array"));
    // Compared after all three rejected matrices, through a fresh lookup of the view's camera.
    EXPECT_EQ(ViewCamera(0)->m_view[0], before);
}

} // namespace cameras_test
