#include "runner/builtins/script/js_string.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/unicode_table.h"
#include "runner/objects/js_conversions.h"
#include "runner/builtins/script/js_date.h"
#include "runner/objects/js_to_number.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"
#include "runner/objects/own_cell.h"

namespace {

constexpr uint32_t kHidden = 0;
constexpr uint32_t kMethodAttributes = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;

ZVObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZVObjectBase*>(self); }

const RValue kUndefined = {.v64 = 0, .flags = 0, .kind = VALUE_UNDEFINED};

// Argument i, undefined when it was not passed.
const RValue* Arg(int argc, RValue* args, int i) { return i < argc ? &args[i] : &kUndefined; }

const char* TextOf(const RValue* value)
{
    if (RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return "";
    const char* text = value->pRefString->Text();
    return text != nullptr ? text : "";
}

// A position argument: ToInteger, then a signed 32-bit integer; outside that
// range (the infinities included) -2147483648.
int32_t PositionArg(const RValue* value)
{
    // A number converts to itself (NaN to 0) and is truncated: no call.
    const double d = RValue_Kind(value) == VALUE_REAL ? (std::isnan(value->val) ? 0.0 : std::trunc(value->val))
                                                      : F_JS_ToInteger(value);
    return d >= -2147483648.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
}

void SetString(RValue& result, const std::string& text)
{
    ZVCreateString(&result, text.c_str());
}

bool IsSurrogateHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsSurrogateLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The receiver text as a UTF-16 copy; false (result left as it is) when the
// conversion is unwinding.
bool ReceiverUnits(CInstance* self, RValue* text)
{
    return JS_String_ReceiverText(self, text) != JS_RESULT_UNWINDING;
}

// ToString of a value into out; the empty text when it is not convertible.
int32_t TextArg(const RValue* value, RValue* out)
{
    const int32_t rc = F_JS_ToString(out, value);
    if (rc == JS_RESULT_OK && RValue_Kind(out) == VALUE_STRING) return rc;
    if (rc != JS_RESULT_UNWINDING) ZVCreateString(out, "");
    return rc;
}

// The text of one code unit as charAt makes it, kept for the game so that
// the get-own-property hook can hand out a borrowed view.
const RValue* UnitText(uint16_t unit)
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    if (r.unitTexts == nullptr)
        r.unitTexts = static_cast<RValue*>(MemoryManager::AllocCleared(0x10000ull * sizeof(RValue), true));
    RValue* cell = &r.unitTexts[unit];
    if (RValue_Kind(cell) != VALUE_STRING) {
        std::string text;
        JS_AppendUnitsUTF8(text, &unit, 1);
        ZVCreateString(cell, text.c_str());
    }
    return cell;
}

// The byte length of a text whose every character is ASCII, so that its
// UTF-16 units are its bytes; -1 for any other text (a byte above 0x7F, or a
// NUL before its end, where the UTF-16 view stops).
int32_t AsciiLength(const RValue* text)
{
    if (RValue_Kind(text) != VALUE_STRING || text->pRefString == nullptr || text->pRefString->m_thing == nullptr)
        return 0;
    const char* bytes = text->pRefString->m_thing;
    const int32_t length = text->pRefString->m_size;
    constexpr uint64_t kLow = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if ((word & kHigh) != 0 || ((word - kLow) & ~word & kHigh) != 0) return -1;
    }
    for (; i < length; ++i)
        if (bytes[i] == 0 || (static_cast<uint8_t>(bytes[i]) & 0x80) != 0) return -1;
    return length;
}

// result (released first) := the text of a record, whose reference it takes.
void SetRecord(RValue& result, RefString* record)
{
    RValue_Release(&result);
    result.flags = 0;
    result.kind = VALUE_STRING;
    result.pRefString = record;
}

// result (released first) := a new text of `count` bytes, copied once into
// its record.
void SetBytes(RValue& result, const char* bytes, int32_t count)
{
    RefString* record = RefString::WithLength(count);
    if (record->m_thing != nullptr && count > 0) std::memcpy(const_cast<char*>(record->m_thing), bytes, static_cast<size_t>(count));
    SetRecord(result, record);
}

