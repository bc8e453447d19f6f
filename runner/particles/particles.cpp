#include "runner/particles/particles.h"

// interim: replaced by the particle systems.
void ParticleSystem_UpdateAll() {}
