#pragma once
// Step and path planners that move an instance towards a goal around
// obstacles: straight steps, potential-field steps that turn aside, and
// paths recorded from repeated steps.
//
// interim: the least of the motion planners, for the motion-planning builtins;
// replaced by the path subsystem's planners (`Motion_PotentialTryDirection`,
// `MPPotentialSettings`).
//
// obj -3 tests places against every instance (checkAll) or the solid ones;
// any other obj tests against the instances of that target.

#include <cstdint>

class CInstance;
class CPath;

// The potential-step settings (mp_potential_settings); a game's end returns
// them to the defaults.
struct MotionPotentialSettings {
    float maxRot = 30.0f;   // degrees
    float rotStep = 10.0f;  // degrees
    float ahead = 3.0f;     // steps
    bool onSpot = true;

    void Reset() { *this = MotionPotentialSettings{}; }
};
extern MotionPotentialSettings g_MPPotential;
inline float& MP_PotentialMaxRot = g_MPPotential.maxRot;
inline float& MP_PotentialRotStep = g_MPPotential.rotStep;
inline float& MP_PotentialAhead = g_MPPotential.ahead;
inline bool& MP_PotentialOnSpot = g_MPPotential.onSpot;

bool Motion_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t obj, bool checkAll);
bool Motion_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t obj, bool checkAll);
bool Motion_LinearPath(CInstance* instance, CPath* path, float x, float y, float stepSize, int32_t obj,
                       bool checkAll);
bool Motion_PotentialPath(CInstance* instance, CPath* path, float x, float y, float stepSize, float factor,
                          int32_t obj, bool checkAll);
