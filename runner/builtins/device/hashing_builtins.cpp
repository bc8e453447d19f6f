/*
 * Turns script texts and files into Base64 text or hexadecimal digests. Each digest builtin picks
 * a digest type and passes it to a shared template, which gathers the bytes, feeds them through
 * Update and writes the result with Text. The templates differ only in where the bytes come from:
 * the text as it stands, its UTF-16 form, or a file of the save area or the bundle. Nothing is
 * kept between calls, since each one builds its own digest on the stack.
 */
#include "runner/builtins/device/hashing_builtins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/digest.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/text_encoding.h"

namespace {

// The files are fed to the digests in blocks of this size.
constexpr size_t kFileBlock = 2048;

// The argument as text ("" when the getter reported an error).
const char* TextArg(RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    return text != nullptr ? text : "";
}

// The shape the templates below expect of a digest: construction starts it, Update may be called
// repeatedly, and Text comes once, last, because it finalises the context. A further digest type
// needs the same three parts.
struct MD5Digest {
    MD5Context context;
    MD5Digest() { MD5_Init(&context); }
    void Update(const uint8_t* bytes, size_t count)
    {
        // The context counts in 32-bit steps.
        while (count > 0) {
            // Steps stop at 1 GiB so that the cast to 32 bits loses nothing: 2.5 GiB goes in as 1,
            // 1 and 0.5 GiB.
            const uint32_t step = count > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(count);
            MD5_Update(&context, bytes, step);
            bytes += step;
            count -= step;
        }
    }
    void Text(RValue* out)
    {
        MD5_Final(&context);
        char text[33] = {};
        // Each call writes two digits and a terminator, which the next call overwrites; the last
        // one lands on index 32, the end of the buffer.
        for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", context.digest[i]);
        builtin::SetText(out, text);
    }
};

struct SHA1Digest {
    SHA1Context context;
    SHA1Digest() { SHA1_Init(&context); }
    void Update(const uint8_t* bytes, size_t count) { SHA1_Update(&context, bytes, count); }
    void Text(RValue* out)
    {
        SHA1_Final(&context);
        // Five words of eight digits make 40 characters, and %08x keeps leading zeros. The words
        // are printed as numbers, so the machine's byte order does not matter.
        char text[45] = {};
        for (int i = 0; i < 5; ++i)
            std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(context.state[i]));
        builtin::SetText(out, text);
    }
};

template <typename Digest>
void DigestUTF8(RValue& result, RValue* args)
{
    const char* text = TextArg(args);
    Digest d;
    d.Update(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    d.Text(&result);
}

template <typename Digest>
void DigestUnicode(RValue& result, RValue* args)
{
    const char* text = TextArg(args);
    const std::vector<uint8_t> bytes = Hashing_UTF16Bytes(text, std::strlen(text));
    Digest d;
    d.Update(bytes.data(), bytes.size());
    d.Text(&result);
}

// The digest of a game's file: the save area's copy first, then the
// bundle's. False (and nothing digested) when the name is in neither area
// or the file cannot be opened.
template <typename Digest>
bool DigestFile(const char* name, Digest* d)
{
    // The save area decides alone once it has the name: if its copy cannot be opened, the bundle
    // is not tried.
    if (LoadSave_SaveFileExists(name)) {
        FILE* file = LoadSave_fopenUTF8(LoadSave_SavePath(name).c_str(), "rb");
        if (file == nullptr) return false;
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        uint8_t block[kFileBlock];
        // A negative size from ftell counts as 0, as the cast would otherwise make it huge. A file
        // of 5000 bytes is read as 2048, 2048 and 904; a read of nothing ends the loop, so a file
        // that shrank meanwhile cannot hold it.
        for (size_t left = size > 0 ? static_cast<size_t>(size) : 0; left > 0;) {
            const size_t n = std::fread(block, 1, left < kFileBlock ? left : kFileBlock, file);
            if (n == 0) break;
            d->Update(block, n);
            left -= n;
        }
        std::fclose(file);
        return true;
    }
    if (LoadSave_BundleFileExists(name)) {
        int size = 0;
        void* bytes = LoadSave_ReadFile(LoadSave_BundlePath(name).c_str(), &size);
        if (bytes == nullptr) return false;
        d->Update(static_cast<const uint8_t*>(bytes), static_cast<size_t>(size));
        // The buffer from LoadSave_ReadFile is the caller's and goes back through the memory
        // manager.
        MemoryManager::Free(bytes);
        return true;
    }
    return false;
}

template <typename Digest>
void DigestFileBuiltin(RValue& result, RValue* args)
{
    Digest d;
    // An empty file still gets a real digest, so the empty text means only that no file could be
    // read.
    if (DigestFile(TextArg(args), &d))
        d.Text(&result);
    else
        builtin::SetText(&result, "");
}

} // namespace

std::vector<uint8_t> Hashing_UTF16Bytes(const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * length);
    for (size_t i = 0; i < length;) {
        const uint8_t lead = s[i];
        uint16_t unit;
        if (lead < 0x80) {
            unit = lead;
            i += 1;
        } else if ((lead & 0x20) == 0) {
            if (length - i < 2) break;
            // The bytes C3 A9 give (3 << 6) | 29 hex, which is 00E9, stored as E9 00.
            unit = static_cast<uint16_t>(((lead & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else {
            if (length - i < 3) break;
            // The cast to 16 bits drops the lead byte's upper four bits: E2 82 AC gives 2000 | 80
            // | 2C hex, which is 20AC, stored as AC 20.
            unit = static_cast<uint16_t>((lead << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        }
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

void F_Base64_Encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = TextArg(args);
    const size_t length = std::strlen(text);
    // Every started group of three bytes takes four characters, plus one for the terminator: 5
    // bytes need 4 * 2 + 1 = 9.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(text), static_cast<int>(length), out.data());
    builtin::SetText(&result, out.c_str());
}

void F_Base64_Decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = TextArg(args);
    // Four characters decode to at most three bytes, so the extra four stay zero and end the text:
    // 8 characters give at most 6 bytes in a buffer of 10.
    const size_t capacity = std::strlen(text) * 3 / 4 + 4;
    std::vector<uint8_t> out(capacity, 0);
    Base64_Decode(text, static_cast<int>(capacity), out.data(), true);
    // The text ends at the first zero byte of what was decoded.
    builtin::SetText(&result, reinterpret_cast<const char*>(out.data()));
}

void F_MD5_StringUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DigestUnicode<MD5Digest>(result, args);
}
void F_MD5_StringUTF8(RValue& result, CInstance*, CInstance*, int, RValue* args) { DigestUTF8<MD5Digest>(result, args); }
void F_MD5_File(RValue& result, CInstance*, CInstance*, int, RValue* args) { DigestFileBuiltin<MD5Digest>(result, args); }
void F_SHA1_StringUnicode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DigestUnicode<SHA1Digest>(result, args);
}
void F_SHA1_StringUTF8(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DigestUTF8<SHA1Digest>(result, args);
}
void F_SHA1_File(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DigestFileBuiltin<SHA1Digest>(result, args);
}
