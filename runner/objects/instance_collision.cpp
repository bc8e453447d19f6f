// The bounding box of an instance and its collision tests: each rejects on
// the integer box first, then, when asked, tests the sprite's mask.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "runner/foundation/saturate.h"
#include "runner/objects/collision_tree.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_box.h"
#include "runner/objects/objects.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

int32_t ToInt(double v) { return SaturateToInt32(v); }

// nearbyint without the library call, bit for bit: below 2^52 in
// magnitude, adding 2^52 with the value's sign and taking it away again
// rounds to a whole number in the current rounding mode, as nearbyint does
// (a zero may come out with the other sign, which the integer does not
// keep; without fast-math the sum is never folded away); from 2^52 on every
// double is whole, and NaN and infinities pass through as they are.
double RoundWhole(double v)
{
    constexpr double kWhole = 4503599627370496.0;  // 2^52
    if (!(std::fabs(v) < kWhole)) return v;
    const double shift = std::copysign(kWhole, v);
    return (v + shift) - shift;
}

int32_t Nearest(double v) { return ToInt(RoundWhole(v)); }

// The box rule: to the nearest integer when the collision index is off or
// rounded boxes are asked for, otherwise toward zero.
bool RoundsToNearest() { return !CollisionIndex_InUse() || g_Options.roundBoundingBoxes; }
int32_t R(double v, bool nearest) { return nearest ? Nearest(v) : ToInt(std::trunc(v)); }

// A box's last pixel, one before its far edge; an edge saturated at the
// least integer stays there instead of wrapping to the greatest.
int32_t LastPixel(int32_t farEdge)
{
    return farEdge == std::numeric_limits<int32_t>::min() ? farEdge : farEdge - 1;
}

// The far edge of an unrotated box: its extent (a whole number of pixels)
// at the scale, from the near edge. At scale 1 the sum is a whole number,
// which either rounding keeps as it is.
int32_t FarEdge(double extent, double scale, int32_t from, bool nearest)
{
    if (scale == 1.0) return ToInt(extent + from);
    return R(extent * scale + from, nearest);
}

// The box of a turned sprite at (x, y): left, top, right, bottom. Out of
// line, so that the box of an unturned one (most) works out only its own
// values.
[[gnu::noinline]] void TurnedBox(const CSprite* sprite, double xs, double ys, double x, double y, float angle,
                                 bool nearest, int32_t box[4])
{
    const double l = sprite->m_BBoxLeft, t = sprite->m_BBoxTop, r = sprite->m_BBoxRight, b = sprite->m_BBoxBottom;
    const double ox = sprite->m_XOrigin, oy = sprite->m_YOrigin;
    const double x0 = std::min(l, r) - ox, x1 = std::max(l, r) - ox + 1;
    const double y0 = std::min(t, b) - oy, y1 = std::max(t, b) - oy + 1;
    const double c = std::cos(angle * kDegToRad), s = std::sin(angle * kDegToRad);
    box[0] = R(std::min(x0 * xs * c, x1 * xs * c) + x + std::min(s * y0 * ys, s * y1 * ys), nearest);
    box[2] = LastPixel(R(std::max(x0 * xs * c, x1 * xs * c) + x + std::max(s * y0 * ys, s * y1 * ys), nearest));
    box[1] = R(std::min(c * y0 * ys, c * y1 * ys) + y - std::max(x0 * xs * s, x1 * xs * s), nearest);
    box[3] = LastPixel(R(std::max(c * y0 * ys, c * y1 * ys) + y - std::min(x0 * xs * s, x1 * xs * s), nearest));
}

void Project(const float corners[4][2], double nx, double ny, double* lo, double* hi)
{
    *lo = *hi = corners[0][0] * nx + corners[0][1] * ny;
    for (int i = 1; i < 4; ++i) {
        const double p = corners[i][0] * nx + corners[i][1] * ny;
        *lo = std::min(*lo, p);
        *hi = std::max(*hi, p);
    }
}

