// Collision masks and the precise tests: pixel by pixel, whether a placed
// sprite touches a point, a rectangle, an ellipse, a line or another placed
// sprite. The callers have compared the bounding boxes already.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap32.h"
#include "runner/probes/debugger_link.h"
#include "runner/assets/sprite.h"
#include "runner/graphics/texture_page.h"

namespace {

// Builds collision masks of one byte a pixel and answers the precise tests from them. Masks come
// from the stored bits, unpacked on demand by ExpandStoredMasks, from the frame bitmaps in
// InitMasks, or from CollisionMask, which also sets the bounding box and can draw simple shapes. A
// test first makes sure that stored masks are unpacked, then walks room pixels inside the bounding
// boxes, or the single point asked for, and maps each back to a mask cell through position, scale,
// angle and origin. Where no masks can be had, the sprite counts as solid.
constexpr float kPi = 3.1415927f;

// A pixel counts as solid when its alpha, in the top byte, exceeds the
// tolerance (so a tolerance below 1 << 24 makes every non-zero alpha solid).
bool SolidByTolerance(uint32_t pixel, uint32_t tolerance) { return (pixel & 0xFF000000u) > tolerance; }

// Puts count masks of that many cleared cells into the sprite; false (the
// sprite without masks) when they cannot be had.
bool NewMasks(CSprite* s, int32_t count, int64_t cells)
{
    // The cell count has to fit the int32_t m_Size. The largest sprite the loader accepts, 32767 x
    // 32767 = 1,073,676,289 cells, still does.
    if (count <= 0 || cells < 0 || cells > INT32_MAX) return false;
    auto* masks = static_cast<CMask*>(MemoryManager::AllocCleared(sizeof(CMask) * static_cast<uint64_t>(count), true));
    if (masks == nullptr) return false;
    // The array is attached to the sprite before any cells are allocated, so that FreeMasks can
    // release a partly filled set when a later allocation fails.
    s->m_pMasks = masks;
    s->m_NumMasks = count;
    for (int32_t i = 0; i < count; ++i) {
        // A mask without cells (a sprite of no width or height) has none.
        if (cells == 0) continue;
        masks[i].m_pCells = static_cast<uint8_t*>(MemoryManager::AllocCleared(static_cast<uint64_t>(cells), true));
        if (masks[i].m_pCells == nullptr) {
            s->FreeMasks();
            return false;
        }
        // m_Size stays 0 until the cells exist, and Cell relies on that to answer for a mask
        // without cells.
        masks[i].m_Size = static_cast<int32_t>(cells);
    }
    return true;
}

} // namespace

// The pixel words of frame i's image, read with the sprite's width as the
// row length; null (an empty frame) when the frame has no image or one
// smaller than the sprite.
static const uint32_t* FramePixels(const CSprite& s, int32_t i)
{
    if (s.m_ppBitmaps == nullptr || i < 0 || i >= s.m_NumBitmaps || s.m_ppBitmaps[i] == nullptr) return nullptr;
    const CBitmap32& b = *s.m_ppBitmaps[i];
    // Negative sides count as 0 and the product is taken in 64 bits. A sprite of 10 x 6 needs 240
    // bytes.
    const int64_t need = 4 * static_cast<int64_t>(std::max(s.m_Width, 0)) * std::max(s.m_Height, 0);
    if (!b.IsValid() || b.GetPixels() == nullptr || b.GetByteCount() < need) return nullptr;
    return b.GetPixels();
}

