#include "runner/foundation/random.h"

RandomState g_Random;

void Random_Reset()
{
    g_Random.Reset();
}

uint32_t Random_Next()
{
    const uint32_t i = Random_Index;
    uint32_t a = Random_State[i];
    uint32_t c = Random_State[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = Random_State[(i + 9) & 15];
    c ^= c >> 11;
    a = Random_State[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & Random_Mask);
    Random_Index = (i + 15) & 15;
    a = Random_State[Random_Index];
    Random_State[Random_Index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return Random_State[Random_Index];
}

double Random_Real(double x)
{
    return static_cast<double>(Random_Next()) * 2.3283064365386963e-10 * x;
}

uint32_t Random_Int(int32_t n)
{
    const uint32_t value = Random_Next();
    // |n| as unsigned, so the most negative int32 gives 2^31.
    const uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return range == 0 ? 0 : value % range;
}

const uint8_t* Scramble_BuildTable()
{
    // A fixed permutation: a Fisher-Yates shuffle of 0..255 driven by a
    // 32-bit linear congruential sequence from a constant seed. The game-data
    // writer scrambles with the inverse of this table.
    static const struct Table {
        uint8_t bytes[256];
        Table()
        {
            for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
            uint32_t x = 0x2F6B1C35u;
            for (int i = 255; i > 0; --i) {
                x = x * 1664525u + 1013904223u;
                const int j = static_cast<int>((x >> 8) % static_cast<uint32_t>(i + 1));
                const uint8_t t = bytes[i];
                bytes[i] = bytes[j];
                bytes[j] = t;
            }
        }
    } table;
    return table.bytes;
}
