// Arithmetic, logic and comparison.
//
// interim: only the typed int32 forms of add, sub and set that the loop's own
// checks and benchmark run are here; the arithmetic and comparison
// instructions complete them with every type pair and the script-object
// variants.

#include <cstring>

#include "runner/interpreter/vm.h"

namespace {

constexpr uint32_t kIntPair = (VT_INT << 4) | VT_INT;

inline uint32_t TypePair(uint32_t word)
{
    return (word >> 16) & 0xFFu;
}

// Both int32 operands; the result replaces them, ending where the left one
// ended.
template <typename Op>
inline uint8_t* IntOperation(uint8_t* sp, Op op)
{
    int32_t right, left;
    memcpy(&right, sp, 4);
    memcpy(&left, sp + 4, 4);
    const int32_t result = op(left, right);
    sp += 4;
    memcpy(sp, &result, 4);
    return sp;
}

uint8_t* NotAvailable(const char* handler, uint8_t* sp, VMExec* frame)
{
    VMError(frame, "%s :: Execution Error - this type pair is not available yet", handler);
    return sp;
}

} // namespace

uint8_t* DoAdd(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (TypePair(word) != kIntPair || (word & 0x0F00u)) return NotAvailable("DoAdd", sp, frame);
    return IntOperation(sp, [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    });
}

uint8_t* DoSub(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (TypePair(word) != kIntPair || (word & 0x0F00u)) return NotAvailable("DoSub", sp, frame);
    return IntOperation(sp, [](int32_t a, int32_t b) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    });
}

uint8_t* DoSet(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    const uint32_t relation = (word >> 8) & 0xFu;
    if (TypePair(word) != kIntPair || relation < 1 || relation > 6) return NotAvailable("DoSet", sp, frame);
    return IntOperation(sp, [relation](int32_t a, int32_t b) {
        const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
        switch (relation) {
        case 1: return static_cast<int32_t>(d < 0);
        case 2: return static_cast<int32_t>(d <= 0);
        case 3: return static_cast<int32_t>(d == 0);
        case 4: return static_cast<int32_t>(d != 0);
        case 5: return static_cast<int32_t>(d >= 0);
        default: return static_cast<int32_t>(d > 0);
        }
    });
}

uint8_t* DoMul(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoMul", sp, frame); }
uint8_t* DoDiv(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoDiv", sp, frame); }
uint8_t* DoRem(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoRem", sp, frame); }
uint8_t* DoMod(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoMod", sp, frame); }
uint8_t* DoAnd(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoAnd", sp, frame); }
uint8_t* DoOr(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoOr", sp, frame); }
uint8_t* DoXor(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoXor", sp, frame); }
uint8_t* DoNeg(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoNeg", sp, frame); }
uint8_t* DoNot(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoNot", sp, frame); }
uint8_t* DoShl(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoShl", sp, frame); }
uint8_t* DoShr(uint32_t, uint8_t* sp, uint8_t*, VMExec* frame) { return NotAvailable("DoShr", sp, frame); }