// The instance for the skeleton code for a scope; the previous one after.
class SpriteInstanceScope {
public:
    explicit SpriteInstanceScope(CInstance* instance) : m_saved(CurrentSpriteInstance)
    {
        CurrentSpriteInstance = instance;
    }
    ~SpriteInstanceScope() { CurrentSpriteInstance = m_saved; }
    SpriteInstanceScope(const SpriteInstanceScope&) = delete;
    SpriteInstanceScope& operator=(const SpriteInstanceScope&) = delete;

private:
    CInstance* m_saved;
    // Game code run by a pose may drop the states under test.
    SkeletonBusy m_busy;
};

} // namespace

CSprite* CInstance::UsableSprite() const
{
    CSprite* sprite = Sprite_Data(m_MaskIndex >= 0 ? m_MaskIndex : m_SpriteIndex);
    return sprite != nullptr && sprite->m_NumFrames > 0 ? sprite : nullptr;
}

void InstanceBox_Compute(const CSprite* sprite, double x, double y, double xs, double ys, float angle,
                         bool nearest, int32_t box[4])
{
    if (angle != 0.0f) {
        TurnedBox(sprite, xs, ys, x, y, angle, nearest, box);
        return;
    }
    const double l = sprite->m_BBoxLeft, t = sprite->m_BBoxTop, r = sprite->m_BBoxRight;
    const double b = sprite->m_BBoxBottom, ox = sprite->m_XOrigin, oy = sprite->m_YOrigin;
    int32_t left = R((l - ox) * xs + x, nearest);
    int32_t right = FarEdge(r - l + 1, xs, left, nearest);
    if (right < left) std::swap(left, right);
    int32_t top = R((t - oy) * ys + y, nearest);
    int32_t bottom = FarEdge(b - t + 1, ys, top, nearest);
    if (bottom < top) std::swap(top, bottom);
    box[0] = left;
    box[1] = top;
    box[2] = LastPixel(right);
    box[3] = LastPixel(bottom);
}

namespace {

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// v converted toward zero where it lies within the 32-bit integers, and
// otherwise (or for NaN) the least of them: the processor's conversion.
int32_t Converted(float v)
{
#if defined(__SSE__)
    return _mm_cvttss_si32(_mm_set_ss(v));
#else
    return v > -2147483904.0f && v < 2147483648.0f ? static_cast<int32_t>(v) : INT32_MIN;
#endif
}

// The edges of a whole box where a 32-bit step overflows, unordered: out
// of line, so that the usual case keeps few registers. Each sum is that of
// the long way, in 64-bit integers: none passes 2^34, and each is saturated
// as the conversion of the long way is.
[[gnu::noinline, gnu::cold]] void WideEdges(const CSprite* sprite, int32_t xi, int32_t yi, int32_t edges[4])
{
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    edges[0] = clamp(int64_t{sprite->m_BBoxLeft} - sprite->m_XOrigin + xi);
    edges[2] = clamp(int64_t{sprite->m_BBoxRight} - sprite->m_BBoxLeft + 1 + edges[0]);
    edges[1] = clamp(int64_t{sprite->m_BBoxTop} - sprite->m_YOrigin + yi);
    edges[3] = clamp(int64_t{sprite->m_BBoxBottom} - sprite->m_BBoxTop + 1 + edges[1]);
}

[[gnu::always_inline]] inline bool WholeBox(const CSprite* sprite, float x, float y, float xs, float ys,
                                            float angle, int32_t box[4])
{
    // Bit for bit unscaled and unturned (a turn of -0 takes the long way,
    // which gives the same box).
    constexpr uint32_t kOne = 0x3f800000u;
    if ((Bits(angle) | (Bits(xs) ^ kOne) | (Bits(ys) ^ kOne)) != 0) return false;
    // A whole number within the 32-bit integers converts and comes back
    // unchanged, no other number does (one beyond them converts to the
    // least, which comes back as -2^31).
    const int32_t xi = Converted(x), yi = Converted(y);
    if (static_cast<float>(xi) != x || static_cast<float>(yi) != y) return false;
    int32_t left, right, top, bottom;
    // Each edge in 32-bit integers while no step overflows (every box of a
    // room); the exact sums are then the same.
    int32_t a, b, c, d, e, f;
    if (__builtin_sub_overflow(sprite->m_BBoxLeft, sprite->m_XOrigin, &a) || __builtin_add_overflow(a, xi, &left) ||
        __builtin_sub_overflow(sprite->m_BBoxRight, sprite->m_BBoxLeft, &b) || __builtin_add_overflow(b, 1, &c) ||
        __builtin_add_overflow(c, left, &right) || __builtin_sub_overflow(sprite->m_BBoxTop, sprite->m_YOrigin, &d) ||
        __builtin_add_overflow(d, yi, &top) || __builtin_sub_overflow(sprite->m_BBoxBottom, sprite->m_BBoxTop, &e) ||
        __builtin_add_overflow(e, 1, &f) || __builtin_add_overflow(f, top, &bottom)) [[unlikely]] {
        int32_t edges[4];
        WideEdges(sprite, xi, yi, edges);
        left = edges[0];
        top = edges[1];
        right = edges[2];
        bottom = edges[3];
    }
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    box[0] = left;
    box[1] = top;
    box[2] = LastPixel(right);
    box[3] = LastPixel(bottom);
    return true;
}

} // namespace

