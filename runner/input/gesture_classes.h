#pragma once
// The gesture classes of the recogniser (gesture_recogniser.cpp for the
// framework and the one-finger gestures, gesture_two_finger.cpp for pinches
// and rotations), and the helpers they share.

#include <cstdint>
#include <vector>

#include "runner/input/gestures.h"

// One finger's gesture: which device, which view its positions go through
// (-1 until the finger is first seen over one), where it is, was at the
// previous update and started.
class CSingleFingerGesture : public CGesture {
public:
    bool UsesDevice(int32_t d) const override { return d == device; }
    bool UsesTouch(int32_t) const override { return false; }
    int32_t TouchCount() const override { return 1; }
    // While the finger is down: the previous position, the current one, the
    // movement between them, and the view under it while it has none.
    void TrackTouch(int64_t now);
    int32_t BuildEventMap(int32_t x, int32_t y, int32_t prevX, int32_t prevY) const;
    // Whether the finger has moved enough to be a drag: within the drag time
    // only a movement since the previous update beyond the drag distance;
    // after it, always.
    bool MovedEnough(int64_t now) const;
    // Posts an event of the kind at (x, y); taps, double taps and flicks
    // collect their instances at the position first (fresh, or appended for
    // a flick). A tap count of 0 or more adds "tapcount", an isflick of 0 or
    // more "isflick".
    void Post(int32_t kind, int32_t x, int32_t y, int32_t prevX, int32_t prevY, int32_t tapCount = -1,
              int32_t isFlick = -1);

    int32_t device = 0;
    int32_t view = -1;
    int32_t x = 0, y = 0;
    int32_t prevX = 0, prevY = 0;
    int32_t startX = 0, startY = 0;
    int32_t diffX = 0, diffY = 0;
};

class CGestureUnknown final : public CSingleFingerGesture {
public:
    void Update(int64_t now) override;
};

class CGestureTap : public CSingleFingerGesture {
public:
    void Update(int64_t now) override;
    int32_t tapCount = 0;
};

class CGestureDoubleTap final : public CGestureTap {
public:
    void Update(int64_t now) override;
};

class CGestureDrag final : public CSingleFingerGesture {
public:
    void Update(int64_t now) override;
};

// Two fingers, named by their touch ids.
class CTwoFingerGesture : public CGesture {
public:
    bool UsesDevice(int32_t device) const override;
    bool UsesTouch(int32_t id) const override { return id == touch1 || id == touch2; }
    int32_t TouchCount() const override { return 2; }

    int32_t touch1 = -1, touch2 = -1;
    int32_t view = -1;
};

class CGesturePinch final : public CTwoFingerGesture {
public:
    void Update(int64_t now) override;
    float midX = 0.0f, midY = 0.0f;
    float startDistance = 0.0f, lastDistance = 0.0f;

private:
    void Post(int32_t kind, float relative, float absolute);
};

class CGestureRotate final : public CTwoFingerGesture {
public:
    void Update(int64_t now) override;
    float pivotX = 0.0f, pivotY = 0.0f;
    float startAngle = 0.0f, lastAngle = 0.0f, totalAngle = 0.0f;

private:
    void Post(int32_t kind, float relative, float absolute);
};

// Appends a new gesture of the class to the list, with the next id, the
// kind, state 0 and its start and last update time `now`.
template <typename G>
G* Gesture_Append(int32_t kind, int64_t now)
{
    auto gesture = std::make_unique<G>();
    G* raw = gesture.get();
    raw->id = g_Gestures.gestureCounter++;
    raw->kind = kind;
    raw->state = kGestureNew;
    raw->startTime = now;
    raw->lastUpdateTime = now;
    g_Gestures.gestures.push_back(std::move(gesture));
    return raw;
}

// Window positions mapped for the maps: to the room (through the view when
// it is one, else through the first view that contains the point; the window
// position itself when nothing maps) and to the GUI.
void Gesture_RoomPosition(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
void Gesture_GuiPosition(float x, float y, float* guiX, float* guiY);
// The view under a window position (-1 none).
int32_t Gesture_ViewAt(int32_t x, int32_t y);
