// Sprite drawing: frame selection, culling against the view, and the hand-
// over of the frame to the texture-page drawing.

#include <algorithm>
#include <cmath>

#include "runner/gamefile/game_header.h"
#include "runner/foundation/console.h"
#include "runner/graphics/graphics_hooks.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/view_state.h"
#include "runner/probes/debugger_link.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"
#include "runner/graphics/texture_page.h"

namespace {

// DrawFrameExt and DrawGeneral convert with this before calling the page and texture functions,
// which get radians; DrawVector and the skeleton's DrawFrame get the angle still in degrees.
constexpr float kDegToRad = 3.1415927f / 180.0f;

void RefreshCullRect()
{
    // The rectangle is recomputed only when marked stale, so this has to run before CircleVisible
    // reads it; otherwise sprites would be tested against an old view.
    if (g_GraphicsView.Graphics_CullRectStale) Graphics_UpdateCullRect();
}

// A circle of radius r about (x, y) against the culling rectangle; touching
// its edge counts as visible.
bool CircleVisible(float r, float x, float y)
{
    const Graphics_RectI& c = g_GraphicsView.Graphics_CullRect;
    // Each edge is tested on its own, so this is really the circle's bounding square. With right =
    // 640 and r = 16, x = 656 passes and x = 657 fails. Near a corner a circle that just misses
    // the view still passes, which costs a draw but hides nothing. A NaN position fails every
    // comparison and counts as not visible.
    return r >= static_cast<float>(c.top) - y && r >= y - static_cast<float>(c.bottom) &&
           r >= static_cast<float>(c.left) - x && r >= x - static_cast<float>(c.right);
}

// Off-view sprites are still drawn under a perspective camera of new-format
// data: the culling rectangle does not describe what such a camera sees.
bool DrawnAnyway() { return g_GameHeader.newFormat && Graphics_PerspectiveCamera(); }

} // namespace

// Called for each draw that reports failure, so a sprite that keeps failing writes a line every
// time. Draws that are culled or return early write nothing.
void CSprite::ReportDrawError() const
{
    // An unnamed sprite prints an empty name, since passing null for %s is undefined.
    DebugConsole->Output("Error attempting to draw sprite %s\n", m_pName != nullptr ? m_pName : "");
}

// The shared path of Draw and DrawStretched for bitmap sprites. The frame must already be wrapped
// to 0 or above, because only the upper limit is checked here. Page entries take precedence over
// frame textures when the sprite has both.
bool CSprite::DrawFrameExt(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                           float angle, uint32_t colour, float alpha)
{
    const float radians = angle * kDegToRad;
    if (m_ppEntries != nullptr) {
        // Own entries have a count of their own, which can differ from the frame count. With 8
        // frames but 5 own entries, frame 6 passes a null entry instead of reading past the array.
        const int32_t limit = m_OwnEntries ? m_OwnEntryCount : m_NumFrames;
        TPageEntry* e = frame < limit ? m_ppEntries[frame] : nullptr;
        return TPageEntry_DrawExt(e, xorigin, yorigin, x, y, xscale, yscale, radians, colour, alpha);
    }
    // Same guard for textures: a missing array or a frame past its count becomes id -1.
    const int32_t id = m_pTextures != nullptr && frame < m_NumTextures ? m_pTextures[frame] : -1;
    return Texture_DrawExt(id, xorigin, yorigin, x, y, xscale, yscale, radians, colour, alpha);
}

