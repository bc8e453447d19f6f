#pragma once
// Particle systems, particle types and emitters as their callers reach them
// by index.
//
// interim: replaced by the particle systems (`ParticleSystem_CreateParticles`,
// `ParticleSystem_Draw`); until they exist the tables only hand out indices and
// keep which systems live and which emitters are active, and nothing is
// simulated or drawn.

#include <cstdint>

void ParticleSystem_UpdateAll();

// What the room drawing asks of the systems drawn automatically: the highest
// depth of one (-1e9 when there is none), the highest depth below a depth
// (-1e9 when none), and the drawing of every such system at a depth. A
// system's particles are drawn from first to end (not included) by step.
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepthBelow(float depth);
void ParticleSystem_DrawAtDepth(float depth);
void ParticleSystem_Draw(int32_t index, int32_t first, int32_t end, int32_t step);
bool ParticleSystem_DrawsAutomatically(int32_t index);
// The draw-order flag: the oldest particles first.
bool ParticleSystem_OldestFirst(int32_t index);
int32_t ParticleSystem_ParticleCount(int32_t index);

int32_t ParticleSystem_Create(int32_t layer, bool persistent);
bool ParticleSystem_Exists(int32_t index);
void ParticleSystem_Destroy(int32_t index);
void ParticleSystem_Clear(int32_t index);
void ParticleSystem_ClearParticles(int32_t index);
void ParticleSystem_Depth(int32_t index, float depth);

int32_t ParticleType_Create();

int32_t ParticleEmitter_Create(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
bool ParticleEmitter_IsActive(int32_t system, int32_t emitter);
void ParticleEmitter_SetActive(int32_t system, int32_t emitter, bool active);
