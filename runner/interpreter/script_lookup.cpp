#include "runner/interpreter/script_lookup.h"

// interim: replaced by the script and extension tables, which are empty
// until a game's data is loaded.

int32_t Script_FindByName(const char*)
{
    return -1;
}

int32_t Extension_FindFunction(const char*)
{
    return -1;
}