bool InstanceBox_Whole(const CSprite* sprite, float x, float y, float xs, float ys, float angle, int32_t box[4])
{
    return WholeBox(sprite, x, y, xs, ys, angle, box);
}

namespace {

// The long way, out of line, so that the short one (most moves) keeps its
// values in registers.
[[gnu::noinline]] void LongBox(const CSprite* sprite, const CInstance* instance, int32_t box[4])
{
    InstanceBox_Compute(sprite, instance->m_X, instance->m_Y, instance->m_ImageXScale, instance->m_ImageYScale,
                        instance->m_ImageAngle, RoundsToNearest(), box);
}


// The box of the sprite (or, without one, the point the instance is at),
// written to the instance.
[[gnu::always_inline]] inline void SetBoxWith(CInstance* self, const CSprite* sprite)
{
    if (sprite == nullptr) {
        self->m_BBoxLeft = self->m_BBoxRight = ToInt(self->m_X);
        self->m_BBoxTop = self->m_BBoxBottom = ToInt(self->m_Y);
        self->m_bPrecise = false;
    } else {
        int32_t box[4];
        if (!WholeBox(sprite, self->m_X, self->m_Y, self->m_ImageXScale, self->m_ImageYScale, self->m_ImageAngle,
                      box))
            LongBox(sprite, self, box);
        self->m_BBoxLeft = box[0];
        self->m_BBoxTop = box[1];
        self->m_BBoxRight = box[2];
        self->m_BBoxBottom = box[3];
        self->m_bPrecise = sprite->m_Precise != 0;
    }
    self->m_bBBoxDirty = false;
}

[[gnu::always_inline]] inline bool ComputeBoxWith(CInstance* self, const CSprite* sprite, bool updateCollisionIndex)
{
    SetBoxWith(self, sprite);
    if (updateCollisionIndex) CollisionTree_UpdateInstance(self);
    return self->m_bPrecise;
}

} // namespace

bool CInstance::ComputeBoundingBox(bool updateCollisionIndex)
{
    return ComputeBoxWith(this, Sprite_Data(m_MaskIndex >= 0 ? m_MaskIndex : m_SpriteIndex), updateCollisionIndex);
}

bool InstanceBox_Update(CInstance* instance, const CSprite* sprite)
{
    return ComputeBoxWith(instance, sprite, true);
}