// Unpacks the one-bit masks of the game data to a byte a pixel. It returns at once when masks are
// built or none are stored, so a test can call it each time at little cost.
void CSprite::ExpandStoredMasks()
{
    if (m_MasksBuilt || m_StoredMaskCount <= 0 || m_pStoredMaskBits == nullptr) return;
    FreeMasks();
    m_SeparateMasks = m_StoredMaskCount == m_NumFrames;
    const int64_t w = std::max(m_Width, 0), h = std::max(m_Height, 0);
    // The same rounding as in the size check of LoadFromData, so the reads end where the checked
    // bytes end.
    const int64_t rowBytes = (w + 7) / 8;
    // Masks that cannot be had leave the sprite without them: its tests fall
    // back to the box, and the next test tries again.
    if (!NewMasks(this, m_StoredMaskCount, w * h)) return;
    const uint8_t* src = m_pStoredMaskBits;
    for (int32_t m = 0; m < m_NumMasks; ++m) {
        uint8_t* cells = m_pMasks[m].m_pCells;
        for (int64_t row = 0; row < h && cells != nullptr; ++row) {
            const uint8_t* bits = src + row * rowBytes;
            // The leftmost pixel is the highest bit of its byte. Column 10 lies in byte 10 >> 3 =
            // 1 and is shifted down by 7 - (10 & 7) = 5.
            for (int64_t col = 0; col < w; ++col) cells[row * w + col] = (bits[col >> 3] >> (7 - (col & 7))) & 1;
        }
        src += h * rowBytes;
    }
    m_MasksBuilt = 1;
}

// Makes one mask a frame from bitmaps held in memory, for precise and transparent bitmap sprites.
// A sprite with page entries from the game data gets none here; its stored masks are unpacked by
// its next test.
void CSprite::InitMasks()
{
    FreeMasks();
    if (!m_Precise || !m_Transparent || m_NumFrames <= 0 || m_Kind != SPRITE_KIND_BITMAP || m_NumBitmaps <= 0 ||
        UsesDataEntries())
        return;
    const int64_t cells = static_cast<int64_t>(std::max(m_Width, 0)) * std::max(m_Height, 0);
    if (!NewMasks(this, m_NumFrames, cells)) return;
    for (int32_t f = 0; f < m_NumFrames; ++f) {
        const uint32_t* pixels = FramePixels(*this, f);
        // A frame without usable pixels keeps its cleared mask and is solid nowhere.
        if (pixels == nullptr || m_pMasks[f].m_pCells == nullptr) continue;
        // Alpha is the top byte, so the comparison asks for any alpha at all: 0x01000000 is solid,
        // 0x00FFFFFF is not.
        for (int64_t k = 0; k < cells; ++k) m_pMasks[f].m_pCells[k] = pixels[k] > 0x00FFFFFFu;
    }
    m_MasksBuilt = 1;
}

// Fills target from the pixels for the precise kind, or else with a shape drawn in the bounding
// box, which must therefore be set beforehand. The solid cells of previous are added last. The
// cells of target are overwritten first, so it may hold old data.
void CSprite::BuildMaskFromFrame(const CMask* previous, CMask* target, const uint32_t* pixels, int32_t kind,
                                 uint32_t tolerance) const
{
    if (target == nullptr || target->m_pCells == nullptr) return;
    const int64_t w = std::max(m_Width, 0), h = std::max(m_Height, 0);
    const int64_t cells = std::min<int64_t>(target->m_Size, w * h);
    if (kind == SPRITE_MASK_PRECISE) {
        for (int64_t k = 0; k < cells; ++k)
            target->m_pCells[k] = pixels != nullptr && SolidByTolerance(pixels[k], tolerance);
    } else {
        std::memset(target->m_pCells, 0, static_cast<size_t>(std::max<int64_t>(cells, 0)));
        // The loops cover the box clipped to the sprite, while the centre and radii come from the
        // unclipped box. A shape reaching over the edge is thus cut off, not squeezed.
        const int64_t l = std::max<int64_t>(m_BBoxLeft, 0), t = std::max<int64_t>(m_BBoxTop, 0);
        const int64_t r = std::min<int64_t>(m_BBoxRight, w - 1), b = std::min<int64_t>(m_BBoxBottom, h - 1);
        // The extra half cell in the radii keeps the outermost cells inside. A box from 0 to 10
        // has cx = 5 and rx = 5.5, so on the middle row column 0 gives (5 / 5.5)^2 = 0.83, which
        // is below 1.
        const int64_t cx = (int64_t{m_BBoxLeft} + m_BBoxRight) / 2, cy = (int64_t{m_BBoxTop} + m_BBoxBottom) / 2;
        const double rx = static_cast<double>(cx - m_BBoxLeft) + 0.5, ry = static_cast<double>(cy - m_BBoxTop) + 0.5;
        const bool round = kind == SPRITE_MASK_ELLIPSE || kind == SPRITE_MASK_DIAMOND;
        // A box with its edges in the wrong order can give a negative radius; no round shape is
        // drawn then.
        if (!round || (rx > 0 && ry > 0)) {
            for (int64_t row = t; row <= b; ++row) {
                for (int64_t col = l; col <= r; ++col) {
                    bool in = kind == SPRITE_MASK_RECTANGLE;
                    if (round) {
                        const double ex = static_cast<double>(col - cx) / rx, ey = static_cast<double>(row - cy) / ry;
                        in = kind == SPRITE_MASK_ELLIPSE ? ex * ex + ey * ey < 1.0 : std::fabs(ey) + std::fabs(ex) < 1.0;
                    }
                    if (in && row * w + col < cells) target->m_pCells[row * w + col] = 1;
                }
            }
        }
    }
    // Merging the earlier mask makes target the union of both, which is how CollisionMask gathers
    // all frames in one mask.
    if (previous != nullptr && previous->m_pCells != nullptr) {
        const int64_t n = std::min<int64_t>(cells, previous->m_Size);
        for (int64_t k = 0; k < n; ++k)
            if (previous->m_pCells[k] != 0) target->m_pCells[k] = 1;
    }
}

