#pragma once
// Helpers for tests of script objects: object values and a "dispose"
// function that objects answer through their get-own-property hook.

#include <cstring>

#include "runner/core/object_base.h"

inline RValue ObjectValueOf(ZVObjectBase* object)
{
    RValue value{};
    value.kind = VALUE_OBJECT;
    value.pObj = object;
    return value;
}

// What objects with the DisposeProperty hook answer for "dispose"; unset
// means they have no such property.
inline RValue g_DisposeProperty = RValue_Unset();
inline int g_DisposeLookups = 0;

inline void DisposeProperty(ZVObjectBase*, RValue* out, const char* name)
{
    ++g_DisposeLookups;
    // A get-own-property hook lends its answer: no reference is taken.
    if (std::strcmp(name, "dispose") == 0) *out = g_DisposeProperty;
}
