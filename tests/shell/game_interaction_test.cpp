// A game on the headless host reads the window's keys, typed text and mouse
// through the interaction builtins, frame by frame, and its asynchronous
// dialogs travel to the page and back: answered by a test that holds them,
// or at once as a Cancel when nobody holds them.

#include "tests/shell/shell_fixture.h"

#include "orvane/shell/host_shell.h"
#include "runner/input/dialogs.h"

namespace {

using shell_test::Code;
using shell_test::Say;
using shell_test::ShellTest;

std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Call(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Found(const std::string& key)
{
    return Str(key) + "push.b.v self.async_load\ncall.i ds_map_find_value, 2\n";
}

class GameInteraction : public ShellTest {
protected:
    void TearDown() override
    {
        Shell_InstallServices(nullptr);
        ShellTest::TearDown();
    }
    // The page with the host's services in force.
    void OpenHostPage()
    {
        OpenPage();
        shell = std::make_unique<HostShell>(*page, window);
        Shell_InstallServices(shell.get());
    }
    // What the game showed since the last call.
    std::string Shown()
    {
        const std::string all = console.Text();
        const std::string news = all.substr(std::min(m_read, all.size()));
        m_read = all.size();
        return news;
    }
    // One tick after the UI thread handled what was injected.
    std::string Frame()
    {
        Sync();
        Shown();
        Tick();
        return Shown();
    }
    // One UI frame's drain of the runner's messages, on the UI thread.
    void DrainUI()
    {
        window.Post([] { UWPMessageQueue_Drain(g_RunnerToUIQueue); });
        Sync();
    }

    std::unique_ptr<HostShell> shell;

private:
    size_t m_read = 0;
};

TEST_F(GameInteraction, TheWindowsKeysTextAndClicksReachTheGameFrameByFrame)
{
    constexpr int kRight = 39;
    StartGame(shell_test::StepGame(Show(Call("keyboard_check", {Int(kRight)})) +
                                   Show(Call("keyboard_check_pressed", {Int(kRight)})) +
                                   Show(Call("keyboard_check_released", {Int(kRight)})) +
                                   Show("push.b.v self.keyboard_string\n") +
                                   Show(Call("mouse_check_button_pressed", {Int(1)}))));
    OpenHostPage();
    Tick(3);
    struct Step {
        const char* name;
        std::function<void()> inject;
        const char* shown;  // held, pressed, released of Right; the text; left pressed
    };
    const Step steps[] = {
        {"Right down", [&] { window.InjectKeyDown(kRight); }, "1\n1\n0\n\n0\n"},
        {"Right held", [] {}, "1\n0\n0\n\n0\n"},
        {"Right held, key repeat", [&] { window.InjectKeyDown(kRight); }, "1\n0\n0\n\n0\n"},
        {"Right up", [&] { window.InjectKeyUp(kRight); }, "0\n0\n1\n\n0\n"},
        {"typed ab", [&] { window.InjectText("ab"); }, "0\n0\n0\nab\n0\n"},
        {"a click", [&] { window.InjectMousePressed(0, 5, 5); }, "0\n0\n0\nab\n1\n"},
        {"the button held", [] {}, "0\n0\n0\nab\n0\n"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.inject();
        EXPECT_EQ(Frame(), s.shown);
    }
}

// The Dialog event shows the event's id, status and answer.
std::string DialogGame(const std::string& create)
{
    return "header display Dialog Game\nobject o\nevent 0 0 o_create\nevent 7 63 o_dialog\n"
           "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("o_create", create) +
           Code("o_dialog", Say("dialog") + Show(Found("id")) + Show(Found("status")) + Show(Found("result")) +
                                Show(Found("username")));
}

TEST_F(GameInteraction, AnUnansweredDialogOfThePageAnswersAsACancel)
{
    StartGame(DialogGame(Show(Call("get_string_async", {Str("Name?"), Str("Zoe")})) +
                         Show(Call("get_login_async", {Str("me"), Str("secret")}))));
    OpenHostPage();
    Tick(2);
    EXPECT_EQ(Shown().find("secret"), std::string::npos);
    for (int i = 0; i < 4; ++i) {
        DrainUI();
        Tick();
    }
    const std::string shown = Shown();
    EXPECT_NE(shown.find("dialog\n0\n0\n\nundefined\n"), std::string::npos) << shown;
    // A cancelled login: an empty name, and the status of its length + 1.
    EXPECT_NE(shown.find("dialog\n1\n1\nundefined\n\n"), std::string::npos) << shown;
    const std::vector<std::string> lines = UIRequests_Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "input Dialog Game|Name?|Zoe|0");
    EXPECT_EQ(lines[1], "login me|1");
}

TEST_F(GameInteraction, AHeldDialogWaitsForItsAnswer)
{
    StartGame(DialogGame(Show(Call("show_question_async", {Str("Sure?")}))));
    OpenHostPage();
    page->HoldDialogs(true);
    Tick(2);
    for (int i = 0; i < 3; ++i) {
        DrainUI();
        Tick();
    }
    EXPECT_EQ(Shown().find("dialog"), std::string::npos);
    EXPECT_EQ(page->DialogRequestId(), 0);
    Dialog_CompleteRequest(page->DialogRequestId(), 1, "1");
    Tick();
    EXPECT_NE(Shown().find("dialog\n0\n1\n1\n"), std::string::npos);
}

} // namespace
