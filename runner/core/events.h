#pragma once
// interim: replaced by event dispatch, object definitions and timelines; only
// what error reports read of them.

#include <cstdint>

// The current event record. Type -1 marks a shader compilation; type 100000
// a timeline moment, whose timeline index is in the object field and whose
// step is in the subtype field.
extern int32_t Event_CurrentType;
extern int32_t Event_CurrentSubtype;
extern int32_t Event_CurrentObject;
extern int32_t Event_CurrentAction;

// The text naming the current event.
const char* Event_GetCurrentName();
// An object's name, "<undefined>" for an index that names none.
const char* Object_GetName(int32_t index);
// A timeline's name, "<undefined>" for an index that names none.
const char* TimeLine_GetName(int32_t index);
