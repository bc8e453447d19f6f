// The fuzz targets the test tree's replay program holds: each target's
// source is compiled there with its entry renamed RunnerFuzzTarget_<name>,
// and the build writes this table of them (replay_targets.cpp in the build
// tree), in the order of the targets' list.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReplayTarget {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

extern const ReplayTarget kReplayTargets[];
extern const size_t kReplayTargetCount;
