#pragma once
// The colour, alpha, blend and clear builtins and the shape and primitive
// builtins of the Graphic family: thin over the draw colour, the render-state
// cache and the shapes of the graphics core.

#include <cstdint>

// Registers the names from draw_set_color to draw_vertex_texture_colour in
// the family's order (the colour run, the blend run, the shape run and the
// coloured shapes with the scripted primitives).
void InitColourAndShapeFunctions();

// Typed entries for compiled game code.
int32_t ZVTESL_make_color_rgb(int32_t red, int32_t green, int32_t blue);
int32_t ZVTESL_color_get_red(int32_t colour);
int32_t ZVTESL_color_get_green(int32_t colour);
int32_t ZVTESL_color_get_blue(int32_t colour);
void ZVTESL_draw_set_blend_mode(int32_t mode);
