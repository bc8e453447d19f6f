// The gesture recogniser's framework (tracks, the update, posting and
// dispatch) and its one-finger gestures: taps, double taps, drags and
// flicks.

#include <algorithm>
#include <cmath>

#include "platform/shell/shell_services.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/game_header.h"
#include "runner/input/gesture_classes.h"
#include "runner/input/input_hooks.h"
#include "runner/input/io_state.h"
#include "runner/input/virtual_buttons.h"

namespace {

// Differences of Timing_Time values are divided by this to get seconds: 20000 becomes 0.02.
constexpr double kMicroseconds = 1000000.0;

// Returned by reference and read at each use, so a changed setting applies from the next check on,
// even to gestures already under way.
const GestureSettings& Settings() { return g_Gestures.settings; }

// A DPI that measures nothing (unknown, zero, not a number) counts as 96.
float UsableDpi(float dpi) { return std::isfinite(dpi) && dpi > 0.0f ? dpi : 96.0f; }

void FreeEventMap(GestureEvent& event)
{
    // The serial recorded when the map was made goes along with the id. Setting the id to -1
    // afterwards makes a second call for the same event do nothing.
    if (event.map >= 0) DsMap_FreeIfSame(event.map, event.mapSerial);
    event.map = -1;
}

// The maps hold references to these texts: counts change under the lock.
void ReleaseMapKeys(std::vector<RValue>& keys)
{
    // With nothing to release the lock is not taken at all.
    if (keys.empty()) return;
    DS_AutoMutex lock;
    for (RValue& key : keys) RValue_Release(&key);
    keys.clear();
}

// The names of a one-finger event's map, in the order they go in.
constexpr const char* kSingleFingerKeys[] = {
    "gesture",      "touch",        "posX",         "posY",         "rawposX",
    "rawposY",      "guiposX",      "guiposY",      "diffX",        "diffY",
    "rawdiffX",     "rawdiffY",     "guidiffX",     "guidiffY",     "rawstartposX",
    "rawstartposY", "guistartposX", "guistartposY", "viewstartposX", "viewstartposY",
};
constexpr int32_t kSingleFingerKeyCount = static_cast<int32_t>(std::size(kSingleFingerKeys));

// Builds the key texts on first use and keeps them in g_Gestures.mapKeys, so later events reuse
// them. The pointer is good until Reset or ForgetAll releases the keys; the next event after that
// builds them again.
const RValue* SingleFingerKeys()
{
    std::vector<RValue>& keys = g_Gestures.mapKeys;
    if (keys.empty()) {
        keys.reserve(kSingleFingerKeyCount);
        for (const char* name : kSingleFingerKeys) {
            RValue key = RValue_Undefined();
            ZVCreateString(&key, name);
            keys.push_back(key);
        }
    }
    return keys.data();
}

} // namespace

// --- tracks -----------------------------------------------------------------

const TouchSample& TouchTrack::Newest() const
{
    static const TouchSample kNone{};
    if (Empty()) return kNone;
    // The head is the place of the next write, so the newest sample lies one behind it. Adding the
    // ring size first keeps the index from going negative: head 0 gives kTouchRingSize - 1.
    return ring[(head + kTouchRingSize - 1) % kTouchRingSize];
}

void TouchTrack::AddSample(int64_t time, int32_t x, int32_t y, float dpiX, float dpiY)
{
    TouchSample& s = ring[head];
    s.time = time;
    s.x = x;
    s.y = y;
    // The DPI must not be zero here; Gesture_Update replaces unusable values before it tracks
    // touches. At 96 DPI, x = 192 is stored as 2 inches.
    s.xInch = static_cast<float>(x) / dpiX;
    s.yInch = static_cast<float>(y) / dpiY;
    head = (head + 1) % kTouchRingSize;
    // When the head catches up with the tail, the oldest sample is dropped. One place therefore
    // stays unused, and the ring holds at most kTouchRingSize - 1 samples.
    if (head == tail) tail = (tail + 1) % kTouchRingSize;
}

bool Gesture_DeviceHeld(int32_t device)
{
    if (device < 0 || device >= kInputDevices) return false;
    // The held flags are one flat array with kInputButtons entries per device; this index is the
    // device's first button.
    return g_InputState.mouseHeld[device * kInputButtons] != 0;
}

// The pointer leads into the track vector, so it must not be kept past the next
// Gesture_TrackTouches, which may erase or add tracks.
TouchTrack* Gesture_FindTrack(int32_t touchId)
{
    for (TouchTrack& track : g_Gestures.tracks)
        if (track.touchId == touchId) return &track;
    return nullptr;
}

