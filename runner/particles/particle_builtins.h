#pragma once
// The particle builtins ("Particle.."): particle types, systems and
// emitters, particles made directly, and the ready-made effects.

// Registers the family at a game start; the three builtins that put systems
// on room layers only for a game with room layers.
void InitParticleFunctions();