// The case mapping of a text, code point by code point.
template <uint32_t (*Map)(uint32_t)>
void MapCase(RValue& result, CInstance* self)
{
    RValue text = RValue_Undefined();
    if (!ReceiverUnits(self, &text)) return;
    const int32_t ascii = AsciiLength(&text);
    if (ascii >= 0) {
        // ASCII maps to ASCII byte for byte: the mapping is written straight
        // into the new record.
        RefString* record = RefString::WithLength(ascii);
        char* out = const_cast<char*>(record->m_thing);
        const char* in = TextOf(&text);
        bool same = out != nullptr || ascii == 0;
        for (int32_t i = 0; same && i < ascii; ++i) {
            const uint32_t cp = Map(static_cast<uint8_t>(in[i]));
            same = cp != 0 && cp < 0x80;
            if (same) out[i] = static_cast<char>(cp);
        }
        if (same) {
            RValue_Release(&text);
            SetRecord(result, record);
            return;
        }
        RefString_Release(record);
    }
    const char* cursor = TextOf(&text);
    std::string out;
    out.reserve(std::strlen(cursor));
    for (uint32_t cp; (cp = UTF8_NextCodePoint(&cursor)) != 0;) JS_AppendCodePointUTF8(out, Map(cp));
    RValue_Release(&text);
    SetString(result, out);
}

bool IsTrimSpace(uint32_t cp)
{
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

// --- String.prototype's methods ----------------------------------------------------------

void CharAtOrCode(RValue& result, CInstance* self, int argc, RValue* args, bool code)
{
    RValue text = RValue_Undefined();
    const int32_t rc = JS_String_ReceiverText(self, &text);
    if (rc == JS_RESULT_UNWINDING) return;
    if (rc != JS_RESULT_OK) {
        RValue_Release(&text);
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const int32_t pos = PositionArg(Arg(argc, args, 0));
    const uint16_t unit = UTF8_CodeUnitAt(TextOf(&text), pos);
    RValue_Release(&text);
    if (code) {
        RValue_Release(&result);
        result = RValue_Real(unit);
        return;
    }
    RValue_Release(&result);
    RValue_Copy(&result, UnitText(unit));
}

void JS_String_charAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CharAtOrCode(result, self, argc, args, false);
}

void JS_String_charCodeAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CharAtOrCode(result, self, argc, args, true);
}

// A failed conversion of an argument adds nothing; an exception ends the
// call with the result untouched.
void JS_String_concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue text = RValue_Undefined();
    if (!ReceiverUnits(self, &text)) return;
    std::string out = TextOf(&text);
    RValue_Release(&text);
    for (int i = 0; i < argc; ++i) {
        RValue piece = RValue_Undefined();
        const int32_t rc = F_JS_ToString(&piece, &args[i]);
        if (rc == JS_RESULT_UNWINDING) {
            RValue_Release(&piece);
            return;
        }
        if (rc == JS_RESULT_OK) out += TextOf(&piece);
        RValue_Release(&piece);
    }
    SetString(result, out);
}

// The first (or, for lastIndexOf, the last) position of t in s, both as
// code units, from the position argument on (or back).
template <typename Unit>
int32_t FindUnits(const Unit* s, int32_t len, const Unit* t, int32_t tlen, int argc, RValue* args, bool last)
{
    const auto at = [&](int32_t k) {
        return tlen == 0 || std::memcmp(s + k, t, static_cast<size_t>(tlen) * sizeof(Unit)) == 0;
    };
    if (!last) {
        const int32_t pos = argc >= 2 ? PositionArg(&args[1]) : 0;
        const int32_t start = pos < 0 ? 0 : pos > len ? len : pos;
        if (tlen == 0) return start;
        for (int32_t k = start; k <= len - tlen; ++k)
            if (at(k)) return k;
        return -1;
    }
    const int32_t pos = argc >= 2 ? PositionArg(&args[1]) : len;
    if (tlen == 0) {
        const int32_t m = pos < len ? pos : len;
        return m >= 0 ? m : -1;
    }
    for (int32_t k = pos < len - tlen ? pos : len - tlen; k >= 0; --k)
        if (at(k)) return k;
    return -1;
}

