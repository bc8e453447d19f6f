// Colours made and taken apart, the draw alpha, blend modes, the colour
// write mask, the alpha test and the clear.

#include "runner/builtins/graphic/colour_shape_builtins.h"
#include "runner/builtins/graphic/colour_shape_routines.h"
#include "runner/foundation/colours.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"

namespace {

// Render states of the cache that these builtins touch.
constexpr int32_t kStateAlphaTestEnable = 5;
constexpr int32_t kStateAlphaTestRef = 10;
constexpr int32_t kStateColourWriteEnable = 24;

// Blend factors.
constexpr int32_t kBlendZero = 1, kBlendOne = 2, kBlendInvSrcColour = 4, kBlendSrcAlpha = 5,
                  kBlendInvSrcAlpha = 6;

void ReturnNumber(RValue& result, double n) { result = RValue_Real(n); }

// Unpacks a colour whose low byte is red, next green, then blue, and converts it for the hue,
// saturation and value getters. The initialiser passes the blue byte first and red last, so it
// relies on the member order of ColourRGB; reordering that struct would silently swap channels
// here. Bits above the low 24 fall away in the byte casts.
ColourHSV HsvOf(int32_t colour)
{
    const ColourRGB rgb{static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                        static_cast<uint8_t>(colour)};
    ColourHSV hsv;
    RGBToHSV(&hsv, &rgb);
    return hsv;
}

void Clear(uint32_t colour, int32_t alphaByte)
{
    // Shapes already batched must reach the target before the clear; flushed later, they would
    // show on top of it.
    GR_D3D_FlushBatch();
    // The colour's own top byte is masked off and replaced by the alpha: 0x12345678 with alpha 255
    // clears to 0xFF345678.
    GR_D3D_Clear((colour & 0xFFFFFFu) | (static_cast<uint32_t>(alphaByte) << 24), 1.0f, 3);
}

} // namespace

// The sum is formed unsigned so that overflow is well defined. A channel above 255 carries into
// the next one: (300, 0, 0) gives 300, which reads back as red 44 and green 1.
int32_t ZVTESL_make_color_rgb(int32_t red, int32_t green, int32_t blue)
{
    // Not clamped: wraps like the integer sum it is.
    return static_cast<int32_t>(static_cast<uint32_t>(red) + static_cast<uint32_t>(green) * 256u +
                                static_cast<uint32_t>(blue) * 65536u);
}
// The three getters undo the packing by division and remainder: 0xFF8040 gives red 64, green 128
// and blue 255. The arithmetic is signed and truncates toward zero, so -1 gives red -1, green 0
// and blue 0.
int32_t ZVTESL_color_get_red(int32_t colour) { return colour % 256; }
int32_t ZVTESL_color_get_green(int32_t colour) { return (colour / 256) % 256; }
int32_t ZVTESL_color_get_blue(int32_t colour) { return (colour / 65536) % 256; }

void ZVTESL_draw_set_blend_mode(int32_t mode)
{
    // Mode 0 and every number without a case share the default, ordinary alpha blending. Mode 3
    // takes nothing from the source and only scales down what is already there by the inverse of
    // the source colour.
    switch (mode) {
    case 1: Graphics_SetBlendMode(kBlendSrcAlpha, kBlendOne); break;
    case 2: Graphics_SetBlendMode(kBlendSrcAlpha, kBlendInvSrcColour); break;
    case 3: Graphics_SetBlendMode(kBlendZero, kBlendInvSrcColour); break;
    default: Graphics_SetBlendMode(kBlendSrcAlpha, kBlendInvSrcAlpha); break;
    }
}

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ZVTESL_draw_set_colour(Arg_GetUInt32(args, 0));
}

void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int, RValue* args) { ZVTESL_draw_set_alpha(Arg_GetFloat(args, 0)); }

void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The alpha is held on a scale of 255, so a stored 128 reads back as about 0.502.
    ReturnNumber(result, static_cast<float>(g_GraphicsDraw.Graphics_DrawAlpha) / 255.0f);
}

void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ReturnNumber(result, g_GraphicsDraw.Graphics_DrawColour & 0xFFFFFFu);
}

void F_MakeColourRGB(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReturnNumber(result, ZVTESL_make_color_rgb(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)));
}

void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Each component keeps only its low byte, so values wrap rather than clamp: a hue of 300
    // becomes 44.
    const ColourHSV hsv{static_cast<uint8_t>(Arg_GetInt32(args, 0)), static_cast<uint8_t>(Arg_GetInt32(args, 1)),
                        static_cast<uint8_t>(Arg_GetInt32(args, 2))};
    ColourRGB rgb;
    HSVToRGB(&rgb, &hsv);
    // Same packing as ZVTESL_make_color_rgb, with red in the low byte.
    ReturnNumber(result, rgb.blue * 65536 + rgb.green * 256 + rgb.red);
}

void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReturnNumber(result, ZVTESL_color_get_red(Arg_GetInt32(args, 0)));
}
void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReturnNumber(result, ZVTESL_color_get_green(Arg_GetInt32(args, 0)));
}
void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReturnNumber(result, ZVTESL_color_get_blue(Arg_GetInt32(args, 0)));
}
void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReturnNumber(result, HsvOf(Arg_GetInt32(args, 0)).hue);
}
void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReturnNumber(result, HsvOf(Arg_GetInt32(args, 0)).saturation);
}
void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ReturnNumber(result, HsvOf(Arg_GetInt32(args, 0)).value);
}

void F_MergeColour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const auto a = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    const auto b = static_cast<uint32_t>(Arg_GetInt32(args, 1));
    ReturnNumber(result, MergeColour(a, b, Arg_GetFloat(args, 2)));
}

void F_DrawSetBlendMode(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ZVTESL_draw_set_blend_mode(Arg_GetInt32(args, 0));
}

void F_DrawSetBlendModeExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The factors go through as given, without the mode table: 5 and 6 select the same pair as
    // that table's default.
    Graphics_SetBlendMode(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_DrawSetColourWriteEnable(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // One bit per argument, in order from the lowest: true, true, true, false gives 7.
    const uint32_t mask = (Arg_GetBool(args, 0) ? 1u : 0u) | (Arg_GetBool(args, 1) ? 2u : 0u) |
                          (Arg_GetBool(args, 2) ? 4u : 0u) | (Arg_GetBool(args, 3) ? 8u : 0u);
    Graphics_SetRenderState(kStateColourWriteEnable, mask);
}

void F_DrawSetAlphaTest(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const bool enable = Arg_GetBool(args, 0);
    // Until the device is ready the request is dropped, not kept for later.
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return;
    Graphics_SetRenderState(kStateAlphaTestEnable, enable ? 1u : 0u);
}

void F_DrawGetAlphaTest(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ReturnNumber(result, Graphics_GetRenderState(kStateAlphaTestEnable) != 0 ? 1.0 : 0.0);
}

void F_DrawSetAlphaTestRefValue(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // No clamping takes place: a negative argument turns into a large unsigned value, -1 into
    // 0xFFFFFFFF.
    Graphics_SetRenderState(kStateAlphaTestRef, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void F_DrawGetAlphaTestRefValue(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ReturnNumber(result, Graphics_GetRenderState(kStateAlphaTestRef));
}

void F_DrawClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // This form is always opaque; a top byte in the argument has no effect.
    Clear(static_cast<uint32_t>(Arg_GetInt32(args, 0)), 255);
}

void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const auto colour = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    // Clear shifts the alpha into the top byte without masking it, so the float is turned into a
    // byte value first.
    Clear(colour, Graphics_AlphaByte(Arg_GetFloat(args, 1)));
}
