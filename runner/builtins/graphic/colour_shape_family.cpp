// The colour, blend, shape and primitive names of the Graphic family, in the
// family's order: they follow the screen and pixel names and come before the
// texture queries. Twin names (colour and color) share one body.

#include "runner/builtins/graphic/colour_shape_builtins.h"
#include "runner/builtins/graphic/colour_shape_routines.h"
#include "runner/foundation/builtin_registry.h"

namespace {

// Puts the colour, blend, clear, shape and scripted primitive builtins within reach of scripts by
// tying each name to its routine. The rows hold the script name, the routine, the argument count
// and a bool, and the init function below hands the whole table to the registry in one call. No
// drawing or state change happens here: the routines come from the included routines header. The
// table is constexpr, so it holds no state of its own, and the sequence of its rows is the
// sequence in which the names are handed over.
constexpr BuiltinRow kRows[] = {
    // Colours and alpha.
    {"draw_set_color", F_DrawSetColour, 1, false},
    {"draw_set_colour", F_DrawSetColour, 1, false},
    {"draw_set_alpha", F_DrawSetAlpha, 1, false},
    {"draw_get_color", F_DrawGetColour, 0, false},
    {"draw_get_colour", F_DrawGetColour, 0, false},
    {"draw_get_alpha", F_DrawGetAlpha, 0, false},
    {"make_color", F_MakeColourRGB, 3, false},
    {"make_colour", F_MakeColourRGB, 3, false},
    {"make_color_rgb", F_MakeColourRGB, 3, false},
    {"make_colour_rgb", F_MakeColourRGB, 3, false},
    {"make_color_hsv", F_MakeColourHSV, 3, false},
    {"make_colour_hsv", F_MakeColourHSV, 3, false},
    {"color_get_red", F_ColourGetRed, 1, false},
    {"colour_get_red", F_ColourGetRed, 1, false},
    {"color_get_green", F_ColourGetGreen, 1, false},
    {"colour_get_green", F_ColourGetGreen, 1, false},
    {"color_get_blue", F_ColourGetBlue, 1, false},
    {"colour_get_blue", F_ColourGetBlue, 1, false},
    {"color_get_hue", F_ColourGetHue, 1, false},
    {"colour_get_hue", F_ColourGetHue, 1, false},
    {"color_get_saturation", F_ColourGetSaturation, 1, false},
    {"colour_get_saturation", F_ColourGetSaturation, 1, false},
    {"color_get_value", F_ColourGetValue, 1, false},
    {"colour_get_value", F_ColourGetValue, 1, false},
    {"merge_color", F_MergeColour, 3, false},
    {"merge_colour", F_MergeColour, 3, false},
    // Blending and the colour write mask.
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1, true},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2, true},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4, true},
    {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4, true},
    // The alpha test, the clear and the shapes in the draw colour.
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1, false},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1, false},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0, false},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0, false},
    {"draw_clear", F_DrawClear, 1, false},
    {"draw_clear_alpha", F_DrawClearAlpha, 2, false},
    {"draw_point", F_DrawPoint, 2, false},
    {"draw_line", F_DrawLine, 4, false},
    {"draw_line_width", F_DrawLineWidth, 5, false},
    {"draw_rectangle", F_DrawRectangle, 5, false},
    {"draw_roundrect", F_DrawRoundRect, 5, false},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 5, false},
    {"draw_triangle", F_DrawTriangle, 7, false},
    {"draw_circle", F_DrawCircle, 4, false},
    {"draw_ellipse", F_DrawEllipse, 5, false},
    {"draw_arrow", F_DrawArrow, 5, false},
    {"draw_button", F_DrawButton, 5, false},
    {"draw_healthbar", F_DrawHealthbar, 11, false},
    {"draw_path", F_DrawPath, 4, false},
    // Coloured shapes, the circle precision and the scripted primitives.
    {"draw_point_color", F_DrawPointColour, 3, true},
    {"draw_point_colour", F_DrawPointColour, 3, true},
    {"draw_line_color", F_DrawLineColour, 6, true},
    {"draw_line_colour", F_DrawLineColour, 6, true},
    {"draw_line_width_color", F_DrawLineWidthColour, 7, true},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7, true},
    {"draw_rectangle_color", F_DrawRectangleColour, 9, true},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9, true},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7, true},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7, true},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 7, true},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 7, true},
    {"draw_triangle_color", F_DrawTriangleColour, 10, true},
    {"draw_triangle_colour", F_DrawTriangleColour, 10, true},
    {"draw_circle_color", F_DrawCircleColour, 6, true},
    {"draw_circle_colour", F_DrawCircleColour, 6, true},
    {"draw_ellipse_color", F_DrawEllipseColour, 7, true},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7, true},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1, true},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1, true},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2, true},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0, true},
    {"draw_vertex", F_DrawVertex, 2, true},
    {"draw_vertex_color", F_DrawVertexColour, 4, true},
    {"draw_vertex_colour", F_DrawVertexColour, 4, true},
    {"draw_vertex_texture", F_DrawVertexTexture, 4, true},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6, true},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6, true},
};

} // namespace

// Meant to run where its place in the family falls, after the screen and pixel names and before
// the texture queries, since the table itself carries no position. To add a builtin, declare its
// routine in the routines header and put a row at the right point of the table; this function
// needs no change. A name with two spellings needs two rows with the same routine, count and bool,
// as draw_line_color and draw_line_colour both have 6 and true, or the spellings would behave
// differently.
void InitColourAndShapeFunctions()
{
    // The array is passed whole, with no separate row count to keep in step when rows come or go.
    // The bool is true for the blend and write mask run and for the run from draw_point_color to
    // the end, and false for the rows between and before them.
    Code_Function_AddRows(kRows);
}
