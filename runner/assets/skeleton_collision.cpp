// Skeleton collision through the bounding-box attachments of the posed
// skeleton, the bone values that scripts read and write through ds_maps,
// and the lists of a skeleton's animations, skins and slots.

#include <algorithm>
#include <cmath>

#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/saturate.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

namespace {

// Each query poses the skeleton and then tests its bounding polygons. The Collide methods start
// with Update, which recomputes world transforms and bounds, so what they read belongs to the
// frame and placement just passed in; BoundsContain and BoundsCrossSegment pose nothing and use
// the last bounds. The bone methods find the bone by name first and then reach the script's map
// through WithMap, under the lock. The data pair works on values shared by a sprite's states, the
// state pair on one posed skeleton. The list methods append to a script's list without clearing
// it.
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
// Slightly below 180/pi, so a half turn comes out as about 179.99999 degrees.
constexpr double kRadToDeg = 57.295776;

// Covers a state that has no bounds object as well as a pose that shows no bounding box.
bool HasPolygons(const SpineSkeletonBounds* bounds) { return bounds != nullptr && bounds->count > 0; }

// The integer range [trunc(max(lo1, lo2)), trunc(min(hi1, hi2))], in 64 bits
// so that a range reaching the int32 limits still ends.
struct Range {
    // Both ends are included; first greater than last is an empty range, and a loop over it runs
    // zero times.
    int64_t first, last;
};
Range Overlap(double lo1, double lo2, double hi1, double hi2)
{
    return {SaturateToInt32(std::max(lo1, lo2)), SaturateToInt32(std::min(hi1, hi2))};
}

// The caller owns the returned string value and has to release it, as the list methods do after
// each Add.
RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    ZVCreateString(&v, text);
    return v;
}

void AddNumber(CDS_Map* map, const char* key, double value) { map->AddText(key, value, nullptr); }

// Runs f(map) on the map of an index under the data-structure lock; false
// when the index names no map.
template <typename F>
bool WithMap(int32_t index, F&& f)
{
    // Taken before the lookup and held until f returns, so that code using the same lock cannot
    // free the map in between.
    DS_AutoMutex lock;
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr) return false;
    f(map);
    return true;
}

// (d / r)^2 of a point at distance d along an ellipse radius r; a radius of
// 0 holds only its centre.
double Outside(int64_t d, int64_t r)
{
    // Without this branch 0 / 0 would give NaN. HUGE_VAL pushes the sum in CollideEllipse past 1,
    // so an ellipse of zero width keeps only its centre column.
    if (r == 0) return d == 0 ? 0.0 : HUGE_VAL;
    const double q = static_cast<double>(d) / static_cast<double>(r);
    return q * q;
}

CDS_List* List(int32_t index) { return g_DsTables.lists.Get(index); }

} // namespace

// ---------------------------------------------------------------------------
// Collision queries

bool CSkeletonInstance::BoundsContain(float x, float y) const
{
    return HasPolygons(m_pBounds) && SpineSkeletonBounds_ContainsPoint(m_pBounds, x, y) != nullptr;
}

bool CSkeletonInstance::BoundsCrossSegment(float x1, float y1, float x2, float y2) const
{
    return HasPolygons(m_pBounds) && SpineSkeletonBounds_IntersectsSegment(m_pBounds, x1, y1, x2, y2) != nullptr;
}

// Poses at the given placement and reports left, top, right and bottom. The box is written only on
// success, and no instance goes to Update, so the Animation Update event is not raised.
bool CSkeletonInstance::GetBoundingBox(int32_t box[4], int32_t frame, float x, float y, float xscale, float yscale,
                                       float angle)
{
    // Until a pose has filled the bounds there is no box to report.
    if (!HasPolygons(m_pBounds)) return false;
    Update(frame, x, y, xscale, yscale, angle, nullptr);
    // A pose that hid every bounding box leaves no box either.
    if (!HasPolygons(m_pBounds)) return false;
    // Adding 0.5 before the truncation rounds positive edges to the nearest pixel: 12.6 becomes
    // 13.1 and then 13, 12.3 becomes 12.8 and then 12.
    box[0] = SaturateToInt32(m_pBounds->minX + 0.5);
    box[1] = SaturateToInt32(m_pBounds->minY + 0.5);
    box[2] = SaturateToInt32(m_pBounds->maxX + 0.5);
    box[3] = SaturateToInt32(m_pBounds->maxY + 0.5);
    return true;
}

