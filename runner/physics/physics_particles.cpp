/*
 * Simulates particles held in parallel arrays, where one index names the same particle in each
 * array and a group is a contiguous index range. Deleting only marks a particle; Step removes the
 * marked ones first, then sorts the rest into a grid, finds contacts with each other and with
 * Box2D fixtures, lets the solvers change velocities, and moves the positions last. The contact
 * lists hold indices and the grid holds copies of positions, so nothing may reorder or move
 * particles between those stages. Groups belong to the system, which tells a listener before one
 * is freed.
 */
#include "runner/physics/physics_particles.h"

#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>
#include <box2d/b2_world_callbacks.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "runner/physics/physics_world.h"

namespace {

// Pressure builds from this much neighbour weight up, and stops growing at
// the second; it never passes a quarter of the critical pressure.
constexpr float kMinParticleWeight = 1.0f;
constexpr float kMaxParticleWeight = 5.0f;
constexpr float kMaxParticlePressure = 0.25f;
// A group's lattice holds at most this many points: more would not fit in
// memory anyway, and the loop would run for ever.
constexpr double kMaxLatticePoints = 1 << 24;

// A coordinate's cell, one diameter wide; far or undefined places share
// the outermost cells, so that nothing overflows.
int32_t CellOf(float v, float inverseSize)
{
    // Floor, not truncation, so that cells on both sides of 0 are equally wide: -0.5 falls in cell
    // -1 and 0.5 in cell 0. The negated test below also catches NaN.
    const float c = std::floor(v * inverseSize);
    if (!(c > -1.0e9f)) return -1000000000;
    if (c > 1.0e9f) return 1000000000;
    return static_cast<int32_t>(c);
}

uint32_t CellHash(int32_t x, int32_t y)
{
    // Unsigned arithmetic, so that the products wrap with defined results. Different cells can
    // share a hash, which is why those who look up a bucket also compare the cell.
    return static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
}

// The distance from p to the child shape of a fixture (negative inside) and
// the direction away from the shape; false for a shape of no kind known.
bool ShapeDistance(const b2Fixture* fixture, int32_t child, b2Vec2 p, float* distance, b2Vec2* normal)
{
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    const b2Shape* shape = fixture->GetShape();
    auto segment = [&](b2Vec2 v1, b2Vec2 v2, float radius) {
        // Projects p on the segment and clamps to its ends, so beyond an end the distance is to
        // that end point. A segment of no length is treated as its first point.
        const b2Vec2 e = v2 - v1;
        const float ee = b2Dot(e, e);
        float t = ee > 0.0f ? b2Dot(p - v1, e) / ee : 0.0f;
        t = b2Clamp(t, 0.0f, 1.0f);
        const b2Vec2 d = p - (v1 + t * e);
        const float len = d.Length();
        *distance = len - radius;
        *normal = len > 0.0f ? (1.0f / len) * d : b2Vec2(-e.y, e.x);
        // With p exactly on the segment there is no direction to take from it, so a perpendicular
        // of the segment serves, brought to unit length here.
        if (len <= 0.0f) normal->Normalize();
    };
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        // At the very centre of a circle every direction is equal; (0, -1) is picked so that the
        // normal keeps its unit length.
        const b2Vec2 d = p - b2Mul(xf, circle->m_p);
        const float len = d.Length();
        *distance = len - circle->m_radius;
        *normal = len > 0.0f ? (1.0f / len) * d : b2Vec2(0.0f, -1.0f);
        return true;
    }
    case b2Shape::e_polygon: {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        // Works in the body's own space, where the vertices and normals are stored; the resulting
        // normal is rotated back to the world at the end.
        const b2Vec2 local = b2MulT(xf, p);
        // The largest signed distance to the edge lines. If none is positive the point is inside,
        // and the edge with the largest value is the nearest way out.
        float maxSeparation = -b2_maxFloat;
        int32_t best = 0;
        for (int32_t i = 0; i < polygon->m_count; ++i) {
            const float s = b2Dot(polygon->m_normals[i], local - polygon->m_vertices[i]);
            if (s > maxSeparation) maxSeparation = s, best = i;
        }
        if (maxSeparation <= 0.0f) {
            *distance = maxSeparation - polygon->m_radius;
            *normal = b2Mul(xf.q, polygon->m_normals[best]);
            return true;
        }
        // Outside, the distance to an edge's line is too short near a corner, so the nearest point
        // is searched on the edges themselves. For a unit square with a corner at (1, 1), the
        // point (2, 2) is 1 from both lines but about 1.41 from the corner.
        float nearest = b2_maxFloat;
        b2Vec2 away(0.0f, 0.0f);
        for (int32_t i = 0; i < polygon->m_count; ++i) {
            const b2Vec2 v1 = polygon->m_vertices[i];
            const b2Vec2 v2 = polygon->m_vertices[i + 1 < polygon->m_count ? i + 1 : 0];
            const b2Vec2 e = v2 - v1;
            const float ee = b2Dot(e, e);
            const float t = ee > 0.0f ? b2Clamp(b2Dot(local - v1, e) / ee, 0.0f, 1.0f) : 0.0f;
            const b2Vec2 d = local - (v1 + t * e);
            const float len = d.Length();
            if (len < nearest) {
                nearest = len;
                away = len > 0.0f ? (1.0f / len) * d : polygon->m_normals[i];
            }
        }
        *distance = nearest - polygon->m_radius;
        *normal = b2Mul(xf.q, away);
        return true;
    }
    case b2Shape::e_edge: {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        segment(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), edge->m_radius);
        return true;
    }
    case b2Shape::e_chain: {
        // A chain keeps vertices, not edges; the child index picks the one edge to measure.
        b2EdgeShape edge;
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
        segment(b2Mul(xf, edge.m_vertex1), b2Mul(xf, edge.m_vertex2), edge.m_radius);
        return true;
    }
    default:
        return false;
    }
}