void IndexOf(RValue& result, CInstance* self, int argc, RValue* args, bool last)
{
    RValue text = RValue_Undefined();
    if (!ReceiverUnits(self, &text)) return;
    RValue search = RValue_Undefined();
    if (TextArg(Arg(argc, args, 0), &search) == JS_RESULT_UNWINDING) {
        RValue_Release(&text);
        RValue_Release(&search);
        return;
    }
    int32_t answer;
    const int32_t sAscii = AsciiLength(&text);
    const int32_t tAscii = AsciiLength(&search);
    if (sAscii >= 0 && tAscii >= 0) {
        // Both ASCII: the units are the bytes, searched in place.
        answer = FindUnits(reinterpret_cast<const uint8_t*>(TextOf(&text)), sAscii,
                           reinterpret_cast<const uint8_t*>(TextOf(&search)), tAscii, argc, args, last);
        RValue_Release(&text);
        RValue_Release(&search);
    } else {
        const C_UTF16String s(TextOf(&text));
        const C_UTF16String t(TextOf(&search));
        RValue_Release(&text);
        RValue_Release(&search);
        answer = FindUnits(s.m_units, s.m_count, t.m_units, t.m_count, argc, args, last);
    }
    RValue_Release(&result);
    result = RValue_Real(answer);
}

void JS_String_indexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    IndexOf(result, self, argc, args, false);
}

void JS_String_lastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    IndexOf(result, self, argc, args, true);
}

void JS_String_localeCompare(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue text = RValue_Undefined();
    if (!ReceiverUnits(self, &text)) return;
    RValue that = RValue_Undefined();
    if (TextArg(Arg(argc, args, 0), &that) == JS_RESULT_UNWINDING) {
        RValue_Release(&text);
        RValue_Release(&that);
        return;
    }
    const int c = std::strcmp(TextOf(&text), TextOf(&that));  // unsigned bytes
    RValue_Release(&text);
    RValue_Release(&that);
    RValue_Release(&result);
    result = RValue_Real(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// slice and substring: the range of units from..to of the receiver text.
void UnitRange(RValue& result, CInstance* self, int argc, RValue* args, bool slice)
{
    RValue text = RValue_Undefined();
    if (!ReceiverUnits(self, &text)) return;
    // An ASCII text's units are its bytes: the range is copied straight
    // from it, with no UTF-16 copy.
    const int32_t ascii = AsciiLength(&text);
    std::optional<C_UTF16String> units;
    if (ascii < 0) {
        units.emplace(TextOf(&text));
        RValue_Release(&text);
    }
    const int32_t len = ascii >= 0 ? ascii : units->m_count;
    const int32_t start = PositionArg(Arg(argc, args, 0));
    const RValue* endArg = Arg(argc, args, 1);
    const int32_t end = RValue_Kind(endArg) == VALUE_UNDEFINED ? len : PositionArg(endArg);
    int32_t from, to;
    if (slice) {
        auto clamp = [len](int32_t v) { return v < 0 ? (len + v > 0 ? len + v : 0) : (v < len ? v : len); };
        from = clamp(start);
        to = clamp(end);
    } else {
        auto clamp = [len](int32_t v) { return v < 0 ? 0 : v > len ? len : v; };
        const int32_t a = clamp(start), b = clamp(end);
        from = a < b ? a : b;
        to = a < b ? b : a;
    }
    if (ascii >= 0) {
        SetBytes(result, TextOf(&text) + from, to > from ? to - from : 0);
        RValue_Release(&text);
        return;
    }
    units->SubstringToValue(&result, from, to > from ? to - from : 0);
}

void JS_String_slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    UnitRange(result, self, argc, args, true);
}

void JS_String_substring(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    UnitRange(result, self, argc, args, false);
}

void JS_String_toLowerCase(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    MapCase<Unicode_ToLower>(result, self);
}

void JS_String_toUpperCase(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    MapCase<Unicode_ToUpper>(result, self);
}

void JS_String_trim(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue text = RValue_Undefined();
    if (!ReceiverUnits(self, &text)) return;
    const char* cursor = TextOf(&text);
    std::string out;
    size_t kept = 0;  // bytes of out up to the last code point that stays
    bool started = false;
    for (uint32_t cp; (cp = UTF8_NextCodePoint(&cursor)) != 0;) {
        const bool space = IsTrimSpace(cp);
        if (!started && space) continue;
        started = true;
        JS_AppendCodePointUTF8(out, cp);
        if (!space) kept = out.size();
    }
    RValue_Release(&text);
    out.resize(kept);
    SetString(result, out);
}

struct MethodRow {
    const char* name;
    JS_BuiltinRoutine routine;
    int32_t length;
};

const MethodRow kMethods[] = {
    {"toString", JS_String_ToString, 0},
    {"valueOf", JS_String_ToString, 0},
    {"charAt", JS_String_charAt, 1},
    {"charCodeAt", JS_String_charCodeAt, 1},
    {"concat", JS_String_concat, 1},
    {"indexOf", JS_String_indexOf, 1},
    {"lastIndexOf", JS_String_lastIndexOf, 1},
    {"localeCompare", JS_String_localeCompare, 1},
    {"match", JS_String_match, 1},
    {"replace", JS_String_replace, 2},
    {"search", JS_String_search, 1},
    {"slice", JS_String_slice, 2},
    {"split", JS_String_split, 2},
    {"substring", JS_String_substring, 2},
    {"toLowerCase", JS_String_toLowerCase, 0},
    {"toLocaleLowerCase", JS_Unimplemented, 0},
    {"toUpperCase", JS_String_toUpperCase, 0},
    {"toLocaleUpperCase", JS_Unimplemented, 0},
    {"trim", JS_String_trim, 0},
};

} // namespace