// Sets the bounding box by bboxMode and rebuilds the masks. The box has to be settled first,
// because the simple shapes are drawn inside it. The box argument is read in mode 2 only, as left,
// top, right, bottom. Vector and skeleton sprites are left as they are.
void CSprite::CollisionMask(bool separateMasks, int32_t bboxMode, const int32_t box[4], int32_t kind,
                            uint32_t tolerance)
{
    if (m_Kind == SPRITE_KIND_VECTOR || m_Kind == SPRITE_KIND_SKELETON) return;
    FreeMasks();
    // The stored masks of a sprite of the game data are expanded again at
    // its next test.
    if (UsesDataEntries()) return;
    const int64_t w = std::max(m_Width, 0), h = std::max(m_Height, 0);
    const int32_t frames = std::max(m_NumFrames, 0);

    m_BBoxMode = bboxMode;
    if (bboxMode == 1) {
        m_BBoxLeft = 0;
        m_BBoxTop = 0;
        m_BBoxRight = m_Width - 1;
        m_BBoxBottom = m_Height - 1;
    } else if (bboxMode == 2) {
        // The upper limits are held at 0 or more, because std::clamp requires a lower bound no
        // greater than the upper one.
        const int32_t maxX = std::max(m_Width - 1, 0), maxY = std::max(m_Height - 1, 0);
        m_BBoxLeft = std::clamp(box[0], 0, maxX);
        m_BBoxTop = std::clamp(box[1], 0, maxY);
        m_BBoxRight = std::clamp(box[2], 0, maxX);
        m_BBoxBottom = std::clamp(box[3], 0, maxY);
    } else if (bboxMode == 0) {
        // The extremes start out reversed, so the first solid pixel sets all four. If there is
        // none, r is still -1 and the box becomes the single cell (0, 0).
        int64_t l = w, t = h, r = -1, b = -1;
        for (int32_t f = 0; f < frames; ++f) {
            const uint32_t* pixels = FramePixels(*this, f);
            if (pixels == nullptr) continue;
            for (int64_t row = 0; row < h; ++row) {
                for (int64_t col = 0; col < w; ++col) {
                    if (!SolidByTolerance(pixels[row * w + col], tolerance)) continue;
                    l = std::min(l, col);
                    t = std::min(t, row);
                    r = std::max(r, col);
                    b = std::max(b, row);
                }
            }
        }
        if (r < 0) {
            m_BBoxLeft = m_BBoxTop = m_BBoxRight = m_BBoxBottom = 0;
        } else {
            m_BBoxLeft = static_cast<int32_t>(l);
            m_BBoxTop = static_cast<int32_t>(t);
            m_BBoxRight = static_cast<int32_t>(r);
            m_BBoxBottom = static_cast<int32_t>(b);
        }
        // Own page regions shrink to each frame's pixels of non-zero alpha.
        if (m_OwnEntries && m_ppEntries != nullptr) {
            for (int32_t f = 0; f < frames && f < m_OwnEntryCount; ++f) {
                TPageEntry* e = m_ppEntries[f];
                const uint32_t* pixels = FramePixels(*this, f);
                if (e == nullptr || pixels == nullptr) continue;
                int64_t mnx = w, mny = h, mxx = -1, mxy = -1;
                for (int64_t row = 0; row < h; ++row) {
                    for (int64_t col = 0; col < w; ++col) {
                        // This scan ignores the tolerance: a pixel too faint for the mask still
                        // belongs to the region.
                        if ((pixels[row * w + col] & 0xFF000000u) == 0) continue;
                        mnx = std::min(mnx, col);
                        mny = std::min(mny, row);
                        mxx = std::max(mxx, col);
                        mxy = std::max(mxy, row);
                    }
                }
                // A frame with nothing visible gets a crop of 1 x 1 instead of an empty one.
                if (mxx < 0) {
                    e->xOffset = e->yOffset = 0;
                    e->cropWidth = e->cropHeight = 1;
                    continue;
                }
                // The page position is moved by mnx and mny, while the offsets take these values
                // outright. With x = 100 and visible columns 4 to 11, x becomes 104, xOffset 4 and
                // the width 11 - 4 + 1 = 8.
                e->x = static_cast<int16_t>(e->x + mnx);
                e->y = static_cast<int16_t>(e->y + mny);
                e->xOffset = static_cast<int16_t>(mnx);
                e->yOffset = static_cast<int16_t>(mny);
                e->w = e->cropWidth = static_cast<int16_t>(mxx - mnx + 1);
                e->h = e->cropHeight = static_cast<int16_t>(mxy - mny + 1);
            }
        }
    }

    // Without separate masks one mask serves every frame, as the game data
    // stores it: the union of all frames' shapes.
    m_SeparateMasks = separateMasks;
    // Five frames give five masks when they are separate and one when shared; without frames there
    // is none.
    const int32_t count = separateMasks ? frames : (frames > 0 ? 1 : 0);
    if (count > 0) {
        // Masks that cannot be had leave the sprite without them.
        if (!NewMasks(this, count, w * h)) return;
        if (separateMasks) {
            for (int32_t f = 0; f < frames; ++f)
                BuildMaskFromFrame(nullptr, &m_pMasks[f], FramePixels(*this, f), kind, tolerance);
        } else if (w * h > 0) {
            // The union needs a second buffer of the same size, since BuildMaskFromFrame clears
            // its target before it reads the previous mask.
            CMask scratch = {static_cast<int32_t>(w * h), nullptr};
            scratch.m_pCells = static_cast<uint8_t*>(MemoryManager::AllocCleared(static_cast<uint64_t>(w * h), true));
            if (scratch.m_pCells == nullptr) {
                FreeMasks();
                return;
            }
            for (int32_t f = 0; f < frames; ++f) {
                BuildMaskFromFrame(&m_pMasks[0], &scratch, FramePixels(*this, f), kind, tolerance);
                // After the swap mask 0 holds the union so far, and scratch the older buffer,
                // which the next frame overwrites.
                std::swap(scratch.m_pCells, m_pMasks[0].m_pCells);
            }
            // Whichever buffer the last swap left in scratch is the outdated one; the other now
            // belongs to mask 0.
            MemoryManager::Free(scratch.m_pCells);
        }
    }
    // This is also reached when there are no frames and so no masks, which is why the tests look
    // at m_NumMasks as well as at this flag.
    m_MasksBuilt = 1;
}

