// Text builtins: the font and the two alignments, measuring, and drawing
// text in the draw colour or in four corner colours, plain, wrapped, scaled
// and rotated. Any value draws: its text form is made for the call and
// freed after it.

#include <cstdint>
#include <cstring>

#include "runner/builtins/graphic/drawing_builtins.h"
#include "runner/foundation/text_from_value.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/assets/text.h"
#include "runner/assets/font.h"

namespace {

// A text made for one drawing call, freed at its end.
class CallText {
public:
    // Takes ownership of the block, which must be one that MemoryManager::Free accepts. The
    // constructor is explicit so that a borrowed char* can't turn into an owner by accident.
    explicit CallText(char* text) : m_text(text) {}
    // Runs when the builtin's local goes out of scope, which is after the draw call has returned;
    // the pointer from Get must not be used beyond that.
    ~CallText() { MemoryManager::Free(m_text); }
    // A copy would give the block two owners and free it twice. Deleting it also removes the
    // implicit move, so the helpers below can return a CallText by value only because C++17 builds
    // the returned object directly in the caller's variable.
    CallText(const CallText&) = delete;
    CallText& operator=(const CallText&) = delete;
    // A null text reads as the empty string, so the drawing functions are handed a terminated
    // string in either case.
    const char* Get() const { return m_text != nullptr ? m_text : ""; }

private:
    char* m_text;
};

// Hands the raw value to the conversion instead of reading it as a string argument, which is what
// lets a number be drawn as well as a string.
CallText ValueText(RValue* args, int i) { return CallText(Text_FromValue(&args[i])); }
// The typed entries draw a copy: the caller's text is neither kept nor
// freed (nor changed).
CallText CopyOf(const char* text) { return CallText(ZVStrDup(text != nullptr ? text : "")); }

// The cast keeps the 32 bits as they are: an argument of -1 becomes 0xFFFFFFFF.
uint32_t Colour(RValue* args, int i) { return static_cast<uint32_t>(Arg_GetInt32(args, i)); }

// Shared by the script builtin and the typed entry, so both treat an unknown font alike. The
// choice stays in g_TextDraw for later text calls.
void SetFont(int32_t font)
{
    if (Font_Data(font) != nullptr) {
        g_TextDraw.font = font;
        return;
    }
    // An id without font data is not stored. The debug font is made ready first, then -1 is
    // recorded in place of the id, so asking for a missing font 12 leaves -1 and not 12.
    Graphics_EnsureDebugFont();
    g_TextDraw.font = -1;
}

// Only 0, 1 and 2 can come out: 2 stays 2, while 3 or -1 falls back to 0. Both alignments go
// through here, from scripts and from compiled code.
int32_t Alignment(int32_t value) { return value == 1 || value == 2 ? value : 0; }

// The old content of the slot is released before the overwrite, because a plain assignment would
// lose track of anything it still held.
void SetMeasure(RValue& result, int32_t value)
{
    RValue_Release(&result);
    result = RValue_Real(value);
}

} // namespace

void F_DrawSetFont(RValue&, CInstance*, CInstance*, int, RValue* args) { SetFont(Arg_GetInt32(args, 0)); }

void F_DrawSetHAlign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_TextDraw.halign = Alignment(Arg_GetInt32(args, 0));
}

void F_DrawSetVAlign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_TextDraw.valign = Alignment(Arg_GetInt32(args, 0));
}

void F_StringWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The -1 takes the place of the wrap width that F_StringWidthExt reads from argument 2.
    SetMeasure(result, Graphics_StringWidth(Arg_GetString(args, 0), -1));
}

void F_StringHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Here -1 stands for both the separation and the width, the two values F_StringHeightExt takes
    // from its arguments 1 and 2.
    SetMeasure(result, Graphics_StringHeight(Arg_GetString(args, 0), -1, -1));
}

void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    Arg_GetInt32(args, 1);  // the separation does not change a width
    SetMeasure(result, Graphics_StringWidth(text, Arg_GetInt32(args, 2)));
}

void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = Arg_GetString(args, 0);
    // Read into a local so that argument 1 is converted before argument 2; C++ leaves the order
    // open for two reads inside one call.
    const int32_t separation = Arg_GetInt32(args, 1);
    SetMeasure(result, Graphics_StringHeight(text, separation, Arg_GetInt32(args, 2)));
}

void F_DrawText(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // The text needs a named local: it owns the converted string for the whole draw call and frees
    // it at the closing brace.
    const CallText text = ValueText(args, 2);
    Graphics_DrawText(x, y, text.Get(), -1, -1);
}

void F_DrawTextExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CallText text = ValueText(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3);
    // Scripts pass the separation as argument 3 and the width as argument 4, in the place of the
    // two -1 values of F_DrawText.
    Graphics_DrawText(x, y, text.Get(), separation, Arg_GetInt32(args, 4));
}

void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CallText text = ValueText(args, 2);
    // Without separation and width in the list, the two scales are arguments 3 and 4 and the angle
    // is 5. In the Ext form they move up by two, to 5, 6 and 7.
    Graphics_DrawTextTransformed(x, y, text.Get(), -1, -1, Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                                 Arg_GetFloat(args, 5));
}

void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CallText text = ValueText(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), width = Arg_GetInt32(args, 4);
    Graphics_DrawTextTransformed(x, y, text.Get(), separation, width, Arg_GetFloat(args, 5), Arg_GetFloat(args, 6),
                                 Arg_GetFloat(args, 7));
}

