// The world's side of its particles: room units into metres, the group
// definition the builtins assemble, the group slots the builtins hand out,
// and the particle data records written into buffers.

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <cmath>

#include "runner/data/buffer.h"
#include "runner/foundation/rvalue.h"
#include "runner/physics/physics_object.h"
#include "runner/physics/physics_world.h"

namespace {

// The low 8 bits of alpha x 255 truncated (an alpha of 2 is 254).
uint8_t AlphaLowByte(float alpha)
{
    // The magnitude test keeps the conversion to int32_t in range and turns NaN into 0. Unlike a
    // clamp, the mask wraps: 2 x 255 = 510 is 0x1FE, whose low byte is 254.
    const float v = alpha * 255.0f;
    if (!(std::fabs(v) < 2.0e9f)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(v) & 0xFF);
}

// A script colour (red in the low byte) and an alpha from 0 to 1.
PhysicsParticleColour ColourOf(int32_t colour, float alpha)
{
    const auto c = static_cast<uint32_t>(colour);
    return PhysicsParticleColour{static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                                 static_cast<uint8_t>((c >> 16) & 0xFF), AlphaLowByte(alpha)};
}

} // namespace

// The particle system reports a group here just before it frees it. The slots hold plain pointers
// that do not own the group, so a slot left alone would dangle.
void CPhysicsWorld::SayGoodbye(CPhysicsParticleGroup* group)
{
    for (CPhysicsParticleGroup*& slot : m_particleGroups)
        if (slot == group) slot = nullptr;
}

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float xv, float yv, int32_t colour, float alpha,
                                      int32_t category)
{
    if (m_world.IsLocked()) return 0;
    PhysicsParticleDef def;
    def.flags = flags;
    // Positions and velocities are scaled by the same factor, so a speed in pixels a second
    // arrives in metres a second.
    def.position.Set(x * m_scale, y * m_scale);
    def.velocity.Set(xv * m_scale, yv * m_scale);
    def.colour = ColourOf(colour, alpha);
    def.userData = category;
    return m_particles.CreateParticle(def);
}

void CPhysicsWorld::DeleteParticle(int32_t index)
{
    // The particle is only marked; SolveZombie takes it out at the start of the next Step. Until
    // then the indices of the others hold, and afterwards those behind it move down.
    if (index >= 0 && index < m_particles.GetCount()) m_particles.m_flags[static_cast<size_t>(index)] |= kParticleZombie;
}

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius)
{
    // Box2D locks its world while it steps. A request made then is dropped, not kept for later.
    if (m_world.IsLocked()) return;
    b2CircleShape circle;
    circle.m_radius = radius * m_scale;
    b2Transform xf;
    xf.Set(b2Vec2(x * m_scale, y * m_scale), 0.0f);
    m_particles.DestroyParticlesInShape(circle, xf);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight)
{
    if (m_world.IsLocked()) return;
    b2PolygonShape box;
    // SetAsBox takes half extents, so a half width of 10 deletes across 20 pixels around x.
    box.SetAsBox(halfWidth * m_scale, halfHeight * m_scale);
    b2Transform xf;
    xf.Set(b2Vec2(x * m_scale, y * m_scale), 0.0f);
    m_particles.DestroyParticlesInShape(box, xf);
}

void CPhysicsWorld::DeleteParticlesInPolygon(const b2Vec2* points, int32_t count)
{
    if (m_world.IsLocked()) return;
    // Points beyond Box2D's vertex limit are ignored, which also keeps the copy within the fixed
    // array.
    if (count > b2_maxPolygonVertices) count = b2_maxPolygonVertices;
    b2Vec2 scaled[b2_maxPolygonVertices];
    for (int32_t i = 0; i < count; ++i) scaled[i] = m_scale * points[i];
    // Box2D cannot make a polygon of these points: nothing is deleted.
    if (!PhysicsChecks::PolygonPoints(scaled, count)) return;
    b2PolygonShape polygon;
    polygon.Set(scaled, count);
    b2Transform xf;
    // The points are already world positions once scaled, so the shape needs no placing, unlike
    // the circle and the box.
    xf.SetIdentity();
    m_particles.DestroyParticlesInShape(polygon, xf);
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags)
{
    // The whole word is replaced, not merged, so a caller who wants to keep a bit must pass it
    // again.
    if (index >= 0 && index < m_particles.GetCount()) m_particles.m_flags[static_cast<size_t>(index)] = flags;
}

