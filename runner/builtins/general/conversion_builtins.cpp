#include "runner/builtins/general/conversion_builtins.h"

#include <cstring>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace {

// The value's text in a growable buffer that starts at 256 bytes; the
// caller frees it with MemoryManager::Free.
char* ValueText(const RValue* value)
{
    int capacity = 256;
    char* start = static_cast<char*>(MemoryManager::AllocCleared(static_cast<uint64_t>(capacity), true));
    if (start == nullptr) return nullptr;
    char* cursor = start;
    STRING_RValue(&cursor, &start, &capacity, value);
    return start;
}

} // namespace

// The conversions leave the argument's kind alone; an unset value or a kind
// without a rule is the conversion's own fatal report.

void F_real(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double d = RValue_Kind(&args[0]) == VALUE_REAL ? args[0].val : REAL_RValue_Ex(&args[0]);
    RValue_Release(&result);
    result = RValue_Real(d);
}

void F_bool(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const bool b = BOOL_RValue(&args[0]);
    RValue_Release(&result);
    result = RValue_Bool(b);
}

void F_int64(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t i = INT64_RValue(&args[0]);
    RValue_Release(&result);
    result = RValue_Int64(i);
}

void F_ptr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    void* p = PTR_RValue(&args[0]);
    RValue_Release(&result);
    result.ptr = p;
    result.flags = 0;
    result.kind = VALUE_PTR;
}

void F_string(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char* text = ValueText(&args[0]);
    ZVCreateString(&result, text != nullptr ? text : "");
    MemoryManager::Free(text);
}

char* ZVTESL_string(const RValue& value)
{
    char* text = ValueText(&value);
    if (text != nullptr) return text;
    // Even without memory for the text the caller gets one to free.
    return static_cast<char*>(MemoryManager::AllocCleared(1, true));
}
