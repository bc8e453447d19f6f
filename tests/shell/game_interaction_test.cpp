// A game on the headless host reads the window's keys, typed text and mouse
// through the interaction builtins, frame by frame, and its asynchronous
// dialogs travel to the page and back: answered by a test that holds them,
// or at once as a Cancel when nobody holds them.

#include "tests/shell/shell_fixture.h"

#include "runner/input/dialogs.h"

namespace game_interaction_test {

namespace {

using shell_test::Call;
using shell_test::Code;
using shell_test::Found;
using shell_test::Int;
using shell_test::Say;
using shell_test::Show;
using shell_test::Str;

class GameInteraction : public shell_test::HostPageTest {};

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
    // A cancelled login: an empty name, and the status of Cancel.
    EXPECT_NE(shown.find("dialog\n1\n0\nundefined\n\n"), std::string::npos) << shown;
    // Both were shown with their texts and collapsed by their answer.
    PageLayout& layout = page->Layout();
    std::lock_guard<std::mutex> lock(layout.mutex);
    EXPECT_EQ(layout.Find("InputTitle")->text, u"Name?");
    EXPECT_EQ(layout.Find("LoginUserName")->text, u"me");
    EXPECT_FALSE(layout.Find("InputDialog")->visible);
    EXPECT_FALSE(layout.Find("LoginDialog")->visible);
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

} // namespace game_interaction_test
