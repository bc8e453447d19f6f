/*
 * Turns a UTF-8 text into zero-terminated lines of 16-bit units, then measures those lines or
 * places them one by one for the font code to draw. Measuring and drawing both split through
 * Text_SplitLines, so equal arguments and settings give them the same lines. The font and the
 * alignments come from the shared g_TextDraw, and the forms without colours also read the current
 * colour and alpha from g_GraphicsDraw. The debug font stands in when the current font index finds
 * nothing, and it is made on first need.
 */
#include "runner/assets/text.h"

#include <cmath>
#include <string>

#include "runner/foundation/file_utils.h"
#include "runner/graphics/debug_font.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/textures.h"
#include "runner/assets/font.h"

TextDrawState g_TextDraw;

TextDrawState::TextDrawState() = default;

TextDrawState::~TextDrawState()
{
    // At process exit the texture table may be gone already: the debug font
    // lets go of its region without telling it.
    if (debugFont != nullptr) debugFont->ForgetTextures();
}

void TextDrawState::Reset()
{
    // The font forgets its region (a script may hold it) before its texture
    // goes.
    debugFont.reset();
    // An id of -1 means no texture was made; putting it back to -1 keeps a second Reset from
    // freeing the same id twice.
    if (debugTextureId != -1) Texture_Free(debugTextureId);
    debugTextureId = -1;
    font = -1;
    halign = valign = 0;
}

void Text_FreeLines(Text_LineList* list)
{
    list->buffer.clear();
    list->starts.clear();
    list->count = 0;
}

void Graphics_EnsureDebugFont()
{
    TextDrawState& t = g_TextDraw;
    // The table may have lost the font's texture (every texture goes at game
    // end): the font is made again over a new one.
    if (t.debugFont != nullptr && Texture_Valid(t.debugTextureId)) return;
    t.debugFont.reset();
    t.debugTextureId = Texture_CreateDebugFontEntry();
    auto font = std::make_unique<CFontQL>();
    font->CreateDebugFont(t.debugTextureId);
    // The state takes the font only after CreateDebugFont has run, so Graphics_FontInUse does not
    // hand out a half-built one.
    t.debugFont = std::move(font);
}

CFontQL* Graphics_FontInUse()
{
    // The lookup is repeated on each call, so an index that no longer finds a font falls through
    // to the debug font.
    if (CFontQL* font = Font_Data(g_TextDraw.font)) return font;
    Graphics_EnsureDebugFont();
    return g_TextDraw.debugFont.get();
}

