// The page's dialogs as a game meets them: the game asks, the page shows the
// dialog (held, as a player's window would keep it), the player types and
// clicks into it through the window's events, and the answer comes back as
// the game's Dialog event at its next asynchronous pass.

#include "tests/shell/shell_fixture.h"

#include <functional>
#include <sstream>
#include <vector>

#include "orvane/shell/dialog_geometry.h"
#include "runner/data/async_requests.h"
#include "runner/input/dialogs.h"

namespace page_dialogs_test {

namespace {

using shell_test::Call;
using shell_test::Code;
using shell_test::Do;
using shell_test::Found;
using shell_test::Int;
using shell_test::Say;
using shell_test::Show;
using shell_test::Str;

constexpr int kBackspace = 8, kTab = 9, kReturn = 13, kEscape = 27;

// The Dialog event shows the answer's keys and the game's own keyboard
// string; the create code asks.
std::string DialogGame(const std::string& create)
{
    return "header display Dialog Game\nobject o\nevent 0 0 o_create\nevent 7 63 o_dialog\n"
           "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("o_create", create) +
           Code("o_dialog", Say("dialog") + Show(Found("id")) + Show(Found("status")) + Show(Found("result")) +
                                Show(Found("username")) + Show(Found("password")) +
                                Show("push.b.v self.keyboard_string\n"));
}

class PageDialogs : public shell_test::HostPageTest {
protected:
    // The game asks; the page (held) shows its first dialog.
    void Play(const std::string& create)
    {
        StartGame(DialogGame(create));
        OpenHostPage();
        page->HoldDialogs(true);
        Tick(2);
        DrainUI();
    }
    void Press(int key)
    {
        window.InjectKeyDown(key);
        window.InjectKeyUp(key);
    }
    // A click at the middle of a button of the open dialog (0: OK or Yes,
    // 1: Cancel or No), or of one of its rows.
    void Click(const dialog_geometry::Rect& r)
    {
        window.InjectMousePressed(0, r.x + r.width / 2, r.y + r.height / 2);
        window.InjectMouseReleased(0, r.x + r.width / 2, r.y + r.height / 2);
    }
    dialog_geometry::Layout Geometry(dialog_geometry::Kind kind) { return dialog_geometry::Of(kind, 640, 480); }
    bool Visible(const char* panel)
    {
        std::lock_guard<std::mutex> lock(page->Layout().mutex);
        const PageElement* e = page->Layout().Find(panel);
        return e != nullptr && e->visible;
    }
    std::u16string Text(const char* element)
    {
        std::lock_guard<std::mutex> lock(page->Layout().mutex);
        const PageElement* e = page->Layout().Find(element);
        return e != nullptr ? e->text : u"<missing>";
    }
    // The completed request's data, read before the game's pass frees it.
    std::string ReplyBytes(int32_t id)
    {
        Sync();
        AsyncRequestList_AutoLock list;
        const HTTP_REQ_CONTEXT* c = AsyncRequest_Find(id);
        if (c == nullptr || c->m_status != kRequestComplete || c->m_pData == nullptr) return "<none>";
        return std::string(reinterpret_cast<const char*>(c->m_pData), static_cast<size_t>(c->m_dataLength));
    }
};

TEST_F(PageDialogs, EachButtonAnswersWithItsStatusAndText)
{
    using dialog_geometry::kInput;
    using dialog_geometry::kMessage;
    using dialog_geometry::kQuestion;
    struct Case {
        const char* name;
        const char* panel;
        std::function<void()> answer;
        // The Dialog event: id, status, result, user name, password and the
        // game's keyboard string.
        std::string shown;
    };
    const Case cases[] = {
        {"question, Return", "QuestionDialog", [&] { Press(kReturn); }, "dialog\n0\n1\n1\nundefined\nundefined\n\n"},
        {"question, Escape", "QuestionDialog", [&] { Press(kEscape); }, "dialog\n1\n0\n0\nundefined\nundefined\n\n"},
        {"question, Yes clicked", "QuestionDialog", [&] { Click(Geometry(kQuestion).buttons[0]); },
         "dialog\n2\n1\n1\nundefined\nundefined\n\n"},
        {"question, No clicked", "QuestionDialog", [&] { Click(Geometry(kQuestion).buttons[1]); },
         "dialog\n3\n0\n0\nundefined\nundefined\n\n"},
        // The default text taken back, another typed.
        {"input, typed and Return", "InputDialog",
         [&] {
             for (int i = 0; i < 3; ++i) Press(kBackspace);
             window.InjectText("h\xC3\xA9llo");
             Press(kReturn);
         },
         "dialog\n4\n1\nh\xC3\xA9llo\nundefined\nundefined\n\n"},
        {"input, Cancel clicked with text in the box", "InputDialog",
         [&] {
             window.InjectText("abc");
             Click(Geometry(kInput).buttons[1]);
         },
         "dialog\n5\n0\n\nundefined\nundefined\n\n"},
        {"input, OK clicked on the default", "InputDialog", [&] { Click(Geometry(kInput).buttons[0]); },
         "dialog\n6\n1\nZoe\nundefined\nundefined\n\n"},
        // A message's map has its id and status only.
        {"message, Return", "MessageDialog", [&] { Press(kReturn); },
         "dialog\n7\n1\nundefined\nundefined\nundefined\n\n"},
        {"message, OK clicked", "MessageDialog", [&] { Click(Geometry(kMessage).buttons[0]); },
         "dialog\n8\n1\nundefined\nundefined\nundefined\n\n"},
    };
    std::string create;
    for (int i = 0; i < 4; ++i) create += Show(Call("show_question_async", {Str("Sure?")}));
    for (int i = 0; i < 3; ++i) create += Show(Call("get_string_async", {Str("Name?"), Str("Zoe")}));
    for (int i = 0; i < 2; ++i) create += Show(Call("show_message_async", {Str("Hi")}));
    Play(create);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Visible(c.panel));
        const int32_t id = page->DialogRequestId();
        c.answer();
        if (std::string(c.panel) == "MessageDialog") {
            EXPECT_EQ(ReplyBytes(id), std::string("OK\0", 3));
        }
        // The answer hid the dialog; the game has the event at its next pass.
        Sync();
        EXPECT_FALSE(Visible(c.panel));
        EXPECT_EQ(Frame(), c.shown);
        // The next dialog is posted by that pass.
        DrainUI();
    }
}

