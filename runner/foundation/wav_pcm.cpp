/*
 * Walks the chunks of an in-memory RIFF WAVE image, remembers the format chunk's fields and stops
 * at the first data chunk. The samples are not copied, so the result is valid only while the
 * caller's bytes are.
 */
#include "runner/foundation/wav_pcm.h"

#include <cstring>

namespace {

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

bool Wav_FindPcm(const void* data, int32_t size, WavPcm* pcm)
{
    if (data == nullptr || size < 12 || pcm == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
    const uint64_t end = static_cast<uint64_t>(size);
    uint64_t at = 12;
    bool haveFormat = false;
    // Filled locally, so a failed walk leaves the caller's pcm untouched.
    WavPcm found;
    while (at + 8 <= end) {
        const uint8_t* id = bytes + at;
        const uint64_t length = Read32(bytes + at + 4);
        const uint64_t body = at + 8;
        // The loop condition keeps body at or below end, so the subtraction cannot wrap; passing
        // also means that length fits the int32_t size.
        if (length > end - body) return false;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (length < 16 || Read16(bytes + body) != 1) return false;
            found.channels = Read16(bytes + body + 2);
            found.rate = Read32(bytes + body + 4);
            found.bits = Read16(bytes + body + 14);
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat) return false;
            found.samples = bytes + body;
            found.size = static_cast<int32_t>(length);
            *pcm = found;
            return true;
        }
        // A chunk of odd size is followed by a pad byte.
        at = body + length + (length & 1);
    }
    return false;
}
