/*
 * Tests placed sprites for solid pixels against points, rectangles, ellipses, lines and one
 * another, and keeps the global sprite table. An area test first narrows the search to the room
 * pixels shared by the sprite's box and the tested area, then asks SolidAt about one pixel after
 * another until one is solid. SolidAt undoes the placement to find the mask byte under a room
 * point. Masks are laid out by the sprite's current width and height, so those fields must be set
 * before SetMasks and left alone afterwards. Sprites handed to the table are deleted when replaced
 * or when the table is freed.
 */
#include "runner/sprites/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/foundation/memory_manager.h"

// interim: replaced by the sprite subsystem's sprite record and its masks.

int32_t g_NumberOfSprites = 0;
// Holds g_NumberOfSprites entries; null until the first Sprite_Set and again after Sprite_FreeAll.
CSprite** g_ppSprites = nullptr;

namespace {

// The trigonometric functions take radians, while placement angles are in degrees.
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

struct Bounds {
    int32_t left, top, right, bottom;  // inclusive
};

// The room pixels that the placed sprite's whole frame rectangle covers.
Bounds Placed(const CSprite& s, float x, float y, float xscale, float yscale, float angle)
{
    // Room y grows downwards, so a positive angle turns the frame counter-clockwise on screen: at
    // 90 degrees a point right of the origin lands above it.
    const double c = std::cos(angle * kDegToRad), sn = std::sin(angle * kDegToRad);
    // Edges relative to the origin, already scaled: width 32, origin 8 and scale 2 give -16 and
    // 48. A negative scale swaps them, which the minimum and maximum below absorb.
    const double lx[2] = {-s.m_XOrigin * static_cast<double>(xscale), (s.m_Width - s.m_XOrigin) * static_cast<double>(xscale)};
    const double ly[2] = {-s.m_YOrigin * static_cast<double>(yscale), (s.m_Height - s.m_YOrigin) * static_cast<double>(yscale)};
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (double a : lx) {
        for (double b : ly) {
            const double wx = x + a * c + b * sn, wy = y - a * sn + b * c;
            minX = std::min(minX, wx);
            maxX = std::max(maxX, wx);
            minY = std::min(minY, wy);
            maxY = std::max(maxY, wy);
        }
    }
    // Converting a double outside the int32 range is undefined, so far-off corners are limited
    // first.
    auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); };
    // Rounding outwards may add a border of pixels the frame does not cover; SolidAt rejects
    // those.
    return {clamp(std::floor(minX)), clamp(std::floor(minY)), clamp(std::ceil(maxX)), clamp(std::ceil(maxY))};
}

// Narrows a in place to the shared area. Bounds are inclusive, so boxes that share a single column
// or row still intersect. After a false result a is inverted and holds no usable area.
bool Intersect(Bounds* a, const Bounds& b)
{
    a->left = std::max(a->left, b.left);
    a->top = std::max(a->top, b.top);
    a->right = std::min(a->right, b.right);
    a->bottom = std::min(a->bottom, b.bottom);
    return a->left <= a->right && a->top <= a->bottom;
}

} // namespace

CSprite::~CSprite() { MemoryManager::Free(m_pMasks); }

void CSprite::SetMasks(int32_t frames, const uint8_t* masks)
{
    // The old masks go first, so empty sizes or null input leave the sprite without masks, and
    // SolidAt then answers false everywhere.
    MemoryManager::Free(m_pMasks);
    m_pMasks = nullptr;
    // Negative sizes count as zero, and the product is made in 64 bits: 2 frames of 16 x 8 take
    // 256 bytes.
    const uint64_t bytes = static_cast<uint64_t>(std::max(frames, 0)) * static_cast<uint64_t>(std::max(m_Width, 0)) *
                           static_cast<uint64_t>(std::max(m_Height, 0));
    if (bytes == 0 || masks == nullptr) return;
    m_pMasks = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, false));
    std::memcpy(m_pMasks, masks, bytes);
}

bool CSprite::SolidAt(int32_t frame, float x, float y, float xscale, float yscale, float angle, float px, float py) const
{
    // Rules out the divisions by zero below: the modulo by the frame count and the two divisions
    // by scale.
    if (m_pMasks == nullptr || m_NumFrames <= 0 || xscale == 0.0f || yscale == 0.0f) return false;
    // The remainder keeps the sign of the frame, so a negative one is lifted: with 4 frames, 5
    // becomes 1 and -1 becomes 3.
    frame %= m_NumFrames;
    if (frame < 0) frame += m_NumFrames;
    const double c = std::cos(angle * kDegToRad), s = std::sin(angle * kDegToRad);
    const double dx = px - x, dy = py - y;
    // The inverse of the rotation in Placed; the two must keep the same sign convention.
    const double lx = dx * c - dy * s, ly = dx * s + dy * c;
    // With scale 2 and origin 8, a point 10 right of x is column 10 / 2 + 8 = 13. Flooring sends
    // -0.5 to -1, which is rejected, where truncation would accept it as column 0.
    const double col = std::floor(lx / xscale + m_XOrigin), row = std::floor(ly / yscale + m_YOrigin);
    // The negated form also rejects NaN, and testing before the casts keeps them in range.
    if (!(col >= 0 && col < m_Width && row >= 0 && row < m_Height)) return false;
    // Frames lie one after another, row by row: frame 1, row 2, column 3 of a 16 x 8 mask is byte
    // (1 * 8 + 2) * 16 + 3 = 163.
    const uint64_t at = (static_cast<uint64_t>(frame) * static_cast<uint64_t>(m_Height) + static_cast<uint64_t>(row)) *
                            static_cast<uint64_t>(m_Width) + static_cast<uint64_t>(col);
    return m_pMasks[at] != 0;
}

