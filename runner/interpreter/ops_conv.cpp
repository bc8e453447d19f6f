// Conversion and duplication of stack slots.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/interpreter/ops_operand.h"
#include "runner/interpreter/ops_script.h"

// Converts and duplicates values on a stack that grows toward lower addresses, each handler
// returning the new top. A conversion reads the top slot into a typed holder first and then writes
// the result so that it ends where the old slot ended, which lets source and destination differ in
// width. Values without a regular conversion are reported, and then either left in place, zeroed
// or passed through the argument getters. Duplication either pushes copies of the top values or,
// in its swap mode, rotates two groups of variable slots in place.
uint8_t* DoConvIntToVar(uint32_t, uint8_t* sp, uint8_t*, VMExec*)
{
    int32_t value;
    memcpy(&value, sp, 4);
    sp -= sizeof(RValue) - 4;
    Slot_Store(sp, RValue_Real(static_cast<double>(value)));
    return sp;
}

namespace {

enum SourceType : uint8_t { S_DOUBLE, S_INT, S_LONG, S_BOOL, S_STRING };

// The type says which member holds the value: i serves both S_INT and S_BOOL, and s is a reference
// the holder carries until the conversion moves or releases it. A float slot has no type of its
// own and travels as S_DOUBLE, the default.
struct Source {
    SourceType type = S_DOUBLE;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
};

// The attribute has the compiler check the arguments against the format; it stands on a separate
// declaration because GCC rejects it in this position on a definition.
RefString* NumberText(const char* format, ...) __attribute__((format(printf, 1, 2)));
RefString* NumberText(const char* format, ...)
{
    // Ample for the formats used: the longest %lld text is 20 characters plus the terminator.
    char text[64];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return RefString::FromText(text);
}

// Writes the converted source into the destination slot that ends at `end`.
// A string source's reference moves into a string destination and is dropped
// by every other one.
uint8_t* WriteConverted(uint32_t dest, const Source& src, uint8_t* end)
{
    const int32_t width = Instr_SlotSize(dest);
    // The end is the fixed point, not the top: a 4-byte int becoming an 8-byte double starts 4
    // bytes below the old top, and a double becoming an int starts 4 bytes above it. The write may
    // cover the source slot, so the source must already be in src.
    uint8_t* const at = end - width;
    const char* text = src.type == S_STRING ? Ops_Text(src.s) : nullptr;
    switch (dest) {
    case VT_DOUBLE:
    case VT_FLOAT: {
        double d = 0;
        switch (src.type) {
        case S_DOUBLE: d = src.d; break;
        case S_INT: d = src.i; break;
        case S_LONG: d = static_cast<double>(src.l); break;
        case S_BOOL: d = src.i != 0 ? 1.0 : 0.0; break;
        // Parsing stops at the first character that does not fit, so "12.7abc" gives 12.7 and text
        // without a leading number gives 0.
        case S_STRING: d = strtod(text, nullptr); break;
        }
        if (dest == VT_DOUBLE) {
            memcpy(at, &d, 8);
        } else {
            const float f = static_cast<float>(d);
            memcpy(at, &f, 4);
        }
        break;
    }
    case VT_INT: {
        int32_t i = 0;
        switch (src.type) {
        case S_DOUBLE: i = Ops_Trunc32(src.d); break;
        case S_INT: i = src.i; break;
        // Keeps the low 32 bits instead of clamping: 4294967297 becomes 1.
        case S_LONG: i = static_cast<int32_t>(src.l); break;
        case S_BOOL: i = src.i != 0 ? 1 : 0; break;
        // Parsed as 64 bits and then cut to the low 32, so "4294967297" gives 1; "12.7" gives 12,
        // as base 10 parsing stops at the point.
        case S_STRING: i = static_cast<int32_t>(strtoll(text, nullptr, 10)); break;
        }
        memcpy(at, &i, 4);
        break;
    }
    case VT_LONG: {
        int64_t l = 0;
        switch (src.type) {
        case S_DOUBLE: l = Ops_Trunc64(src.d); break;
        case S_INT: l = src.i; break;
        case S_LONG: l = src.l; break;
        case S_BOOL: l = src.i != 0 ? 1 : 0; break;
        case S_STRING: l = strtoll(text, nullptr, 10); break;
        }
        memcpy(at, &l, 8);
        break;
    }
    case VT_BOOL: {
        int32_t b = 0;
        switch (src.type) {
        // The threshold is exclusive: 0.5 is false and 0.51 true, while negative numbers and NaN
        // are false. The integer cases below likewise take negative values as false.
        case S_DOUBLE: b = src.d > 0.5; break;
        case S_INT: b = src.i > 0; break;
        case S_LONG: b = src.l > 0; break;
        case S_BOOL: b = src.i != 0; break;
        // Only the exact lower-case word counts; "True" and "1" are both false.
        case S_STRING: b = strcmp(text, "true") == 0; break;
        }
        memcpy(at, &b, 4);
        break;
    }
    case VT_VARIABLE: {
        RValue v = RValue_Undefined();
        switch (src.type) {
        case S_DOUBLE: v = RValue_Real(src.d); break;
        // An int enters a variable as a real, which holds every 32-bit value exactly. A long stays
        // an int64, since a double loses whole numbers beyond 2^53.
        case S_INT: v = RValue_Real(src.i); break;
        case S_LONG: v = RValue_Int64(src.l); break;
        case S_BOOL: v = RValue_Bool(src.i != 0); break;
        case S_STRING:
            // The reference moves into the slot without a new count, so this case must return
            // before the release at the end.
            v.kind = VALUE_STRING;
            v.pRefString = src.s;
            break;
        }
        Slot_Store(at, v);
        return at;
    }
    default: {  // VT_STRING
        RefString* s = nullptr;
        switch (src.type) {
        // %g keeps six significant digits: 0.1 gives "0.1", but 1234567 gives "1.23457e+06".
        case S_DOUBLE: s = NumberText("%g", src.d); break;
        case S_INT: s = NumberText("%d", src.i); break;
        case S_LONG: s = NumberText("%lld", static_cast<long long>(src.l)); break;
        case S_BOOL: s = RefString::FromText(src.i != 0 ? "true" : "false"); break;
        case S_STRING: s = src.s; break;
        }
        Ops_StoreString(at, s);
        return at;
    }
    }
    // Reached only by the number and bool destinations, which have finished with text by now;
    // releasing earlier could leave text pointing into a freed record.
    if (src.type == S_STRING) RefString_Release(src.s);
    return at;
}

// A value whose kind has no conversion was reported; the destination is
// filled by the argument getters' rules and the value released.
uint8_t* FillFromGetters(uint32_t dest, RValue* value, const uint8_t* slot, uint8_t* end)
{
    uint8_t* const at = end - Instr_SlotSize(dest);
    switch (dest) {
    case VT_DOUBLE: {
        const double d = Arg_GetReal(value, 0);
        memcpy(at, &d, 8);
        break;
    }
    case VT_FLOAT: {
        const float f = Arg_GetFloat(value, 0);
        memcpy(at, &f, 4);
        break;
    }
    case VT_INT: {
        const int32_t i = Arg_GetInt32(value, 0);
        memcpy(at, &i, 4);
        break;
    }
    case VT_LONG: {
        const int64_t l = Arg_GetInt64(value, 0);
        memcpy(at, &l, 8);
        break;
    }
    case VT_BOOL: {
        const int32_t b = Arg_GetBool(value, 0) ? 1 : 0;
        memcpy(at, &b, 4);
        break;
    }
    default: {  // VT_STRING
        char* start = nullptr;
        char* cursor = nullptr;
        int capacity = 0;
        // The text is built in a buffer that this function must free; the record is made from it
        // first, and a null start counts as empty text.
        STRING_RValue(&cursor, &start, &capacity, value);
        RefString* s = RefString::FromText(start != nullptr ? start : "");
        MemoryManager::Free(start);
        Ops_StoreString(at, s);
        break;
    }
    }
    // Comes last because the getters still read the value's payload.
    Ops_ReleaseLoaded(value, slot);
    return at;
}

// Writes the zero of the destination type: what an unset source gives.
uint8_t* WriteNothing(uint32_t dest, uint8_t* end)
{
    uint8_t* const at = end - Instr_SlotSize(dest);
    memset(at, 0, static_cast<size_t>(Instr_SlotSize(dest)));
    return at;
}

} // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    // Either of bits 8 and 9 marks the script runtime's form, which is handed over before the
    // types are decoded here.
    if ((word & 0x0300u) != 0) return Script_Conv(word, sp, frame);
    const uint32_t from = Instr_FirstType(word), to = Instr_SecondType(word);
    // This range check is what lets the default branches further on stand for one type each:
    // VT_VARIABLE as a source, VT_STRING as a destination.
    if (from > VT_STRING || to > VT_STRING) {
        VMError(frame, "DoConv :: Execution Error");
        return sp;
    }
    const int32_t width = Instr_SlotSize(from);
    if (Ops_Underflows(sp, width, frame)) return Ops_StackUnderflow(frame);
    uint8_t* const end = sp + width;

    Source src;
    switch (from) {
    case VT_DOUBLE: memcpy(&src.d, sp, 8); break;
    case VT_FLOAT: {
        float f;
        memcpy(&f, sp, 4);
        src.d = f;
        break;
    }
    case VT_INT: memcpy(&src.i, sp, 4); src.type = S_INT; break;
    case VT_LONG: memcpy(&src.l, sp, 8); src.type = S_LONG; break;
    case VT_BOOL: memcpy(&src.i, sp, 4); src.type = S_BOOL; break;
    case VT_STRING: src.s = Ops_LoadString(sp); src.type = S_STRING; break;
    default: {  // VT_VARIABLE
        RValue v = Slot_Load(sp);
        const uint32_t kind = RValue_Kind(&v);
        switch (kind) {
        // A bool held in a variable converts as a number, unlike one in a bool slot: to a string,
        // true gives "1" here but "true" from VT_BOOL.
        case VALUE_REAL:
        case VALUE_BOOL: src.d = v.val; break;
        case VALUE_STRING: src.s = v.pRefString; src.type = S_STRING; break;
        case VALUE_INT32: src.i = v.v32; src.type = S_INT; break;
        case VALUE_INT64: src.l = v.v64; src.type = S_LONG; break;
        // The low 32 bits of the payload decide the truth value; with a zero payload a string
        // destination receives "false".
        case VALUE_UNDEFINED:
        case VALUE_NULL: src.i = static_cast<int32_t>(v.v64); src.type = S_BOOL; break;
        default: {
            VMError(frame, "%s",
                    kind == VALUE_ARRAY   ? "DoConv :1: illegal array use"
                    : kind == VALUE_PTR   ? "DoConv :1: illegal pointer use"
                    : kind == VALUE_UNSET ? "DoConv :1: Could not find variable"
                                          : "DoConv :1: Malformed variable");
            // Source and destination slots have the same shape here, so the value stays where it
            // is, still held by its slot, and the top does not move.
            if (to == VT_VARIABLE) {
                VMError(frame, "DoConv :: Execution Error");
                return sp;
            }
            if (kind == VALUE_UNSET) return WriteNothing(to, end);
            return FillFromGetters(to, &v, sp, end);
        }
        }
        break;
    }
    }
    return WriteConverted(to, src, end);
}

