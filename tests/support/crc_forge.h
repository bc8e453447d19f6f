#pragma once
// Texts made to share one CRC-32, for hash-flooding tests and benchmarks.

#include <cstdint>
#include <cstring>
#include <string>

#include "runner/foundation/digest.h"

// Four bytes that take the CRC-32 register from one value to another: each
// step back is decided by the top byte of the register.
inline std::string ForgeCrcBytes(uint32_t from, uint32_t to)
{
    CRC32_InitTable();
    uint8_t byTop[256];
    for (int j = 0; j < 256; ++j) byTop[CRC32_Table[j] >> 24] = static_cast<uint8_t>(j);
    uint8_t steps[4];
    uint32_t t = to;
    for (int i = 3; i >= 0; --i) {
        steps[i] = byTop[t >> 24];
        t = (t ^ CRC32_Table[steps[i]]) << 8;
    }
    std::string bytes;
    uint32_t r = from;
    for (uint8_t step : steps) {
        bytes.push_back(static_cast<char>(step ^ (r & 0xFF)));
        r = (r >> 8) ^ CRC32_Table[step];
    }
    return bytes;
}

// The double whose high 32 bits are `high` and whose eight bytes (as a
// little-endian machine stores them) take the CRC-32 register from
// 0xFFFFFFFF to `to`: the low four bytes are forged, so every high word has
// exactly one. Numbers made to share one map hash.
inline double ForgeCrcDouble(uint32_t high, uint32_t to)
{
    CRC32_InitTable();
    uint8_t byTop[256];
    for (int j = 0; j < 256; ++j) byTop[CRC32_Table[j] >> 24] = static_cast<uint8_t>(j);
    // Step back over the high word's bytes (the last four read) to the
    // register they must start from.
    uint32_t r = to;
    for (int i = 3; i >= 0; --i) {
        const uint8_t b = static_cast<uint8_t>(high >> (8 * i));
        const uint8_t step = byTop[r >> 24];
        r = ((r ^ CRC32_Table[step]) << 8) | static_cast<uint8_t>(step ^ b);
    }
    const std::string low = ForgeCrcBytes(0xFFFFFFFFu, r);
    uint64_t bits = high;
    for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(low[static_cast<size_t>(i)]);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