// ---------------------------------------------------------------------------
// The precise tests

int32_t CSprite::TestStart(int32_t* frame)
{
    // The result is 1 for an immediate hit, 0 for an immediate miss and -1 to go on with *frame
    // wrapped to a valid mask. Unpacking comes first because it can set the mask fields that the
    // next line tests.
    ExpandStoredMasks();
    if (!m_MasksBuilt || m_NumMasks <= 0 || m_pMasks == nullptr) return 1;
    // This check stands behind the one for masks, so a sprite with neither masks nor frames still
    // counts as hit.
    if (m_NumFrames <= 0) return 0;
    *frame = Wrap(*frame, m_NumMasks);
    return -1;
}

// Looks up one cell, row by row from the top. Positions outside the sprite are empty, but mask
// itself is not checked, so the caller must have wrapped it already.
bool CSprite::Cell(int32_t mask, int32_t column, int32_t row) const
{
    if (column < 0 || column >= m_Width || row < 0 || row >= m_Height) return false;
    const CMask& m = m_pMasks[mask];
    const int64_t at = static_cast<int64_t>(row) * m_Width + column;
    return at < m.m_Size && m.m_pCells[at] != 0;
}

namespace {
// A float cell coordinate to an index, -1 when it lies outside 0 .. limit - 1
// (NaN included).
int32_t CellIndex(float v, int32_t limit)
{
    // The condition is a negated range test because each comparison with NaN is false. Written as
    // v < 0 || v >= limit, it would let NaN through to the cast.
    if (!(v >= 0.0f && v < static_cast<float>(limit))) return -1;
    return std::min(static_cast<int32_t>(v), limit - 1);
}
} // namespace

