/*
 * Draws filled rectangles and lines of text in pixels straight onto the back buffer.
 * FrameOverlay_Begin puts the game's matrices, viewport, shader and states aside and sets up its
 * own; the drawing calls belong between a Begin that returned true and FrameOverlay_End, which
 * puts everything back. g_FrameOverlay has room for one saved set, so the pairs cannot be nested.
 * It also owns the font, which the first call that needs text loads.
 */
#include "runner/render/frame_overlay.h"

#include <cstring>

#include "runner/assets/font.h"
#include "runner/foundation/console.h"
#include "runner/foundation/matrix.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/view_state.h"

#ifndef RUNNER_PANEL_FONT_FILE
#define RUNNER_PANEL_FONT_FILE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

FrameOverlayState g_FrameOverlay;

// Both are defined here because deleting the owned font needs the complete CFontQL type from
// font.h.
FrameOverlayState::FrameOverlayState() = default;
FrameOverlayState::~FrameOverlayState() = default;

// Clearing fontFailed lets the next text call try the file again. Between Begin and End this would
// lose the shader that End has to select again.
void FrameOverlayState::Reset()
{
    font.reset();
    fontFailed = false;
    savedShader = nullptr;
}

namespace {

// 12 points at 96 DPI: 16-pixel text.
constexpr int32_t kFontPoints = 12;

// The runner's vertex colour: alpha in the top byte, then blue, green, red.
uint32_t VertexColour(uint32_t rgb, float alpha)
{
    const float a = alpha * 255.0f;
    // Clamped before the cast, as converting a float outside the integer's range is undefined; the
    // negated test sends a NaN to 0 as well. An alpha of 0.5 gives 127.
    const uint32_t byte = !(a > 0.0f) ? 0u : a >= 255.0f ? 255u : static_cast<uint32_t>(a);
    // Red and blue change places: 0xFF8000 at full alpha becomes 0xFF0080FF.
    return byte << 24 | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

// The font stays owned by g_FrameOverlay, so the pointer holds only until Reset. A failed load is
// remembered, so that the file is not tried, nor the message printed, on every call.
CFontQL* Face()
{
    FrameOverlayState& s = g_FrameOverlay;
    if (s.font != nullptr) return s.font.get();
    if (s.fontFailed) return nullptr;
    auto font = std::make_unique<CFontQL>();
    font->m_Size = kFontPoints;
    font->m_Antialias = 3;
    // Every character of the face may be typed: cells for more than the
    // Latin range.
    font->m_First = 32;
    font->m_Last = 255;
    if (!font->LoadFreeTypeFile(RUNNER_PANEL_FONT_FILE)) {
        s.fontFailed = true;
        DebugConsole->Output("The window's panels show no text: %s cannot be read\n", RUNNER_PANEL_FONT_FILE);
        return nullptr;
    }
    s.font = std::move(font);
    return s.font.get();
}

// The line as the face draws it: a character beyond 16 bits (a surrogate
// pair) is one box, as a character the face lacks is.
std::u16string Displayed(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Only a complete pair is replaced, and its second half skipped; a lone surrogate passes
        // through unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            out += u'\u25AF';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

float GlyphShift(CFontQL* font, char16_t unit)
{
    const FontGlyph* g = font->GetGlyph(static_cast<uint16_t>(unit));
    return g != nullptr ? static_cast<float>(g->shift) : 0.0f;
}

} // namespace

bool FrameOverlay_Begin(int32_t* width, int32_t* height)
{
    if (!g_D3DDisplay.GR_D3D_DeviceReady) return false;
    const GR_D3D_HostState& h = g_D3DHost;
    // What the game has batched must be drawn before its target, matrices and states are changed
    // below.
    GR_D3D_FlushBatch();
    FrameOverlayState& s = g_FrameOverlay;
    for (int32_t i : {kMatrixWorld, kMatrixView, kMatrixProjection})
        std::memcpy(s.savedMatrices[i], g_D3DDisplay.matrices[i], sizeof s.savedMatrices[i]);
    std::memcpy(s.savedViewport, g_D3DDisplay.viewport, sizeof s.savedViewport);
    // The panels draw with the built-in pair, whatever shader the game left
    // selected.
    s.savedShader = Shader_SetAside();

    // The back buffer is the target: a pushed level with every slot empty.
    GR_D3D_PushRenderTarget();
    GR_D3D_TextureRecord& t = g_D3DTextures;
    for (int32_t slot = 0; slot < 4; ++slot) {
        GR_D3D_TextureRecord::Level& level = t.levels[t.currentLevel];
        level.colour[slot] = nullptr;
        if (slot == 0) level.depth = nullptr;
    }
    GR_D3D_ApplyRenderTargets();
    GR_D3D_SetViewport(0, 0, h.backBufferWidth, h.backBufferHeight);

    // Pixels from the top left; every depth drawn at the near plane.
    const float w = h.backBufferWidth > 0 ? static_cast<float>(h.backBufferWidth) : 1.0f;
    const float hh = h.backBufferHeight > 0 ? static_cast<float>(h.backBufferHeight) : 1.0f;
    // Maps x to 2x / w - 1 and y to 1 - 2y / hh: at 800 by 600, the corner 0, 0 goes to -1, 1 and
    // the point 400, 600 to 0, -1. The row of zeros drops the depth.
    const float projection[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / hh, 0, 0, 0, 0, 0, 0, -1.0f, 1.0f, 0, 1.0f};
    GR_D3D_SetMatrices(kMatrixIdentity, kMatrixIdentity, projection);
    Graphics_CullRectStale();

    GR_D3D_SaveStates();
    GR_D3D_StateBlock& b = g_D3DStates.block;
    b.blendEnable = true;
    b.srcBlend = b.srcBlendAlpha = 5;
    b.destBlend = b.destBlendAlpha = 6;
    b.colourWriteMask = 15;
    b.alphaTest = false;
    b.cullMode = 0;
    b.depthTest = false;
    b.depthWrite = false;
    b.stencil = false;
    b.fog = false;
    b.lighting = false;
    // The fields above are written straight into the block, so their groups are marked as changed
    // by hand; a field added there needs its group marked too.
    g_D3DStates.GR_D3D_DirtyMask |= kDirtyBlend | kDirtyDepthStencil | kDirtyRasterizer | kDirtyPixelConstants;
    *width = h.backBufferWidth;
    *height = h.backBufferHeight;
    return true;
}

void FrameOverlay_End()
{
    // The panels' own vertices go out first, while their target, matrices and states still hold.
    GR_D3D_FlushBatch();
    FrameOverlayState& s = g_FrameOverlay;
    GR_D3D_SetMatrices(s.savedMatrices[kMatrixWorld], s.savedMatrices[kMatrixView], s.savedMatrices[kMatrixProjection]);
    Graphics_CullRectStale();
    GR_D3D_RestoreStates();
    GR_D3D_PopRenderTarget();
    GR_D3D_SetViewport(s.savedViewport[0], s.savedViewport[1], s.savedViewport[2], s.savedViewport[3]);
    CShader* shader = s.savedShader;
    s.savedShader = nullptr;
    if (shader != nullptr) Shader_Select(shader);
}

void FrameOverlay_FillRect(float x, float y, float width, float height, uint32_t rgb, float alpha)
{
    // Written as a negation so that a NaN size is turned away along with zero and negative ones.
    if (!(width > 0.0f && height > 0.0f)) return;
    auto* v = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, nullptr, 24, 6));
    if (v == nullptr) return;
    const uint32_t c = VertexColour(rgb, alpha);
    const float x1 = x + width, y1 = y + height;
    v[0] = {0, 0, c, x, y, 0};
    v[1] = {0, 0, c, x1, y, 0};
    v[2] = {0, 0, c, x1, y1, 0};
    v[3] = {0, 0, c, x1, y1, 0};
    v[4] = {0, 0, c, x, y1, 0};
    v[5] = {0, 0, c, x, y, 0};
}

