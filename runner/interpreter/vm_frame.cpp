/*
 * Turns the source position in a line table entry into the text of its line, or into a line number
 * within its section.
 */
#include "runner/interpreter/vm_frame.h"

#include <cstdlib>
#include <cstring>

// interim: replaced by the interpreter's frames and code objects, which
// count source positions in characters.

VMExec* VM_CurrentFrame = nullptr;

const char* Code_GetSourceLine(const int32_t* entry, const char* text)
{
    static char line[258];
    if (entry == nullptr || text == nullptr) return "<unknown source line>";
    const int32_t length = static_cast<int32_t>(strlen(text));
    // A position at or past the end falls back to the last byte; empty text ends at position 0 and
    // gives an empty line.
    int32_t p = entry[1] < length ? entry[1] : length - 1;
    if (p < 0) p = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < p; ++i)
        if (text[i] == '\n') start = i + 1;
    size_t n = 0;
    for (int32_t i = start; i < length && text[i] != '\n' && n < 255; ++i) line[n++] = text[i];
    line[n] = '\0';
    return line;
}

int32_t Code_GetLineNumber(const int32_t* entry, const char* text, char** name)
{
    if (name != nullptr) *name = nullptr;
    if (entry == nullptr || text == nullptr) return -1;
    const int32_t length = static_cast<int32_t>(strlen(text));
    int32_t a = entry[1] > length ? length - 1 : entry[1];
    if (a < 0) return -1;
    int32_t count = 0;
    for (int32_t i = a; i >= 0; --i) {
        if (text[i] != '\n') continue;
        if (strncmp(text + i + 1, "#line ", 6) != 0) {
            ++count;
            continue;
        }
        const char* token = text + i + 7;
        const size_t tokenLength = strcspn(token, " \t\r\n");
        if (name != nullptr) *name = strndup(token, tokenLength);
        // The newline that ends the marker's own line was counted too, hence the minus one: with
        // 10 in the marker, a position on the line after it has count 1 and gives 10.
        return count + atoi(token + tokenLength) - 1;
    }
    return count + 1;
}