// --- dup ------------------------------------------------------------------------

namespace {

// Moves the top `above` values beneath the next `below` ones, each group
// keeping its order; arrays owned by a slot follow their value.
void SwapValues(uint8_t* sp, int32_t above, int32_t below)
{
    const int32_t n = above + below;
    std::vector<RValue> values(static_cast<size_t>(n));
    // Every value is read before any is written, since the rotation overwrites slots whose values
    // have yet to move. With above 1 and below 2, positions 0, 1, 2 go to 2, 0, 1: the old top
    // ends up lowest.
    for (int32_t k = 0; k < n; ++k) values[k] = Slot_Load(sp + k * sizeof(RValue));
    for (int32_t k = 0; k < n; ++k) {
        // Old position k goes to position (k + below) mod n.
        const int32_t to = (k + below) % n;
        RValue v = values[k];
        Slot_MoveOwner(&v, sp + k * sizeof(RValue), sp + to * sizeof(RValue));
        Slot_Store(sp + to * sizeof(RValue), v);
    }
}

} // namespace

uint8_t* DoDup(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    const uint32_t type = (word >> 16) & 0xFFu;
    if (type >= 7) return sp;
    // A nonzero second byte selects swap mode, where the low byte holds two group sizes of 0 to 15
    // values, not a count.
    if ((word & 0xFF00u) != 0) {
        if (type != VT_VARIABLE) {
            ZVError("Argument type %d currently unhandled by DoDup swap mode", static_cast<int>(type));
            return sp;
        }
        const int32_t above = static_cast<int32_t>((word >> 4) & 0xFu);
        const int32_t below = static_cast<int32_t>(word & 0xFu);
        if (Ops_Underflows(sp, (above + below) * static_cast<int32_t>(sizeof(RValue)), frame))
            return Ops_StackUnderflow(frame);
        // With one group empty the rotation would put each value back where it was.
        if (above > 0 && below > 0) SwapValues(sp, above, below);
        return sp;
    }
    // The low byte is the count less one: 0 duplicates the top value, 1 the top two as a block in
    // the same order.
    const int32_t count = static_cast<int32_t>(word & 0xFFu) + 1;
    const int32_t width = Instr_SlotSize(type);
    const int32_t bytes = count * width;
    if (Ops_Underflows(sp, bytes, frame)) return Ops_StackUnderflow(frame);
    uint8_t* const from = sp;
    sp -= bytes;
    if (type == VT_VARIABLE) {
        for (int32_t i = 0; i < count; ++i) {
            // Variables are copied one by one because a plain byte copy would leave two slots
            // holding a single reference.
            const RValue source = Slot_Load(from + i * sizeof(RValue));
            Slot_Copy(sp + i * sizeof(RValue), &source);
        }
    } else if (type == VT_STRING) {
        for (int32_t i = 0; i < count; ++i) {
            const RefString* source = Ops_LoadString(from + i * 8);
            // Each copy gets its text through FromText, so its slot can later be released
            // independently of the original; a null record passes on null text.
            Ops_StoreString(sp + i * 8, RefString::FromText(source != nullptr ? source->m_thing : nullptr));
        }
    } else {
        // The two blocks lie exactly `bytes` apart and so never overlap, as memcpy requires.
        memcpy(sp, from, static_cast<size_t>(bytes));
    }
    return sp;
}