// This skeleton is posed even when other is null; both must be posed before their bounds can be
// compared in the same room coordinates.
bool CSkeletonInstance::CollideSkeleton(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                        CSkeletonInstance* other, int32_t otherFrame, float otherX, float otherY,
                                        float otherXScale, float otherYScale, float otherAngle)
{
    Update(frame, x, y, xscale, yscale, angle, nullptr);
    if (other == nullptr) return false;
    other->Update(otherFrame, otherX, otherY, otherXScale, otherYScale, otherAngle, nullptr);
    if (!HasPolygons(m_pBounds) || !HasPolygons(other->m_pBounds)) return false;
    // Edges of the other's polygons against these polygons: one polygon
    // wholly inside another crosses no edge and does not count.
    const SpineSkeletonBounds* theirs = other->m_pBounds;
    for (int32_t p = 0; p < theirs->count; ++p) {
        const SpinePolygon& polygon = theirs->polygons[static_cast<size_t>(p)];
        // The count is in floats, two to a corner: 8 floats are 4 corners.
        const int32_t points = polygon.count / 2;
        const float* v = polygon.vertices.data();
        for (int32_t j = 0; j < points; ++j) {
            // Joins the last corner back to the first: with 4 corners, j = 3 gives n = 0.
            const int32_t n = j + 1 < points ? j + 1 : 0;
            if (BoundsCrossSegment(v[2 * j], v[2 * j + 1], v[2 * n], v[2 * n + 1])) return true;
        }
    }
    return false;
}

