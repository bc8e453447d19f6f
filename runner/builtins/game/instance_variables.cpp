// The built-in instance variables: the fields of an instance that the game's
// code sees as variables.

#include <cmath>
#include <cstdint>

#include "runner/builtins/game/global_variables.h"
#include "runner/objects/collision_tree.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/objects/physics_hooks.h"
#include "runner/objects/instance_list.h"
#include "runner/gamefile/run_state.h"
#include "runner/data/async_requests.h"
#include "runner/foundation/error.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/data/ds_tables.h"
#include "runner/assets/sprite.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/objects/builtin_variables.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"

using namespace builtin;

namespace {

// Getters and setters called on anything but a game instance (the global
// object, a plain script object) deliver and store nothing.
CInstance* AsInstance(ZVObjectBase* object)
{
    // The cast is a static one, so the kind tag is the sole check: only a real CInstance may carry
    // OBJECT_KIND_INSTANCE. Null and objects of another kind both give null, which the accessors
    // below turn into a false return.
    return object != nullptr && object->m_kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

// Builds the function GV_Name around one expression, which may use self and index. The result goes
// through double, so integers, floats and flags all reach the script as reals. When the object is
// no instance, out is left untouched. An expression with a comma at its top level needs its own
// parentheses, as in the bounding box getters, or the preprocessor takes it for two arguments.
#define INSTANCE_GETTER(Name, expr)                                  \
    bool GV_##Name(ZVObjectBase* object, int32_t index, RValue* out) \
    {                                                                \
        (void)index;                                                 \
        CInstance* self = AsInstance(object);                        \
        if (self == nullptr) return false;                           \
        SetReal(out, static_cast<double>(expr));                     \
        return true;                                                 \
    }

// Builds SV_Name around a statement that may use self, index and value. Braces don't shield commas
// from the preprocessor, so a block given here must keep commas inside parentheses: declaring two
// variables in one line would split the argument. True means that the object was an instance, even
// when the statement found nothing to change.
#define INSTANCE_SETTER(Name, statement)                            \
    bool SV_##Name(ZVObjectBase* object, int32_t index, RValue* value) \
    {                                                               \
        (void)index;                                                \
        (void)value;                                                \
        CInstance* self = AsInstance(object);                       \
        if (self == nullptr) return false;                          \
        statement;                                                  \
        return true;                                                \
    }

// A float field written as a float.
#define FLOAT_FIELD(Name, field)          \
    INSTANCE_GETTER(Name, self->field)    \
    INSTANCE_SETTER(Name, self->field = ToFloat(value))

// Writes to x and y go through SetPosition with the other coordinate passed along as it stands.
// Setting x to 5 on an instance at (2, 7) calls SetPosition(5, 7). The previous and start
// positions are plain fields and move nothing.
INSTANCE_GETTER(X, self->m_X)
INSTANCE_SETTER(X, self->SetPosition(ToFloat(value), self->m_Y))
INSTANCE_GETTER(Y, self->m_Y)
INSTANCE_SETTER(Y, self->SetPosition(self->m_X, ToFloat(value)))
FLOAT_FIELD(Xprevious, m_XPrevious)
FLOAT_FIELD(Yprevious, m_YPrevious)
FLOAT_FIELD(Xstart, m_XStart)
FLOAT_FIELD(Ystart, m_YStart)
// A changed motion field recomputes its partners: hspeed and vspeed give
// direction and speed, speed gives hspeed and vspeed. An unchanged value
// (NaN never counts as unchanged) does nothing.
#define MOTION_FIELD(Name, field, update)   \
    INSTANCE_GETTER(Name, self->field)      \
    INSTANCE_SETTER(Name, {                 \
        const float v = ToFloat(value);     \
        if (!(v == self->field)) {          \
            self->field = v;                \
            self->update();                 \
        }                                   \
    })
MOTION_FIELD(Hspeed, m_HSpeed, UpdateDirectionSpeed)
MOTION_FIELD(Vspeed, m_VSpeed, UpdateDirectionSpeed)
MOTION_FIELD(Speed, m_Speed, UpdateHVSpeed)
FLOAT_FIELD(Friction, m_Friction)
FLOAT_FIELD(Gravity, m_Gravity)
FLOAT_FIELD(GravityDirection, m_GravityDirection)

INSTANCE_GETTER(Direction, self->m_Direction)
// Wrapped into 0 to below 360 and hspeed and vspeed recomputed, also when
// the direction is unchanged.
INSTANCE_SETTER(Direction, self->SetDirection(ToFloat(value)))

INSTANCE_GETTER(ObjectIndex, self->m_ObjectIndex)
INSTANCE_GETTER(Id, self->m_ID)

INSTANCE_GETTER(Alarm, self->m_Alarms[ElementOf(index, 12)])
INSTANCE_SETTER(Alarm, self->m_Alarms[ElementOf(index, 12)] = ToIntSingle(value))

INSTANCE_GETTER(Solid, self->m_bSolid)
INSTANCE_SETTER(Solid, self->m_bSolid = ToIntSingle(value) != 0)
INSTANCE_GETTER(Visible, self->m_bVisible)
INSTANCE_SETTER(Visible, self->m_bVisible = ToIntSingle(value) != 0)
INSTANCE_GETTER(Persistent, self->m_bPersistent)
INSTANCE_SETTER(Persistent, self->m_bPersistent = ToIntSingle(value) != 0)
INSTANCE_GETTER(Depth, self->m_Depth)
INSTANCE_SETTER(Depth, {
    const float v = ToFloat(value);
    if (!(v == self->m_Depth)) {
        // The field is stored before the two calls, because both receive only the instance and can
        // learn the new depth from nowhere else. Writing the depth it already has skips them, so a
        // script may set depth every step without queueing a sort each time.
        self->m_Depth = v;
        Instance_QueueDepthSort(self);
        Layer_InstanceDepthChanged(self);
    }
})

// The box is brought up to date first when it is marked dirty.
INSTANCE_GETTER(BboxLeft, (self->BringBoxUpToDate(), self->m_BBoxLeft))
INSTANCE_GETTER(BboxRight, (self->BringBoxUpToDate(), self->m_BBoxRight))
INSTANCE_GETTER(BboxTop, (self->BringBoxUpToDate(), self->m_BBoxTop))
INSTANCE_GETTER(BboxBottom, (self->BringBoxUpToDate(), self->m_BBoxBottom))

INSTANCE_GETTER(SpriteIndex, self->m_SpriteIndex)
INSTANCE_SETTER(SpriteIndex, self->SetSpriteIndex(INT32_RValue(value)))
FLOAT_FIELD(ImageIndex, m_ImageIndex)
INSTANCE_GETTER(ImageSingle, self->m_ImageSpeed != 0.0f ? -1.0f : self->m_ImageIndex)
INSTANCE_SETTER(ImageSingle, {
    const float v = ToFloat(value);
    if (v < 0.0f) {
        // Any negative value starts the animation again at speed 1, whatever the speed was before
        // the image was held. The image index stays, so the animation goes on from the held image.
        self->m_ImageSpeed = 1.0f;
    } else {
        // Speed 0 is what tells the getter that one image is held. After image_single = 3 the
        // speed is 0, the index is 3 and the variable reads 3; after image_single = -1 the speed
        // is 1 and it reads -1. Setting image_speed to 0 by itself therefore also makes
        // image_single read as the current index.
        self->m_ImageSpeed = 0.0f;
        self->m_ImageIndex = v;
    }
})
INSTANCE_GETTER(ImageNumber, self->GetImageNumber())

// A sprite measure times a scale, in 32-bit floats; 0 without a sprite.
float SpriteMeasure(const CInstance* self, int32_t CSprite::*measure, float scale)
{
    // The sprite is looked up at each read, so a change of sprite_index shows at once, and an
    // index without a sprite gives null.
    const CSprite* sprite = Sprite_Data(self->m_SpriteIndex);
    // The scale's sign is kept: a sprite 32 wide at a horizontal scale of -1.5 measures -48, not
    // 48.
    return sprite != nullptr ? static_cast<float>(sprite->*measure) * scale : 0.0f;
}
// The member pointer lets one helper serve four variables. Width and x origin must be paired with
// the x scale, height and y origin with the y scale; a mixed pair would compile without complaint.
// Rotation plays no part in these measures, unlike a size taken from the bounding box variables.
INSTANCE_GETTER(SpriteWidth, SpriteMeasure(self, &CSprite::m_Width, self->m_ImageXScale))
INSTANCE_GETTER(SpriteHeight, SpriteMeasure(self, &CSprite::m_Height, self->m_ImageYScale))
INSTANCE_GETTER(SpriteXoffset, SpriteMeasure(self, &CSprite::m_XOrigin, self->m_ImageXScale))
INSTANCE_GETTER(SpriteYoffset, SpriteMeasure(self, &CSprite::m_YOrigin, self->m_ImageYScale))

// A change of scale or angle (or mask, below) makes the bounding box dirty
// and puts the instance on the collision index's moved list, so that the
// next collision pass or tree query sees its new extent.
#define SHAPE_FIELD(Name, field)                        \
    INSTANCE_GETTER(Name, self->field)                  \
    INSTANCE_SETTER(Name, {                             \
        const float v = ToFloat(value);                 \
        if (!(v == self->field)) {                      \
            self->field = v;                            \
            self->m_bBBoxDirty = 1;                     \
            CollisionTree_MarkMoved(self);              \
        }                                               \
    })
SHAPE_FIELD(ImageXscale, m_ImageXScale)
SHAPE_FIELD(ImageYscale, m_ImageYScale)
SHAPE_FIELD(ImageAngle, m_ImageAngle)
FLOAT_FIELD(ImageAlpha, m_ImageAlpha)
INSTANCE_GETTER(ImageBlend, self->m_ImageBlend)
INSTANCE_SETTER(ImageBlend, {
    const double r = std::trunc(RealOf(value));
    // Outside the 64-bit range the low 32 bits are not defined; keep 0.
    const int64_t wide = std::isfinite(r) && std::fabs(r) < 9.2e18 ? static_cast<int64_t>(r) : 0;
    self->m_ImageBlend = static_cast<uint32_t>(wide);
})
FLOAT_FIELD(ImageSpeed, m_ImageSpeed)
INSTANCE_GETTER(MaskIndex, self->m_MaskIndex)
INSTANCE_SETTER(MaskIndex, {
    const int32_t v = ToIntSingle(value);
    if (v != self->m_MaskIndex) {
        // The same two steps as in SHAPE_FIELD follow the store. The flag serves the bounding box
        // getters, which recompute the box only when asked, and the moved list serves the
        // collision index. Leaving out either would let one of the two go on with the extent of
        // the old mask.
        self->m_MaskIndex = v;
        self->m_bBBoxDirty = 1;
        CollisionTree_MarkMoved(self);
    }
})

INSTANCE_GETTER(PathIndex, self->m_PathIndex)
INSTANCE_GETTER(PathPosition, self->m_PathPosition)
INSTANCE_SETTER(PathPosition, self->m_PathPosition = std::fmin(1.0f, std::fmax(0.0f, ToFloat(value))))
INSTANCE_GETTER(PathPositionprevious, self->m_PathPositionPrevious)
INSTANCE_SETTER(PathPositionprevious,
                self->m_PathPositionPrevious = std::fmin(1.0f, std::fmax(0.0f, ToFloat(value))))
FLOAT_FIELD(PathSpeed, m_PathSpeed)
FLOAT_FIELD(PathScale, m_PathScale)
FLOAT_FIELD(PathOrientation, m_PathOrientation)
INSTANCE_GETTER(PathEndaction, self->m_PathEndAction)
INSTANCE_SETTER(PathEndaction, self->m_PathEndAction = ToIntSingle(value))
INSTANCE_GETTER(TimelineIndex, self->m_TimelineIndex)
INSTANCE_SETTER(TimelineIndex, self->m_TimelineIndex = ToIntSingle(value))
FLOAT_FIELD(TimelinePosition, m_TimelinePosition)
FLOAT_FIELD(TimelineSpeed, m_TimelineSpeed)
INSTANCE_GETTER(TimelineRunning, self->m_bTimelineRunning)
INSTANCE_SETTER(TimelineRunning, self->m_bTimelineRunning = ToBool(value))
INSTANCE_GETTER(TimelineLoop, self->m_bTimelineLoop)
INSTANCE_SETTER(TimelineLoop, self->m_bTimelineLoop = ToBool(value))

// Runner-wide values registered with the instance group.
// The map of the asynchronous event being performed.
bool GV_AsyncLoad(ZVObjectBase*, int32_t, RValue* out)
{
    // This getter and the runner-wide ones after it ignore the object they are called on. They
    // have no instance check and so also answer for the global object or a plain script object,
    // where the getters built by the macro return false.
    SetReal(out, g_AsyncRequests.asyncLoad);
    return true;
}
// The map of the gesture or skeleton animation event being performed, else
// -1.
bool GV_EventData(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_DsTables.eventData);
    return true;
}
// The map of the last in-app purchase event, which stays after it; -1
// before the first.
bool GV_IapData(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_AsyncRequests.iapData);
    return true;
}
// The sample counts the device takes for both its colour and depth formats.
bool GV_DisplayAa(ZVObjectBase*, int32_t, RValue* out)
{
    SetReal(out, g_D3DDisplay.GR_D3D_MultisampleMask);
    return true;
}
// The measured microseconds between the starts of the last two frame steps
// (not the frame clock's fixed step).
bool GV_DeltaTime(ZVObjectBase*, int32_t, RValue* out)
{
    // At a steady 60 steps a second this reads about 16667, so a script divides by 1000000 to get
    // seconds.
    SetReal(out, static_cast<double>(g_FrameTiming.deltaTime));
    return true;
}
// A constant: it reads 1 on every object and is registered without a setter.
bool GV_WebglEnabled(ZVObjectBase*, int32_t, RValue* out) { SetReal(out, 1); return true; }

