/*
 * Edits lists of control points, turns them into the computed points a follower travels, and keeps
 * the table that owns the paths. Edits only mark a path stale; the first read of a computed point,
 * the length, the time or a position then rebuilds all of these together, straight or curved, and
 * measures them last. Position lookups search the distances stored by that measuring and
 * interpolate between two neighbours, and drawing samples the path through the same lookup. In the
 * table, paths and names are parallel arrays, so whatever grows or replaces one must do the same
 * to the other.
 */
#include "runner/assets/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "runner/gamefile/asset_names.h"
#include "runner/foundation/error.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"

PathTableState g_PathTable;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Slots are only added at the end and an emptied one is not reused, so an index held elsewhere
// does not come to mean another path when one is added.
int32_t AppendSlot(std::unique_ptr<CPath> path)
{
    const int32_t index = static_cast<int32_t>(g_PathTable.paths.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newpath%d", static_cast<int>(index));
    g_PathTable.paths.push_back(std::move(path));
    g_PathTable.names.emplace_back(name);
    return index;
}

PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}

float DistanceSquared(const PathPoint& a, const PathPoint& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

void CPath::Clear()
{
    m_points.clear();
    m_computed.clear();
    Changed();
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    // The limit is tested with >= because a path loaded from game data may already hold more
    // points than kPathMaxPoints.
    if (index < 0 || index > Count() || Count() >= kPathMaxPoints) return;
    m_points.insert(m_points.begin() + index, PathPoint{x, y, speed});
    Changed();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= Count()) return;
    m_points.erase(m_points.begin() + index);
    Changed();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= Count()) return;
    m_points[static_cast<size_t>(index)] = PathPoint{x, y, speed};
    Changed();
}

void CPath::Reverse()
{
    if (Count() < 2) return;
    std::reverse(m_points.begin(), m_points.end());
    Changed();
}

