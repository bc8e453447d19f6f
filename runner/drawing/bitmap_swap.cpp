/*
 * Swaps two colour channels of an image in place, so a second call undoes the first.
 */
#include "runner/drawing/bitmap_swap.h"

#include <utility>

void Bitmap_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    // Widening before the multiplication keeps large images from overflowing 32 bits.
    const int64_t count = int64_t{width} * height;
    for (int64_t i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}