// Gives inches from a pixel offset, scaling each axis by its own DPI: at 96 by 96, an offset of
// (288, 384) is (3, 4) inches and the distance is 5.
float Gesture_Distance(float dx, float dy)
{
    const float x = dx / g_Gestures.dpiX, y = dy / g_Gestures.dpiY;
    return std::sqrt(x * x + y * y);
}

void Gesture_TrackTouches(int64_t now)
{
    GestureState& g = g_Gestures;
    const InputState& in = g_InputState;
    // An ended track stays, with its mark, for one update, so that the
    // gestures on it see the finger lift.
    std::erase_if(g.tracks, [](const TouchTrack& t) { return t.ended; });
    for (TouchTrack& track : g.tracks) {
        if (Gesture_DeviceHeld(track.device)) {
            track.AddSample(now, in.deviceX[track.device], in.deviceY[track.device], g.dpiX, g.dpiY);
        } else {
            track.ended = true;
            track.endTime = now;
        }
    }
    // A held device without a track starts one with a fresh touch id. The erase above has to come
    // first: otherwise a finger put down again right after lifting would still have its ended
    // track, and the new touch would continue the old one.
    for (int32_t d = 0; d < kInputDevices; ++d) {
        if (!Gesture_DeviceHeld(d)) continue;
        const bool tracked =
            std::any_of(g.tracks.begin(), g.tracks.end(), [d](const TouchTrack& t) { return t.device == d; });
        if (tracked) continue;
        TouchTrack track;
        track.device = d;
        track.touchId = g.touchCounter++;
        track.AddSample(now, in.deviceX[d], in.deviceY[d], g.dpiX, g.dpiY);
        // The start is a copy, so it outlasts the first sample once the ring overwrites that.
        track.start = track.Newest();
        g.tracks.push_back(track);
    }
}

// --- the update -------------------------------------------------------------

void GestureState::Reset()
{
    // The maps and keys must be released before the assignment below, which throws away the ids
    // and values needed to release them.
    for (GestureEvent& event : events) FreeEventMap(event);
    ReleaseMapKeys(mapKeys);
    *this = GestureState{};
}

void Gesture_ClearEventList()
{
    for (GestureEvent& event : g_Gestures.events) FreeEventMap(event);
    g_Gestures.events.clear();
}

// Unlike Reset, this keeps the settings and the id counters, so touches and gestures that follow
// do not repeat earlier ids.
void Gesture_ForgetAll()
{
    Gesture_ClearEventList();
    g_Gestures.tracks.clear();
    g_Gestures.gestures.clear();
    ReleaseMapKeys(g_Gestures.mapKeys);
}

// From here the list is responsible for the event's map, which is freed when the list is next
// cleared.
void Gesture_PostEvent(GestureEvent event) { g_Gestures.events.push_back(std::move(event)); }

void Gesture_DispatchEvents()
{
    if (g_InputHooks.dispatchGestureEvents != nullptr) g_InputHooks.dispatchGestureEvents();
}

void Gesture_StartNew(int64_t now)
{
    const InputState& in = g_InputState;
    for (int32_t d = 0; d < kInputDevices; ++d) {
        if (!Gesture_DeviceHeld(d)) continue;
        // A finger belongs to an existing gesture first. A tap waiting for a second press still
        // uses its device, so that press reaches the tap and starts no new gesture.
        const bool used = std::any_of(g_Gestures.gestures.begin(), g_Gestures.gestures.end(),
                                      [d](const std::unique_ptr<CGesture>& g) { return g->UsesDevice(d); });
        if (used) continue;
        auto* unknown = Gesture_Append<CGestureUnknown>(kGestureKindUnknown, now);
        unknown->device = d;
        unknown->x = unknown->prevX = unknown->startX = in.deviceX[d];
        unknown->y = unknown->prevY = unknown->startY = in.deviceY[d];
    }
}

