/*
 * Implements the action_* functions that a game's events call for motion, instances, sprites,
 * sounds, rooms, timelines, questions, score, drawing and particles. InitActionFunctions registers
 * the bodies by name; a body reads its arguments from the RValue array, then does the work itself
 * or hands plain values to a ZVTESL_ entry. Many of them share Action_Relative, which
 * action_set_relative sets and which turns a position into an offset from the caller, or a value
 * into an addition to the current one. The particle actions share one system and two slot tables,
 * filled as the actions need them.
 */
#include "runner/builtins/game/action_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/shell/blocking_message.h"
#include "platform/shell/shell_services.h"
#include "runner/objects/collision_tree.h"
#include "runner/render/debug_overlay_draw.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/session/high_score.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/objects/objects.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/session/saved_game.h"
#include "runner/world/score_state.h"
#include "runner/data/ds_compare.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/file_utils.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/timing.h"
#include "runner/foundation/saturate.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/legacy_sound.h"
#include "runner/assets/background.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/foundation/text_from_value.h"
#include "runner/graphics/primitives.h"
#include "runner/assets/text.h"
#include "runner/input/io_state.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/probes/debugger_link.h"
#include "runner/particles/particles.h"
#include "runner/world/motion_planning.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"
#include "runner/assets/sprite_runtime.h"

using builtin::SetReal;

