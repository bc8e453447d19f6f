// The window's keys, text, wheel and mouse reach the input state: the
// headless window delivers them on the UI thread to the page's handlers,
// which queue them under the input-event lock; the runner's pointer read and
// input step take them.

#include "tests/shell/shell_fixture.h"

#include "orvane/shell/input_event_buffer.h"
#include "platform/shell/input_event_lock.h"
#include "runner/input/io_state.h"

namespace input_test {

namespace {

using shell_test::ShellTest;

class PageInput : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        g_InputState.Reset();
        g_InputEventBuffers.Reset();
        IO_Init();
        OpenPage();
    }
    // The runner's side of one step.
    void Step()
    {
        Sync();
        InputEventBuffer_Process();
        IO_Update();
    }
};

TEST_F(PageInput, KeysAndTypedTextReachTheKeyQueue)
{
    window.InjectKeyDown(39);
    window.InjectText("a\xE2\x82\xAC\xF0\x9F\x98\x80");
    Step();
    EXPECT_EQ(g_InputState.keyPressed[39], 1);
    EXPECT_EQ(g_InputState.keyboard_key, 39);
    const uint16_t expected[] = {'a', 0x20AC, 0xD83D, 0xDE00, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_InputState.keyboard_string[i], expected[i]) << i;
    window.InjectKeyUp(39);
    Step();
    EXPECT_EQ(g_InputState.keyReleased[39], 1);
    EXPECT_EQ(g_InputState.keyHeld[39], 0);
}

TEST_F(PageInput, TheMouseIsDeviceZeroInPixelsOfTheLogicalDpi)
{
    window.SetCompositionScale(2.0f, 2.0f);  // a logical DPI of 192
    window.InjectMousePressed(0, 10.7f, 20.2f);
    Step();
    EXPECT_EQ(g_InputState.deviceX[0], 21);
    EXPECT_EQ(g_InputState.deviceY[0], 40);
    EXPECT_EQ(g_InputState.mousePressed[0], 1);
    EXPECT_EQ(g_InputState.mouseX0, 21);
    window.InjectMouseMoved(30.0f, 5.0f);
    Step();
    EXPECT_EQ(g_InputState.deviceX[0], 60);
    EXPECT_EQ(g_InputState.mouseHeld[0], 1);
    window.InjectMouseReleased(0, 30.0f, 5.0f);
    window.InjectWheel(-1);
    Step();
    EXPECT_EQ(g_InputState.mouseReleased[0], 1);
    EXPECT_EQ(g_InputState.mouseWheelDown[0], 1);
    EXPECT_EQ(g_InputState.mouseWheelUp[0], 0);
    window.InjectWheel(1);
    Step();
    EXPECT_EQ(g_InputState.mouseWheelUp[0], 1);
}

TEST_F(PageInput, TheEleventhPointerHasNoSlotAndAFullBufferDropsEvents)
{
    {
        InputEventLock lock;
        for (uint32_t id = 1; id <= 11; ++id) InputEventBuffer_Add(0, id, 0, static_cast<int32_t>(id), 0);
    }
    InputEventBuffer_Process();
    EXPECT_EQ(console.Count("no slot\n"), 1u);
    EXPECT_EQ(g_InputState.touchPoints[9].state, kTouchPressed);
    EXPECT_EQ(g_InputState.touchPoints[9].device, 9);
    InputEventBuffer_Process();
    EXPECT_EQ(g_InputState.touchPoints[0].state, kTouchHeld);
    {
        InputEventLock lock;
        for (int i = 0; i < kPointerEventCapacity + 2; ++i) InputEventBuffer_Add(1, 1, 0, i, 0);
        InputEventBuffer_Add(0, 1, 0, 0, 0);
        InputEventBuffer_Add(2, 1, 0, 0, 0);
    }
    // The last ten places are kept for releases.
    EXPECT_EQ(console.Count("DROPPED - pointer moved 1\n"), 12u);
    EXPECT_EQ(console.Count("DROPPED - pointer pressed 1\n"), 1u);
    EXPECT_EQ(console.Count("DROPPED - pointer released 1\n"), 0u);
}

} // namespace

