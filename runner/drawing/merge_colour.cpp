/*
 * Weights and clamps the low three bytes of two packed colours separately, so that a t outside
 * 0..1 saturates a channel instead of spilling into its neighbour.
 */
#include "runner/drawing/merge_colour.h"

#include <cmath>

uint32_t MergeColour(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = double((a >> shift) & 0xFF);
        const double cb = double((b >> shift) & 0xFF);
        // The default rounding mode rounds ties to even.
        double mixed = std::nearbyint(ca * (1.0 - t) + cb * t);
        // Written as a negated test so that NaN also becomes 0 before the cast.
        if (!(mixed > 0.0)) mixed = 0.0;
        if (mixed > 255.0) mixed = 255.0;
        out |= uint32_t(mixed) << shift;
    }
    return out;
}
