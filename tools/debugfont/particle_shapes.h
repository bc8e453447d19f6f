#pragma once
// The particle shape images of the built-in image pack (particle_shapes.cpp
// describes each).

#include <cstdint>
#include <vector>

// Shape 0 to 13 as 64 x 64 RGBA pixels, white with the shape in alpha.
std::vector<uint8_t> ParticleShapePixels(int shape);
