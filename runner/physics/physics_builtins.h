#pragma once
// The script interface of the physics world: worlds, fixture definitions,
// bodies, joints and debug drawing. Each builtin checks its arguments and
// the current room's world, turns room pixels into metres and acts; misuse
// is reported (not fatal) and the builtin answers its default result.

// Registers the family (54 builtins) at every game start, after the
// "Physics.." progress line.
void InitPhysicsFunctions();
