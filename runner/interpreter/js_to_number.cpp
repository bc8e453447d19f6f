/*
 * Converts a script value to a double: numeric and bool kinds directly, strings through a strict
 * parser that works on a trimmed copy. Unparsable text still counts as success and yields NaN,
 * while an unsupported kind returns 1 and leaves the output untouched.
 */
#include "runner/interpreter/js_to_number.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "runner/foundation/rvalue.h"

// interim: replaced by the script object runtime, which also converts objects
// through their primitive value (`F_JS_ToPrimitive`).

namespace {

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

double ParseNumber(const char* text)
{
    const char* begin = text;
    const char* end = text + strlen(text);
    while (begin < end && IsWhite(*begin)) ++begin;
    while (end > begin && IsWhite(end[-1])) --end;
    const std::string s(begin, end);
    if (s.empty()) return 0.0;
    if (s == "Infinity" || s == "+Infinity") return std::numeric_limits<double>::infinity();
    if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A sign before the prefix is not accepted: "-0x10" falls through to the decimal filter, as
    // does a bare "0x", and the x makes both NaN.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        double value = 0.0;
        for (size_t i = 2; i < s.size(); ++i) {
            if (!isxdigit(static_cast<unsigned char>(s[i]))) return nan;
            const char c = static_cast<char>(tolower(static_cast<unsigned char>(s[i])));
            // "0x1F" goes 1, then 1 * 16 + 15 = 31.
            value = value * 16.0 + (c <= '9' ? c - '0' : c - 'a' + 10);
        }
        return value;
    }
    // Plain decimal only: strtod alone would also take hexadecimal floats,
    // "inf" and "nan".
    for (char c : s)
        if (!isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '+' && c != '-' && c != 'e' && c != 'E')
            return nan;
    char* stop = nullptr;
    const double value = strtod(s.c_str(), &stop);
    // The filter admits text such as "1e" or "1-2", so the whole copy must be consumed: "1.5e3"
    // gives 1500, but "1e" stops after the 1 and gives NaN.
    return (stop == s.c_str() + s.size()) ? value : nan;
}

} // namespace

int F_JS_ToNumber(RValue* out, const RValue* value)
{
    double number;
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL: number = value->val; break;
    case VALUE_INT32: number = value->v32; break;
    case VALUE_INT64: number = static_cast<double>(value->v64); break;
    case VALUE_STRING:
        number = (value->pRefString != nullptr && value->pRefString->Text() != nullptr)
                     ? ParseNumber(value->pRefString->Text())
                     : 0.0;
        break;
    default: return 1;
    }
    *out = RValue_Real(number);
    return 0;
}
