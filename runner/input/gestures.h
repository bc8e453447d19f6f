#pragma once
// The gesture recogniser's settings, which scripts tune with the gesture
// builtins: the drag's time and distance, the flick's speed, the double
// tap's time and distance, the pinch's distance and angles, the rotation's
// time and angle, and whether taps count. Distances are inches on the
// physical display, speeds inches per second, angles degrees; times are
// kept in microseconds (seconds × 1,000,000, truncated), so that a time set
// reads back as set.

#include <cstdint>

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

// The recogniser's record: the settings as scripts left them. It lives as
// long as the process; the full reset puts the defaults back.
struct GestureState {
    GestureSettings settings;
    void Reset();
};
extern GestureState g_Gestures;

// Registers the 22 gesture builtins (a setter of one argument and a getter of
// none for each setting), last of the "Interaction.." family.
void InitGestureFunctions();
