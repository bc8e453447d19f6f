#include "runner/builtins/script/js_json.h"

#include <json-c/json.h>

#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "runner/data/json_builtins.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/js_conversions.h"
#include "runner/interpreter/script_exception.h"
#include "runner/objects/context_stack.h"
#include "runner/objects/js_array.h"
#include "runner/objects/js_function.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"

namespace {

const char* NameText(const RValue* name)
{
    return name->pRefString != nullptr && name->pRefString->Text() != nullptr ? name->pRefString->Text() : "";
}

// A member's value as the object holds it: through its get-own-property
// hook chain, else along its prototypes; no getter is called. Borrowed.
RValue MemberValue(ZVObjectBase* object, const char* name)
{
    RValue value = RValue_Unset();
    JS_CallGetOwnProperty(object, &value, name);
    if (RValue_Kind(&value) == VALUE_UNSET && object->m_prototype != nullptr)
        JS_GetProperty(object->m_prototype, &value, name);
    return value;
}

// Calls visit(name, value) for each enumerable own property, the elements
// of an Array or Arguments object after the named ones.
template <typename Visit>
void ForEachMember(ZVObjectBase* object, Visit visit)
{
    CPropertyIterator names(object, RVALUE_ATTR_ENUMERABLE, false);
    RValue name = RValue_Unset();
    while (names.Next(&name)) {
        const char* text = NameText(&name);
        const RValue value = MemberValue(object, text);
        visit(text, &value);
    }
    RValue_Release(&name);
}

json_object* ObjectToJsonOnPath(ZVObjectBase* object, JsonPath& path)
{
    json_object* json = json_object_new_object();
    ForEachMember(object, [&](const char* name, const RValue* value) {
        json_object_object_add(json, name, JSON_FromValueOnPath(value, path));
    });
    return json;
}

// The spaced form: "{ }" when empty, else { "a": 1.000000, "b": true }.
void WriteObjectOnPath(std::string& out, ZVObjectBase* object, JsonPath& path)
{
    out += '{';
    bool first = true;
    ForEachMember(object, [&](const char* name, const RValue* value) {
        out += first ? " " : ", ";
        first = false;
        JSON_WriteString(out, name, path);
        out += ": ";
        JSON_WriteValueOnPath(out, value, path);
    });
    out += " }";
}

void SetResult(RValue& result, const RValue& value)
{
    RValue_Release(&result);
    result = value;
}

// The text with ".0" after each integer that json-c would read as a 64-bit
// integer and lose: "-0" (its sign) and integers of more than 15 digits
// (past 2^63 they stop at the largest int64). Read as doubles they keep
// what a number of that text means. Strings and the comments json-c takes
// are stepped over. False, the text unchanged, when nothing needed it;
// `at` holds the original positions after which ".0" went in.
bool WidenIntegers(const char* text, size_t length, std::string* widened, std::vector<size_t>* at)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isWord = [&](char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.'; };
    size_t i = 0;
    while (i < length) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < length && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
            ++i;
        } else if (c == '/' && i + 1 < length && text[i + 1] == '*') {
            const char* end = std::strstr(text + i + 2, "*/");
            i = end != nullptr ? static_cast<size_t>(end - text) + 2 : length;
        } else if (c == '/' && i + 1 < length && text[i + 1] == '/') {
            while (i < length && text[i] != '\n') ++i;
        } else if ((c == '-' || isDigit(c)) && (i == 0 || !isWord(text[i - 1]))) {
            const size_t start = i;
            const bool negative = c == '-';
            if (negative) ++i;
            const size_t digits = i;
            while (i < length && isDigit(text[i])) ++i;
            const size_t count = i - digits;
            const bool whole = count > 0 && (i == length || (text[i] != '.' && text[i] != 'e' && text[i] != 'E' && !isWord(text[i])));
            bool zero = true;
            for (size_t k = digits; k < i; ++k) zero = zero && text[k] == '0';
            if (whole && (count > 15 || (negative && zero))) at->push_back(i);
            if (i == start) ++i;
        } else {
            ++i;
        }
    }
    if (at->empty()) return false;
    widened->reserve(length + 2 * at->size());
    size_t from = 0;
    for (size_t end : *at) {
        widened->append(text + from, end - from);
        widened->append(".0");
        from = end;
    }
    widened->append(text + from, length - from);
    return true;
}

// A position in the widened text as a position in the original one.
size_t OriginalOffset(size_t offset, const std::vector<size_t>& at)
{
    size_t shift = 0;
    for (size_t end : at) {
        if (end + shift >= offset) break;
        shift += std::min<size_t>(2, offset - (end + shift));
    }
    return offset - shift;
}

} // namespace