// Undoes the sprite's placement for one room point: subtract the position, turn back by the angle,
// divide by the scale, add the origin. The half pixel samples the pixel at its centre. With x =
// 10, origin 4, scale 2, angle 0 and px = 13, dx is 3.5 and the column floor(3.5 / 2 + 4) = 5.
bool CSprite::SolidMapped(int32_t mask, float px, float py, int32_t x, int32_t y, float xscale, float yscale,
                          float angle) const
{
    // At 90 degrees s is -1 and c nearly 0, so at scale 1 an offset of dy = -5, upwards in the
    // room, lands 5 columns to the right of the origin.
    const float a = angle * (-kPi / 180.0f);
    const float s = std::sin(a), c = std::cos(a);
    const float dx = px - (static_cast<float>(x) - 0.5f), dy = py - (static_cast<float>(y) - 0.5f);
    const float column = std::floor((dy * s + dx * c) / xscale + static_cast<float>(m_XOrigin));
    const float row = std::floor((dy * c - dx * s) / yscale + static_cast<float>(m_YOrigin));
    // A scale of 0 has produced an infinity or NaN by now, and CellIndex turns either into -1, a
    // miss.
    const int32_t ci = CellIndex(column, m_Width), ri = CellIndex(row, m_Height);
    return ci >= 0 && ri >= 0 && Cell(mask, ci, ri);
}

// Tests a single room pixel. Near angle 0 the rotation is left out; otherwise SolidMapped does the
// mapping with the same half-pixel shift.
bool CSprite::PreciseCollisionPoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle,
                                    int32_t px, int32_t py)
{
    const int32_t start = TestStart(&frame);
    if (start >= 0) return start == 1;
    if (std::fabs(angle) < 0.0001f) {
        // Subtracting as 64-bit integers avoids overflow and keeps small distances exact: 20000001
        // - 20000000 is 1, whereas both values round to the same float.
        const float dx = static_cast<float>(static_cast<int64_t>(px) - x) + 0.5f;
        const float dy = static_cast<float>(static_cast<int64_t>(py) - y) + 0.5f;
        const int32_t ci = CellIndex(std::floor(dx / xscale + static_cast<float>(m_XOrigin)), m_Width);
        const int32_t ri = CellIndex(std::floor(dy / yscale + static_cast<float>(m_YOrigin)), m_Height);
        return ci >= 0 && ri >= 0 && Cell(frame, ci, ri);
    }
    return SolidMapped(frame, static_cast<float>(px), static_cast<float>(py), x, y, xscale, yscale, angle);
}

namespace {
// True when the placement is a plain shift, so that room pixels and mask cells match one to one
// and integers are enough.
bool FastPath(float xscale, float yscale, float angle)
{
    return xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
}
} // namespace

