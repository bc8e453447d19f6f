// The physics_particle_* builtins: particles and groups of the current
// room's world in room units. Without a world each reports its own text
// (its name, "()", then the world sentence) and answers its default.

#include <cmath>
#include <iterator>
#include <string>

#include "runner/data/buffer.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/current_room.h"
#include "runner/physics/physics_builtins.h"
#include "runner/physics/physics_world.h"
#include "runner/world/room.h"

using builtin::SetReal;

namespace {

// The current room's world; else the builtin's report, its default result
// (when it has one) and null.
CPhysicsWorld* NeedWorld(const char* name, RValue* result = nullptr, double fallback = -1.0)
{
    // The world is looked up afresh on each call and only borrowed: .get() leaves ownership with
    // the room, so a builtin must not keep the pointer after it returns.
    CPhysicsWorld* world = CurrentRoom != nullptr ? CurrentRoom->m_pPhysicsWorld.get() : nullptr;
    if (world != nullptr) return world;
    // The temporary string lives until the call ends, so its c_str() is valid for the report. The
    // lines below rely on Error_Report coming back, since the default result is still to be set.
    Error_Report((std::string(name) + "() The current room does not have a physics world representation").c_str(),
                 false);
    // Builtins that answer nothing, and those that have already set their result, pass no result
    // pointer. No caller here passes its own fallback, so a missing world reads as -1 wherever a
    // result is given.
    if (result != nullptr) SetReal(result, fallback);
    return nullptr;
}

// The buffer of the argument, else the report and null.
IBuffer* NeedBuffer(RValue* args, int i)
{
    // Callers must test for null and stop. They set their result before coming here, because this
    // helper reports the bad index but has no result to fill in.
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, i));
    if (buffer == nullptr) Error_Report("Illegal Buffer Index", false);
    return buffer;
}

// Flag words are read as 64-bit integers and then cut to 32 bits, so a script may use the top bit:
// 2147483648 is too large for int32_t but arrives as 0x80000000.
void F_Create(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = NeedWorld("physics_particle_create", &result);
    if (world == nullptr) return;
    SetReal(&result, world->CreateParticle(static_cast<uint32_t>(Arg_GetInt64(args, 0)), Arg_GetFloat(args, 1),
                                           Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                                           Arg_GetInt32(args, 5), Arg_GetFloat(args, 6), Arg_GetInt32(args, 7)));
}

void F_Delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Declaring the pointer in the condition makes a missing world skip the call; NeedWorld has
    // reported it by then, so no else branch is needed. The other one-call builtins use the same
    // form.
    if (CPhysicsWorld* world = NeedWorld("physics_particle_delete")) world->DeleteParticle(Arg_GetInt32(args, 0));
}

void F_DeleteCircle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_delete_region_circle"))
        world->DeleteParticlesInCircle(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

void F_DeleteBox(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_delete_region_box"))
        world->DeleteParticlesInBox(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                    Arg_GetFloat(args, 3));
}

// Takes the region from a list of coordinates rather than from its arguments. The checks run in
// the order world, list, content, and each one returns before anything is deleted.
void F_DeletePoly(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = NeedWorld("physics_particle_delete_region_poly");
    if (world == nullptr) return;
    CDS_List* list = g_DsTables.lists.Get(Arg_GetInt32(args, 0));
    if (list == nullptr) {
        Error_Report("Data structure with index does not exist.", false);
        return;
    }
    // An empty list is not reported as an error; the call just deletes nothing.
    if (list->Size() == 0) return;
    // x0, y0, x1, y1, ...: an odd last number has no partner.
    const int32_t count = std::min(list->Size() / 2, int32_t{b2_maxPolygonVertices});
    // Box2D's default b2Vec2 constructor sets no coordinates, so only the first count entries hold
    // values and count has to travel with the array. With a limit of 8, a list of 7 numbers fills
    // 3 points, and one of 20 gives 10 pairs of which the first 8 are used.
    b2Vec2 points[b2_maxPolygonVertices];
    // Each list entry is read as if it were an argument array of length one, hence the index 0.
    // The highest entry read is 2 * count - 1, which stays inside the list because count is at
    // most half its size.
    for (int32_t i = 0; i < count; ++i)
        points[i].Set(Arg_GetFloat(list->Get(2 * i), 0), Arg_GetFloat(list->Get(2 * i + 1), 0));
    // The points go on just as the list holds them; no scaling from room units is done on this
    // side.
    world->DeleteParticlesInPolygon(points, count);
}

void F_SetFlags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The particle index is passed on without a check here, and the flag word is cut to 32 bits as
    // in F_Create.
    if (CPhysicsWorld* world = NeedWorld("physics_particle_set_flags"))
        world->SetParticleFlags(Arg_GetInt32(args, 0), static_cast<uint32_t>(Arg_GetInt64(args, 1)));
}

