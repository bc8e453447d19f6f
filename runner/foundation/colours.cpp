/*
 * Converts colours between bytes of red, green and blue and bytes of hue, saturation and value,
 * and mixes two packed colours. The two conversions work in floats from 0 to 1 with the hue in
 * degrees, and return to bytes through RoundedByte. MergeColour goes its own way, rounding ties to
 * even and wrapping instead of clamping.
 */
#include "runner/foundation/colours.h"

#include <algorithm>
#include <cmath>

namespace {

// trunc(x + 0.5) as a byte, clamped to 0..255.
uint8_t RoundedByte(float x)
{
    const float r = std::trunc(x + 0.5f);
    // Written as a negated test so that NaN, which fails every comparison, gives 0 too.
    if (!(r > 0.0f)) return 0;
    return r >= 255.0f ? 255 : static_cast<uint8_t>(r);
}

} // namespace

ColourHSV* RGBToHSV(ColourHSV* out, const ColourRGB* in)
{
    const float r = in->red / 255.0f, g = in->green / 255.0f, b = in->blue / 255.0f;
    const float max = std::max({r, g, b});
    const float delta = max - std::min({r, g, b});
    const float s = max != 0.0f ? delta / max : 0.0f;
    float h = 0.0f;
    if (max != 0.0f && s != 0.0f) {
        if (max == r) h = (g - b) * 60.0f / delta;
        else if (max == g) h = (b - r) * 60.0f / delta + 120.0f;
        else h = (r - g) * 60.0f / delta + 240.0f;
        // Reds leaning to blue come out negative: red 255, green 0, blue 128 gives about -30.1,
        // which becomes 329.9 and is stored as hue 234.
        if (h < 0.0f) h += 360.0f;
    }
    out->value = RoundedByte(max * 255.0f);
    out->saturation = RoundedByte(s * 255.0f);
    out->hue = RoundedByte(h * 255.0f / 360.0f);
    return out;
}

ColourRGB* HSVToRGB(ColourRGB* out, const ColourHSV* in)
{
    float h = in->hue * 360.0f / 255.0f;
    // Hue 255 is the same red as hue 0; left at 360 it would reach the default sector with f = 0
    // and come out magenta.
    if (h == 360.0f) h = 0.0f;
    const float s = in->saturation / 255.0f, v = in->value / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        h /= 60.0f;
        const int i = static_cast<int>(h);
        const float f = h - static_cast<float>(i);
        const float p = v * (1.0f - s), q = v * (1.0f - f * s), t = v * (1.0f - (1.0f - f) * s);
        switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
        }
    }
    out->red = RoundedByte(r * 255.0f);
    out->green = RoundedByte(g * 255.0f);
    out->blue = RoundedByte(b * 255.0f);
    return out;
}

uint32_t MergeColour(uint32_t a, uint32_t b, float amount)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        // The default rounding mode rounds ties to even.
        const float mixed = std::nearbyint(ca * (1.0f - amount) + cb * amount);
        // Only the low 8 bits are kept; a mix too large to hold (a huge or
        // non-finite amount) keeps none.
        const int64_t whole = std::fabs(mixed) < 1e18f ? static_cast<int64_t>(mixed) : 0;
        // Masking wraps: 0 mixed with 200 by an amount of 2 is 400, kept as 144.
        out |= (static_cast<uint32_t>(whole) & 0xFFu) << shift;
    }
    return out;
}