// Walks the whole pixels shared by the skeleton's bounds and otherBox, carries each back into the
// other sprite's own pixel grid, and asks the mask cell there before the polygon test. Without
// built masks the sprite counts as solid over its whole width and height.
bool CSkeletonInstance::CollideSpriteMask(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                          CSprite* other, const int32_t otherBox[4], int32_t otherFrame, float otherX,
                                          float otherY, float otherXScale, float otherYScale, float otherAngle)
{
    Update(frame, x, y, xscale, yscale, angle, nullptr);
    if (other == nullptr || other->m_NumFrames <= 0 || !HasPolygons(m_pBounds)) return false;
    other->ExpandStoredMasks();
    const bool masks = other->m_MasksBuilt != 0 && other->m_NumMasks > 0 && other->m_pMasks != nullptr;
    if (masks) {
        otherFrame %= other->m_NumMasks;
        // The remainder of a negative frame is negative in C++: with 4 masks, -1 stays -1 and
        // becomes 3 here.
        if (otherFrame < 0) otherFrame += other->m_NumMasks;
    }
    // These undo the sprite's rotation. With an angle of 90, a scale of 1 and the origin at 0, the
    // point 5 pixels above the sprite (dx = 0, dy = -5) has s = -1 and c near 0, so it lands on mx
    // = 5, my = 0.
    const double s = std::sin(-otherAngle * kDegToRad), c = std::cos(-otherAngle * kDegToRad);
    const double inverseX = 1.0 / otherXScale, inverseY = 1.0 / otherYScale;
    const int32_t width = other->m_Width, height = other->m_Height;
    // Bounds from 10.2 to 50.9 and a box from 40 to 90 give columns 40 to 50.
    const Range columns = Overlap(m_pBounds->minX, otherBox[0], m_pBounds->maxX, otherBox[2]);
    const Range rows = Overlap(m_pBounds->minY, otherBox[1], m_pBounds->maxY, otherBox[3]);
    for (int64_t i = columns.first; i <= columns.last; ++i) {
        for (int64_t j = rows.first; j <= rows.last; ++j) {
            const double dx = static_cast<double>(i) - otherX, dy = static_cast<double>(j) - otherY;
            const double mx = std::trunc((dy * s + dx * c) * inverseX + other->m_XOrigin);
            // The negated form also turns away NaN, which a scale of 0 can produce, before the
            // value is cast to an index.
            if (!(mx >= 0 && mx < width)) continue;
            const double my = std::trunc((dy * c - dx * s) * inverseY + other->m_YOrigin);
            if (!(my >= 0 && my < height)) continue;
            if (masks) {
                const CMask& mask = other->m_pMasks[otherFrame];
                // Cells lie row by row, width to a row; a position past the end of the mask counts
                // as empty.
                const int64_t at = static_cast<int64_t>(my) * width + static_cast<int64_t>(mx);
                if (at >= mask.m_Size || mask.m_pCells == nullptr || mask.m_pCells[at] == 0) continue;
            }
            if (BoundsContain(static_cast<float>(i), static_cast<float>(j))) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollideRectangle(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                         float x1, float y1, float x2, float y2)
{
    Update(frame, x, y, xscale, yscale, angle, nullptr);
    // The diagonal first: a polygon inside the rectangle touches no side.
    return BoundsCrossSegment(x1, y1, x2, y2) || BoundsCrossSegment(x1, y1, x2, y1) ||
           BoundsCrossSegment(x2, y1, x2, y2) || BoundsCrossSegment(x2, y2, x1, y2) ||
           BoundsCrossSegment(x1, y2, x1, y1);
}

// Tries each whole pixel shared by the bounds and rect, drops those outside the ellipse inscribed
// in rect, and lets the polygons decide on the rest.
bool CSkeletonInstance::CollideEllipse(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                       const int32_t rect[4])
{
    Update(frame, x, y, xscale, yscale, angle, nullptr);
    if (m_pSkeleton == nullptr || !HasPolygons(m_pBounds)) return false;
    // In 64 bits l + r and r - l cannot overflow. The halves are truncated: edges 0 and 11 give a
    // centre of 5 and a radius of 5.
    const int64_t l = rect[0], t = rect[1], r = rect[2], b = rect[3];
    const int64_t cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    const double minX = m_pBounds->minX, minY = m_pBounds->minY;
    const double w = m_pBounds->maxX - minX, h = m_pBounds->maxY - minY;
    // The skeleton's origin measured from the left and top of its bounds; it turns offsets from x,
    // y into positions relative to the bounds.
    const double ox = m_pSkeleton->x - minX, oy = m_pSkeleton->y - minY;
    const bool direct = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    const double s = std::sin(-angle * kDegToRad), c = std::cos(-angle * kDegToRad);
    const int64_t directX = SaturateToInt32(x - ox - 0.5), directY = SaturateToInt32(y - oy - 0.5);
    const Range columns = Overlap(minX, static_cast<double>(l), m_pBounds->maxX, static_cast<double>(r));
    const Range rows = Overlap(minY, static_cast<double>(t), m_pBounds->maxY, static_cast<double>(b));
    for (int64_t i = columns.first; i <= columns.last; ++i) {
        for (int64_t j = rows.first; j <= rows.last; ++j) {
            // A point on the rim stays in: with rx = 5, i - cx = 5 and j = cy the sum is 1 + 0,
            // which is not above 1.
            if (Outside(i - cx, rx) + Outside(j - cy, ry) > 1.0) continue;
            double kx, ky;
            if (direct) {
                kx = static_cast<double>(i - directX);
                ky = static_cast<double>(j - directY);
            } else {
                const double dx = static_cast<double>(i) - x, dy = static_cast<double>(j) - y;
                kx = std::floor((dy * s + dx * c) / xscale + ox);
                ky = std::floor((dy * c - dx * s) / yscale + oy);
            }
            if (!(kx >= 0 && kx < w && ky >= 0 && ky < h)) continue;
            if (BoundsContain(static_cast<float>(i), static_cast<float>(j))) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Bone values

bool CSkeletonInstance::GetBoneData(const char* name, int32_t index)
{
    // An unknown bone returns before the map is touched, so its entries survive. A known one has
    // the map cleared first, which leaves no parent key from an earlier call when the bone is a
    // root.
    const SpineBone* bone = m_pSkeleton != nullptr ? SpineSkeleton_FindBone(m_pSkeleton, name) : nullptr;
    if (bone == nullptr) return false;
    return WithMap(index, [&](CDS_Map* map) {
        const SpineBoneData* d = bone->data;
        map->Clear();
        AddNumber(map, "length", d->length);
        AddNumber(map, "x", d->x);
        AddNumber(map, "y", d->y);
        AddNumber(map, "angle", d->rotation);
        AddNumber(map, "xscale", d->scaleX);
        AddNumber(map, "yscale", d->scaleY);
        if (d->parent != nullptr) map->AddText("parent", 0.0, d->parent->name.c_str());
    });
}

// Takes the same keys that GetBoneData writes, except parent: the hierarchy cannot be changed from
// a script here.
bool CSkeletonInstance::SetBoneData(const char* name, int32_t index)
{
    SpineBone* bone = m_pSkeleton != nullptr ? SpineSkeleton_FindBone(m_pSkeleton, name) : nullptr;
    if (bone == nullptr) return false;
    // The bone data is shared: every state of the sprite sees the change at
    // its next pose.
    return WithMap(index, [&](CDS_Map* map) {
        SpineBoneData* d = bone->data;
        DsMap_FindReal(map, "length", &d->length);
        DsMap_FindReal(map, "x", &d->x);
        DsMap_FindReal(map, "y", &d->y);
        DsMap_FindReal(map, "angle", &d->rotation);
        DsMap_FindReal(map, "xscale", &d->scaleX);
        DsMap_FindReal(map, "yscale", &d->scaleY);
    });
}

bool CSkeletonInstance::GetBoneState(const char* name, int32_t index)
{
    const SpineBone* bone = m_pSkeleton != nullptr ? SpineSkeleton_FindBone(m_pSkeleton, name) : nullptr;
    if (bone == nullptr) return false;
    // The values of the last pose: nothing is posed here.
    return WithMap(index, [&](CDS_Map* map) {
        map->Clear();
        AddNumber(map, "x", bone->x);
        AddNumber(map, "y", bone->y);
        AddNumber(map, "angle", bone->rotation);
        AddNumber(map, "xscale", bone->scaleX);
        AddNumber(map, "yscale", bone->scaleY);
        AddNumber(map, "worldX", bone->worldX);
        AddNumber(map, "worldY", bone->worldY);
        // The angles come from the world matrix, the x axis from a and c, the y axis from b and d.
        // For an unrotated bone (a = d = 1, b = c = 0) worldAngleX is 0 and worldAngleY is 90.
        AddNumber(map, "worldAngleX", std::atan2(bone->c, bone->a) * kRadToDeg);
        AddNumber(map, "worldAngleY", std::atan2(bone->d, bone->b) * kRadToDeg);
        AddNumber(map, "worldScaleX", std::sqrt(bone->a * bone->a + bone->b * bone->b) * bone->worldSignX);
        AddNumber(map, "worldScaleY", std::sqrt(bone->c * bone->c + bone->d * bone->d) * bone->worldSignY);
        AddNumber(map, "appliedAngle", bone->appliedRotation);
        AddNumber(map, "worldSignX", bone->worldSignX);
        AddNumber(map, "worldSignY", bone->worldSignY);
        if (bone->parent != nullptr) map->AddText("parent", 0.0, bone->parent->data->name.c_str());
    });
}

// Only local values are read back. The world values that GetBoneState reports are results, which
// SpineSkeleton_UpdateWorldTransform derives anew from the local ones.
bool CSkeletonInstance::SetBoneState(const char* name, int32_t index)
{
    SpineBone* bone = m_pSkeleton != nullptr ? SpineSkeleton_FindBone(m_pSkeleton, name) : nullptr;
    if (bone == nullptr) return false;
    // Set during the Animation Update event, these enter the world
    // transforms computed right after it.
    return WithMap(index, [&](CDS_Map* map) {
        DsMap_FindReal(map, "x", &bone->x);
        DsMap_FindReal(map, "y", &bone->y);
        DsMap_FindReal(map, "angle", &bone->rotation);
        DsMap_FindReal(map, "xscale", &bone->scaleX);
        DsMap_FindReal(map, "yscale", &bone->scaleY);
    });
}

// ---------------------------------------------------------------------------
// Lists

void CSkeletonSprite::ListAnimations(int32_t index) const
{
    CDS_List* list = List(index);
    if (m_pSkeletonData == nullptr || list == nullptr) return;
    for (const SpineAnimation* animation : m_pSkeletonData->animations) {
        RValue v = Text(animation->name.c_str());
        list->Add(&v);
        RValue_Release(&v);
    }
}

void CSkeletonSprite::ListSkins(int32_t index) const
{
    CDS_List* list = List(index);
    if (m_pSkeletonData == nullptr || list == nullptr) return;
    for (const SpineSkin* skin : m_pSkeletonData->skins) {
        RValue v = Text(skin->name.c_str());
        list->Add(&v);
        RValue_Release(&v);
    }
}

void CSkeletonSprite::ListSlots(int32_t index) const
{
    if (m_pSkeletonData == nullptr || List(index) == nullptr) return;
    for (const SpineSlotData* slot : m_pSkeletonData->slots) {
        // The texts are borrowed from the skeleton data for the call below; a slot without a bone
        // or attachment name still gets all three keys.
        const DsMapPair pairs[3] = {
            {"name", 0.0, slot->name.c_str()},
            {"bone", 0.0, slot->boneData != nullptr ? slot->boneData->name.c_str() : ""},
            {"attachment", 0.0, slot->hasAttachmentName ? slot->attachmentName.c_str() : "(none)"},
        };
        const int32_t map = DsMap_CreateFromPairs(3, pairs);
        // Making the map may not touch the list table; look the list up again
        // all the same rather than keep a pointer across it.
        CDS_List* list = List(index);
        if (list == nullptr) return;
        // The list receives the map's index as a plain number, which holds no string to release.
        // The maps are not freed here.
        RValue v = RValue_Real(map);
        list->Add(&v);
    }
}