bool CSprite::PreciseCollisionPoint(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                    int32_t px, int32_t py) const
{
    return SolidAt(frame, x, y, xscale, yscale, angle, static_cast<float>(px), static_cast<float>(py));
}

bool CSprite::PreciseCollisionRectangle(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                        int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    Bounds area = Placed(*this, x, y, xscale, yscale, angle);
    // The corners may come in either order.
    if (!Intersect(&area, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)})) return false;
    for (int32_t py = area.top; py <= area.bottom; ++py)
        for (int32_t px = area.left; px <= area.right; ++px)
            if (SolidAt(frame, x, y, xscale, yscale, angle, static_cast<float>(px), static_cast<float>(py))) return true;
    return false;
}

bool CSprite::PreciseCollisionEllipse(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                      int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    const double cx = (x1 + x2) * 0.5, cy = (y1 + y2) * 0.5;
    const double rx = std::abs(x2 - x1) * 0.5, ry = std::abs(y2 - y1) * 0.5;
    Bounds area = Placed(*this, x, y, xscale, yscale, angle);
    if (!Intersect(&area, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)})) return false;
    for (int32_t py = area.top; py <= area.bottom; ++py) {
        for (int32_t px = area.left; px <= area.right; ++px) {
            // A zero radius counts as centred on that axis, which avoids the division and turns
            // the ellipse into a line of pixels. For corners (0, 0) and (10, 10), pixel (0, 0)
            // gives 1 + 1 = 2 and is skipped, while (0, 5) gives 1 and is tested.
            const double ex = rx > 0 ? (px - cx) / rx : 0.0, ey = ry > 0 ? (py - cy) / ry : 0.0;
            if (ex * ex + ey * ey > 1.0) continue;
            if (SolidAt(frame, x, y, xscale, yscale, angle, static_cast<float>(px), static_cast<float>(py))) return true;
        }
    }
    return false;
}

bool CSprite::PreciseCollisionLine(int32_t frame, float x, float y, float xscale, float yscale, float angle, int32_t x1,
                                   int32_t y1, int32_t x2, int32_t y2) const
{
    Bounds area = Placed(*this, x, y, xscale, yscale, angle);
    if (!Intersect(&area, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)})) return false;
    // Steps of at most one pixel along the segment, within the sprite's area.
    const double dx = x2 - x1, dy = y2 - y1;
    // At least one step, so that a segment of a single point does not divide by zero when t is
    // made.
    const double steps = std::max({std::abs(dx), std::abs(dy), 1.0});
    // The cap bounds the work; a segment longer than a million pixels is sampled more coarsely.
    const int64_t count = static_cast<int64_t>(std::min(steps, 1e6));
    for (int64_t i = 0; i <= count; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(count);
        const double px = std::round(x1 + dx * t), py = std::round(y1 + dy * t);
        if (px < area.left || px > area.right || py < area.top || py > area.bottom) continue;
        if (SolidAt(frame, x, y, xscale, yscale, angle, static_cast<float>(px), static_cast<float>(py))) return true;
    }
    return false;
}

bool CSprite::PreciseCollisionSprite(int32_t frame, const int32_t box[4], int32_t x, int32_t y, float xscale,
                                     float yscale, float angle, const CSprite* other, int32_t otherFrame,
                                     const int32_t otherBox[4], int32_t otherX, int32_t otherY, float otherXScale,
                                     float otherYScale, float otherAngle) const
{
    if (other == nullptr) return false;
    // The caller's boxes limit the search instead of Placed, so solid pixels outside either box
    // are not found.
    Bounds area = {box[0], box[1], box[2], box[3]};
    if (!Intersect(&area, {otherBox[0], otherBox[1], otherBox[2], otherBox[3]})) return false;
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    const auto ox = static_cast<float>(otherX), oy = static_cast<float>(otherY);
    for (int32_t py = area.top; py <= area.bottom; ++py) {
        for (int32_t px = area.left; px <= area.right; ++px) {
            const auto qx = static_cast<float>(px), qy = static_cast<float>(py);
            if (SolidAt(frame, fx, fy, xscale, yscale, angle, qx, qy) &&
                other->SolidAt(otherFrame, ox, oy, otherXScale, otherYScale, otherAngle, qx, qy))
                return true;
        }
    }
    return false;
}

CSprite* Sprite_Data(int32_t index)
{
    if (index < 0 || index >= g_NumberOfSprites) return nullptr;
    return g_ppSprites[index];
}

void Sprite_Set(int32_t index, CSprite* sprite)
{
    // On this return and on a failed growth the sprite is not stored, so it stays with the caller.
    if (index < 0) return;
    if (index >= g_NumberOfSprites) {
        auto* grown = static_cast<CSprite**>(
            MemoryManager::ReAlloc(g_ppSprites, sizeof(CSprite*) * (static_cast<uint64_t>(index) + 1)));
        if (grown == nullptr) return;
        // The new entries must be null before the delete below and before Sprite_Data reads them:
        // growing from 3 entries for index 5 clears 3, 4 and 5.
        for (int32_t i = g_NumberOfSprites; i <= index; ++i) grown[i] = nullptr;
        g_ppSprites = grown;
        g_NumberOfSprites = index + 1;
    }
    // Whatever held the slot is destroyed, so passing null just empties it.
    delete g_ppSprites[index];
    g_ppSprites[index] = sprite;
}

void Sprite_FreeAll()
{
    for (int32_t i = 0; i < g_NumberOfSprites; ++i) delete g_ppSprites[i];
    MemoryManager::Free(g_ppSprites);
    // Clearing the pointer and the count lets Sprite_Set start a new table afterwards.
    g_ppSprites = nullptr;
    g_NumberOfSprites = 0;
}