namespace {

constexpr uint16_t kCR = 13, kLF = 10, kSpace = 32;

// A missing font or glyph counts as width 0, so such characters take no room in measuring or
// wrapping.
int32_t Shift(CFontQL* font, uint16_t code)
{
    const FontGlyph* g = font != nullptr ? font->GetGlyph(code) : nullptr;
    return g != nullptr ? g->shift : 0;
}

int32_t LineWidth(CFontQL* font, const uint16_t* line)
{
    int32_t width = 0;
    for (const uint16_t* p = line; *p != 0; ++p) width += Shift(font, *p);
    return width;
}

// count characters of UTF-8 as 16-bit units: a byte below 0x80 is one, a
// lead byte with bit 5 set starts three bytes, else two.
std::vector<uint16_t> Decode(const char* text, int count)
{
    // For example C3 A9 has bit 5 of the lead clear and gives (3 << 6) | 0x29 = 0xE9, while E2 82
    // AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    std::vector<uint16_t> units;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < count && *p != 0; ++i) {
        if (*p < 0x80) {
            units.push_back(*p++);
        } else if (*p & 0x20) {
            // A sequence cut short by the terminator ends the decoding and is dropped. p[1] is
            // tested first, so p[2] is not read past the end.
            if (p[1] == 0 || p[2] == 0) break;
            units.push_back(static_cast<uint16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        } else {
            if (p[1] == 0) break;
            units.push_back(static_cast<uint16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        }
    }
    return units;
}

void AddLine(Text_LineList* list, const std::vector<uint16_t>& u, size_t from, size_t to)
{
    // The start is kept as an offset, since the buffer may move as it grows. The lines "ab" and
    // "c" give the buffer a, b, 0, c, 0 and the starts 0 and 3.
    list->starts.push_back(static_cast<uint32_t>(list->buffer.size()));
    list->buffer.insert(list->buffer.end(), u.begin() + static_cast<std::ptrdiff_t>(from),
                        u.begin() + static_cast<std::ptrdiff_t>(to));
    list->buffer.push_back(0);
    ++list->count;
}

void SplitAtBreaks(const std::vector<uint16_t>& u, Text_LineList* list)
{
    const size_t n = u.size();
    size_t start = 0, i = 0;
    while (i < n) {
        const uint16_t c = u[i];
        if (c != kCR && c != kLF) {
            ++i;
            continue;
        }
        AddLine(list, u, start, i);
        // CR LF and LF CR end one line; two equal breaks make an empty one.
        const bool pair = i + 1 < n && (u[i + 1] == kCR || u[i + 1] == kLF) && u[i + 1] != c;
        i += pair ? 2 : 1;
        start = i;
    }
    // Text that ends in a break gets no extra empty line: "a" followed by LF is one line, and an
    // empty text has none.
    if (start < n) AddLine(list, u, start, n);
}

// Measures forward from s until the width reaches w, then steps back to a space. With glyphs 10
// wide and w = 35, "ab cd ef" reaches 40 at the c, gives it back, retreats to the space and yields
// "ab"; "cd" and "ef" follow in the same way.
void SplitWrapped(CFontQL* font, const std::vector<uint16_t>& u, int32_t w, Text_LineList* list)
{
    const size_t n = u.size();
    size_t s = 0;
    while (s < n) {
        size_t e = s;
        // Leading spaces belong to the line but are not measured.
        while (e < n && u[e] == kSpace) ++e;
        int32_t width = 0;
        while (e < n && width < w && u[e] != kCR) width += Shift(font, u[e++]);
        // The loop stops on reaching or passing w. A line exactly w wide stays whole, and only an
        // overshoot gives back its last character.
        if (width > w) --e;
        // This has to come before the nothing-fits test: a CR right at s also leaves e == s, and
        // it must make an empty line instead of ending the split.
        if (e < n && u[e] == kCR) {
            AddLine(list, u, s, e);
            s = e + 1;
            continue;
        }
        // Nothing fits: the rest of the text forms no lines.
        if (e == s) break;
        // The stop fell inside a word, so the break moves back to the space before it. Without
        // such a space e falls back to s, which selects the long-word branch below.
        if (e < n && u[e] != kSpace) {
            size_t k = e;
            while (k > s && u[k] != kSpace) --k;
            e = k;
        }
        size_t end = e;
        if (e > s) {
            while (end > s && u[end - 1] == kSpace) --end;
            // Only spaces stood before the break, as when an overlong word follows an indent.
            // Moving s on by one keeps the loop advancing until the word itself starts the line.
            if (end == s) {
                ++s;
                continue;
            }
        } else {
            // A word longer than the line stands alone on it.
            while (e < n && u[e] != kSpace) ++e;
            end = e;
            if (e == s) {
                ++s;
                continue;
            }
        }
        AddLine(list, u, s, end);
        // Skips the one space that caused the break; further spaces open the next line unmeasured.
        // At the end of the text s becomes n + 1, which also ends the loop.
        s = e + 1;
    }
}

// The font is borrowed, not owned, and is used only within the one drawing call; the lines belong
// to this record.
struct Placement {
    CFontQL* font;
    Text_LineList lines;
    int32_t separation;
};

// The font in use, the lines and the separation of one drawing call; false
// when there is nothing to draw with.
bool Prepare(const char* text, int32_t separation, int32_t lineWidth, Placement* out)
{
    if (text == nullptr) return false;
    out->font = Graphics_FontInUse();
    if (out->font == nullptr) return false;
    Text_SplitLines(text, lineWidth, &out->lines);
    // Only a negative separation selects the line height; 0 is taken as given and puts all lines
    // at the same height.
    out->separation = separation < 0 ? out->font->m_LineHeight : separation;
    return true;
}

int32_t AlignOffset(int32_t width)
{
    switch (g_TextDraw.halign) {
    case 1: return -(width / 2);
    case 2: return -width;
    default: return 0;
    }
}

// Brings the 0 to 255 drawing alpha to the 0 to 1 range that the coloured forms receive directly.
float DrawAlpha() { return static_cast<float>(g_GraphicsDraw.Graphics_DrawAlpha) / 255.0f; }
uint32_t DrawColour() { return g_GraphicsDraw.Graphics_DrawColour & 0xFFFFFFu; }

// The plain and coloured forms.
void DrawPlaced(float x, float y, const char* text, int32_t separation, int32_t lineWidth, const uint32_t* colours,
                float alpha)
{
    Placement p;
    if (!Prepare(text, separation, lineWidth, &p)) return;
    // Each line counts with the full separation, the last one too, unlike in
    // Graphics_StringHeight. Three lines at separation 20 make 60, so middle alignment raises y by
    // 30.
    const int32_t total = p.separation * p.lines.count;
    if (g_TextDraw.valign == 1) y -= static_cast<float>(total / 2);
    else if (g_TextDraw.valign == 2) y -= static_cast<float>(total);
    for (int32_t i = 0; i < p.lines.count; ++i) {
        const uint16_t* line = p.lines.Line(i);
        // An empty line draws nothing but still moves y down, which keeps blank lines visible as
        // gaps.
        if (*line != 0) {
            const float lx = x + static_cast<float>(AlignOffset(LineWidth(p.font, line)));
            // Null colours select the current drawing colour and alpha, and the alpha argument is
            // then ignored.
            if (colours == nullptr) Font_DrawLine(p.font, lx, y, line, DrawColour(), DrawAlpha());
            else Font_DrawLineColour(p.font, lx, y, line, colours[0], colours[1], colours[2], colours[3], alpha);
        }
        y += static_cast<float>(p.separation);
    }
}

void DrawPlacedTransformed(float x, float y, const char* text, int32_t separation, int32_t lineWidth, float xscale,
                           float yscale, float angle, const uint32_t* colours, float alpha)
{
    Placement p;
    if (!Prepare(text, separation, lineWidth, &p)) return;
    const double a = angle * 0.017453292;
    const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
    // The step from one line to the next turns with the text. At 90 degrees, yscale 2 and
    // separation 20 it is (40, 0) up to rounding, so following lines lie to the right.
    const float stepX = s * yscale * static_cast<float>(p.separation);
    const float stepY = c * yscale * static_cast<float>(p.separation);
    const float lines = static_cast<float>(p.lines.count);
    // The block is moved back along the same step, in floats: a height of 45 is halved to 22.5
    // here, where DrawPlaced would use 22.
    if (g_TextDraw.valign == 1) {
        x -= stepX * lines * 0.5f;
        y -= stepY * lines * 0.5f;
    } else if (g_TextDraw.valign == 2) {
        x -= stepX * lines;
        y -= stepY * lines;
    }
    for (int32_t i = 0; i < p.lines.count; ++i) {
        const uint16_t* line = p.lines.Line(i);
        if (*line != 0) {
            const float width = static_cast<float>(LineWidth(p.font, line));
            const float d = g_TextDraw.halign == 1 ? -(width * xscale * 0.5f)
                            : g_TextDraw.halign == 2 ? -(width * xscale)
                                                     : 0.0f;
            if (colours == nullptr)
                Font_DrawLineTransformed(p.font, x + d * c, y - d * s, line, xscale, yscale, angle, DrawColour(),
                                         DrawAlpha());
            else
                Font_DrawLineTransformedColour(p.font, x + d * c, y - d * s, line, xscale, yscale, angle, colours[0],
                                               colours[1], colours[2], colours[3], alpha);
        }
        x += stepX;
        y += stepY;
    }
}

} // namespace

void Text_SplitLines(const char* text, int32_t lineWidth, Text_LineList* list)
{
    // Clearing comes first, so a reused list holds no old lines and a null text leaves it empty.
    Text_FreeLines(list);
    if (text == nullptr) return;
    // Legacy data turns '#' into line breaks in a copy of its own.
    std::string copy(text);
    const int count = String_ConvertHashNewlines(copy.data());
    const std::vector<uint16_t> units = Decode(copy.c_str(), count);
    // Splitting without wrapping needs no font. A width of 0 still counts as wrapping.
    if (lineWidth < 0) SplitAtBreaks(units, list);
    else SplitWrapped(Graphics_FontInUse(), units, lineWidth, list);
}

int32_t Graphics_StringWidth(const char* text, int32_t lineWidth)
{
    if (text == nullptr) return 0;
    CFontQL* font = Graphics_FontInUse();
    Text_LineList lines;
    Text_SplitLines(text, lineWidth, &lines);
    int32_t widest = 0;
    // Trailing spaces count in unwrapped text, while a wrapped line has already lost them. Scaling
    // is not included.
    for (int32_t i = 0; i < lines.count; ++i) widest = std::max(widest, LineWidth(font, lines.Line(i)));
    return widest;
}

int32_t Graphics_StringHeight(const char* text, int32_t separation, int32_t lineWidth)
{
    if (text == nullptr) return 0;
    CFontQL* font = Graphics_FontInUse();
    Text_LineList lines;
    Text_SplitLines(text, lineWidth, &lines);
    if (lines.count == 0 || font == nullptr) return 0;
    const int32_t sep = separation < 0 ? font->m_LineHeight : separation;
    // The last line counts with its line height instead of the separation: three lines at
    // separation 20 and line height 16 give 2 * 20 + 16 = 56.
    return sep * (lines.count - 1) + font->m_LineHeight;
}

void Graphics_DrawText(float x, float y, const char* text, int32_t separation, int32_t lineWidth)
{
    DebugOverlay_TimingBegin(0xFFFF00u, "Text");
    DrawPlaced(x, y, text, separation, lineWidth, nullptr, 1.0f);
    DebugOverlay_TimingEnd();
}

void Graphics_DrawTextTransformed(float x, float y, const char* text, int32_t separation, int32_t lineWidth,
                                  float xscale, float yscale, float angle)
{
    DebugOverlay_TimingBegin(0xFFFF00u, "Text");
    DrawPlacedTransformed(x, y, text, separation, lineWidth, xscale, yscale, angle, nullptr, 1.0f);
    DebugOverlay_TimingEnd();
}

void Graphics_DrawTextColour(float x, float y, const char* text, int32_t separation, int32_t lineWidth,
                             uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawPlaced(x, y, text, separation, lineWidth, colours, alpha);
}

void Graphics_DrawTextTransformedColour(float x, float y, const char* text, int32_t separation, int32_t lineWidth,
                                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                                        uint32_t c3, uint32_t c4, float alpha)
{
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawPlacedTransformed(x, y, text, separation, lineWidth, xscale, yscale, angle, colours, alpha);
}
