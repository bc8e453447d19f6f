#pragma once
// json_encode and json_decode: ds_maps with their nested maps and lists as
// JSON text, and JSON text as new ds_maps and ds_lists.

#include <cstdint>

struct RValue;
struct json_object;

// A new JSON value of a script value (null for JSON null). Containers are
// followed through their nesting marks; a container met again on the path
// being converted gives JSON null, so a map that holds itself ends.
json_object* JSON_FromRValue(const RValue* value);
// The JSON text of a map (the caller frees it, memory manager), or null when
// the index names no map.
char* JSON_EncodeDsMap(int32_t index);
// A new ds_map of a JSON object; its index.
int32_t JSON_NewDsMap(json_object* object);

// Registers json_encode and json_decode (flag 0).
void InitJsonFunctions();