void F_SetCategoryFlags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_set_category_flags"))
        world->SetParticleCategoryFlags(Arg_GetInt32(args, 0), static_cast<uint32_t>(Arg_GetInt64(args, 1)));
}

void F_Draw(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Argument 0 is passed on at its full 64 bits, without the cut to 32 that the flag arguments
    // get.
    if (CPhysicsWorld* world = NeedWorld("physics_particles_draw"))
        world->DrawParticles(Arg_GetInt64(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                             Arg_GetInt32(args, 3));
}

void F_DrawExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = NeedWorld("physics_particles_draw");
    if (world == nullptr) return;
    // Degrees to radians, with the sign kept: 90 becomes 90 * pi / 180, about 1.571. The angle is
    // argument 6, so the two floats before it are arguments 4 and 5, and the last two values come
    // from 7 and 8.
    const float angle = Arg_GetFloat(args, 6) * kPhysicsPi / 180.0f;
    world->DrawParticlesExt(Arg_GetInt64(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                            Arg_GetInt32(args, 3), Arg_GetFloat(args, 4), Arg_GetFloat(args, 5), angle,
                            Arg_GetInt32(args, 7), Arg_GetFloat(args, 8));
}

void F_Count(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_count", &result))
        SetReal(&result, world->m_particles.GetCount());
}

void F_GetData(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set before any check and not changed afterwards, so the script gets -1 on success as well as
    // on failure. This is also why NeedWorld is called without the result.
    SetReal(&result, -1.0);
    CPhysicsWorld* world = NeedWorld("physics_particle_data");
    if (world == nullptr) return;
    // The last two arguments are a half-open range of particle indexes, so 0 to GetCount() covers
    // them all, and an empty system gives an empty range.
    if (IBuffer* buffer = NeedBuffer(args, 0))
        world->WriteParticleData(buffer, Arg_GetInt64(args, 1), 0, world->m_particles.GetCount());
}

void F_GetDataParticle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1.0);
    CPhysicsWorld* world = NeedWorld("physics_particle_get_data_particle");
    if (world == nullptr) return;
    const int32_t index = Arg_GetInt32(args, 0);
    if (IBuffer* buffer = NeedBuffer(args, 1)) {
        // One particle is the range index to index + 1. The test keeps that addition from
        // overflowing a signed integer, which is undefined behaviour in C++; it does not compare
        // the index with the particle count.
        if (index < INT32_MAX) world->WriteParticleData(buffer, Arg_GetInt64(args, 2), index, index + 1);
    }
}

void F_GroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Starts a sequence spread over several script calls: begin, a shape (with its points if it
    // needs them), then end. These builtins store nothing themselves, so what has been gathered so
    // far must live in the world. Each call looks up the current room again, so a room change
    // midway sends the remaining calls to a different world.
    if (CPhysicsWorld* world = NeedWorld("physics_particle_group_begin"))
        world->BeginParticleGroup(static_cast<uint32_t>(Arg_GetInt64(args, 0)),
                                  static_cast<uint32_t>(Arg_GetInt64(args, 1)), Arg_GetFloat(args, 2),
                                  Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), Arg_GetFloat(args, 5),
                                  Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetInt32(args, 8),
                                  Arg_GetFloat(args, 9), Arg_GetFloat(args, 10), Arg_GetInt32(args, 11));
}

