/*
 * Finds the handler that an object runs for an event, and makes readable names for events. The
 * lookup climbs the object's own parents first; a collision that finds nothing there is tried
 * again with each ancestor of the other object in place of that object. The naming functions
 * return either fixed texts or text in two static buffers, so a formatted name lasts only until
 * the next call that writes the same buffer.
 */
#include "runner/objects/event_table.h"

#include <cstdio>

#include "runner/foundation/error.h"

EventState g_EventState;

void Event_Reset() { g_EventState.Reset(); }

namespace {

// Walks the object of `start` and its parents for a present handler of
// (type, subtype). A chain of parents that loops back is walked at most once
// per object.
CEvent* FindInChain(int32_t start, int32_t type, int32_t subtype, int32_t* holder)
{
    *holder = start;
    int32_t steps = g_ObjectCount + 1;
    for (const CObject* object = Object_Lookup(start); object != nullptr && steps-- > 0;) {
        // Tested before the type indexes m_Events. The test sits inside the loop, so a start index
        // that names no object returns null without an error report.
        if (subtype < 0 || type > EVENT_PRECREATE || type < 0) {
            Error_Report("Invalid event argument", true);
            return nullptr;
        }
        const CEventList& list = object->m_Events[type];
        // The lists differ in length per object, so the subtype is checked against the count
        // first. A short list, an empty slot and a handler without a name all count as no handler,
        // and the search goes on to the parent.
        if (subtype < list.count && list.events[subtype] != nullptr && list.events[subtype]->Present())
            return list.events[subtype];
        const int32_t parent = object->m_ParentIndex;
        if (parent < 0) return nullptr;
        object = Object_Lookup(parent);
        // The holder moves up only once the parent is known to exist. After a failed walk it names
        // the last object reached, so it tells the handler's owner only when an event is returned.
        if (object != nullptr) *holder = parent;
    }
    return nullptr;
}

} // namespace

CEvent* Event_Find(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* holder)
{
    // The exact pair goes first, through all of the object's own parents. With A a child of B and
    // the other object C a child of D, the order is A with C, B with C, A with D, B with D.
    CEvent* event = FindInChain(objectIndex, type, subtype, holder);
    if (event != nullptr || type != EVENT_COLLISION) return event;
    // For a collision the subtype is the index of the other object.
    const CObject* other = Object_Lookup(subtype);
    if (other == nullptr) return nullptr;
    // Bounds the climb through the other object's parents too, so that a loop among them ends.
    int32_t steps = g_ObjectCount + 1;
    for (int32_t ancestor = other->m_ParentIndex; ancestor >= 0 && steps-- > 0;) {
        const CObject* a = Object_Lookup(ancestor);
        if (a == nullptr) break;
        event = FindInChain(objectIndex, type, ancestor, holder);
        if (event != nullptr) return event;
        ancestor = a->m_ParentIndex;
    }
    *holder = objectIndex;
    // The failed walks moved the holder up the parents, so it was set back to the object asked
    // about.
    return nullptr;
}

// ---------------------------------------------------------------------------
// Names

namespace {

char g_nameBuffer[512];
// Kept apart from the long buffer because Event_GetCurrentName formats a short name into its own
// text, and snprintf must not read from the buffer it writes.
char g_shortBuffer[64];

} // namespace

const char* Event_KeyName(int32_t key)
{
    switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
    }
    // These ranges are the ASCII digits and capital letters, so the key code is itself the
    // character to print: 65 gives "A-key".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "%c-key", static_cast<char>(key));
    } else if (key >= 96 && key <= 105) {
        // 96 gives "Keypad-0" and 105 "Keypad-9".
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "Keypad-%d", static_cast<int>(key - 96));
    } else if (key >= 112 && key <= 123) {
        // 112 gives "F1" and 123 "F12".
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "F%d", static_cast<int>(key - 111));
    } else {
        return "<unknown>";
    }
    return g_shortBuffer;
}

