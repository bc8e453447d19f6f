// Buffers over PCM samples in memory, and the RIFF WAVE reader in front of
// them. The samples are never copied: the buffer points into the caller's
// bytes.

#include <cstring>

#include "runner/audio/library/al_internal.h"

namespace {

uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

ALuint AL_BufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, uint32_t rate)
{
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (g_AudioLibrary.error.load(std::memory_order_relaxed) != AL_NO_ERROR) return 0;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return 0;
    const ALenum format = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                        : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    // The rate goes through a float; a rate no int holds stays the largest.
    const float asFloat = static_cast<float>(rate);
    const ALsizei frequency = asFloat >= 2147483647.0f ? 2147483647 : static_cast<ALsizei>(asFloat);
    alBufferData(name, format, data, size, frequency);
    if (g_AudioLibrary.error.load(std::memory_order_relaxed) != AL_NO_ERROR) return 0;
    return name;
}

ALuint AL_BufferFromWAV(const void* data, int32_t size)
{
    if (data == nullptr || size < 12) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return 0;
    const uint64_t end = static_cast<uint64_t>(size);
    uint64_t at = 12;
    bool haveFormat = false;
    int32_t channels = 0, bits = 0;
    uint32_t rate = 0;
    while (at + 8 <= end) {
        const uint8_t* id = bytes + at;
        const uint64_t length = Read32(bytes + at + 4);
        const uint64_t body = at + 8;
        if (length > end - body) return 0;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (length < 16) return 0;
            if (Read16(bytes + body) != 1) return 0;
            channels = Read16(bytes + body + 2);
            rate = Read32(bytes + body + 4);
            bits = Read16(bytes + body + 14);
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat) return 0;
            return AL_BufferFromPCM(bytes + body, static_cast<int32_t>(length), channels, bits, rate);
        }
        // A chunk of odd size is followed by a pad byte.
        at = body + length + (length & 1);
    }
    return 0;
}
