#include "runner/data/json_builtins.h"

#include <json-c/json.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runner/data/ds_compare.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

JsonObjectHooks g_JsonObjectHooks;

namespace {

const char* TextOf(const RValue* v) { return v->pRefString != nullptr ? v->pRefString->m_thing : nullptr; }

// Containers nested deeper than this are written as null. The conversion
// follows nesting marks and arrays on the native stack, and json-c's writer
// and release walk the tree it builds the same way, so the depth must be
// bounded: a map nested 100,000 deep would otherwise exhaust the stack. No
// game's data comes near it; json-c's parser refuses texts nested beyond 32,
// so json_decode never makes anything this deep.
constexpr size_t kMaxNesting = 1000;

using Path = JsonPath;

json_object* FromValue(const RValue* value, Path& path);

// The member name of a map key: a text's own, a number's whole part in
// decimal (saturated: NaN gives 0, numbers past the int64 range its ends).
// False for keys that have no name.
bool MemberName(const RValue* key, std::string* name)
{
    switch (RValue_Kind(key)) {
    case VALUE_STRING: {
        const char* text = TextOf(key);
        *name = text != nullptr ? text : "";
        return true;
    }
    case VALUE_REAL:
    case VALUE_BOOL: *name = std::to_string(SaturateToInt64(key->val)); return true;
    case VALUE_INT32: *name = std::to_string(key->v32); return true;
    case VALUE_INT64: *name = std::to_string(key->v64); return true;
    default: return false;
    }
}

json_object* FromMap(const CDS_Map* map, Path& path)
{
    if (map == nullptr || !path.Open(map)) return nullptr;
    json_object* object = json_object_new_object();
    std::string name;
    // One pass in the map's iteration order. Keys left out have no name of
    // their own; the later element wins over an earlier one of the same name.
    map->ForEach([&](const CDS_MapElement* e) {
        if (!MemberName(&e->m_key, &name)) return;
        json_object_object_del(object, name.c_str());
        json_object_object_add(object, name.c_str(), FromValue(&e->m_value, path));
    });
    path.Close();
    return object;
}

json_object* FromList(CDS_List* list, Path& path)
{
    if (list == nullptr || !path.Open(list)) return nullptr;
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, FromValue(list->Get(i), path));
    path.Close();
    return array;
}

json_object* FromValue(const RValue* value, Path& path)
{
    if ((value->kind & DS_MARK_MAP) != 0) return FromMap(g_DsTables.maps.Get(DS_MarkedIndex(value)), path);
    if ((value->kind & DS_MARK_LIST) != 0) return FromList(g_DsTables.lists.Get(DS_MarkedIndex(value)), path);
    switch (RValue_Kind(value)) {
    case VALUE_REAL: return json_object_new_double(value->val);
    case VALUE_STRING: {
        const char* text = TextOf(value);
        return json_object_new_string(text != nullptr ? text : "");
    }
    case VALUE_ARRAY: {
        RValueArray* a = value->pArray;
        if (a == nullptr) return json_object_new_array();
        if (!path.Open(a)) return nullptr;
        json_object* array = json_object_new_array();
        for (int32_t r = 0; r < a->m_rowCount; ++r)
            for (int32_t c = 0; c < a->m_rows[r].m_length; ++c)
                json_object_array_add(array, FromValue(&a->m_rows[r].m_values[c], path));
        path.Close();
        return array;
    }
    case VALUE_PTR: {
        char text[32];
        std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(value->ptr));
        return json_object_new_string(text);
    }
    case VALUE_INT32: return json_object_new_int64(value->v32);
    case VALUE_INT64: return json_object_new_int64(value->v64);
    case VALUE_BOOL: return json_object_new_boolean(value->val != 0);
    case VALUE_OBJECT: {
        ZVObjectBase* object = value->pObj;
        if (object == nullptr || g_JsonObjectHooks.toJson == nullptr || !path.Open(object)) return nullptr;
        json_object* j = g_JsonObjectHooks.toJson(object, path);
        path.Close();
        return j;
    }
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// The writer: the text json-c's writer gives for the tree FromValue builds
// (spaced form, members in the order the tree holds them), written straight
// from the containers without building the tree.

void WriteText(std::string& out, const char* text, bool formFeedByName = true)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    const char* run = text;
    for (const char* p = text;; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\0') break;
        const char* escape = nullptr;
        switch (c) {
        case '\b': escape = "\\b"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        case '\f': escape = formFeedByName ? "\\f" : nullptr; break;
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '/': escape = "\\/"; break;
        default:
            if (c >= 0x20) continue;
        }
        out.append(run, static_cast<size_t>(p - run));
        run = p + 1;
        if (escape != nullptr) {
            out += escape;
        } else {
            const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15], '\0'};
            out += unicode;
        }
    }
    out += run;
    out += '"';
}