// The middle of the bounding box, not the mean of the points: x values 0, 1 and 10 give 5. An
// empty path gives (0, 0).
void CPath::GetCentre(float* cx, float* cy) const
{
    // The bounds start inverted, so the first point replaces both the minimum and the maximum.
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (const PathPoint& p : m_points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    *cx = m_points.empty() ? 0.0f : (minX + maxX) / 2.0f;
    *cy = m_points.empty() ? 0.0f : (minY + maxY) / 2.0f;
}

void CPath::Shift(float dx, float dy)
{
    for (PathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Changed();
}

// The centre is taken once, before any point moves, so every point turns about the same place. f
// changes the offset in place: for x values 0, 4 and 10 the centre is 5, and Mirror turns the 4
// (offset -1) into 6.
template <typename F>
void CPath::TransformAboutCentre(F f)
{
    float cx, cy;
    GetCentre(&cx, &cy);
    for (PathPoint& p : m_points) {
        float dx = p.x - cx, dy = p.y - cy;
        f(&dx, &dy);
        p.x = dx + cx;
        p.y = dy + cy;
    }
    Changed();
}

void CPath::Mirror()
{
    TransformAboutCentre([](float* dx, float*) { *dx = -*dx; });
}

void CPath::Flip()
{
    TransformAboutCentre([](float*, float* dy) { *dy = -*dy; });
}

void CPath::Rotate(float angle)
{
    const double a = angle * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    TransformAboutCentre([c, s](float* dx, float* dy) {
        // Both offsets are copied first, since the second result still needs the old x. An offset
        // of (10, 0) at 90 degrees becomes (0, -10), which is up on the screen.
        const double x = *dx, y = *dy;
        *dx = static_cast<float>(c * x + s * y);
        *dy = static_cast<float>(c * y - s * x);
    });
}

void CPath::Scale(float xs, float ys)
{
    TransformAboutCentre([xs, ys](float* dx, float* dy) {
        *dx *= xs;
        *dy *= ys;
    });
}

void CPath::Append(const CPath* other)
{
    if (other == nullptr || other->m_points.empty()) return;
    if (other->m_points.size() > static_cast<size_t>(kPathMaxPoints) - m_points.size()) return;
    // A copy first: a path may be appended to itself.
    const std::vector<PathPoint> points = other->m_points;
    m_points.insert(m_points.end(), points.begin(), points.end());
    Changed();
}

void CPath::Assign(const CPath& other)
{
    // Assigning to itself would change nothing and only force a rebuild. The computed points are
    // not copied below; this path makes its own when next read.
    if (&other == this) return;
    m_kind = other.m_kind;
    m_closed = other.m_closed;
    m_precision = other.m_precision;
    m_points = other.m_points;
    Changed();
}

void CPath::LoadFromData(int32_t kind, bool closed, int32_t precision, std::vector<PathPoint> points)
{
    // The kind is reduced to 0 or 1 here, but precision and the number of points are taken as
    // given, so the caller must bound them.
    m_kind = kind == 1 ? 1 : 0;
    m_closed = closed;
    m_precision = precision;
    m_points = std::move(points);
    Changed();
}

const std::vector<PathComputedPoint>& CPath::ComputedPoints() const
{
    if (m_stale) {
        m_stale = false;
        if (m_kind == 1) ComputeCurved();
        else ComputeLinear();
        // Must follow either builder, as it fills in the distances of the points just made.
        ComputeLength();
    }
    return m_computed;
}

void CPath::AddComputedPoint(float x, float y, float speed) const { m_computed.push_back({x, y, speed, 0.0f}); }

void CPath::ComputeLinear() const
{
    m_computed.clear();
    if (m_points.empty()) return;
    // One point for each (a grid's path may have tens of thousands).
    m_computed.reserve(m_points.size() + (m_closed ? 1 : 0));
    for (const PathPoint& p : m_points) AddComputedPoint(p.x, p.y, p.speed);
    // Repeating the first point gives the closing side a length: a square of side 10 has 5
    // computed points and length 40, not 30.
    if (m_closed) AddComputedPoint(m_points[0].x, m_points[0].y, m_points[0].speed);
}

// Emits points of the quadratic curve from a to c with control point b, leaving out a and c
// themselves. The left half, the middle and the right half are emitted in that order, which keeps
// the points in travel order. At most 2^depth - 1 points result.
void CPath::Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c) const
{
    if (depth <= 0) return;
    // The curve's point halfway along: a = (0, 0), b = (8, 0), c = (8, 8) give m = (6, 2).
    const PathPoint m{(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                      (a.speed + 2.0f * b.speed + c.speed) / 4.0f};
    // A half is split further only while its control leg is longer than 4 pixels (16 squared), so
    // short curves stop before the depth runs out.
    if (DistanceSquared(a, b) > 16.0f) Subdivide(depth - 1, a, Mid(a, b), m);
    AddComputedPoint(m.x, m.y, m.speed);
    if (DistanceSquared(b, c) > 16.0f) Subdivide(depth - 1, m, Mid(b, c), c);
}

void CPath::ComputeCurved() const
{
    m_computed.clear();
    const int32_t n = Count();
    if (n == 0) return;
    // Wraps the index both ways, so the last curves of a closed path can use P(n) as P(0) and P(n
    // + 1) as P(1).
    auto P = [&](int32_t i) -> const PathPoint& { return m_points[static_cast<size_t>(((i % n) + n) % n)]; };
    if (!m_closed) AddComputedPoint(P(0).x, P(0).y, P(0).speed);
    // Each curve bends at one control point. A closed path bends at all n; an open one skips its
    // two ends, so with 2 points the loop does not run and a straight line remains.
    const int32_t last = m_closed ? n : n - 2;
    for (int32_t i = 1; i <= last; ++i) Subdivide(m_precision, Mid(P(i - 1), P(i)), P(i), Mid(P(i), P(i + 1)));
    if (!m_closed) {
        AddComputedPoint(P(n - 1).x, P(n - 1).y, P(n - 1).speed);
    } else if (!m_computed.empty()) {
        // Ends the loop where it began. With precision 0 a closed path has no computed points at
        // all, hence the check for empty.
        const PathComputedPoint first = m_computed[0];
        AddComputedPoint(first.x, first.y, first.speed);
    }
}

void CPath::ComputeLength() const
{
    m_length = 0.0f;
    m_time = 0.0f;
    if (m_computed.empty()) return;
    m_computed[0].distance = 0.0f;
    for (size_t i = 1; i < m_computed.size(); ++i) {
        PathComputedPoint& p = m_computed[i];
        const PathComputedPoint& q = m_computed[i - 1];
        const float d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
        m_length += d;
        p.distance = m_length;
        // Time uses the mean speed of the two ends as a percentage: 50 pixels between speeds 100
        // and 300 take 50 / 2 = 25.
        m_time += d / ((p.speed + q.speed) / 2.0f / 100.0f);
    }
}

void CPath::GetPosition(float f, float* x, float* y, float* speed) const
{
    int32_t segment = 0;
    PositionAt(f, &segment, x, y, speed);
}

void CPath::PositionAt(float f, int32_t* segment, float* x, float* y, float* speed) const
{
    *x = 0.0f;
    *y = 0.0f;
    *speed = 100.0f;
    // This call must come before m_length is read below, because it may rebuild it.
    const std::vector<PathComputedPoint>& computed = ComputedPoints();
    const int32_t n = static_cast<int32_t>(computed.size());
    if (n == 0) return;
    auto answer = [&](const PathComputedPoint& p) {
        *x = p.x;
        *y = p.y;
        *speed = p.speed;
    };
    // With no length there is nothing to divide by, as when all points coincide, so the first
    // point answers for every fraction.
    if (n == 1 || m_length == 0.0f) return answer(m_computed[0]);
    f = std::clamp(f, 0.0f, 1.0f);
    if (f == 0.0f) return answer(m_computed[0]);
    if (f == 1.0f) return answer(m_computed[static_cast<size_t>(n - 1)]);
    const float d = m_length * f;
    // The search only moves forward, and the limit n - 2 keeps i + 1 valid. With distances 0, 10,
    // 30 and f = 0.5, d is 15, so i becomes 1 and t is (15 - 10) / 20 = 0.25.
    int32_t i = std::clamp(*segment, 0, n - 2);
    while (i < n - 2 && !(d < m_computed[static_cast<size_t>(i + 1)].distance)) ++i;
    *segment = i;
    const PathComputedPoint& a = m_computed[static_cast<size_t>(i)];
    const PathComputedPoint& b = m_computed[static_cast<size_t>(i + 1)];
    const float span = b.distance - a.distance;
    if (span == 0.0f) return answer(a);
    const float t = (d - a.distance) / span;
    *x = a.x + (b.x - a.x) * t;
    *y = a.y + (b.y - a.y) * t;
    *speed = a.speed + (b.speed - a.speed) * t;
}

int32_t Path_Count() { return static_cast<int32_t>(g_PathTable.paths.size()); }

// The table can grow without moving the path itself, but the pointer dies when the slot is deleted
// or the table is freed or replaced.
CPath* Path_Get(int32_t index)
{
    if (index < 0 || index >= Path_Count()) return nullptr;
    return g_PathTable.paths[static_cast<size_t>(index)].get();
}

const char* Path_GetName(int32_t index)
{
    return Path_Get(index) != nullptr ? g_PathTable.names[static_cast<size_t>(index)].c_str() : nullptr;
}

int32_t Path_Add() { return AppendSlot(std::make_unique<CPath>()); }

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Get(index);
    if (source == nullptr) return -1;
    auto path = std::make_unique<CPath>();
    path->Assign(*source);
    return AppendSlot(std::move(path));
}

bool Path_Assign(int32_t target, int32_t source)
{
    const CPath* from = Path_Get(source);
    // The target is checked for range only, since an empty slot may receive a path.
    if (from == nullptr || target < 0 || target >= Path_Count()) return false;
    if (target == source) {
        Error_Report("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    std::unique_ptr<CPath>& slot = g_PathTable.paths[static_cast<size_t>(target)];
    if (slot == nullptr) slot = std::make_unique<CPath>();
    slot->Assign(*from);
    return true;
}

bool Path_Delete(int32_t index)
{
    if (Path_Get(index) == nullptr) return false;
    g_PathTable.paths[static_cast<size_t>(index)].reset();
    g_PathTable.names[static_cast<size_t>(index)].clear();
    return true;
}

void Path_FreeAll() { g_PathTable.Reset(); }

void Path_SetTable(std::vector<std::unique_ptr<CPath>> paths, std::vector<std::string> names)
{
    // Lookups index names by slot, so the lengths must match: absent names become empty and
    // surplus ones are dropped. This has to precede the move of paths, whose size it reads.
    names.resize(paths.size());
    g_PathTable.paths = std::move(paths);
    g_PathTable.names = std::move(names);
}

int Path_Find(const char* name)
{
    if (name == nullptr) return -1;
    // The lowest slot wins among equal names, and empty slots are passed over so that an empty
    // name cannot match a deleted path.
    for (int32_t i = 0; i < Path_Count(); ++i)
        if (Path_Get(i) != nullptr && g_PathTable.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

void CPath::Draw(float x, float y, bool absolute) const
{
    // A length that is not finite comes only from a point that is not
    // finite (or a sum that overflowed): there is nothing to draw.
    if (!std::isfinite(Length())) return;
    float x0, y0, speed;
    GetPosition(0.0f, &x0, &y0, &speed);
    const float dx = absolute ? x : x - x0;
    const float dy = absolute ? y : y - y0;
    // The default rounding mode rounds halves to the even one.
    int32_t n = static_cast<int32_t>(std::nearbyint(std::min(m_length / 4.0f, 1e9f)));
    // Lengths up to 2 draw nothing, as 2 / 4 = 0.5 rounds to 0, while a length of 6 gives 2. The
    // 1e9 bound keeps the conversion within int32_t.
    if (n <= 0) return;
    if (m_closed) ++n;
    // A strip longer than one batch request holds is cut to what it holds.
    n = std::min(n, kBatchMaxVertices);
    // The layout must stay at the 16 bytes passed as the vertex size below.
    struct Vertex16 {
        float x, y, z;
        uint32_t colour;
    };
    auto* v = static_cast<Vertex16*>(GR_D3D_AllocVertices(kPrimLineStrip, nullptr, 16, n));
    if (v == nullptr) return;
    const float z = g_GraphicsDraw.Graphics_Depth;
    const uint32_t colour = g_GraphicsDraw.Graphics_DrawColour;
    // The fractions grow, so each search starts at the last one's segment.
    int32_t segment = 0;
    for (int32_t k = 0; k < n; ++k) {
        float px, py;
        PositionAt(static_cast<float>(k) / static_cast<float>(n), &segment, &px, &py, &speed);
        v[k] = Vertex16{px + dx, py + dy, z, colour};
    }
}
