// The Windows family with the host's page: the game's requests travel to
// the UI thread as messages and change the family's tile state there,
// through the tiles' model; a click on an app-bar button, pressed through
// the window, runs its script in a later frame; the touch screen is the
// window's; the store object is set up when the family is registered.

#include "tests/shell/shell_fixture.h"

#include "orvane/shell/store.h"

namespace win8_shell_test {

namespace {

using namespace shell_test;

// Script 0 says "clicked" with its argument; the creation code adds a
// Play button (script 0) to the right panel and a separator to the left
// one, and shows whether there is a touch screen; each step says "step".
std::string AppBarGame()
{
    const std::string create =
        Do(Call("win8_appbar_add_element", {Str("button"), Str("play"), Str("Go"), Str("global"), Str("tip"), Int(0)})) +
        Do(Call("win8_appbar_add_element", {Str("separator"), Str(""), Str(""), Str("selection"), Str(""), Int(0)})) +
        Say("touch") + Show(Call("win8_device_touchscreen_available")) + Do(Call("win8_livetile_badge_notification", {Int(5)}));
    return "script s_click c_click\nobject o\nevent 0 0 o_create\nevent 3 0 o_step\nroom r0 speed 1000\n"
           "instance 0 0 0\nroomorder 0\n" +
           Code("o_create", create) + Code("o_step", Say("step")) +
           Code("c_click", Say("clicked") + Show("push.b.v self.argument0\n"));
}

class Win8Shell : public HostPageTest {
protected:
    void SetUp() override
    {
        HostPageTest::SetUp();
        g_Store.Reset();
    }
    void TearDown() override
    {
        HostPageTest::TearDown();
        g_Store.Reset();
    }
    // A click on the element, then the UI thread's drain of it.
    void Click(int32_t elementId)
    {
        window.InjectAppBarClick(elementId);
        Sync();
    }
    void Post(CUWPMessage_Base* message)
    {
        UWPMessageQueue_Post(g_RunnerToUIQueue, message);
        DrainUI();
    }
};

TEST_F(Win8Shell, AButtonsClickRunsItsScriptInALaterFrame)
{
    StartGame(AppBarGame());
    OpenHostPage();
    Tick(3);
    EXPECT_NE(Shown().find("touch\n0\n"), std::string::npos) << "no touch screen";
    EXPECT_NE(Store_Object(), nullptr) << "the family's registration set the store up";
    DrainUI();
    {
        std::lock_guard<std::mutex> guard(g_TileState.mutex);
        EXPECT_EQ(g_TileState.appBar.rightPanel, std::vector<int32_t>{0});
        EXPECT_EQ(g_TileState.appBar.leftPanel, std::vector<int32_t>{1});
        EXPECT_EQ(g_TileState.appBadge.value, "5");
    }
    // A click on the separator, or on an id never added, does nothing.
    Click(1);
    Click(7);
    EXPECT_EQ(UWPMessageQueue_Count(g_UIToRunnerQueue), 0);
    Click(0);
    EXPECT_EQ(UWPMessageQueue_Count(g_UIToRunnerQueue), 1);
    EXPECT_EQ(Frame(), "step\nclicked\n0\n");
    EXPECT_EQ(Frame(), "step\n");

    // Hidden, the bar takes no clicks; shown again, its buttons work.
    Post(new CUWPMessage_AppBarEnable(false));
    Click(0);
    EXPECT_EQ(Frame(), "step\n");
    Post(new CUWPMessage_AppBarEnable(true));
    Click(0);
    EXPECT_EQ(Frame(), "step\nclicked\n0\n");
    // Removed, the button takes no more clicks.
    Post(new CUWPMessage_AppBarRemoveElement(0));
    Click(0);
    EXPECT_EQ(Frame(), "step\n");
}

TEST_F(Win8Shell, TheTouchScreenIsTheWindows)
{
    window.SetTouchDevice(true);
    StartGame(AppBarGame());
    OpenHostPage();
    Tick(3);
    EXPECT_NE(Shown().find("touch\n1\n"), std::string::npos);
}

} // namespace

} // namespace win8_shell_test
