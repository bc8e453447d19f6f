#pragma once
// The runner's built-in image pack (a count, then a size and an offset per
// entry): entries 1 to 14 are the particle shapes (64 x 64 "RAW " images,
// white with the shape as alpha), entry 16 the debug font: a 256 x 128
// "RAW " image of white glyphs with their coverage as alpha, with a table
// of x, y, width and height per character 32 to 136. All are drawn at
// build time.

#include <cstdint>

// Entry n of the pack; false when the pack has no such entry.
bool Graphics_BuiltinImage(int32_t n, const uint8_t** data, uint32_t* size);
// 105 groups of x, y, width, height.
const uint8_t* Graphics_DebugFontMetrics();
// A texture id over a new texture of the debug font's image: 256 x 128,
// reciprocals 1/256 and 1/128; -1 when the pack holds no font image.
int32_t Texture_CreateDebugFontEntry();
