#pragma once
// Texts made to share one CRC-32, for hash-flooding tests and benchmarks.

#include <cstdint>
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