void InstanceBox_Set(CInstance* instance, const CSprite* sprite) { SetBoxWith(instance, sprite); }

void CInstance::PoseSkeletonBox(CSkeletonInstance* skeleton, bool updateCollisionIndex)
{
    const int32_t previous[4] = {m_BBoxLeft, m_BBoxTop, m_BBoxRight, m_BBoxBottom};
    int32_t box[4];
    bool posed;
    {
        const SpriteInstanceScope scope(this);
        posed = skeleton->GetBoundingBox(box, ToInt(m_ImageIndex), m_X, m_Y, m_ImageXScale, m_ImageYScale,
                                         m_ImageAngle);
    }
    if (!posed) return;
    m_BBoxLeft = box[0];
    m_BBoxTop = box[1];
    m_BBoxRight = box[2];
    m_BBoxBottom = box[3];
    m_bBBoxDirty = false;
    m_bPrecise = true;
    // The index finds an entry by its box: it must learn every new one.
    if (updateCollisionIndex && (previous[0] != box[0] || previous[1] != box[1] || previous[2] != box[2] ||
                                 previous[3] != box[3]))
        CollisionTree_UpdateInstance(this);
}

void CInstance::BringBoxUpToDate()
{
    if (CSkeletonInstance* skeleton = GetSkeletonInstance()) PoseSkeletonBox(skeleton, true);
    if (m_bBBoxDirty) ComputeBoundingBox(true);
}

void CInstance::GetRotatedCorners(float corners[4][2])
{
    const CSprite* sprite = UsableSprite();
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (sprite != nullptr) {
        const double l = sprite->m_BBoxLeft, t = sprite->m_BBoxTop, r = sprite->m_BBoxRight, b = sprite->m_BBoxBottom;
        x0 = (std::min(l, r) - sprite->m_XOrigin) * m_ImageXScale;
        x1 = (std::max(l, r) - sprite->m_XOrigin + 1) * m_ImageXScale;
        y0 = (std::min(t, b) - sprite->m_YOrigin) * m_ImageYScale;
        y1 = (std::max(t, b) - sprite->m_YOrigin + 1) * m_ImageYScale;
    }
    const double c = std::cos(-m_ImageAngle * kDegToRad), s = std::sin(-m_ImageAngle * kDegToRad);
    const double px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = static_cast<float>(Nearest(c * px[i] + m_X - s * py[i]));
        corners[i][1] = static_cast<float>(Nearest(c * py[i] + m_Y + s * px[i]));
    }
}

bool CInstance::OBBOverlap(const float a[4][2], const float b[4][2])
{
    const float(*shapes[2])[2] = {a, b};
    for (const auto* shape : shapes) {
        for (int e = 0; e < 2; ++e) {
            const double nx = -(shape[e + 1][1] - shape[e][1]), ny = shape[e + 1][0] - shape[e][0];
            double aLo, aHi, bLo, bHi;
            Project(a, nx, ny, &aLo, &aHi);
            Project(b, nx, ny, &bLo, &bHi);
            // Touching counts as separated.
            if (aHi <= bLo || bHi <= aLo) return false;
        }
    }
    return true;
}

bool CInstance::OBBSegment(const float corners[4][2], float x1, float y1, float x2, float y2)
{
    const float segment[4][2] = {{x1, y1}, {x2, y2}, {x2, y2}, {x1, y1}};
    double normals[3][2];
    for (int e = 0; e < 2; ++e) {
        normals[e][0] = -(corners[e + 1][1] - corners[e][1]);
        normals[e][1] = corners[e + 1][0] - corners[e][0];
    }
    normals[2][0] = -(y2 - y1);
    normals[2][1] = x2 - x1;
    for (const auto& n : normals) {
        if (n[0] == 0.0 && n[1] == 0.0) continue;
        double aLo, aHi, bLo, bHi;
        Project(corners, n[0], n[1], &aLo, &aHi);
        Project(segment, n[0], n[1], &bLo, &bHi);
        if (aHi <= bLo || bHi <= aLo) return false;
    }
    return true;
}

