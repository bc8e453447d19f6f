#pragma once
// The fixed-function 3D builtins of older games (header major version 1 or
// less): 3D mode and its switches, primitives recorded vertex by vertex, the
// ready-made shapes, view and projection, the world matrix built step by
// step with a stack of saved world matrices, and the eight lights with the
// ambient colour. The lights, the lighting switch, the alpha-blend switch
// and the two flushes are also reached by newer games under their own
// names. Each builtin reads its arguments and hands the work to the
// graphics core.

#include <cstdint>

#include "runner/foundation/builtin_registry.h"

// In registration order: older games' names ahead of the model names ...
constexpr int32_t kLegacy3DRowCount = 54;
extern const BuiltinRow kLegacy3DRows[kLegacy3DRowCount];
// ... and after them.
constexpr int32_t kLegacy3DLightRowCount = 7;
extern const BuiltinRow kLegacy3DLightRows[kLegacy3DLightRowCount];
// Every game's, after the matrix and frustum names.
constexpr int32_t kDrawFlushRowCount = 2;
extern const BuiltinRow kDrawFlushRows[kDrawFlushRowCount];
// Newer games' light names, last of the family.
constexpr int32_t kDrawLightRowCount = 8;
extern const BuiltinRow kDrawLightRows[kDrawLightRowCount];
