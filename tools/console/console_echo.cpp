#include "tools/console/console_echo.h"

#include <algorithm>

namespace console_tool {

namespace {

// The runner formats a console line into 2048 bytes: a longer one is cut,
// its line end with it.
constexpr size_t kConsoleLine = 2047;
// The boxes kept for the error lines to come: an error's line follows its
// box at once on the game's thread, with at most a few lines of other
// threads between.
constexpr size_t kKeptBoxes = 16;

const std::string kBoxHead = "\r\n" + std::string(43, '_') + "\r\n";
const std::string kShellPrefix = "Quillmoor: ";
const std::string kBoxLine = kShellPrefix + kBoxHead;
const std::string kErrorPrefix = "ERROR!!! :: ";

// The box of a text, built a byte at a time as the error reporter builds
// it: a tab is 7 blanks, CR or LF ends a line with CR LF (a CR or LF right
// after it is part of that end), the last line has no end.
class BoxBuilder {
public:
    void Add(char c)
    {
        if (c == '\r' || c == '\n') {
            if (m_endJustMade) {
                m_endJustMade = false;
                return;
            }
            m_lines += m_line + "\r\n";
            m_line.clear();
            m_endJustMade = true;
            return;
        }
        m_endJustMade = false;
        if (c == '\t') m_line += "       ";
        else m_line += c;
    }
    // The shell's console line of the box of the `length` bytes added so
    // far: the box is bound to twice the text's length and 255 more bytes,
    // the line to what the console writes.
    std::string ShellLine(size_t length) const
    {
        std::string box = m_lines + m_line;
        box.resize(std::min(box.size(), 2 * length + 255));
        std::string line = kShellPrefix + box;
        if (line.back() != '\n') line += '\n';
        if (line.size() > kConsoleLine) line.resize(kConsoleLine);
        return line;
    }

private:
    std::string m_lines = kBoxHead;
    std::string m_line;
    bool m_endJustMade = false;
};

} // namespace

size_t ConsoleEcho::RepeatedErrorLine(const std::string& text, size_t at)
{
    const size_t from = at + kErrorPrefix.size();
    BoxBuilder builder;
    size_t longest = 0;
    auto matched = m_boxes.end();
    // The error line ends at one of its line feeds (the text may hold
    // more), or where the console cut it: each end that a kept box tells
    // is a candidate, the longest one counts.
    const auto tryEnd = [&](size_t end, size_t lineLength) {
        const std::string shown = builder.ShellLine(end - from);
        for (auto box = m_boxes.begin(); box != m_boxes.end(); ++box)
            if (box->compare(0, shown.size(), shown) == 0) {
                longest = lineLength;
                matched = box;
                return;
            }
    };
    const size_t last = std::min(text.size(), at + kConsoleLine);
    for (size_t p = from; p < last; ++p) {
        if (text[p] == '\n') tryEnd(p, p + 1 - at);
        builder.Add(text[p]);
    }
    if (text.size() >= at + kConsoleLine) tryEnd(at + kConsoleLine, kConsoleLine);
    if (matched != m_boxes.end()) m_boxes.erase(matched);
    return longest;
}

std::string ConsoleEcho::Take(const std::string& text)
{
    std::string shown;
    size_t at = 0;
    // Where the last box's line ends when the console cut it: the next line
    // starts there, right after the box's last byte.
    size_t afterCutBox = std::string::npos;
    while (at < text.size()) {
        const bool lineStart = at == 0 ? m_atLineStart : text[at - 1] == '\n' || at == afterCutBox;
        if (lineStart && text.compare(at, kBoxLine.size(), kBoxLine) == 0) {
            m_boxes.push_back(text.substr(at, kConsoleLine));
            if (m_boxes.size() > kKeptBoxes) m_boxes.pop_front();
            afterCutBox = at + kConsoleLine;
        } else if (lineStart && text.compare(at, kErrorPrefix.size(), kErrorPrefix) == 0) {
            if (const size_t repeated = RepeatedErrorLine(text, at); repeated > 0) {
                at += repeated;
                continue;
            }
        }
        const size_t lineEnd = text.find('\n', at);
        size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        if (at < afterCutBox && afterCutBox < next) next = afterCutBox;
        shown.append(text, at, next - at);
        at = next;
    }
    if (!text.empty()) m_atLineStart = text.back() == '\n' || afterCutBox == text.size();
    return shown;
}

} // namespace console_tool
