#pragma once
// What the console tool prints of the texts a game's console sends: all of
// them, as they come, except an error's second telling. The runner tells an
// error twice on its console: the shell logs the error's box as the
// blocking message it shows ("Quillmoor: " and the box: a line of
// underscores, then the error's lines ended by CR LF, tabs as 7 blanks), and
// then the error reporter writes the error's own line ("ERROR!!! :: " and
// the text). The echo passes over an error's line when the box of the same
// text came shortly before it; an error line without its box (the debugger
// took the box, or the game shows no errors) is printed, as is a box without
// its error line (an error while errors are quiet).

#include <deque>
#include <string>

namespace console_tool {

class ConsoleEcho {
public:
    // The part of the text to print. Texts come in the order the game wrote
    // them; a line the game wrote lies whole in one text.
    std::string Take(const std::string& text);

private:
    // The length of the error line that starts at `at` when a box kept
    // tells the same error (the longest such line), else 0; that box is
    // forgotten.
    size_t RepeatedErrorLine(const std::string& text, size_t at);

    // The boxes lately printed: each from its "Quillmoor: " on, with what
    // followed it in its text, as long as a console line can be.
    std::deque<std::string> m_boxes;
    bool m_atLineStart = true;
};

} // namespace console_tool
