/*
 * Turns the keyboard, mouse and gesture state of a step into events on the instances whose objects
 * handle them. Run_KeyboardPass and Run_MouseEventPass read g_InputState and choose the subtypes;
 * the small Run_ functions pass these to EventPass, which walks the objects listed for the event.
 * Gestures take two stages: Run_CollectGestureInstances notes the ids under a point, and
 * Run_GestureEvents later performs the events on those still fit for them. The passes share
 * g_EventPassCounter, compared with each instance's creation stamp to leave out instances made
 * while handlers run.
 */
#include "runner/world/input_events.h"

#include <algorithm>

#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/world/world_hooks.h"
#include "runner/data/ds_tables.h"
#include "runner/input/gestures.h"
#include "runner/input/io_state.h"

MouseEventPassState g_MouseEventPass;

namespace {

constexpr int32_t kFirstKey = 8;
constexpr int32_t kKeyCount = 256;
// Both values lie below kFirstKey, so they share the event types with the key codes without a
// clash.
constexpr int32_t kNoKey = 0, kAnyKey = 1;

// Mouse subtypes.
constexpr int32_t kHeld = 0, kNoButton = 3, kPressed = 4, kReleased = 7;
constexpr int32_t kEnter = 10, kLeave = 11, kAnyPressed = 12, kAnyReleased = 13;
// The held, pressed and released values start runs of three, one per button: button 2 pressed is 4
// + 2 = 6 at the pointer and 53 + 2 = 55 globally.
constexpr int32_t kGlobalHeld = 50, kGlobalPressed = 53, kGlobalReleased = 56;
constexpr int32_t kWheelUp = 60, kWheelDown = 61;

// Mouse-over state: bits 0-1 the current state, bits 2-3 its change.
constexpr int32_t kOver = 1, kNotOver = 2;

// The event pass pattern: the objects of the event's list, their instances
// in list order, skipping instances marked as destroyed, deactivated or
// created during the pass. `accept` decides per instance; the event is
// performed only while the game-state code is -1.
template <typename Accept>
void EventPass(int32_t type, int32_t subtype, Accept accept)
{
    // The pass keeps the old count and moves the counter on: at 40, p is 40 and an instance
    // stamped 41 by a handler is passed over.
    const int64_t p = g_EventPassCounter++;
    const EventObjectList& list = EventObjectLists(type, subtype);
    for (int32_t i = 0; i < list.count; ++i) {
        CObject* object = Object_Lookup(list.objects[i]);
        if (object == nullptr) continue;
        for (auto* node = object->m_Instances.m_pFirst; node != nullptr; node = node->next) {
            CInstance* instance = node->element;
            if (instance->m_bMarked || instance->m_bDeactivated || instance->m_CreationStamp > p) continue;
            // Read again for each instance, since the handler just run may have asked for a room
            // change or the game's end; the whole pass then stops.
            if (GameStateCode != GAME_STATE_RUNNING) return;
            if (!accept(instance)) continue;
            PerformEvent(instance, instance, instance->m_ObjectIndex, type, subtype);
        }
    }
}

void EventPass(int32_t type, int32_t subtype)
{
    EventPass(type, subtype, [](CInstance*) { return true; });
}

bool UnderMouse(CInstance* instance)
{
    return instance->CollisionPoint(static_cast<float>(Run_RoomMouseX), static_cast<float>(Run_RoomMouseY), true);
}

void HeldStep()
{
    const InputState& in = g_InputState;
    bool any = false;
    for (int32_t b = 0; b < 3; ++b) {
        // A press counts as held even if the button is already up again, so a click shorter than a
        // step still gets its held event.
        if (!in.mouseHeld[b] && !in.mousePressed[b]) continue;
        any = true;
        Run_MouseEventAtPointer(kHeld + b);
        Run_MouseEvent(kGlobalHeld + b);
    }
    if (!any) Run_MouseEventAtPointer(kNoButton);
}

// Whether a gesture event may run on the instance: it is live, active and
// older than the dispatch, and the game goes on.
bool GestureTarget(const CInstance* instance, int64_t pass)
{
    return !instance->m_bMarked && !instance->m_bDeactivated && instance->m_CreationStamp <= pass &&
           GameStateCode == GAME_STATE_RUNNING;
}

} // namespace