namespace {

using Args = RValue*;

// Questions answer with the reals 1.0 and 0.0, not with a boolean kind of value.
void SetBool(RValue& result, bool b) { result = RValue_Real(b ? 1.0 : 0.0); }

// Events perform while no room change or game end is pending, or for a
// persistent instance, or in a persistent room.
bool EventsAllowed(const CInstance* instance)
{
    // The instance is read as soon as the game is not in its running state, so the caller must
    // pass a real one. F_ActionInherited, whose self may be null, spells the same test out with a
    // null check.
    return GameStateCode == GAME_STATE_RUNNING || instance->m_bPersistent || Run_RoomPersistent;
}

// The calling instance's offset for coordinate arguments.
float OffsetX(const CInstance* self) { return Action_Relative && self != nullptr ? self->m_X : 0.0f; }
// Both offsets are 0 for a null caller, so actions that need no instance, such as drawing or
// creating, take their coordinates as room positions. With the flag set and a caller at x 100, an
// argument of 16 means 116.
float OffsetY(const CInstance* self) { return Action_Relative && self != nullptr ? self->m_Y : 0.0f; }

// The value setters: the argument, or the current value plus it when
// relative.
template <class T>
T Relative(T current, T value)
{
    // A friction of 0.5 with an argument of 0.25 becomes 0.75 when relative and 0.25 otherwise.
    // Score, lives and alarms are integers and do not come through here: they add as unsigned
    // numbers, so that an overflow wraps.
    return Action_Relative ? static_cast<T>(current + value) : value;
}

// An instance holds its motion twice: as horizontal and vertical speed, and as direction and
// speed. Whoever writes one pair must have the other derived from it, or the two would disagree;
// here the changed component gives a new direction and speed.
void SetHSpeed(CInstance* self, float h)
{
    // An unchanged value returns before the derivation, so setting 0 on an instance at rest leaves
    // its direction as it was.
    if (h == self->m_HSpeed) return;
    self->m_HSpeed = h;
    self->UpdateDirectionSpeed();
}

// The vertical twin of SetHSpeed, with the same early return and the same derivation.
void SetVSpeed(CInstance* self, float v)
{
    if (v == self->m_VSpeed) return;
    self->m_VSpeed = v;
    self->UpdateDirectionSpeed();
}

// The other way round: the speed changes and the two components are derived from it and the
// present direction. Because an equal speed returns early, a caller that has just written
// m_Direction must call UpdateHVSpeed itself, as CreateObject and F_ActionSetMotion do.
void SetSpeed(CInstance* self, float speed)
{
    if (speed == self->m_Speed) return;
    self->m_Speed = speed;
    self->UpdateHVSpeed();
}

// A direction brought into 0..360 by whole turns.
float WrapDirection(float direction)
{
    // One remainder instead of repeated turns, so that a huge or infinite
    // direction cannot loop for ever.
    if (!std::isfinite(direction)) return 0.0f;
    // The remainder keeps the sign of the direction, so negative ones need one more turn: 725
    // gives 5 at once, while -90 stays -90 and becomes 270 on the next line.
    double d = std::fmod(static_cast<double>(direction), 360.0);
    if (d < 0.0) d += 360.0;
    // A tiny negative remainder such as -1e-20 becomes exactly 360.0 when the turn is added, and
    // is brought back to 0 here.
    return d >= 360.0 ? 0.0f : static_cast<float>(d);
}

// A box change of a scale or angle field: written when changed, the box
// made dirty and the collision index told.
void SetBoxField(CInstance* self, float* field, float value)
{
    // An equal value costs nothing: the box stays valid and the collision index is not disturbed.
    if (*field == value) return;
    *field = value;
    // The box is not computed here. The dirty flag makes a later reader do it, as MoveRandom does
    // before it uses the edges, so several changes in a row cost one computation.
    self->m_bBBoxDirty = true;
    CollisionTree_MarkMoved(self);
}

// The value's text with '#' turned into line breaks for old-format games;
// the caller frees it with MemoryManager::Free.
char* MessageText(const RValue* value)
{
    // STRING_RValue works on a buffer described by these three, starting from none; the finished
    // text is taken from start, not from cursor, and is owned by the caller.
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    STRING_RValue(&cursor, &start, &capacity, value);
    // Callers read and free the result without a test, so a value that produced no buffer still
    // gets an empty heap string.
    if (start == nullptr) start = ZVStrDup("");
    if (!g_GameHeader.newFormat) String_ConvertHashNewlines(start);
    return start;
}

// Guards each use of a script's slot number as an index into the type and emitter tables; -1 and
// 16 both fail.
bool ParticleSlot(int32_t slot) { return slot >= 0 && slot < kActionParticleSlots; }

// The action particle system, made when there is none.
int32_t ActionParticleSystem()
{
    // The system's existence is asked for each time instead of trusting the stored id, so a system
    // destroyed elsewhere is replaced at the next particle action.
    if (!ParticleSystem_Exists(Action_ParticleSystem)) Action_ParticleSystem = ParticleSystem_Create(-1, true);
    return Action_ParticleSystem;
}

// The slot's particle type, made when the slot holds none; -1 for a slot
// outside 0..15, which the actions ignore.
int32_t ActionParticleType(int32_t slot)
{
    // Checked before anything is made, so a bad slot creates neither a system nor a type.
    if (!ParticleSlot(slot)) return -1;
    ActionParticleSystem();
    // -1 marks an empty slot. The new type's id is stored, so later actions on the same slot go on
    // changing that type instead of making another.
    if (Action_ParticleTypes[slot] < 0) Action_ParticleTypes[slot] = ParticleType_Create();
    return Action_ParticleTypes[slot];
}

// A type slot as the emitters and secondary types name it: the type it
// holds, or -1.
int32_t MappedType(int32_t slot) { return ParticleSlot(slot) ? Action_ParticleTypes[slot] : -1; }

// The comparisons of the score, lives and health questions.
bool CompareRunValue(double current, double value, int32_t operation)
{
    // 1 asks for less, 2 for greater, and any other number for equal. With a score of 10 and a
    // value of 20, operation 1 is true and 0 is false.
    if (operation == 1) return current < value;
    if (operation == 2) return current > value;
    return current == value;
}

// Creation shared by the creating actions: the instance, the optional
// motion, its Pre-Create and Create events, its created flag.
CInstance* CreateObject(int32_t object, float x, float y, const float* speed, const float* direction)
{
    // An unknown object is reported and gives null, before the room is touched.
    if (Object_Lookup(object) == nullptr) {
        char message[96];
        std::snprintf(message, sizeof message, "Creating instance for non-existing object: %d", object);
        Error_Report(message, false);
        return nullptr;
    }
    CInstance* instance = Room_CreateInstance(x, y, object);
    if (instance == nullptr) return nullptr;
    // speed and direction come as a pair: both null for no motion, or both set. Only speed is
    // tested, so a caller must not pass one without the other.
    if (speed != nullptr) {
        SetSpeed(instance, *speed);
        instance->m_Direction = WrapDirection(*direction);
        // Needed after SetSpeed, which worked with the old direction or returned early on an equal
        // speed. For speed 4 and direction 90 the right components exist only after this call.
        instance->UpdateHVSpeed();
    }
    // The test is repeated for each event because the Pre-Create code can itself end the game or
    // ask for another room; the Create event is then left out unless the instance or the room is
    // persistent.
    if (EventsAllowed(instance)) PerformEvent(instance, instance, object, EVENT_PRECREATE, 0);
    if (EventsAllowed(instance)) PerformEvent(instance, instance, object, EVENT_CREATE, 0);
    // Set even when both events were left out, so the flag says that creation is over, not that
    // the events ran.
    instance->m_bCreated = true;
    return instance;
}

// True when v lies within 0.001 of a multiple of snap (always for a snap of
// 0 or less).
bool Aligned(float v, float snap)
{
    // Written as a negated comparison so that a snap that is not a number also counts as aligned,
    // instead of reaching the division.
    if (!(snap > 0.0f)) return true;
    // For a snap of 16, 31.9995 is nearest to 32 and differs by about 0.0005, so it is aligned; 35
    // is also nearest to 32 but differs by 3, so it is not.
    return std::fabs(v - std::nearbyint(v / snap) * snap) < 0.001;
}

// Tries up to 99 random positions and takes the first one that is free. When none is, the instance
// stays where it was and nothing is reported, so the cost is bounded in a crowded room.
void MoveRandom(CInstance* self, float hsnap, float vsnap)
{
    const int32_t roomWidth = Room_CurrentWidth();
    const int32_t roomHeight = Room_CurrentHeight();
    int32_t xLow = 0, xHigh = roomWidth, yLow = 0, yHigh = roomHeight;
    // With a sprite or a mask there is a box to keep inside the room, so the ranges are narrowed
    // by how far its edges lie from the origin. Without either, the origin may fall anywhere in
    // the room.
    if (Sprite_Data(self->m_SpriteIndex) != nullptr || Sprite_Data(self->m_MaskIndex) != nullptr) {
        // The edges are read directly below, so a box made dirty by an earlier change has to be
        // brought up to date first.
        if (self->m_bBBoxDirty) self->ComputeBoundingBox(true);
        // For x 100, a box from 84 to 116 and a room 640 wide, the low end is 16 and the high end
        // 640 + 100 - 116 = 624, which keeps both edges in the room.
        xLow = static_cast<int32_t>(std::lround(self->m_X - self->m_BBoxLeft));
        xHigh = static_cast<int32_t>(std::lround(roomWidth + self->m_X - self->m_BBoxRight));
        yLow = static_cast<int32_t>(std::lround(self->m_Y - self->m_BBoxTop));
        yHigh = static_cast<int32_t>(std::lround(roomHeight + self->m_Y - self->m_BBoxBottom));
    }
    // An empty range keeps its low end instead of dividing by zero.
    auto pick = [](int32_t low, int32_t high, float snap) {
        // The difference is taken in 64 bits so that it cannot overflow, and its size is used, so
        // a box wider than the room still gives a usable span.
        const uint32_t span = static_cast<uint32_t>(std::abs(static_cast<int64_t>(high) - low));
        // Drawn even when the span is 0, so each try uses up two random numbers whatever the
        // ranges are.
        const uint32_t r = Random_Next();
        // The low end can be chosen and the high end cannot: 16 to 624 has a span of 608 and gives
        // 16 to 623.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(low) + (span != 0 ? r % span : 0u));
        const int32_t step = SaturateToInt32(snap);
        // Rounds down to a multiple of the step: 100 with a step of 32 gives 96, and -5 gives -32,
        // because floor goes down for negatives too. A step of 0 or less leaves the value alone.
        if (step > 0) v = SaturateToInt32(step * std::floor(static_cast<double>(v) / step));
        return static_cast<float>(v);
    };
    for (int tries = 0; tries < 99; ++tries) {
        const float x = pick(xLow, xHigh, hsnap);
        const float y = pick(yLow, yHigh, vsnap);
        if (Command_IsFree(self, x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

// True when the current room is not the one at this position, so position 0 asks whether a
// previous room exists and the last position whether a next one does. An empty order answers true
// before the lookup, which matters because the last position is then -1.
void RoomFlag(RValue& result, int32_t position)
{
    SetBool(result, RoomOrder_Count() == 0 || CurrentRoomIndex != RoomOrder_Get(position));
}

// ---------------------------------------------------------------------------
// The runtime's empty function and the silent stand-ins.

void F_Empty(RValue&, CInstance*, CInstance*, int, Args) {}

void F_ActionCdPlay(RValue&, CInstance*, CInstance*, int, Args args)
{
    Arg_GetInt32(args, 0);
    Arg_GetInt32(args, 1);
}
// Together with F_ActionCdPlaying this tells a game that a disc is there but not playing; both
// answers are fixed.
void F_ActionCdPresent(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(&result, 1.0); }
void F_ActionCdPlaying(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(&result, 0.0); }

// ---------------------------------------------------------------------------
// Motion

void F_ActionSetRelative(RValue&, CInstance*, CInstance*, int, Args args) { Action_Relative = Arg_GetBool(args, 0); }

// The arguments go on unchecked: ZVTESL_action_move tests the pattern first and then the instance,
// so a bad pattern is reported even without a caller.
void F_ActionMove(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const char* directions = Arg_GetString(args, 0);
    const float speed = Arg_GetFloat(args, 1);
    ZVTESL_action_move(self, directions, speed);
}

// Arguments are read before the null test, as in the other motion bodies, so a call without an
// instance reads the same arguments and then does nothing.
void F_ActionSetMotion(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float direction = Arg_GetFloat(args, 0), speed = Arg_GetFloat(args, 1);
    if (self == nullptr) return;
    // Relative here adds a second motion to the present one instead of adding the numbers to
    // direction and speed.
    if (Action_Relative) {
        self->AddMotion(direction, speed);
        return;
    }
    self->m_Direction = WrapDirection(direction);
    // The components follow the new direction at once, since the block below is skipped for an
    // equal speed. An instance moving at 4 in direction 0 that is told 90 and 4 is turned by this
    // call alone.
    self->UpdateHVSpeed();
    if (speed != self->m_Speed) {
        self->m_Speed = speed;
        self->UpdateHVSpeed();
    }
}

void F_ActionSetHSpeed(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float h = Arg_GetFloat(args, 0);
    if (self != nullptr) SetHSpeed(self, Relative(self->m_HSpeed, h));
}

void F_ActionSetVSpeed(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float v = Arg_GetFloat(args, 0);
    if (self != nullptr) SetVSpeed(self, Relative(self->m_VSpeed, v));
}

void F_ActionSetGravity(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float direction = Arg_GetFloat(args, 0), gravity = Arg_GetFloat(args, 1);
    if (self != nullptr) ZVTESL_action_set_gravity(self, direction, gravity);
}

void F_ActionSetFriction(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float friction = Arg_GetFloat(args, 0);
    // Friction has no second form to keep in step, so it is written directly.
    if (self != nullptr) self->m_Friction = Relative(self->m_Friction, friction);
}

void F_ActionMovePoint(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), speed = Arg_GetFloat(args, 2);
    if (self != nullptr) ZVTESL_action_move_point(self, x, y, speed);
}

void F_ActionMoveTo(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // The caller's own position is the base when relative: from (100, 50), arguments 16 and -8
    // lead to (116, 42).
    if (self != nullptr) self->SetPosition(x + OffsetX(self), y + OffsetY(self));
}

void F_ActionMoveStart(RValue&, CInstance* self, CInstance*, int, Args)
{
    // Goes to the stored start position whether or not Action_Relative is set.
    if (self != nullptr) self->SetPosition(self->m_XStart, self->m_YStart);
}

void F_ActionMoveRandom(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float hsnap = Arg_GetFloat(args, 0), vsnap = Arg_GetFloat(args, 1);
    if (self != nullptr) MoveRandom(self, hsnap, vsnap);
}

void F_ActionWrap(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t direction = Arg_GetInt32(args, 0);
    if (self == nullptr) return;
    // The first flag is on for choices 0 and 2 and the second for 1 and 2. Any other choice leaves
    // both off, and the command is still called.
    Command_MoveWrap(self, direction == 0 || direction == 2, direction == 1 || direction == 2,
                     static_cast<float>(Room_CurrentWidth()), static_cast<float>(Room_CurrentHeight()));
}

void F_ActionReverseXDir(RValue&, CInstance* self, CInstance*, int, Args)
{
    if (self != nullptr) ZVTESL_action_reverse_xdir(self);
}

void F_ActionReverseYDir(RValue&, CInstance* self, CInstance*, int, Args)
{
    if (self != nullptr) ZVTESL_action_reverse_ydir(self);
}

void F_ActionMoveContact(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float direction = Arg_GetFloat(args, 0), maxDistance = Arg_GetFloat(args, 1);
    const bool all = Arg_GetBool(args, 2);
    if (self != nullptr) Command_MoveContact(self, direction, maxDistance, all);
}

void F_ActionBounce(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const bool precise = Arg_GetBool(args, 0), all = Arg_GetBool(args, 1);
    if (self != nullptr) Command_MoveBounce(self, precise, all);
}

void F_ActionPathPosition(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float position = Arg_GetFloat(args, 0);
    if (self == nullptr) return;
    const float p = Relative(self->m_PathPosition, position);
    // The position is a fraction of the path and is held between 0 and 1 after the addition: 0.75
    // plus 0.5 ends at 1, not at 1.25.
    self->m_PathPosition = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p);
}

void F_ActionPathSpeed(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float speed = Arg_GetFloat(args, 0);
    if (self != nullptr) self->m_PathSpeed = Relative(self->m_PathSpeed, speed);
}

void F_ActionLinearStep(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), step = Arg_GetFloat(args, 2);
    const bool all = Arg_GetBool(args, 3);
    // The coordinates go on as read, because the typed entry adds the caller's offset; adding it
    // here as well would count it twice.
    if (self != nullptr) ZVTESL_action_linear_step(self, x, y, step, all);
}

void F_ActionPotentialStep(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), step = Arg_GetFloat(args, 2);
    // Only a positive number switches this on, so -1 counts as off.
    const bool all = Arg_GetInt32(args, 3) > 0;
    // This one calls the motion code directly, with no typed entry between, so the offset is added
    // here.
    if (self != nullptr) Motion_PotentialStep(self, x + OffsetX(self), y + OffsetY(self), step, -3, all);
}

// ---------------------------------------------------------------------------
// Instances

void F_ActionKillObject(RValue&, CInstance* self, CInstance*, int, Args) { Action_KillObject(self); }

void F_ActionCreateObject(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t object = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    // The relative offset is added by the typed entry, so x and y go on as read.
    ZVTESL_action_create_object(self, object, x, y);
}

void F_ActionCreateObjectMotion(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t object = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const float speed = Arg_GetFloat(args, 3), direction = Arg_GetFloat(args, 4);
    ZVTESL_action_create_object_motion(self, object, x, y, speed, direction);
}

// Creates one object picked at random from four candidates, some of which may name no object.
void F_ActionCreateObjectRandom(RValue&, CInstance* self, CInstance*, int, Args args)
{
    int32_t objects[4];
    for (int i = 0; i < 4; ++i) objects[i] = Arg_GetInt32(args, i);
    const float x = Arg_GetFloat(args, 4), y = Arg_GetFloat(args, 5);
    bool any = false;
    for (int32_t object : objects) any = any || Object_Lookup(object) != nullptr;
    // Without this return the loop below could not end when none of the four exists.
    if (!any) return;
    int32_t object;
    // Draws again after a missing candidate instead of moving on to its neighbour, so the
    // remaining ones keep equal chances. An object listed twice is twice as likely.
    do object = objects[Random_Int(4)];
    while (Object_Lookup(object) == nullptr);
    // The two null pointers tell CreateObject to leave the new instance's motion alone.
    CreateObject(object, x + OffsetX(self), y + OffsetY(self), nullptr, nullptr);
}

void F_ActionKillPosition(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // Works without a caller too: OffsetX and OffsetY then add nothing.
    Command_PositionDestroy(x + OffsetX(self), y + OffsetY(self));
}

// ---------------------------------------------------------------------------
// Sprites

void F_ActionSetSprite(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    const float scale = Arg_GetFloat(args, 1);
    if (self == nullptr) return;
    Command_SetSprite(self, sprite);
    // A scale of 0 or less means "keep the present scale". A positive one goes to both axes
    // through SetBoxField, so the bounding box follows.
    if (scale > 0.0f) {
        SetBoxField(self, &self->m_ImageXScale, scale);
        SetBoxField(self, &self->m_ImageYScale, scale);
    }
}

void F_ActionSpriteSet(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    const float subimage = Arg_GetFloat(args, 1), speed = Arg_GetFloat(args, 2);
    if (self == nullptr) return;
    Command_SetSprite(self, sprite);
    self->m_ImageSpeed = speed;
    // A negative subimage leaves m_ImageIndex as it stands after the sprite change. This comes
    // last, so that a frame the caller did choose is the one that stays.
    if (subimage >= 0.0f) self->m_ImageIndex = subimage;
}

void F_ActionSpriteTransform(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float xscale = Arg_GetFloat(args, 0), yscale = Arg_GetFloat(args, 1), angle = Arg_GetFloat(args, 2);
    const int32_t mirror = Arg_GetInt32(args, 3);
    if (self == nullptr) return;
    SetBoxField(self, &self->m_ImageXScale, xscale);
    SetBoxField(self, &self->m_ImageYScale, yscale);
    SetBoxField(self, &self->m_ImageAngle, angle);
    // 1 mirrors across x, 2 across y and 3 both. The sign is applied to the argument, not to the
    // field, so repeating the action with the same arguments does not flip the image back: a scale
    // of 2 with mirror 3 ends at -2 each time.
    if (mirror == 1 || mirror == 3) SetBoxField(self, &self->m_ImageXScale, -xscale);
    if (mirror == 2 || mirror == 3) SetBoxField(self, &self->m_ImageYScale, -yscale);
}

void F_ActionSpriteColor(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t colour = Arg_GetInt32(args, 0);
    const float alpha = Arg_GetFloat(args, 1);
    if (self == nullptr) return;
    // Colour and alpha do not change the bounding box, so they skip SetBoxField.
    self->m_ImageBlend = colour;
    self->m_ImageAlpha = alpha;
}

// ---------------------------------------------------------------------------
// Sounds: through the audio engine when the game chose it, else through the
// legacy sound table (a sound is prepared at its first use).

namespace {

CSound* LegacySoundPrepared(int32_t index)
{
    CSound* sound = Sound_Data(index);
    // A negative slot marks a sound that has not been prepared. A missing sound comes back as
    // null, which the callers report.
    if (sound != nullptr && sound->m_HardwareSlot < 0) sound->Prepare();
    return sound;
}

} // namespace

void F_ActionSound(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The choice between the audio engine and the legacy table is made in ZVTESL_action_sound.
    const int32_t sound = Arg_GetInt32(args, 0);
    const bool loop = Arg_GetBool(args, 1);
    ZVTESL_action_sound(sound, loop);
}

void F_ActionEndSound(RValue&, CInstance*, CInstance*, int, Args args)
{
    ZVTESL_action_end_sound(Arg_GetInt32(args, 0));
}

void F_ActionIfSound(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    bool playing;
    if (g_Options.newAudio) {
        playing = Audio_IsPlaying(index);
    } else {
        // Uses Sound_Data and not LegacySoundPrepared, so that a question does not prepare a
        // sound. A missing sound answers 0 without an error, unlike playing or stopping one.
        const CSound* sound = Sound_Data(index);
        playing = sound != nullptr && Sound_IsPlaying(sound->m_FileName.c_str(), sound->m_HardwareSlot);
    }
    SetReal(&result, playing ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------
// Rooms

void F_ActionIfPreviousRoom(RValue& result, CInstance*, CInstance*, int, Args) { RoomFlag(result, 0); }
void F_ActionIfNextRoom(RValue& result, CInstance*, CInstance*, int, Args)
{
    // The last position; an empty room order makes it -1, which RoomFlag does not look up.
    RoomFlag(result, RoomOrder_Count() - 1);
}

// ---------------------------------------------------------------------------
// Timing

void F_ActionSetAlarm(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t steps = Arg_GetInt32(args, 0), alarm = Arg_GetInt32(args, 1);
    if (self != nullptr) ZVTESL_action_set_alarm(self, steps, alarm);
}

void F_ActionSleep(RValue&, CInstance*, CInstance*, int, Args args)
{
    const double milliseconds = Arg_GetReal(args, 0);
    const bool redraw = Arg_GetBool(args, 1);
    if (redraw) {
        // Draws the room and ends the frame before the wait, so that the picture shown during the
        // sleep is up to date. A new frame is then begun, so drawing done after the sleep in the
        // same event has one to go to.
        Room_Draw();
        Render_EndFrame(true);
        // The new frame begins only while the device is ready (the call
        // itself checks).
        if (g_ProfilerOn) Profiler_Begin(6, 25);
        GR_D3D_BeginFrame();
        if (g_ProfilerOn) Profiler_End();
    }
    // Milliseconds become whole microseconds: 16.6667 gives 16667.
    const double micro = std::nearbyint(milliseconds * 1000.0);
    // A negative or not-a-number time fails the first comparison and sleeps for 0. Times of 9.0e18
    // and more are capped, since converting a double beyond the range of int64_t is undefined.
    Timing_Sleep(micro > 0.0 ? (micro < 9.0e18 ? static_cast<int64_t>(micro) : INT64_MAX) : 0);
}

void F_ActionSetTimeline(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t timeline = Arg_GetInt32(args, 0);
    const float position = Arg_GetFloat(args, 1);
    if (self == nullptr) return;
    // Starts the timeline straight away and leaves its speed and loop flag alone;
    // F_ActionTimelineSet also sets the loop flag.
    self->m_TimelineIndex = timeline;
    self->m_TimelinePosition = position;
    self->m_bTimelineRunning = true;
}

void F_ActionSetTimelinePosition(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float position = Arg_GetFloat(args, 0);
    // Nothing limits the sum here, so a relative step can leave a position below 0.
    if (self != nullptr) self->m_TimelinePosition = Relative(self->m_TimelinePosition, position);
}

void F_ActionSetTimelineSpeed(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float speed = Arg_GetFloat(args, 0);
    if (self != nullptr) self->m_TimelineSpeed = Relative(self->m_TimelineSpeed, speed);
}

void F_ActionTimelineSet(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t timeline = Arg_GetInt32(args, 0);
    const float position = Arg_GetFloat(args, 1);
    const int32_t start = Arg_GetInt32(args, 2), loop = Arg_GetInt32(args, 3);
    if (self == nullptr) return;
    self->m_TimelineIndex = timeline;
    self->m_TimelinePosition = position;
    // The start argument is a choice, not a flag: 0 starts the timeline and any other value leaves
    // it stopped.
    self->m_bTimelineRunning = start == 0;
    // Only 1 turns looping on; other numbers turn it off.
    self->m_bTimelineLoop = loop == 1;
}

void F_ActionTimelineStart(RValue&, CInstance* self, CInstance*, int, Args)
{
    if (self != nullptr) self->m_bTimelineRunning = true;
}

void F_ActionTimelinePause(RValue&, CInstance* self, CInstance*, int, Args)
{
    // Keeps the position, so F_ActionTimelineStart carries on from the same place;
    // F_ActionTimelineStop also goes back to 0.
    if (self != nullptr) self->m_bTimelineRunning = false;
}

void F_ActionTimelineStop(RValue&, CInstance* self, CInstance*, int, Args)
{
    if (self == nullptr) return;
    self->m_TimelinePosition = 0.0f;
    self->m_bTimelineRunning = false;
}

// ---------------------------------------------------------------------------
// Game and information

void F_ActionMessage(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The text belongs to this function from here on and is freed once the box has closed.
    char* text = MessageText(&args[0]);
    UWP_ShowBlockingMessage(text);
    MemoryManager::Free(text);
    // Input is cleared after the blocking box, so that keys and clicks used on it are not taken as
    // input to the game.
    IO_Clear();
}

// Shows no information page; what remains of the action is the clearing of input.
void F_ActionShowInfo(RValue&, CInstance*, CInstance*, int, Args) { IO_Clear(); }

// No video is played: the full-screen argument is kept as the splash
// screens' setting, which `splash_set_fullscreen` also sets.
void F_ActionShowVideo(RValue&, CInstance*, CInstance*, int, Args args)
{
    Arg_GetString(args, 0);
    SplashFullScreenSetting = Arg_GetBool(args, 1);
    Arg_GetBool(args, 2);
    IO_Clear();
}

// The shared checks of the replace actions: the resource exists and the
// file is in the bundle or the save area.
bool ReplaceAllowed(bool exists, const char* file)
{
    if (!exists) {
        Error_Report("Trying to replace non-existing resource.", false);
        return false;
    }
    // A null name counts as a missing file. Either place is enough, so a file that exists only in
    // the save area is accepted.
    if (file == nullptr || (!LoadSave_BundleFileExists(file) && !LoadSave_SaveFileExists(file))) {
        Error_Report("File does not exist.", false);
        return false;
    }
    return true;
}

void F_ActionReplaceSprite(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    const char* file = Arg_GetString(args, 1);
    const int32_t frames = Arg_GetInt32(args, 2);
    const CSprite* s = Sprite_Data(sprite);
    // This check also protects the call below: a null sprite makes ReplaceAllowed return false, so
    // s is not read.
    if (!ReplaceAllowed(s != nullptr, file)) return;
    // The sprite keeps its own flags and origin.
    Sprite_Replace(sprite, file, frames, s->m_Precise != 0, s->m_Transparent != 0, s->m_Smooth != 0,
                   s->m_Preload != 0, s->m_XOrigin, s->m_YOrigin);
}

void F_ActionReplaceSound(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t sound = Arg_GetInt32(args, 0);
    const char* file = Arg_GetString(args, 1);
    const CSound* s = Sound_Data(sound);
    if (!ReplaceAllowed(s != nullptr, file)) return;
    // The kind and preload setting come from the present record, so the new file takes them over.
    Sound_Replace(sound, file, s->m_Kind, s->m_Preload);
}

void F_ActionReplaceBackground(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t background = Arg_GetInt32(args, 0);
    const char* file = Arg_GetString(args, 1);
    const CBackground* b = Background_Data(background);
    if (!ReplaceAllowed(b != nullptr, file)) return;
    // As with sprites, the resource keeps its own flags: a script can change the picture here but
    // not the transparency, smoothing or preload setting.
    Background_Replace(background, file, b->m_Transparent, b->m_Smooth, b->m_Preload);
}

void F_ActionSnapshot(RValue&, CInstance*, CInstance*, int, Args args)
{
    Command_SaveScreen(Arg_GetString(args, 0));
}

void F_ActionFullscreen(RValue&, CInstance*, CInstance*, int, Args args)
{
    ZVTESL_action_fullscreen(Arg_GetInt32(args, 0));
}

void F_ActionSetCursor(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    const int32_t show = Arg_GetInt32(args, 1);
    // Goes through the setter of the built-in variable, so the action has the same effect as a
    // script assigning cursor_sprite. A name that is not found, or a variable without a setter,
    // leaves the sprite as it was.
    const int32_t id = Variable_BuiltinFind("cursor_sprite");
    if (id >= 0 && g_BuiltinVariables[id].setter != nullptr) {
        RValue value = RValue_Real(sprite);
        g_BuiltinVariables[id].setter(nullptr, 0, &value);
    }
    g_Options.showCursor = show > 0;
    // For a whole number, below 1 is the opposite of above 0, so the stored option and the cursor
    // that is set agree.
    Graphics_SetCursor(show < 1 ? -1 : 0);
}

void F_ActionWebpage(RValue&, CInstance*, CInstance*, int, Args args)
{
    Arg_GetString(args, 0);
    Error_Report("Failed to open the webpage.", false);
}

// ---------------------------------------------------------------------------
// Questions

void F_ActionIfEmpty(RValue& result, CInstance* self, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const bool onlySolid = Arg_GetBool(args, 2);
    if (self == nullptr) return SetReal(&result, 0.0);
    const float px = x + OffsetX(self), py = y + OffsetY(self);
    // The solid-only form tests for solid instances alone through Command_IsFree; the other form
    // asks whether the place is empty of instances.
    SetBool(result, onlySolid ? Command_IsFree(self, px, py) : Command_IsEmpty(self, px, py));
}

void F_ActionIfCollision(RValue& result, CInstance* self, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const bool onlySolid = Arg_GetBool(args, 2);
    // A null caller answers 0 here as it does in F_ActionIfEmpty, although the two give opposite
    // answers for a real instance.
    if (self == nullptr) return SetReal(&result, 0.0);
    const float px = x + OffsetX(self), py = y + OffsetY(self);
    SetBool(result, !(onlySolid ? Command_IsFree(self, px, py) : Command_IsEmpty(self, px, py)));
}

// The value is the answer and is copied as it is, without being turned into 1 or 0.
void F_ActionIf(RValue& result, CInstance*, CInstance*, int, Args args) { RValue_Copy(&result, &args[0]); }

void F_ActionIfNumber(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t object = Arg_GetTarget(args, 0), number = Arg_GetInt32(args, 1);
    const int32_t operation = Arg_GetInt32(args, 2);
    SetBool(result, ZVTESL_action_if_number(object, number, operation));
}

void F_ActionIfObject(RValue& result, CInstance* self, CInstance*, int, Args args)
{
    const int32_t object = Arg_GetTarget(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    if (self == nullptr) return SetReal(&result, 0.0);
    // Asks about one object at the place the caller would take up; the instance found is not
    // handed on, just the fact that there is one.
    SetBool(result, Command_InstancePlace(self, x + OffsetX(self), y + OffsetY(self), object, nullptr) != nullptr);
}

// No question is shown. The text is built and freed at once, input is cleared as after a real box,
// and the answer is 0.
void F_ActionIfQuestion(RValue& result, CInstance*, CInstance*, int, Args args)
{
    MemoryManager::Free(MessageText(&args[0]));
    IO_Clear();
    SetReal(&result, 0.0);
}

// True about once in the given number of sides.
void F_ActionIfDice(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double sides = Arg_GetReal(args, 0);
    // One side or fewer is a certain yes, which also keeps a zero or negative range away from
    // Random_Int.
    if (sides <= 1.0) return SetReal(&result, 1.0);
    // Counting in thousandths lets a die have a fraction of a side: 2.5 becomes 2500.
    const double range = std::nearbyint(sides * 1000.0);
    // The range is capped at the largest int32_t; a value that is not a number also fails the
    // comparison and gets the cap.
    const int32_t n = range < 2147483647.0 ? static_cast<int32_t>(range) : 2147483647;
    // For 6 sides the draw is from 0 to 5999 and 0 to 1000 count as a hit: 1001 of 6000, or about
    // 0.167.
    SetBool(result, Random_Int(n) < 1001u);
}

void F_ActionIfMouse(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t button = Arg_GetInt32(args, 0);
    // Buttons 1 to 3 are entries 0 to 2 of the input arrays. Pressed is tested beside held, so a
    // click that was released again within the step still counts.
    if (button >= 1 && button <= 3) {
        const int i = button - 1;
        return SetBool(result, g_InputState.mouseHeld[i] || g_InputState.mousePressed[i]);
    }
    // Any other number asks whether none of the three buttons is held; presses are not looked at.
    SetBool(result, !g_InputState.mouseHeld[0] && !g_InputState.mouseHeld[1] && !g_InputState.mouseHeld[2]);
}

void F_ActionIfVariable(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const int32_t operation = Arg_GetInt32(args, 2);
    // The two values go on unconverted, so the comparison sees their own kinds and not numbers
    // made from them.
    SetBool(result, ZVTESL_action_if_variable(&args[0], &args[1], operation));
}

// ---------------------------------------------------------------------------
// Code

void F_ActionExecuteScript(RValue& result, CInstance* self, CInstance* other, int, Args args)
{
    const int32_t script = Arg_GetInt32(args, 0);
    // Argument 0 is the script, and arguments 1 to 5 are copied because the callee releases what
    // it gets; passing args itself would release values that still belong to the caller.
    RValue copies[5];
    for (int i = 0; i < 5; ++i) {
        // Gives the slot a valid value before RValue_Copy writes to it.
        copies[i] = RValue_Undefined();
        RValue_Copy(&copies[i], &args[i + 1]);
    }
    // The script releases the copies it is given.
    Script_Perform(script, self, other, 5, &result, copies);
    // An error raised in the script is reported again from here, with the last error's text or an
    // empty one when there is none.
    if (ErrorFlag) {
        const char* text = ErrorLast != nullptr ? ErrorLast->m_thing : nullptr;
        Error_Report(text != nullptr ? text : "", false);
    }
}

// Runs the parent object's version of the event that is now running, with the same type, subtype,
// self and other.
void F_ActionInherited(RValue&, CInstance* self, CInstance* other, int, Args)
{
    // Starts from the object whose event is running and not from the instance's own object, so the
    // call climbs from the code that made it. For a child inheriting from its parent, the parent's
    // code can in turn go on to the grandparent.
    const CObject* object = Object_Lookup(Event_CurrentObject);
    if (object == nullptr || object->m_ParentIndex < 0) return;
    const int32_t type = Event_CurrentType;
    // A clean-up event is not passed on while an error is pending.
    if (type == EVENT_CLEANUP && ErrorFlag) return;
    // The rule of EventsAllowed, with a null self counted as not persistent.
    if (GameStateCode != GAME_STATE_RUNNING && !Run_RoomPersistent && (self == nullptr || !self->m_bPersistent)) return;
    // While a room change or game end is pending, persistence is not enough: only these five event
    // types are still inherited and the rest are dropped.
    if (GameStateCode != GAME_STATE_RUNNING && type != EVENT_CREATE && type != EVENT_DESTROY && type != EVENT_ALARM &&
        type != EVENT_OTHER && type != EVENT_PRECREATE)
        return;
    PerformEvent(self, other, object->m_ParentIndex, type, Event_CurrentSubtype);
}

// ---------------------------------------------------------------------------
// Score, lives and health

void F_ActionSetScore(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t value = Arg_GetInt32(args, 0);
    // The addition is done on unsigned numbers because signed overflow is undefined; 2147483647
    // plus 1 wraps to -2147483648.
    Run_ScoreState.score = Action_Relative ? static_cast<int32_t>(static_cast<uint32_t>(Run_ScoreState.score) +
                                                                  static_cast<uint32_t>(value))
                                           : value;
}

void F_ActionIfScore(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double value = Arg_GetReal(args, 0);
    // The score is compared as a double, so a fraction in the argument counts: a score of 10 is
    // less than 10.5.
    SetBool(result, CompareRunValue(Run_ScoreState.score, value, Arg_GetInt32(args, 1)));
}

void F_ActionSetLife(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t value = Arg_GetInt32(args, 0);
    // The sum wraps as for the score, but lives are stored through Run_SetLives and not written
    // into Run_ScoreState here; a direct write would bypass that function.
    Run_SetLives(Action_Relative ? static_cast<int32_t>(static_cast<uint32_t>(Run_ScoreState.lives) +
                                                        static_cast<uint32_t>(value))
                                 : value);
}

void F_ActionIfLife(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double value = Arg_GetReal(args, 0);
    SetBool(result, CompareRunValue(Run_ScoreState.lives, value, Arg_GetInt32(args, 1)));
}

void F_ActionSetHealth(RValue&, CInstance*, CInstance*, int, Args args)
{
    const double value = Arg_GetReal(args, 0);
    // Health is a double, so the template does the addition: 80 with a relative -30 gives 50. The
    // sum is not limited here before Run_SetHealth gets it.
    Run_SetHealth(Relative(Run_ScoreState.health, value));
}

void F_ActionIfHealth(RValue& result, CInstance*, CInstance*, int, Args args)
{
    const double value = Arg_GetReal(args, 0);
    SetBool(result, CompareRunValue(Run_ScoreState.health, value, Arg_GetInt32(args, 1)));
}

// The slot owns one reference: the old string is given up and the new one kept in its place. The
// release comes first, so text must not point into the slot's old string. A null text becomes an
// empty caption.
void SetCaption(RefString** slot, const char* text)
{
    RefString_Release(*slot);
    *slot = RefString::FromText(text != nullptr ? text : "");
}

void F_ActionSetCaption(RValue&, CInstance*, CInstance*, int, Args args)
{
    // The arguments come in three pairs of a show flag and a caption: 0 and 1 for the score, 2 and
    // 3 for lives, 4 and 5 for health.
    Run_ScoreState.showScore = Arg_GetInt32(args, 0) != 0;
    SetCaption(&Run_ScoreState.captionScore, Arg_GetString(args, 1));
    Run_ScoreState.showLives = Arg_GetInt32(args, 2) != 0;
    SetCaption(&Run_ScoreState.captionLives, Arg_GetString(args, 3));
    Run_ScoreState.showHealth = Arg_GetInt32(args, 4) != 0;
    SetCaption(&Run_ScoreState.captionHealth, Arg_GetString(args, 5));
    Run_ScoreState.captionSet = true;
}

void F_ActionHighscoreClear(RValue&, CInstance*, CInstance*, int, Args) { HighScore_Clear(); }

// ---------------------------------------------------------------------------
// Drawing
//
// The shapes and sprites draw through the graphics core.

void F_ActionDrawSprite(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1);
    const float y = Arg_GetFloat(args, 2);
    const int32_t subimage = Arg_GetInt32(args, 3);
    CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) {
        Error_Report("Trying to draw a non-existing sprite.", false);
        return;
    }
    // A negative subimage shows the instance's own frame.
    const int32_t frame =
        subimage >= 0 || self == nullptr ? subimage : SaturateToInt32(self->m_ImageIndex);
    // Scale 1, angle 0, white and full alpha: the caller's own scale, angle and colour are not
    // applied, just its position when relative and its frame when asked for.
    s->Draw(frame, x + OffsetX(self), y + OffsetY(self), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}

void F_ActionDrawBackground(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t background = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1) + OffsetX(self);
    const float y = Arg_GetFloat(args, 2) + OffsetY(self);
    // Only a positive number asks for tiling; 0 and below draw the background once.
    const bool tiled = Arg_GetInt32(args, 3) > 0;
    CBackground* b = Background_Data(background);
    if (b == nullptr) {
        Error_Report("Trying to draw a non-existing background.", false);
        return;
    }
    if (!tiled) {
        b->DrawExt(x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        return;
    }
    // The tiled form is given the room's width and height as its extent, so the current room
    // decides how far the pattern goes.
    b->DrawTiled(x, y, 1.0f, 1.0f, true, true, 0.0f, 0.0f, static_cast<float>(Room_CurrentWidth()),
                 static_cast<float>(Room_CurrentHeight()), 0xFFFFFF, 1.0f);
}

// The text actions draw the value's text ('#' turned into line breaks in
// legacy data) at the position, relative to the caller when the flag is set.
void F_ActionDrawText(RValue&, CInstance* self, CInstance*, int, Args args)
{
    // MessageText makes a buffer owned by this function, so it must live until the draw call
    // returns and be freed after it.
    char* text = MessageText(&args[0]);
    const float x = Arg_GetFloat(args, 1) + OffsetX(self), y = Arg_GetFloat(args, 2) + OffsetY(self);
    Graphics_DrawText(x, y, text, -1, -1);
    MemoryManager::Free(text);
}

void F_ActionDrawTextTransformed(RValue&, CInstance* self, CInstance*, int, Args args)
{
    // Same text handling and ownership as F_ActionDrawText, with two scales and an angle as the
    // extra arguments.
    char* text = MessageText(&args[0]);
    const float x = Arg_GetFloat(args, 1) + OffsetX(self), y = Arg_GetFloat(args, 2) + OffsetY(self);
    const float xscale = Arg_GetFloat(args, 3), yscale = Arg_GetFloat(args, 4), angle = Arg_GetFloat(args, 5);
    Graphics_DrawTextTransformed(x, y, text, -1, -1, xscale, yscale, angle);
    MemoryManager::Free(text);
}

// The box of a drawing action: arguments 0 to 3, relative to the caller
// when the flag is set.
struct ActionBox {
    // Two corners, not a corner and a size.
    float x1, y1, x2, y2;
};
// Both corners get the caller's offset: from (100, 50), relative arguments 0, 0, 32 and 16 give
// the box 100, 50, 132, 66.
ActionBox ReadBox(const CInstance* self, Args args)
{
    const float dx = OffsetX(self), dy = OffsetY(self);
    return {Arg_GetFloat(args, 0) + dx, Arg_GetFloat(args, 1) + dy, Arg_GetFloat(args, 2) + dx,
            Arg_GetFloat(args, 3) + dy};
}

void F_ActionDrawRectangle(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const ActionBox b = ReadBox(self, args);
    // The fifth argument must be above 0 to set the flag.
    ZVTESL_draw_rectangle(b.x1, b.y1, b.x2, b.y2, Arg_GetInt32(args, 4) > 0);
}

void F_ActionDrawEllipse(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const ActionBox b = ReadBox(self, args);
    // The present drawing colour is passed for both ends of the gradient, which gives an ellipse
    // of one colour.
    const uint32_t colour = g_GraphicsDraw.Graphics_DrawColour;
    // Here any number but 0 sets the flag, so -1 acts differently from the rectangle's action.
    Graphics_DrawEllipse(b.x1, b.y1, b.x2, b.y2, colour, colour, Arg_GetInt32(args, 4) != 0);
}

void F_ActionDrawGradientHor(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const ActionBox b = ReadBox(self, args);
    const uint32_t c1 = Arg_GetUInt32(args, 4), c2 = Arg_GetUInt32(args, 5);
    // The four colours go round the corners from the top left, so c1 takes the left side and c2
    // the right.
    Graphics_DrawRectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c2, c2, c1, false);
}

void F_ActionDrawGradientVert(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const ActionBox b = ReadBox(self, args);
    const uint32_t c1 = Arg_GetUInt32(args, 4), c2 = Arg_GetUInt32(args, 5);
    // The same corner order with the colours paired the other way: c1 along the top and c2 along
    // the bottom.
    Graphics_DrawRectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c1, c2, c2, false);
}

void F_ActionDrawEllipseGradient(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const ActionBox b = ReadBox(self, args);
    const uint32_t c1 = Arg_GetUInt32(args, 4), c2 = Arg_GetUInt32(args, 5);
    // The two colours get the drawing alpha added before this call, while the gradient rectangles
    // pass theirs as read.
    Graphics_DrawEllipse(b.x1, b.y1, b.x2, b.y2, Graphics_WithDrawAlpha(c1), Graphics_WithDrawAlpha(c2), false);
}

void F_ActionDrawLine(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const ActionBox b = ReadBox(self, args);
    Graphics_DrawLine(b.x1, b.y1, b.x2, b.y2);
}

void F_ActionDrawArrow(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const ActionBox b = ReadBox(self, args);
    Graphics_DrawArrow(b.x1, b.y1, b.x2, b.y2, Arg_GetFloat(args, 4));
}

void F_ActionDrawVariable(RValue&, CInstance* self, CInstance*, int, Args args)
{
    // Uses the plain text of the value and not MessageText, so a '#' is drawn as it is in
    // old-format games too. The text may be null, which is drawn as an empty string.
    char* text = Text_FromValue(&args[0]);
    const float x = Arg_GetFloat(args, 1) + OffsetX(self), y = Arg_GetFloat(args, 2) + OffsetY(self);
    Graphics_DrawText(x, y, text != nullptr ? text : "", -1, -1);
    MemoryManager::Free(text);
}

// The caption and a number ("%d") drawn at (x, y): the score or the lives.
void DrawCaptioned(CInstance* self, Args args, int32_t number)
{
    const float x = Arg_GetFloat(args, 0) + OffsetX(self), y = Arg_GetFloat(args, 1) + OffsetY(self);
    const char* caption = Arg_GetString(args, 2);
    char digits[32];
    // 32 bytes are ample: the longest int32_t, -2147483648, takes 11 characters and the
    // terminator.
    std::snprintf(digits, sizeof digits, "%d", number);
    std::string text = caption != nullptr ? caption : "";
    text += digits;
    // Runs after caption and number are joined, in place in the string's own buffer. The caption
    // "Lives: " with 3 is drawn as "Lives: 3".
    if (!g_GameHeader.newFormat) String_ConvertHashNewlines(text.data());
    Graphics_DrawText(x, y, text.c_str(), -1, -1);
}

void F_ActionDrawScore(RValue&, CInstance* self, CInstance*, int, Args args)
{
    DrawCaptioned(self, args, Run_ScoreState.score);
}

void F_ActionDrawLife(RValue&, CInstance* self, CInstance*, int, Args args)
{
    DrawCaptioned(self, args, Run_ScoreState.lives);
}

void F_ActionDrawLifeImages(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const float x = Arg_GetFloat(args, 0) + OffsetX(self);
    const float y = Arg_GetFloat(args, 1) + OffsetY(self);
    CSprite* s = Sprite_Data(Arg_GetInt32(args, 2));
    // A missing sprite draws nothing and reports no error, unlike F_ActionDrawSprite. With lives
    // at 0 or below the loop does not run either; with 3 lives and a width of 16 the images stand
    // at x, x + 16 and x + 32.
    if (s == nullptr) return;
    // One image a life, side by side from (x, y).
    for (int32_t i = 0; i < Run_ScoreState.lives; ++i)
        s->Draw(0, x + static_cast<float>(i) * static_cast<float>(s->m_Width), y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}

// The colours of the health bar's choices: the background's, and per bar
// choice the colours at empty, half and full.
uint32_t HealthBackColour(int32_t choice)
{
    // Choices 0 and 1 both give 0; what tells them apart is the flag that F_ActionDrawHealth sets
    // for any choice but 0.
    static const uint32_t colours[] = {0,        0,        0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                       0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                       0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    // Choices outside 0 to 16 fall back to 0 instead of reading past the table.
    return choice >= 0 && choice < int32_t(std::size(colours)) ? colours[choice] : 0;
}

void HealthBarColours(int32_t choice, uint32_t out[3])
{
    static const uint32_t single[] = {0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                      0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
    // The zeros are the real answer for choice 2 and for choices out of range, and the empty
    // colour of choice 1, so they must be set before the cases.
    out[0] = out[1] = out[2] = 0;
    // The first two choices change colour with the health; from 3 on, one colour serves for empty,
    // half and full.
    if (choice == 0) {
        out[0] = 0x0000FF;
        out[1] = 0x00FFFF;
        out[2] = 0x00FF00;
    } else if (choice == 1) {
        out[1] = 0x808080;
        out[2] = 0xFFFFFF;
    } else if (choice >= 3 && choice < 3 + int32_t(std::size(single))) {
        // Choice 3 is the first entry and 17 the last. The list matches the background's from its
        // third entry on, one number apart: 0x808080 is bar choice 3 but background choice 2.
        out[0] = out[1] = out[2] = single[choice - 3];
    }
}

void F_ActionDrawHealth(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const ActionBox b = ReadBox(self, args);
    const int32_t back = Arg_GetInt32(args, 4);
    uint32_t bar[3];
    HealthBarColours(Arg_GetInt32(args, 5), bar);
    // The health goes in as it stands, narrowed to float.
    Graphics_DrawHealthbar(b.x1, b.y1, b.x2, b.y2, static_cast<float>(Run_ScoreState.health), HealthBackColour(back),
                           bar[0], bar[1], bar[2], 0, back != 0, true);
}

// The table in a 200 x 200 box at the room's centre; the eleven arguments of
// the desktop's table window are not read.
void F_ActionHighscoreShow(RValue&, CInstance*, CInstance*, int, Args)
{
    // In a room of 640 by 480 the centre is (320, 240) and the box runs from (220, 140) to (420,
    // 340).
    const int32_t cx = Room_CurrentWidth() / 2;
    const int32_t cy = Room_CurrentHeight() / 2;
    HighScore_Draw(cx - 100, cy - 100, cx + 100, cy + 100);
}

} // namespace

// Stands outside the unnamed namespace so that other source files can use it, like the shared
// bodies further down.
void F_ActionColor(RValue&, CInstance*, CInstance*, int, Args args)
{
    const uint32_t colour = Arg_GetUInt32(args, 0);
    ZVTESL_draw_set_colour(colour);
}

namespace {

void F_ActionFont(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t font = Arg_GetInt32(args, 0);
    const int32_t alignment = Arg_GetInt32(args, 1);
    // No font object: the built-in font is made current first.
    if (Font_Data(font) == nullptr) Graphics_EnsureDebugFont();
    // -1 selects the built-in font. An id without a font object is not stored, so text drawing
    // does not meet a missing font.
    g_TextDraw.font = Font_Data(font) != nullptr ? font : -1;
    // 1 and 2 are kept and anything else becomes 0. The vertical alignment is left alone.
    g_TextDraw.halign = alignment == 1 || alignment == 2 ? alignment : 0;
}

// ---------------------------------------------------------------------------
// Particles: slots outside 0..15 are ignored.

void F_ActionPartsystCreate(RValue&, CInstance*, CInstance*, int, Args args)
{
    const float depth = Arg_GetFloat(args, 0);
    // An existing system is reused: it is emptied and given the new depth instead of being
    // replaced.
    const int32_t system = ActionParticleSystem();
    ParticleSystem_Clear(system);
    ParticleSystem_SetDepth(system, depth);
    // Marks each slot of both tables as empty, so the type and emitter actions that follow make
    // new ones.
    for (int i = 0; i < kActionParticleSlots; ++i) Action_ParticleTypes[i] = Action_ParticleEmitters[i] = -1;
}

void F_ActionPartsystDestroy(RValue&, CInstance*, CInstance*, int, Args)
{
    if (ParticleSystem_Exists(Action_ParticleSystem)) ParticleSystem_Destroy(Action_ParticleSystem);
    // The next particle action finds no system under -1 and makes a new one.
    Action_ParticleSystem = -1;
}

void F_ActionPartsystClear(RValue&, CInstance*, CInstance*, int, Args)
{
    // Removes the particles but keeps the system and what the slots hold, so emitters and types
    // can be used again at once. Without a system nothing is made.
    if (ParticleSystem_Exists(Action_ParticleSystem)) ParticleSystem_ClearParticles(Action_ParticleSystem);
}

// The type actions: the slot's type is made when the slot holds none; null
// for a slot outside 0..15 (or a type the game destroyed meanwhile).
CParticleType* ActionTypeRecord(int32_t slot) { return ParticleType_Data(ActionParticleType(slot)); }

void F_ActionParttypeCreateOld(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0), shape = Arg_GetInt32(args, 1);
    const float sizeMin = Arg_GetFloat(args, 2), sizeMax = Arg_GetFloat(args, 3);
    const int32_t colour1 = Arg_GetInt32(args, 4), colour2 = Arg_GetInt32(args, 5);
    CParticleType* t = ActionTypeRecord(slot);
    if (t == nullptr) return;
    t->shape = shape;
    // -1 takes away any sprite the type had, so that the shape counts.
    t->sprite = -1;
    t->sizeMin = sizeMin;
    t->sizeMax = sizeMax;
    t->sizeIncrement = t->sizeWiggle = 0.0f;
    // Mode 1 runs from the first colour to the second over a particle's life, as in
    // F_ActionParttypeColor.
    t->colourMode = 1;
    t->colours[0] = colour1;
    t->colours[1] = colour2;
}

void F_ActionParttypeCreate(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0), shape = Arg_GetInt32(args, 1), sprite = Arg_GetInt32(args, 2);
    const float sizeMin = Arg_GetFloat(args, 3), sizeMax = Arg_GetFloat(args, 4), increase = Arg_GetFloat(args, 5);
    CParticleType* t = ActionTypeRecord(slot);
    if (t == nullptr) return;
    t->shape = shape;
    t->sprite = sprite;
    // The sprite settings are put back to fixed values, so a reused slot keeps none from before.
    // Unlike the old form, this action leaves the colours alone; F_ActionParttypeColor sets them.
    t->animate = true;
    t->stretch = t->randomImage = false;
    t->sizeMin = sizeMin;
    t->sizeMax = sizeMax;
    t->sizeIncrement = increase;
    t->sizeWiggle = 0.0f;
}

void F_ActionParttypeColor(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    const bool changing = Arg_GetBool(args, 1);
    const int32_t colour1 = Arg_GetInt32(args, 2), colour2 = Arg_GetInt32(args, 3);
    const float start = Arg_GetFloat(args, 4), end = Arg_GetFloat(args, 5);
    CParticleType* t = ActionTypeRecord(slot);
    if (t == nullptr) return;
    // Changing from the first colour to the second over the life, or each
    // particle a mix of the two.
    t->colourMode = changing ? 1 : 5;
    t->colours[0] = colour1;
    t->colours[1] = colour2;
    t->alpha1 = start;
    // The middle alpha is the mean of the two ends, so the fade is even: 1 and 0 give 1, 0.5 and
    // 0.
    t->alpha2 = (start + end) / 2.0f;
    t->alpha3 = end;
}

void F_ActionParttypeLife(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0), min = Arg_GetInt32(args, 1), max = Arg_GetInt32(args, 2);
    // A slot outside 0 to 15 gives a null record and the action does nothing; an empty slot gets
    // its type here, so a life can be set before a shape.
    if (CParticleType* t = ActionTypeRecord(slot)) {
        t->lifeMin = min;
        t->lifeMax = max;
    }
}

void F_ActionParttypeSpeed(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    const float speedMin = Arg_GetFloat(args, 1), speedMax = Arg_GetFloat(args, 2);
    const float directionMin = Arg_GetFloat(args, 3), directionMax = Arg_GetFloat(args, 4);
    const float friction = Arg_GetFloat(args, 5);
    CParticleType* t = ActionTypeRecord(slot);
    if (t == nullptr) return;
    t->speedMin = speedMin;
    t->speedMax = speedMax;
    // Friction slows a particle down, so it becomes a negative change of speed: 0.1 takes 0.1 off
    // at each step.
    t->speedIncrement = -friction;
    t->speedWiggle = 0.0f;
    t->directionMin = directionMin;
    t->directionMax = directionMax;
    // Any turning or wiggle set on the type before is cleared, so the direction range alone
    // decides.
    t->directionIncrement = t->directionWiggle = 0.0f;
}

void F_ActionParttypeGravity(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    const float amount = Arg_GetFloat(args, 1), direction = Arg_GetFloat(args, 2);
    if (CParticleType* t = ActionTypeRecord(slot)) {
        t->gravityAmount = amount;
        t->gravityDirection = direction;
    }
}

void F_ActionParttypeSecondary(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    // The two secondary slots are looked up and not filled: an empty one gives -1. This happens
    // before the main slot's type is made, so a still empty slot that names itself also gets -1.
    const int32_t stepType = MappedType(Arg_GetInt32(args, 1));
    const int32_t stepNumber = Arg_GetInt32(args, 2);
    const int32_t deathType = MappedType(Arg_GetInt32(args, 3));
    const int32_t deathNumber = Arg_GetInt32(args, 4);
    if (CParticleType* t = ActionTypeRecord(slot)) {
        t->stepType = stepType;
        t->stepNumber = stepNumber;
        t->deathType = deathType;
        t->deathNumber = deathNumber;
    }
}

void F_ActionPartemitCreate(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0), shape = Arg_GetInt32(args, 1);
    // The region's arguments come as two x values and then two y values, not as two corners.
    const float x1 = Arg_GetFloat(args, 2), x2 = Arg_GetFloat(args, 3);
    const float y1 = Arg_GetFloat(args, 4), y2 = Arg_GetFloat(args, 5);
    if (!ParticleSlot(slot)) return;
    const int32_t system = ActionParticleSystem();
    // An emitter is made once for each slot; a further call with the same slot moves and reshapes
    // the one it holds.
    if (Action_ParticleEmitters[slot] < 0) Action_ParticleEmitters[slot] = ParticleEmitter_Create(system);
    ParticleEmitter_Region(system, Action_ParticleEmitters[slot], x1, x2, y1, y2, shape, kDistributionLinear);
}

