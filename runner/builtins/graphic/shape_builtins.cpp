// Shapes in the draw colour and in colours of their own, the circle
// precision, paths, and the primitives a script builds vertex by vertex.

#include "runner/builtins/graphic/colour_shape_routines.h"
#include "runner/foundation/colours.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/primitives.h"
#include "runner/interpreter/vm_call.h"
#include "runner/assets/path.h"

namespace {

// No count is checked here, so the builtin must know that argument i was passed before it asks for
// it.
float F(RValue* args, int i) { return Arg_GetFloat(args, i); }
// A colour argument with the draw alpha on top.
uint32_t C(RValue* args, int i) { return Graphics_WithDrawAlpha(static_cast<uint32_t>(Arg_GetInt32(args, i))); }
// The outline argument of the shapes that read it as a bool (above 0.5).
bool Outline(RValue* args, int i) { return Arg_GetBool(args, i); }
// The outline argument of draw_triangle and draw_roundrect_ext: above 0.
bool OutlineAboveZero(RValue* args, int i) { return Arg_GetReal(args, i) > 0.0; }

// Serves as both the x and the y radius for the two round rectangles whose scripts pass none; the
// Ext forms read theirs from arguments 4 and 5.
constexpr float kRoundRectRadius = 10.0f;

} // namespace

void F_DrawPoint(RValue&, CInstance*, CInstance*, int, RValue* args) { ZVTESL_draw_point(F(args, 0), F(args, 1)); }

void F_DrawLine(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawLine(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawLineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

void F_DrawRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ZVTESL_draw_rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Outline(args, 4));
}

void F_DrawRoundRect(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawRoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), kRoundRectRadius, kRoundRectRadius,
                           Outline(args, 4));
}

// Registered with 5 arguments, reads 7.
void F_DrawRoundRectExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The guard comes before any read: argument 6 would lie past the end of a five-argument call.
    // A short call returns here with nothing drawn.
    if (VM_ShortCall(argc, 7)) return;
    Graphics_DrawRoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                           OutlineAboveZero(args, 6));
}

void F_DrawTriangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The test is above zero, so an outline argument of 0.3 gives an outline here, while
    // F_DrawRectangle, which goes through Outline, fills its shape for the same value.
    Graphics_DrawTriangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                          OutlineAboveZero(args, 6));
}

void F_DrawCircle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The circle is drawn as an ellipse in a square box around its centre: centre (100, 50) with
    // radius 20 gives the corners (80, 30) and (120, 70).
    const float x = F(args, 0), y = F(args, 1), r = F(args, 2);
    // The draw colour is passed for both colours of the ellipse, which keeps the shape in one
    // colour. It goes in whole, without the alpha step that C applies to colours taken from
    // arguments.
    const uint32_t c = g_GraphicsDraw.Graphics_DrawColour;
    Graphics_DrawEllipse(x - r, y - r, x + r, y + r, c, c, Outline(args, 3));
}

void F_DrawEllipse(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const uint32_t c = g_GraphicsDraw.Graphics_DrawColour;
    Graphics_DrawEllipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), c, c, Outline(args, 4));
}

void F_DrawArrow(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawArrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

void F_DrawButton(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawButton(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Arg_GetBool(args, 4));
}

void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = F(args, 0), y1 = F(args, 1), x2 = F(args, 2), y2 = F(args, 3), amount = F(args, 4);
    // The three colours go on as the script gave them; the draw alpha is not put on top here as C
    // would do.
    const auto back = static_cast<uint32_t>(Arg_GetInt32(args, 5));
    const auto cmin = static_cast<uint32_t>(Arg_GetInt32(args, 6));
    const auto cmax = static_cast<uint32_t>(Arg_GetInt32(args, 7));
    const int32_t direction = Arg_GetInt32(args, 8);
    const bool showback = Arg_GetBool(args, 9), showborder = Arg_GetBool(args, 10);
    // The script gives two bar colours but the routine takes three, so the middle one is the
    // half-way blend of cmin and cmax: a channel of 0 in one and 200 in the other gives 100.
    Graphics_DrawHealthbar(x1, y1, x2, y2, amount, back, cmin, MergeColour(cmin, cmax, 0.5f), cmax, direction,
                           showback, showborder);
}

