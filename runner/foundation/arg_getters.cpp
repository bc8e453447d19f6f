/*
 * Turns a builtin's loosely typed argument into the C++ type its code wants. The numeric getters
 * go by the value's kind: numbers convert directly, strings and objects pass through the ToNumber
 * hook where the getter accepts them, and a kind left over goes to WrongKind. Arg_GetString
 * instead prints a non-string into a heap text that KeepTemporary records in g_ArgTemporaries. A
 * call takes Arg_TempMark before and Arg_TempRelease after, so a nested call frees its own texts
 * and leaves the outer call's alone.
 */
#include "runner/foundation/arg_getters.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/str_buf.h"

// Starts zeroed, so the first KeepTemporary finds count equal to capacity and allocates the first
// block.
ArgTemporaryList g_ArgTemporaries{};

namespace {

// Keeps a text made for a non-string argument until its call's mark is
// released. The list's own block lives as long as the process, so that the
// texts stay reachable while they live.
void KeepTemporary(char* text)
{
    ArgTemporaryList& list = g_ArgTemporaries;
    if (list.count == list.capacity) {
        // Grows 16, 32, 64 and so on; realloc of the initial null pointer acts as malloc.
        const int32_t capacity = list.capacity > 0 ? list.capacity * 2 : 16;
        auto* const texts = static_cast<char**>(std::realloc(list.texts, sizeof(char*) * static_cast<size_t>(capacity)));
        if (texts == nullptr) std::abort();
        list.texts = texts;
        list.capacity = capacity;
    }
    list.texts[list.count++] = text;
}

const char* RunningName()
{
    return Builtin_Running != nullptr ? Builtin_Running->Name() : "<unknown>";
}

// Each getter's message: builtin name, argument number from 1, kind name.
constexpr const char* kExpectPtrOrNumber = "%s argument %d incorrect type (%s) expecting a Number or Pointer";
constexpr const char* kExpectBool = "%s argument %d incorrect type (%s) expecting a Number (ZVKB)";
constexpr const char* kExpectInt32 = "%s argument %d incorrect type (%s) expecting a Number (ZVKI32)";
constexpr const char* kExpectUInt32 = "%s argument %d incorrect type (%s) expecting a Number (ZVKU32)";
constexpr const char* kExpectInt64 = "%s argument %d incorrect type (%s) expecting a Number";
constexpr const char* kExpectReal = "%s argument %d incorrect type (%s) expecting a Number (ZVKR)";
constexpr const char* kExpectFloat = "%s argument %d incorrect type (%s) expecting a Number (ZVKF)";
constexpr const char* kExpectString = "%s argument %d incorrect type (%s) expecting a String (ZVKS)";

// Every caller still returns an error result of its own afterwards, for the case that ZVError
// returns.
void WrongKind(const char* format, const RValue* arg, int i)
{
    ZVError(format, RunningName(), i + 1, RValue_KindName(arg));
}

// Double to int64 as the processor truncates it: NaN and values out of range
// give the lowest int64 instead of undefined behaviour.
int64_t Truncate(double d)
{
    // NaN fails both comparisons and so takes the fallback. The upper bound is exclusive because
    // 2^63 does not fit an int64, while -2^63 does.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// A string or object argument as a number; NaN when it cannot be converted.
double ToNumber(const RValue* arg)
{
    // Only val is read back, without a look at the kind, so the hook has to leave its result as a
    // double.
    RValue number;
    if (!Game_Hooks().ToNumber(arg, &number)) return std::numeric_limits<double>::quiet_NaN();
    return number.val;
}

bool IsTextLike(uint32_t kind)
{
    return kind == VALUE_STRING || kind == VALUE_OBJECT;
}

} // namespace

// Stricter than the integer getters: booleans, strings and objects are all reported here instead
// of converted.
intptr_t Arg_GetPtrOrNumber(RValue* args, int i)
{
    const RValue* arg = &args[i];
    switch (RValue_Kind(arg)) {
    case VALUE_REAL: return static_cast<intptr_t>(Truncate(arg->val));
    case VALUE_INT32: return arg->v32;
    case VALUE_INT64:
    case VALUE_PTR: return static_cast<intptr_t>(arg->v64);
    default: WrongKind(kExpectPtrOrNumber, arg, i); return -1;
    }
}

bool Arg_GetBool(RValue* args, int i)
{
    const RValue* arg = &args[i];
    switch (RValue_Kind(arg)) {
    // A real has to exceed one half: 0.5 and -1 are false, 0.6 is true. The integers below
    // likewise count negative values as false.
    case VALUE_REAL: return arg->val > 0.5;
    case VALUE_BOOL: return arg->val != 0.0;  // NaN counts as true
    case VALUE_INT32: return arg->v32 > 0;
    case VALUE_INT64: return arg->v64 > 0;
    default: WrongKind(kExpectBool, arg, i); return false;
    }
}

int32_t Arg_GetInt32Other(RValue* args, int i)
{
    const RValue* arg = &args[i];
    const uint32_t kind = RValue_Kind(arg);
    // Going through int64 keeps the low 32 bits of a large value: 4294967297.0 gives 1. NaN
    // becomes the lowest int64, whose low 32 bits are 0.
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return static_cast<int32_t>(Truncate(arg->val));
    // Text that does not convert arrives as NaN and so gives 0 without a report.
    if (IsTextLike(kind)) return static_cast<int32_t>(Truncate(ToNumber(arg)));
    if (kind == VALUE_INT32) return arg->v32;
    if (kind == VALUE_INT64) return static_cast<int32_t>(arg->v64);
    WrongKind(kExpectInt32, arg, i);
    return 0;
}

bool Arg_InstanceTarget(const RValue* value, int32_t* target)
{
    if (RValue_Kind(value) != VALUE_OBJECT) return false;
    if (value->pObj == nullptr) {
        *target = -4;
        return true;
    }
    // When the hook finds no id the result is false, and Arg_GetTargetOther goes on to read the
    // object as a number.
    return Game_Hooks().InstanceId(value->pObj, target);
}

int32_t Arg_GetTargetOther(RValue* args, int i)
{
    int32_t target = 0;
    // Objects must be tried first, since Arg_GetInt32Other would convert them through the ToNumber
    // hook instead of naming their instance.
    if (Arg_InstanceTarget(&args[i], &target)) return target;
    return Arg_GetInt32Other(args, i);
}

uint32_t Arg_GetUInt32(RValue* args, int i)
{
    const RValue* arg = &args[i];
    const uint32_t kind = RValue_Kind(arg);
    // The step through int64 lets negative reals wrap, so -1.0 gives 0xFFFFFFFF; a direct cast of
    // a negative double to unsigned would be undefined.
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return static_cast<uint32_t>(Truncate(arg->val));
    if (IsTextLike(kind)) return static_cast<uint32_t>(Truncate(ToNumber(arg)));
    if (kind == VALUE_INT32) return static_cast<uint32_t>(arg->v32);
    if (kind == VALUE_INT64) return static_cast<uint32_t>(arg->v64);
    WrongKind(kExpectUInt32, arg, i);
    return 0;
}

int64_t Arg_GetInt64(RValue* args, int i)
{
    const RValue* arg = &args[i];
    const uint32_t kind = RValue_Kind(arg);
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return Truncate(arg->val);
    // Text that does not convert gives the lowest int64 here, not the error result 0.
    if (IsTextLike(kind)) return Truncate(ToNumber(arg));
    if (kind == VALUE_INT32) return arg->v32;
    if (kind == VALUE_INT64) return arg->v64;
    WrongKind(kExpectInt64, arg, i);
    return 0;
}

double Arg_GetRealOther(RValue* args, int i)
{
    const RValue* arg = &args[i];
    const uint32_t kind = RValue_Kind(arg);
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return arg->val;
    // Text that does not convert comes back as NaN, so callers can meet NaN without any report.
    if (IsTextLike(kind)) return ToNumber(arg);
    if (kind == VALUE_INT32) return arg->v32;
    // Integers beyond 2^53 may be rounded to the nearest double.
    if (kind == VALUE_INT64) return static_cast<double>(arg->v64);
    WrongKind(kExpectReal, arg, i);
    return 0.0;
}

// Unlike Arg_GetRealOther, this reports strings and objects instead of converting them.
float Arg_GetFloatOther(RValue* args, int i)
{
    const RValue* arg = &args[i];
    const uint32_t kind = RValue_Kind(arg);
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return static_cast<float>(arg->val);
    if (kind == VALUE_INT32) return static_cast<float>(arg->v32);
    if (kind == VALUE_INT64) return static_cast<float>(arg->v64);
    WrongKind(kExpectFloat, arg, i);
    return 0.0f;
}

const char* Arg_GetString(RValue* args, int i)
{
    const RValue* arg = &args[i];
    const uint32_t kind = RValue_Kind(arg);
    // A string value without a string object gives null with no report, so null does not always
    // mean a wrong kind.
    if (kind == VALUE_STRING) return arg->pRefString != nullptr ? arg->pRefString->Text() : nullptr;
    if (kind == VALUE_REAL || kind == VALUE_BOOL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_OBJECT) {
        int capacity = 16;
        char* start = static_cast<char*>(MemoryManager::AllocCleared(static_cast<uint64_t>(capacity), true));
        char* cursor = start;
        STRING_RValue(&cursor, &start, &capacity, arg);
        // Recorded only after the printing, because STRING_RValue gets the address of start and
        // can put a larger block there.
        KeepTemporary(start);
        return start;
    }
    WrongKind(kExpectString, arg, i);
    return nullptr;
}

// Frees from the newest down to the mark: with a mark of 2 and 5 texts, entries 4, 3 and 2 go and
// the two older ones stay. The list's own block is kept for later calls.
void Arg_TempFreeSince(int32_t mark)
{
    ArgTemporaryList& list = g_ArgTemporaries;
    while (list.count > mark) MemoryManager::Free(list.texts[--list.count]);
}