// A double as json-c writes one: "%.17g", with ".0" after a whole number,
// and NaN and the infinities by name. Whole numbers well inside the exact
// range are written from their integer.
void WriteDouble(std::string& out, double d)
{
    char text[64];
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "Infinity" : "-Infinity";
        return;
    }
    if (d == std::trunc(d) && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d))) {
        const auto end = std::to_chars(text, text + sizeof text, static_cast<int64_t>(d)).ptr;
        out.append(text, static_cast<size_t>(end - text));
        out += ".0";
        return;
    }
    const int n = std::snprintf(text, sizeof text, "%.17g", d);
    out.append(text, static_cast<size_t>(n));
    const bool numeric = (text[0] >= '0' && text[0] <= '9') || (n > 1 && text[0] == '-' && text[1] >= '0' && text[1] <= '9');
    if (numeric && std::strchr(text, '.') == nullptr && std::strchr(text, 'e') == nullptr) out += ".0";
}

// "%lf" of a double whose text does not fit a small buffer (up to 317
// bytes for the largest).
void WriteLongDouble(std::string& out, double d)
{
    char text[400];
    const int n = std::snprintf(text, sizeof text, "%lf", d);
    if (n > 0) out.append(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

void WriteValue(std::string& out, const RValue* value, Path& path);

void WriteMap(std::string& out, const CDS_Map* map, Path& path)
{
    if (map == nullptr || !path.Open(map)) {
        out += "null";
        return;
    }
    // Distinct texts have distinct names, in the map's order. Other keys
    // can share a name (1, 1.5 and "1"): the later one wins and goes last.
    bool plain = !map->MayRepeatKeys();
    if (plain)
        map->ForEach([&plain](const CDS_MapElement* e) {
            if (RValue_Kind(&e->m_key) != VALUE_STRING || TextOf(&e->m_key) == nullptr) plain = false;
        });
    std::vector<std::pair<std::string, const RValue*>> members;
    std::unordered_map<std::string, size_t> at;
    std::string name;
    map->ForEach([&](const CDS_MapElement* e) {
        if (!MemberName(&e->m_key, &name)) return;
        if (!plain) {
            const auto found = at.find(name);
            if (found != at.end()) members[found->second].second = nullptr;
            at[name] = members.size();
        }
        members.emplace_back(name, &e->m_value);
    });
    out += '{';
    bool first = true;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!plain && at[members[i].first] != i) continue;  // replaced by a later one
        out += first ? " " : ", ";
        first = false;
        WriteText(out, members[i].first.c_str(), !path.scriptForm);
        out += ": ";
        WriteValue(out, members[i].second, path);
    }
    out += " }";
    path.Close();
}

void WriteList(std::string& out, CDS_List* list, Path& path)
{
    if (list == nullptr || !path.Open(list)) {
        out += "null";
        return;
    }
    out += '[';
    for (int32_t i = 0; i < list->Size(); ++i) {
        out += i == 0 ? " " : ", ";
        WriteValue(out, list->Get(i), path);
    }
    out += " ]";
    path.Close();
}