json_object* JS_ObjectToJSON(ZVObjectBase* object)
{
    RValue value;
    value.pObj = object;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    json_object* json = JSON_FromRValue(&value);
    return json != nullptr ? json : json_object_new_object();
}

void JS_JSONToValue(json_object* json, RValue* out)
{
    switch (json != nullptr ? json_object_get_type(json) : json_type_null) {
    case json_type_object: {
        JS_NewPlainObject(out);
        ZVObjectBase* object = out->pObj;
        ContextStack_Push(object);
        json_object_object_foreach(json, name, member)
        {
            RValue value = RValue_Undefined();
            JS_JSONToValue(member, &value);
            if (RValue* cell = ZVObjectBase::GetVarByName(object, name)) {
                RValue_Assign(cell, &value);
                cell->flags = JS_ATTRIBUTES;
            }
            RValue_Release(&value);
        }
        ContextStack_Pop();
        return;
    }
    case json_type_array: {
        const size_t n = json_object_array_length(json);
        if (!JS_NewArray(out, static_cast<uint32_t>(n))) return;
        ZVObjectBase* array = out->pObj;
        ContextStack_Push(array);
        for (size_t i = 0; i < n; ++i) {
            RValue value = RValue_Undefined();
            JS_JSONToValue(json_object_array_get_idx(json, i), &value);
            // The store is read again: converting an element may allocate.
            if (ZVObjectBase* store = JS_Array_Store(array); store != nullptr && i < static_cast<size_t>(store->m_slotCount)) {
                RValue* element = &store->m_slots[i];
                RValue_Assign(element, &value);
                element->flags = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;
            }
            RValue_Release(&value);
        }
        ContextStack_Pop();
        return;
    }
    default: JSON_ToRValue(json, out); return;
    }
}

void JS_JSON_parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue undefined = RValue_Undefined();
    RValue text = RValue_Unset();
    const int32_t code = F_JS_ToString(&text, argc > 0 ? &args[0] : &undefined);
    if (code == JS_RESULT_UNWINDING) return;
    if (code != JS_RESULT_OK || RValue_Kind(&text) != VALUE_STRING) {
        RValue_Release(&text);
        JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        return;
    }
    const char* original = NameText(&text);
    const size_t length = std::strlen(original);
    // Integers json-c would lose are read as doubles: a number past 2^63
    // keeps its size, and -0 its sign.
    std::string widened;
    std::vector<size_t> insertions;
    const bool wide = WidenIntegers(original, length, &widened, &insertions);
    const char* bytes = wide ? widened.c_str() : original;
    const size_t parsedLength = wide ? widened.size() : length;
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) {
        RValue_Release(&text);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    // The terminating NUL goes with the text: it ends a bare literal or
    // number at the end, which the tokener would otherwise wait to see
    // continued.
    json_object* parsed = json_tokener_parse_ex(tokener, bytes, static_cast<int>(parsedLength + 1));
    const size_t offset = OriginalOffset(json_tokener_get_parse_end(tokener), insertions);
    const json_tokener_error error = json_tokener_get_error(tokener);
    // Freed on every path, so a parse that fails every frame leaks nothing.
    json_tokener_free(tokener);
    RValue_Release(&text);
    if (offset < length) {
        json_object_put(parsed);
        JS_ThrowSyntaxError("JSON.parse - unexpected non-whitespace character at pos %d of input", static_cast<int>(offset));
        return;
    }
    if (error != json_tokener_success) {
        json_object_put(parsed);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    RValue value = RValue_Undefined();
    JS_JSONToValue(parsed, &value);
    json_object_put(parsed);
    SetResult(result, value);
}

void JS_JSON_stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue undefined = RValue_Undefined();
    const std::string text = JSON_Stringify(argc > 0 ? &args[0] : &undefined);
    RValue_Release(&result);
    ZVCreateString(&result, text.c_str());
}

void JS_JSON_Init()
{
    if (g_pGlobal == nullptr) return;
    RValue value = RValue_Undefined();
    JS_NewPlainObject(&value);
    ZVObjectBase* json = value.pObj;
    ContextStack_Push(json);
    json->m_className = "JSON";
    const uint32_t attributes = RVALUE_ATTR_CONFIGURABLE | RVALUE_ATTR_WRITABLE;
    json->AddObject("parse", JS_NewBuiltinFunction(JS_JSON_parse, 0), attributes);
    json->AddObject("stringify", JS_NewBuiltinFunction(JS_JSON_stringify, 0), attributes);
    g_pGlobal->AddObject("JSON", json, 0);
    ContextStack_Pop();
}

void JS_JSON_InstallHooks()
{
    g_JsonObjectHooks.toJson = ObjectToJsonOnPath;
    g_JsonObjectHooks.write = WriteObjectOnPath;
}