// Physics: the physics subsystem answers for the instance's body, its world
// and the current contact. Without it no instance has a body: reads give
// undefined and writes report the missing body.
template <PhysicsVariable V>
bool GV_Physics(ZVObjectBase* object, int32_t index, RValue* out)
{
    // The variable is a template argument, so each physics variable gets a function of its own
    // with the plain getter signature. That is how the table can tell them apart without storing
    // extra data for each row.
    CInstance* self = AsInstance(object);
    if (self == nullptr) return false;
    // The hook is tested at each read, so the physics subsystem may be connected after the
    // variables are registered. Its return value is passed on as the getter's own, and the index
    // goes to it without a range check here.
    if (g_PhysicsHooks.getVariable != nullptr) return g_PhysicsHooks.getVariable(V, self, index, out);
    // Releasing the value leaves undefined in out. The read then returns true, since it did
    // succeed and has a value to show, while an object that is no instance returns false and
    // leaves out alone.
    RValue_Release(out);
    return true;
}

// The writing counterpart of GV_Physics, used by the rows whose variables can be set; the rows for
// mass, inertia, contact points and the like have only the getter.
template <PhysicsVariable V>
bool SV_Physics(ZVObjectBase* object, int32_t index, RValue* value)
{
    CInstance* self = AsInstance(object);
    if (self == nullptr) return false;
    if (g_PhysicsHooks.setVariable != nullptr) return g_PhysicsHooks.setVariable(V, self, index, value);
    // The definition is needed for the message alone. The lookup may find none, and the
    // placeholder name then keeps the message from reading m_pName through a null pointer.
    const CObject* definition = Object_Lookup(self->m_ObjectIndex);
    ZVError("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
            definition != nullptr ? definition->m_pName : "<undefined>");
    // Should ZVError come back, the write is reported as not done.
    return false;
}