// Appends to ids without clearing it and skips ids already there, so an instance is listed once
// even when several calls fill the same list. The counter is only read here, not advanced. Ids are
// stored rather than pointers because the instance may be gone by the time its event is performed.
void Run_CollectGestureInstances(int32_t subtype, float roomX, float roomY, std::vector<int32_t>* ids)
{
    const int64_t pass = g_EventPassCounter;
    const EventObjectList& list = EventObjectLists(EVENT_GESTURE, subtype);
    for (int32_t i = 0; i < list.count; ++i) {
        CObject* object = Object_Lookup(list.objects[i]);
        if (object == nullptr) continue;
        for (auto* node = object->m_Instances.m_pFirst; node != nullptr; node = node->next) {
            CInstance* instance = node->element;
            if (instance->m_bMarked || instance->m_bDeactivated || instance->m_CreationStamp > pass) continue;
            if (!instance->CollisionPoint(roomX, roomY, true)) continue;
            if (std::find(ids->begin(), ids->end(), instance->m_ID) != ids->end()) continue;
            ids->push_back(instance->m_ID);
        }
    }
}

void Run_GestureEvents()
{
    // Instances made while the events run take a later stamp and get none
    // of them.
    const int64_t pass = g_EventPassCounter++;
    for (const GestureEvent& event : g_Gestures.events) {
        // The event's map is visible to handlers only while this gesture's events run; it is set
        // back to -1 below.
        g_DsTables.eventData = event.map;
        for (const int32_t id : event.instances) {
            // Looked up anew for each event, as an earlier handler may have destroyed the
            // instance.
            CInstance* instance = Instance_FindById(id);
            if (instance == nullptr || !GestureTarget(instance, pass)) continue;
            const CObject* object = Object_Lookup(instance->m_ObjectIndex);
            if (object == nullptr || !object->HasEvent(EVENT_GESTURE, event.kind)) continue;
            PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_GESTURE, event.kind);
        }
        // The global form follows the one for the collected instances and needs no hit: it goes to
        // the instances of every listed object, wherever they are.
        const int32_t global = Gesture_EventSubtype(event.kind, true);
        const EventObjectList& list = EventObjectLists(EVENT_GESTURE, global);
        for (int32_t i = 0; i < list.count; ++i) {
            CObject* object = Object_Lookup(list.objects[i]);
            if (object == nullptr) continue;
            for (auto* node = object->m_Instances.m_pFirst; node != nullptr; node = node->next) {
                CInstance* instance = node->element;
                if (!GestureTarget(instance, pass)) continue;
                PerformEvent(instance, instance, instance->m_ObjectIndex, EVENT_GESTURE, global);
            }
        }
        g_DsTables.eventData = -1;
    }
}

void Run_KeyboardEvent(int32_t subtype) { EventPass(EVENT_KEYBOARD, subtype); }
void Run_KeyPressEvent(int32_t subtype) { EventPass(EVENT_KEYPRESS, subtype); }
void Run_KeyReleaseEvent(int32_t subtype) { EventPass(EVENT_KEYRELEASE, subtype); }
void Run_MouseEvent(int32_t subtype) { EventPass(EVENT_MOUSE, subtype); }
void Run_MouseEventAtPointer(int32_t subtype) { EventPass(EVENT_MOUSE, subtype, UnderMouse); }
void Run_OtherEvent(int32_t subtype) { EventPass(EVENT_OTHER, subtype); }

