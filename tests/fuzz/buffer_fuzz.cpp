// Feeds arbitrary bytes to the buffer readers of outside data, called by a
// running game as its code calls them:
//   0: buffer_decompress of a buffer holding the bytes; what it gives must
//      come back whole through buffer_compress and buffer_decompress;
//   1: buffer_base64_decode of the text;
//   2: buffer_base64_decode_ext of the text into a buffer of each type and
//      of a small size, at an offset that may lie outside it.
// Input: a selector byte (byte % 3; for 2, bits 2-3 give the buffer type),
// for 2 a size byte and a signed offset byte, then the bytes or the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/data/buffer.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

using fuzz_game::CallReal;
using fuzz_game::CallText;
using fuzz_game::Do;
using fuzz_game::Real;
using fuzz_game::Text;

constexpr double kGrow = 1;

void Decompress(const uint8_t* data, size_t size)
{
    const double packed = CallReal("buffer_create", {Real(static_cast<double>(size)), Real(kGrow), Real(1)});
    IBuffer* buffer = Buffer_Get(static_cast<int32_t>(packed));
    if (buffer == nullptr) abort();
    buffer->WriteBytes(data, 1, static_cast<int32_t>(size));
    const double unpacked = CallReal("buffer_decompress", {Real(packed)});
    if (unpacked >= 0) {
        const double length = CallReal("buffer_get_size", {Real(unpacked)});
        const double again = CallReal("buffer_compress", {Real(unpacked), Real(0), Real(length)});
        const double back = again >= 0 ? CallReal("buffer_decompress", {Real(again)}) : -1;
        const IBuffer* a = Buffer_Get(static_cast<int32_t>(unpacked));
        const IBuffer* b = back >= 0 ? Buffer_Get(static_cast<int32_t>(back)) : nullptr;
        if (a == nullptr || b == nullptr || a->GetUsedSize() != b->GetUsedSize() ||
            std::memcmp(a->GetData(), b->GetData(), static_cast<size_t>(a->GetUsedSize())) != 0) {
            std::fprintf(stderr, "buffer_decompress: the decompressed bytes do not come back through buffer_compress\n");
            abort();
        }
        Do("buffer_delete", {Real(unpacked)});
        if (again >= 0) Do("buffer_delete", {Real(again)});
        Do("buffer_delete", {Real(back)});
    }
    Do("buffer_delete", {Real(packed)});
}

void Base64(const std::string& text)
{
    const double decoded = CallReal("buffer_base64_decode", {Text(text)});
    if (decoded >= 0) {
        const double length = CallReal("buffer_get_size", {Real(decoded)});
        CallText("buffer_base64_encode", {Real(decoded), Real(0), Real(length)});
        Do("buffer_delete", {Real(decoded)});
    }
}

void Base64Ext(int type, int size, int offset, const std::string& text)
{
    const double buffer = CallReal("buffer_create", {Real(size), Real(type), Real(1)});
    if (buffer < 0) return;
    Do("buffer_base64_decode_ext", {Real(buffer), Text(text), Real(offset)});
    const double length = CallReal("buffer_get_size", {Real(buffer)});
    CallText("buffer_base64_encode", {Real(buffer), Real(0), Real(length)});
    Do("buffer_delete", {Real(buffer)});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once =
        (fuzz_game::Start("buffer-fuzz", "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"), true);
    (void)once;
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t selector = data[0];
    switch (selector % 3) {
    case 0:
        if (size > 1) Decompress(data + 1, size - 1);
        break;
    case 1:
        Base64(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        break;
    default:
        if (size < 3) break;
        Base64Ext((selector >> 2) & 3, data[1], static_cast<int8_t>(data[2]),
                  std::string(reinterpret_cast<const char*>(data + 3), size - 3));
        break;
    }
    ErrorFlag = false;
    return 0;
}
