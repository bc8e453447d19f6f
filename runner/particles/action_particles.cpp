/*
 * Defines the one shared set of action particle slots, all initially -1.
 */
#include "runner/particles/action_particles.h"

ActionParticleState g_ActionParticles;