const char* Event_MouseName(int32_t subtype)
{
    static const char* const kNames[] = {
        "Left Button", "Right Button", "Middle Button", "No Button", "Left Pressed", "Right Pressed",
        "Middle Pressed", "Left Released", "Right Released", "Middle Released", "Mouse Enter", "Mouse Leave",
    };
    static const char* const kJoystick[] = {"Left", "Right", "Up", "Down"};
    static const char* const kGlobal[] = {
        "Glob Left Button",   "Glob Right Button",   "Glob Middle Button",  "Glob Left Pressed",   "Glob Right Pressed",
        "Glob Middle Pressed", "Glob Left Released", "Glob Right Released", "Glob Middle Released",
    };
    // Each range test must match the length of the table it indexes, here 12 names for 0 to 11.
    if (subtype >= 0 && subtype <= 11) return kNames[subtype];
    if (subtype >= 16 && subtype <= 19) {
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "Joystick 1 %s", kJoystick[subtype - 16]);
    } else if (subtype >= 21 && subtype <= 28) {
        // Buttons count from 1: subtype 21 is button 1 and 28 is button 8. Numbers between the
        // ranges, such as 20 or 30, end as "<unknown>".
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "Joystick 1 Button %d", static_cast<int>(subtype - 20));
    } else if (subtype >= 31 && subtype <= 34) {
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "Joystick 2 %s", kJoystick[subtype - 31]);
    } else if (subtype >= 36 && subtype <= 43) {
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "Joystick 2 Button %d", static_cast<int>(subtype - 35));
    } else if (subtype >= 50 && subtype <= 58) {
        return kGlobal[subtype - 50];
    } else if (subtype == 60) {
        return "Mouse Wheel Up";
    } else if (subtype == 61) {
        return "Mouse Wheel Down";
    } else {
        return "<unknown>";
    }
    return g_shortBuffer;
}

const char* Event_OtherName(int32_t subtype)
{
    static const char* const kNames[] = {
        "Outside Room", "Intersect Boundary", "Game Start", "Game End", "Room Start",
        "Room End", "No More Lives", "Animation End", "End Of Path", "No More Health",
    };
    if (subtype >= 0 && subtype <= 9) return kNames[subtype];
    if (subtype >= 10 && subtype <= 25) {
        // These count from 0, unlike the joystick buttons: 10 gives "User Defined 0" and 25 "User
        // Defined 15".
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "User Defined %d", static_cast<int>(subtype - 10));
    } else if (subtype == 30) {
        return "Close Button";
    } else if (subtype >= 40 && subtype <= 47) {
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "Outside View %d", static_cast<int>(subtype - 40));
    } else if (subtype >= 50 && subtype <= 57) {
        snprintf(g_shortBuffer, sizeof g_shortBuffer, "Boundary View %d", static_cast<int>(subtype - 50));
    } else if (subtype == 58) {
        return "Animation Update";
    } else {
        return "<unknown>";
    }
    return g_shortBuffer;
}

const char* Event_AsyncName(int32_t subtype)
{
    switch (subtype) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 66: return "IAP";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    default: return "<unknown>";
    }
}

const char* Event_GetCurrentName()
{
    const int32_t s = Event_CurrentSubtype;
    char* b = g_nameBuffer;
    // Taken from the array, since sizeof on the pointer b would give only a pointer's size. Longer
    // text is cut to 511 characters and the terminator.
    const size_t n = sizeof g_nameBuffer;
    switch (Event_CurrentType) {
    case EVENT_CREATE: return "Create Event";
    case EVENT_DESTROY: return "Destroy Event";
    case EVENT_ALARM: snprintf(b, n, "Alarm Event for alarm %d", static_cast<int>(s)); break;
    case EVENT_STEP: snprintf(b, n, " Step Event%d", static_cast<int>(s)); break;
    case EVENT_COLLISION: snprintf(b, n, " Step Event%s", Object_GetName(s)); break;
    case EVENT_KEYBOARD: snprintf(b, n, "Keyboard Event for %s Key", Event_KeyName(s)); break;
    case EVENT_MOUSE: snprintf(b, n, "Mouse Event for %s", Event_MouseName(s)); break;
    case EVENT_OTHER:
        // Async events share this type with the ordinary ones and are told apart by subtype alone:
        // 58 is still "Animation Update", while 60 is "Image Loaded".
        if (s > 59) snprintf(b, n, "Async Event: %s", Event_AsyncName(s));
        else snprintf(b, n, "Other Event: %s", Event_OtherName(s));
        break;
    case EVENT_DRAW: return "Draw Event";
    case EVENT_KEYPRESS: snprintf(b, n, "Key Press Event for %s Key", Event_KeyName(s)); break;
    case EVENT_KEYRELEASE: snprintf(b, n, "Key Release Event for %s Key", Event_KeyName(s)); break;
    case EVENT_PRECREATE: return "PreCreate Event";
    // Also the answer for the special types -1 and 100000 of the event record.
    default: return "<Unknown Event>";
    }
    return g_nameBuffer;
}