void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags)
{
    // Category 0 means all particles, as in the drawing filter.
    for (size_t i = 0; i < m_particles.m_flags.size(); ++i)
        if (category == 0 || m_particles.m_userData[i] == category) m_particles.m_flags[i] = flags;
}

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float xv,
                                       float yv, float angularVelocity, int32_t colour, float alpha, float strength,
                                       int32_t category)
{
    // The builtins fill this definition in steps: this call, then a shape, then points for a
    // polygon, then EndParticleGroup. The shape is not touched here, so the one chosen last stays
    // in force until another is set.
    PhysicsParticleGroupDef& def = m_particleGroupDef;
    def.flags = flags;
    def.groupFlags = groupFlags;
    def.position.Set(x * m_scale, y * m_scale);
    // Degrees counter-clockwise on screen become Box2D radians; the sign flips because y points
    // down. An angle of 90 becomes -pi/2.
    def.angle = angle * -kPhysicsPi / 180.0f;
    def.linearVelocity.Set(xv * m_scale, yv * m_scale);
    // Degrees a second into radians, turning the same way as the screen's.
    def.angularVelocity = angularVelocity * kPhysicsPi / 180.0f;
    def.colour = ColourOf(colour, alpha);
    def.strength = strength;
    def.userData = category;
    def.destroyAutomatically = true;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius)
{
    m_particleGroupDef.shape = PhysicsParticleShape::Circle;
    m_particleGroupDef.circle.m_p.SetZero();
    m_particleGroupDef.circle.m_radius = std::fabs(radius * m_scale);
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight)
{
    // A half extent of zero becomes one pixel before scaling, so the box does not collapse to a
    // line.
    if (halfWidth == 0.0f) halfWidth = 1.0f;
    if (halfHeight == 0.0f) halfHeight = 1.0f;
    m_particleGroupDef.shape = PhysicsParticleShape::Box;
    m_particleGroupDef.box.SetAsBox(halfWidth * m_scale, halfHeight * m_scale);
}

void CPhysicsWorld::SetParticleGroupPolygon()
{
    m_particleGroupDef.shape = PhysicsParticleShape::Polygon;
    // Choosing a polygon starts a new outline; points from an earlier group would otherwise join
    // it.
    m_particleGroupDef.points.clear();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y)
{
    PhysicsParticleGroupDef& def = m_particleGroupDef;
    // Points are ignored unless a polygon was chosen first, and so are points past Box2D's vertex
    // limit.
    if (def.shape != PhysicsParticleShape::Polygon || def.points.size() >= b2_maxPolygonVertices) return;
    def.points.emplace_back(x * m_scale, y * m_scale);
}

// The slot returned is still null, and so still counts as free. The caller must store a group in
// it before asking for another, or the same slot is handed out twice.
int32_t CPhysicsWorld::AllocParticleGroupSlot()
{
    const size_t length = m_particleGroups.size();
    for (size_t i = 0; i < length; ++i)
        if (m_particleGroups[i] == nullptr) return static_cast<int32_t>(i);
    // Grows by about half, and by at least one from empty: lengths go 0, 1, 3, 6, 10. The old
    // length is then the first new slot.
    m_particleGroups.resize((length * 3 + 3) / 2, nullptr);
    return static_cast<int32_t>(length);
}

CPhysicsParticleGroup* CPhysicsWorld::ParticleGroup(int32_t slot) const
{
    if (slot < 0 || static_cast<size_t>(slot) >= m_particleGroups.size()) return nullptr;
    return m_particleGroups[static_cast<size_t>(slot)];
}