TEST_F(PageDialogs, ALoginGivesTheNameAZeroByteThePasswordAndAZeroByte)
{
    struct Case {
        const char* name;
        std::function<void()> answer;
        std::string data;  // the request's data, as its reader takes it
        std::string shown;
    };
    const std::string angry = "\xF0\x9F\x98\xA0";
    const Case cases[] = {
        {"typed, Tab between",
         [&] {
             window.InjectText("bob");
             Press(kTab);
             window.InjectText("pw");
             Press(kReturn);
         },
         std::string("bob\0pw\0", 7), "dialog\n0\n1\nundefined\nbob\npw\n\n"},
        {"letters beyond ASCII",
         [&] {
             window.InjectText("Zo\xC3\xAB");
             Press(kTab);
             window.InjectText("p\xC3\xA4ss");
             Press(kReturn);
         },
         std::string("Zo\xC3\xAB\0p\xC3\xA4ss\0", 11), "dialog\n1\n1\nundefined\nZo\xC3\xAB\np\xC3\xA4ss\n\n"},
        // Three characters of two units each and no password: the zero
        // byte lands where the "#" stood, and nothing is written beyond.
        {"characters above U+FFFF",
         [&] {
             window.InjectText(angry + angry + angry);
             Press(kReturn);
         },
         angry + angry + angry + std::string("\0\0", 2), "dialog\n2\n1\nundefined\n" + angry + angry + angry + "\n\n\n"},
        {"a click in the password box, then Escape",
         [&] {
             window.InjectText("ann");
             Click(dialog_geometry::Of(dialog_geometry::kLogin, 640, 480).rows[1]);
             window.InjectText("x");
             Press(kEscape);
         },
         std::string("\0", 1), "dialog\n3\n0\nundefined\n\n\n\n"},
        {"Cancel clicked",
         [&] {
             window.InjectText("ann");
             Click(dialog_geometry::Of(dialog_geometry::kLogin, 640, 480).buttons[1]);
         },
         std::string("\0", 1), "dialog\n4\n0\nundefined\n\n\n\n"},
    };
    std::string create;
    for (size_t i = 0; i < std::size(cases); ++i) create += Do(Call("get_login_async", {Str(""), Str("")}));
    Play(create);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Visible("LoginDialog"));
        const int32_t id = page->DialogRequestId();
        c.answer();
        EXPECT_EQ(ReplyBytes(id), c.data);
        EXPECT_EQ(Frame(), c.shown);
        DrainUI();
    }
}

