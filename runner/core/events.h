#pragma once
// Event handlers and their dispatch: the handler record, the lookup through
// an object's parents (and for collisions through the other object's), the
// nested perform with its depth limit, the current-event state that error
// reports and the event variables read, and the texts naming events.

#include <cstdint>

#include "runner/core/objects.h"

struct CCode;

// One handler: its code object (not owned: code objects live in the code
// table) and a name text. A handler whose name text is none counts as absent.
class CEvent {
public:
    virtual ~CEvent() = default;

    bool Present() const { return m_pName != nullptr; }
    // Runs the code for (self, other) with the relative flag cleared; a
    // failure is reported as a non-fatal error and the error flag cleared.
    void Execute(CInstance* self, CInstance* other);

    CCode* m_pCode = nullptr;
    const char* m_pName = nullptr;
};

// The current event record, saved and restored around every performed
// event. Type -1 marks a shader compilation; type 100000 a timeline moment,
// whose timeline index is in the object field and whose step is in the
// subtype field.
extern int32_t Event_CurrentType;
extern int32_t Event_CurrentSubtype;
extern int32_t Event_CurrentObject;
extern int32_t Event_CurrentAction;
// Nesting depth of PerformEvent; 0 at rest.
extern int32_t Event_Depth;
// Clears the current event (no event running), as in a fresh process.
void Event_Reset();
constexpr int32_t kPerformEventMaxDepth = 32;

CEvent* Event_Find(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* holder);
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
void ZVTESL_event_perform(CInstance* self, CInstance* other, int type, int subtype);
// Performs the event on every active instance of the current room, each as
// its own self and other.
void PerformEventAll(int32_t type, int32_t subtype);

// The text naming the current event.
const char* Event_GetCurrentName();
const char* Event_KeyName(int32_t key);
const char* Event_MouseName(int32_t subtype);
const char* Event_OtherName(int32_t subtype);
const char* Event_AsyncName(int32_t subtype);

// The action builtins' relative flag (`argument_relative` reads it); each
// event handler runs with it cleared.
extern bool Action_Relative;
