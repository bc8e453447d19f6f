// The per-frame input step: key events, typed text, mouse devices, the wheel,
// `IO_Clear`, the Alt+Enter shortcut and the recorded input file, fed as the
// app shell feeds them (key events and device fields under the input-event
// lock) and read after `IO_Update`.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/input_event_lock.h"
#include "platform/shell/launched_urls.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/input/io_state.h"

namespace io_state_test {

namespace {

struct KeyEventIn {
    int32_t kind, key;
};
using Frame = std::vector<KeyEventIn>;

void Queue(const Frame& events)
{
    InputEventLock lock;
    for (const KeyEventIn& e : events) AddKeyEvent(e.kind, e.key);
}

void Step(const Frame& events = {})
{
    Queue(events);
    IO_Update();
}

void Buttons(int32_t device, int32_t bits, int32_t x = 0, int32_t y = 0)
{
    InputEventLock lock;
    g_InputState.deviceButtons[device] = bits;
    g_InputState.deviceX[device] = x, g_InputState.deviceY[device] = y;
}

std::u16string Units()
{
    std::u16string text;
    for (int32_t i = 0; i < kKeyboardStringUnits && g_InputState.keyboard_string[i] != 0; ++i)
        text.push_back(static_cast<char16_t>(g_InputState.keyboard_string[i]));
    return text;
}

class InputStep : public testing::Test {
protected:
    void SetUp() override { IO_Init(); }
};

struct KeyCase {
    const char* name;
    std::vector<Frame> frames;
    int32_t key;
    uint8_t held, pressed, released;
    int32_t keyboardKey;
};

TEST_F(InputStep, KeyEventsGiveTheFramesKeyState)
{
    const KeyCase cases[] = {
        {"pressed and released in one frame", {{{0, 65}, {1, 65}}}, 65, 0, 1, 1, 0},
        {"releasing another key keeps keyboard_key", {{{0, 65}, {0, 66}}, {{1, 65}}}, 66, 1, 0, 0, 66},
        {"key code 4 acts on key 8", {{{0, 4}}}, 8, 1, 1, 0, 8},
        {"auto-repeat sets no second press", {{{0, 65}}, {{0, 65}}}, 65, 1, 0, 0, 65},
        {"released and pressed again while held", {{{0, 65}}, {{1, 65}, {0, 65}}}, 65, 1, 0, 1, 65},
        {"held from the previous frame", {{{0, 70}}, {}}, 70, 1, 0, 0, 70},
        // A key outside the arrays is ignored whole.
        {"key 300 changes nothing", {{{0, 65}}, {{0, 300}, {1, 300}}}, 65, 1, 0, 0, 65},
        {"negative key changes nothing", {{{0, -5}}}, 0, 0, 0, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_InputState.Reset();
        IO_Init();
        for (const Frame& f : c.frames) Step(f);
        EXPECT_EQ(g_InputState.keyHeld[c.key], c.held);
        EXPECT_EQ(g_InputState.keyPressed[c.key], c.pressed);
        EXPECT_EQ(g_InputState.keyReleased[c.key], c.released);
        EXPECT_EQ(g_InputState.keyboard_key, c.keyboardKey);
    }
}

TEST_F(InputStep, ClearWithAKeyDownReadsHeldAgainFromTheNextStepAndPressedOnlyOnANewKeyDown)
{
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat);
        g_InputState.Reset();
        IO_Init();
        Step({{0, 65}});
        IO_Clear();
        EXPECT_EQ(g_InputState.keyHeld[65], 0);
        EXPECT_EQ(g_InputState.keyboard_lastkey, 0);
        Step(repeat ? Frame{{0, 65}} : Frame{});
        EXPECT_EQ(g_InputState.keyHeld[65], 1);
        EXPECT_EQ(g_InputState.keyPressed[65], repeat ? 1 : 0);
    }
}

TEST_F(InputStep, TypedTextFollowsTheCharacterEvents)
{
    Step({{2, 'a'}, {2, 'b'}, {2, 4}});  // 4 acts as backspace
    EXPECT_EQ(Units(), u"a");
    EXPECT_EQ(g_InputState.keyboard_lastchar, 8);
    Step({{2, 7}});  // a control code only sets the last character
    EXPECT_EQ(Units(), u"a");
    EXPECT_EQ(g_InputState.keyboard_lastchar, 7);
    Step({{2, 8}, {2, 8}});  // backspace on empty text changes nothing
    EXPECT_EQ(Units(), u"");
    EXPECT_EQ(g_InputState.keyboardStringLength, 0);

    // The 1,024th character: the previous last character and the new one.
    std::string text(1023, 'x');
    text.back() = 'y';
    IO_SetKeyboardString(text.c_str());
    Step({{2, 'z'}});
    EXPECT_EQ(Units(), u"yz");
    EXPECT_EQ(g_InputState.keyboardStringLength, 2);

    // Typed "a€" and a character above U+FFFF arrive as their UTF-16 units
    // and read back as UTF-8, the pair as its one four-byte character.
    IO_SetKeyboardString(nullptr);
    Step({{2, 'a'}, {2, 0x20AC}, {2, 0xD83D}, {2, 0xDE00}});
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST_F(InputStep, AssignedTextIsCutAtTheLimitAndDecodedWithoutReadingPastItsEnd)
{
    IO_SetKeyboardString(std::string(2000, 'q').c_str());
    EXPECT_EQ(Units().size(), 1024u);
    Step({{2, 'r'}});
    EXPECT_EQ(Units(), u"qr");

    IO_SetKeyboardString("\xE2\x82\xAC");
    EXPECT_EQ(Units(), u"\u20AC");
    EXPECT_STREQ(IO_GetKeyboardString(), "\xE2\x82\xAC");
    // A four-byte character is one character, kept as a surrogate pair.
    IO_SetKeyboardString("a\xF0\x9F\x98\x80");
    EXPECT_EQ(Units(), u"a\U0001F600");
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xF0\x9F\x98\x80");
    // Sequences cut short by the terminator end the text there.
    for (const char* cut : {"ab\xE2\x82", "ab\xF0\x9F\x98", "ab\xC3"}) {
        IO_SetKeyboardString(cut);
        EXPECT_EQ(Units(), u"ab");
    }
    // 1,024 four-byte characters fill the buffer with whole pairs only.
    std::string wide;
    for (int i = 0; i < 1024; ++i) wide += "\xF0\x9F\x98\x80";
    IO_SetKeyboardString(wide.c_str());
    EXPECT_EQ(Units().size(), 1024u);
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputStep, MouseButtonsAndTheWheel)
{
    Buttons(0, 1);
    Step();
    EXPECT_EQ(g_InputState.mousePressed[0], 1);
    Buttons(0, 1 | 2);
    Step();
    // The second button pressed while the first is held.
    EXPECT_EQ(g_InputState.mousePressed[0], 0);
    EXPECT_EQ(g_InputState.mousePressed[1], 1);
    EXPECT_EQ(g_InputState.mouseHeld[0], 1);
    Buttons(3, 4);  // another device's middle button
    Buttons(0, 2);
    Step();
    EXPECT_EQ(g_InputState.mouseReleased[0], 1);
    EXPECT_EQ(g_InputState.mouseHeld[1], 1);
    EXPECT_EQ(g_InputState.mousePressed[3 * 3 + 2], 1);

    for (const bool up : {true, false}) {
        {
            InputEventLock lock;
            (up ? g_InputState.wheelUpPending : g_InputState.wheelDownPending) = 1;
        }
        Step();
        EXPECT_EQ(g_InputState.mouseWheelUp[0], up ? 1 : 0);
        EXPECT_EQ(g_InputState.mouseWheelDown[0], up ? 0 : 1);
        Step();
        EXPECT_EQ(g_InputState.mouseWheelUp[0] + g_InputState.mouseWheelDown[0], 0);
    }
}

TEST_F(InputStep, AltEnterSwitchesFullScreenOnlyWithTheHeaderFlag)
{
    Shell_ClearFullScreenRequests();
    for (const uint32_t flags : {0x0u, 0x80u}) {
        SCOPED_TRACE(flags);
        g_GameHeader.infoFlags = flags;
        Step({{0, 18}, {0, 13}});
        Step({{1, 13}});
        Step({{0, 13}});
        EXPECT_EQ(g_InputState.keyHeld[18], 1);
        Step({{1, 13}, {1, 18}});
    }
    // Windowed, then full screen: the two presses asked for each in turn.
    EXPECT_EQ(Shell_FullScreenRequests(), (std::vector<bool>{true, false}));
    Shell_ClearFullScreenRequests();
}

TEST_F(InputStep, KeyEventsFromAnotherThreadAreAllApplied)
{
    constexpr int kPresses = 500;  // fewer than the text holds
    std::thread ui([] {
        for (int i = 0; i < kPresses; ++i) {
            InputEventLock lock;
            AddKeyEvent(0, 65);
            AddKeyEvent(1, 65);
            AddKeyEvent(2, 'k');
        }
    });
    int released = 0;
    std::u16string typed;
    auto take = [&] {
        IO_Update();
        released += g_InputState.keyReleased[65];
        typed += Units();
        IO_SetKeyboardString(nullptr);
    };
    while (released < 1) take();
    ui.join();
    take();
    EXPECT_EQ(typed.size(), static_cast<size_t>(kPresses));
    EXPECT_EQ(g_InputState.keyHeld[65], 0);
    EXPECT_EQ(g_InputState.queueHead, nullptr);
}

class InputRecorder : public testing::Test {
protected:
    void SetUp() override
    {
        path = (std::filesystem::temp_directory_path() / ("input_" + std::to_string(::getpid()) + ".rec")).string();
        std::filesystem::remove(path);
    }
    void TearDown() override
    {
        std::filesystem::remove(path);
    }

    void Start(bool record, bool playback, const std::string& file)
    {
        g_InputState.Reset();
        g_Startup.record = record;
        g_Startup.playback = playback;
        Startup_SetText(&g_Startup.recordFile, file.c_str());
        IO_Init();
    }

    std::vector<uint8_t> Bytes()
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string path;
};

int32_t I32At(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(InputRecorder, EachFrameIsOneBlockLaidOutFieldByField)
{
    Start(true, false, path);
    Step({{2, 'h'}, {2, 'i'}, {0, 39}});
    {
        InputEventLock lock;
        g_InputState.mouseX0 = 321, g_InputState.mouseY0 = -7;
    }
    g_InputState.mouse_button[0] = 2;
    Step({{1, 39}});
    Step();
    const std::vector<uint8_t> b = Bytes();
    ASSERT_EQ(b.size(), 3u * kRecordedFrameSize);
    const size_t second = kRecordedFrameSize;
    EXPECT_EQ(b[0] | b[1] << 8, 'i');                 // keyboard_lastchar
    EXPECT_EQ(b[2] | b[3] << 8, 'h');                 // keyboard_string
    EXPECT_EQ(b[4] | b[5] << 8, 'i');
    EXPECT_EQ(b[6] | b[7] << 8, 0);
    EXPECT_EQ(I32At(b, 2052), 39);                    // keyboard_lastkey
    EXPECT_EQ(I32At(b, 2056), 39);                    // keyboard_key
    EXPECT_EQ(b[2060 + 39], 1);                       // keyHeld
    EXPECT_EQ(b[2572 + 39], 1);                       // keyPressed
    EXPECT_EQ(b[second + 2316 + 39], 1);              // keyReleased
    EXPECT_EQ(I32At(b, second + 2056), 0);
    EXPECT_EQ(I32At(b, second + 2868), 2);            // mouse_button
    for (size_t i = 3018; i < 3026; ++i) EXPECT_EQ(b[second + i], 0);
    EXPECT_EQ(I32At(b, second + 3026), 321);          // mouseX0
    EXPECT_EQ(I32At(b, second + 3030), -7);           // mouseY0
}

// The file keeps one unit of the last character: a character above U+FFFF
// played back is whole again, found with its first unit at the end of the
// text.
TEST_F(InputRecorder, ALastCharacterAboveU10000IsWholeWhenPlayedBack)
{
    Start(true, false, path);
    Step({{2, 'a'}, {2, 0xD83D}, {2, 0xDE00}});
    char live[5];
    IO_GetLastCharacter(live);
    EXPECT_STREQ(live, "\xF0\x9F\x98\x80");
    g_InputState.Reset();

    Start(false, true, path);
    Step();
    char played[5];
    IO_GetLastCharacter(played);
    EXPECT_STREQ(played, "\xF0\x9F\x98\x80");
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xF0\x9F\x98\x80");
}

TEST_F(InputRecorder, PlaybackReplaysFrameByFrameWhileLiveKeysPileUp)
{
    Start(true, false, path);
    Step({{0, 39}, {2, 'a'}});
    Step();
    Step({{1, 39}});
    g_InputState.Reset();

    // "-playback" wins over "-record": the file is read, not rewritten.
    Start(true, true, path);
    EXPECT_FALSE(g_InputState.recordInput);
    Step({{0, 65}});
    EXPECT_EQ(g_InputState.keyPressed[39], 1);
    EXPECT_EQ(g_InputState.keyHeld[65], 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
    Step();
    EXPECT_EQ(g_InputState.keyPressed[39], 0);
    EXPECT_EQ(g_InputState.keyHeld[39], 1);
    Step();
    EXPECT_EQ(g_InputState.keyReleased[39], 1);
    EXPECT_EQ(Bytes().size(), 3u * kRecordedFrameSize);
    EXPECT_NE(g_InputState.queueHead, nullptr);  // the live key waits

    // At the end of the file held keys stay held and the edges clear.
    g_InputState.keyHeld[40] = 1;
    g_InputState.keyPressed[40] = 1;
    g_InputState.mouseWheelUp[0] = 1;
    Step();
    EXPECT_EQ(g_InputState.keyHeld[40], 1);
    EXPECT_EQ(g_InputState.keyPressed[40], 0);
    EXPECT_EQ(g_InputState.keyReleased[39], 0);
    EXPECT_EQ(g_InputState.mouseWheelUp[0], 0);
}

TEST_F(InputRecorder, AnUnopenablePlaybackFileSkipsTheLiveStep)
{
    Start(false, true, path + ".missing/none");
    EXPECT_TRUE(g_InputState.playbackInput);
    Step({{0, 65}});
    EXPECT_EQ(g_InputState.keyHeld[65], 0);
    // Recording to a place that cannot be written writes nothing.
    Start(true, false, path + ".missing/none");
    Step();
    EXPECT_FALSE(std::filesystem::exists(path + ".missing"));
}

TEST_F(InputRecorder, AForeignBlockWithoutATerminatorIsCutAtTheBuffersEnd)
{
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(kRecordedFrameSize, '\x41');  // every unit 0x4141
        out << block;
    }
    Start(false, true, path);
    Step();
    EXPECT_EQ(Units().size(), 1024u);
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1024u * 3);
}

} // namespace

} // namespace io_state_test
