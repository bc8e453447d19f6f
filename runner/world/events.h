#pragma once
// Performing events: a handler run for (self, other), the nested perform with
// its depth limit, and the performs over an instance or the whole room. The
// handler records, their lookup and the current-event state are the object
// model's (runner/objects/event_table.h).

#include <cstdint>

#include "runner/objects/event_table.h"
#include "runner/objects/instance.h"

// Runs the handler's code for (self, other) with the relative flag cleared;
// a failure is reported as a non-fatal error and the error flag cleared.
void Event_Execute(CEvent* event, CInstance* self, CInstance* other);

constexpr int32_t kPerformEventMaxDepth = 32;

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// PerformEvent's steps once its handler is found: holder is the object
// whose handler it is.
void PerformFoundEvent(CInstance* self, CInstance* other, CEvent* event, int32_t holder, int32_t type,
                       int32_t subtype);

// One event performed on instance after instance of a pass, each as its own
// self and other and with its own object, as PerformEvent performs it. The
// handler is found for the first instance of an object and kept for the
// instances of that object after it, while the object tables have not
// changed in a way that could change it (g_ObjectTables.handlerGeneration).
class EventPerformer {
public:
    EventPerformer(int32_t type, int32_t subtype) : m_type(type), m_subtype(subtype) {}

    void Perform(CInstance* instance)
    {
        if (instance->m_ObjectIndex != m_object || g_ObjectTables.handlerGeneration != m_generation) [[unlikely]]
            Find(instance->m_ObjectIndex);
        if (m_event != nullptr) PerformFoundEvent(instance, instance, m_event, m_holder, m_type, m_subtype);
    }

private:
    void Find(int32_t object);

    int32_t m_type, m_subtype;
    int32_t m_object = -1;  // whose handler is kept (no object's at first)
    uint32_t m_generation = 0;
    CEvent* m_event = nullptr;
    int32_t m_holder = -1;
};
void ZVTESL_event_perform(CInstance* self, CInstance* other, int type, int subtype);
// Performs the event on every active instance of the current room, each as
// its own self and other.
void PerformEventAll(int32_t type, int32_t subtype);