void WriteValue(std::string& out, const RValue* value, Path& path)
{
    if ((value->kind & DS_MARK_MAP) != 0) return WriteMap(out, g_DsTables.maps.Get(DS_MarkedIndex(value)), path);
    if ((value->kind & DS_MARK_LIST) != 0) return WriteList(out, g_DsTables.lists.Get(DS_MarkedIndex(value)), path);
    char text[32];
    switch (RValue_Kind(value)) {
    case VALUE_REAL:
        if (path.scriptForm) {
            // JSON has no NaN or infinities: they are written as null, as
            // they would be read back by nothing else.
            if (!std::isfinite(value->val)) {
                out += "null";
                return;
            }
            const int n = std::snprintf(text, sizeof text, "%lf", value->val);
            if (n > 0 && static_cast<size_t>(n) < sizeof text) out.append(text, static_cast<size_t>(n));
            else WriteLongDouble(out, value->val);
        } else {
            WriteDouble(out, value->val);
        }
        return;
    case VALUE_STRING: {
        const char* t = TextOf(value);
        WriteText(out, t != nullptr ? t : "", !path.scriptForm);
        return;
    }
    case VALUE_ARRAY: {
        RValueArray* a = value->pArray;
        if (a == nullptr) {
            out += "[ ]";
            return;
        }
        if (!path.Open(a)) {
            out += "null";
            return;
        }
        out += '[';
        bool first = true;
        for (int32_t r = 0; r < a->m_rowCount; ++r)
            for (int32_t c = 0; c < a->m_rows[r].m_length; ++c) {
                out += first ? " " : ", ";
                first = false;
                WriteValue(out, &a->m_rows[r].m_values[c], path);
            }
        out += " ]";
        path.Close();
        return;
    }
    case VALUE_PTR:
        std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(value->ptr));
        WriteText(out, text);
        return;
    case VALUE_INT32:
    case VALUE_INT64: {
        const int64_t n = RValue_Kind(value) == VALUE_INT32 ? value->v32 : value->v64;
        const auto end = std::to_chars(text, text + sizeof text, n).ptr;
        out.append(text, static_cast<size_t>(end - text));
        return;
    }
    case VALUE_BOOL: out += value->val != 0 ? "true" : "false"; return;
    case VALUE_OBJECT: {
        ZVObjectBase* object = value->pObj;
        if (object == nullptr || g_JsonObjectHooks.write == nullptr || !path.Open(object)) {
            out += "null";
            return;
        }
        g_JsonObjectHooks.write(out, object, path);
        path.Close();
        return;
    }
    default: out += "null"; return;
    }
}

// A scalar JSON value as a script value; false for containers.
bool ToValue(json_object* j, RValue* out)
{
    switch (json_object_get_type(j)) {
    case json_type_null: *out = RValue_Undefined(); return true;
    case json_type_boolean: *out = RValue_Real(json_object_get_boolean(j) ? 1 : 0); return true;
    case json_type_double: *out = RValue_Real(json_object_get_double(j)); return true;
    // All 64 bits of an integer are kept, as far as a real holds them.
    case json_type_int: *out = RValue_Real(static_cast<double>(json_object_get_int64(j))); return true;
    case json_type_string: ZVCreateString(out, json_object_get_string(j)); return true;
    default: return false;
    }
}

int32_t NewMap(json_object* object, size_t depth);
int32_t NewList(json_object* array, size_t depth);

// A container value of a nested object or array, with its nesting mark;
// false past the depth bound, where the member counts as JSON null (a tree
// that did not come from json-c's parser may nest deeper than it allows).
bool Nested(json_object* j, size_t depth, RValue* out)
{
    if (depth >= kMaxNesting) return false;
    if (json_object_get_type(j) == json_type_object) {
        *out = RValue_Real(NewMap(j, depth + 1));
        out->kind |= DS_MARK_MAP;
    } else {
        *out = RValue_Real(NewList(j, depth + 1));
        out->kind |= DS_MARK_LIST;
    }
    return true;
}

int32_t NewList(json_object* array, size_t depth)
{
    DS_AutoMutex lock;
    auto* list = new CDS_List();
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        json_object* j = json_object_array_get_idx(array, i);
        RValue v = RValue_Real(0);
        // JSON null (and a container past the bound) is the number 0.
        if (j != nullptr && !ToValue(j, &v) && !Nested(j, depth, &v)) v = RValue_Real(0);
        list->Add(&v);
        RValue_Release(&v);
    }
    const int32_t index = g_DsTables.lists.AllocIndex();
    g_DsTables.lists.Place(index, list);
    return index;
}

int32_t NewMap(json_object* object, size_t depth)
{
    DS_AutoMutex lock;
    auto* map = new CDS_Map();
    json_object_object_foreach(object, name, member)
    {
        // JSON null members (and containers past the bound) are left out.
        if (member == nullptr) continue;
        RValue v = RValue_Real(0);
        if (!ToValue(member, &v) && !Nested(member, depth, &v)) continue;
        RValue key = RValue_Undefined();
        ZVCreateString(&key, name);
        map->Add(&key, &v);  // a repeated name keeps its first value
        RValue_Release(&key);
        RValue_Release(&v);
    }
    const int32_t index = g_DsTables.maps.AllocIndex();
    g_DsTables.maps.Place(index, map);
    return index;
}

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char* text = JSON_EncodeDsMap(Arg_GetInt32(args, 0));
    RValue_Release(&result);
    ZVCreateString(&result, text != nullptr ? text : "");
    MemoryManager::Free(text);
}