void F_ActionPartemitDestroy(RValue&, CInstance*, CInstance*, int, Args args)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    if (!ParticleSlot(slot)) return;
    const int32_t system = ActionParticleSystem();
    const int32_t emitter = Action_ParticleEmitters[slot];
    // Existence is checked first, so a slot without an emitter is passed over silently.
    if (ParticleEmitter_Exists(system, emitter)) ParticleEmitter_Destroy(system, emitter);
}

// Burst and stream: the emitter must exist; the type slot is mapped through
// the action types.
void EmitAction(Args args, bool stream)
{
    const int32_t slot = Arg_GetInt32(args, 0);
    const int32_t type = Arg_GetInt32(args, 1);
    const int32_t number = Arg_GetInt32(args, 2);
    if (!ParticleSlot(slot)) return;
    const int32_t system = ActionParticleSystem();
    const int32_t emitter = Action_ParticleEmitters[slot];
    // Emitters are not made on demand as types are, because an emitter has no region until
    // F_ActionPartemitCreate gives it one.
    if (emitter < 0) {
        Error_Report("The particle emitter must first be created.", false);
        return;
    }
    // The script's type number is a slot of the action table, not a particle type's id, so it must
    // be mapped; an empty or invalid slot goes on as -1.
    if (stream) ParticleEmitter_Stream(system, emitter, MappedType(type), number);
    else ParticleEmitter_Burst(system, emitter, MappedType(type), number);
}