void Gesture_Update()
{
    if (!g_GameHeader.newFormat) return;
    GestureState& g = g_Gestures;
    // Events and their maps stay alive from one update to the next, and the previous update's are
    // freed here.
    Gesture_ClearEventList();
    Page_RawDpi(&g.dpiX, &g.dpiY);
    g.dpiX = UsableDpi(g.dpiX);
    g.dpiY = UsableDpi(g.dpiY);
    const int64_t now = Timing_Time();
    // Tracks come before gestures, so that gestures looking at a track see this update's sample or
    // its end mark.
    Gesture_TrackTouches(now);
    // Gestures that an update appends are reached later in this walk.
    for (size_t i = 0; i < g.gestures.size(); ++i) {
        // Appending may move the vector's storage, which would break an iterator; the gesture
        // itself stays where it is, since the vector only holds pointers to it.
        CGesture* gesture = g.gestures[i].get();
        gesture->Update(now);
        // Set after the call, because an Update may need the time of the one before: the drag
        // derives its lifting speed from it.
        gesture->lastUpdateTime = now;
    }
    // Dispatch runs before finished gestures are erased, so the gestures that posted these events
    // are still in the list.
    Gesture_DispatchEvents();
    std::erase_if(g.gestures, [](const std::unique_ptr<CGesture>& gesture) { return gesture->state == kGestureFinished; });
    // This comes after the erase, so a held finger whose gesture has just finished without a
    // successor gets a new unknown gesture in the same update. New ones get their first Update
    // next time.
    Gesture_StartNew(now);
    Gesture_DetectPinches(now);
    Gesture_DetectRotations(now);
}

int32_t Gesture_EventSubtype(int32_t kind, bool global)
{
    if (kind < kGestureTap || kind > kGestureRotateEnd) return -1;
    return global ? kGestureGlobalOffset + kind : kind;
}

// --- positions ----------------------------------------------------------------

void Gesture_RoomPosition(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    *roomX = x;
    *roomY = y;
    // Without a usable view or view hook the room hook is tried; without that too, the window
    // position set above stands.
    if (view >= 0 && g_InputHooks.windowToView != nullptr)
        g_InputHooks.windowToView(view, x, y, roomX, roomY);
    else if (g_InputHooks.windowToRoom != nullptr)
        g_InputHooks.windowToRoom(x, y, roomX, roomY);
}

void Gesture_GuiPosition(float x, float y, float* guiX, float* guiY)
{
    // The window-to-GUI matrix of the placement the virtual buttons use: the
    // GUI size spread over the window inside its letterbox bars.
    const GuiPlacement gui = VirtualButtons_GuiInWindow();
    if (!gui.usable) {
        *guiX = x;
        *guiY = y;
        return;
    }
    // Scale, then offset. With a GUI 640 wide over 1280 pixels and a left margin of 100, m0 is 0.5
    // and m12 is -50: window x 100 maps to 0 and 740 to 320.
    const float m0 = gui.refW / gui.spanW, m5 = gui.refH / gui.spanH;
    const float m12 = -gui.mx * m0, m13 = -gui.my * m5;
    *guiX = m0 * x + m12;
    *guiY = m5 * y + m13;
}

int32_t Gesture_ViewAt(int32_t x, int32_t y)
{
    return g_InputHooks.viewAtWindow != nullptr ? g_InputHooks.viewAtWindow(x, y) : -1;
}

void Gesture_CollectInstances(int32_t subtype, float x, float y, std::vector<int32_t>* list, bool append)
{
    if (!append) list->clear();
    // Fractions are cut off before mapping, and view -1 sends the point through the room hook, not
    // through a gesture's own view.
    int32_t roomX = static_cast<int32_t>(x), roomY = static_cast<int32_t>(y);
    Gesture_RoomPosition(-1, roomX, roomY, &roomX, &roomY);
    if (g_InputHooks.collectGestureInstances != nullptr)
        g_InputHooks.collectGestureInstances(subtype, static_cast<float>(roomX), static_cast<float>(roomY), list);
}

// --- one finger -----------------------------------------------------------------

void CSingleFingerGesture::TrackTouch(int64_t)
{
    // A lifted finger keeps its last position, previous position and movement. The drag relies on
    // this: if the last held update went from 10 to 40, x - prevX is still 30 when the lift is
    // seen.
    if (!Gesture_DeviceHeld(device)) return;
    prevX = x;
    prevY = y;
    x = g_InputState.deviceX[device];
    y = g_InputState.deviceY[device];
    diffX = x - prevX;
    diffY = y - prevY;
    // Once found, the view stays, so the whole gesture maps through one view even when the finger
    // crosses into another.
    if (view == -1) view = Gesture_ViewAt(x, y);
}

bool CSingleFingerGesture::MovedEnough(int64_t now) const
{
    // A finger held still for longer than the drag time counts as moved, which is how a long press
    // turns into a drag.
    if (now - startTime > Settings().dragTime) return true;
    return Gesture_Distance(static_cast<float>(diffX), static_cast<float>(diffY)) > Settings().dragDistance;
}

