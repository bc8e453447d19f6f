/*
 * Converts script values to numbers and reduces those numbers to whole or 32-bit ones.
 * F_JS_ToNumber picks by kind, hands strings to JS_StringToNumber, and turns an object into a
 * primitive before calling itself on that. The ToUint32, ToInt32 and ToInteger forms fetch their
 * number through NumberOf; the first two return a failing code with out unwritten, while
 * F_JS_ToInteger has no way to report one.
 */
#include "runner/objects/js_to_number.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/unicode_table.h"
#include "runner/foundation/utf8.h"
#include "runner/objects/js_conversions.h"
#include "runner/objects/js_object.h"

double JS_NaN()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool JS_IsNumberBlank(uint32_t cp)
{
    if (cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x2028) return true;
    // Settled before the category lookup, so a control character such as U+0001 is not a blank
    // here.
    if (cp <= 0xA0) return false;
    switch (Unicode_Category(cp)) {
    case UC_Mc:
    case UC_Zs:
    case UC_Zl:
    case UC_Zp:
    case UC_Cc:
    case UC_Cf:
    case UC_Cs:
    case UC_Co: return true;
    default: return false;
    }
}

namespace {

// Past the blanks at text.
const char* SkipBlanks(const char* text)
{
    for (;;) {
        const char* next = text;
        const uint32_t cp = UTF8_NextChar(&next);
        // Stops at the terminator, and also when the decoder does not advance, which would
        // otherwise loop forever.
        if (cp == 0 || next == text || !JS_IsNumberBlank(cp)) return text;
        text = next;
    }
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that IsHexDigit accepts; setting bit 0x20 folds upper case to lower, so 'B'
// gives 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

} // namespace

double JS_StringToNumber(const char* text)
{
    if (text == nullptr || *text == '\0') return 0.0;
    const char* p = SkipBlanks(text);
    if (*p == '\0') return 0.0;
    double value;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        // Without a digit after the prefix the loop below would leave 0, so a bare "0x" is
        // answered here.
        if (!IsHexDigit(*p)) return JS_NaN();
        uint32_t bits = 0;
        // Digits beyond eight push the oldest out at the top: "0x100000001" gives 1, and
        // "0xFFFFFFFF" becomes -1 through the signed cast.
        for (; IsHexDigit(*p); ++p) bits = bits << 4 | static_cast<uint32_t>(HexValue(*p));
        value = static_cast<int32_t>(bits);
    } else if (std::strncmp(p, "+Infinity", 9) == 0) {
        value = std::numeric_limits<double>::infinity();
        p += 9;
    } else if (std::strncmp(p, "-Infinity", 9) == 0) {
        value = -std::numeric_limits<double>::infinity();
        p += 9;
    } else if (std::strncmp(p, "Infinity", 8) == 0) {
        value = std::numeric_limits<double>::infinity();
        p += 8;
    } else if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
        char* end = nullptr;
        // For a lone "+" or "." strtod consumes nothing and end stays at p, so the final test
        // finds text left and gives NaN.
        value = std::strtod(p, &end);
        p = end;
    } else {
        return JS_NaN();
    }
    // Shared by every branch that set a value: "12 " gives 12, "12px" NaN.
    return *SkipBlanks(p) == '\0' ? value : JS_NaN();
}

int32_t F_JS_ToNumber(RValue* out, const RValue* value)
{
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_BOOL: *out = RValue_Real(value->val); return JS_RESULT_OK;
    case VALUE_INT32: *out = RValue_Real(value->v32); return JS_RESULT_OK;
    case VALUE_INT64: *out = RValue_Real(static_cast<double>(value->v64)); return JS_RESULT_OK;
    case VALUE_NULL: *out = RValue_Real(0.0); return JS_RESULT_OK;
    case VALUE_UNDEFINED: *out = RValue_Real(JS_NaN()); return JS_RESULT_OK;
    case VALUE_STRING:
        *out = RValue_Real(JS_StringToNumber(value->pRefString != nullptr ? value->pRefString->Text() : nullptr));
        return JS_RESULT_OK;
    case VALUE_OBJECT: {
        RValue primitive = RValue_Unset();
        int32_t code = F_JS_ToPrimitive(&primitive, value, 0);
        if (code == JS_RESULT_OK) code = F_JS_ToNumber(out, &primitive);
        // Reached on failure too, so whatever the primitive owns is let go on both paths.
        RValue_Release(&primitive);
        return code;
    }
    default: return JS_RESULT_OK;
    }
}

double JS_NumberToUint32(double x)
{
    if (std::isnan(x) || std::isinf(x) || x == 0.0) return 0.0;
    // From 2^63 on, the cast to int64 would be undefined behaviour, so such magnitudes give 0.
    if (std::fabs(x) >= 9223372036854775808.0) return 0.0;
    // The signed step makes negatives wrap: -1 becomes 4294967295.
    return static_cast<double>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x))));
}

double JS_NumberToInt32(double x)
{
    if (std::isnan(x) || std::isinf(x) || x == 0.0) return 0.0;
    const double whole = std::copysign(std::floor(std::fabs(x)), x);
    const double u = JS_NumberToUint32(whole);
    // The upper half of the unsigned range maps to negatives: 4294967295 gives -1, 2147483648
    // gives -2147483648.
    return u >= 2147483648.0 ? u - 4294967296.0 : u;
}

namespace {

// A number in out, of value's kind: the value kept when it was one (a value
// of a kind ToNumber leaves alone is read as 0).
double NumberOf(RValue* out, const RValue* value, int32_t* code)
{
    // Preset because F_JS_ToNumber may return without writing, on failure or for kinds it skips.
    RValue number = RValue_Real(0.0);
    *code = F_JS_ToNumber(&number, value);
    (void)out;
    return RValue_Kind(&number) == VALUE_REAL ? number.val : 0.0;
}

} // namespace

int32_t F_JS_ToUint32(RValue* out, const RValue* value)
{
    int32_t code;
    const double x = NumberOf(out, value, &code);
    if (code != JS_RESULT_OK) return code;
    *out = RValue_Real(JS_NumberToUint32(x));
    return JS_RESULT_OK;
}

int32_t F_JS_ToInt32(RValue* out, const RValue* value)
{
    int32_t code;
    const double x = NumberOf(out, value, &code);
    if (code != JS_RESULT_OK) return code;
    *out = RValue_Real(JS_NumberToInt32(x));
    return JS_RESULT_OK;
}

double F_JS_ToInteger(const RValue* value)
{
    int32_t code;
    // A failed conversion leaves x at 0, so the result is then 0.
    const double x = NumberOf(nullptr, value, &code);
    if (std::isnan(x)) return 0.0;
    if (std::isinf(x) || x == 0.0) return x;
    // Flooring the magnitude and restoring the sign truncates toward zero: -2.5 gives -2, where a
    // plain floor gives -3.
    return std::copysign(std::floor(std::fabs(x)), x);
}
