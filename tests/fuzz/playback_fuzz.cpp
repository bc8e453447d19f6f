// Feeds arbitrary bytes to the "-playback" reader: a game started with
// "-playback" takes each frame's input from the file's next block instead of
// the devices. Each input is the whole file, played from its start for as
// many frames as it has blocks and one more (the end of the file); the
// game's keyboard and mouse events run from what was played, and its step
// reads every recorded value through the built-in variables and writes the
// keyboard ones back, as a game's code does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/input/io_state.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

std::string Read(const char* variable)
{
    return std::string("push.b.v self.") + variable + "\npopz.v\n";
}

std::string Game()
{
    std::string step;
    for (const char* v : {"keyboard_key", "keyboard_lastkey", "mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton"})
        step += Read(v);
    // The text and the last character, read, measured and written back.
    step += "push.b.v self.keyboard_string\ncall.i string_length, 1\npopz.v\n";
    step += "push.b.v self.keyboard_string\ncall.i string_upper, 1\npopz.v\n";
    step += "push.b.v self.keyboard_lastchar\ncall.i string_length, 1\npopz.v\n";
    step += "push.b.v self.keyboard_string\npop.v.v self.keyboard_string\n";
    step += "push.b.v self.keyboard_lastchar\npop.v.v self.keyboard_lastchar\n";
    step += "push.b.v self.keyboard_lastkey\npop.v.v self.keyboard_lastkey\n";
    std::string events;
    // Keyboard (any key, A, Escape), key press and release (any key, Enter),
    // mouse buttons held, pressed, released, none, global and the wheel.
    for (const char* e : {"5 1", "5 65", "5 27", "9 1", "9 13", "10 1", "10 13", "6 0", "6 1", "6 2", "6 3", "6 4",
                          "6 7", "6 50", "6 53", "6 60", "6 61"})
        events += std::string("event ") + e + " k\n";
    return "object o\nevent 3 0 s\n" + events + "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" + "code s\n" +
           step + "exit.i\nend\ncode k\npush.i.e 1\npop.v.i self.hits\nexit.i\nend\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file named at the start does not exist: each input opens its own.
    static const fuzz_game::Folders folders =
        fuzz_game::Start("playback_fuzz", Game(), "-playback playback_fuzz_no_such_file.rec");
    if (size > 64 * static_cast<size_t>(kRecordedFrameSize)) return 0;
    const std::string path = folders.root + "/input.rec";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size)) std::abort();
    std::fclose(file);
    InputState& s = g_InputState;
    if (!s.playbackInput) std::abort();
    if (s.recorderFile != nullptr) std::fclose(s.recorderFile);
    s.recorderFile = std::fopen(path.c_str(), "rb");
    if (s.recorderFile == nullptr) std::abort();
    const size_t blocks = size / static_cast<size_t>(kRecordedFrameSize);
    fuzz_game::RunFrames(static_cast<int>(blocks < 7 ? blocks + 1 : 8));
    return 0;
}
