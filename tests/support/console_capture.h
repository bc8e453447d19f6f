#pragma once
// Captures the debug console's lines for the life of the object.

#include <string>
#include <vector>

#include "runner/foundation/console.h"

class ConsoleCapture {
public:
    ConsoleCapture() { Console_SetSink(&ConsoleCapture::Sink, this); }
    ~ConsoleCapture() { Console_SetSink(nullptr, nullptr); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }
    // Forgets what was captured so far.
    void Clear() { m_lines.clear(); }
    std::string Text() const
    {
        std::string all;
        for (const auto& l : m_lines) all += l;
        return all;
    }
    // Lines that every game start writes in a test process: the four
    // gamepad slots set up as the builtins register, and the silent audio
    // device taken because tests install no audio output.
    static bool IsGameStartLine(const std::string& line)
    {
        return line.rfind("Attempting to set gamepadcount", 0) == 0 ||
               line.rfind("Could not initialize audio output device", 0) == 0;
    }
    // The lines from `from` on, joined, without the game-start lines.
    std::string GameText(size_t from = 0) const
    {
        std::string text;
        for (size_t i = from; i < m_lines.size(); ++i)
            if (!IsGameStartLine(m_lines[i])) text += m_lines[i];
        return text;
    }

private:
    static void Sink(const char* text, void* self) { static_cast<ConsoleCapture*>(self)->m_lines.emplace_back(text); }
    std::vector<std::string> m_lines;
};
