#include "runner/data/ds_map_secure.h"

#include <json-c/json.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "runner/foundation/text_encoding.h"
#include "runner/data/buffer.h"
#include "runner/data/json_builtins.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/digest.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

DsMapSecureState g_DsMapSecure;

namespace {

constexpr size_t kStampLength = 80;

// The 40 hexadecimal characters of the SHA-1 digest of the bytes.
std::string Sha1Hex(const std::string& bytes)
{
    SHA1Context context;
    SHA1_Init(&context);
    SHA1_Update(&context, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    SHA1_Final(&context);
    std::string hex;
    char word[9];
    for (uint32_t s : context.state) {
        std::snprintf(word, sizeof word, "%08x", s);
        hex += word;
    }
    return hex;
}

std::string FirstLine(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

// The machine's id (systemd's, else the D-Bus one) and the user: two users of
// one machine are two devices, so neither loads the other's maps.
std::string DeviceIdentity()
{
    std::string machine = FirstLine("/etc/machine-id");
    if (machine.empty()) machine = FirstLine("/var/lib/dbus/machine-id");
    if (machine.empty()) {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) machine = host;
    }
    return "device:" + machine + "/user:" + std::to_string(getuid());
}

// The stamp followed by the Base64 of the map's JSON text ("{ }" when the
// index names no map).
std::string SecureText(int32_t map)
{
    char* json = JSON_EncodeDsMap(map);
    const char* text = json != nullptr ? json : "{ }";
    const int length = static_cast<int>(std::strlen(text));
    std::string out = DsMap_DeviceStamp();
    std::string encoded(static_cast<size_t>(4 * ((length + 2) / 3) + 1), '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(text), length, encoded.data());
    out.append(encoded.c_str());
    MemoryManager::Free(json);
    return out;
}

bool IsBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Whether the text is whole standard Base64: groups of four characters from
// the alphabet, with "=" padding only at the very end.
bool IsWholeBase64(const char* text, size_t length)
{
    if (length == 0 || length % 4 != 0) return false;
    size_t padding = 0;
    while (padding < 2 && text[length - 1 - padding] == '=') ++padding;
    for (size_t i = 0; i < length - padding; ++i)
        if (!IsBase64Character(text[i])) return false;
    return true;
}

// A new map of stamped text (bytes[length] is a zero byte), or -1 when the
// stamp differs, the rest is not whole Base64 or its text is not a JSON
// object, or its JSON text does not fit in memory.
int32_t MapOfSecureText(const char* bytes, size_t length)
{
    const std::string& stamp = DsMap_DeviceStamp();
    if (length < kStampLength || std::memcmp(bytes, stamp.data(), kStampLength) != 0) return -1;
    const char* encoded = bytes + kStampLength;
    const size_t encodedLength = length - kStampLength;
    // Whole Base64 holds no zero byte: Base64_Decode stops at the one after
    // it.
    if (!IsWholeBase64(encoded, encodedLength)) return -1;
    const size_t capacity = encodedLength / 4 * 3 + 1;
    auto* json = static_cast<char*>(MemoryManager::AllocCleared(capacity, true));
    if (json == nullptr) {
        DebugConsole->Output("ds_map_secure_load: a map text of %zu bytes does not fit in memory\n", capacity);
        return -1;
    }
    const int decoded = Base64_Decode(encoded, static_cast<int>(capacity), reinterpret_cast<uint8_t*>(json), true);
    // A zero byte inside would cut the JSON text short.
    const bool uncut = decoded > 0 && std::strlen(json) == static_cast<size_t>(decoded);
    json_tokener* tokener = uncut ? json_tokener_new() : nullptr;
    if (tokener == nullptr) {
        MemoryManager::Free(json);
        return -1;
    }
    json_object* parsed = json_tokener_parse_ex(tokener, json, decoded);
    const bool whole = json_tokener_get_error(tokener) == json_tokener_success &&
                       json_tokener_get_parse_end(tokener) == static_cast<size_t>(decoded);
    json_tokener_free(tokener);
    MemoryManager::Free(json);
    int32_t index = -1;
    if (whole && parsed != nullptr && json_object_get_type(parsed) == json_type_object) index = JSON_NewDsMap(parsed);
    json_object_put(parsed);
    return index;
}

} // namespace

void DsMap_SetSecureMapsAvailable(bool available) { g_DsMapSecure.available = available; }

bool DsMap_SecureMapsAvailable() { return g_DsMapSecure.available; }

const std::string& DsMap_DeviceStamp()
{
    if (g_DsMapSecure.stamp.empty()) {
        // One digest is 40 characters: the second hashes the first with the
        // identity again.
        const std::string identity = DeviceIdentity();
        const std::string first = Sha1Hex(identity);
        g_DsMapSecure.stamp = first + Sha1Hex(first + identity);
    }
    return g_DsMapSecure.stamp;
}

void F_DsMapSecureSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t map = Arg_GetInt32(args, 0);
    const char* name = Arg_GetString(args, 1);
    const std::string text = SecureText(map);
    const bool written = name != nullptr && LoadSave_WriteFile(name, text.data(), static_cast<int>(text.size()));
    SetReal(&result, written ? 0 : -1);
}

void F_DsMapSecureSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t map = Arg_GetInt32(args, 0);
    const int32_t buffer = Arg_GetInt32(args, 1);
    const std::string text = SecureText(map);
    RValue value = RValue_Undefined();
    ZVCreateString(&value, text.c_str());
    const int32_t written = ZVTESL_BUFFER_Write(buffer, eBuffer_Text, value);
    RValue_Release(&value);
    SetReal(&result, written);
}

void F_DsMapSecureLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* name = Arg_GetString(args, 0);
    if (name == nullptr || name[0] == '\0') return;
    // A file the game saved is found in the save area, one it shipped with in
    // the bundle.
    const std::string path = LoadSave_SaveFileExists(name) ? LoadSave_SavePath(name) : LoadSave_BundlePath(name);
    if (path.empty()) return;
    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (bytes == nullptr) return;
    const int32_t index = MapOfSecureText(static_cast<const char*>(bytes), static_cast<size_t>(size));
    MemoryManager::Free(bytes);
    SetReal(&result, index);
}

void F_DsMapSecureLoadBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const int32_t index = Arg_GetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        ZVError("Illegal Buffer Index %d", index);
        return;
    }
    char* text = buffer->ReadString();
    if (text == nullptr) return;
    const int32_t map = MapOfSecureText(text, std::strlen(text));
    MemoryManager::Free(text);
    SetReal(&result, map);
}
