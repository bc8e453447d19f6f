#pragma once
// Performing events: a handler run for (self, other), the nested perform with
// its depth limit, and the performs over an instance or the whole room. The
// handler records, their lookup and the current-event state are the object
// model's (runner/objects/event_table.h).

#include <cstdint>

#include "runner/objects/event_table.h"

// Runs the handler's code for (self, other) with the relative flag cleared;
// a failure is reported as a non-fatal error and the error flag cleared.
void Event_Execute(CEvent* event, CInstance* self, CInstance* other);

constexpr int32_t kPerformEventMaxDepth = 32;

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
void ZVTESL_event_perform(CInstance* self, CInstance* other, int type, int subtype);
// Performs the event on every active instance of the current room, each as
// its own self and other.
void PerformEventAll(int32_t type, int32_t subtype);
