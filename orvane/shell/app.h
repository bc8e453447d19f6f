#pragma once
// The application: its launch (the runner's command line, how the previous
// run ended, the window opened at the size the game file asks for) and the
// suspend and resume that the window delivers to the page.

#include <string>

namespace window {
class WindowService;
}

// The game file that launch arguments name with "-game" (quotes taken off),
// else "game.win" in the current folder.
std::string App_GameFileOfArguments(const std::string& arguments);

// The window size a game file's header asks for, in device-independent
// pixels at the logical DPI: the header's window width and height (bytes 76
// and 80 of a file that starts "FORM" with "GEN8" at byte 8) x 96 / DPI.
// A missing file, other tags, a file shorter than 128 bytes or a negative
// size give 0 x 0.
void App_PreferredSize(const std::string& gameFile, float logicalDpi, float* width, float* height);

class App {
public:
    explicit App(window::WindowService& window) : m_window(window) {}

    // The launch: logs, the command line, the previous execution state, then
    // the window opened at the preferred size (unless it is already full
    // screen). False with *error when the window cannot open.
    bool OnLaunched(const std::string& arguments, std::string* error);

    // The size the launch asked for; not read when the view was already
    // full screen.
    bool PreferredSizeRead() const { return m_sizeRead; }
    float PreferredWidth() const { return m_width; }
    float PreferredHeight() const { return m_height; }

private:
    window::WindowService& m_window;
    bool m_sizeRead = false;
    float m_width = 0.0f, m_height = 0.0f;
};