TEST_F(PageDialogs, WhileADialogIsOpenItsKeysAndClicksAreItsOwnAndFramesRunOn)
{
    // The step counts frames and shows what the game reads of the keys.
    const std::string step = "push.v self.frames\npush.i.e 1\nadd.i.v\npop.v.v self.frames\n" +
                             Show("push.b.v self.keyboard_string\n") + Show(Call("keyboard_check_released", {Int(kReturn)})) +
                             Show(Call("mouse_check_button_pressed", {Int(1)}));
    StartGame("object o\nevent 0 0 o_create\nevent 3 0 o_step\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
              Code("o_create", "push.i 0\nconv.i.v\npop.v.v self.frames\n" +
                                   Do(Call("get_string_async", {Str("Name?"), Str("")}))) +
              Code("o_step", step));
    OpenHostPage();
    page->HoldDialogs(true);
    Tick(2);
    DrainUI();
    ASSERT_TRUE(Visible("InputDialog"));
    window.InjectText("ab");
    window.InjectMousePressed(0, 5, 5);
    window.InjectMouseReleased(0, 5, 5);
    EXPECT_EQ(Frame(), "\n0\n0\n");
    EXPECT_EQ(Text("InputTextBox"), u"ab");
    // Return answers; its release and the click's are the dialog's as well.
    window.InjectKeyDown(kReturn);
    Sync();
    EXPECT_FALSE(Visible("InputDialog"));
    window.InjectKeyUp(kReturn);
    EXPECT_EQ(Frame(), "\n0\n0\n");
    // Closed, the keys are the game's again.
    window.InjectText("c");
    window.InjectMousePressed(0, 5, 5);
    EXPECT_EQ(Frame(), "c\n0\n1\n");
}

TEST_F(PageDialogs, TheOpenDialogIsDrawnOverEachFrameUntilItIsAnswered)
{
    Play(Do(Call("show_question_async", {Str("Sure?")})));
    ASSERT_TRUE(Visible("QuestionDialog"));
    device()->draws.clear();
    Tick();
    const size_t open = device()->draws.size();
    Press(kReturn);
    Sync();
    Tick();
    device()->draws.clear();
    Tick();
    const size_t answered = device()->draws.size();
    // The panel and its texts: rectangles and glyphs, drawn apart.
    EXPECT_GE(open, answered + 2);
}

TEST_F(PageDialogs, ADialogWithAMissingElementIsNotShownAndNeverAnswered)
{
    StartGame(DialogGame(Show(Call("get_string_async", {Str("Name?"), Str("Zoe")}))) );
    OpenHostPage();
    // Nobody holds the dialogs: a shown one would answer at once.
    {
        std::lock_guard<std::mutex> lock(page->Layout().mutex);
        page->Layout().Remove("InputTextBox");
    }
    Tick(2);
    for (int i = 0; i < 3; ++i) {
        DrainUI();
        Tick();
    }
    EXPECT_EQ(Shown().find("dialog"), std::string::npos);
    EXPECT_FALSE(Visible("InputDialog"));
    // Nothing is open: the keys are the game's, and Return answers nothing.
    window.InjectKeyDown(kReturn);
    EXPECT_EQ(Frame().find("dialog"), std::string::npos);
    // A message without its body element is refused the same way.
    {
        std::lock_guard<std::mutex> lock(page->Layout().mutex);
        page->Layout().Remove("MessageBody");
    }
    EXPECT_EQ(page->ShowMessage(u"c", u"t", 7), -1);
    EXPECT_FALSE(Visible("MessageDialog"));
}

TEST_F(PageDialogs, AnAnswerForARequestNoLongerListedChangesNothingButHidesTheDialog)
{
    Play(Do(Call("show_question_async", {Str("Sure?")})));
    ASSERT_TRUE(Visible("QuestionDialog"));
    // The request is answered and freed by another road.
    Dialog_CompleteRequest(page->DialogRequestId(), 1, "1");
    EXPECT_EQ(Frame(), "dialog\n0\n1\n1\nundefined\nundefined\n\n");
    ASSERT_TRUE(Visible("QuestionDialog"));
    Press(kEscape);
    Sync();
    EXPECT_FALSE(Visible("QuestionDialog"));
    EXPECT_EQ(Frame(), "");
}

