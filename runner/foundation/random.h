#pragma once
// The game's one random generator: WELL512a (16 state words, an index and a
// tempering mask), shared by everything that draws random numbers so that one
// seed reproduces a whole game. Used from the runner thread only.

#include <cstdint>

constexpr uint32_t kRandomMask = 0xDA442D24u;
constexpr uint32_t kRandomMaskOld = 0xDA442D20u;

// The generator state. The seed builtins refill the words and set the index
// to 0; until then it holds fixed start values, so a game that never seeds
// repeats its sequence. It lives as long as the process: a game that follows
// another continues its sequence.
struct RandomState {
    uint32_t state[16] = {
        38, 162, 567, 1890, 6210, 20317, 849, 2811, 9218, 30140, 0x7FFF809F, 0x7FFFE02F, 6208, 20311, 829, 2745,
    };
    uint32_t index = 0;
    uint32_t mask = kRandomMask;

    // Puts the fixed start values, index and mask back, as in a fresh
    // process.
    void Reset() { *this = RandomState{}; }
};
extern RandomState g_Random;

inline constexpr uint32_t (&Random_State)[16] = g_Random.state;
inline constexpr uint32_t& Random_Index = g_Random.index;
inline constexpr uint32_t& Random_Mask = g_Random.mask;

// g_Random.Reset().
void Random_Reset();

// The next 32-bit output.
uint32_t Random_Next();
// A double in [0, x).
double Random_Real(double x);
// The next output modulo |n| (unsigned 32-bit), a value in [0, |n|). Callers
// never pass 0; it gives 0 after still taking a step.
uint32_t Random_Int(int32_t n);

// The 256-entry byte substitution that turns stored script texts back into
// plain text (stored byte -> plain byte). Built once; independent of the
// random generator.
const uint8_t* Scramble_BuildTable();
