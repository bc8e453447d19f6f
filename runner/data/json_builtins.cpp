#include "runner/data/json_builtins.h"

#include <json-c/json.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/data/ds_compare.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/saturate.h"

namespace {

const char* TextOf(const RValue* v) { return v->pRefString != nullptr ? v->pRefString->m_thing : nullptr; }

// The containers on the path of the conversion under way.
struct Path {
    std::vector<const void*> open;
    bool Has(const void* c) const
    {
        for (const void* o : open)
            if (o == c) return true;
        return false;
    }
};

json_object* FromValue(const RValue* value, Path& path);

json_object* FromMap(CDS_Map* map, Path& path)
{
    if (map == nullptr || path.Has(map)) return nullptr;
    path.open.push_back(map);
    json_object* object = json_object_new_object();
    for (CDS_MapElement* e = map->FindFirst(); e != nullptr; e = map->FindNext(&e->m_key)) {
        std::string name;
        switch (RValue_Kind(&e->m_key)) {
        case VALUE_STRING: {
            const char* text = TextOf(&e->m_key);
            name = text != nullptr ? text : "";
            break;
        }
        case VALUE_REAL:
        case VALUE_BOOL: name = std::to_string(SaturateToInt64(e->m_key.val)); break;
        case VALUE_INT32: name = std::to_string(e->m_key.v32); break;
        case VALUE_INT64: name = std::to_string(e->m_key.v64); break;
        // Keys without a name of their own are left out.
        default: continue;
        }
        // The later element wins over an earlier one of the same name.
        json_object_object_del(object, name.c_str());
        json_object_object_add(object, name.c_str(), FromValue(&e->m_value, path));
    }
    path.open.pop_back();
    return object;
}

json_object* FromList(CDS_List* list, Path& path)
{
    if (list == nullptr || path.Has(list)) return nullptr;
    path.open.push_back(list);
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, FromValue(list->Get(i), path));
    path.open.pop_back();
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
        if (path.Has(a)) return nullptr;
        path.open.push_back(a);
        json_object* array = json_object_new_array();
        for (int32_t r = 0; r < a->m_rowCount; ++r)
            for (int32_t c = 0; c < a->m_rows[r].m_length; ++c)
                json_object_array_add(array, FromValue(&a->m_rows[r].m_values[c], path));
        path.open.pop_back();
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
    default: return nullptr;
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

int32_t NewList(json_object* array);

// A container value of a nested object or array, with its nesting mark.
RValue Nested(json_object* j)
{
    RValue v = RValue_Real(0);
    if (json_object_get_type(j) == json_type_object) {
        v = RValue_Real(JSON_NewDsMap(j));
        v.kind |= DS_MARK_MAP;
    } else {
        v = RValue_Real(NewList(j));
        v.kind |= DS_MARK_LIST;
    }
    return v;
}

int32_t NewList(json_object* array)
{
    DS_AutoMutex lock;
    auto* list = new CDS_List();
    const size_t n = json_object_array_length(array);
    for (size_t i = 0; i < n; ++i) {
        json_object* j = json_object_array_get_idx(array, i);
        RValue v = RValue_Real(0);
        if (j == nullptr) v = RValue_Real(0);
        else if (!ToValue(j, &v)) v = Nested(j);
        list->Add(&v);
        RValue_Release(&v);
    }
    const int32_t index = g_DsTables.lists.AllocIndex();
    g_DsTables.lists.slots[static_cast<size_t>(index)] = list;
    return index;
}

void SetReal(RValue& result, double value)
{
    RValue_Release(&result);
    result = RValue_Real(value);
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
    SetReal(result, -1);
    std::string text;
    const char* given = RValue_Kind(&args[0]) == VALUE_STRING ? TextOf(&args[0]) : nullptr;
    if (given == nullptr || given[0] == '\0') {
        char number[400];
        std::snprintf(number, sizeof number, "%.2f", Arg_GetReal(args, 0));
        SetReal(result, DefaultMap(number));
        return;
    }
    text = given;
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    const char a = first != std::string::npos ? text[first] : '\0';
    const char b = last != std::string::npos ? text[last] : '\0';
    if (!(a == '{' && b == '}')) {
        if (a == '[' && b == ']') {
            text = "{ \"default\" : " + text + " }";
        } else {
            // Plain text is stored as it is: quotes or backslashes in it
            // never change the map.
            SetReal(result, DefaultMap(given));
            return;
        }
    }
    json_object* parsed = json_tokener_parse(text.c_str());
    if (parsed == nullptr || json_object_get_type(parsed) != json_type_object) {
        json_object_put(parsed);
        SetReal(result, DefaultMap(text.c_str()));
        return;
    }
    SetReal(result, JSON_NewDsMap(parsed));
    json_object_put(parsed);
}

} // namespace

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
    json_object* object = FromMap(map, path);
    char* text = ZVStrDup(json_object_to_json_string(object));
    json_object_put(object);
    return text;
}

int32_t JSON_NewDsMap(json_object* object)
{
    DS_AutoMutex lock;
    auto* map = new CDS_Map();
    json_object_object_foreach(object, name, member)
    {
        if (member == nullptr) continue;  // JSON null members are left out
        RValue v = RValue_Real(0);
        if (!ToValue(member, &v)) v = Nested(member);
        RValue key = RValue_Undefined();
        ZVCreateString(&key, name);
        if (map->FindElement(&key) == nullptr) map->Add(&key, &v);
        RValue_Release(&key);
        RValue_Release(&v);
    }
    const int32_t index = g_DsTables.maps.AllocIndex();
    g_DsTables.maps.slots[static_cast<size_t>(index)] = map;
    return index;
}

void InitJsonFunctions()
{
    Code_Function_Add("json_encode", F_JsonEncode, 1, false);
    Code_Function_Add("json_decode", F_JsonDecode, 1, false);
}