void F_ActionPartemitBurst(RValue&, CInstance*, CInstance*, int, Args args) { EmitAction(args, false); }
void F_ActionPartemitStream(RValue&, CInstance*, CInstance*, int, Args args) { EmitAction(args, true); }

// A ready-made effect at the position (relative to the caller when the flag
// is set), below everything or above.
void F_ActionEffect(RValue&, CInstance* self, CInstance*, int, Args args)
{
    const int32_t kind = Arg_GetInt32(args, 0);
    const float x = Arg_GetFloat(args, 1) + OffsetX(self), y = Arg_GetFloat(args, 2) + OffsetY(self);
    const int32_t size = Arg_GetInt32(args, 3), colour = Arg_GetInt32(args, 4);
    const bool below = Arg_GetBool(args, 5);
    Effect_Create(below, kind, x, y, size, colour);
}

} // namespace

// ---------------------------------------------------------------------------
// The bodies the Game family shares

void F_ActionIfAligned(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float hsnap = Arg_GetFloat(args, 0), vsnap = Arg_GetFloat(args, 1);
    // Both axes must be aligned. A snap of 0 leaves its axis out of the question, and a null
    // caller answers 0.
    SetBool(result, self != nullptr && Aligned(self->m_X, hsnap) && Aligned(self->m_Y, vsnap));
}