TEST_F(PageDialogs, TwoMessagesOfOneFrameShowOneAfterTheOther)
{
    Play(Do(Call("show_message_async", {Str("One")})) + Do(Call("show_message_async", {Str("Two")})));
    EXPECT_EQ(Text("MessageBody"), u"One");
    EXPECT_EQ(Text("MessageTitle"), u"Dialog Game");
    Press(kReturn);
    EXPECT_EQ(Frame(), "dialog\n0\n1\nundefined\nundefined\nundefined\n\n");
    DrainUI();
    ASSERT_TRUE(Visible("MessageDialog"));
    EXPECT_EQ(Text("MessageBody"), u"Two");
    Press(kReturn);
    EXPECT_EQ(Frame(), "dialog\n1\n1\nundefined\nundefined\nundefined\n\n");
}

// ---------------------------------------------------------------------------
// The on-screen keyboard controller.

// The System event shows the status map and the two builtins; pressing H
// hides the keyboard.
std::string KeyboardGame(const std::string& create)
{
    const std::string system = Say("kbd") + Show(Found("event_type")) + Show(Found("keyboard_status")) +
                               Show(Found("screen_height")) + Show(Call("keyboard_virtual_status")) +
                               Show(Call("keyboard_virtual_height"));
    const std::string step = Call("keyboard_check_pressed", {Int('H')}) + "conv.v.b\nbf no\n" +
                             Do(Call("keyboard_virtual_hide")) + "no:\n";
    return "object o\nevent 0 0 o_create\nevent 3 0 o_step\nevent 7 75 o_system\nroom r0 speed 1000\n"
           "instance 0 0 0\nroomorder 0\n" +
           Code("o_create", create) + Code("o_step", step) + Code("o_system", system);
}

std::string Status(const char* status, int height, bool shown)
{
    return "kbd\nvirtual keyboard status\n" + std::string(status) + "\n" + std::to_string(height) + "\n" +
           (shown ? "1" : "0") + "\n" + std::to_string(height) + "\n";
}

class KeyboardController : public PageDialogs {};