class FixtureCollector final : public b2QueryCallback {
public:
    explicit FixtureCollector(std::vector<b2Fixture*>* out) : m_out(out) {}
    bool ReportFixture(b2Fixture* fixture) override
    {
        // Sensors do not push back, so particles pass through them. Returning true asks Box2D to
        // go on with the query.
        if (!fixture->IsSensor()) m_out->push_back(fixture);
        return true;
    }

private:
    std::vector<b2Fixture*>* m_out;
};

} // namespace

// ---------------------------------------------------------------------------
// Groups

void CPhysicsParticleGroup::UpdateStatistics(const CPhysicsParticleSystem& system)
{
    // All particles weigh the same, so the centre and velocity are plain averages. A group without
    // particles ends with zeros, as each division is guarded.
    const float m = system.GetParticleMass();
    m_mass = 0.0f;
    m_center.SetZero();
    m_linearVelocity.SetZero();
    for (int32_t i = m_first; i < m_last; ++i) {
        m_mass += m;
        m_center += m * system.m_position[static_cast<size_t>(i)];
        m_linearVelocity += m * system.m_velocity[static_cast<size_t>(i)];
    }
    if (m_mass > 0.0f) {
        m_center *= 1.0f / m_mass;
        m_linearVelocity *= 1.0f / m_mass;
    }
    m_inertia = 0.0f;
    m_angularVelocity = 0.0f;
    // Needs a pass of its own, because positions and velocities are taken relative to the finished
    // centre and mean velocity. Angular momentum is summed first and divided by the inertia
    // afterwards.
    for (int32_t i = m_first; i < m_last; ++i) {
        const b2Vec2 p = system.m_position[static_cast<size_t>(i)] - m_center;
        const b2Vec2 v = system.m_velocity[static_cast<size_t>(i)] - m_linearVelocity;
        m_inertia += m * b2Dot(p, p);
        m_angularVelocity += m * b2Cross(p, v);
    }
    if (m_inertia > 0.0f) m_angularVelocity *= 1.0f / m_inertia;
}

// ---------------------------------------------------------------------------
// Particles and groups

CPhysicsParticleSystem::~CPhysicsParticleSystem() = default;

int32_t CPhysicsParticleSystem::CreateParticle(const PhysicsParticleDef& def)
{
    // A maximum of 0 means no limit. When full, -1 is returned and nothing is added.
    if (m_maxCount > 0 && GetCount() >= m_maxCount) return -1;
    // The arrays must grow together. A new particle goes at the end and so belongs to no existing
    // group's range.
    m_flags.push_back(def.flags);
    m_position.push_back(def.position);
    m_velocity.push_back(def.velocity);
    m_colour.push_back(def.colour);
    m_userData.push_back(def.userData);
    return GetCount() - 1;
}

int32_t CPhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf)
{
    int32_t destroyed = 0;
    for (size_t i = 0; i < m_flags.size(); ++i) {
        // Particles already marked are skipped, so the result counts just those marked by this
        // call.
        if ((m_flags[i] & kParticleZombie) != 0 || !shape.TestPoint(xf, m_position[i])) continue;
        m_flags[i] |= kParticleZombie;
        ++destroyed;
    }
    return destroyed;
}

