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

private:
    static void Sink(const char* text, void* self) { static_cast<ConsoleCapture*>(self)->m_lines.emplace_back(text); }
    std::vector<std::string> m_lines;
};
