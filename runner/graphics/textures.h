#pragma once
// Texture ids for the game's texture pages.

#include <cstdint>

// interim: replaced by the graphics layer's textures, which decode the data
// on first use; until then a texture is an id and where its data lies.
int32_t Texture_Create(const uint8_t* data, uint32_t available, uint32_t extra);
void Texture_FreeAll();
int32_t Texture_Count();

struct GR_Texture;
// A texture made from pixels (size = width x height x 4); its back-end
// texture is made at once. -1 when nothing could be made.
// interim: encoded data (PNG, "RAW ") is taken once the texture table decodes.
int32_t Texture_CreateFromRGBA(int32_t width, int32_t height, const uint8_t* data, int32_t size);
// Whether the id names an entry in use, and its back-end texture.
bool Texture_Valid(int32_t id);
GR_Texture* Texture_Get(int32_t id);
// Empties the table without freeing back-end textures (graphics start-up).
void Texture_ClearTable();