bool CInstance::RotatedBoxMeetsSegment(float x1, float y1, float x2, float y2)
{
    float corners[4][2];
    GetRotatedCorners(corners);
    return OBBSegment(corners, x1, y1, x2, y2);
}

bool CInstance::CollisionPoint(float x, float y, bool precise)
{
    BringBoxUpToDate();
    if (x >= m_BBoxRight + 1.0f || x < m_BBoxLeft || y >= m_BBoxBottom + 1.0f || y < m_BBoxTop || m_bMarked) return false;
    CSprite* sprite = UsableSprite();
    if (sprite == nullptr) return false;
    if (!precise || sprite->m_Precise == 0) return true;
    if (CSkeletonInstance* skeleton = m_pSkeleton) {
        const SpriteInstanceScope scope(this);
        skeleton->Update(ToInt(m_ImageIndex), m_X, m_Y, m_ImageXScale, m_ImageYScale, m_ImageAngle, nullptr);
        return skeleton->BoundsContain(x, y);
    }
    return sprite->PreciseCollisionPoint(ToInt(m_ImageIndex), Nearest(m_X), Nearest(m_Y), m_ImageXScale,
                                         m_ImageYScale, m_ImageAngle, Nearest(x), Nearest(y));
}

namespace {

struct Span {
    float minx, miny, maxx, maxy;
};

Span SpanOf(float x1, float y1, float x2, float y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool BoxMisses(const CInstance& i, const Span& s)
{
    return s.minx >= i.m_BBoxRight + 1.0f || i.m_BBoxLeft > s.maxx || s.miny >= i.m_BBoxBottom + 1.0f ||
           i.m_BBoxTop > s.maxy || i.m_bMarked;
}

} // namespace

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    BringBoxUpToDate();
    const Span s = SpanOf(x1, y1, x2, y2);
    if (BoxMisses(*this, s)) return false;
    if (!precise || !m_bPrecise) return true;
    CSprite* sprite = UsableSprite();
    if (sprite == nullptr) return false;
    if (CSkeletonInstance* skeleton = m_pSkeleton) {
        const SpriteInstanceScope scope(this);
        return skeleton->CollideRectangle(ToInt(m_ImageIndex), m_X, m_Y, m_ImageXScale, m_ImageYScale, m_ImageAngle,
                                          x1, y1, x2, y2);
    }
    const int32_t box[4] = {m_BBoxLeft, m_BBoxTop, m_BBoxRight, m_BBoxBottom};
    const int32_t rect[4] = {Nearest(s.minx), Nearest(s.miny), Nearest(s.maxx), Nearest(s.maxy)};
    return sprite->PreciseCollisionRectangle(ToInt(m_ImageIndex), box, Nearest(m_X), Nearest(m_Y), m_ImageXScale,
                                             m_ImageYScale, m_ImageAngle, rect);
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    BringBoxUpToDate();
    const Span s = SpanOf(x1, y1, x2, y2);
    if (BoxMisses(*this, s)) return false;
    if (Nearest(x1) == Nearest(x2) || Nearest(y1) == Nearest(y2)) return CollisionRectangle(x1, y1, x2, y2, precise);
    const int32_t o = Nearest(s.minx), t = Nearest(s.miny), u = Nearest(s.maxx), v = Nearest(s.maxy);
    const double centreX = (x1 + x2) * 0.5, centreY = (y1 + y2) * 0.5;
    if ((centreX < m_BBoxLeft || centreX > m_BBoxRight) && (centreY < m_BBoxTop || centreY > m_BBoxBottom)) {
        // The ellipse's centre and radii, halved in integers (64 bits: the
        // ends can be the int32 bounds of a huge or infinite ellipse).
        const int64_t ecx = (int64_t{o} + u) / 2, ecy = (int64_t{t} + v) / 2;
        const int64_t rx = (int64_t{u} - o) / 2, ry = (int64_t{v} - t) / 2;
        const int32_t cornerX[4] = {m_BBoxLeft, m_BBoxLeft, m_BBoxRight, m_BBoxRight};
        const int32_t cornerY[4] = {m_BBoxTop, m_BBoxBottom, m_BBoxTop, m_BBoxBottom};
        bool inside = false;
        for (int k = 0; k < 4 && !inside; ++k) {
            const double ex = rx != 0 ? static_cast<double>(cornerX[k] - ecx) / static_cast<double>(rx) : 0.0;
            const double ey = ry != 0 ? static_cast<double>(cornerY[k] - ecy) / static_cast<double>(ry) : 0.0;
            inside = ex * ex + ey * ey <= 1.0;
        }
        if (!inside) return false;
    }
    if (!precise || !m_bPrecise) return true;
    const int32_t ellipse[4] = {o, t, u, v};
    if (CSkeletonInstance* skeleton = m_pSkeleton) {
        const SpriteInstanceScope scope(this);
        return skeleton->CollideEllipse(ToInt(m_ImageIndex), m_X, m_Y, m_ImageXScale, m_ImageYScale, m_ImageAngle,
                                        ellipse);
    }
    CSprite* sprite = UsableSprite();
    if (sprite == nullptr) return false;
    const int32_t box[4] = {m_BBoxLeft, m_BBoxTop, m_BBoxRight, m_BBoxBottom};
    return sprite->PreciseCollisionEllipse(ToInt(m_ImageIndex), box, Nearest(m_X), Nearest(m_Y), m_ImageXScale,
                                           m_ImageYScale, m_ImageAngle, ellipse);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    BringBoxUpToDate();
    if (BoxMisses(*this, SpanOf(x1, y1, x2, y2))) return false;
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (m_BBoxLeft > x1) {
        y1 = y1 + (y2 - y1 + 1) / (x2 - x1 + 1) * (m_BBoxLeft - x1);
        x1 = static_cast<float>(m_BBoxLeft);
    }
    if (m_BBoxRight + 1 < x2) {
        y2 = y2 + (y2 - y1 + 1) / (x2 - x1 + 1) * (m_BBoxRight + 1 - x2);
        x2 = static_cast<float>(m_BBoxRight + 1);
    }
    if ((y1 < m_BBoxTop && y2 < m_BBoxTop) || (y1 >= m_BBoxBottom + 1 && y2 >= m_BBoxBottom + 1)) return false;
    CSprite* sprite = UsableSprite();
    if (sprite == nullptr) return false;
    if ((sprite->m_Precise != 0 || sprite->m_RotatedBounds != 0) && !RotatedBoxMeetsSegment(x1, y1, x2, y2))
        return false;
    if (!precise || !m_bPrecise) return true;
    if (CSkeletonInstance* skeleton = m_pSkeleton) {
        const SpriteInstanceScope scope(this);
        skeleton->Update(ToInt(m_ImageIndex), m_X, m_Y, m_ImageXScale, m_ImageYScale, m_ImageAngle, nullptr);
        return skeleton->BoundsCrossSegment(x1, y1, x2, y2);
    }
    const int32_t box[4] = {m_BBoxLeft, m_BBoxTop, m_BBoxRight, m_BBoxBottom};
    return sprite->PreciseCollisionLine(ToInt(m_ImageIndex), box, Nearest(m_X), Nearest(m_Y), m_ImageXScale,
                                        m_ImageYScale, m_ImageAngle, Nearest(x1), Nearest(y1), Nearest(x2),
                                        Nearest(y2));
}