namespace {

// A game reads what was typed: the last character as UTF-8, a character
// above U+FFFF (two units on their way) whole, and the text typed.
class GameInput : public ShellTest {};

TEST_F(GameInput, TheLastCharacterIsValidUtf8OfTheWholeCharacter)
{
    StartGame(shell_test::StepGame(shell_test::Say("last:") +
                                   "push.b.v self.keyboard_lastchar\ncall.i show_debug_message, 1\npopz.v\n" +
                                   shell_test::Say("text:") +
                                   "push.b.v self.keyboard_string\ncall.i show_debug_message, 1\npopz.v\n"));
    OpenPage();
    Tick(3);
    struct Case {
        const char* typed;
        const char* last;
        const char* text;  // everything typed so far
    };
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a", "a", "\xF0\x9F\x98\x80" "a"},
        {"\xE2\x82\xAC\xF0\x90\x8D\x88", "\xF0\x90\x8D\x88", "\xF0\x9F\x98\x80" "a\xE2\x82\xAC\xF0\x90\x8D\x88"},
        {"\xC3\xB6", "\xC3\xB6", "\xF0\x9F\x98\x80" "a\xE2\x82\xAC\xF0\x90\x8D\x88\xC3\xB6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        window.InjectText(c.typed);
        Sync();
        Tick();
        const std::string text = console.Text();
        const std::string frame = text.substr(text.rfind("last:\n"));
        EXPECT_EQ(frame, std::string("last:\n") + c.last + "\ntext:\n" + c.text + "\n");
    }
}

} // namespace

namespace {

// The mouse's buttons as a game reads them each frame: held, pressed and
// released, left and right, in one number (1 and 2 held, 4 and 8 pressed,
// 16 and 32 released, left first). Every press and release that reached the
// page within one tick is applied in order with its edge, so two buttons of
// the one pointer in one tick are both seen, and so is a click quicker than
// a tick; a second click of a button waits for the next tick.
class GameMouse : public ShellTest {};

std::string MouseState()
{
    std::string sum = "push.i 0\nconv.i.v\n";
    int weight = 1;
    for (const char* test : {"mouse_check_button", "mouse_check_button_pressed", "mouse_check_button_released"})
        for (int button : {1, 2}) {
            sum += "push.i " + std::to_string(button) + "\nconv.i.v\ncall.i " + test + ", 1\npush.i " +
                   std::to_string(weight) + "\nconv.i.v\nmul.v.v\nadd.v.v\n";
            weight *= 2;
        }
    return shell_test::Say("mouse:") + sum + "call.i show_debug_message, 1\npopz.v\n";
}

TEST_F(GameMouse, TwoButtonEventsOfOnePointerInOneTickAreBothApplied)
{
    struct Batch {
        std::vector<std::pair<char, int32_t>> events;  // p press, r release; 0 left, 1 right
        int shown;
    };
    struct Case {
        const char* what;
        std::vector<Batch> ticks;  // one batch a tick
    };
    const Case cases[] = {
        {"left down, then left up and right down in one tick",
         {{{{'p', 0}}, 1 + 4}, {{{'r', 0}, {'p', 1}}, 2 + 8 + 16}, {{}, 2}, {{{'r', 1}}, 32}}},
        {"left and right down in one tick", {{{{'p', 0}, {'p', 1}}, 1 + 2 + 4 + 8}, {{}, 1 + 2}, {{{'r', 1}, {'r', 0}}, 16 + 32}}},
        {"right down and up in one tick: held that tick, released the next",
         {{{{'p', 1}, {'r', 1}}, 2 + 8}, {{}, 32}, {{}, 0}}},
        {"left held, right down and up in one tick",
         {{{{'p', 0}}, 1 + 4}, {{{'p', 1}, {'r', 1}}, 1 + 2 + 8}, {{{'r', 0}}, 16 + 32}, {{}, 0}}},
        {"two left clicks in one tick: one edge a tick",
         {{{{'p', 0}, {'r', 0}, {'p', 0}, {'r', 0}}, 1 + 4}, {{}, 16}, {{}, 1 + 4}, {{}, 16}, {{}, 0}}},
    };
    StartGame(shell_test::StepGame(MouseState()));
    OpenPage();
    Tick(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            for (const auto& [kind, button] : c.ticks[i].events) {
                if (kind == 'p') window.InjectMousePressed(button, 10.0f, 10.0f);
                else window.InjectMouseReleased(button, 10.0f, 10.0f);
            }
            Sync();
            Tick();
            const std::string text = console.Text();
            EXPECT_EQ(text.substr(text.rfind("mouse:\n")), "mouse:\n" + std::to_string(c.ticks[i].shown) + "\n")
                << "tick " << i;
        }
    }
}

} // namespace

} // namespace input_test
