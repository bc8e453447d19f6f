// interim: replaced by the object model's global object and the variable name
// tables; delete this file when they are merged.

#include "runner/interpreter/variables.h"

ZVObjectBase* g_pGlobal = nullptr;

const char* Variable_GetName(const char*, int32_t, int32_t)
{
    return "<unknown variable>";
}