bool CInstance::CollisionInstance(CInstance* other)
{
    if (other == this || other == nullptr || m_bMarked || other->m_bMarked) return false;
    if (GetSkeletonInstance() != nullptr) return CollisionSkeleton(this, other);
    if (other->GetSkeletonInstance() != nullptr) return CollisionSkeleton(other, this);
    BringBoxUpToDate();
    other->BringBoxUpToDate();
    if (other->m_BBoxLeft >= m_BBoxRight + 1 || other->m_BBoxRight < m_BBoxLeft || other->m_BBoxTop >= m_BBoxBottom + 1 ||
        other->m_BBoxBottom < m_BBoxTop)
        return false;
    CSprite* mine = UsableSprite();
    CSprite* theirs = other->UsableSprite();
    if (mine == nullptr || theirs == nullptr) return false;
    if (mine->m_Precise != 0 || mine->m_RotatedBounds != 0 || theirs->m_Precise != 0 || theirs->m_RotatedBounds != 0) {
        float a[4][2], b[4][2];
        GetRotatedCorners(a);
        other->GetRotatedCorners(b);
        if (!OBBOverlap(a, b)) return false;
    }
    if (mine->m_Precise == 0 && theirs->m_Precise == 0) return true;
    auto place = [](float v) { return !CollisionIndex_InUse() || g_Options.roundBoundingBoxes ? Nearest(v) : ToInt(v); };
    const int32_t boxA[4] = {m_BBoxLeft, m_BBoxTop, m_BBoxRight, m_BBoxBottom};
    const int32_t boxB[4] = {other->m_BBoxLeft, other->m_BBoxTop, other->m_BBoxRight, other->m_BBoxBottom};
    return mine->PreciseCollisionSprite(ToInt(m_ImageIndex), boxA, place(m_X), place(m_Y), m_ImageXScale,
                                        m_ImageYScale, m_ImageAngle, theirs, ToInt(other->m_ImageIndex),
                                        boxB, place(other->m_X), place(other->m_Y), other->m_ImageXScale,
                                        other->m_ImageYScale, other->m_ImageAngle);
}

