#include "runner/builtins/general/string_builtins.h"

#include <locale.h>
#include <wctype.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runner/foundation/text_from_value.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/str_buf.h"
#include "runner/foundation/utf8.h"

namespace {

// The longest text a string value holds.
constexpr uint64_t kMaxTextLength = INT32_MAX;

// A text argument; empty when the argument has no text.
const char* TextArg(RValue* args, int i)
{
    const char* text = Arg_GetString(args, i);
    return text != nullptr ? text : "";
}

void SetNumber(RValue& result, double d)
{
    RValue_Release(&result);
    result = RValue_Real(d);
}

void SetText(RValue& result, const char* text)
{
    ZVCreateString(&result, text);
}

// Makes the result a string of exactly `length` bytes for the caller to fill
// and returns its text; null, with the result the empty string, when no text
// that long can be made (longer than a string holds, or out of memory).
char* NewTextResult(RValue& result, uint64_t length)
{
    RefString* record = nullptr;
    if (length <= kMaxTextLength) {
        record = RefString::WithLength(static_cast<int32_t>(length));
        if (record->m_thing == nullptr) record = RefString_Release(record);
    }
    if (record == nullptr) {
        SetText(result, "");
        return nullptr;
    }
    RValue_Release(&result);
    result.flags = 0;
    result.kind = VALUE_STRING;
    result.pRefString = record;
    return const_cast<char*>(record->m_thing);
}

void SetBytes(RValue& result, const char* bytes, size_t length)
{
    char* text = NewTextResult(result, length);
    if (text != nullptr && length > 0) std::memcpy(text, bytes, length);
}

// Positions below 1 count as 1.
int64_t FromOne(int32_t index) { return index < 1 ? 1 : index; }

// --- case mapping ---------------------------------------------------------------

// The user's locale for the case mappings, made for one call so that neither
// the process nor any thread changes its locale; "C" when the environment
// names a locale that is not installed.
class CaseLocale {
public:
    CaseLocale()
    {
        m_locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (m_locale == static_cast<locale_t>(nullptr))
            m_locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }
    ~CaseLocale()
    {
        if (m_locale != static_cast<locale_t>(nullptr)) freelocale(m_locale);
    }
    CaseLocale(const CaseLocale&) = delete;
    CaseLocale& operator=(const CaseLocale&) = delete;

