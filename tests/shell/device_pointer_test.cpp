// A game on the page reads every pointer device: touches injected into the
// headless window become devices 0 and 1, and the device builtins give
// their window positions, their room positions through the view that shows
// them, and their GUI positions through the GUI transform of the last GUI
// pass (or of the pass under way, when the GUI changes during it).

#include "tests/shell/shell_fixture.h"

namespace device_pointer_test {

namespace {

using shell_test::Call;
using shell_test::Code;
using shell_test::Do;
using shell_test::Int;
using shell_test::Show;

class DevicePointers : public shell_test::HostPageTest {};

std::string DeviceCalls(const std::vector<const char*>& names)
{
    std::string text;
    for (const char* name : names) text += Show(Call(name, {Int(1)}));
    return text;
}

// A room twice the window's size shown through one view that fills the
// window; the GUI maximised at scale 2 from the create event on.
TEST_F(DevicePointers, ASecondTouchIsDeviceOneInTheWindowTheRoomAndTheGui)
{
    StartGame("object o\nevent 0 0 o_create\nevent 3 0 o_step\nroom r0 speed 1000 size 1280 960 views\n"
              "view 0 0 1280 960 port 0 0 640 480\ninstance 0 0 0\nroomorder 0\n" +
              Code("o_create", Do(Call("display_set_gui_maximise", {Int(2), Int(2)}))) +
              Code("o_step", DeviceCalls({"device_mouse_raw_x", "device_mouse_raw_y", "device_mouse_x",
                                          "device_mouse_y", "device_mouse_x_to_gui", "device_mouse_y_to_gui"}) +
                                 Show(Call("device_mouse_check_button", {Int(1), Int(1)}))));
    OpenHostPage();
    Tick(3);
    window.InjectTouchPressed(1, 10, 10);
    window.InjectTouchPressed(2, 100, 60);
    EXPECT_EQ(Frame(), "100\n60\n200\n120\n50\n30\n1\n");
    // Held: the left button of device 1.
    window.InjectTouchMoved(2, 140, 80);
    EXPECT_EQ(Frame(), "140\n80\n280\n160\n70\n40\n1\n");
}

// A GUI size set in the Draw GUI event maps pointers at once; -1 gives the
// GUI back to the application surface (the window's size here).
TEST_F(DevicePointers, AGuiSizeSetDuringTheGuiPassAppliesToThatPass)
{
    StartGame("object o\nevent 8 64 o_gui\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
              Code("o_gui", Do(Call("display_set_gui_size", {Int(160), Int(120)})) +
                                DeviceCalls({"device_mouse_x_to_gui", "device_mouse_y_to_gui"}) +
                                Do(Call("display_set_gui_size", {Int(-1), Int(-1)})) +
                                DeviceCalls({"device_mouse_x_to_gui"}) + Show(Call("display_get_gui_width"))));
    OpenHostPage();
    Tick(2);
    window.InjectTouchPressed(1, 10, 10);
    window.InjectTouchPressed(2, 100, 60);
    EXPECT_EQ(Frame(), "25\n15\n100\n640\n");
}

} // namespace

} // namespace device_pointer_test
