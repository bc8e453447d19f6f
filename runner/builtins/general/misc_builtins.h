#pragma once
// The runtime-control builtins ("Misc.."): performing events, external
// library functions, debug output, variables by name, alarms and the game
// speed, with the typed entries that compiled game code calls.

#include <cstdint>

struct RValue;
class CInstance;

// Registers the family in its fixed order. The 21 external-function names
// are left out while external functions are switched off (a game change or
// the header's switch).
void Function_Misc_Init();

extern "C" {
void ZVTESL_event_inherited(CInstance* self, CInstance* other);
void ZVTESL_event_user(CInstance* self, CInstance* other, int number);
void ZVTESL_event_object(CInstance* self, CInstance* other, int object, int type, int number);
void ZVTESL_show_debug_message(const RValue& value);
}