void F_ActionSnap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float hsnap = Arg_GetFloat(args, 0), vsnap = Arg_GetFloat(args, 1);
    if (self != nullptr) Command_MoveSnap(self, hsnap, vsnap);
}

void F_ActionPath(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t path = Arg_GetInt32(args, 0);
    const float speed = Arg_GetFloat(args, 1);
    const int32_t endAction = Arg_GetInt32(args, 2);
    const bool absolute = Arg_GetBool(args, 3);
    // The flag goes on in the sense the script gave it; the typed entry turns it round.
    if (self != nullptr) ZVTESL_action_path(self, path, speed, endAction, absolute);
}

void F_ActionPathEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    // Clearing the index is what ends the path; its position and speed fields keep their values.
    if (self != nullptr) self->m_PathIndex = -1;
}

void F_ActionChangeObject(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t object = Arg_GetInt32(args, 0);
    const bool performEvents = Arg_GetBool(args, 1);
    ZVTESL_action_change_object(self, object, performEvents);
}

void F_ActionAnotherRoom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Command_RoomGoto(Arg_GetInt32(args, 0));
}
void F_ActionPreviousRoom(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RoomGotoPrevious(); }
void F_ActionNextRoom(RValue&, CInstance*, CInstance*, int, RValue*) { ZVTESL_action_next_room(); }
void F_ActionCurrentRoom(RValue&, CInstance*, CInstance*, int, RValue*) { ZVTESL_room_restart(); }
// Just records the request; the event that made the call goes on running after it.
void F_ActionEndGame(RValue&, CInstance*, CInstance*, int, RValue*) { ZVTESL_action_end_game(); }
void F_ActionRestartGame(RValue&, CInstance*, CInstance*, int, RValue*) { ZVTESL_action_restart_game(); }