CPhysicsParticleGroup* CPhysicsParticleSystem::CreateParticleGroup(const PhysicsParticleGroupDef& def,
                                                                   const b2Shape& shape)
{
    // Fills the shape with points one stride apart, in the shape's own space, then places them
    // with the definition's position and angle.
    const float stride = GetParticleStride();
    b2Transform identity;
    identity.SetIdentity();
    b2AABB box;
    shape.ComputeAABB(&box, identity, 0);
    // Lattice points are whole multiples of the stride, counted in integers
    // so that a stride below a coordinate's precision cannot stall the walk.
    const double x0 = std::floor(box.lowerBound.x / stride), y0 = std::floor(box.lowerBound.y / stride);
    const double x1 = std::ceil(box.upperBound.x / stride), y1 = std::ceil(box.upperBound.y / stride);
    // Counts the lattice before walking it. A circle of radius 1 with a stride of 0.5 spans -2 to
    // 2 both ways, so 5 x 5 = 25 points; the walk stops short of the upper bounds and tests 16 of
    // them.
    const double points = (x1 - x0 + 1.0) * (y1 - y0 + 1.0);
    // Written so that NaN fails as well: a stride that is zero or undefined ends here and not in
    // the loops.
    if (!(stride > 0.0f) || !(points >= 0.0 && points <= kMaxLatticePoints) ||
        !std::isfinite(x0 + y0 + x1 + y1)) {
        Physics_Check(false, L"particle group too large for its particle size");
        return nullptr;
    }
    b2Transform xf;
    xf.Set(def.position, def.angle);
    auto group = std::make_unique<CPhysicsParticleGroup>();
    // New particles are appended, so the counts before and after the loops bound the group's
    // range.
    group->m_first = GetCount();
    for (double gy = y0; gy <= y1; gy += 1.0) {
        const auto y = static_cast<float>(gy * stride);
        // The upper bounds are left out, so a point lying exactly on the box's far edge makes no
        // particle.
        if (y >= box.upperBound.y) break;
        for (double gx = x0; gx <= x1; gx += 1.0) {
            const auto x = static_cast<float>(gx * stride);
            if (x >= box.upperBound.x) break;
            const b2Vec2 local(x, y);
            if (!shape.TestPoint(identity, local)) continue;
            PhysicsParticleDef particle;
            particle.flags = def.flags;
            particle.position = b2Mul(xf, local);
            // The velocity a rigid body would have at this point, turning about the group's
            // position: particles further out start faster.
            particle.velocity = def.linearVelocity + b2Cross(def.angularVelocity, particle.position - def.position);
            particle.colour = def.colour;
            particle.userData = def.userData;
            // Once the system is full the group keeps the particles that did fit.
            if (CreateParticle(particle) < 0) break;
        }
    }
    group->m_last = GetCount();
    group->m_groupFlags = def.groupFlags;
    group->m_strength = def.strength;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_userData = def.userData;
    group->m_transform = xf;
    group->UpdateStatistics(*this);
    // The group is returned even if no lattice point fell inside the shape. Its range is then
    // empty, and the next Step removes it if it is set to go by itself.
    m_groups.push_back(std::move(group));
    return m_groups.back().get();
}

void CPhysicsParticleSystem::MoveRange(int32_t first, int32_t last, int32_t dest)
{
    const int32_t length = last - first;
    // A destination inside the range itself has no meaning and is ignored, as is an empty range. A
    // destination at either end leaves the order as it is.
    if (length <= 0 || (dest > first && dest < last)) return;
    // A rotation keeps the order within the moved range and within what it passes over. Each array
    // must get the same one, or the indices would no longer name one particle.
    auto rotate = [&](auto& buffer) {
        if (dest >= last) std::rotate(buffer.begin() + first, buffer.begin() + last, buffer.begin() + dest);
        else std::rotate(buffer.begin() + dest, buffer.begin() + first, buffer.begin() + last);
    };
    rotate(m_flags);
    rotate(m_position);
    rotate(m_velocity);
    rotate(m_colour);
    rotate(m_userData);
    // Groups are disjoint ranges and dest is a group boundary: each other
    // group lies wholly on one side.
    for (const auto& g : m_groups) {
        // Moving [5, 8) to 3 puts it at [3, 6), and a group at [3, 5) shifts up by 3 to [6, 8).
        // Moving up, from [0, 2) to 6, it lands at [4, 6), because the destination itself slides
        // down by the length.
        if (g->m_first == first && g->m_last == last) {
            const int32_t start = dest >= last ? dest - length : dest;
            g->m_first = start;
            g->m_last = start + length;
        } else if (dest >= last && g->m_first >= last && g->m_last <= dest) {
            g->m_first -= length;
            g->m_last -= length;
        } else if (dest <= first && g->m_first >= dest && g->m_last <= first) {
            g->m_first += length;
            g->m_last += length;
        }
    }
}

void CPhysicsParticleSystem::JoinParticleGroups(CPhysicsParticleGroup* a, CPhysicsParticleGroup* b)
{
    if (a == nullptr || b == nullptr || a == b) return;
    // Taken before the move, which changes b's bounds.
    const int32_t length = b->GetParticleCount();
    // b's range comes to follow a's; what lay between moves aside.
    MoveRange(b->m_first, b->m_last, a->m_last);
    // Read after MoveRange, which may have shifted a: with b at [0, 2) and a at [4, 6), a is now
    // [2, 4) and grows to [2, 6).
    a->m_last += length;
    a->m_groupFlags |= b->m_groupFlags;
    // The particles belong to a now, so b is emptied before it is destroyed; two groups must not
    // cover the same indices.
    b->m_first = b->m_last = 0;
    DestroyGroup(b, true);
}

void CPhysicsParticleSystem::DestroyParticlesInGroup(const CPhysicsParticleGroup* group)
{
    for (int32_t i = group->m_first; i < group->m_last; ++i) m_flags[static_cast<size_t>(i)] |= kParticleZombie;
}

void CPhysicsParticleSystem::DestroyGroup(CPhysicsParticleGroup* group, bool notify)
{
    // The listener is told while the pointer is still valid; erasing the entry then frees the
    // group. The particles in its range are not touched.
    if (notify && m_pListener != nullptr) m_pListener->SayGoodbye(group);
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        if (it->get() != group) continue;
        m_groups.erase(it);
        return;
    }
}