// Rejects empty sprites, wraps the frame, culls, then hands over by kind. Only the bitmap branch
// has a result to report.
void CSprite::Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha)
{
    // A named local lives until the method returns, so it spans every early return below.
    const ProfilerItem item(6, 15);
    if (m_NumFrames < 1) return;
    // Wrap takes a remainder, so the count check above must come first. With 5 frames, frame 7
    // becomes 2 and frame -1 becomes 4.
    frame = Wrap(frame, m_NumFrames);
    RefreshCullRect();
    if (!g_RenderStates.Graphics_3DMode && !g_GraphicsView.Graphics_OrthoProjectionSet && m_Kind != SPRITE_KIND_SKELETON) {
        // The cull radius is measured from the origin, which lands on (x, y), so the circle holds
        // at any angle. The larger absolute scale keeps it valid for mirrored and uneven scaling:
        // radius 20 with scales -3 and 1 gives 60.
        const float r = std::max(std::fabs(static_cast<float>(m_CullRadius) * xscale),
                                 std::fabs(static_cast<float>(m_CullRadius) * yscale));
        if (!CircleVisible(r, x, y) && !DrawnAnyway()) return;
    }
    if (m_Kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, static_cast<float>(m_XOrigin), static_cast<float>(m_YOrigin), x, y, xscale, yscale, angle,
                   colour, alpha);
        return;
    }
    if (m_Kind == SPRITE_KIND_SKELETON) {
        if (m_pSkeleton != nullptr) m_pSkeleton->DrawFrame(frame, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (m_Kind != SPRITE_KIND_BITMAP) return;
    if (!DrawFrameExt(frame, static_cast<float>(m_XOrigin), static_cast<float>(m_YOrigin), x, y, xscale, yscale, angle,
                      colour, alpha))
        ReportDrawError();
}

// Draw without scale, rotation or tint: the cull radius is used as it is, and vector and skeleton
// sprites get scale 1, white and full alpha.
void CSprite::DrawSimple(int32_t frame, float x, float y)
{
    const ProfilerItem item(6, 16);
    if (m_NumFrames < 1) return;
    frame = Wrap(frame, m_NumFrames);
    RefreshCullRect();
    if (!g_GraphicsView.Graphics_OrthoProjectionSet && m_Kind != SPRITE_KIND_SKELETON) {
        if (!CircleVisible(static_cast<float>(m_CullRadius), x, y) && !DrawnAnyway()) return;
    }
    if (m_Kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, static_cast<float>(m_XOrigin), static_cast<float>(m_YOrigin), x, y, 1.0f, 1.0f, 0.0f,
                   0xFFFFFFFFu, 1.0f);
        return;
    }
    if (m_Kind == SPRITE_KIND_SKELETON) {
        if (m_pSkeleton != nullptr) m_pSkeleton->DrawFrame(frame, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
        return;
    }
    if (m_Kind != SPRITE_KIND_BITMAP) return;
    // The simple page and texture calls take no origin, so it is subtracted here: x = 100 with an
    // x origin of 16 puts the left edge at 84.
    const float left = x - static_cast<float>(m_XOrigin), top = y - static_cast<float>(m_YOrigin);
    bool ok;
    if (m_ppEntries != nullptr) {
        const int32_t limit = m_OwnEntries ? m_OwnEntryCount : m_NumFrames;
        ok = TPageEntry_Draw(frame < limit ? m_ppEntries[frame] : nullptr, left, top);
    } else {
        ok = Texture_Draw(m_pTextures != nullptr && frame < m_NumTextures ? m_pTextures[frame] : -1, left, top);
    }
    if (!ok) ReportDrawError();
}

// Places the frame on four given corners, so origin, scale and culling play no part. It works from
// page entries only; a sprite without them draws nothing and reports no error.
void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t, float alpha)
{
    if (m_NumFrames < 1 || m_ppEntries == nullptr || m_Kind == SPRITE_KIND_SKELETON) return;
    frame = Wrap(frame, m_NumFrames);
    const int32_t limit = m_OwnEntries ? m_OwnEntryCount : m_NumFrames;
    if (!TPageEntry_DrawPos(frame < limit ? m_ppEntries[frame] : nullptr, x1, y1, x2, y2, x3, y3, x4, y4, alpha))
        ReportDrawError();
}

// Fits the whole frame into a rectangle whose top-left corner is (x, y); the origin is passed as 0
// so it does not shift the result. No view culling is done here.
void CSprite::DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    // Besides dropping empty targets, this keeps the divisions below from dividing by a zero
    // sprite size.
    if (m_NumFrames < 1 || width <= 0.0f || height <= 0.0f || m_Width < 1 || m_Height < 1) return;
    if (m_Kind == SPRITE_KIND_SKELETON) return;
    frame = Wrap(frame, m_NumFrames);
    // The target size becomes a scale: a 32-pixel-wide sprite stretched to 128 gets 4.
    const float xs = width / static_cast<float>(m_Width), ys = height / static_cast<float>(m_Height);
    if (m_Kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha);
        return;
    }
    if (m_Kind != SPRITE_KIND_BITMAP) return;
    if (!DrawFrameExt(frame, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha)) ReportDrawError();
}

