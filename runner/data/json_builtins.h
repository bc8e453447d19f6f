#pragma once
// json_encode and json_decode: ds_maps with their nested maps and lists as
// JSON text, and JSON text as new ds_maps and ds_lists.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RValue;
struct json_object;
class ZVObjectBase;

// The containers (maps, lists, arrays, script objects) open on the path of
// a conversion under way; its length is the nesting depth. A container met
// again on the path, or one past the depth bound, is written as null, so a
// container that holds itself ends.
struct JsonPath {
    std::vector<const void*> open;
    // JSON.stringify's form instead of json-c's: doubles with "%lf", a form
    // feed as \u000c.
    bool scriptForm = false;

    // Opens the container when it may open here (true), else false.
    bool Open(const void* container);
    void Close() { open.pop_back(); }
};

// What the converters need of the script object runtime (installed by the
// interpreter): a script object's JSON object, and its text written onto
// out, each converting the members with the functions below on the same
// path.
struct JsonObjectHooks {
    json_object* (*toJson)(ZVObjectBase* object, JsonPath& path) = nullptr;
    void (*write)(std::string& out, ZVObjectBase* object, JsonPath& path) = nullptr;
};
extern JsonObjectHooks g_JsonObjectHooks;

// One value of a conversion under way (the caller holds the data-structure
// lock).
json_object* JSON_FromValueOnPath(const RValue* value, JsonPath& path);
void JSON_WriteValueOnPath(std::string& out, const RValue* value, JsonPath& path);
// A text as a JSON string (quoted and escaped in the path's form) onto out.
void JSON_WriteString(std::string& out, const char* text, const JsonPath& path);
// The text of a value as JSON.stringify writes it: objects and arrays in
// the spaced form, doubles with "%lf"; under the data-structure lock.
std::string JSON_Stringify(const RValue* value);
// A scalar JSON value (null, boolean, double, int, string; none counts as
// null) as a script value in out; false, out unchanged, for containers.
bool JSON_ToRValue(json_object* json, RValue* out);

// A new JSON value of a script value (null for JSON null). Containers are
// followed through their nesting marks; a container met again on the path
// being converted gives JSON null, so a map that holds itself ends.
json_object* JSON_FromRValue(const RValue* value);
// The JSON text of a map (the caller frees it, memory manager), or null when
// the index names no map.
char* JSON_EncodeDsMap(int32_t index);
// A new ds_map of a JSON object; its index.
int32_t JSON_NewDsMap(json_object* object);
// The new ds_map of a text, as json_decode reads one: a JSON object's
// members; an array, or text that is not a JSON object, under "default".
int32_t JSON_DecodeText(const char* text);

// Registers json_encode and json_decode (flag 0).
void InitJsonFunctions();