void F_DrawTextColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CallText text = ValueText(args, 2);
    // Four corner colours come from arguments 3 to 6 and the alpha from 7. The colours belong to
    // this call and g_TextDraw is not changed here.
    Graphics_DrawTextColour(x, y, text.Get(), -1, -1, Colour(args, 3), Colour(args, 4), Colour(args, 5),
                            Colour(args, 6), Arg_GetFloat(args, 7));
}

void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CallText text = ValueText(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), width = Arg_GetInt32(args, 4);
    Graphics_DrawTextColour(x, y, text.Get(), separation, width, Colour(args, 5), Colour(args, 6), Colour(args, 7),
                            Colour(args, 8), Arg_GetFloat(args, 9));
}

void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CallText text = ValueText(args, 2);
    // Scales and angle come before the colours, so the colours start at argument 6 here and at 8
    // in the Ext form below.
    const float xscale = Arg_GetFloat(args, 3), yscale = Arg_GetFloat(args, 4), angle = Arg_GetFloat(args, 5);
    Graphics_DrawTextTransformedColour(x, y, text.Get(), -1, -1, xscale, yscale, angle, Colour(args, 6),
                                       Colour(args, 7), Colour(args, 8), Colour(args, 9), Arg_GetFloat(args, 10));
}

void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const CallText text = ValueText(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), width = Arg_GetInt32(args, 4);
    const float xscale = Arg_GetFloat(args, 5), yscale = Arg_GetFloat(args, 6), angle = Arg_GetFloat(args, 7);
    // The longest list of the family, 13 arguments: position 0 and 1, text 2, separation and width
    // 3 and 4, scales and angle 5 to 7, colours 8 to 11, alpha 12.
    Graphics_DrawTextTransformedColour(x, y, text.Get(), separation, width, xscale, yscale, angle, Colour(args, 8),
                                       Colour(args, 9), Colour(args, 10), Colour(args, 11), Arg_GetFloat(args, 12));
}

// --- typed entries ---------------------------------------------------------------

void ZVTESL_draw_set_font(int font) { SetFont(font); }
// Compiled code gets the same fallback to 0 as scripts do, so the stored alignment stays within 0
// to 2 whichever way it was set.
void ZVTESL_draw_set_halign(int halign) { g_TextDraw.halign = Alignment(halign); }
void ZVTESL_draw_set_valign(int valign) { g_TextDraw.valign = Alignment(valign); }

void ZVTESL_draw_text(float x, float y, const char* text)
{
    // A null text is copied as an empty string, so the draw call still takes place, with nothing
    // to show.
    const CallText copy = CopyOf(text);
    Graphics_DrawText(x, y, copy.Get(), -1, -1);
}

void ZVTESL_draw_text_transformed(float x, float y, const char* text, float xscale, float yscale, float angle)
{
    const CallText copy = CopyOf(text);
    Graphics_DrawTextTransformed(x, y, copy.Get(), -1, -1, xscale, yscale, angle);
}

void ZVTESL_draw_text_color(float x, float y, const char* text, int c1, int c2, int c3, int c4, float alpha)
{
    const CallText copy = CopyOf(text);
    // The colours arrive as signed ints and are cast without a change of bits, giving the same
    // values the Colour helper gives for script arguments.
    Graphics_DrawTextColour(x, y, copy.Get(), -1, -1, static_cast<uint32_t>(c1), static_cast<uint32_t>(c2),
                            static_cast<uint32_t>(c3), static_cast<uint32_t>(c4), alpha);
}

void ZVTESL_draw_text_ext_color(float x, float y, const char* text, int sep, int w, int c1, int c2, int c3, int c4,
                                float alpha)
{
    const CallText copy = CopyOf(text);
    // sep and w go straight through, so a caller passing -1 for both makes the same call as
    // ZVTESL_draw_text_color.
    Graphics_DrawTextColour(x, y, copy.Get(), sep, w, static_cast<uint32_t>(c1), static_cast<uint32_t>(c2),
                            static_cast<uint32_t>(c3), static_cast<uint32_t>(c4), alpha);
}

void ZVTESL_draw_text_transformed_color(float x, float y, const char* text, float xscale, float yscale, float angle,
                                        int c1, int c2, int c3, int c4, float alpha)
{
    const CallText copy = CopyOf(text);
    Graphics_DrawTextTransformedColour(x, y, copy.Get(), -1, -1, xscale, yscale, angle, static_cast<uint32_t>(c1),
                                       static_cast<uint32_t>(c2), static_cast<uint32_t>(c3),
                                       static_cast<uint32_t>(c4), alpha);
}

void ZVTESL_draw_text_ext_transformed_color(float x, float y, const char* text, int sep, int w, float xscale,
                                            float yscale, float angle, int c1, int c2, int c3, int c4, float alpha)
{
    const CallText copy = CopyOf(text);
    // Parameters follow the order of the script builtin's arguments, which keeps the two forms
    // easy to compare when either changes.
    Graphics_DrawTextTransformedColour(x, y, copy.Get(), sep, w, xscale, yscale, angle, static_cast<uint32_t>(c1),
                                       static_cast<uint32_t>(c2), static_cast<uint32_t>(c3),
                                       static_cast<uint32_t>(c4), alpha);
}