// --- text operations ------------------------------------------------------------------------

C_UTF16String::C_UTF16String(const char* text)
{
    const char* cursor = text != nullptr ? text : "";
    int64_t count = 0;
    for (uint32_t cp; (cp = UTF8_NextCodePoint(&cursor)) != 0;) count += cp > 0xFFFF ? 2 : 1;
    if (count == 0 || count > INT32_MAX) return;
    m_count = static_cast<int32_t>(count);
    m_units = static_cast<uint16_t*>(MemoryManager::AllocCleared(static_cast<uint64_t>(count) * 2, true));
    cursor = text;
    int32_t i = 0;
    for (uint32_t cp; (cp = UTF8_NextCodePoint(&cursor)) != 0;) {
        if (cp > 0xFFFF) {
            m_units[i++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
            m_units[i++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            m_units[i++] = static_cast<uint16_t>(cp);
        }
    }
}

C_UTF16String::~C_UTF16String()
{
    if (m_units != nullptr) MemoryManager::Free(m_units);
}

void C_UTF16String::SubstringToValue(RValue* result, int32_t first, int32_t count) const
{
    std::string text;
    if (first >= 0 && count > 0 && first <= m_count - count) JS_AppendUnitsUTF8(text, m_units + first, count);
    ZVCreateString(result, text.c_str());
}

void JS_AppendCodePointUTF8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18 & 0x07));
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void JS_AppendUnitsUTF8(std::string& out, const uint16_t* units, int32_t count)
{
    out.reserve(out.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t u = units[i];
        if (u == 0) return;
        if (IsSurrogateHigh(u) && i + 1 < count) {
            const uint32_t next = units[i + 1];
            if (IsSurrogateLow(next)) {
                JS_AppendCodePointUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
            }
            // A high surrogate before anything else is dropped; the next
            // unit is taken on its own.
            continue;
        }
        JS_AppendCodePointUTF8(out, u);
    }
}

uint16_t UTF8_CodeUnitAt(const char* text, int32_t index)
{
    if (index < 0 || text == nullptr) return 0;
    int64_t at = 0;
    for (uint32_t cp; (cp = UTF8_NextCodePoint(&text)) != 0;) {
        if (cp > 0xFFFF) {
            if (index == at) return static_cast<uint16_t>(((cp - 0x10000) >> 10) | 0xD800);
            if (index == at + 1) return static_cast<uint16_t>((cp & 0x3FF) | 0xDC00);
            at += 2;
        } else {
            if (index == at) return static_cast<uint16_t>(cp);
            ++at;
        }
    }
    return 0;
}

