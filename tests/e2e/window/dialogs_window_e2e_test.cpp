// The page's dialogs in a real window: Orvane plays a game in its SDL window
// under Xvfb, the game asks five questions in a row, and xdotool answers
// them as a player would, with Return, Escape, typed text, Tab and a click.
// The window's pixels, read through the X server, show the panel and the
// typed text over the game; the game's own keyboard string gets none of the
// dialogs' keys, its frames go on meanwhile, and asking for the screen
// keyboard on a desktop says "showing" and nothing more.

#include "window_e2e_support.h"

#include "orvane/shell/dialog_geometry.h"

namespace {

using namespace e2e;
using namespace window_e2e;

constexpr int32_t kWidth = 480, kHeight = 320;
constexpr uint32_t kPanel = 0x2B2B2B;

std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Do(const std::string& value) { return value + "popz.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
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

std::string DialogsGame()
{
    const std::string create =
        "push.i 0\nconv.i.v\npop.v.v self.frames\n" + Do(Call("show_question_async", {Str("Sure?")})) +
        Do(Call("show_question_async", {Str("Really?")})) + Do(Call("get_string_async", {Str("Name?"), Str("")})) +
        Do(Call("get_login_async", {Str(""), Str("")})) + Do(Call("get_string_async", {Str("Click?"), Str("x")})) +
        Do(Call("keyboard_virtual_show", {Int(0), Int(0), Int(0), Int(0)})) + Say("dialogs: ready");
    const std::string dialog = Say("dialog") + Show(Found("id")) + Show(Found("status")) + Show(Found("result")) +
                               Show(Found("username")) + Show(Found("password")) +
                               Show("push.b.v self.keyboard_string\n") + Show("push.v self.frames\n") +
                               // The fifth answer ends the game.
                               Found("id") + "push.i 4\nconv.i.v\nset.v.v eq\nbf keep\ncall.i game_end, 0\n"
                               "popz.v\nkeep:\n";
    const std::string system = Say("kbd") + Show(Found("keyboard_status"));
    return "header name dialogs\nheader display Dialogs\nheader size 480 320\nobject o\nevent 0 0 create\n"
           "event 3 0 step\nevent 7 63 dialog\nevent 7 75 system\nroom r size 480 320 speed 60 colour 4227072\n"
           "instance 0 0 0\nroomorder 0\n" +
           Code("create", create) + Code("step", "push.v self.frames\npush.i.e 1\nadd.i.v\npop.v.v self.frames\n") +
           Code("dialog", dialog) + Code("system", system);
}

// A game whose Create event asks for a text and whose 30th frame asks for
// the screen keyboard for a text field of its own, as the dialog is open.
std::string KeyboardWhileDialogGame()
{
    const std::string create = "push.i 0\nconv.i.v\npop.v.v self.frames\n" +
                               Do(Call("get_string_async", {Str("Name?"), Str("")}));
    const std::string step = "push.v self.frames\npush.i.e 1\nadd.i.v\npop.v.v self.frames\n"
                             "push.v self.frames\npush.i 30\nconv.i.v\nset.v.v eq\nbf later\n" +
                             Do(Call("keyboard_virtual_show", {Int(3), Int(0), Int(0), Int(0)})) +
                             Say("keyboard: shown") + "later:\n";
    const std::string dialog = Say("dialog") + Show(Found("status")) + Show(Found("result")) +
                               Show("push.b.v self.keyboard_string\n") + "call.i game_end, 0\npopz.v\n";
    const std::string system = Say("kbd") + Show(Found("keyboard_status"));
    return "header name keyboard\nheader display Keyboard\nheader size 480 320\nobject o\nevent 0 0 create\n"
           "event 3 0 step\nevent 7 63 dialog\nevent 7 75 system\nroom r size 480 320 speed 60 colour 4227072\n"
           "instance 0 0 0\nroomorder 0\n" +
           Code("create", create) + Code("step", step) + Code("dialog", dialog) + Code("system", system);
}

// The panel's pixels (inside its edge) and the dark pixels in a box row.
struct Seen {
    Box panel;
    int32_t darkInRow = 0;
};

class OrvaneDialogs : public OrvaneWindow {
protected:
    Seen Look(dialog_geometry::Kind kind, int32_t row)
    {
        Seen seen;
        const SnapshotPixels shot = WindowPixels(m_window);
        if (shot.rgb.empty()) return seen;
        seen.panel = BoxOf(shot, kPanel);
        const dialog_geometry::Rect r = dialog_geometry::Of(kind, kWidth, kHeight).rows[row];
        for (int32_t y = int32_t(r.y) + 3; y < int32_t(r.y + r.height) - 3; ++y)
            for (int32_t x = int32_t(r.x) + 3; x < int32_t(r.x + r.width) - 3; ++x) {
                if (x < 0 || y < 0 || uint32_t(x) >= shot.width || uint32_t(y) >= shot.height) continue;
                const uint32_t p = shot.At(uint32_t(x), uint32_t(y));
                if ((p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80) ++seen.darkInRow;
            }
        return seen;
    }
    // Waits until a dialog's panel shows where its geometry puts it.
    bool PanelShown(dialog_geometry::Kind kind)
    {
        const dialog_geometry::Rect p = dialog_geometry::Of(kind, kWidth, kHeight).panel;
        return WaitUntil(
            [&] {
                const Box b = Look(kind, 0).panel;
                return b.left == int32_t(p.x) + 1 && b.top == int32_t(p.y) + 1 &&
                       b.right == int32_t(p.x + p.width) - 2 && b.bottom == int32_t(p.y + p.height) - 2;
            },
            std::chrono::seconds(30));
    }
    // The keyboard controller's lines ("[VK] ...") come from the window's
    // thread and may fall between the lines of an event; they are passed over.
    bool Answered(const std::string& event)
    {
        return WaitUntil([&] { return WithoutKeyboardLines(Console()).find(event) != std::string::npos; },
                         std::chrono::seconds(30));
    }

    std::string m_window;
};

TEST_F(OrvaneDialogs, APlayerAnswersEachDialogInTheWindowAndTheGameGetsNoneOfItsKeys)
{
    using namespace dialog_geometry;
    // The accented letter typed below has a key of its own before the
    // window starts.
    ASSERT_TRUE(KeepKeysOnKeyboard({"eacute"}));
    Start(WriteDescription("dialogs", DialogsGame()));
    m_window = FocusedWindow("dialogs: ready");
    ASSERT_FALSE(m_window.empty());

    ASSERT_TRUE(PanelShown(kQuestion)) << Console();
    ASSERT_TRUE(Xdotool("key Return"));
    ASSERT_TRUE(Answered("dialog\n0\n1\n1\nundefined\nundefined\n\n")) << Console();

    ASSERT_TRUE(PanelShown(kQuestion)) << Console();
    ASSERT_TRUE(Xdotool("key Escape"));
    ASSERT_TRUE(Answered("dialog\n1\n0\n0\nundefined\nundefined\n\n")) << Console();

    // The typed text shows in the box of the presented frame.
    ASSERT_TRUE(PanelShown(kInput)) << Console();
    const int32_t emptyBox = Look(kInput, 1).darkInRow;
    ASSERT_TRUE(Xdotool("type --delay 60 'h\xC3\xA9llo'"));
    EXPECT_TRUE(WaitUntil([&] { return Look(kInput, 1).darkInRow > emptyBox + 60; }, std::chrono::seconds(10)))
        << "before " << emptyBox << ", after " << Look(kInput, 1).darkInRow;
    ASSERT_TRUE(Xdotool("key Return"));
    ASSERT_TRUE(Answered("dialog\n2\n1\nh\xC3\xA9llo\nundefined\nundefined\n\n")) << Console();

    ASSERT_TRUE(PanelShown(kLogin)) << Console();
    ASSERT_TRUE(Xdotool("type --delay 60 bob"));
    ASSERT_TRUE(Xdotool("key Tab"));
    ASSERT_TRUE(Xdotool("type --delay 60 pw"));
    ASSERT_TRUE(Xdotool("key Return"));
    ASSERT_TRUE(Answered("dialog\n3\n1\nundefined\nbob\npw\n\n")) << Console();

    // A click on Cancel answers as Cancel, whatever the box holds.
    ASSERT_TRUE(PanelShown(kInput)) << Console();
    const Rect cancel = Of(kInput, kWidth, kHeight).buttons[1];
    ASSERT_TRUE(Xdotool("mousemove --window " + m_window + " " + std::to_string(int(cancel.x + cancel.width / 2)) +
                        " " + std::to_string(int(cancel.y + cancel.height / 2)) + " click 1"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();

    const std::string console = Console();
    EXPECT_NE(console.find("dialog\n4\n0\n\nundefined\nundefined\n\n"), std::string::npos) << console;
    // Frames went on while the player answered.
    const auto framesAt = [&](const std::string& event) {
        const size_t at = console.find(event);
        return at == std::string::npos ? -1 : std::atoi(console.c_str() + at + event.size());
    };
    EXPECT_GT(framesAt("dialog\n4\n0\n\nundefined\nundefined\n\n"),
              framesAt("dialog\n0\n1\n1\nundefined\nundefined\n\n") + 10)
        << console;
    // A desktop has no screen keyboard: the request says "showing", and no
    // pane ever answers.
    EXPECT_EQ(Count(console, "kbd\n"), 1u) << console;
    EXPECT_NE(console.find("kbd\nshowing\n"), std::string::npos) << console;
}

// The game asks for the screen keyboard while its dialog is open: the
// dialog keeps the focus, so what the player types is its answer (and the
// game's own keyboard string gets none of it), while the keyboard's status
// event still reaches the game.
TEST_F(OrvaneDialogs, AnOpenDialogKeepsItsTypingWhenTheGameShowsTheScreenKeyboard)
{
    Start(WriteDescription("keyboard", KeyboardWhileDialogGame()));
    m_window = FocusedWindow("keyboard: shown");
    ASSERT_FALSE(m_window.empty());
    ASSERT_TRUE(PanelShown(dialog_geometry::kInput)) << Console();
    ASSERT_TRUE(Xdotool("type --delay 60 xyz"));
    ASSERT_TRUE(Xdotool("key Return"));
    EXPECT_EQ(Finish(std::chrono::seconds(60)), 0) << Console();
    const std::string console = Console();
    EXPECT_NE(console.find("dialog\n1\nxyz\n\n"), std::string::npos) << console;
    EXPECT_NE(console.find("kbd\nshowing\n"), std::string::npos) << console;
}

} // namespace
