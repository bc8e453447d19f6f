/*
 * Turns launch arguments into an open window. OnLaunched hands the text to the runner's command
 * line and records how the previous run ended, then scans the same text for the game file, whose
 * header gives the size to open at. An unreadable header does not stop the launch: only a failed
 * window open returns false.
 */
#include "orvane/shell/app.h"

#include <cstdint>
#include <cstring>
#include <fstream>

#include "platform/shell/app_lifecycle.h"
#include "platform/window/window.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"

namespace {

constexpr size_t kHeaderBytes = 128;

// Reads the bytes as little-endian on any host: 20 03 00 00 in hex gives 800. The shifts stay
// unsigned until the final cast.
int32_t ReadInt32(const unsigned char* bytes)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
    return static_cast<int32_t>(value);
}

// The next token of a command line: blanks separate, quotes group.
bool NextToken(const std::string& line, size_t* at, std::string* token)
{
    while (*at < line.size() && static_cast<signed char>(line[*at]) <= 32 && line[*at] >= 0) ++*at;
    if (*at >= line.size()) return false;
    token->clear();
    // Quotes may open and close inside a token and are dropped: "my game".win gives my game.win.
    // An unclosed quote runs to the end of the line, and an empty pair still yields an empty
    // token.
    bool quoted = false;
    for (; *at < line.size(); ++*at) {
        const char c = line[*at];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && c >= 0 && c <= 32) break;
        *token += c;
    }
    return true;
}

} // namespace

std::string App_GameFileOfArguments(const std::string& arguments)
{
    size_t at = 0;
    std::string token;
    while (NextToken(arguments, &at, &token)) {
        if (token != "-game") continue;
        // The first -game decides; with nothing after it, the default name is used.
        if (NextToken(arguments, &at, &token)) return token;
        break;
    }
    return "game.win";
}

void App_PreferredSize(const std::string& gameFile, float logicalDpi, float* width, float* height)
{
    *width = *height = 0.0f;
    std::ifstream in(gameFile, std::ios::binary);
    unsigned char header[kHeaderBytes] = {};
    if (!in.read(reinterpret_cast<char*>(header), kHeaderBytes)) return;
    if (std::memcmp(header, "FORM", 4) != 0 || std::memcmp(header + 8, "GEN8", 4) != 0) return;
    // Written as a negation so that NaN also becomes 96. At 120 DPI a header width of 800 gives
    // 800 x 96 / 120 = 640.
    if (!(logicalDpi > 0.0f)) logicalDpi = 96.0f;
    const float w = static_cast<float>(ReadInt32(header + 76)) * 96.0f / logicalDpi;
    const float h = static_cast<float>(ReadInt32(header + 80)) * 96.0f / logicalDpi;
    // A damaged header's negative size is no size.
    if (w < 0.0f || h < 0.0f) return;
    *width = w;
    *height = h;
}

bool App::OnLaunched(const std::string& arguments, std::string* error)
{
    DebugConsole->Output("App launched...\n");
    // The command line is kept whole, whatever its length.
    CommandLine_SetText(arguments.size() > 1 ? arguments.c_str() : "-game game.win");

    const int32_t previous = m_window.PreviousExecutionState();
    DebugConsole->Output("App previous execution state: %d\n", previous);
    if (previous == 3) {
        g_AppLifecycle.wasTerminated.store(true);
        DebugConsole->Output("App previously terminated...\n");
    } else if (previous == 4) {
        g_AppLifecycle.wasClosedByUser.store(true);
        DebugConsole->Output("App was previously closed by user...\n");
    }

    if (m_window.IsFullScreen()) {
        // m_width and m_height keep their old values here, so PreferredSizeRead must be tested
        // before they are used.
        m_sizeRead = false;
        return m_window.Open("Orvane", 0.0f, 0.0f, error);
    }
    App_PreferredSize(App_GameFileOfArguments(arguments), m_window.LogicalDpi(), &m_width, &m_height);
    m_sizeRead = true;
    if (!m_window.Open("Orvane", m_width, m_height, error)) return false;
    m_window.TryResize(m_width, m_height);
    return true;
}
