#include "runner/foundation/byte_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "runner/foundation/console.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"

namespace {

constexpr int64_t kInflateChunk = 16384;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A game file by name: the save area first, then the bundle.
uint8_t* ReadWholeFile(const char* name, int64_t* size)
{
    *size = 0;
    int length = 0;
    auto* bytes = static_cast<uint8_t*>(Game_Hooks().ReadGameFile(name, &length, INT32_MAX));
    if (bytes != nullptr) *size = length;
    return bytes;
}

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    return MemoryManager::AllocCleared(static_cast<uint64_t>(items) * size, true);
}

void ZFree(voidpf, voidpf block)
{
    MemoryManager::Free(block);
}

uint64_t LoadLE(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

void StoreLE(uint8_t* bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

CStream::~CStream()
{
    if (!external) MemoryManager::Free(data);
}

void CStream::Delete(CStream* stream)
{
    delete stream;
}

int64_t CStream::Remaining() const
{
    if (data == nullptr || position < 0 || position >= size) return 0;
    return size - position;
}

bool CStream::Reserve(int64_t n)
{
    if (n < 0 || position < 0 || position > std::numeric_limits<int64_t>::max() - n) return false;
    if (size - position >= n) return true;
    // Someone else's buffer cannot be grown.
    if (external) return false;
    const int64_t capacity = std::max(size > std::numeric_limits<int64_t>::max() / 2 ? size : 2 * size, position + n);
    auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(data, static_cast<uint64_t>(capacity)));
    if (grown == nullptr) return false;
    // The block may have been larger than the size already (after FromHex):
    // the bytes past the old size are not necessarily zero.
    std::memset(grown + size, 0, static_cast<size_t>(capacity - size));
    data = grown;
    size = capacity;
    return true;
}

int64_t CStream::WriteBuffer(const void* bytes, int64_t n)
{
    if (n <= 0 || bytes == nullptr || !Reserve(n)) return 0;
    std::memcpy(data + position, bytes, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t CStream::ReadBuffer(void* bytes, int64_t n)
{
    if (bytes == nullptr) return 0;
    n = std::min(n, Remaining());
    if (n <= 0) return 0;
    std::memcpy(bytes, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t CStream::ReadPadded(uint8_t* out, int64_t n)
{
    const int64_t got = ReadBuffer(out, n);
    std::memset(out + got, 0, static_cast<size_t>(n - got));
    return got;
}

void CStream::WriteInteger(int32_t value)
{
    if (!Reserve(4)) return;
    StoreLE(data + position, static_cast<uint32_t>(value), 4);
    position += 4;
}

void CStream::WriteInt64(int64_t value)
{
    if (!Reserve(8)) return;
    StoreLE(data + position, static_cast<uint64_t>(value), 8);
    position += 8;
}

void CStream::WriteReal(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInt64(static_cast<int64_t>(bits));
}

void CStream::WriteString(const char* text)
{
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    if (!Reserve(4)) return;
    StoreLE(data + position, n, 4);
    position += 4;
    if (n > 0) WriteBuffer(text, static_cast<int64_t>(n));
}

// A number that starts before the end but would pass it takes the bytes that
// remain and zeros for the rest, like the count of a string; the position
// stops at the end.
int32_t CStream::ReadInteger()
{
    uint8_t bytes[4];
    if (ReadPadded(bytes, 4) == 0) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(LoadLE(bytes, 4)));
}

int64_t CStream::ReadInt64()
{
    uint8_t bytes[8];
    if (ReadPadded(bytes, 8) == 0) return 0;
    return static_cast<int64_t>(LoadLE(bytes, 8));
}

double CStream::ReadReal()
{
    const uint64_t bits = static_cast<uint64_t>(ReadInt64());
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void CStream::ReadString(char*& out)
{
    out = nullptr;
    const int32_t count = ReadInteger();
    if (count <= 0) return;
    // The bytes past the end would read as zeros and so end the text where
    // the stream ends: a damaged count need not allocate more than remains.
    const int64_t copied = std::min<int64_t>(count, Remaining());
    out = static_cast<char*>(MemoryManager::AllocCleared(static_cast<uint64_t>(copied) + 1, true));
    if (out != nullptr) ReadBuffer(out, copied);
}

void CStream::ToHex(char*& out) const
{
    out = nullptr;
    const int64_t count = std::min(position, data != nullptr ? size : 0);
    if (count < 1) return;
    out = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(2 * count + 1), false));
    if (out == nullptr) return;
    static const char kDigits[] = "0123456789ABCDEF";
    for (int64_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 15];
    }
    out[2 * count] = '\0';
}

void CStream::FromHex(const char* text)
{
    if (text == nullptr || text[0] == '\0') return;
    const size_t length = std::strlen(text);
    int64_t pairs = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        if (HexDigit(text[i]) >= 0 && HexDigit(text[i + 1]) >= 0) ++pairs;

    if (pairs > size) {
        if (external) return;
        auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(data, static_cast<uint64_t>(pairs)));
        if (grown == nullptr) return;
        data = grown;
    }
    // As many pairs as were valid are decoded from the start; a digit that is
    // not hexadecimal counts as 0.
    for (int64_t i = 0; i < pairs; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        data[i] = static_cast<uint8_t>(std::max(high, 0) << 4 | std::max(low, 0));
    }
    size = pairs;
    position = 0;
}

void CStream::LoadFile(const char* name)
{
    Free();
    external = false;
    data = nullptr;
    size = 0;
    if (name == nullptr) return;
    int64_t length = 0;
    data = ReadWholeFile(name, &length);
    size = length;
}

void CStream::Free()
{
    if (external) return;
    MemoryManager::Free(data);
    data = nullptr;
    size = 0;
}

int CStream::Inflate(CStream* out)
{
    z_stream zs{};
    zs.zalloc = &ZAlloc;
    zs.zfree = &ZFree;
    int result = inflateInit2(&zs, 15);
    if (result != Z_OK) return result;

    auto input = std::make_unique<uint8_t[]>(kInflateChunk);
    auto output = std::make_unique<uint8_t[]>(kInflateChunk);
    for (;;) {
        const int64_t got = ReadBuffer(input.get(), kInflateChunk);
        if (got == 0) {
            // The input ran out before the end of the zlib stream.
            result = Z_DATA_ERROR;
            break;
        }
        zs.next_in = input.get();
        zs.avail_in = static_cast<uInt>(got);
        do {
            zs.next_out = output.get();
            zs.avail_out = static_cast<uInt>(kInflateChunk);
            result = inflate(&zs, Z_NO_FLUSH);
            if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) goto done;
            const int64_t produced = kInflateChunk - zs.avail_out;
            if (produced > 0 && out->WriteBuffer(output.get(), produced) != produced) {
                result = Z_MEM_ERROR;
                goto done;
            }
            if (result == Z_STREAM_END) {
                result = Z_OK;
                goto done;
            }
        } while (zs.avail_out == 0);
    }
done:
    inflateEnd(&zs);
    return result;
}

CStream* ZDecompressStream(CStream* stream)
{
    const int32_t length = stream->ReadInteger();
    DebugConsole->Output("ZDecompressStream %d\n", length);

    CStream source;
    if (length > 0) {
        // The stored length is data too: a block that claims more bytes than
        // the stream holds is damaged and is not read.
        const int64_t available = std::max<int64_t>(0, stream->size - stream->position);
        if (stream->data == nullptr || length > available) return nullptr;
        source.external = true;
        source.data = stream->data + stream->position;
        source.size = length;
        stream->position += length;
    } else if (length == 0) {
        if (stream->size > 0 && stream->data != nullptr) {
            source.data = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(stream->size), false));
            if (source.data == nullptr) return nullptr;
            std::memcpy(source.data, stream->data, static_cast<size_t>(stream->size));
            source.size = stream->size;
        }
        stream->position = stream->size;
    } else {
        return nullptr;
    }

    auto result = std::make_unique<CStream>();
    if (source.Inflate(result.get()) != Z_OK) return nullptr;
    DebugConsole->Output("Done ZDecompressStream\n");
    // Capacity becomes the count of inflated bytes, so reads stop at the end
    // of the data.
    result->size = result->position;
    result->position = 0;
    return result.release();
}