// --- String objects -----------------------------------------------------------------------------

void JS_String_NewObject(RValue* out, const RValue* text)
{
    RValue_Release(out);
    JS_NewPlainObject(out);
    ZVObjectBase* object = out->pObj;
    ContextStack_Push(object);
    object->m_className = "String";
    object->m_prototype = g_ScriptObjectRuntime.stringPrototype;
    object->m_getOwnProperty = JS_String_GetOwnProperty;
    object->AddValue("[[PrimitiveValue]]", text, kHidden);
    // The UTF-16 copy is made when an index is first read (most wrappers
    // only carry a method call), and the index properties are the hook's:
    // no slot per unit, so a wrapper costs the same for a long text as for
    // a short one.
    int64_t count = 0;
    const char* cursor = TextOf(text);
    for (uint32_t cp; (cp = UTF8_NextCodePoint(&cursor)) != 0;) count += cp > 0xFFFF ? 2 : 1;
    const RValue length = RValue_Real(static_cast<double>(count));
    object->AddValue("length", &length, kHidden);
    ContextStack_Pop();
}

const C_UTF16String* JS_String_Units(ZVObjectBase* object)
{
    if (object == nullptr || object->m_className == nullptr || std::strcmp(object->m_className, "String") != 0)
        return nullptr;
    const RValue* cell = object->FindVar("[[PrimitiveValue_UTF16]]");
    if (cell != nullptr && RValue_Kind(cell) == VALUE_PTR && (cell->flags & RVALUE_FLAG_OWNED) != 0)
        return static_cast<const C_UTF16String*>(cell->pOwned);
    if (cell != nullptr && RValue_Kind(cell) != VALUE_UNSET) return nullptr;
    const RValue* text = object->FindVar("[[PrimitiveValue]]");
    if (text == nullptr || RValue_Kind(text) != VALUE_STRING) return nullptr;
    // Stored whatever the object's extensibility: the copy is the text's
    // own, not a property a script adds.
    RValue* slot = ZVObjectBase::GetVarByName(object, "[[PrimitiveValue_UTF16]]");
    if (slot == nullptr) return nullptr;
    auto* units = new C_UTF16String(TextOf(text));
    RValue_Release(slot);
    slot->pOwned = units;
    slot->flags = RVALUE_FLAG_OWNED;
    slot->kind = VALUE_PTR;
    return units;
}

void JS_String_GetOwnProperty(ZVObjectBase* object, RValue* out, const char* name)
{
    JS_GetOwnProperty(object, out, name);
    const uint32_t kind = RValue_Kind(out);
    if (kind != VALUE_UNSET && kind != VALUE_UNDEFINED) return;
    *out = RValue_Unset();
    // A decimal index in its own shortest form ("0", "17"; not "-1", "01").
    if (name == nullptr || name[0] < '0' || name[0] > '9' || (name[0] == '0' && name[1] != 0)) return;
    int64_t index = 0;
    for (const char* p = name; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return;
        index = index * 10 + (*p - '0');
        if (index > INT32_MAX) return;
    }
    const C_UTF16String* units = JS_String_Units(object);
    if (units != nullptr && index < units->m_count) {
        *out = *UnitText(units->m_units[index]);
        out->flags = RVALUE_ATTR_ENUMERABLE;
    }
    // An index at or past the text's end is no property.
}

namespace {

// The object's own set cell of a slot id, never made; null when it has none.
const RValue* OwnCell(const ZVObjectBase* object, int32_t slot)
{
    const RValue* cell = Object_OwnCell(object, slot);
    return cell != nullptr && RValue_Kind(cell) != VALUE_UNSET ? cell : nullptr;
}

// The slot ids every receiver read needs, looked up once per name tables:
// a lookup by name hashes the name.
void LookUpStringSlots()
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    const int64_t names = Variable_NameTablesEpoch();
    if (r.stringSlotsNames == names && r.toStringSlot >= 0 && r.primitiveValueSlot >= 0) return;
    r.toStringSlot = Variable_FindInstanceSlot("toString");
    r.primitiveValueSlot = Variable_FindInstanceSlot("[[PrimitiveValue]]");
    r.stringSlotsNames = names;
}