// Draws a rectangle of the frame at (x, y), unrotated and without applying the sprite's origin.
// Only bitmap sprites have such a region to cut from; other kinds return silently.
void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha)
{
    if (m_NumFrames < 1 || m_Kind != SPRITE_KIND_BITMAP) return;
    frame = Wrap(frame, m_NumFrames);
    bool ok;
    if (m_ppEntries != nullptr) {
        const int32_t limit = m_OwnEntries ? m_OwnEntryCount : m_NumFrames;
        ok = TPageEntry_DrawPart(frame < limit ? m_ppEntries[frame] : nullptr, left, top, width, height, x, y, xscale,
                                 yscale, 0.0f, colour, alpha);
    } else {
        ok = Texture_DrawPart(m_pTextures != nullptr && frame < m_NumTextures ? m_pTextures[frame] : -1, left, top,
                              width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
    }
    if (!ok) ReportDrawError();
}

// Like DrawPart, with rotation, four colours and a view test. The test uses the part's own size,
// since the sprite's cull radius describes the whole frame about its origin.
void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                          uint32_t colour3, uint32_t colour4, float alpha)
{
    if (m_NumFrames < 1 || m_Kind != SPRITE_KIND_BITMAP) return;
    frame = Wrap(frame, m_NumFrames);
    RefreshCullRect();
    const float a = angle * kDegToRad;
    if (!g_GraphicsView.Graphics_OrthoProjectionSet) {
        const float c = std::cos(a), s = std::sin(a);
        // One scale serves both axes. With positive scales the drawn part lies inside the part
        // scaled evenly by the larger one, so a circle around that covers it.
        const float m = std::max(xscale, yscale);
        const float radius = std::sqrt(width * width + height * height) * m * 0.5f;
        // The part turns about its top-left corner at (x, y), so the circle's centre turns with
        // it. For a 40 x 20 part at scale 2 the radius is about 44.7; the centre is (x + 40, y +
        // 20) at 0 degrees and (x + 20, y - 40) at 90, as y grows downwards.
        const float cx = x + (c * width * 0.5f + s * height * 0.5f) * m;
        const float cy = y - (s * width * 0.5f - c * height * 0.5f) * m;
        if (!CircleVisible(radius, cx, cy) && !DrawnAnyway()) return;
    }
    bool ok;
    if (m_ppEntries != nullptr) {
        const int32_t limit = m_OwnEntries ? m_OwnEntryCount : m_NumFrames;
        ok = TPageEntry_DrawGeneral(frame < limit ? m_ppEntries[frame] : nullptr, left, top, width, height, x, y,
                                    xscale, yscale, a, colour1, colour2, colour3, colour4, alpha);
    } else {
        ok = Texture_DrawGeneral(m_pTextures != nullptr && frame < m_NumTextures ? m_pTextures[frame] : -1, left, top,
                                 width, height, x, y, xscale, yscale, a, colour1, colour2, colour3, colour4, alpha);
    }
    if (!ok) ReportDrawError();
}

// No circle test is made, because repeated tiles can reach the view even when (x, y) lies far
// outside it.
void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileHorizontally,
                        bool tileVertically, float viewX, float viewY, float viewWidth, float viewHeight,
                        uint32_t colour, float alpha)
{
    if (m_NumFrames < 1 || m_Kind == SPRITE_KIND_SKELETON) return;
    frame = Wrap(frame, m_NumFrames);
    if (m_Kind == SPRITE_KIND_VECTOR) {
        DrawVectorTiled(frame, x, y, xscale, yscale, tileHorizontally, tileVertically, viewX, viewY, viewWidth,
                        viewHeight, colour, alpha);
        return;
    }
    if (m_Kind != SPRITE_KIND_BITMAP) return;
    const auto ox = static_cast<float>(m_XOrigin), oy = static_cast<float>(m_YOrigin);
    bool ok;
    if (m_ppEntries != nullptr) {
        const int32_t limit = m_OwnEntries ? m_OwnEntryCount : m_NumFrames;
        // The page entry call gets no view rectangle, unlike the texture and vector calls, so the
        // view arguments have no effect on this path.
        ok = TPageEntry_DrawTiled(frame < limit ? m_ppEntries[frame] : nullptr, ox, oy, x, y, xscale, yscale,
                                  tileHorizontally, tileVertically, colour, alpha);
    } else {
        ok = Texture_DrawTiled(m_pTextures != nullptr && frame < m_NumTextures ? m_pTextures[frame] : -1, ox, oy, x, y,
                               xscale, yscale, tileHorizontally, tileVertically, viewX, viewY, viewWidth, viewHeight,
                               colour, alpha);
    }
    if (!ok) ReportDrawError();
}