// A map whose "default" holds the text as it is.
int32_t DefaultMap(const char* text)
{
    json_object* object = json_object_new_object();
    json_object_object_add(object, "default", json_object_new_string(text));
    const int32_t index = JSON_NewDsMap(object);
    json_object_put(object);
    return index;
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* given = RValue_Kind(&args[0]) == VALUE_STRING ? TextOf(&args[0]) : nullptr;
    if (given == nullptr || given[0] == '\0') {
        char number[400];
        std::snprintf(number, sizeof number, "%.2f", Arg_GetReal(args, 0));
        SetReal(&result, DefaultMap(number));
        return;
    }
    SetReal(&result, JSON_DecodeText(given));
}

} // namespace

int32_t JSON_DecodeText(const char* given)
{
    const size_t length = std::strlen(given);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t first = 0;
    while (first < length && blank(given[first])) ++first;
    size_t last = length;
    while (last > first && blank(given[last - 1])) --last;
    const char a = first < length ? given[first] : '\0';
    const char b = last > first ? given[last - 1] : '\0';
    // The text is parsed where it lies: a copy of a text that fills half
    // the memory would not fit.
    const char* text = given;
    char* wrapped = nullptr;
    if (!(a == '{' && b == '}')) {
        // Plain text is stored as it is: quotes or backslashes in it never
        // change the map.
        if (!(a == '[' && b == ']')) return DefaultMap(given);
        static const char kHead[] = "{ \"default\" : ";
        static const char kTail[] = " }";
        wrapped = static_cast<char*>(MemoryManager::Alloc(sizeof kHead + length + sizeof kTail, false));
        if (wrapped == nullptr) {
            DebugConsole->Output("json_decode: a text of %zu bytes does not fit in memory\n", length);
            return -1;
        }
        std::memcpy(wrapped, kHead, sizeof kHead - 1);
        std::memcpy(wrapped + sizeof kHead - 1, given, length);
        std::memcpy(wrapped + sizeof kHead - 1 + length, kTail, sizeof kTail);
        text = wrapped;
    }
    json_object* parsed = json_tokener_parse(text);
    int32_t index;
    if (parsed == nullptr || json_object_get_type(parsed) != json_type_object) index = DefaultMap(text);
    else index = JSON_NewDsMap(parsed);
    json_object_put(parsed);
    MemoryManager::Free(wrapped);
    return index;
}

bool JsonPath::Open(const void* container)
{
    if (open.size() >= kMaxNesting) return false;
    for (const void* o : open)
        if (o == container) return false;
    open.push_back(container);
    return true;
}

json_object* JSON_FromValueOnPath(const RValue* value, JsonPath& path) { return FromValue(value, path); }

void JSON_WriteValueOnPath(std::string& out, const RValue* value, JsonPath& path) { WriteValue(out, value, path); }

void JSON_WriteString(std::string& out, const char* text, const JsonPath& path)
{
    WriteText(out, text != nullptr ? text : "", !path.scriptForm);
}

std::string JSON_Stringify(const RValue* value)
{
    DS_AutoMutex lock;
    Path path;
    path.scriptForm = true;
    std::string text;
    WriteValue(text, value, path);
    return text;
}

bool JSON_ToRValue(json_object* json, RValue* out)
{
    if (json == nullptr) {
        *out = RValue_Undefined();
        return true;
    }
    return ToValue(json, out);
}

json_object* JSON_FromRValue(const RValue* value)
{
    DS_AutoMutex lock;
    Path path;
    return FromValue(value, path);
}

char* JSON_EncodeDsMap(int32_t index)
{
    DS_AutoMutex lock;
    CDS_Map* map = g_DsTables.maps.Get(index);
    if (map == nullptr) return nullptr;
    Path path;
    std::string text;
    // The text of a map may be larger than the memory left: the encoding
    // fails, not the process.
    try {
        WriteMap(text, map, path);
    } catch (const std::bad_alloc&) {
        DebugConsole->Output("json_encode: the text of map %d does not fit in memory\n", index);
        return nullptr;
    }
    return ZVStrDup(text.c_str());
}

int32_t JSON_NewDsMap(json_object* object) { return NewMap(object, 1); }

void InitJsonFunctions()
{
    Code_Function_Add("json_encode", F_JsonEncode, 1, false);
    Code_Function_Add("json_decode", F_JsonDecode, 1, false);
}