void F_GroupCircle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Reads argument 0 only, although its row in the table asks for 2 arguments; the box and point
    // builtins likewise read 2 of 3.
    if (CPhysicsWorld* world = NeedWorld("physics_particle_group_circle"))
        world->SetParticleGroupCircle(Arg_GetFloat(args, 0));
}

void F_GroupBox(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_group_box"))
        world->SetParticleGroupBox(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void F_GroupPolygon(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The shape call carries no coordinates; they come one pair at a time through F_GroupAddPoint.
    if (CPhysicsWorld* world = NeedWorld("physics_particle_group_polygon")) world->SetParticleGroupPolygon();
}

void F_GroupAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_group_add_point"))
        world->AddParticleGroupPoint(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void F_GroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The answer is whatever EndParticleGroup returns, or -1 from NeedWorld when the room has no
    // world.
    if (CPhysicsWorld* world = NeedWorld("physics_particle_group_end", &result))
        SetReal(&result, world->EndParticleGroup());
}

void F_GroupJoin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_group_join"))
        world->JoinParticleGroups(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_GroupDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_group_delete"))
        world->DeleteParticleGroup(Arg_GetInt32(args, 0));
}

void F_GroupCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = NeedWorld("physics_particle_group_count", &result);
    if (world == nullptr) return;
    const CPhysicsParticleGroup* group = world->ParticleGroup(Arg_GetInt32(args, 0));
    // A slot without a group answers 0 and no report, while a missing world answers -1, so a
    // script can tell the two apart.
    SetReal(&result, group != nullptr ? group->GetParticleCount() : 0);
}

void F_GroupGetData(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1.0);
    CPhysicsWorld* world = NeedWorld("physics_particle_group_get_data");
    if (world == nullptr) return;
    // The buffer is checked before the group, so a bad buffer index is reported even when the
    // group does not exist. A missing group is passed over silently, with the result still -1.
    IBuffer* buffer = NeedBuffer(args, 1);
    if (buffer == nullptr) return;
    // The same half-open range as in F_GetData: m_last is one past the group's final particle.
    // With m_first 3 and m_last 7, particles 3, 4, 5 and 6 are written.
    if (const CPhysicsParticleGroup* group = world->ParticleGroup(Arg_GetInt32(args, 0)))
        world->WriteParticleData(buffer, Arg_GetInt64(args, 2), group->m_first, group->m_last);
}

// A group query: its value, 0 for an empty or invalid slot.
template <typename Value>
void GroupQuery(const char* name, RValue& result, RValue* args, bool statistics, Value value)
{
    // Shared path of the group getters: find the world, find the group, refresh if asked, then let
    // the caller's lambda pick and convert one value. The lambda runs only with a valid group, so
    // it needs no null checks.
    CPhysicsWorld* world = NeedWorld(name, &result);
    if (world == nullptr) return;
    CPhysicsParticleGroup* group = world->ParticleGroup(Arg_GetInt32(args, 0));
    if (group == nullptr) {
        SetReal(&result, 0.0);
        return;
    }
    // Must come before the lambda, which would otherwise read figures from an earlier refresh. It
    // changes the group, so the group is held here as non-const while the lambdas see it as const.
    // Getters that read only m_transform pass false and skip this work.
    if (statistics) group->UpdateStatistics(world->m_particles);
    SetReal(&result, value(*world, *group));
}

using World = const CPhysicsWorld;
using Group = const CPhysicsParticleGroup;

void F_GroupMass(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Mass is answered as the world holds it, with no conversion to room units; the inertia below
    // is treated the same way.
    GroupQuery("physics_particle_group_get_mass", result, args, true, [](World&, Group& g) { return g.m_mass; });
}

void F_GroupInertia(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery("physics_particle_group_get_inertia", result, args, true,
               [](World&, Group& g) { return g.m_inertia; });
}

void F_GroupCentreX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Dividing by m_scale turns metres into room pixels: at 0.1 metres per pixel, a centre at 3.2
    // m is answered as 32.
    GroupQuery("physics_particle_group_get_centre_x", result, args, true,
               [](World& w, Group& g) { return g.m_center.x / w.m_scale; });
}

