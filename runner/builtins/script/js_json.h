#pragma once
// The JSON object of the script object runtime: JSON.parse through json-c's
// tokener, JSON.stringify through the data structures' JSON writer, and the
// conversion of script objects that both JSON writers use (their enumerable
// own properties, accessors as the empty object that holds the pair, no
// getter called).

struct RValue;
struct json_object;
class CInstance;
class ZVObjectBase;

// Makes the JSON object and puts it on the global object as "JSON".
void JS_JSON_Init();
void JS_JSON_parse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_JSON_stringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A new json-c object (reference count 1, the caller's) of a script
// object's enumerable own properties.
json_object* JS_ObjectToJSON(ZVObjectBase* object);
// out (which owns nothing) becomes the script value of a JSON value: plain
// Objects for objects, Arrays for arrays; other types leave it unchanged.
void JS_JSONToValue(json_object* json, RValue* out);

// Gives the data structures' JSON converters their script-object case.
void JS_JSON_InstallHooks();