bool CInstance::CollisionSkeleton(CInstance* a, CInstance* b)
{
    a->BringBoxUpToDate();
    b->BringBoxUpToDate();
    if (b->m_BBoxLeft >= a->m_BBoxRight + 1 || b->m_BBoxRight < a->m_BBoxLeft || b->m_BBoxTop >= a->m_BBoxBottom + 1 ||
        b->m_BBoxBottom < a->m_BBoxTop)
        return false;
    CSprite* theirs = b->UsableSprite();
    if (theirs == nullptr) return false;
    const CSprite* mine = Sprite_Data(a->m_SpriteIndex);
    if ((mine == nullptr || mine->m_Precise == 0) && theirs->m_Precise == 0) return true;
    CSkeletonInstance* skeleton = a->GetSkeletonInstance();
    if (skeleton == nullptr) return false;
    const SpriteInstanceScope scope(a);
    const int32_t frame = ToInt(a->m_ImageIndex);
    if (CSkeletonInstance* other = b->GetSkeletonInstance()) {
        return skeleton->CollideSkeleton(frame, a->m_X, a->m_Y, a->m_ImageXScale, a->m_ImageYScale, a->m_ImageAngle,
                                         other, ToInt(b->m_ImageIndex), b->m_X, b->m_Y, b->m_ImageXScale,
                                         b->m_ImageYScale, b->m_ImageAngle);
    }
    const int32_t box[4] = {b->m_BBoxLeft, b->m_BBoxTop, b->m_BBoxRight, b->m_BBoxBottom};
    return skeleton->CollideSpriteMask(frame, a->m_X, a->m_Y, a->m_ImageXScale, a->m_ImageYScale, a->m_ImageAngle,
                                       theirs, box, ToInt(b->m_ImageIndex), b->m_X, b->m_Y, b->m_ImageXScale,
                                       b->m_ImageYScale, b->m_ImageAngle);
}