TEST_F(KeyboardController, EveryChangeOfStatusReachesTheGameAsASystemEvent)
{
    StartGame(KeyboardGame(Do(Call("keyboard_virtual_show", {Int(0), Int(0), Int(0), Int(0)}))));
    OpenHostPage();
    Tick(2);
    DrainUI();
    EXPECT_EQ(Frame(), Status("showing", 0, true));
    // A pane that never reports leaves the status at showing.
    EXPECT_EQ(Frame(), "");
    window.InjectInputPaneShowing(300.75f);
    EXPECT_EQ(Frame(), Status("visible", 300, true));
    struct Step {
        const char* name;
        std::function<void()> act;
        std::string shown;
    };
    const Step steps[] = {
        // The page's line comes as it carries the request out.
        {"hide asked", [&] { window.InjectKeyDown('H'); }, "[VK] Toggling keyboard OFF.\n" + Status("hiding", 300, false)},
        {"the pane hides", [&] { window.InjectInputPaneHiding(0.0f); }, Status("hidden", 0, false)},
        {"hide asked while hidden", [&] { window.InjectKeyDown('H'); },
         "[VK] Toggling keyboard OFF.\n" + Status("hiding", 0, false)},
        {"the player brings it back", [&] { window.InjectInputPaneShowing(120.0f); }, Status("visible", 120, true)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        // A hide asked in a frame reaches the page at its next UI frame:
        // the window's own frame timer may carry it out during the tick, or
        // the drain after it does; either way its line precedes the status.
        const std::string first = Frame();
        DrainUI();
        const std::string drained = Shown();
        EXPECT_EQ(first + drained + Frame(), s.shown);
        window.InjectKeyUp('H');
        EXPECT_EQ(Frame(), "");
    }
    EXPECT_EQ(console.Count("[VK] Toggling keyboard ON.\n"), 1u);
    EXPECT_EQ(console.Count("[VK] Toggling keyboard OFF.\n"), 2u);
    EXPECT_EQ(console.Count("[VK] Showing event triggered. Height: 300.75.\n"), 1u);
    EXPECT_EQ(console.Count("[VK] Hiding event triggered. Height: 0.00.\n"), 1u);
    EXPECT_EQ(console.Count("[VK] Showing event triggered. Height: 120.00.\n"), 1u);
    EXPECT_EQ(window.ScreenKeyboardRequests(), (std::vector<int32_t>{0, -1, -1}));
}

TEST_F(KeyboardController, EachKeyboardTypeFocusesTheHiddenBoxWithItsScope)
{
    // kbv_type_email, _url, _numbers, a type of 9, _ascii, _phone,
    // _phone_name, _default; predictive text asked for each time.
    std::string create;
    for (int type : {3, 2, 4, 9, 1, 5, 6, 0})
        create += Do(Call("keyboard_virtual_show", {Int(type), Int(0), Int(0), Int(1)}));
    StartGame(KeyboardGame(create));
    OpenHostPage();
    Tick(2);
    DrainUI();
    using namespace window::input_scope;
    EXPECT_EQ(window.ScreenKeyboardRequests(),
              (std::vector<int32_t>{kUrl, kUrl, kNumber, kDefault, kText, kTelephoneNumber, kNameOrPhoneNumber, kDefault}));
    std::lock_guard<std::mutex> lock(page->Layout().mutex);
    const PageElement* box = page->Layout().Find("KeyboardInputTextbox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(page->Layout().focused, "KeyboardInputTextbox");
    EXPECT_FALSE(box->textPredictionEnabled);
    EXPECT_FALSE(box->spellCheckEnabled);
    EXPECT_FALSE(box->isTabStop);
    EXPECT_EQ(box->inputScope, kDefault);
}

// The keyboard controller's lines on the console, in order.
std::vector<std::string> KeyboardLines(const std::string& console)
{
    std::vector<std::string> lines;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[VK] ", 0) == 0) lines.push_back(line);
    return lines;
}

// Each character typed into the hidden box changes its text (logged by the
// text's length, never the text, and emptied) and then moves its caret; the
// box's focus, taken when the keyboard is asked for and lost to a dialog, is
// logged both ways with the one line.
TEST_F(KeyboardController, TextTypedIntoTheHiddenBoxIsLoggedByItsLengthAndEmptied)
{
    StartGame(KeyboardGame(Do(Call("keyboard_virtual_show", {Int(0), Int(0), Int(0), Int(0)}))));
    OpenHostPage();
    Tick(2);
    DrainUI();
    Frame();
    window.InjectText("\xC3\xA9" "a");
    Sync();
    EXPECT_EQ(Text("KeyboardInputTextbox"), u"");
    EXPECT_EQ(console.Text().find("String sender: \xC3\xA9"), std::string::npos);
    // A dialog takes the focus from the hidden box; what is typed then is
    // the dialog's.
    page->HoldDialogs(true);
    page->ShowQuestionDialog(u"", u"Sure?", 99);
    window.InjectText("b");
    Sync();
    EXPECT_EQ(KeyboardLines(console.Text()),
              (std::vector<std::string>{
                  "[VK] OnFocusDisengaged", "[VK] Toggling keyboard ON.",
                  "[VK] OnTextChanging. String sender: 2. String this: 2. Cursor sender: 1. Cursor this: 1.",
                  "[VK] OnSelectionChanging",
                  "[VK] OnTextChanging. String sender: 1. String this: 1. Cursor sender: 1. Cursor this: 1.",
                  "[VK] OnSelectionChanging", "[VK] OnFocusDisengaged"}));
}

// The game asks for the screen keyboard while its text dialog is open: the
// dialog keeps the focus, so what the player types is its answer and the
// game's keyboard string gets none of it; once the dialog is answered the
// hidden box takes the focus and what is typed goes there.
TEST_F(KeyboardController, AnOpenDialogKeepsItsTypingWhenTheGameShowsTheScreenKeyboard)
{
    Play(Do(Call("get_string_async", {Str("Name?"), Str("")})) +
         Do(Call("keyboard_virtual_show", {Int(3), Int(0), Int(0), Int(0)})));
    ASSERT_TRUE(Visible("InputDialog"));
    ASSERT_EQ(page->KeyboardController().Status(), RunnerKeyboardController::kShowing);
    window.InjectText("xyz");
    Press(kReturn);
    EXPECT_EQ(Frame(), "dialog\n0\n1\nxyz\nundefined\nundefined\n\n");
    EXPECT_EQ(console.Count("[VK] OnTextChanging."), 0u);
    {
        std::lock_guard<std::mutex> lock(page->Layout().mutex);
        EXPECT_EQ(page->Layout().focused, "KeyboardInputTextbox");
    }
    window.InjectText("q");
    Sync();
    EXPECT_EQ(console.Count("[VK] OnTextChanging. String sender: 1."), 1u);
}

} // namespace

} // namespace page_dialogs_test