void F_GroupCentreY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery("physics_particle_group_get_centre_y", result, args, true,
               [](World& w, Group& g) { return g.m_center.y / w.m_scale; });
}

void F_GroupVelX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Only the length part of the velocity is converted, by the same division as for positions;
    // the time unit is left alone.
    GroupQuery("physics_particle_group_get_vel_x", result, args, true,
               [](World& w, Group& g) { return g.m_linearVelocity.x / w.m_scale; });
}

void F_GroupVelY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery("physics_particle_group_get_vel_y", result, args, true,
               [](World& w, Group& g) { return g.m_linearVelocity.y / w.m_scale; });
}

void F_GroupAngVel(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Radians to degrees, the reverse of the conversion in F_DrawExt: pi / 2 comes out as 90.
    GroupQuery("physics_particle_group_get_ang_vel", result, args, true,
               [](World&, Group& g) { return g.m_angularVelocity * 180.0f / kPhysicsPi; });
}

void F_GroupX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Position comes from the group's transform and not from its centre of mass, so it can differ
    // from what the centre getters answer.
    GroupQuery("physics_particle_group_get_x", result, args, false,
               [](World& w, Group& g) { return g.m_transform.p.x / w.m_scale; });
}

void F_GroupY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery("physics_particle_group_get_y", result, args, false,
               [](World& w, Group& g) { return g.m_transform.p.y / w.m_scale; });
}

void F_GroupAngle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GroupQuery("physics_particle_group_get_angle", result, args, false, [](World&, Group& g) {
        // The transform stores a sine and cosine instead of an angle, so atan2 recovers it within
        // -180 to 180 degrees. Sine -1 with cosine 0 gives -90, not 270, and full turns are not
        // counted.
        return std::atan2(g.m_transform.q.s, g.m_transform.q.c) * 180.0f / kPhysicsPi;
    });
}

void F_SetGroupFlags(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = NeedWorld("physics_particle_set_group_flags");
    if (world == nullptr) return;
    // Replaces the whole flag word. To add one flag, a script has to read the current value,
    // combine the two and write the result back. A slot without a group is ignored.
    if (CPhysicsParticleGroup* group = world->ParticleGroup(Arg_GetInt32(args, 0)))
        group->m_groupFlags = static_cast<uint32_t>(Arg_GetInt64(args, 1));
}

void F_GetGroupFlags(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPhysicsWorld* world = NeedWorld("physics_particle_get_group_flags", &result);
    if (world == nullptr) return;
    const CPhysicsParticleGroup* group = world->ParticleGroup(Arg_GetInt32(args, 0));
    // 0 stands both for a group with no flags set and for a slot without a group, so the answer
    // alone does not show whether the group exists.
    SetReal(&result, group != nullptr ? group->m_groupFlags : 0);
}

void F_GetMaxCount(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_max_count", &result))
        SetReal(&result, world->m_particles.m_maxCount);
}

void F_GetRadius(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_radius", &result))
        SetReal(&result, world->GetParticleRadius());
}

void F_GetDensity(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_density", &result))
        SetReal(&result, world->m_particles.m_density);
}

void F_GetDamping(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_damping", &result))
        SetReal(&result, world->m_particles.m_dampingStrength);
}

void F_GetGravityScale(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_gravity_scale", &result))
        SetReal(&result, world->m_particles.m_gravityScale);
}

void F_SetMaxCount(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Written straight into the particle system, as damping and gravity scale are below: the value
    // is not range-checked here, and no particle is touched by this line.
    if (CPhysicsWorld* world = NeedWorld("physics_particle_set_max_count"))
        world->m_particles.m_maxCount = Arg_GetInt32(args, 0);
}

void F_SetRadius(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Radius and density are set through world methods and not by writing a field as the other
    // settings are. Keep to those methods, so that whatever the world does on such a change is not
    // bypassed.
    if (CPhysicsWorld* world = NeedWorld("physics_particle_set_radius")) world->SetParticleRadius(Arg_GetFloat(args, 0));
}

void F_SetDensity(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_set_density"))
        world->SetParticleDensity(Arg_GetFloat(args, 0));
}