    // The code as the mapping gives it; ASCII without a locale.
    uint32_t Map(uint32_t code, bool lower) const
    {
        if (m_locale == static_cast<locale_t>(nullptr)) {
            if (lower && code >= 'A' && code <= 'Z') return code + 32;
            if (!lower && code >= 'a' && code <= 'z') return code - 32;
            return code;
        }
        const auto c = static_cast<wint_t>(code);
        if (lower) return iswupper_l(c, m_locale) ? static_cast<uint32_t>(towlower_l(c, m_locale)) : code;
        return iswlower_l(c, m_locale) ? static_cast<uint32_t>(towupper_l(c, m_locale)) : code;
    }

private:
    locale_t m_locale;
};

// Walks the text's characters once to size the result and once to fill it.
// A character whose mapping changes it is written re-encoded; every other
// character, bytes outside the character model included, keeps its bytes.
void ChangeCase(RValue& result, const char* text, bool lower)
{
    const CaseLocale locale;
    auto walk = [&](char* out) {
        uint64_t length = 0;
        for (const char* p = text; *p != '\0';) {
            const int32_t span = UTF8_CharBytes(p);
            uint32_t mapped = 0;
            bool changed = false;
            if (UTF8_IsWellFormed(p)) {
                const char* cursor = p;
                const uint32_t code = UTF8_NextChar(&cursor);
                mapped = locale.Map(code, lower);
                changed = mapped != code && mapped <= 0x10FFFF;
            }
            if (changed) {
                char bytes[4];
                const int32_t n = UTF8_Encode(static_cast<int32_t>(mapped), bytes);
                if (out != nullptr) std::memcpy(out + length, bytes, static_cast<size_t>(n));
                length += static_cast<uint64_t>(n);
            } else {
                if (out != nullptr) std::memcpy(out + length, p, static_cast<size_t>(span));
                length += static_cast<uint64_t>(span);
            }
            p += span;
        }
        return length;
    };
    char* out = NewTextResult(result, walk(nullptr));
    if (out != nullptr) walk(out);
}

// --- replacing --------------------------------------------------------------------

// str with the first (or every) occurrence of substr replaced by newstr; the
// search never looks into text already written. One pass sizes the result,
// the second fills it.
void Replace(RValue& result, const char* str, const char* substr, const char* newstr, bool all)
{
    if (*str == '\0' || *substr == '\0' || UTF8_FindString(str, substr) == nullptr) {
        SetText(result, str);
        return;
    }
    const int32_t substrChars = UTF8_CharCount(substr);
    const size_t newLength = std::strlen(newstr);
    auto walk = [&](char* out) {
        uint64_t length = 0;
        auto put = [&](const char* bytes, size_t n) {
            if (out != nullptr && n > 0) std::memcpy(out + length, bytes, n);
            length += n;
        };
        const char* rest = str;
        while (*rest != '\0') {
            const char* found = UTF8_FindString(rest, substr);
            if (found == nullptr) break;
            put(rest, static_cast<size_t>(found - rest));
            put(newstr, newLength);
            // The occurrence's own characters, walked in the text itself.
            rest = UTF8_Skip(found, substrChars);
            if (!all) break;
        }
        put(rest, std::strlen(rest));
        return length;
    };
    char* out = NewTextResult(result, walk(nullptr));
    if (out != nullptr) walk(out);
}

// --- number formatting ------------------------------------------------------------

constexpr size_t kFormatLimit = 255;
// A double's exact decimal expansion ends within 1074 fractional digits:
// digits asked for beyond this many are zeros and change no rounding.
constexpr int32_t kMaxExactDecimals = 1100;

// val in fixed point, right-aligned in total + dec characters with dec
// decimals, cut to the limit.
void FormatFixed(RValue& result, double val, int32_t total, int32_t dec)
{
    // Room for the sign, 309 integral digits, the point and the decimals.
    char number[kMaxExactDecimals + 400];
    const int32_t precision = dec < kMaxExactDecimals ? dec : kMaxExactDecimals;
    const int written = std::snprintf(number, sizeof number, "%.*f", precision, val);
    const size_t numberLength = written > 0 ? static_cast<size_t>(written) : 0;
    const int64_t zeros = std::isfinite(val) ? dec - precision : 0;
    const int64_t trueLength = static_cast<int64_t>(numberLength) + zeros;
    const int64_t width = static_cast<int64_t>(total) + dec;
    const int64_t padding = width > trueLength ? width - trueLength : 0;

    char out[kFormatLimit + 1];
    size_t n = 0;
    for (int64_t i = 0; i < padding && n < kFormatLimit; ++i) out[n++] = ' ';
    for (size_t i = 0; i < numberLength && n < kFormatLimit; ++i) out[n++] = number[i];
    for (int64_t i = 0; i < zeros && n < kFormatLimit; ++i) out[n++] = '0';
    SetBytes(result, out, n);
}

} // namespace

// --- measuring and searching ---------------------------------------------------------

void F_string_length(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, UTF8_CharCount(TextArg(args, 0)));
}

void F_string_byte_length(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, static_cast<double>(std::strlen(TextArg(args, 0))));
}

void F_string_pos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* substr = TextArg(args, 0);
    const char* str = TextArg(args, 1);
    SetNumber(result, UTF8_FindPos(substr, str) + 1);
}

void F_string_count(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* substr = TextArg(args, 0);
    const char* str = TextArg(args, 1);
    int64_t count = 0;
    for (const char* p = str; *p != '\0';) {
        const char* found = UTF8_FindString(p, substr);
        if (found == nullptr) break;
        ++count;
        p = found + UTF8_CharBytes(found);
    }
    SetNumber(result, static_cast<double>(count));
}

