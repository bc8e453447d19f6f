#pragma once
// The GPU state builtins of newer games: each render state and sampler state
// the runner keeps set and read by scripts, the GPU state stack, and the
// whole state to and from a ds_map.

#include <cstdint>

#include "runner/foundation/builtin_registry.h"

constexpr int32_t kGpuStateRowCount = 76;
// In registration order.
extern const BuiltinRow kGpuStateRows[kGpuStateRowCount];
