#pragma once
// Texture ids for the game's texture pages.

#include <cstdint>

// interim: replaced by the graphics layer's textures, which decode the data
// on first use; until then a texture is an id and where its data lies.
int32_t Texture_Create(const uint8_t* data, uint32_t available, uint32_t extra);
void Texture_FreeAll();
int32_t Texture_Count();
