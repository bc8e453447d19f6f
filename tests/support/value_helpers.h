#pragma once
// Small helpers for tests that build and read script values.

#include <cstdio>
#include <string>

#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

// The value's text form, as STRING_RValue appends it to an empty buffer.
inline std::string ValueText(const RValue& value)
{
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    STRING_RValue(&cursor, &start, &capacity, &value);
    std::string text = start != nullptr ? std::string(start, cursor) : std::string();
    MemoryManager::Free(start);
    return text;
}

// A new string value holding a copy of the text; release it when done.
inline RValue StringValue(const char* text)
{
    RValue value = RValue_Undefined();
    ZVCreateString(&value, text);
    return value;
}

// For death tests: installed in the child, so that the message of a fatal
// error reaches the stderr that EXPECT_EXIT matches.
inline void EchoConsoleToStderr()
{
    Console_SetSink([](const char* text, void*) { std::fputs(text, stderr); }, nullptr);
}