// Whether String.prototype's own "toString" is still its native routine, as
// a data property: ToString of a String object that finds it there is the
// object's text, and no script runs for it.
bool PrototypeGivesText()
{
    const ZVObjectBase* prototype = g_ScriptObjectRuntime.stringPrototype;
    if (prototype == nullptr) return false;
    const RValue* method = OwnCell(prototype, g_ScriptObjectRuntime.toStringSlot);
    return method != nullptr && RValue_Kind(method) == VALUE_OBJECT && method->pObj != nullptr &&
           method->pObj->m_kind == OBJECT_KIND_SCRIPTREF &&
           static_cast<const CScriptRef*>(method->pObj)->m_nativeEntry == reinterpret_cast<void*>(&JS_String_ToString);
}

bool IsStringObject(const ZVObjectBase* object)
{
    return object != nullptr && object->m_className != nullptr && std::strcmp(object->m_className, "String") == 0;
}

// The text handed to the running method in place of a String object, taken
// so that nothing the method calls sees it; null when there is none.
const RValue* TakeReceiverText(CInstance* self)
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    if (self != nullptr || r.receiverText == nullptr) return nullptr;
    const RValue* text = r.receiverText;
    r.receiverText = nullptr;
    return text;
}

} // namespace

bool JS_String_ReadsText(const void* routine)
{
    // A loop calls one method again and again: the last one found answers
    // without the walk over the table.
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    if (routine != nullptr && routine == r.lastTextRoutine) return true;
    for (const MethodRow& m : kMethods) {
        if (reinterpret_cast<const void*>(m.routine) != routine) continue;
        if (m.routine == JS_Unimplemented) return false;
        r.lastTextRoutine = routine;
        return true;
    }
    return false;
}

void JS_String_CallOnText(const void* routine, RValue& result, const RValue* text, CInstance* other, int argc,
                          RValue* args)
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    const RValue* saved = r.receiverText;
    r.receiverText = text;
    reinterpret_cast<JS_BuiltinRoutine>(const_cast<void*>(routine))(result, nullptr, other, argc, args);
    r.receiverText = saved;
}

int32_t JS_String_ReceiverText(CInstance* self, RValue* out)
{
    RValue_Release(out);
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    ZVObjectBase* object = AsObject(self);
    if (const RValue* text = TakeReceiverText(self)) {
        LookUpStringSlots();
        if (PrototypeGivesText()) {
            RValue_Copy(out, text);
            out->flags = 0;
            return JS_RESULT_OK;
        }
        // String.prototype converts through a script now: the String object
        // the call would have made is made after all, and converted as it.
        RValue wrapper = RValue_Undefined();
        JS_String_NewObject(&wrapper, text);
        object = wrapper.pObj;
    }
    if (IsStringObject(object)) {
        // A String object whose toString is String.prototype's gives its
        // text, as the conversion would, without the call.
        LookUpStringSlots();
        const RValue* text = OwnCell(object, r.primitiveValueSlot);
        if (text != nullptr && RValue_Kind(text) == VALUE_STRING && object->m_prototype == r.stringPrototype &&
            OwnCell(object, r.toStringSlot) == nullptr && PrototypeGivesText()) {
            RValue_Copy(out, text);
            out->flags = 0;
            return JS_RESULT_OK;
        }
        RValue method = RValue_Unset();
        JS_GetProperty(object, &method, "toString");
        text = object->FindVar("[[PrimitiveValue]]");
        if (RValue_Kind(&method) == VALUE_OBJECT && method.pObj != nullptr &&
            method.pObj->m_kind == OBJECT_KIND_SCRIPTREF &&
            static_cast<CScriptRef*>(method.pObj)->m_nativeEntry == reinterpret_cast<void*>(&JS_String_ToString) &&
            text != nullptr && RValue_Kind(text) == VALUE_STRING) {
            RValue_Copy(out, text);
            out->flags = 0;
            return JS_RESULT_OK;
        }
    }
    // A method called with an undefined or null this has no text to work
    // on: TypeError "NoMessage", and the method returns at once.
    if (object == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return JS_RESULT_UNWINDING;
    }
    const RValue receiver = RValue{.pObj = object, .flags = 0, .kind = VALUE_OBJECT};
    const int32_t rc = F_JS_ToString(out, &receiver);
    if (rc == JS_RESULT_OK && RValue_Kind(out) != VALUE_STRING) {
        RValue_Release(out);
        ZVCreateString(out, "");
    }
    if (rc == JS_RESULT_TYPE_ERROR) {
        RValue_Release(out);
        ZVCreateString(out, "");
    }
    return rc;
}

