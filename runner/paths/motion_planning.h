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

// The potential-step settings (mp_potential_settings).
extern float MP_PotentialMaxRot;   // degrees, default 30
extern float MP_PotentialRotStep;  // degrees, default 10
extern float MP_PotentialAhead;    // steps, default 3
extern bool MP_PotentialOnSpot;    // default on

bool Motion_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t obj, bool checkAll);
bool Motion_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t obj, bool checkAll);
bool Motion_LinearPath(CInstance* instance, CPath* path, float x, float y, float stepSize, int32_t obj,
                       bool checkAll);
bool Motion_PotentialPath(CInstance* instance, CPath* path, float x, float y, float stepSize, float factor,
                          int32_t obj, bool checkAll);