void CPhysicsParticleSystem::SolveZombie()
{
    const size_t n = m_flags.size();
    // One entry more than there are particles, because a group's end may equal the count and needs
    // a mapping too.
    m_remap.resize(n + 1);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        // A removed particle maps to the next one kept. Of five particles with 1 and 2 marked, the
        // map is 0, 1, 1, 1, 2, 3, so a group at [1, 4) becomes [1, 2) and one at [1, 3) becomes
        // empty.
        m_remap[i] = static_cast<int32_t>(kept);
        if ((m_flags[i] & kParticleZombie) != 0) continue;
        // Copies go downwards within the same arrays. As kept does not pass i, nothing is
        // overwritten before it has been read, and the order of the survivors stays.
        if (i != kept) {
            m_flags[kept] = m_flags[i];
            m_position[kept] = m_position[i];
            m_velocity[kept] = m_velocity[i];
            m_colour[kept] = m_colour[i];
            m_userData[kept] = m_userData[i];
        }
        ++kept;
    }
    m_remap[n] = static_cast<int32_t>(kept);
    m_flags.resize(kept);
    m_position.resize(kept);
    m_velocity.resize(kept);
    m_colour.resize(kept);
    m_userData.resize(kept);
    for (const auto& g : m_groups) {
        g->m_first = m_remap[static_cast<size_t>(g->m_first)];
        g->m_last = m_remap[static_cast<size_t>(g->m_last)];
    }
}

// ---------------------------------------------------------------------------
// The step

void CPhysicsParticleSystem::BuildGrid()
{
    // Sorts the particles into buckets with a counting sort. It relies on m_inverseDiameter being
    // usable, which Step checks first.
    const size_t n = m_flags.size();
    m_cellX.resize(n);
    m_cellY.resize(n);
    m_bucketOf.resize(n);
    m_grid.resize(n);
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (size_t i = 0; i < n; ++i) {
        const int32_t cx = m_cellX[i] = CellOf(m_position[i].x, m_inverseDiameter);
        const int32_t cy = m_cellY[i] = CellOf(m_position[i].y, m_inverseDiameter);
        minX = std::min(minX, cx);
        maxX = std::max(maxX, cx);
        minY = std::min(minY, cy);
        maxY = std::max(maxY, cy);
    }
    // A bucket per cell of the occupied box while that box has no more
    // than a few cells a particle (cells lie within 1e9 of 0: the spans and
    // their product fit 64 bits). The box takes in an empty column on
    // either side and an empty row below, so that the neighbours the
    // contact search visits are always its cells.
    const int64_t spanX = n > 0 ? int64_t{maxX} - minX + 3 : 0, spanY = n > 0 ? int64_t{maxY} - minY + 2 : 0;
    // Cells 2 to 5 across and 0 to 1 down give spans of 6 and 3, so 18 buckets, accepted from five
    // particles up. Widely scattered particles go to hashed buckets instead, so memory follows
    // their number and not the area.
    m_gridDense = n > 0 && spanX * spanY <= 4 * static_cast<int64_t>(n);
    size_t size;
    if (m_gridDense) {
        size = static_cast<size_t>(spanX * spanY);
        // The column index starts one cell early for the empty column on the left: a particle in
        // column minX gets x = 1.
        m_gridMinX = minX - 1;
        m_gridMinY = minY;
        m_gridSpanX = spanX;
        m_gridSpanY = spanY;
    } else {
        // A power of two, so that the mask can stand in for a remainder; 20 particles get 64
        // buckets.
        size = 16;
        while (size < 2 * n) size *= 2;
        m_bucketMask = static_cast<uint32_t>(size - 1);
    }
    m_bucketCount = static_cast<uint32_t>(size);
    // Two entries beyond the buckets: one ends the last bucket, and together they form the empty
    // bucket that BucketOf returns for cells outside the dense box.
    m_bucketStart.assign(size + 2, 0u);
    for (size_t i = 0; i < n; ++i) {
        m_bucketOf[i] = BucketOf(m_cellX[i], m_cellY[i]);
        ++m_bucketStart[m_bucketOf[i]];
    }
    // Ends of the buckets, then filled backwards: each entry becomes its
    // bucket's start, and a bucket holds its particles in index order.
    for (size_t b = 1; b < size; ++b) m_bucketStart[b] += m_bucketStart[b - 1];
    m_bucketStart[size] = m_bucketStart[size + 1] = static_cast<uint32_t>(n);
    // With counts of 2, 0 and 1 the ends are 2, 2 and 3, and after filling the starts are 0, 2 and
    // 2. The entries carry flags and position with them, so a search reads one run of memory.
    for (size_t i = n; i-- > 0;)
        m_grid[--m_bucketStart[m_bucketOf[i]]] =
            GridEntry{m_cellX[i], m_cellY[i], static_cast<int32_t>(i), m_flags[i], m_position[i]};
}

uint32_t CPhysicsParticleSystem::BucketOf(int32_t cx, int32_t cy) const
{
    if (!m_gridDense) return CellHash(cx, cy) & m_bucketMask;
    const int64_t x = int64_t{cx} - m_gridMinX, y = int64_t{cy} - m_gridMinY;
    // A cell outside the dense box leads to the extra bucket, whose start equals its end, so
    // callers loop over nothing and need no test of their own.
    if (x < 0 || x >= m_gridSpanX || y < 0 || y >= m_gridSpanY) return m_bucketCount;
    return static_cast<uint32_t>(x + y * m_gridSpanX);
}