// The id of the layer the instance is on, -1 when it is on none.
bool GV_Layer(ZVObjectBase* object, int32_t, RValue* out)
{
    const CInstance* self = AsInstance(object);
    if (self == nullptr) return false;
    // The flag is tested before the stored id is trusted to name a layer, and the room before it
    // is searched. The setter below stores the id it was asked for even when the room has no such
    // layer; a later read then finds nothing here and gives -1 instead of repeating that id.
    const CLayer* layer = self->m_bOnLayer && CurrentRoom != nullptr ? CurrentRoom->FindLayerById(self->m_LayerID) : nullptr;
    // A layer on its way out counts as no layer, although the room can still find it by its id.
    SetReal(out, layer != nullptr && !layer->m_beingDestroyed ? layer->m_id : -1);
    return true;
}
INSTANCE_SETTER(Layer, {
    const double r = std::trunc(RealOf(value));
    Layer_RemoveInstance(CurrentRoom, self);
    self->m_LayerID = std::isfinite(r) && std::fabs(r) < 2147483647.0 ? static_cast<int32_t>(r) : -1;
    if (CurrentRoom != nullptr)
        if (CLayer* layer = CurrentRoom->FindLayerById(self->m_LayerID)) Layer_AddInstanceToLayer(CurrentRoom, layer, self);
})

} // namespace