void F_SetDamping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_set_damping"))
        world->m_particles.m_dampingStrength = Arg_GetFloat(args, 0);
}

void F_SetGravityScale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CPhysicsWorld* world = NeedWorld("physics_particle_set_gravity_scale"))
        world->m_particles.m_gravityScale = Arg_GetFloat(args, 0);
}

// The group shape builtins are registered with one argument more than they
// read.
const BuiltinRow kParticleRows[] = {
    {"physics_particle_create", F_Create, 8},
    {"physics_particle_delete", F_Delete, 1},
    {"physics_particle_delete_region_circle", F_DeleteCircle, 3, false},
    {"physics_particle_delete_region_box", F_DeleteBox, 4, false},
    {"physics_particle_delete_region_poly", F_DeletePoly, 1, false},
    {"physics_particle_set_flags", F_SetFlags, 2, false},
    {"physics_particle_set_category_flags", F_SetCategoryFlags, 2, false},
    {"physics_particle_draw", F_Draw, 4},
    {"physics_particle_draw_ext", F_DrawExt, 9},
    {"physics_particle_count", F_Count, 0},
    {"physics_particle_get_data", F_GetData, 2},
    {"physics_particle_get_data_particle", F_GetDataParticle, 3},
    {"physics_particle_group_begin", F_GroupBegin, 12},
    {"physics_particle_group_circle", F_GroupCircle, 2},
    {"physics_particle_group_box", F_GroupBox, 3},
    {"physics_particle_group_polygon", F_GroupPolygon, 1},
    {"physics_particle_group_add_point", F_GroupAddPoint, 3},
    {"physics_particle_group_end", F_GroupEnd, 0},
    {"physics_particle_group_join", F_GroupJoin, 2},
    {"physics_particle_group_delete", F_GroupDelete, 1},
    {"physics_particle_group_count", F_GroupCount, 1},
    {"physics_particle_group_get_data", F_GroupGetData, 3},
    {"physics_particle_group_get_mass", F_GroupMass, 1, false},
    {"physics_particle_group_get_inertia", F_GroupInertia, 1, false},
    {"physics_particle_group_get_centre_x", F_GroupCentreX, 1, false},
    {"physics_particle_group_get_centre_y", F_GroupCentreY, 1, false},
    {"physics_particle_group_get_vel_x", F_GroupVelX, 1, false},
    {"physics_particle_group_get_vel_y", F_GroupVelY, 1, false},
    {"physics_particle_group_get_ang_vel", F_GroupAngVel, 1, false},
    {"physics_particle_group_get_x", F_GroupX, 1, false},
    {"physics_particle_group_get_y", F_GroupY, 1, false},
    {"physics_particle_group_get_angle", F_GroupAngle, 1, false},
    {"physics_particle_set_group_flags", F_SetGroupFlags, 2, false},
    {"physics_particle_get_group_flags", F_GetGroupFlags, 1, false},
    {"physics_particle_get_max_count", F_GetMaxCount, 0, false},
    {"physics_particle_get_radius", F_GetRadius, 0, false},
    {"physics_particle_get_density", F_GetDensity, 0, false},
    {"physics_particle_get_damping", F_GetDamping, 0, false},
    {"physics_particle_get_gravity_scale", F_GetGravityScale, 0, false},
    {"physics_particle_set_max_count", F_SetMaxCount, 1, false},
    {"physics_particle_set_radius", F_SetRadius, 1, false},
    {"physics_particle_set_density", F_SetDensity, 1, false},
    {"physics_particle_set_damping", F_SetDamping, 1, false},
    {"physics_particle_set_gravity_scale", F_SetGravityScale, 1, false},
};
// Adding or removing a builtin means changing this number too, or the build stops. The handlers
// ignore their argument count and index args directly, so a row's count must exceed the highest
// index its handler reads: F_DrawExt reads up to 8 and is registered with 9.
static_assert(std::size(kParticleRows) == 44);

} // namespace

// The handlers and the table have internal linkage, so this call is the only way the rest of the
// runner gets at them; until it has run, none of these names is registered from here.
void InitPhysicsParticleFunctions() { Code_Function_AddRows(kParticleRows); }