void F_string_char_at(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    const char* at = UTF8_Skip(str, FromOne(Arg_GetInt32(args, 1)) - 1);
    SetBytes(result, at, static_cast<size_t>(UTF8_CharBytes(at)));
}

void F_string_ord_at(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    const char* at = UTF8_Skip(str, FromOne(Arg_GetInt32(args, 1)) - 1);
    SetNumber(result, *at == '\0' ? -1.0 : static_cast<double>(UTF8_NextChar(&at)));
}

void F_string_byte_at(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    SetNumber(result, ZVTESL_StringByteAt(str, Arg_GetInt32(args, 1)));
}

void F_ord(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, ZVTESL_ord(TextArg(args, 0)));
}

// --- cutting and changing ------------------------------------------------------------

void F_string_copy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    const int64_t index = FromOne(Arg_GetInt32(args, 1));
    const int32_t count = Arg_GetInt32(args, 2);
    const char* from = UTF8_Skip(str, index - 1);
    const char* to = UTF8_Skip(from, count < 0 ? 0 : count);
    SetBytes(result, from, static_cast<size_t>(to - from));
}

void F_string_delete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    const int32_t index = Arg_GetInt32(args, 1);
    const int32_t count = Arg_GetInt32(args, 2);
    // Unlike the other cutting builtins, an index below 1 deletes nothing.
    const char* from = index >= 1 ? UTF8_Skip(str, index - 1) : nullptr;
    if (count <= 0 || from == nullptr || *from == '\0') {
        SetText(result, str);
        return;
    }
    const char* to = UTF8_Skip(from, count);
    const size_t head = static_cast<size_t>(from - str);
    const size_t tail = std::strlen(to);
    char* out = NewTextResult(result, head + tail);
    if (out == nullptr) return;
    std::memcpy(out, str, head);
    std::memcpy(out + head, to, tail);
}

void F_string_insert(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* substr = TextArg(args, 0);
    const char* str = TextArg(args, 1);
    // Beyond the end the skip stops at the terminator: the text is appended.
    const char* at = UTF8_Skip(str, FromOne(Arg_GetInt32(args, 2)) - 1);
    const size_t head = static_cast<size_t>(at - str);
    const size_t middle = std::strlen(substr);
    const size_t tail = std::strlen(at);
    char* out = NewTextResult(result, static_cast<uint64_t>(head) + middle + tail);
    if (out == nullptr) return;
    std::memcpy(out, str, head);
    std::memcpy(out + head, substr, middle);
    std::memcpy(out + head + middle, at, tail);
}

void F_string_set_byte_at(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    const int32_t index = Arg_GetInt32(args, 1);
    const int32_t byte = Arg_GetInt32(args, 2);
    const size_t length = std::strlen(str);
    if (index < 1 || static_cast<size_t>(index) > length) {
        Error_Report("string_set_byte_at : index beyond end of string", false);
        SetText(result, str);
        return;
    }
    // A zero byte ends the text there.
    const size_t kept = (byte & 0xFF) == 0 ? static_cast<size_t>(index - 1) : length;
    char* out = NewTextResult(result, kept);
    if (out == nullptr) return;
    std::memcpy(out, str, kept);
    if (kept == length) out[index - 1] = static_cast<char>(byte & 0xFF);
}

void F_string_lower(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ChangeCase(result, TextArg(args, 0), true);
}

void F_string_upper(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ChangeCase(result, TextArg(args, 0), false);
}

void F_string_repeat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    const int32_t count = Arg_GetInt32(args, 1);
    const size_t length = std::strlen(str);
    const uint64_t n = count > 0 && length > 0 ? static_cast<uint64_t>(count) : 0;
    // A product beyond the longest text is refused before it is formed.
    const uint64_t total = n <= kMaxTextLength / (length > 0 ? length : 1) ? n * length : kMaxTextLength + 1;
    char* out = NewTextResult(result, total);
    if (out == nullptr) return;
    for (uint64_t k = 0; k < n; ++k) std::memcpy(out + k * length, str, length);
}

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text's bytes that pass the test, in order (bytes of characters beyond
// ASCII never do).
template <bool (*Keep)(char)>
void Filter(RValue& result, const char* str)
{
    size_t kept = 0;
    for (const char* p = str; *p != '\0'; ++p)
        if (Keep(*p)) ++kept;
    char* out = NewTextResult(result, kept);
    if (out == nullptr) return;
    for (const char* p = str; *p != '\0'; ++p)
        if (Keep(*p)) *out++ = *p;
}

