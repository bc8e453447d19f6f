#pragma once
// Text drawing: the choice of font, the splitting of a text into lines at
// line breaks and (with a line width) at spaces, measuring, and placing the
// lines by the text alignment, separation, scale and angle. The glyph runs
// of the font subsystem draw each line.

#include <cstdint>
#include <memory>
#include <vector>

class CFontQL;

// The drawing settings text reads: the current font (-1 for none, which
// draws with the debug font) and the two alignments (0 left or top,
// 1 centre or middle, 2 right or bottom), and the debug font once made.
struct TextDrawState {
    int32_t font = -1;
    int32_t halign = 0, valign = 0;
    std::unique_ptr<CFontQL> debugFont;
    int32_t debugTextureId = -1;

    TextDrawState();
    ~TextDrawState();
    // Frees the debug font and its texture id.
    void Reset();
};
extern TextDrawState g_TextDraw;

// One text split into lines: every line ends with a zero in the buffer.
struct Text_LineList {
    std::vector<uint16_t> buffer;
    std::vector<uint32_t> starts;  // where each line begins in the buffer
    int32_t count = 0;

    const uint16_t* Line(int32_t i) const { return buffer.data() + starts[static_cast<size_t>(i)]; }
};
void Text_FreeLines(Text_LineList* list);

// Builds the debug font when it does not exist yet.
void Graphics_EnsureDebugFont();
// The font that text draws with now: the current one when it names a font,
// else the debug font (made when missing); null only when no debug font
// could be made.
CFontQL* Graphics_FontInUse();

// Splits a UTF-8 text with the font in use; lineWidth below 0: no wrapping.
void Text_SplitLines(const char* text, int32_t lineWidth, Text_LineList* list);
// The widest line's width in pixels; 0 for a null text.
int32_t Graphics_StringWidth(const char* text, int32_t lineWidth);
// separation x (lines - 1) + line height (separation below 0: the line
// height); 0 without lines.
int32_t Graphics_StringHeight(const char* text, int32_t separation, int32_t lineWidth);

// The four drawing forms; angles in degrees; colours are 24-bit.
void Graphics_DrawText(float x, float y, const char* text, int32_t separation, int32_t lineWidth);
void Graphics_DrawTextTransformed(float x, float y, const char* text, int32_t separation, int32_t lineWidth,
                                  float xscale, float yscale, float angle);
void Graphics_DrawTextColour(float x, float y, const char* text, int32_t separation, int32_t lineWidth,
                             uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Graphics_DrawTextTransformedColour(float x, float y, const char* text, int32_t separation, int32_t lineWidth,
                                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                        uint32_t c3, uint32_t c4, float alpha);
