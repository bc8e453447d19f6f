#pragma once
// The script interface of the physics world: worlds, fixture definitions,
// bodies, joints, debug drawing and particles. Each builtin checks its arguments and
// the current room's world, turns room pixels into metres and acts; misuse
// is reported (not fatal) and the builtin answers its default result.

// Registers the family (98 builtins, the 44 particle builtins last) at
// every game start, after the "Physics.." progress line.
void InitPhysicsFunctions();
// The particle builtins alone, in their order.
void InitPhysicsParticleFunctions();