int32_t CSingleFingerGesture::BuildEventMap(int32_t px, int32_t py, int32_t fromX, int32_t fromY) const
{
    int32_t roomX, roomY, roomPrevX, roomPrevY, roomStartX, roomStartY;
    Gesture_RoomPosition(view, px, py, &roomX, &roomY);
    Gesture_RoomPosition(view, fromX, fromY, &roomPrevX, &roomPrevY);
    Gesture_RoomPosition(view, startX, startY, &roomStartX, &roomStartY);
    float guiX, guiY, guiPrevX, guiPrevY, guiStartX, guiStartY;
    Gesture_GuiPosition(static_cast<float>(px), static_cast<float>(py), &guiX, &guiY);
    Gesture_GuiPosition(static_cast<float>(fromX), static_cast<float>(fromY), &guiPrevX, &guiPrevY);
    Gesture_GuiPosition(static_cast<float>(startX), static_cast<float>(startY), &guiStartX, &guiStartY);
    auto d = [](auto v) { return static_cast<double>(v); };
    // Values pair with kSingleFingerKeys by position alone. The assertion below catches a wrong
    // count but not a wrong order, so both lists must be changed together. Room and GUI
    // differences are taken between mapped positions, so that a mapping's offset cancels out.
    const double values[] = {
        d(id),
        d(device),
        d(roomX),
        d(roomY),
        d(px),
        d(py),
        d(guiX),
        d(guiY),
        d(roomX - roomPrevX),
        d(roomY - roomPrevY),
        d(px - fromX),
        d(py - fromY),
        d(guiX - guiPrevX),
        d(guiY - guiPrevY),
        d(startX),
        d(startY),
        d(guiStartX),
        d(guiStartY),
        d(roomStartX),
        d(roomStartY),
    };
    static_assert(std::size(values) == kSingleFingerKeyCount);
    return DsMap_CreateFromTextKeys(kSingleFingerKeyCount, SingleFingerKeys(), values);
}

void CSingleFingerGesture::Post(int32_t kind, int32_t px, int32_t py, int32_t fromX, int32_t fromY, int32_t taps,
                                int32_t isFlick)
{
    GestureEvent event;
    event.kind = kind;
    event.map = BuildEventMap(px, py, fromX, fromY);
    event.mapSerial = event.map >= 0 ? DsMap_Serial(event.map) : 0;
    if (taps >= 0) DsMap_TryAddReal(event.map, "tapcount", taps);
    if (isFlick >= 0) DsMap_TryAddReal(event.map, "isflick", isFlick);
    // Drag start, dragging and drag end are left out on purpose here: they reuse the list that
    // CGestureDrag collected at its start.
    if (kind == kGestureTap || kind == kGestureDoubleTap || kind == kGestureFlick)
        Gesture_CollectInstances(kind, static_cast<float>(px), static_cast<float>(py), &instances,
                                 kind == kGestureFlick);
    // A copy, since the gesture needs its list again for later events.
    event.instances = instances;
    Gesture_PostEvent(std::move(event));
}

namespace {

template <typename G>
G* AppendSingle(int32_t kind, int64_t now, int32_t device, int32_t x, int32_t y)
{
    // The view is not handed on; the new gesture starts at -1 and looks for its own while the
    // finger is down. The list owns the gesture, so the pointer is for filling in fields only.
    G* g = Gesture_Append<G>(kind, now);
    g->device = device;
    g->x = g->prevX = g->startX = x;
    g->y = g->prevY = g->startY = y;
    return g;
}

} // namespace

void CGestureUnknown::Update(int64_t now)
{
    TrackTouch(now);
    if (Gesture_DeviceHeld(device)) {
        if (!MovedEnough(now)) return;
        // The drag begins at the first touch, not at the current position. It is appended to the
        // list being walked, so it posts its start event in this same update.
        AppendSingle<CGestureDrag>(kGestureKindDrag, now, device, startX, startY);
    } else {
        auto* tap = AppendSingle<CGestureTap>(kGestureKindTap, now, device, x, y);
        tap->startX = startX;
        tap->startY = startY;
        // The first tap's raw difference is its position.
        tap->prevX = 0;
        // Since TrackTouch leaves a lifted finger alone, these zeros last until the finger comes
        // down again: a tap at x 120 posts a rawdiffX of 120 - 0 = 120.
        tap->prevY = 0;
    }
    state = kGestureFinished;
}

