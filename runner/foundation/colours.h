#pragma once
// The colour functions the whole runner shares: RGB to HSV and back, and the
// per-channel mix of two colours (health bars, gradient text, merge_colour).
// A colour is 24 bits, red in the low byte.

#include <cstdint>

// Three bytes in the order blue, green, red.
struct ColourRGB {
    uint8_t blue, green, red;
};
// Hue, saturation and value, each 0..255 (hue 255 stands for 360 degrees).
struct ColourHSV {
    uint8_t hue, saturation, value;
};

ColourHSV* RGBToHSV(ColourHSV* out, const ColourRGB* in);
ColourRGB* HSVToRGB(ColourRGB* out, const ColourHSV* in);

// Each channel is a x (1 - amount) + b x amount in single precision, rounded
// to the nearest (ties to even), of which the low 8 bits are kept: an amount
// outside 0..1 extrapolates and wraps. The top byte is zero.
uint32_t MergeColour(uint32_t a, uint32_t b, float amount);
