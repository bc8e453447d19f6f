/*
 * Finds an object's handler for an event and runs it for a pair of instances. ZVTESL_event_perform
 * and PerformEventAll first weigh the game state, then hand over to PerformEvent, which makes no
 * such check itself. A found handler goes through PerformFoundEvent to Event_Execute. Between them
 * these two save the current event and the relative flag and put them back, so a handler that
 * performs another event finds its own values again.
 */
#include "runner/world/events.h"

#include <cstdio>

#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/vm.h"
#include "runner/world/room.h"

void Event_Execute(CEvent* event, CInstance* self, CInstance* other)
{
    const bool relative = Action_Relative;
    Action_Relative = false;
    RValue result = RValue_Unset();
    // A handler without code counts as a success and does nothing.
    if (event->m_pCode != nullptr && !Code_Execute(self, other, event->m_pCode, &result)) {
        const char* text = ErrorLast != nullptr ? ErrorLast->m_thing : nullptr;
        Error_Report(text != nullptr ? text : "", false);
        // Left set, the flag would make the Clean Up performs below skip their handlers.
        ErrorFlag = false;
    }
    RValue_Release(&result);
    Action_Relative = relative;
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    int32_t holder;
    CEvent* event = Event_Find(objectIndex, type, subtype, &holder);
    if (event != nullptr) PerformFoundEvent(self, other, event, holder, type, subtype);
}

void EventPerformer::Find(int32_t object)
{
    // A null result is kept as well, so later instances of an object without the handler skip the
    // lookup too.
    m_event = Event_Find(object, m_type, m_subtype, &m_holder);
    m_object = object;
    m_generation = g_ObjectTables.handlerGeneration;
}

void PerformFoundEvent(CInstance* self, CInstance* other, CEvent* event, int32_t holder, int32_t type,
                       int32_t subtype)
{
    // With 32 performs open the next one counts 33 and is reported instead of run; the count drops
    // again on both paths.
    if (++Event_Depth > kPerformEventMaxDepth) {
        Error_Report("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
    } else {
        const int32_t savedType = Event_CurrentType, savedSubtype = Event_CurrentSubtype, savedObject = Event_CurrentObject;
        Event_CurrentType = type;
        Event_CurrentSubtype = subtype;
        // For an inherited handler this is the ancestor that holds it, not the object of self.
        Event_CurrentObject = holder;
        Event_Execute(event, self, other);
        Event_CurrentType = savedType;
        Event_CurrentSubtype = savedSubtype;
        Event_CurrentObject = savedObject;
    }
    --Event_Depth;
}

namespace {

// While a room change or game end is pending only Create, Destroy, Alarm,
// Other and Pre-Create reach persistent instances or rooms.
bool PendingChangeAllows(const CInstance* self, int32_t type)
{
    // The mask 0x4087 has bits 0, 1, 2, 7 and 14 set; the range test comes first to keep the shift
    // defined.
    const bool allowedType = type >= 0 && type < 32 && ((0x4087u >> type) & 1) != 0;
    return allowedType && (self->m_bPersistent || Run_RoomPersistent);
}

} // namespace

void ZVTESL_event_perform(CInstance* self, CInstance* other, int type, int subtype)
{
    if (self == nullptr) return;
    if (type == EVENT_CLEANUP) {
        if (ErrorFlag) return;
    } else if (GameStateCode != GAME_STATE_RUNNING) {
        if (!PendingChangeAllows(self, type)) return;
    }
    PerformEvent(self, other, self->m_ObjectIndex, type, subtype);
}

void PerformEventAll(int32_t type, int32_t subtype)
{
    if (GameStateCode != GAME_STATE_RUNNING || CurrentRoom == nullptr) return;
    const CRoom* room = CurrentRoom;
    CInstance* next = nullptr;
    for (CInstance* instance = Room_FirstActive(); instance != nullptr; instance = next) {
        // A handler may have ended the room (the pending state is read
        // again below, per instance).
        if (CurrentRoom != room) return;
        // Read before the handler runs, which may take the instance out of the list.
        next = instance->m_pNext;
        if (instance->m_bMarked || instance->m_bDeactivated) continue;
        if (type == EVENT_CLEANUP) {
            if (ErrorFlag) continue;
        } else if (GameStateCode != GAME_STATE_RUNNING && !PendingChangeAllows(instance, type)) {
            continue;
        }
        PerformEvent(instance, instance, instance->m_ObjectIndex, type, subtype);
    }
}
