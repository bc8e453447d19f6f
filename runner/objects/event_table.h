#pragma once
// The event table of the object model: the handler record each object keeps
// per event type and subtype, the lookup through an object's parents (and for
// collisions through the other object's), the current-event state that error
// reports and the event variables read, and the texts naming events.
// Performing events is the world's (runner/world/events.h).

#include <cstdint>

#include "runner/objects/objects.h"

struct CCode;

// One handler: its code object (not owned: code objects live in the code
// table) and a name text. A handler whose name text is none counts as absent.
class CEvent {
public:
    virtual ~CEvent() = default;

    bool Present() const { return m_pName != nullptr; }

    CCode* m_pCode = nullptr;
    const char* m_pName = nullptr;
};

// The current event record, saved and restored around every performed
// event. Type -1 marks a shader compilation; type 100000 a timeline moment,
// whose timeline index is in the object field and whose step is in the
// subtype field.
struct EventState {
    int32_t type = 0;
    int32_t subtype = 0;
    int32_t object = -1;
    int32_t action = 0;
    // Nesting depth of PerformEvent; 0 at rest.
    int32_t depth = 0;
    // The action builtins' relative flag (`argument_relative` reads it);
    // each event handler runs with it cleared.
    bool actionRelative = false;

    // No event running, as in a fresh process.
    void Reset() { *this = EventState{}; }
};
extern EventState g_EventState;

// The event state's members by the names the rest of the runner uses.
inline int32_t& Event_CurrentType = g_EventState.type;
inline int32_t& Event_CurrentSubtype = g_EventState.subtype;
inline int32_t& Event_CurrentObject = g_EventState.object;
inline int32_t& Event_CurrentAction = g_EventState.action;
inline int32_t& Event_Depth = g_EventState.depth;
inline bool& Action_Relative = g_EventState.actionRelative;
// The event state's reset.
void Event_Reset();

// The handler of (type, subtype) for an object: its own or its nearest
// parent's; for a collision also through the other object's parents. holder
// is the object whose handler was found.
CEvent* Event_Find(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* holder);

// The text naming the current event.
const char* Event_GetCurrentName();
const char* Event_KeyName(int32_t key);
const char* Event_MouseName(int32_t subtype);
const char* Event_OtherName(int32_t subtype);
const char* Event_AsyncName(int32_t subtype);