// Scans the overlap of the sprite's box and the rectangle until it meets a solid pixel. Without an
// overlap the loops do not run and the answer is false, but TestStart has the first word for a
// sprite without masks.
bool CSprite::PreciseCollisionRectangle(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale,
                                        float yscale, float angle, const int32_t rect[4])
{
    const int32_t start = TestStart(&frame);
    if (start >= 0) return start == 1;
    // Edges are inclusive: a box from 0 to 9 and a rectangle from 5 to 20 leave pixels 5 to 9. The
    // 64-bit counters can step past an edge at INT32_MAX without overflow.
    const int64_t l = std::max(box[0], rect[0]), t = std::max(box[1], rect[1]);
    const int64_t r = std::min(box[2], rect[2]), b = std::min(box[3], rect[3]);
    const bool fast = FastPath(xscale, yscale, angle);
    for (int64_t py = t; py <= b; ++py) {
        for (int64_t px = l; px <= r; ++px) {
            if (fast) {
                // With x = 100 and an origin of 8, pixel 95 falls on column 95 - 100 + 8 = 3. The
                // range is tested before the values are narrowed for Cell.
                const int64_t col = px - x + m_XOrigin, row = py - y + m_YOrigin;
                if (col >= 0 && col < m_Width && row >= 0 && row < m_Height &&
                    Cell(frame, static_cast<int32_t>(col), static_cast<int32_t>(row)))
                    return true;
            } else if (SolidMapped(frame, static_cast<float>(px), static_cast<float>(py), x, y, xscale, yscale, angle)) {
                return true;
            }
        }
    }
    return false;
}

// Works like the rectangle test, but skips samples outside the ellipse before looking at the mask.
bool CSprite::PreciseCollisionEllipse(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale,
                                      float yscale, float angle, const int32_t ellipse[4])
{
    const int32_t start = TestStart(&frame);
    if (start >= 0) return start == 1;
    const int64_t el = ellipse[0], et = ellipse[1], er = ellipse[2], eb = ellipse[3];
    // Centre and half-axes are whole numbers from integer division: an ellipse from 0 to 10 has cx
    // = 5 and rx = 5.
    const auto cx = static_cast<float>((el + er) / 2), cy = static_cast<float>((et + eb) / 2);
    const auto rx = static_cast<float>((er - el) / 2), ry = static_cast<float>((eb - et) / 2);
    const int64_t l = std::max<int64_t>(box[0], el), t = std::max<int64_t>(box[1], et);
    const int64_t r = std::min<int64_t>(box[2], er), b = std::min<int64_t>(box[3], eb);
    const bool fast = FastPath(xscale, yscale, angle);
    for (int64_t py = t; py <= b; ++py) {
        // A zero half-axis flattens the ellipse onto its box along that
        // axis: every sample of the box counts there, with no division.
        const float ey = ry != 0.0f ? (static_cast<float>(py) - cy) / ry : 0.0f;
        for (int64_t px = l; px <= r; ++px) {
            const float ex = rx != 0.0f ? (static_cast<float>(px) - cx) / rx : 0.0f;
            const float sum = ex * ex + ey * ey;
            if (fast) {
                // This path rounds the sum before comparing, so values just under 1.5 still count.
                // The mapped path below compares the sum itself, so the two differ along the rim.
                if (std::nearbyint(sum) > 1.0f) continue;
                const int64_t col = px - x + m_XOrigin, row = py - y + m_YOrigin;
                if (col >= 0 && col < m_Width && row >= 0 && row < m_Height &&
                    Cell(frame, static_cast<int32_t>(col), static_cast<int32_t>(row)))
                    return true;
            } else {
                if (!(sum <= 1.0f)) continue;
                if (SolidMapped(frame, static_cast<float>(px), static_cast<float>(py), x, y, xscale, yscale, angle))
                    return true;
            }
        }
    }
    return false;
}

