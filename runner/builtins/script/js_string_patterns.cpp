// String.prototype's pattern methods: split, replace, search and match.
// Positions are byte offsets of the receiver's UTF-8 text. Where a separator
// or pattern matches the empty text, the next search starts at the next
// character, so pieces are never cut inside a character of two to four
// bytes.

#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/utf8.h"
#include "runner/objects/js_conversions.h"
#include "runner/builtins/script/js_regexp.h"
#include "runner/builtins/script/js_string.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"

namespace {

// A global replace keeps this many matches; the matches after them are
// searched for but their text is copied unchanged.
constexpr int32_t kReplaceMaxMatches = 100;

const RValue kUndefined = {.v64 = 0, .flags = 0, .kind = VALUE_UNDEFINED};

const RValue* Arg(int argc, RValue* args, int i) { return i < argc ? &args[i] : &kUndefined; }

const char* TextOf(const RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return "";
    const char* text = value->pRefString->Text();
    return text != nullptr ? text : "";
}

// The this of a replacement function: the global object.
ZVObjectBase* ReplaceFunctionThis() { return g_pGlobal; }

// The byte offset after the character at pos (the lead byte gives its
// length, as UTF8_NextCodePoint reads it), never past length + 1.
int32_t NextCharacter(const char* text, int32_t length, int32_t pos)
{
    if (pos >= length) return pos + 1;
    const auto b = static_cast<unsigned char>(text[pos]);
    int32_t span = 1;
    if ((b & 0xE0) == 0xC0) span = 2;
    else if ((b & 0xF0) == 0xE0) span = 3;
    else if ((b & 0xF8) == 0xF0) span = 4;
    return pos + span < length ? pos + span : length;
}

// The receiver text; false when the method must return (TypeError raised, or
// unwinding).
bool Receiver(CInstance* self, RValue* text)
{
    const int32_t rc = JS_String_ReceiverText(self, text);
    if (rc == JS_RESULT_OK) return true;
    if (rc == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("NoMessage");
    return false;
}

// The runner's text of a value (a number 1.5 is "1.50").
std::string ValueText(const RValue* value)
{
    int capacity = 64;
    char* start = static_cast<char*>(MemoryManager::AllocCleared(static_cast<uint64_t>(capacity), true));
    char* cursor = start;
    STRING_RValue(&cursor, &start, &capacity, value);
    std::string text = start != nullptr ? start : "";
    MemoryManager::Free(start);
    return text;
}

bool IsGlobal(ZVObjectBase* rx) { return JS_RegExp_IsGlobal(rx); }

void PutLastIndex(ZVObjectBase* rx, double n, bool throwFlag)
{
    const RValue value = RValue_Real(n);
    JS_Put(rx, &value, "lastIndex", throwFlag);
}

// A vector for every group of the pattern (whole match first).
std::vector<int> CaptureVector(ZVObjectBase* rx)
{
    return std::vector<int>(static_cast<size_t>(JS_RegExp_CaptureCount(rx) + 1) * 3);
}

// --- split ---------------------------------------------------------------------------------------------

// The pieces are found first as byte spans of the receiver's text, and the
// Array is made once they are known: its element store is sized once and
// each piece is one block, its record with its text.
struct Pieces {
    const char* text;
    int32_t limit;
    std::vector<int32_t> spans;  // start and length of each piece
    int32_t Count() const { return static_cast<int32_t>(spans.size() / 2); }
    // Notes the bytes (which lie in the text); true when the limit is
    // reached.
    bool Add(const char* bytes, size_t length)
    {
        spans.push_back(static_cast<int32_t>(bytes - text));
        spans.push_back(static_cast<int32_t>(length));
        return Count() == limit;
    }
};

// A new Array in result holding the pieces' texts; false (RangeError raised)
// when there are more of them than an Array may hold.
bool MakePieceArray(RValue* result, const Pieces& pieces)
{
    const int32_t n = pieces.Count();
    if (!JS_NewArray(result, static_cast<uint32_t>(n))) return false;
    ZVObjectBase* store = JS_Array_Store(result->pObj);
    RValue* slot = store->m_slots;
    const int32_t* span = pieces.spans.data();
    for (int32_t i = 0; i < n; ++i, ++slot, span += 2) {
        slot->pRefString = RefString_NewInline(pieces.text + span[0], span[1]);
        slot->flags = JS_ATTRIBUTES;
        slot->kind = VALUE_STRING;
    }
    return true;
}

void SplitByRegExp(Pieces& out, ZVObjectBase* rx, const char* s, int32_t length)
{
    std::vector<int> vector = CaptureVector(rx);
    const int size = static_cast<int>(vector.size());
    if (length == 0) {
        if (JS_RegExp_Search(rx, s, 0, 0, vector.data(), size) < 0) out.Add(s, 0);
        return;
    }
    int32_t p = 0, q = 0;
    for (;;) {
        const int rc = JS_RegExp_Search(rx, s, length, q, vector.data(), size);
        if (rc < 0) break;  // no match at q or later
        const int32_t matchStart = vector[0], matchEnd = vector[1];
        if (matchEnd == p) {
            // The empty match at the piece's start: search on from the next
            // character.
            q = NextCharacter(s, length, q);
        } else {
            if (out.Add(s + p, static_cast<size_t>(matchStart - p))) return;
            for (int g = 1; g < rc; ++g) {
                const int a = vector[2 * g], b = vector[2 * g + 1];
                if (out.Add(a >= 0 ? s + a : s, a >= 0 ? static_cast<size_t>(b - a) : 0)) return;
            }
            p = q = matchEnd;
        }
        if (q >= length) break;
    }
    out.Add(s + p, static_cast<size_t>(length - p));
}

void SplitByText(Pieces& out, const char* s, int32_t length, const char* r)
{
    const auto rlen = static_cast<int32_t>(std::strlen(r));
    if (length == 0) {
        if (rlen != 0) out.Add(s, 0);
        return;
    }
    int32_t p = 0, q = 0;
    while (q < length) {
        const bool found = q + rlen <= length && std::memcmp(s + q, r, static_cast<size_t>(rlen)) == 0;
        const int32_t e = q + rlen;
        if (!found || e == p) {
            q = NextCharacter(s, length, q);
            continue;
        }
        if (out.Add(s + p, static_cast<size_t>(q - p))) return;
        p = q = e;
    }
    out.Add(s + p, static_cast<size_t>(length - p));
}

// --- replace -----------------------------------------------------------------------------------------------

struct MatchRecord {
    std::vector<int> pairs;  // count pairs of byte offsets, -1 for a group that did not take part
    int32_t count = 0;
    int32_t Start() const { return pairs[0]; }
    int32_t End() const { return pairs[1]; }
    std::string Text(const char* s, int32_t g) const
    {
        const int a = pairs[2 * g], b = pairs[2 * g + 1];
        return a >= 0 && b >= a ? std::string(s + a, static_cast<size_t>(b - a)) : std::string();
    }
};

// The expansion of "$" patterns in a replacement text; with groups, "$"
// and a digit names a capture of the record (the whole match is entry 0),
// else it stays as it is.
void ExpandReplacement(std::string& out, const std::string& pattern, const char* s, int32_t length,
                       const MatchRecord& m, bool groups)
{
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '$' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const char n = pattern[i + 1];
        if (n == '$') {
            out += '$';
        } else if (n == '&') {
            out += m.Text(s, 0);
        } else if (n == '\'') {
            out.append(s + m.End(), static_cast<size_t>(length - m.End()));
        } else if (n == '`') {
            out.append(s, static_cast<size_t>(m.Start()));
        } else if (groups && n >= '0' && n <= '9') {
            int32_t g = n - '0';
            if (m.count >= 10 && i + 2 < pattern.size() && pattern[i + 2] >= '0' && pattern[i + 2] <= '9') {
                g = g * 10 + (pattern[i + 2] - '0');
                ++i;
            }
            if (g < m.count) out += m.Text(s, g);
        } else {
            out += c;
            out += n;
        }
        ++i;
    }
}

// Appends a function replacement's text; false when the call threw.
bool CallReplacement(std::string& out, CScriptRef* function, std::vector<RValue>& args)
{
    RValue value = RValue_Undefined();
    const int32_t rc = JS_CallFunctionObject(ReplaceFunctionThis(), &value, function, static_cast<int>(args.size()),
                                             args.data());
    if (rc == JS_RESULT_OK) out += ValueText(&value);
    RValue_Release(&value);
    return rc == JS_RESULT_OK;
}

void ReplaceByRegExp(RValue& result, ZVObjectBase* rx, const RValue* text, const RValue* replaceValue)
{
    const char* s = TextOf(text);
    const auto length = static_cast<int32_t>(std::strlen(s));
    const bool global = IsGlobal(rx);
    CScriptRef* function = nullptr;
    std::string replacement;
    if (JS_IsCallable(replaceValue)) {
        function = static_cast<CScriptRef*>(replaceValue->pObj);
    } else {
        RValue converted = RValue_Undefined();
        const int32_t rc = F_JS_ToString(&converted, replaceValue);
        RValue_Release(&converted);
        if (rc != JS_RESULT_OK) {
            if (rc == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("NoMessage");
            return;
        }
        replacement = ValueText(replaceValue);
    }
    std::vector<int> vector = CaptureVector(rx);
    const int size = static_cast<int>(vector.size());
    std::vector<MatchRecord> records;
    // The search as exec runs it: "lastIndex" follows each match, and is 0
    // once nothing more matches. Once a write found it an own writable data
    // property, the writes between are seen by nothing (no script runs until
    // the searches are over): only the last one is made.
    bool lastIndexPlain = false;
    auto execFrom = [&](int32_t start) {
        const int rc = JS_RegExp_Search(rx, s, length, start, vector.data(), size);
        if (rc < 0) {
            PutLastIndex(rx, 0, false);
            return -1;
        }
        if (!lastIndexPlain) {
            PutLastIndex(rx, vector[1], true);
            const RValue* cell = global && !g_ScriptException.pending ? rx->FindVar("lastIndex") : nullptr;
            lastIndexPlain = cell != nullptr && RValue_Kind(cell) == VALUE_REAL && !JS_IsAccessorValue(cell) &&
                             (cell->flags & RVALUE_ATTR_WRITABLE) != 0;
        }
        return rc;
    };
    auto keep = [&](int rc) {
        MatchRecord m;
        m.count = rc;
        m.pairs.assign(vector.begin(), vector.begin() + 2 * rc);
        records.push_back(std::move(m));
    };
    if (global) {
        PutLastIndex(rx, 0, false);
        int32_t start = 0;
        for (;;) {
            const int rc = execFrom(start);
            if (rc < 0) break;
            if (static_cast<int32_t>(records.size()) < kReplaceMaxMatches) keep(rc);
            // After an empty match the next search starts at the next
            // character, so the same empty match is not found twice.
            start = vector[1] != vector[0] ? vector[1] : NextCharacter(s, length, vector[1]);
            if (start > length) {
                PutLastIndex(rx, 0, false);
                break;
            }
        }
    } else {
        const int rc = execFrom(0);
        if (rc < 0) {
            RValue_Release(&result);
            RValue_Copy(&result, text);
            return;
        }
        keep(rc);
    }
    std::string out;
    int32_t copied = 0;
    for (const MatchRecord& m : records) {
        out.append(s + copied, static_cast<size_t>(m.Start() - copied));
        if (function != nullptr) {
            std::vector<RValue> args(static_cast<size_t>(m.count) + 2, RValue_Undefined());
            for (int32_t g = 0; g < m.count; ++g) ZVCreateString(&args[static_cast<size_t>(g)], m.Text(s, g).c_str());
            args[static_cast<size_t>(m.count)] = RValue_Real(m.Start());
            RValue_Copy(&args[static_cast<size_t>(m.count) + 1], text);
            const bool ok = CallReplacement(out, function, args);
            for (RValue& a : args) RValue_Release(&a);
            if (!ok) return;
        } else {
            ExpandReplacement(out, replacement, s, length, m, true);
        }
        copied = m.End();
    }
    out.append(s + copied, static_cast<size_t>(length - copied));
    ZVCreateString(&result, out.c_str());
}

void ReplaceText(RValue& result, const RValue* text, const RValue* searchValue, const RValue* replaceValue)
{
    const char* s = TextOf(text);
    RValue search = RValue_Undefined();
    int32_t rc = F_JS_ToString(&search, searchValue);
    if (rc != JS_RESULT_OK) {
        RValue_Release(&search);
        if (rc == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("NoMessage");
        return;
    }
    const char* needle = TextOf(&search);
    const char* found = UTF8_FindString(s, needle);
    if (found == nullptr) {
        RValue_Release(&search);
        RValue_Release(&result);
        RValue_Copy(&result, text);
        return;
    }
    const auto pos = static_cast<int32_t>(found - s);
    const auto matchEnd = static_cast<size_t>(pos) + std::strlen(needle);
    std::string out(s, static_cast<size_t>(pos));
    if (JS_IsCallable(replaceValue)) {
        std::vector<RValue> args(3, RValue_Undefined());
        RValue_Copy(&args[0], &search);
        args[1] = RValue_Real(pos);
        RValue_Copy(&args[2], text);
        const bool ok = CallReplacement(out, static_cast<CScriptRef*>(replaceValue->pObj), args);
        for (RValue& a : args) RValue_Release(&a);
        RValue_Release(&search);
        if (!ok) return;
    } else {
        RValue replacement = RValue_Undefined();
        rc = F_JS_ToString(&replacement, replaceValue);
        if (rc != JS_RESULT_OK) {
            RValue_Release(&replacement);
            RValue_Release(&search);
            if (rc == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("NoMessage");
            return;
        }
        MatchRecord m;
        m.count = 1;
        m.pairs = {pos, static_cast<int>(matchEnd)};
        ExpandReplacement(out, TextOf(&replacement), s, static_cast<int32_t>(std::strlen(s)), m, false);
        RValue_Release(&replacement);
        RValue_Release(&search);
    }
    out += s + matchEnd;
    ZVCreateString(&result, out.c_str());
}

// search and match: the argument when it is a RegExp, else a new one made
// from it (held in holder); null when none could be made.
ZVObjectBase* PatternOf(int argc, RValue* args, RValue* holder)
{
    const RValue* pattern = Arg(argc, args, 0);
    if (JS_IsRegExpValue(pattern)) return pattern->pObj;
    RValue argument = RValue_Undefined();
    RValue_Copy(&argument, pattern);
    JS_RegExp_Construct(*holder, nullptr, nullptr, 1, &argument);
    RValue_Release(&argument);
    if (!JS_IsRegExpValue(holder) || holder->pObj->m_regex == nullptr) return nullptr;
    return holder->pObj;
}

} // namespace

void JS_String_split(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue text = RValue_Undefined();
    if (!Receiver(self, &text)) return;
    int32_t limit = -1;
    if (argc >= 2 && RValue_Kind(&args[1]) != VALUE_UNDEFINED) {
        RValue n = RValue_Real(0);
        F_JS_ToUint32(&n, &args[1]);
        const double u = REAL_RValue_Ex(&n);
        RValue_Release(&n);
        limit = u < 2147483648.0 ? static_cast<int32_t>(u) : INT32_MIN;
    }
    const char* s = TextOf(&text);
    const auto length = static_cast<int32_t>(std::strlen(s));
    Pieces pieces{s, limit, {}};
    const RValue* separator = Arg(argc, args, 0);
    if (argc < 1 || RValue_Kind(separator) == VALUE_UNDEFINED) {
        pieces.Add(s, static_cast<size_t>(length));
    } else if (JS_IsRegExpValue(separator)) {
        if (limit != 0) SplitByRegExp(pieces, separator->pObj, s, length);
    } else {
        RValue r = RValue_Undefined();
        const int32_t rc = F_JS_ToString(&r, separator);
        if (rc != JS_RESULT_OK) {
            RValue_Release(&r);
            RValue_Release(&text);
            if (rc == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("NoMessage");
            return;
        }
        if (limit != 0) SplitByText(pieces, s, length, TextOf(&r));
        RValue_Release(&r);
    }
    RValue array = RValue_Undefined();
    const bool made = MakePieceArray(&array, pieces);
    RValue_Release(&text);
    if (!made) return;
    RValue_Release(&result);
    result = array;
}

void JS_String_replace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue text = RValue_Undefined();
    if (!Receiver(self, &text)) return;
    const RValue* searchValue = Arg(argc, args, 0);
    const RValue* replaceValue = Arg(argc, args, 1);
    if (JS_IsRegExpValue(searchValue)) ReplaceByRegExp(result, searchValue->pObj, &text, replaceValue);
    else ReplaceText(result, &text, searchValue, replaceValue);
    RValue_Release(&text);
}

void JS_String_search(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue text = RValue_Undefined();
    if (!Receiver(self, &text)) return;
    RValue holder = RValue_Undefined();
    ZVObjectBase* rx = PatternOf(argc, args, &holder);
    double answer = -1;
    if (rx != nullptr) {
        const char* s = TextOf(&text);
        int vector[30];
        if (JS_RegExp_Search(rx, s, static_cast<int32_t>(std::strlen(s)), 0, vector, 30, kRegExpUnknown) >= 0)
            answer = vector[0];
    }
    RValue_Release(&holder);
    RValue_Release(&text);
    RValue_Release(&result);
    result = RValue_Real(answer);
}

void JS_String_match(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue text = RValue_Undefined();
    if (!Receiver(self, &text)) return;
    RValue holder = RValue_Undefined();
    ZVObjectBase* rx = PatternOf(argc, args, &holder);
    if (rx == nullptr) {
        RValue_Release(&holder);
        RValue_Release(&text);
        return;
    }
    ContextStack_Push(rx);
    CInstance* rxSelf = reinterpret_cast<CInstance*>(rx);
    if (!IsGlobal(rx)) {
        JS_RegExp_exec(result, rxSelf, other, 1, &text);
    } else {
        PutLastIndex(rx, 0, false);
        RValue array = RValue_Undefined();
        if (JS_NewArray(&array, 0)) {
            ContextStack_Push(array.pObj);
            const char* s = TextOf(&text);
            const auto length = static_cast<int32_t>(std::strlen(s));
            int32_t n = 0, previous = 0;
            for (;;) {
                RValue r = RValue_Undefined();
                JS_RegExp_exec(r, rxSelf, other, 1, &text);
                if (RValue_Kind(&r) != VALUE_OBJECT) {
                    RValue_Release(&r);
                    break;
                }
                RValue lastIndex = RValue_Unset();
                JS_Get(rx, &lastIndex, "lastIndex");
                int32_t at = INT32_RValue(&lastIndex);
                RValue_Release(&lastIndex);
                if (at == previous) {
                    at = NextCharacter(s, length, at);
                    PutLastIndex(rx, at, false);
                }
                RValue element = RValue_Undefined();
                const RValue zero = RValue_Real(0);
                JS_GetPropertyByKey(&r, &zero, &element);
                element.flags = JS_ATTRIBUTES;
                const RValue key = RValue_Real(n);
                JS_PutPropertyByKey(&array, &key, &element);
                RValue_Release(&element);
                RValue_Release(&r);
                ++n;
                previous = at;
            }
            ContextStack_Pop();
            RValue_Release(&result);
            if (n == 0) {
                RValue_Release(&array);
                result = RValue{.v64 = 0, .flags = 0, .kind = VALUE_NULL};
            } else {
                result = array;
            }
        }
    }
    ContextStack_Pop();
    RValue_Release(&holder);
    RValue_Release(&text);
}
