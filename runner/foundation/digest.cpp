/*
 * Computes MD5, SHA-1 and CRC-32 over bytes that may arrive in pieces. For the two digests a
 * caller runs Init, then Update as often as needed, then Final once; a 64-byte block in the
 * context carries the incomplete part of the message from one Update to the next. Final writes its
 * padding through that same block, so a context needs a new Init before it hashes another message.
 * The CRC has no context: the running value goes in and the new one comes back.
 */
#include "runner/foundation/digest.h"

#include <cstring>

#include <zlib.h>

// --- MD5 ---------------------------------------------------------------------

namespace {

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the calls here
// use 1 to 30. RotateLeft(0x80000001, 1) gives 3.
uint32_t RotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

uint32_t ReadLE32(const uint8_t* p)
{
    // Built byte by byte, so the host's byte order and the alignment of p do not matter. The bytes
    // 01 02 03 04 give 0x04030201. The casts come before the shifts to keep the arithmetic
    // unsigned.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// SHA-1 takes the high byte first: 01 02 03 04 gives 0x01020304 here.
uint32_t ReadBE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void WriteBE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Shift amounts and sine constants of the four rounds.
constexpr int kMD5Shift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

constexpr uint32_t kMD5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

} // namespace

void MD5_Init(MD5Context* context)
{
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5_Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = ReadLE32(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // g picks the message word. Rounds two to four step through the block by 5, 3 and 7; these
        // are odd, so each round still uses all 16 words once. For i = 17, g = (85 + 1) & 15 = 6.
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        // Needs the old a and b, so it is computed before the four values move along. The sums
        // wrap modulo 2^32, as MD5 requires.
        const uint32_t rotated = b + RotateLeft(a + f + kMD5Sine[i] + x[g], kMD5Shift[i]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    // Adding to the state from before the block chains the blocks together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5_Update(MD5Context* context, const uint8_t* bytes, uint32_t count)
{
    // The fill of the buffer is derived from the bit count, not stored: 560 bits are 70 bytes, so
    // index is 6.
    uint32_t index = (context->count[0] >> 3) & 0x3F;
    const uint32_t bits = count << 3;
    context->count[0] += bits;
    // A sum smaller than what was added has wrapped, which carries into the high word. The next
    // line adds the three top bits of count that the shift by 3 pushed out.
    if (context->count[0] < bits) ++context->count[1];
    context->count[1] += count >> 29;

    const uint32_t room = 64 - index;
    uint32_t i = 0;
    if (count >= room) {
        std::memcpy(context->buffer + index, bytes, room);
        MD5_Transform(context->state, context->buffer);
        // Once the buffered block is done, whole blocks are read straight from the input. With
        // index 10 and count 200, room is 54, blocks start at 54 and 118, and the 18 bytes from
        // 182 are buffered.
        for (i = room; i + 63 < count; i += 64) MD5_Transform(context->state, bytes + i);
        index = 0;
    }
    if (count > i) std::memcpy(context->buffer + index, bytes + i, count - i);
}

void MD5_Final(MD5Context* context)
{
    uint8_t length[8];
    // Saved before padding, because the MD5_Update calls below add the padding to the count.
    WriteLE32(length, context->count[0]);
    WriteLE32(length + 4, context->count[1]);

    static const uint8_t kPadding[64] = {0x80};
    const uint32_t index = (context->count[0] >> 3) & 0x3F;
    // Pads by 1 to 64 bytes up to 8 short of a block end: index 55 takes 1 byte, index 56 takes
    // 64. The length then completes the last block, so the second MD5_Update processes it.
    const uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    MD5_Update(context, kPadding, padLength);
    MD5_Update(context, length, 8);

    for (int i = 0; i < 4; ++i) WriteLE32(context->digest + 4 * i, context->state[i]);
}

// --- SHA-1 -------------------------------------------------------------------

void SHA1_Init(SHA1Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
    context->lengthLow = context->lengthHigh = 0;
    context->index = 0;
}

void SHA1_ProcessBlock(SHA1Context* context)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = ReadBE32(context->block + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3],
             e = context->state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t temp = RotateLeft(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
    context->state[4] += e;
    context->index = 0;
}

void SHA1_Update(SHA1Context* context, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        context->block[context->index++] = bytes[i];
        context->lengthLow += 8;
        // The low word grows in steps of 8, so it reaches exactly 0 when it wraps, after 512 MiB.
        if (context->lengthLow == 0) ++context->lengthHigh;
        if (context->index == 64) SHA1_ProcessBlock(context);
    }
}

void SHA1_Final(SHA1Context* context)
{
    // There is always room for this byte, since SHA1_Update leaves index at 63 or less.
    context->block[context->index++] = 0x80;
    // The length needs the last 8 bytes. With 55 bytes pending, index is now 56 and it fits; with
    // 56 pending, index is 57 and a further block is needed.
    if (context->index > 56) {
        while (context->index < 64) context->block[context->index++] = 0;
        SHA1_ProcessBlock(context);
    }
    while (context->index < 56) context->block[context->index++] = 0;
    WriteBE32(context->block + 56, context->lengthHigh);
    WriteBE32(context->block + 60, context->lengthLow);
    SHA1_ProcessBlock(context);
}

// --- CRC-32 ------------------------------------------------------------------

uint32_t CRC32_Table[256];
bool CRC32_TableBuilt = false;

void CRC32_InitTable()
{
    if (CRC32_TableBuilt) return;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        // One step per bit, lowest first. For i = 128, seven shifts leave 1 and the eighth gives
        // 0xEDB88320.
        for (int round = 0; round < 8; ++round) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        CRC32_Table[i] = crc;
    }
    CRC32_TableBuilt = true;
}

uint32_t CRC32_Update(uint32_t crc, const void* bytes, size_t count)
{
    // zlib's CRC-32 is this one with its value complemented on the way in
    // and out, and reads many bytes a step where the table reads one.
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(bytes), count));
}

uint32_t CRC32_String(const char* text)
{
    CRC32_InitTable();
    // An empty text gives this same value.
    if (text == nullptr) return 0xFFFFFFFFu;
    return CRC32_Update(0xFFFFFFFFu, text, std::strlen(text));
}
