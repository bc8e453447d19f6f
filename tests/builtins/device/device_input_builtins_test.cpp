// The device input, GUI, orientation and runtime-switch builtins in a
// running game on the headless shell: device numbers outside the ten, the
// sensors nothing feeds, the GUI size they set and read back, the allowed
// orientations they lock and unlock, and the release mode's rebinding of the
// checked builtins. Pointer positions through the page are the shell's
// tests; the application surface's rectangle is the end-to-end suite's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/render/room_draw.h"
#include "tests/builtins/device/device_game.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/registration_table.h"

namespace device_input_builtins_test {

namespace {

using general::Call;
using general::Do;
using general::Int32;
using general::Num;

class DeviceInputBuiltins : public DeviceGameTest {};

TEST_F(DeviceInputBuiltins, DevicesOutsideTheTenAndUnfedSensorsAnswerZero)
{
    std::vector<std::string> calls;
    for (const char* name : {"device_mouse_raw_x", "device_mouse_raw_y", "device_mouse_x", "device_mouse_y",
                             "device_mouse_x_to_gui", "device_mouse_y_to_gui"})
        for (int32_t device : {10, -1})
            calls.push_back(Call(name, {Int32(device)}));
    for (const char* name : {"device_get_tilt_x", "device_get_tilt_y", "device_get_tilt_z", "device_is_keypad_open",
                             "Zorv_GetTiltX", "Zorv_IsKeypadOpen"})
        calls.push_back(Call(name));
    EXPECT_EQ(Results(calls), std::vector<std::string>(calls.size(), "0"));
}

// The size set is read back until -1 hands the GUI to the window again;
// maximising forgets the size.
TEST_F(DeviceInputBuiltins, TheGuiSizeIsTheOneSetOrTheWindows)
{
    const std::vector<std::string> shown =
        Results({Call("display_get_gui_width"), Call("display_get_gui_height"),
                 Do("display_set_gui_size", {Int32(320), Int32(200)}) + Call("display_get_gui_width"),
                 Call("display_get_gui_height"),
                 Do("display_set_gui_size", {Int32(-1), Int32(-1)}) + Call("display_get_gui_width"),
                 Call("display_get_gui_height"),
                 Do("display_set_gui_size", {Int32(320), Int32(200)}) +
                     Do("display_set_gui_maximize", {Num(2), Num(3), Num(4.5), Num(5)}) +
                     Call("display_get_gui_width"),
                 Call("display_get_dpi_x"), Call("display_get_dpi_y")});
    const std::string W = std::to_string(g_D3DHost.windowWidth), H = std::to_string(g_D3DHost.windowHeight);
    EXPECT_EQ(shown, (std::vector<std::string>{W, H, "320", "200", W, H, W, "96", "96"}));
    const RoomDrawRecord& d = g_RoomDraw;
    EXPECT_TRUE(d.guiMaximise);
    EXPECT_EQ(d.guiMaximiseScaleX, 2.0f);
    EXPECT_EQ(d.guiMaximiseScaleY, 3.0f);
    EXPECT_EQ(d.guiMaximiseOffsetX, 4.5f);
    EXPECT_EQ(d.guiMaximiseOffsetY, 5.0f);
    // Arguments not given leave scale 1 and no offset; a set size ends the
    // maximise mode.
    EndGame();
    Results({Call("display_set_gui_maximise", {Num(2)})});
    EXPECT_TRUE(g_RoomDraw.guiMaximise);
    EXPECT_EQ(g_RoomDraw.guiMaximiseScaleX, 2.0f);
    EXPECT_EQ(g_RoomDraw.guiMaximiseScaleY, 1.0f);
    EXPECT_EQ(g_RoomDraw.guiMaximiseOffsetX, 0.0f);
    EndGame();
    Results({Call("display_set_gui_size", {Int32(10), Int32(10)})});
    EXPECT_FALSE(g_RoomDraw.guiMaximise);
}

// Locked, the kind of orientation shown now, one way up; unlocked, what the
// options file allows (all four without one).
TEST_F(DeviceInputBuiltins, LockingTheOrientationKeepsItsKindAndUnlockingReadsTheOptions)
{
    struct Case {
        const char* what;
        const char* options;  // null: no options file
        int32_t current;      // the display's orientation before the call
        int32_t lock;
        int32_t allowed;
    };
    const Case cases[] = {
        {"portrait, locked", nullptr, 4, 1, 4},
        {"portrait flipped, locked", nullptr, 8, 2, 4},
        {"landscape, locked", nullptr, 2, 1, 2},
        {"landscape flipped, locked", nullptr, 1, 1, 2},
        {"unlocked without options", nullptr, 2, 0, 15},
        {"unlocked by a negative lock", nullptr, 2, -3, 15},
        {"unlocked, the options' two", "[RovURI]\nOrientPortrait=1\nOrientLandscape=True\n", 2, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.options != nullptr) StorageSandbox::Write(sandbox.Bundle() + "/options.ini", c.options);
        g_D3DHost.currentOrientation = c.current;
        Results({Call("os_lock_orientation", {Int32(c.lock)})});
        EXPECT_EQ(g_OrientationMask, c.allowed);
        EXPECT_NE(g_D3DHost.currentOrientation & c.allowed, 0);
        EndGame();
    }
}

// Release mode binds the unchecked forms of the grid and vertex builtins;
// leaving it binds the checked ones again.
TEST_F(DeviceInputBuiltins, ReleaseModeSwitchesTheCheckedBuiltinsBothWays)
{
    const char* names[] = {"ds_grid_get", "ds_grid_set", "vertex_position", "vertex_colour"};
    Results({Num(0)});
    std::vector<TRoutine> checked;
    for (const char* name : names) checked.push_back(RegisteredFunction(name));
    EndGame();
    Results({Call("tesl_release_mode", {Num(1)})});
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_NE(RegisteredFunction(names[i]), checked[i]) << names[i];
    EndGame();
    // Below 0.5 the checks are on again.
    Results({Call("tesl_release_mode", {Num(0.4)})});
    for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(RegisteredFunction(names[i]), checked[i]) << names[i];
}

} // namespace

} // namespace device_input_builtins_test