void CGestureTap::Update(int64_t now)
{
    TrackTouch(now);
    const GestureSettings& s = Settings();
    const bool held = Gesture_DeviceHeld(device);
    // Measured in inches from the start of the first touch, so repeated taps cannot wander away
    // step by step.
    auto near = [&] {
        return Gesture_Distance(static_cast<float>(x - startX), static_cast<float>(y - startY)) < s.doubleTapDistance;
    };
    // With counting off, the tap event is held back until a second press can no longer follow. A
    // near press within the time replaces the tap by a double tap; a late or distant one lets the
    // tap post, and the device is then free for a new gesture.
    if (s.tapCount == 0) {
        if (now - startTime <= s.doubleTapTime) {
            if (!held) return;
            if (near()) {
                AppendSingle<CGestureDoubleTap>(kGestureKindDoubleTap, now, device, x, y);
                state = kGestureFinished;
                return;
            }
        }
        Post(kGestureTap, x, y, prevX, prevY, 1);
        state = kGestureFinished;
        return;
    }
    // With counting on, taps post at once. Running means the finger is up and a further press is
    // awaited; tapped again means it is down once more. Three quick taps post tap counts 1, 2 and
    // 3, with one double tap event beside the second.
    switch (state) {
    case kGestureNew:
        tapCount = 1;
        Post(kGestureTap, x, y, prevX, prevY, tapCount);
        // The wait for the next press runs from the latest tap, not from the first.
        startTime = now;
        state = kGestureRunning;
        break;
    case kGestureRunning:
        if (now - startTime <= s.doubleTapTime) {
            if (!held) return;
            if (near()) {
                // Restarted so that the drag time in MovedEnough runs from this press.
                startTime = now;
                state = kGestureTappedAgain;
                // Only the second tap makes a double tap gesture. It works beside this one on the
                // same device, and later taps only raise the count.
                if (tapCount == 1) AppendSingle<CGestureDoubleTap>(kGestureKindDoubleTap, now, device, x, y);
                return;
            }
        }
        state = kGestureFinished;
        break;
    case kGestureTappedAgain:
        if (held) {
            if (!MovedEnough(now)) return;
            AppendSingle<CGestureDrag>(kGestureKindDrag, now, device, startX, startY);
            state = kGestureFinished;
            return;
        }
        ++tapCount;
        Post(kGestureTap, x, y, prevX, prevY, tapCount);
        startTime = now;
        state = kGestureRunning;
        break;
    default: break;
    }
}

void CGestureDoubleTap::Update(int64_t now)
{
    TrackTouch(now);
    if (Gesture_DeviceHeld(device)) {
        if (!MovedEnough(now)) return;
        // With taps counted the tap gesture, tapped again, makes the drag.
        if (Settings().tapCount == 0) {
            // The first tap had been withheld and its gesture is gone, so its event is posted here
            // with count 1 once the second press proves to be a drag.
            AppendSingle<CGestureDrag>(kGestureKindDrag, now, device, startX, startY);
            Post(kGestureTap, startX, startY, prevX, prevY, 1);
        }
        state = kGestureFinished;
        return;
    }
    Post(kGestureDoubleTap, x, y, prevX, prevY);
    state = kGestureFinished;
}

void CGestureDrag::Update(int64_t now)
{
    TrackTouch(now);
    if (state == kGestureNew) {
        // One list, collected now, serves every event of the drag.
        const float sx = static_cast<float>(startX), sy = static_cast<float>(startY);
        // The first call replaces the list and the other three add to it, so it covers all four
        // event kinds at the starting point.
        Gesture_CollectInstances(kGestureDragStart, sx, sy, &instances, false);
        Gesture_CollectInstances(kGestureDragging, sx, sy, &instances, true);
        Gesture_CollectInstances(kGestureDragEnd, sx, sy, &instances, true);
        Gesture_CollectInstances(kGestureFlick, sx, sy, &instances, true);
        // The start serves as the previous position too, so the differences in this event's map
        // are 0.
        Post(kGestureDragStart, startX, startY, startX, startY);
        state = kGestureRunning;
        return;
    }
    if (Gesture_DeviceHeld(device)) {
        if (x != prevX || y != prevY) Post(kGestureDragging, x, y, prevX, prevY);
        return;
    }
    // Time since the previous update, as lastUpdateTime has not been moved on yet. 30 pixels in
    // 0.02 seconds is 1500 pixels a second, or about 15.6 inches a second at 96 DPI. Zero time
    // leaves the speed at 0, avoiding the division.
    const double seconds = static_cast<double>(now - lastUpdateTime) / kMicroseconds;
    float speed = 0.0f;
    if (seconds != 0.0)
        speed = Gesture_Distance(static_cast<float>((x - prevX) / seconds), static_cast<float>((y - prevY) / seconds));
    const bool flick = speed > Settings().flickSpeed;
    // The drag end is posted whether or not this is a flick, and tells which by isflick 1 or 0. A
    // flick follows as its own event and adds the instances at the lifting point to the drag's
    // list.
    Post(kGestureDragEnd, x, y, prevX, prevY, -1, flick ? 1 : 0);
    if (flick) Post(kGestureFlick, x, y, prevX, prevY);
    state = kGestureFinished;
}