bool IsLetterOrDigit(char c) { return IsLetter(c) || IsDigit(c); }

} // namespace

void F_string_letters(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Filter<IsLetter>(result, TextArg(args, 0));
}

void F_string_digits(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Filter<IsDigit>(result, TextArg(args, 0));
}

void F_string_lettersdigits(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Filter<IsLetterOrDigit>(result, TextArg(args, 0));
}

void F_string_replace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    const char* substr = TextArg(args, 1);
    const char* newstr = TextArg(args, 2);
    Replace(result, str, substr, newstr, false);
}

void F_string_replace_all(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* str = TextArg(args, 0);
    const char* substr = TextArg(args, 1);
    const char* newstr = TextArg(args, 2);
    Replace(result, str, substr, newstr, true);
}

void F_string_hash_to_newline(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char* made = nullptr;
    const char* str = "";
    if (RValue_Kind(&args[0]) == VALUE_STRING) {
        if (args[0].pRefString != nullptr && args[0].pRefString->Text() != nullptr) str = args[0].pRefString->Text();
    } else {
        made = Text_FromValue(&args[0]);
        if (made != nullptr) str = made;
    }
    // Whole characters are copied, so a '#' inside a longer character's
    // bytes is never taken for one.
    auto walk = [&](char* out) {
        uint64_t length = 0;
        bool afterBackslash = false;
        for (const char* p = str; *p != '\0';) {
            const int32_t span = UTF8_CharBytes(p);
            if (*p == '#' && !afterBackslash) {
                if (out != nullptr) {
                    out[length] = '\r';
                    out[length + 1] = '\n';
                }
                length += 2;
            } else {
                if (out != nullptr) std::memcpy(out + length, p, static_cast<size_t>(span));
                length += static_cast<uint64_t>(span);
            }
            afterBackslash = *p == '\\';
            p += span;
        }
        return length;
    };
    char* out = NewTextResult(result, walk(nullptr));
    if (out != nullptr) walk(out);
    MemoryManager::Free(made);
}

// --- building ----------------------------------------------------------------------

void F_string_format(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue_Kind(&args[0]) == VALUE_STRING) {
        ZVCreateString(&result, args[0].pRefString);
        if (result.pRefString == nullptr) SetText(result, "");
        return;
    }
    const double val = Arg_GetReal(args, 0);
    const int32_t total = Arg_GetInt32(args, 1);
    const int32_t dec = Arg_GetInt32(args, 2);
    FormatFixed(result, val, total < 0 ? 0 : total, dec < 0 ? 0 : dec);
}

void F_chr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char bytes[5] = {};
    UTF8_Encode(Arg_GetInt32(args, 0), bytes);
    // A zero byte (the code 0) gives the empty text.
    SetText(result, bytes);
}

void F_ansi_char(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char bytes[2] = {static_cast<char>(Arg_GetInt32(args, 0) & 0xFF), '\0'};
    SetText(result, bytes);
}

// --- typed entries -------------------------------------------------------------------

int ZVTESL_ord(const char* text)
{
    if (text == nullptr) return 0;
    return static_cast<int>(UTF8_NextChar(&text));
}

double ZVTESL_StringByteAt(const char* text, int position)
{
    // An empty text has no byte to clamp to: its terminating zero is given.
    if (text == nullptr || *text == '\0') return 0.0;
    const size_t length = std::strlen(text);
    size_t at = position < 1 ? 1 : static_cast<size_t>(position);
    if (at > length) at = length;
    return static_cast<unsigned char>(text[at - 1]);
}
