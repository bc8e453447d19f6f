#include "runner/core/events.h"

// interim: replaced by event dispatch (the full event names), the object
// table and the timeline table.

int32_t Event_CurrentType = 0;
int32_t Event_CurrentSubtype = 0;
int32_t Event_CurrentObject = -1;
int32_t Event_CurrentAction = 0;

const char* Event_GetCurrentName()
{
    switch (Event_CurrentType) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 8: return "Draw Event";
    case 14: return "PreCreate Event";
    default: return "<Unknown Event>";
    }
}

const char* Object_GetName(int32_t)
{
    return "<undefined>";
}

const char* TimeLine_GetName(int32_t)
{
    return "<undefined>";
}
