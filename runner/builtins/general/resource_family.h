#pragma once
// The "Resource.." family: the sprite, background, sound, font, script,
// path, timeline, object, room and asset builtins.

#include <cstdint>

// Registers the family's names in their fixed order: 201 for game data of
// the newer header generation, 197 for the older one (read from the header
// at each call).
void InitResourceFunctions();

// The colour word of a tile added with that alpha: white, with the alpha
// clamped to 0..1 times 255 (truncated) in the top byte.
uint32_t RoomTile_ColourWord(float alpha);
