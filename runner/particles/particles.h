#pragma once
// interim: replaced by the particle systems; the frame's update does nothing
// until they exist.

void ParticleSystem_UpdateAll();