void F_DrawPath(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // The range is tested before Path_Get is called, so a negative index or one at or past the
    // count never reaches it. A null from Path_Get ends in the same report.
    const CPath* path = index >= 0 && index < Path_Count() ? Path_Get(index) : nullptr;
    if (path == nullptr) {
        Error_Report("Trying to drawn non-existing path.", false);
        return;
    }
    // When argument 3 is true, the position arguments are not read and zeros go in their place;
    // otherwise arguments 1 and 2 give the position.
    if (Arg_GetBool(args, 3)) path->Draw(0.0f, 0.0f, true);
    else path->Draw(F(args, 1), F(args, 2), false);
}

void F_DrawPointColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The colour is passed on as given, unlike the line and shape colours below, which take the
    // draw alpha through C.
    ZVTESL_draw_point_ext(F(args, 0), F(args, 1), static_cast<uint32_t>(Arg_GetInt32(args, 2)));
}

void F_DrawLineColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawLineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5));
}

void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawLineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), C(args, 6));
}

void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawRectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), C(args, 6),
                                 C(args, 7), Outline(args, 8));
}

void F_DrawRoundRectColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawRoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), kRoundRectRadius, kRoundRectRadius,
                                 C(args, 4), C(args, 5), Outline(args, 6));
}

// Registered with 7 arguments, reads 9.
void F_DrawRoundRectColourExt(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Argument 8 is the last one read, so nine must be there before the first is touched.
    if (VM_ShortCall(argc, 9)) return;
    // The outline is read as a bool here, so 0.3 gives a filled shape, while F_DrawRoundRectExt
    // outlines for the same value.
    Graphics_DrawRoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                                 C(args, 7), Outline(args, 8));
}

void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawTriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                                C(args, 7), C(args, 8), Outline(args, 9));
}

void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = F(args, 0), y = F(args, 1), r = F(args, 2);
    // The same box as in F_DrawCircle, but with two colours of its own, each carrying the draw
    // alpha.
    Graphics_DrawEllipse(x - r, y - r, x + r, y + r, C(args, 3), C(args, 4), Outline(args, 5));
}

void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_DrawEllipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), Outline(args, 6));
}

void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_SetCirclePrecision(Arg_GetInt32(args, 0));
}

void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Opens the primitive that the vertex builtins below add to and F_DrawPrimitiveEnd finishes,
    // so a script has to call them in that order.
    Graphics_PrimitiveBegin(Arg_GetInt32(args, 0));
}

void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t kind = Arg_GetInt32(args, 0);
    // The value is a texture id or a number the texture getters handed out
    // for a page region; it is never read as an address.
    Graphics_PrimitiveBeginTexture(kind, static_cast<double>(Arg_GetPtrOrNumber(args, 1)));
}

void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*) { Graphics_PrimitiveEnd(); }

void F_DrawVertex(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // An untextured vertex: the texture coordinates are zeros and the last argument is false. The
    // colour is the draw colour at the time of this call, so a script can change it between
    // vertices.
    Graphics_PrimitiveVertexWord(F(args, 0), F(args, 1), 0.0f, 0.0f, g_GraphicsDraw.Graphics_DrawColour, false);
}

void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const auto colour = static_cast<uint32_t>(Arg_GetInt32(args, 2));
    // The mask clears whatever the script left in the top byte, since the OR would otherwise mix
    // it with the alpha. Colour 0xAA0000FF with an alpha byte of 0x80 becomes 0x800000FF.
    const uint32_t word = (colour & 0xFFFFFFu) | (static_cast<uint32_t>(Graphics_AlphaByte(F(args, 3))) << 24);
    Graphics_PrimitiveVertexWord(F(args, 0), F(args, 1), 0.0f, 0.0f, word, false);
}

void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Graphics_PrimitiveVertexWord(F(args, 0), F(args, 1), F(args, 2), F(args, 3), g_GraphicsDraw.Graphics_DrawColour,
                                 true);
}

void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Colour and alpha go on as separate values here, so no word is packed as in
    // F_DrawVertexColour.
    Graphics_PrimitiveVertex(F(args, 0), F(args, 1), F(args, 2), F(args, 3), static_cast<uint32_t>(Arg_GetInt32(args, 4)),
                             F(args, 5));
}
