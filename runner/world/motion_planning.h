#pragma once
// Step planners that move an instance towards a goal around obstacles:
// straight steps that stop at an obstacle, potential steps that turn aside
// by growing angles, and their path forms, which simulate the steps from
// where the instance stands, record the places in a path and put the
// instance back.
//
// obj -3 tests places against every instance (checkAll) or the solid ones;
// any other obj tests against the instances of that object or id.

#include <cstdint>

class CInstance;
class CPath;

// The potential-step settings (mp_potential_settings); a game's end returns
// them to the defaults.
struct MPPotentialSettings {
    float maxRot = 30.0f;   // degrees a step may turn
    float rotStep = 10.0f;  // degrees between the directions tried
    float ahead = 3.0f;     // steps looked ahead
    bool onSpot = true;     // turn on the spot when no direction is free

    void Reset() { *this = MPPotentialSettings{}; }
};
extern MPPotentialSettings g_MPPotential;
inline float& MP_PotentialMaxRot = g_MPPotential.maxRot;
inline float& MP_PotentialRotStep = g_MPPotential.rotStep;
inline float& MP_PotentialAhead = g_MPPotential.ahead;
inline bool& MP_PotentialOnSpot = g_MPPotential.onSpot;

// The most points a path form records: a goal that would take more steps
// counts as not reached (a long way in small steps, or a huge factor, would
// otherwise grow the path until memory runs out).
constexpr int32_t kMotionPathMaxPoints = 100000;

// Degrees from (x1, y1) to (x2, y2), counter-clockwise from the right with y
// growing downwards, in [0, 360]; 0 when the points are the same.
double Motion_PointDirection(double x1, double y1, double x2, double y2);

bool Motion_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t obj, bool checkAll);
bool Motion_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t obj, bool checkAll);
// One potential step in direction a: fails when it turns the instance by
// more than the maximum rotation, or the look-ahead point or the step point
// is not free; otherwise turns and moves the instance.
bool Motion_PotentialTryDirection(CInstance* instance, double a, float stepSize, int32_t obj, bool checkAll);
bool Motion_LinearPath(CInstance* instance, CPath* path, float x, float y, float stepSize, int32_t obj,
                       bool checkAll);
bool Motion_PotentialPath(CInstance* instance, CPath* path, float x, float y, float stepSize, float factor,
                          int32_t obj, bool checkAll);