// --- the constructor -------------------------------------------------------------------------

void JS_String_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNSET) {
        ZVCreateString(&result, "");
        return;
    }
    RValue text = RValue_Undefined();
    const int32_t rc = F_JS_ToString(&text, &args[0]);
    if (rc == JS_RESULT_OK) {
        RValue_Release(&result);
        result = text;
        return;
    }
    RValue_Release(&text);
    if (rc == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("NoMessage");
}

void JS_String_Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue text = RValue_Undefined();
    if (argc >= 1) {
        const int32_t rc = F_JS_ToString(&text, &args[0]);
        if (rc != JS_RESULT_OK) {
            RValue_Release(&text);
            if (rc == JS_RESULT_TYPE_ERROR) JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    } else {
        ZVCreateString(&text, "");
    }
    JS_String_NewObject(&result, &text);
    RValue_Release(&text);
}

void JS_String_ToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (const RValue* text = TakeReceiverText(self)) {
        // The text a String object would have been made of is its value.
        RValue_Release(&result);
        RValue_Copy(&result, text);
        result.flags = 0;
        return;
    }
    ZVObjectBase* object = AsObject(self);
    if (object == nullptr || object->m_className == nullptr || std::strcmp(object->m_className, "String") != 0) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    const RValue* value = object->FindVar("[[PrimitiveValue]]");
    ZVCreateString(&result, value != nullptr ? TextOf(value) : "");
}

void JS_String_FromCharCode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::u16string codes;
    codes.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        RValue number = RValue_Real(std::nan(""));
        if (F_JS_ToNumber(&number, &args[i]) == JS_RESULT_UNWINDING) {
            RValue_Release(&number);
            return;
        }
        const double x = RValue_Kind(&number) == VALUE_REAL ? number.val : REAL_RValue_Ex(&number);
        RValue_Release(&number);
        double low = 0;
        if (std::isfinite(x)) {
            low = std::fmod(std::trunc(x), 65536.0);
            if (low < 0) low += 65536.0;
        }
        codes.push_back(static_cast<char16_t>(low));
    }
    std::string text;
    JS_AppendUnitsUTF8(text, reinterpret_cast<const uint16_t*>(codes.data()), static_cast<int32_t>(codes.size()));
    SetString(result, text);
}

void JS_String_Init()
{
    ScriptObjectRuntimeState& r = g_ScriptObjectRuntime;
    RValue value = RValue_Undefined();
    JS_NewPlainObject(&value);
    ZVObjectBase* prototype = value.pObj;
    ContextStack_Push(prototype);
    r.stringPrototype = prototype;
    prototype->m_className = "[[String]]";
    for (const MethodRow& m : kMethods)
        prototype->AddObject(m.name, JS_NewBuiltinFunction(m.routine, m.length), kMethodAttributes);
    const RValue zero = RValue_Real(0);
    prototype->AddValue("length", &zero, kHidden);
    prototype->AddString("[[PrimitiveValue]]", "", kHidden);

    CScriptRef* constructor = JS_NewBuiltinFunction(JS_String_Call, 1);
    ContextStack_Push(constructor);
    constructor->AddObject("fromCharCode", JS_NewBuiltinFunction(JS_String_FromCharCode, 1), kHidden);
    constructor->m_constructHook = JS_String_Construct;
    prototype->AddObject("constructor", constructor, kHidden);
    RValue* slot = constructor->GetVarSlot(0);
    RValue_Release(slot);
    slot->pObj = prototype;
    slot->flags = kHidden;
    slot->kind = VALUE_OBJECT;
    if (g_pGlobal != nullptr) g_pGlobal->AddObject("String", constructor, kHidden);
    ContextStack_Pop();
    ContextStack_Pop();
}