void F_ActionSaveGame(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    // A missing name saves nothing and reports nothing; F_ActionLoadGame treats it the same way.
    if (name != nullptr) SaveGame_ToFile(name);
}

void F_ActionLoadGame(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    if (name != nullptr) LoadGame_FromFile(name);
}

// ---------------------------------------------------------------------------
// Typed entries

void ZVTESL_action_move(CInstance* instance, const char* directions, float speed)
{
    // The exact length matters: position runs from 0 to 8 and indexes both the pattern and the
    // table of angles.
    if (directions == nullptr || std::strlen(directions) != 9) {
        Error_Report("Wrong argument to action_move().", false);
        return;
    }
    // A pattern without a '1' must stop here, or the search below would not end. The present
    // motion is then left as it is.
    if (instance == nullptr || std::strchr(directions, '1') == nullptr) return;
    SetSpeed(instance, Relative(instance->m_Speed, speed));
    uint32_t position;
    // Draws until it hits a marked place. In "100000010" places 0 and 7 are marked, so the
    // direction is 225 or 90.
    do position = Random_Next() % 9u;
    while (directions[position] != '1');
    // The pattern is a 3 by 3 pad read from the bottom row up: down-left, down, down-right, then
    // left, centre, right, then the upper row. The 0 at the centre is a filler, since that place
    // is handled apart.
    static constexpr float kDirections[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    // The centre means stop. It overrides the speed set above, even when that was a relative
    // addition.
    if (position == 4) {
        instance->SetDirection(0.0f);
        SetSpeed(instance, 0.0f);
        return;
    }
    instance->SetDirection(kDirections[position]);
}

void ZVTESL_action_set_gravity(CInstance* instance, float direction, float gravity)
{
    if (instance == nullptr) return;
    // Relative adds the two numbers one by one and not as vectors, and the angle is not wrapped:
    // 270 plus 180 is stored as 450.
    instance->m_GravityDirection = Relative(instance->m_GravityDirection, direction);
    instance->m_Gravity = Relative(instance->m_Gravity, gravity);
}

void ZVTESL_action_move_point(CInstance* instance, float x, float y, float speed)
{
    if (instance == nullptr) return;
    // Without the flag x and y are a point in the room; with it they are a motion, not an offset
    // from the caller.
    if (!Action_Relative) {
        Command_MoveTowardsPoint(instance, x, y, speed);
        return;
    }
    SetHSpeed(instance, x);
    SetVSpeed(instance, y);
    // The first two calls fix the direction and this one the length: 3 and 4 with a speed of 10
    // end as components of 6 and 8.
    SetSpeed(instance, speed);
}

void ZVTESL_action_reverse_xdir(CInstance* instance)
{
    // Goes through the setter so that the direction turns with the component: 3 becomes -3, while
    // the vertical speed stays.
    if (instance != nullptr) SetHSpeed(instance, -instance->m_HSpeed);
}

void ZVTESL_action_reverse_ydir(CInstance* instance)
{
    if (instance != nullptr) SetVSpeed(instance, -instance->m_VSpeed);
}

void ZVTESL_action_path(CInstance* instance, int32_t path, float speed, int32_t endAction, bool absolute)
{
    // StartPath takes the opposite sense, so the absolute flag is inverted here.
    if (instance != nullptr) instance->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void ZVTESL_action_linear_step(CInstance* instance, float x, float y, float stepSize, bool checkAll)
{
    if (instance != nullptr)
        Motion_LinearStep(instance, x + OffsetX(instance), y + OffsetY(instance), stepSize, -3, checkAll);
}

void ZVTESL_action_create_object(CInstance* instance, int32_t object, float x, float y)
{
    CreateObject(object, x + OffsetX(instance), y + OffsetY(instance), nullptr, nullptr);
}

void ZVTESL_action_create_object_motion(CInstance* instance, int32_t object, float x, float y, float speed,
                                        float direction)
{
    // The addresses of the parameters are good for the length of the call, and being non-null they
    // tell CreateObject to set a motion.
    CreateObject(object, x + OffsetX(instance), y + OffsetY(instance), &speed, &direction);
}

void ZVTESL_action_change_object(CInstance* instance, int32_t object, bool performEvents)
{
    Command_InstanceChange(instance, object, performEvents);
}

void ZVTESL_instance_change(CInstance* instance, int32_t object, bool performEvents)
{
    Command_InstanceChange(instance, object, performEvents);
}

// Passes a null instance on as it is; there is no check on this side.
void ZVTESL_action_kill_object(CInstance* instance) { Action_KillObject(instance); }

void ZVTESL_action_sound(int32_t index, bool loop)
{
    // The option picks one of two sound systems, and the same test stands in the stop and question
    // actions, so that all three speak to the same one.
    if (g_Options.newAudio) {
        Audio_PlaySimpleSound(index, 1.0f, loop ? 1 : 0);
        return;
    }
    const CSound* sound = LegacySoundPrepared(index);
    // Only the legacy path reports a missing sound here; the audio engine gets the index as it is.
    if (sound == nullptr) return Error_Report("Trying to play non-existing sound.", false);
    Sound_Play(sound->m_FileName.c_str(), sound->m_HardwareSlot, loop);
}

void ZVTESL_action_end_sound(int32_t index)
{
    if (g_Options.newAudio) return Audio_StopSound(index);
    // Stopping also goes through the preparing lookup, so the slot handed to Sound_Stop is one
    // that preparation has been tried on.
    const CSound* sound = LegacySoundPrepared(index);
    if (sound == nullptr) return Error_Report("Trying to stop non-existing sound.", false);
    Sound_Stop(sound->m_FileName.c_str(), sound->m_HardwareSlot);
}

void ZVTESL_action_next_room() { Command_RoomGotoNext(); }
void ZVTESL_room_goto_next() { Command_RoomGotoNext(); }
// A restart is a change to the room that is already current.
void ZVTESL_room_restart() { Command_RoomGoto(CurrentRoomIndex); }

void ZVTESL_action_set_alarm(CInstance* instance, int32_t steps, int32_t alarm)
{
    // An instance has alarms 0 to 11; another number is ignored without an error.
    if (instance == nullptr || alarm < 0 || alarm > 11) return;
    int32_t& value = instance->m_Alarms[alarm];
    // Relative adds to an alarm that is 0 or more and otherwise just sets it. With 30 steps, an
    // alarm at 10 goes to 40 and an idle one at -1 goes to 30, not 29. The sum wraps like the
    // score's.
    value = Action_Relative && value >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(value) +
                                                                  static_cast<uint32_t>(steps))
                                          : steps;
}

// Sets the state and returns. From then on EventsAllowed refuses events to instances that are not
// persistent, unless the room is.
void ZVTESL_action_end_game() { GameStateCode = GAME_STATE_END; }
void ZVTESL_game_end() { ZVTESL_action_end_game(); }

void ZVTESL_action_restart_game()
{
    GameStateCode = GAME_STATE_RESTART;
    // The tag is added for new-format games whose header does not turn debugging off.
    if (g_GameHeader.newFormat && !g_GameHeader.noDebug) Debug_AddEventTag(2, "Game restarted");
}
void ZVTESL_game_restart() { ZVTESL_action_restart_game(); }

bool ZVTESL_action_if_number(int32_t object, int32_t number, int32_t operation)
{
    const int count = Command_InstanceNumber(object);
    // The operands are swapped compared with CompareRunValue, but the question is the same: with 3
    // instances and a number of 5, operation 1 asks whether there are fewer than 5 and is true.
    if (operation == 1) return number > count;
    if (operation == 2) return number < count;
    return number == count;
}

bool ZVTESL_action_if_variable(const RValue* a, const RValue* b, int32_t operation)
{
    // The sign of the result carries the order, and DS_Precision is the tolerance used for
    // numbers. Operations 3 and 4 add "or equal", which the score questions do not offer; an
    // unknown operation tests for equality.
    const int32_t c = ZVCompareVal(a, b, DS_Precision);
    switch (operation) {
    case 1: return c < 0;
    case 2: return c > 0;
    case 3: return c <= 0;
    case 4: return c >= 0;
    default: return c == 0;
    }
}

// 1 asks for a window and 2 for full screen. Any other choice switches to the opposite of what the
// shell reports now, so the toggle stays right when the mode was changed by other means.
void ZVTESL_action_fullscreen(int32_t choice)
{
    if (choice == 1) Graphics_SetFullscreen(false);
    else if (choice == 2) Graphics_SetFullscreen(true);
    else Graphics_SetFullscreen(!Shell_IsFullScreen());
}

void ZVTESL_action_set_relative(bool relative) { Action_Relative = relative; }

// ---------------------------------------------------------------------------
// Registration

void InitActionFunctions()
{
    struct Entry {
        const char* name;
        TRoutine function;
        // The bodies index args without looking at argc, so this count must cover the highest
        // index a body reads: action_execute_script reads the script and five values, hence 6.
        int32_t argumentCount;
        bool flag;
    };
    // One body can serve several names, as with the color and colour spellings. Names bound to
    // F_Empty are known to scripts but do nothing, so a game that calls them still runs.
    static const Entry kEntries[] = {
        {"action_path_old", F_Empty, 3, false},
        {"action_set_sprite", F_ActionSetSprite, 2, false},
        {"action_draw_font", F_Empty, 1, false},
        {"action_draw_font_old", F_Empty, 6, false},
        {"action_fill_color", F_Empty, 1, false},
        {"action_fill_colour", F_Empty, 1, false},
        {"action_line_color", F_Empty, 1, false},
        {"action_line_colour", F_Empty, 1, false},
        {"action_highscore", F_Empty, 0, false},
        {"action_set_relative", F_ActionSetRelative, 1, false},
        {"action_move", F_ActionMove, 2, false},
        {"action_set_motion", F_ActionSetMotion, 2, false},
        {"action_set_hspeed", F_ActionSetHSpeed, 1, false},
        {"action_set_vspeed", F_ActionSetVSpeed, 1, false},
        {"action_set_gravity", F_ActionSetGravity, 2, false},
        {"action_set_friction", F_ActionSetFriction, 1, false},
        {"action_move_point", F_ActionMovePoint, 3, false},
        {"action_move_to", F_ActionMoveTo, 2, false},
        {"action_move_start", F_ActionMoveStart, 0, false},
        {"action_move_random", F_ActionMoveRandom, 2, false},
        {"action_snap", F_ActionSnap, 2, false},
        {"action_wrap", F_ActionWrap, 1, false},
        {"action_reverse_xdir", F_ActionReverseXDir, 0, false},
        {"action_reverse_ydir", F_ActionReverseYDir, 0, false},
        {"action_move_contact", F_ActionMoveContact, 3, false},
        {"action_bounce", F_ActionBounce, 2, false},
        {"action_path", F_ActionPath, 4, false},
        {"action_path_end", F_ActionPathEnd, 0, false},
        {"action_path_position", F_ActionPathPosition, 1, false},
        {"action_path_speed", F_ActionPathSpeed, 1, false},
        {"action_linear_step", F_ActionLinearStep, 4, false},
        {"action_potential_step", F_ActionPotentialStep, 4, false},
        {"action_kill_object", F_ActionKillObject, 0, false},
        {"action_create_object", F_ActionCreateObject, 3, false},
        {"action_create_object_motion", F_ActionCreateObjectMotion, 5, false},
        {"action_create_object_random", F_ActionCreateObjectRandom, 6, false},
        {"action_change_object", F_ActionChangeObject, 2, false},
        {"action_kill_position", F_ActionKillPosition, 2, false},
        {"action_sprite_set", F_ActionSpriteSet, 3, false},
        {"action_sprite_transform", F_ActionSpriteTransform, 4, true},
        {"action_sprite_color", F_ActionSpriteColor, 2, true},
        {"action_sprite_colour", F_ActionSpriteColor, 2, true},
        {"action_sound", F_ActionSound, 2, false},
        {"action_end_sound", F_ActionEndSound, 1, false},
        {"action_if_sound", F_ActionIfSound, 1, false},
        {"action_another_room", F_ActionAnotherRoom, 1, false},
        {"action_current_room", F_ActionCurrentRoom, 0, false},
        {"action_previous_room", F_ActionPreviousRoom, 0, false},
        {"action_next_room", F_ActionNextRoom, 0, false},
        {"action_if_previous_room", F_ActionIfPreviousRoom, 0, false},
        {"action_if_next_room", F_ActionIfNextRoom, 0, false},
        {"action_set_alarm", F_ActionSetAlarm, 2, false},
        {"action_sleep", F_ActionSleep, 2, false},
        {"action_set_timeline", F_ActionSetTimeline, 2, false},
        {"action_set_timeline_position", F_ActionSetTimelinePosition, 1, false},
        {"action_set_timeline_speed", F_ActionSetTimelineSpeed, 1, false},
        {"action_timeline_set", F_ActionTimelineSet, 4, false},
        {"action_timeline_start", F_ActionTimelineStart, 0, false},
        {"action_timeline_pause", F_ActionTimelinePause, 0, false},
        {"action_timeline_stop", F_ActionTimelineStop, 0, false},
        {"action_message", F_ActionMessage, 1, false},
        {"action_show_info", F_ActionShowInfo, 0, false},
        {"action_show_video", F_ActionShowVideo, 3, true},
        {"action_end_game", F_ActionEndGame, 0, false},
        {"action_restart_game", F_ActionRestartGame, 0, false},
        {"action_save_game", F_ActionSaveGame, 1, false},
        {"action_load_game", F_ActionLoadGame, 1, false},
        {"action_replace_sprite", F_ActionReplaceSprite, 3, true},
        {"action_replace_sound", F_ActionReplaceSound, 2, true},
        {"action_replace_background", F_ActionReplaceBackground, 2, true},
        {"action_if_empty", F_ActionIfEmpty, 3, false},
        {"action_if_collision", F_ActionIfCollision, 3, false},
        {"action_if", F_ActionIf, 1, false},
        {"action_if_number", F_ActionIfNumber, 3, false},
        {"action_if_object", F_ActionIfObject, 3, false},
        {"action_if_question", F_ActionIfQuestion, 1, false},
        {"action_if_dice", F_ActionIfDice, 1, false},
        {"action_if_mouse", F_ActionIfMouse, 1, false},
        {"action_if_aligned", F_ActionIfAligned, 2, false},
        {"action_execute_script", F_ActionExecuteScript, 6, false},
        {"action_inherited", F_ActionInherited, 0, false},
        {"action_if_variable", F_ActionIfVariable, 3, false},
        {"action_draw_variable", F_ActionDrawVariable, 3, false},
        {"action_set_score", F_ActionSetScore, 1, false},
        {"action_if_score", F_ActionIfScore, 2, false},
        {"action_draw_score", F_ActionDrawScore, 3, false},
        {"action_highscore_show", F_ActionHighscoreShow, 11, false},
        {"action_highscore_clear", F_ActionHighscoreClear, 0, false},
        {"action_set_life", F_ActionSetLife, 1, false},
        {"action_if_life", F_ActionIfLife, 2, false},
        {"action_draw_life", F_ActionDrawLife, 3, false},
        {"action_draw_life_images", F_ActionDrawLifeImages, 3, false},
        {"action_set_health", F_ActionSetHealth, 1, false},
        {"action_if_health", F_ActionIfHealth, 2, false},
        {"action_draw_health", F_ActionDrawHealth, 6, false},
        {"action_set_caption", F_ActionSetCaption, 6, false},
        {"action_partsyst_create", F_ActionPartsystCreate, 1, true},
        {"action_partsyst_destroy", F_ActionPartsystDestroy, 0, true},
        {"action_partsyst_clear", F_ActionPartsystClear, 0, true},
        {"action_parttype_create_old", F_ActionParttypeCreateOld, 6, true},
        {"action_parttype_create", F_ActionParttypeCreate, 6, true},
        {"action_parttype_color", F_ActionParttypeColor, 6, true},
        {"action_parttype_colour", F_ActionParttypeColor, 6, true},
        {"action_parttype_life", F_ActionParttypeLife, 3, true},
        {"action_parttype_speed", F_ActionParttypeSpeed, 6, true},
        {"action_parttype_gravity", F_ActionParttypeGravity, 3, true},
        {"action_parttype_secondary", F_ActionParttypeSecondary, 5, true},
        {"action_partemit_create", F_ActionPartemitCreate, 6, true},
        {"action_partemit_destroy", F_ActionPartemitDestroy, 1, true},
        {"action_partemit_burst", F_ActionPartemitBurst, 3, true},
        {"action_partemit_stream", F_ActionPartemitStream, 3, true},
        {"action_cd_play", F_ActionCdPlay, 2, true},
        {"action_cd_stop", F_Empty, 0, true},
        {"action_cd_pause", F_Empty, 0, true},
        {"action_cd_resume", F_Empty, 0, true},
        {"action_cd_present", F_ActionCdPresent, 0, true},
        {"action_cd_playing", F_ActionCdPlaying, 0, true},
        {"action_set_cursor", F_ActionSetCursor, 2, true},
        {"action_webpage", F_ActionWebpage, 1, true},
        {"action_draw_sprite", F_ActionDrawSprite, 4, false},
        {"action_draw_background", F_ActionDrawBackground, 4, false},
        {"action_draw_text", F_ActionDrawText, 3, false},
        {"action_draw_text_transformed", F_ActionDrawTextTransformed, 6, true},
        {"action_draw_rectangle", F_ActionDrawRectangle, 5, false},
        {"action_draw_gradient_hor", F_ActionDrawGradientHor, 6, true},
        {"action_draw_gradient_vert", F_ActionDrawGradientVert, 6, true},
        {"action_draw_ellipse", F_ActionDrawEllipse, 5, false},
        {"action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6, true},
        {"action_draw_line", F_ActionDrawLine, 4, false},
        {"action_draw_arrow", F_ActionDrawArrow, 5, false},
        {"action_color", F_ActionColor, 1, false},
        {"action_colour", F_ActionColor, 1, false},
        {"action_font", F_ActionFont, 2, false},
        {"action_fullscreen", F_ActionFullscreen, 1, false},
        {"action_snapshot", F_ActionSnapshot, 1, true},
        {"action_effect", F_ActionEffect, 6, true},
    };
    // Names are registered in the order of the table.
    for (const Entry& e : kEntries) Code_Function_Add(e.name, e.function, e.argumentCount, e.flag);
}