int32_t CPhysicsWorld::EndParticleGroup()
{
    if (m_world.IsLocked()) return -1;
    const PhysicsParticleGroupDef& def = m_particleGroupDef;
    // Declared outside the switch because shape may point at it until the group has been created.
    b2PolygonShape polygon;
    const b2Shape* shape = nullptr;
    switch (def.shape) {
    case PhysicsParticleShape::None:
        Physics_Check(false, L"a particle group needs a shape");
        return -1;
    case PhysicsParticleShape::Circle:
        shape = &def.circle;
        break;
    case PhysicsParticleShape::Box:
        shape = &def.box;
        break;
    case PhysicsParticleShape::Polygon: {
        const auto count = static_cast<int32_t>(def.points.size());
        // Box2D cannot make a polygon of these points: no group.
        if (!PhysicsChecks::PolygonPoints(def.points.data(), count)) return -1;
        polygon.Set(def.points.data(), count);
        shape = &polygon;
        break;
    }
    }
    CPhysicsParticleGroup* group = m_particles.CreateParticleGroup(def, *shape);
    if (group == nullptr) return -1;
    const int32_t slot = AllocParticleGroupSlot();
    // The particle system owns the group; the slot is the script's handle to it.
    m_particleGroups[static_cast<size_t>(slot)] = group;
    return slot;
}

void CPhysicsWorld::JoinParticleGroups(int32_t slotA, int32_t slotB)
{
    CPhysicsParticleGroup* a = ParticleGroup(slotA);
    CPhysicsParticleGroup* b = ParticleGroup(slotB);
    // A group joined to itself stays as it is.
    if (a == nullptr || b == nullptr || a == b) return;
    if (!m_world.IsLocked()) m_particles.JoinParticleGroups(a, b);
    // Joining destroys b's group, so its slot must not go on pointing at it.
    m_particleGroups[static_cast<size_t>(slotB)] = nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t slot)
{
    CPhysicsParticleGroup* group = ParticleGroup(slot);
    if (group == nullptr) return;
    // This marks the particles, and the group object itself goes in a later Step once its range is
    // empty. The slot is free at once; the later SayGoodbye compares pointers, so a new group in
    // the same slot is not disturbed.
    if (!m_world.IsLocked()) m_particles.DestroyParticlesInGroup(group);
    m_particleGroups[static_cast<size_t>(slot)] = nullptr;
}

void CPhysicsWorld::SetParticleRadius(float radius)
{
    // The three values must change together, since the solver reads each directly. A radius of 8
    // pixels at a scale of 0.1 gives a diameter of 1.6, an inverse of 0.625 and a square of 2.56.
    const float d = radius * m_scale * 2.0f;
    m_particles.m_diameter = d;
    m_particles.m_inverseDiameter = 1.0f / d;
    m_particles.m_squaredDiameter = d * d;
}

void CPhysicsWorld::SetParticleDensity(float density)
{
    m_particles.m_density = density;
    m_particles.m_inverseDensity = 1.0f / density;
}

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, int64_t dataFlags, int32_t first, int32_t last)
{
    const int32_t count = m_particles.GetCount();
    // The range runs from first up to but not including last. One that does not fit is refused
    // whole, not clipped.
    if (first < 0 || first >= count || last < first || last > count) return;
    const int32_t start = buffer->m_Position;
    auto write = [buffer](int32_t type, double value) {
        RValue v = RValue_Real(value);
        buffer->Write(type, &v);
    };
    const CPhysicsParticleSystem& p = m_particles;
    for (int32_t i = first; i < last; ++i) {
        const auto k = static_cast<size_t>(i);
        // Each set bit adds its fields to the record, in this fixed order. All five bits give 4 +
        // 8 + 8 + 4 + 4 = 28 bytes of values a particle, and a reader must use the same bits to
        // find its way.
        if ((dataFlags & 1) != 0) write(eBuffer_U32, p.m_flags[k]);
        if ((dataFlags & 2) != 0) {
            write(eBuffer_F32, p.m_position[k].x / m_scale);
            write(eBuffer_F32, p.m_position[k].y / m_scale);
        }
        if ((dataFlags & 4) != 0) {
            write(eBuffer_F32, p.m_velocity[k].x / m_scale);
            write(eBuffer_F32, p.m_velocity[k].y / m_scale);
        }
        if ((dataFlags & 8) != 0) {
            const PhysicsParticleColour& c = p.m_colour[k];
            // Red sits in bits 16 to 23 here and blue in the low byte, the reverse of the vertex
            // word used for drawing.
            write(eBuffer_U32, static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                                   static_cast<uint32_t>(c.g) << 8 | c.b);
        }
        if ((dataFlags & 16) != 0) write(eBuffer_S32, static_cast<int32_t>(p.m_userData[k]));
    }
    // Goes back to where the records begin, so that the caller can read them straight away.
    buffer->Seek(eBuffer_SeekStart, start);
}
