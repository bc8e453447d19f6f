/*
 * Turns outside sizes into ones the device can make: the limits are worked out first, then each
 * side is fitted to the tighter one. The two flags are shared by both sides.
 */
#include "orvane/shell/panel_size.h"

#include <algorithm>
#include <cmath>

namespace {

// One side: whole pixels, at least 1, at most limit.
float FitSide(float side, float limit, bool* negative, bool* clamped)
{
    // The negated test also catches NaN, which fails every comparison.
    if (!(side >= 0.0f)) {
        *negative = true;
        side = 0.0f;
    }
    side = std::floor(side);
    if (side > limit) {
        *clamped = true;
        side = limit;
    }
    return std::max(1.0f, side);
}

// The largest side whose multiple by factor stays within maxTexture.
float Limit(int32_t maxTexture, double factor)
{
    if (!(factor > 0.0) || !std::isfinite(factor)) factor = 1.0;
    // With maxTexture 16384 and factor 1.5 this gives 10922.
    return static_cast<float>(std::max(1.0, std::floor(static_cast<double>(maxTexture) / factor)));
}

} // namespace

PanelFit Panel_Fit(float width, float height, float scaleX, float scaleY, float dpi, int32_t maxTexture)
{
    maxTexture = std::max(maxTexture, 1);
    const double pixels = dpi > 0.0f && std::isfinite(dpi) ? dpi / 96.0 : 1.0;
    PanelFit fit;
    fit.width = FitSide(width, std::min(Limit(maxTexture, scaleX), Limit(maxTexture, pixels)), &fit.negative,
                        &fit.clamped);
    fit.height = FitSide(height, std::min(Limit(maxTexture, scaleY), Limit(maxTexture, pixels)), &fit.negative,
                         &fit.clamped);
    return fit;
}

int32_t Panel_WindowPixels(float dpi, float side)
{
    const float v = std::floor(dpi * side / 96.0f + 0.5f);
    if (!(v > 0.0f)) return 0;
    // As a float the constant is 2147483648, so whatever passes below it fits the cast.
    return v >= 2147483647.0f ? INT32_MAX : static_cast<int32_t>(v);
}