// Fills the table from a list of rows. A new variable needs its GV_ function, its SV_ function
// when scripts may write it, and one row here; without the row the functions are never reached by
// name.
void Variable_RegisterInstanceBuiltIns()
{
    using P = PhysicsVariable;
    // One variable: the name scripts use, its getter and its setter. A null setter marks a
    // variable with no writing side here, such as id, object_index or bbox_left.
    struct Row {
        const char* name;
        BuiltinGetter get;
        BuiltinSetter set;
    };
    // The names are string literals and the table is static, so their pointers stay valid for the
    // whole run whether or not the variable table copies them. Rows are registered from top to
    // bottom, which makes their order the registration order; keep it when adding to the list.
    static const Row rows[] = {
        {"x", GV_X, SV_X},
        {"y", GV_Y, SV_Y},
        {"xprevious", GV_Xprevious, SV_Xprevious},
        {"yprevious", GV_Yprevious, SV_Yprevious},
        {"xstart", GV_Xstart, SV_Xstart},
        {"ystart", GV_Ystart, SV_Ystart},
        {"hspeed", GV_Hspeed, SV_Hspeed},
        {"vspeed", GV_Vspeed, SV_Vspeed},
        {"direction", GV_Direction, SV_Direction},
        {"speed", GV_Speed, SV_Speed},
        {"friction", GV_Friction, SV_Friction},
        {"gravity", GV_Gravity, SV_Gravity},
        {"gravity_direction", GV_GravityDirection, SV_GravityDirection},
        {"object_index", GV_ObjectIndex, nullptr},
        {"id", GV_Id, nullptr},
        {"alarm", GV_Alarm, SV_Alarm},
        {"solid", GV_Solid, SV_Solid},
        {"visible", GV_Visible, SV_Visible},
        {"persistent", GV_Persistent, SV_Persistent},
        {"depth", GV_Depth, SV_Depth},
        {"bbox_left", GV_BboxLeft, nullptr},
        {"bbox_right", GV_BboxRight, nullptr},
        {"bbox_top", GV_BboxTop, nullptr},
        {"bbox_bottom", GV_BboxBottom, nullptr},
        {"sprite_index", GV_SpriteIndex, SV_SpriteIndex},
        {"image_index", GV_ImageIndex, SV_ImageIndex},
        {"image_single", GV_ImageSingle, SV_ImageSingle},
        {"image_number", GV_ImageNumber, nullptr},
        {"sprite_width", GV_SpriteWidth, nullptr},
        {"sprite_height", GV_SpriteHeight, nullptr},
        {"sprite_xoffset", GV_SpriteXoffset, nullptr},
        {"sprite_yoffset", GV_SpriteYoffset, nullptr},
        {"image_xscale", GV_ImageXscale, SV_ImageXscale},
        {"image_yscale", GV_ImageYscale, SV_ImageYscale},
        {"image_angle", GV_ImageAngle, SV_ImageAngle},
        {"image_alpha", GV_ImageAlpha, SV_ImageAlpha},
        {"image_blend", GV_ImageBlend, SV_ImageBlend},
        {"image_speed", GV_ImageSpeed, SV_ImageSpeed},
        {"mask_index", GV_MaskIndex, SV_MaskIndex},
        {"path_index", GV_PathIndex, nullptr},
        {"path_position", GV_PathPosition, SV_PathPosition},
        {"path_positionprevious", GV_PathPositionprevious, SV_PathPositionprevious},
        {"path_speed", GV_PathSpeed, SV_PathSpeed},
        {"path_scale", GV_PathScale, SV_PathScale},
        {"path_orientation", GV_PathOrientation, SV_PathOrientation},
        {"path_endaction", GV_PathEndaction, SV_PathEndaction},
        {"timeline_index", GV_TimelineIndex, SV_TimelineIndex},
        {"timeline_position", GV_TimelinePosition, SV_TimelinePosition},
        {"timeline_speed", GV_TimelineSpeed, SV_TimelineSpeed},
        {"timeline_running", GV_TimelineRunning, SV_TimelineRunning},
        {"timeline_loop", GV_TimelineLoop, SV_TimelineLoop},
        {"async_load", GV_AsyncLoad, nullptr},
        {"event_data", GV_EventData, nullptr},
        {"iap_data", GV_IapData, nullptr},
        {"phy_rotation", GV_Physics<P::Rotation>, SV_Physics<P::Rotation>},
        {"phy_position_x", GV_Physics<P::PositionX>, SV_Physics<P::PositionX>},
        {"phy_position_y", GV_Physics<P::PositionY>, SV_Physics<P::PositionY>},
        {"phy_angular_velocity", GV_Physics<P::AngularVelocity>, SV_Physics<P::AngularVelocity>},
        {"phy_linear_velocity_x", GV_Physics<P::LinearVelocityX>, SV_Physics<P::LinearVelocityX>},
        {"phy_linear_velocity_y", GV_Physics<P::LinearVelocityY>, SV_Physics<P::LinearVelocityY>},
        {"phy_speed_x", GV_Physics<P::SpeedX>, SV_Physics<P::SpeedX>},
        {"phy_speed_y", GV_Physics<P::SpeedY>, SV_Physics<P::SpeedY>},
        {"phy_angular_damping", GV_Physics<P::AngularDamping>, SV_Physics<P::AngularDamping>},
        {"phy_linear_damping", GV_Physics<P::LinearDamping>, SV_Physics<P::LinearDamping>},
        {"phy_bullet", GV_Physics<P::Bullet>, SV_Physics<P::Bullet>},
        {"phy_fixed_rotation", GV_Physics<P::FixedRotation>, SV_Physics<P::FixedRotation>},
        {"phy_active", GV_Physics<P::Active>, SV_Physics<P::Active>},
        {"phy_mass", GV_Physics<P::Mass>, nullptr},
        {"phy_inertia", GV_Physics<P::Inertia>, nullptr},
        {"phy_com_x", GV_Physics<P::ComX>, nullptr},
        {"phy_com_y", GV_Physics<P::ComY>, nullptr},
        {"phy_speed", GV_Physics<P::Speed>, nullptr},
        {"phy_dynamic", GV_Physics<P::Dynamic>, nullptr},
        {"phy_kinematic", GV_Physics<P::Kinematic>, nullptr},
        {"phy_sleeping", GV_Physics<P::Sleeping>, nullptr},
        {"phy_position_xprevious", GV_Physics<P::PositionXPrevious>, nullptr},
        {"phy_position_yprevious", GV_Physics<P::PositionYPrevious>, nullptr},
        {"phy_collision_points", GV_Physics<P::CollisionPoints>, nullptr},
        {"phy_collision_x", GV_Physics<P::CollisionX>, nullptr},
        {"phy_collision_y", GV_Physics<P::CollisionY>, nullptr},
        {"phy_col_normal_x", GV_Physics<P::ColNormalX>, nullptr},
        {"phy_col_normal_y", GV_Physics<P::ColNormalY>, nullptr},
        {"display_aa", GV_DisplayAa, nullptr},
        {"delta_time", GV_DeltaTime, nullptr},
        {"webgl_enabled", GV_WebglEnabled, nullptr},
        {"layer", GV_Layer, SV_Layer},
    };
    // The physics rows are registered even when no physics subsystem is connected, so their names
    // exist in every game and GV_Physics and SV_Physics decide at each call what to answer.
    for (const Row& row : rows) Variable_AddBuiltIn(row.name, row.get, row.set);
}