// Samples the line once for each pixel along its longer axis and takes the other coordinate from
// the slope. Lines along an axis, single points included, go to the rectangle test as a rectangle
// one pixel thick.
bool CSprite::PreciseCollisionLine(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale,
                                   float yscale, float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (x1 == x2 || y1 == y2) {
        // The ends may come in either order, while the rectangle test needs left before right and
        // top before bottom.
        const int32_t rect[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        return PreciseCollisionRectangle(frame, box, x, y, xscale, yscale, angle, rect);
    }
    const int32_t start = TestStart(&frame);
    if (start >= 0) return start == 1;
    const int64_t ddx = static_cast<int64_t>(x2) - x1, ddy = static_cast<int64_t>(y2) - y1;
    // A steep line is stepped in y, so that neighbouring samples are less than a pixel apart in x
    // and none is skipped. Lines at exactly 45 degrees take the x loop.
    if (std::llabs(ddx) < std::llabs(ddy)) {
        int64_t xa = x1, ya = y1, xb = x2, yb = y2;
        // Both coordinates are swapped together, so the loop runs upwards in y over the same line.
        if (yb < ya) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        const float k = static_cast<float>(xb - xa) / static_cast<float>(yb - ya);
        // Only y is limited to the box; samples beside the sprite are rejected by SolidMapped. A
        // line from (0, 0) to (5, 10) has k = 0.5 and is sampled at x = 1.5 when py = 3.
        for (int64_t py = std::max<int64_t>(ya, box[1]); py <= std::min<int64_t>(yb, box[3]); ++py) {
            const float px = static_cast<float>(py - ya) * k + static_cast<float>(xa);
            if (SolidMapped(frame, px, static_cast<float>(py), x, y, xscale, yscale, angle)) return true;
        }
        return false;
    }
    int64_t xa = x1, ya = y1, xb = x2, yb = y2;
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    // The divisor cannot be 0, since lines with equal x were handled above. The slope stays within
    // -1 to 1 here.
    const float k = static_cast<float>(yb - ya) / static_cast<float>(xb - xa);
    for (int64_t px = std::max<int64_t>(xa, box[0]); px <= std::min<int64_t>(xb, box[2]); ++px) {
        const float py = k * static_cast<float>(px - xa) + static_cast<float>(ya);
        if (SolidMapped(frame, static_cast<float>(px), py, x, y, xscale, yscale, angle)) return true;
    }
    return false;
}

namespace {

// One side of the sprite-against-sprite test.
struct Placed {
    const CSprite* sprite;
    int32_t mask;      // the mask of the frame, -1 when the masks are not built
    float x, y;        // position, lowered by 1 on an axis whose scale is negative
    float ixs, iys;    // inverse scales
    float s, c;        // of the angle turned into radians, clockwise
};

// Whether the cell under room pixel (px, py) is solid; mode 0 the plain
// offset, 1 scaled, 2 rotated.
bool SolidAt(const Placed& p, int mode, int64_t px, int64_t py, int32_t x, int32_t y,
             bool (*cell)(const CSprite*, int32_t, int32_t, int32_t))
{
    const CSprite& s = *p.sprite;
    int64_t col, row;
    if (mode == 0) {
        // The plain mode counts in whole numbers from the x and y passed in, not from the float
        // position in p.
        col = s.m_XOrigin - static_cast<int64_t>(x) + px;
        row = s.m_YOrigin - static_cast<int64_t>(y) + py;
        if (col < 0 || col >= s.m_Width || row < 0 || row >= s.m_Height) return false;
    } else {
        // Unlike SolidMapped, this takes the pixel at its corner, with no half added.
        const float dx = static_cast<float>(px) - p.x, dy = static_cast<float>(py) - p.y;
        float fc, fr;
        if (mode == 1) {
            fc = std::floor(dx * p.ixs + static_cast<float>(s.m_XOrigin));
            fr = std::floor(dy * p.iys + static_cast<float>(s.m_YOrigin));
        } else {
            // No floor is needed here: CellIndex rejects negative values, and for the others its
            // cast cuts off the fraction just the same.
            fc = (dy * p.s + dx * p.c) * p.ixs + static_cast<float>(s.m_XOrigin);
            fr = (dy * p.c - dx * p.s) * p.iys + static_cast<float>(s.m_YOrigin);
        }
        const int32_t ci = CellIndex(fc, s.m_Width), ri = CellIndex(fr, s.m_Height);
        if (ci < 0 || ri < 0) return false;
        col = ci;
        row = ri;
    }
    if (p.mask < 0) return true;  // no masks: the whole frame is solid
    return cell(p.sprite, p.mask, static_cast<int32_t>(col), static_cast<int32_t>(row));
}

} // namespace

// Looks for a room pixel in the overlap of both boxes where both sprites are solid. TestStart is
// not used: a sprite without masks is solid over its frame rather than its whole box, and one
// without frames never collides.
bool CSprite::PreciseCollisionSprite(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale,
                                     float yscale, float angle, CSprite* other, int32_t otherFrame,
                                     const int32_t otherBox[4], int32_t otherX, int32_t otherY, float otherXScale,
                                     float otherYScale, float otherAngle)
{
    const ProfilerItem item(6, 3);
    if (other == nullptr || m_NumFrames <= 0 || other->m_NumFrames <= 0) return false;
    ExpandStoredMasks();
    other->ExpandStoredMasks();
    // Both sprites are unpacked before this, since that can change the number of masks a frame is
    // wrapped to.
    if (m_NumMasks >= 1) frame = Wrap(frame, m_NumMasks);
    if (other->m_NumMasks >= 1) otherFrame = Wrap(otherFrame, other->m_NumMasks);

    // A scale of 0 gives an infinite inverse. The products are then infinite or NaN, CellIndex
    // refuses them, and that sprite is not hit.
    const float ixs1 = 1.0f / xscale, iys1 = 1.0f / yscale, ixs2 = 1.0f / otherXScale, iys2 = 1.0f / otherYScale;
    // One mode serves both sprites, set by the more demanding one: if either is turned, both take
    // the rotated path.
    int mode = 2;
    if (angle == 0.0f && otherAngle == 0.0f)
        mode = ixs1 == 1.0f && iys1 == 1.0f && ixs2 == 1.0f && iys2 == 1.0f ? 0 : 1;
    auto place = [mode](const CSprite& s, int32_t f, int32_t px, int32_t py, float ixs, float iys, float ang) {
        Placed p{};
        p.sprite = &s;
        p.mask = s.m_MasksBuilt && s.m_NumMasks > 0 && s.m_pMasks != nullptr ? f : -1;
        // With scale -1 at x = 10 and origin 0, column 0 covers pixel 9. The shift makes dx = 9 -
        // 9 = 0 and finds column 0, where dx = -1 would have found column 1.
        p.x = static_cast<float>(px) - (ixs < 0.0f ? 1.0f : 0.0f);
        p.y = static_cast<float>(py) - (iys < 0.0f ? 1.0f : 0.0f);
        p.ixs = ixs;
        p.iys = iys;
        // In the other modes s and c stay 0, and SolidAt does not read them there.
        if (mode == 2) {
            const float a = ang * (-kPi / 180.0f);
            p.s = std::sin(a);
            p.c = std::cos(a);
        }
        return p;
    };
    const Placed a = place(*this, frame, x, y, ixs1, iys1, angle);
    const Placed b = place(*other, otherFrame, otherX, otherY, ixs2, iys2, otherAngle);
    auto cell = [](const CSprite* s, int32_t mask, int32_t col, int32_t row) { return s->Cell(mask, col, row); };

    const int64_t l = std::max(box[0], otherBox[0]), t = std::max(box[1], otherBox[1]);
    const int64_t r = std::min(box[2], otherBox[2]), bt = std::min(box[3], otherBox[3]);
    for (int64_t py = t; py <= bt; ++py) {
        for (int64_t px = l; px <= r; ++px) {
            // The second sprite is looked up only where the first is solid, and the first shared
            // pixel ends the search.
            if (SolidAt(a, mode, px, py, x, y, cell) && SolidAt(b, mode, px, py, otherX, otherY, cell)) return true;
        }
    }
    return false;
}
