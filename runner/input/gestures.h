#pragma once
// The gesture recogniser: once a frame it follows each finger (a mouse or
// touch device whose left button is held) as a track of timed samples,
// turns the tracks into taps, double taps, drags and flicks, pinches and
// rotations, and hands the events they post to the world, which performs
// each as a gesture event (type 13) on the instances under the finger and
// as its global form (64 + subtype) on every instance that handles that,
// with `event_data` naming the event's map.
//
// Units: times are microseconds of `Timing_Time`; positions are window
// pixels; distances are inches on the physical display, x by the display's
// horizontal and y by its vertical raw DPI (`Page_RawDpi`, 96 when the host
// knows none). Scripts tune the settings with the gesture builtins; times are
// kept in microseconds (seconds × 1,000,000, truncated), so that a time set
// reads back as set.

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/foundation/rvalue.h"

struct GestureSettings {
    int64_t dragTime = 160000;  // microseconds
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;  // microseconds
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    int64_t rotateTime = 160000;  // microseconds
    float rotateAngle = 5.0f;
    uint8_t tapCount = 1;
};

// Gesture event subtypes of event type 13; the global forms are 64 + these.
enum GestureEventKind : int32_t {
    kGestureTap = 0,
    kGestureDoubleTap = 1,
    kGestureDragStart = 2,
    kGestureDragging = 3,
    kGestureDragEnd = 4,
    kGestureFlick = 5,
    kGesturePinchStart = 6,
    kGesturePinchIn = 7,
    kGesturePinchOut = 8,
    kGesturePinchEnd = 9,
    kGestureRotateStart = 10,
    kGestureRotating = 11,
    kGestureRotateEnd = 12,
};
constexpr int32_t kGestureGlobalOffset = 64;

struct TouchSample {
    int64_t time = 0;
    int32_t x = 0, y = 0;
    float xInch = 0.0f, yInch = 0.0f;
};

// One finger while its left button is held: its samples in a ring that keeps
// the 63 newest.
constexpr int32_t kTouchRingSize = 64;
struct TouchTrack {
    int32_t device = 0;
    int32_t touchId = 0;
    TouchSample start;
    TouchSample ring[kTouchRingSize];
    int32_t head = 0, tail = 0;
    bool ended = false;
    int64_t endTime = -1;

    bool Empty() const { return head == tail; }
    // The newest sample (the one before head); a zero sample when empty.
    const TouchSample& Newest() const;
    void AddSample(int64_t time, int32_t x, int32_t y, float dpiX, float dpiY);
};

// One event of an update: its subtype, its map (-1 none) and the instances
// its gesture named when it was posted.
struct GestureEvent {
    int32_t kind = 0;
    int32_t map = -1;
    uint64_t mapSerial = 0;  // so that only the map made here is deleted
    std::vector<int32_t> instances;
};

enum GestureClassKind : int32_t {
    kGestureKindUnknown = 0,
    kGestureKindTap = 1,
    kGestureKindDoubleTap = 2,
    kGestureKindDrag = 3,
    kGestureKindPinch = 4,
    kGestureKindRotate = 5,
};
// Gesture states.
constexpr int32_t kGestureNew = 0, kGestureRunning = 1, kGestureTappedAgain = 2, kGestureFinished = -1;

class CGesture {
public:
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouch(int32_t touchId) const = 0;
    virtual int32_t TouchCount() const = 0;

    int32_t id = 0;
    int32_t kind = kGestureKindUnknown;
    std::vector<int32_t> instances;
    int32_t state = kGestureNew;
    int64_t startTime = 0;
    int64_t lastUpdateTime = 0;
};

// The recogniser's record: the settings as scripts left them, the tracks,
// the gestures under way, the events of the last update and the two
// counters. It lives as long as the process; the full reset puts the
// defaults back, and a game's unload forgets its events, tracks and
// gestures (`Gesture_ForgetAll`).
struct GestureState {
    GestureSettings settings;
    std::vector<TouchTrack> tracks;
    std::vector<std::unique_ptr<CGesture>> gestures;
    std::vector<GestureEvent> events;
    int32_t touchCounter = 0;
    int32_t gestureCounter = 0;
    // The display's raw DPI, read once an update.
    float dpiX = 96.0f, dpiY = 96.0f;
    // The names of a one-finger event's map as texts that every such map
    // shares, made when the first map is; they go with the game.
    std::vector<RValue> mapKeys;
    void Reset();
};
extern GestureState g_Gestures;

// The per-frame step that the mouse pass runs first; does nothing unless the
// game's header is of major version 2 or later.
void Gesture_Update();
// Frees every pending event, deleting its map under the data-structure lock.
void Gesture_ClearEventList();
// A game's unload: the pending events, the tracks and the gestures go (they
// name the game's maps and instances).
void Gesture_ForgetAll();

// The stages of the update.
void Gesture_TrackTouches(int64_t now);
void Gesture_StartNew(int64_t now);
void Gesture_DetectPinches(int64_t now);
void Gesture_DetectRotations(int64_t now);
void Gesture_DispatchEvents();
void Gesture_PostEvent(GestureEvent event);

// The instances that handle the gesture subtype and cover the room position
// under the window position (through the first view that contains it);
// without append the list is replaced, with it only ids not present are
// added.
void Gesture_CollectInstances(int32_t subtype, float x, float y, std::vector<int32_t>* list, bool append);
// Kinds 0 to 12 are their own subtype (or 64 + kind when global); -1 else.
int32_t Gesture_EventSubtype(int32_t kind, bool global);
// Inches between two window positions apart by (dx, dy) pixels.
float Gesture_Distance(float dx, float dy);

// The track of a touch id, or null.
TouchTrack* Gesture_FindTrack(int32_t touchId);
// The device's left button is held.
bool Gesture_DeviceHeld(int32_t device);

// Registers the 22 gesture builtins (a setter of one argument and a getter of
// none for each setting), last of the "Interaction.." family.
void InitGestureFunctions();
