#pragma once
// The random builtins: seeding, the version switch and the draws that scripts
// see. The generator itself and its single step are in
// runner/foundation/random.h; every draw here takes its outputs from there,
// so particles, shuffles and script draws share one sequence.

#include <cstdint>

struct RValue;
class CInstance;

// The seed word: the last seed that random_set_seed stored or randomize
// made. It lives for the whole process (a game restart or change keeps it,
// as it keeps the generator).
struct RandomSeedState {
    uint32_t seed = 0;
    void Reset() { seed = 0; }
};
extern RandomSeedState g_RandomSeed;

// Stores the seed and refills the 16 state words from it (index 0). The
// tempering mask is left as it is.
void Random_SetSeed(uint32_t seed);

// A non-negative 63-bit draw (two outputs, the first the low word) reduced
// modulo count; a count of 0 stands for 2^64, so the draw is kept whole.
uint64_t Random_Below(uint64_t count);
// A 63-bit draw modulo |n| with the sign of n (n not 0).
int64_t Random_Int64(int64_t n);

// The seed randomize makes from a reading of the clock (microseconds plus
// the start-up counter).
uint32_t Random_SeedFromClock(int64_t t);

void F_random(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_random_range(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_irandom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_irandom_range(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_random_set_seed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_random_get_seed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Also registered as randomise.
void F_randomize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_random_use_old_version(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The typed entries of compiled game code, computing as their builtins.
extern "C" {
double ZVTESL_random(double x);
double ZVTESL_random_range(double a, double b);
int ZVTESL_irandom(int n);
int ZVTESL_irandom_range(int a, int b);
}