// The border lies inside the rectangle. The sides leave out the corners that the top and bottom
// cover: at height 50 and thickness 2 they are 46 high. With no height left for them, FillRect
// draws nothing.
void FrameOverlay_FrameRect(float x, float y, float width, float height, float thickness, uint32_t rgb)
{
    FrameOverlay_FillRect(x, y, width, thickness, rgb, 1.0f);
    FrameOverlay_FillRect(x, y + height - thickness, width, thickness, rgb, 1.0f);
    FrameOverlay_FillRect(x, y + thickness, thickness, height - 2.0f * thickness, rgb, 1.0f);
    FrameOverlay_FillRect(x + width - thickness, y + thickness, thickness, height - 2.0f * thickness, rgb, 1.0f);
}

void FrameOverlay_DrawText(float x, float y, const std::u16string& text, uint32_t rgb)
{
    CFontQL* font = Face();
    if (font == nullptr || text.empty()) return;
    const std::u16string line = Displayed(text);
    // No length is passed, so the string's closing zero marks the end. The opacity goes as its own
    // argument, and the colour's top byte is cleared.
    Font_DrawLine(font, x, y, reinterpret_cast<const uint16_t*>(line.c_str()), VertexColour(rgb, 1.0f) & 0xFFFFFFu,
                  1.0f);
}

// Measures the same replaced line that DrawText draws, so a surrogate pair counts as one box.
// Without a font the width is 0.
float FrameOverlay_TextWidth(const std::u16string& text)
{
    CFontQL* font = Face();
    if (font == nullptr) return 0.0f;
    float width = 0.0f;
    for (char16_t unit : Displayed(text)) width += GlyphShift(font, unit);
    return width;
}

float FrameOverlay_LineHeight()
{
    CFontQL* font = Face();
    return font != nullptr ? static_cast<float>(font->m_LineHeight) : 0.0f;
}

// Counts units of the text as given, not as displayed, and never splits a pair. With a letter, a
// pair and a letter each 10 wide, a width of 25 gives 3: one unit and the pair's two. An exact fit
// still counts.
size_t FrameOverlay_FittingUnits(const std::u16string& text, float width)
{
    CFontQL* font = Face();
    if (font == nullptr) return 0;
    float used = 0.0f;
    size_t n = 0;
    while (n < text.size()) {
        const bool pair = n + 1 < text.size() && text[n] >= 0xD800 && text[n] < 0xDC00 && text[n + 1] >= 0xDC00 &&
                          text[n + 1] < 0xE000;
        const float shift = GlyphShift(font, pair ? u'\u25AF' : text[n]);
        if (used + shift > width) break;
        used += shift;
        n += pair ? 2 : 1;
    }
    return n;
}