void Run_KeyboardPass()
{
    const InputState& in = g_InputState;
    bool anyHeld = false, anyPressed = false, anyReleased = false;
    for (int32_t k = kFirstKey; k < kKeyCount; ++k) {
        // A newly pressed key gets its held event first and then its press event, in the same
        // step.
        if (in.keyHeld[k] || in.keyPressed[k]) {
            anyHeld = true;
            Run_KeyboardEvent(k);
            if (in.keyPressed[k]) {
                anyPressed = true;
                Run_KeyPressEvent(k);
            }
        }
        if (in.keyReleased[k]) {
            anyReleased = true;
            Run_KeyReleaseEvent(k);
        }
    }
    // Each type ends with exactly one summary event. If key 65 alone goes down, the order is
    // Keyboard 65, KeyPress 65, Keyboard 1, KeyPress 1 and KeyRelease 0.
    Run_KeyboardEvent(anyHeld ? kAnyKey : kNoKey);
    Run_KeyPressEvent(anyPressed ? kAnyKey : kNoKey);
    Run_KeyReleaseEvent(anyReleased ? kAnyKey : kNoKey);
}

// Works in two stages: first the mouse-over state of every listed instance is brought up to date,
// then the Enter and Leave events are performed from it. No handler runs during the first stage,
// so all states are taken against the same pointer position and room.
void Run_MouseEnterLeave()
{
    const int64_t a = ++g_EventPassCounter;
    for (const int32_t subtype : {kEnter, kLeave}) {
        const EventObjectList& list = EventObjectLists(EVENT_MOUSE, subtype);
        for (int32_t i = 0; i < list.count; ++i) {
            CObject* object = Object_Lookup(list.objects[i]);
            if (object == nullptr) continue;
            for (auto* node = object->m_Instances.m_pFirst; node != nullptr; node = node->next) {
                CInstance* instance = node->element;
                // An instance's creation value at a marks it as updated in
                // this step (its object may have both events).
                if (instance->m_bMarked || instance->m_bDeactivated || instance->m_CreationStamp >= a) continue;
                const int32_t now = UnderMouse(instance) ? kOver : kNotOver;
                // The exclusive or with the old state marks what changed. Going from not over (2)
                // to over (1) gives 3 << 2 | 1 = 13; staying over gives 0 << 2 | 1 = 1, with no
                // change bits.
                instance->m_MouseState = (now ^ (instance->m_MouseState & 3)) << 2 | now;
                // The two passes below still accept this stamp: the counter now equals a, so the
                // first takes p = a and the second a later value.
                instance->m_CreationStamp = a;
            }
        }
    }
    // 0x5 asks for over and its change bit together, 0xA the same for not over: 13 passes the
    // first test and fails the second.
    EventPass(EVENT_MOUSE, kEnter, [](CInstance* instance) { return (instance->m_MouseState & 0x5) == 0x5; });
    EventPass(EVENT_MOUSE, kLeave, [](CInstance* instance) { return (instance->m_MouseState & 0xA) == 0xA; });
}

void Run_MouseEventPass()
{
    const InputState& in = g_InputState;
    Gesture_Update();
    // Must come before any event at the pointer, since UnderMouse tests the room position written
    // here. Without a hook the position stays as it was.
    if (g_WorldHooks.windowToRoom != nullptr)
        g_WorldHooks.windowToRoom(in.deviceX[0], in.deviceY[0], &Run_RoomMouseX, &Run_RoomMouseY);

    const bool newFormat = g_GameHeader.newFormat;
    // Legacy games get the held events before the presses, new-format games after them, so the
    // order in which handlers see a click depends on the format.
    if (!newFormat) HeldStep();
    for (int32_t b = 0; b < 3; ++b) {
        if (!in.mousePressed[b]) continue;
        Run_MouseEventAtPointer(kPressed + b);
        // Performed once per button, not once per step: buttons 0 and 1 pressed together give 4,
        // 12, 53, 5, 12, 54.
        Run_MouseEvent(kAnyPressed);
        Run_MouseEvent(kGlobalPressed + b);
    }
    if (newFormat) HeldStep();
    for (int32_t b = 0; b < 3; ++b) {
        if (!in.mouseReleased[b]) continue;
        Run_MouseEventAtPointer(kReleased + b);
        Run_MouseEvent(kAnyReleased);
        Run_MouseEvent(kGlobalReleased + b);
    }
    Run_MouseEnterLeave();
    // Wheel events ignore the pointer and reach every instance that handles them.
    if (in.mouseWheelUp[0]) Run_MouseEvent(kWheelUp);
    if (in.mouseWheelDown[0]) Run_MouseEvent(kWheelDown);
}
