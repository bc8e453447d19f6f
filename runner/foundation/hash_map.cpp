/*
 * Hashes a byte range in three stages: whole four-byte blocks, then a tail of up to three bytes,
 * then the length and a final mix.
 */
#include "runner/foundation/hash_map.h"

namespace {

inline uint32_t Rotl32(uint32_t x, int r)
{
    return (x << r) | (x >> (32 - r));
}

} // namespace

uint32_t MurmurHash3_x86_32(const void* key, int length, uint32_t seed)
{
    const auto* data = static_cast<const uint8_t*>(key);
    const int blocks = length / 4;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;
    uint32_t h1 = seed;

    for (int i = 0; i < blocks; ++i) {
        uint32_t k1;
        // Copying with memcpy allows a key at any alignment.
        std::memcpy(&k1, data + i * 4, 4);
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = Rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }

    const uint8_t* tail = data + blocks * 4;
    uint32_t k1 = 0;
    // Length 7 gives one block and enters at case 3, which falls through so that all three tail
    // bytes gather in k1 before it is mixed.
    switch (length & 3) {
    case 3: k1 ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = Rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    h1 ^= static_cast<uint32_t>(length);
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}
