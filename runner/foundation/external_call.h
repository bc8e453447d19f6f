#pragma once
// Functions of native libraries that ship with the game, defined once by
// library, name and signature and called with script values. Only two kinds
// cross the boundary: real (double) and string (zero-terminated UTF-8).

#include <cstdint>

struct RValue;
struct DynLib;

constexpr int32_t kExternalMaxArgs = 16;
constexpr int32_t EXTERNAL_KIND_REAL = 0;
constexpr int32_t EXTERNAL_KIND_STRING = 1;

struct ExternalFunction {
    char* libraryFile;        // the path the library was loaded from
    DynLib* library;          // null after DLL_Free
    char* functionName;
    void* function;
    int32_t decorated;        // 1 when found under "_name@bytes"
    int32_t argumentCount;
    int32_t argumentKinds[kExternalMaxArgs];
    int32_t resultKind;
};

// The defined functions: entries made by the game's definitions, and the
// "-ext" switch the start-up settings give.
struct ExternalCallState {
    ExternalFunction** functions = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    // "-ext": calls convert their arguments but never enter the library.
    bool noCalls = false;

    // Frees every entry and the table, releasing their libraries
    // (External_SetCount(0)), and clears the switch.
    void Reset();
};
extern ExternalCallState g_ExternalCalls;

inline constexpr ExternalFunction**& g_ExternalFunctions = g_ExternalCalls.functions;
inline constexpr int32_t& g_ExternalCapacity = g_ExternalCalls.capacity;
inline constexpr int32_t& g_ExternalCount = g_ExternalCalls.count;
inline constexpr bool& g_NoExternalCalls = g_ExternalCalls.noCalls;

// Defines a function of a library of the game's bundle; returns its index or
// -1. argumentKinds holds at least min(argumentCount, 16) kinds (0 real,
// 1 string). The call type is not used.
int32_t DLL_Define(const char* library, const char* function, int32_t callType, int32_t argumentCount,
                   const int32_t* argumentKinds, int32_t resultKind);
// Calls a defined function; the result is the real 0 for a wrong index, a
// wrong argument count or a freed library.
void External_Call(int32_t index, int32_t argumentCount, RValue* arguments, RValue* result);
// Releases the library loaded from that file and disables its functions.
void DLL_Free(const char* libraryFile);
// Resizes the table; 0 frees every entry and the table, and releases the
// libraries the entries still hold.
void External_SetCount(int32_t n);