void CPhysicsParticleSystem::FindContacts()
{
    m_contacts.clear();
    // The cell itself and the neighbours ahead of it: each pair once. In a
    // bucket a cell, a neighbour's bucket lies at a fixed distance.
    static constexpr int32_t kAhead[5][2] = {{0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    int64_t distance[5];
    // With a span of 6 the distances are 0, 1, 5, 6 and 7. They mean nothing in the hashed layout,
    // which does not use them.
    for (int o = 0; o < 5; ++o) distance[o] = kAhead[o][0] + kAhead[o][1] * m_gridSpanX;
    // Built once for each layout, so the choice is made at compile time and not in the innermost
    // loop.
    auto search = [&](auto dense) {
        const size_t n = m_flags.size();
        for (size_t i = 0; i < n; ++i) {
            const b2Vec2 p = m_position[i];
            const uint32_t flags = m_flags[i];
            for (int o = 0; o < 5; ++o) {
                const int32_t cx = m_cellX[i] + kAhead[o][0], cy = m_cellY[i] + kAhead[o][1];
                uint32_t bucket;
                if constexpr (decltype(dense)::value) bucket = static_cast<uint32_t>(m_bucketOf[i] + distance[o]);
                else bucket = CellHash(cx, cy) & m_bucketMask;
                for (uint32_t k = m_bucketStart[bucket]; k < m_bucketStart[bucket + 1]; ++k) {
                    const GridEntry& e = m_grid[k];
                    // A bucket a cell holds that cell alone.
                    if constexpr (!decltype(dense)::value)
                        if (e.cellX != cx || e.cellY != cy) continue;
                    const auto j = static_cast<size_t>(e.index);
                    // Within one cell both particles would find each other, and each would find
                    // itself; keeping the higher index leaves each pair once.
                    if (o == 0 && j <= i) continue;
                    // Two wall particles have nothing to do with each other.
                    if ((flags & e.flags & kParticleWall) != 0) continue;
                    const b2Vec2 d = e.position - p;
                    const float d2 = b2Dot(d, d);
                    // Particles exactly one diameter apart do not touch. NaN distances fail the
                    // test too.
                    if (!(d2 < m_squaredDiameter)) continue;
                    const float length = std::sqrt(d2);
                    // The normal points from a to b. Two particles in the same place have no
                    // direction between them, so a fixed one keeps the later pushes finite.
                    const b2Vec2 normal = length > 0.0f ? (1.0f / length) * d : b2Vec2(1.0f, 0.0f);
                    // Runs from near 0 at one diameter to 1 at the same place: a quarter of a
                    // diameter apart gives 0.75.
                    const float weight = 1.0f - length * m_inverseDiameter;
                    m_contacts.push_back(Contact{static_cast<int32_t>(i), static_cast<int32_t>(j), weight, normal,
                                                 flags | e.flags});
                    // The weights are summed here, in the contacts' order,
                    // so that no pass reads the contacts back for them.
                    m_weight[i] += weight;
                    m_weight[j] += weight;
                }
            }
        }
    };
    if (m_gridDense) search(std::true_type{});
    else search(std::false_type{});
}

template <typename F>
void CPhysicsParticleSystem::ForEachInBox(const b2AABB& box, F f) const
{
    const size_t n = m_flags.size();
    auto inside = [&](b2Vec2 p) {
        return p.x >= box.lowerBound.x && p.x <= box.upperBound.x && p.y >= box.lowerBound.y &&
               p.y <= box.upperBound.y;
    };
    // Uses the same cell function and size as BuildGrid, which must have run for the present
    // positions.
    const int32_t x0 = CellOf(box.lowerBound.x, m_inverseDiameter), x1 = CellOf(box.upperBound.x, m_inverseDiameter);
    const int32_t y0 = CellOf(box.lowerBound.y, m_inverseDiameter), y1 = CellOf(box.upperBound.y, m_inverseDiameter);
    const int64_t cells = (int64_t{x1} - x0 + 1) * (int64_t{y1} - y0 + 1);
    // When the box covers more cells than there are particles, testing each particle is less work
    // than visiting the cells. This also bounds the work for a fixture of huge extent.
    if (cells > static_cast<int64_t>(n)) {
        for (size_t i = 0; i < n; ++i)
            if (inside(m_position[i])) f(static_cast<int32_t>(i));
        return;
    }
    for (int32_t cy = y0; cy <= y1; ++cy) {
        for (int32_t cx = x0; cx <= x1; ++cx) {
            const uint32_t bucket = BucketOf(cx, cy);
            for (uint32_t k = m_bucketStart[bucket]; k < m_bucketStart[bucket + 1]; ++k) {
                const GridEntry& e = m_grid[k];
                // The cell is compared because hashed buckets mix cells. Without it, two visited
                // cells that share a bucket would report the same particle twice.
                if (e.cellX == cx && e.cellY == cy && inside(e.position)) f(e.index);
            }
        }
    }
}

void CPhysicsParticleSystem::FindBodyContacts()
{
    m_bodyContacts.clear();
    m_candidates.clear();
    m_fixtures.clear();
    const size_t n = m_flags.size();
    if (n == 0) return;
    b2AABB all;
    all.lowerBound = all.upperBound = m_position[0];
    for (size_t i = 1; i < n; ++i) {
        all.lowerBound = b2Min(all.lowerBound, m_position[i]);
        all.upperBound = b2Max(all.upperBound, m_position[i]);
    }
    // Velocities are limited to a diameter a step, so a fixture further
    // than two diameters can be neither touched nor reached.
    const float margin = 2.0f * m_diameter;
    const b2Vec2 grow(margin, margin);
    all.lowerBound -= grow;
    all.upperBound += grow;
    // A box with undefined or infinite bounds cannot be queried. The lists were cleared above, so
    // this step then runs without body contacts or collision candidates.
    if (!all.IsValid()) return;
    FixtureCollector collector(&m_fixtures);
    m_pWorld->QueryAABB(&collector, all);
    const float invMass = GetParticleInvMass();
    for (b2Fixture* fixture : m_fixtures) {
        b2Body* body = fixture->GetBody();
        // Zero inverse mass and inertia make a static or kinematic body immovable in the sums
        // below.
        float bodyInvMass = 0.0f, bodyInvInertia = 0.0f;
        if (body->GetType() == b2_dynamicBody) {
            const float mass = body->GetMass();
            const b2Vec2 lc = body->GetLocalCenter();
            // Box2D gives the inertia about the body's origin, while the contact needs it about
            // the centre of mass. With mass 2, a centre 3 away and an inertia of 20, it is 20 - 2
            // x 9 = 2.
            const float inertia = body->GetInertia() - mass * b2Dot(lc, lc);
            bodyInvMass = mass > 0.0f ? 1.0f / mass : 0.0f;
            bodyInvInertia = inertia > 0.0f ? 1.0f / inertia : 0.0f;
        }
        const b2Vec2 centre = body->GetWorldCenter();
        const int32_t children = fixture->GetShape()->GetChildCount();
        for (int32_t child = 0; child < children; ++child) {
            b2AABB box = fixture->GetAABB(child);
            box.lowerBound -= grow;
            box.upperBound += grow;
            ForEachInBox(box, [&](int32_t i) {
                // Recorded before the distance test: a particle not yet touching may still reach
                // the fixture in this step, and SolveCollision works from this list.
                m_candidates.push_back(Candidate{fixture, child, i});
                float distance;
                b2Vec2 away;
                const b2Vec2 p = m_position[static_cast<size_t>(i)];
                if (!ShapeDistance(fixture, child, p, &distance, &away) || !(distance < m_diameter)) return;
                // The contact normal points from the particle to the body, like a pair's normal
                // from a to b.
                const b2Vec2 normal = -away;
                const float particleInvMass = (m_flags[static_cast<size_t>(i)] & kParticleWall) != 0 ? 0.0f : invMass;
                const float rn = b2Cross(p - centre, normal);
                // The inverse mass the pair shows along the normal, including the body's tendency
                // to turn when pushed off centre. It is zero for a wall particle against an
                // immovable body, hence the guard below.
                const float total = particleInvMass + bodyInvMass + bodyInvInertia * rn * rn;
                // The weight goes above 1 inside the shape, where the distance is negative: 0.25
                // deep with a diameter of 0.5 gives 1.5, so deeper particles are pushed harder.
                m_bodyContacts.push_back(BodyContact{i, body, 1.0f - distance * m_inverseDiameter,
                                                     total > 0.0f ? 1.0f / total : 0.0f, normal});
            });
        }
    }
}

void CPhysicsParticleSystem::SolveViscous()
{
    for (const Contact& c : m_contacts) {
        // The contact's flags combine both particles' flags, so one viscous particle is enough to
        // slow the pair.
        if ((c.flags & kParticleViscous) == 0) continue;
        b2Vec2& va = m_velocity[static_cast<size_t>(c.a)];
        b2Vec2& vb = m_velocity[static_cast<size_t>(c.b)];
        // Equal and opposite changes, so the pair's momentum is kept. With a strength of 0.25, a
        // weight of 0.5 and a speed difference of 8, each side changes by 1 and the difference
        // falls to 6.
        const b2Vec2 f = m_viscousStrength * c.weight * (vb - va);
        va += f;
        vb -= f;
    }
}

void CPhysicsParticleSystem::SolvePowder(float dt)
{
    const float strength = m_powderStrength * m_diameter / dt;
    // Powder pushes apart once particles are closer than three quarters of a diameter; a weight of
    // 0.25 is exactly that distance.
    const float minWeight = 1.0f - 0.75f;
    for (const Contact& c : m_contacts) {
        if ((c.flags & kParticlePowder) == 0 || !(c.weight > minWeight)) continue;
        const b2Vec2 f = strength * (c.weight - minWeight) * c.normal;
        m_velocity[static_cast<size_t>(c.a)] -= f;
        m_velocity[static_cast<size_t>(c.b)] += f;
    }
}

void CPhysicsParticleSystem::SolveColourMixing()
{
    // The strength as a fixed-point fraction of 256, so the mixing needs whole numbers alone; 0.5
    // becomes 128.
    const auto strength = static_cast<int32_t>(256.0f * m_colourMixingStrength);
    auto mix = [strength](uint8_t& a, uint8_t& b) {
        // What one side gains the other loses, so their sum is kept. At a strength of 128, values
        // 100 and 200 give a difference of 50 and both end at 150.
        const int32_t d = (strength * (int32_t{b} - int32_t{a})) >> 8;
        a = static_cast<uint8_t>(a + d);
        b = static_cast<uint8_t>(b - d);
    };
    for (const Contact& c : m_contacts) {
        // Both particles must mix. The contact's own flags cannot tell, being the union of the
        // two.
        if ((m_flags[static_cast<size_t>(c.a)] & m_flags[static_cast<size_t>(c.b)] & kParticleColourMixing) == 0)
            continue;
        PhysicsParticleColour& a = m_colour[static_cast<size_t>(c.a)];
        PhysicsParticleColour& b = m_colour[static_cast<size_t>(c.b)];
        mix(a.r, b.r);
        mix(a.g, b.g);
        mix(a.b, b.b);
        mix(a.a, b.a);
    }
}

void CPhysicsParticleSystem::Exchange(const Contact& c, b2Vec2 f)
{
    // A wall does not give way: the other particle takes the whole change
    // of the pair's relative velocity.
    if ((c.flags & kParticleWall) == 0) {
        // The particles share one mass, so equal and opposite velocity changes keep momentum. A
        // change of f on both sides alters their relative velocity by 2f, which is why the cases
        // below double it. Pairs of two walls were left out by FindContacts.
        m_velocity[static_cast<size_t>(c.a)] -= f;
        m_velocity[static_cast<size_t>(c.b)] += f;
    } else if ((m_flags[static_cast<size_t>(c.a)] & kParticleWall) != 0) {
        m_velocity[static_cast<size_t>(c.b)] += 2.0f * f;
    } else {
        m_velocity[static_cast<size_t>(c.a)] -= 2.0f * f;
    }
}

void CPhysicsParticleSystem::SolvePressure(float dt)
{
    const size_t n = m_flags.size();
    // One diameter a step, the same speed that Step later imposes as a limit. Pressures are
    // expressed as fractions of the one belonging to it.
    const float criticalVelocity = m_diameter / dt;
    const float criticalPressure = m_density * criticalVelocity * criticalVelocity;
    const float pressurePerWeight = m_pressureStrength * criticalPressure;
    const float maxPressure = kMaxParticlePressure * criticalPressure;
    m_accumulation.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // The weight sum includes body contacts, added by Step beforehand. With a strength of
        // 0.05, a sum of 3 gives 2 x 0.05 = 0.1 of the critical pressure, and sums of 5 or more
        // give 0.2.
        const float w = std::min(m_weight[i], kMaxParticleWeight);
        const float h = pressurePerWeight * std::max(0.0f, w - kMinParticleWeight);
        // Powder keeps its own distance, without pressure.
        m_accumulation[i] = (m_flags[i] & kParticlePowder) != 0 ? 0.0f : std::min(h, maxPressure);
    }
    const float velocityPerPressure = dt / (m_density * m_diameter);
    const float invMass = GetParticleInvMass();
    for (const BodyContact& c : m_bodyContacts) {
        const auto a = static_cast<size_t>(c.index);
        const b2Vec2 p = m_position[a];
        // The contact's own weight adds pressure here, so a body pushes away even a lone particle
        // or powder, whose accumulated pressure is zero.
        const float h = m_accumulation[a] + pressurePerWeight * c.weight;
        const b2Vec2 f = velocityPerPressure * c.weight * c.mass * h * c.normal;
        // The normal points at the body, so the particle is driven back and the body takes the
        // opposite impulse at the particle's position, which can also turn it and wakes it.
        m_velocity[a] -= invMass * f;
        c.body->ApplyLinearImpulse(f, p, true);
    }
    for (const Contact& c : m_contacts) {
        const float h = m_accumulation[static_cast<size_t>(c.a)] + m_accumulation[static_cast<size_t>(c.b)];
        const b2Vec2 f = velocityPerPressure * c.weight * h * c.normal;
        Exchange(c, f);
    }
}

void CPhysicsParticleSystem::SolveDamping(float dt)
{
    const float linearDamping = m_dampingStrength;
    // Times the closing speed, this is the part of a diameter the two would close in one step, so
    // fast approaches are damped more strongly.
    const float quadraticDamping = dt / m_diameter;
    const float invMass = GetParticleInvMass();
    for (const BodyContact& c : m_bodyContacts) {
        const auto a = static_cast<size_t>(c.index);
        const b2Vec2 p = m_position[a];
        const float vn = b2Dot(c.body->GetLinearVelocityFromWorldPoint(p) - m_velocity[a], c.normal);
        // Negative means closing in; pairs that separate are left alone, so damping does not hold
        // them together.
        if (!(vn < 0.0f)) continue;
        const float damping = std::max(linearDamping * c.weight, std::min(-quadraticDamping * vn, 0.5f));
        const b2Vec2 f = damping * c.mass * vn * c.normal;
        m_velocity[a] += invMass * f;
        c.body->ApplyLinearImpulse(-f, p, true);
    }
    for (const Contact& c : m_contacts) {
        const float vn = b2Dot(m_velocity[static_cast<size_t>(c.b)] - m_velocity[static_cast<size_t>(c.a)], c.normal);
        if (!(vn < 0.0f)) continue;
        // The larger of the two dampings applies. The speed term stops at 0.5 because both sides
        // change: 0.5 each cancels the approach exactly, and more would make them bounce.
        const float damping = std::max(linearDamping * c.weight, std::min(-quadraticDamping * vn, 0.5f));
        Exchange(c, -damping * vn * c.normal);
    }
}

void CPhysicsParticleSystem::SolveCollision(float dt)
{
    const float inverseDt = 1.0f / dt;
    const float mass = GetParticleMass();
    for (const Candidate& c : m_candidates) {
        const auto a = static_cast<size_t>(c.index);
        // Wall particles do not travel, so they have no path to test.
        if ((m_flags[a] & kParticleWall) != 0) continue;
        b2RayCastInput input;
        input.p1 = m_position[a];
        // The path the final move would take with the present velocity, so this must run after the
        // velocities have been limited.
        input.p2 = input.p1 + dt * m_velocity[a];
        input.maxFraction = 1.0f;
        const b2AABB& box = c.fixture->GetAABB(c.child);
        // A cheap rejection by bounding box before the ray cast: candidates were gathered two
        // diameters around, and many paths miss.
        if (std::max(input.p1.x, input.p2.x) < box.lowerBound.x || std::min(input.p1.x, input.p2.x) > box.upperBound.x ||
            std::max(input.p1.y, input.p2.y) < box.lowerBound.y || std::min(input.p1.y, input.p2.y) > box.upperBound.y)
            continue;
        b2RayCastOutput output;
        if (!c.fixture->RayCast(&output, input, c.child)) continue;
        // Stopped just short of the surface; the momentum it lost goes to
        // the body.
        const b2Vec2 p = (1.0f - output.fraction) * input.p1 + output.fraction * input.p2 + b2_linearSlop * output.normal;
        // Chosen so that the final move ends at p: with dt 0.1, a velocity of 10 and a surface
        // halfway along, the new velocity is about 5. If the particle is a candidate for another
        // fixture, that ray starts from this shorter path.
        const b2Vec2 v = inverseDt * (p - input.p1);
        c.fixture->GetBody()->ApplyLinearImpulse(mass * (m_velocity[a] - v), p, true);
        m_velocity[a] = v;
    }
}

void CPhysicsParticleSystem::Step(float dt)
{
    uint32_t all = 0;
    for (uint32_t f : m_flags) all |= f;
    // Must come before anything that stores indices, since it renumbers the particles. It also
    // empties the groups whose particles were all marked, which the next loop looks for.
    if ((all & kParticleZombie) != 0) SolveZombie();
    for (size_t g = 0; g < m_groups.size();) {
        CPhysicsParticleGroup* group = m_groups[g].get();
        // After a removal the next group has moved into place g, so the index stays. The group
        // goes through DestroyGroup so that the listener can forget it.
        if (group->m_destroyAutomatically && group->GetParticleCount() == 0) DestroyGroup(group, true);
        else ++g;
    }
    const size_t n = m_flags.size();
    // A step without time still clears out marked particles and empty groups, but moves nothing.
    if (n == 0 || !(dt > 0.0f)) return;
    // Gathered again, since removed particles may have been the last to carry some flag; the
    // passes below are skipped when no particle needs them.
    all = 0;
    for (uint32_t f : m_flags) all |= f;

    const b2Vec2 gravity = dt * m_gravityScale * m_pWorld->GetGravity();
    // A particle size or density that is not a positive number leaves no
    // neighbourhood to work out: the particles only fall.
    if (!(m_diameter > 0.0f && m_diameter < b2_maxFloat && m_density > 0.0f && m_density < b2_maxFloat)) {
        for (size_t i = 0; i < n; ++i) {
            if ((m_flags[i] & kParticleWall) != 0) continue;
            m_velocity[i] += gravity;
            m_position[i] += dt * m_velocity[i];
        }
        return;
    }

    BuildGrid();
    // FindContacts adds to the weights as it goes, so they must be sized and zeroed before it.
    m_weight.assign(n, 0.0f);
    FindContacts();
    FindBodyContacts();
    // Added before SolvePressure, so that particles crowded against a body build pressure as they
    // do among themselves.
    for (const BodyContact& c : m_bodyContacts) m_weight[static_cast<size_t>(c.index)] += c.weight;

    if ((all & kParticleViscous) != 0) SolveViscous();
    if ((all & kParticlePowder) != 0) SolvePowder(dt);
    if ((all & kParticleColourMixing) != 0) SolveColourMixing();
    // Gravity goes in ahead of pressure and damping, so that those can answer it within the same
    // step.
    for (size_t i = 0; i < n; ++i)
        if ((m_flags[i] & kParticleWall) == 0) m_velocity[i] += gravity;
    SolvePressure(dt);
    SolveDamping(dt);
    // No particle moves more than a diameter a step.
    const float critical = m_diameter / dt, criticalSquared = critical * critical;
    for (b2Vec2& v : m_velocity) {
        const float v2 = b2Dot(v, v);
        if (v2 > criticalSquared) v *= std::sqrt(criticalSquared / v2);
    }
    SolveCollision(dt);
    // The passes above may have given walls a velocity; it is cleared before the positions move,
    // and this is what holds them in place.
    if ((all & kParticleWall) != 0)
        for (size_t i = 0; i < n; ++i)
            if ((m_flags[i] & kParticleWall) != 0) m_velocity[i].SetZero();
    // Positions change here, after the last pass that reads the contacts; from now on the grid and
    // contact lists describe the old places until the next Step rebuilds them.
    for (size_t i = 0; i < n; ++i) m_position[i] += dt * m_velocity[i];
}
