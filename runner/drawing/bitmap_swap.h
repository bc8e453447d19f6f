#pragma once
// Images go to PNG files with red first, while the runner keeps red in the
// third byte of a pixel: the saving builtins swap the two before writing.

#include <cstdint>

// For height rows of width 32-bit pixels (rows without gaps), exchanges
// the first and third byte of each pixel in place.
void Bitmap_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height);
