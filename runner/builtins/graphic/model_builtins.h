#pragma once
// The 3D model builtins of older games (header major version 1 or less):
// models created, recorded command by command, saved, loaded and drawn.

// Registers the d3d_model_* names, in their order, into the registry.
void Register3DModelBuiltins();
