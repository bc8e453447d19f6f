// The skeleton builtins: most act on the calling instance's skeleton state
// (made on first use when the instance shows a skeleton sprite); the drawing
// and list builtins take a sprite index. Without a skeleton state a builtin
// changes nothing and answers its starting result.

#include "runner/builtins/graphic/skeleton_builtins.h"

#include <vector>

#include "runner/assets/skeleton/skeleton_kit.h"
#include "runner/objects/instance.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/array_results.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/interpreter/vm_call.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

namespace {

// Releases what the result held before writing over it, so a builtin can store a starting -1 and
// later replace it with its real answer.
void SetNumber(RValue& result, double value)
{
    RValue_Release(&result);
    result = RValue_Real(value);
}

// A string result; null gives a string value without text.
void SetText(RValue& result, const char* text) { ZVCreateString(&result, text); }

// Accepts a null instance, so callers have one null test that covers both no caller and no
// skeleton state.
CSkeletonInstance* StateOf(CInstance* self) { return self != nullptr ? self->GetSkeletonInstance() : nullptr; }

// A text argument, or null when it holds no text (none, or the empty text).
const char* NameOrNone(RValue* args, int i)
{
    // Missing and empty text both become null, which lets SetTrackAnimation treat them as one
    // case, no name given.
    const char* text = Arg_GetString(args, i);
    return text != nullptr && *text != 0 ? text : nullptr;
}

// The skeleton resource of a sprite index; null unless the sprite exists,
// is of the skeleton kind and holds one.
CSkeletonSprite* SkeletonSprite(int32_t index)
{
    const CSprite* sprite = Sprite_Data(index);
    // The kind is tested before the resource pointer is used, so callers get null for every kind
    // of failure and test only once.
    if (sprite == nullptr || sprite->m_Kind != SPRITE_KIND_SKELETON) return nullptr;
    return sprite->m_pSkeleton;
}

// Sets the named animation on a track of the state, looping; on track 0 it
// becomes the current animation at frame 0 and a missing name picks the
// data's first animation. A name not found changes nothing.
void SetTrackAnimation(CSkeletonInstance& state, const char* name, int32_t track)
{
    const SpineSkeletonData* data = state.m_pSkeletonData;
    // Leaving before any field is written keeps the current animation and frame in step with the
    // tracks.
    if (data == nullptr || state.m_pAnimationState == nullptr) return;
    SpineAnimation* animation = nullptr;
    // The fallback is for a missing name on track 0 only. A name that is given but not found stays
    // null, and so does no name on track 2; both end at the next test with the state as it was.
    if (name != nullptr) animation = SpineSkeletonData_FindAnimation(data, name);
    else if (track == 0 && data->animationsCount() > 0) animation = data->animations[0];
    if (animation == nullptr) return;
    // The state keeps one current animation and one frame, and they belong to track 0; setting
    // another track must not restart them.
    if (track == 0) {
        state.m_pCurrentAnimation = animation;
        state.m_Frame = 0;
    }
    SpineAnimationState_SetAnimation(state.m_pAnimationState, track, animation, true);
    // The next pose applies the tracks even when the frame stays the same.
    state.m_PoseDirty = true;
}

// Poses the state's skeleton at its current values and takes its bounds.
void PoseBounds(CSkeletonInstance& state)
{
    // The bones' world transforms come first because the bounds are worked out from them. In the
    // other order the box would belong to the pose before this one.
    if (state.m_pSkeleton != nullptr) SpineSkeleton_UpdateWorldTransform(state.m_pSkeleton);
    if (state.m_pBounds != nullptr && state.m_pSkeleton != nullptr)
        SpineSkeletonBounds_Update(state.m_pBounds, state.m_pSkeleton);
}

// The drawing builtins' shared arguments from index `first`: x, y, xscale,
// yscale, angle, colour and alpha.
struct Placement {
    float x, y, xscale, yscale, angle;
    uint32_t colour;
    // Kept apart from the colour, and 1 when the builtin has no alpha argument.
    float alpha;
};
Placement ReadPlacement(RValue* args, int first, bool withAlpha)
{
    Placement p{};
    p.x = Arg_GetFloat(args, first);
    p.y = Arg_GetFloat(args, first + 1);
    p.xscale = Arg_GetFloat(args, first + 2);
    p.yscale = Arg_GetFloat(args, first + 3);
    p.angle = Arg_GetFloat(args, first + 4);
    p.colour = static_cast<uint32_t>(Arg_GetInt32(args, first + 5));
    // The flag also decides how many arguments are touched. From index 4 with alpha the reads run
    // from 4 to 10, so eleven arguments are needed; from index 3 without it they run from 3 to 8
    // and index 9 is never read.
    p.alpha = withAlpha ? Arg_GetFloat(args, first + 6) : 1.0f;
    return p;
}

// The sprite and list arguments of the list builtins: the skeleton resource
// when both are good, else null after the report that names the fault.
CSkeletonSprite* ListTarget(RValue* args, const char* notSkeleton, int32_t* list)
{
    CSkeletonSprite* skeleton = SkeletonSprite(Arg_GetInt32(args, 0));
    *list = Arg_GetInt32(args, 1);
    // The sprite is tested first, so when both arguments are bad only the sprite's message is
    // reported.
    if (skeleton == nullptr) {
        Error_Report(notSkeleton, false);
        return nullptr;
    }
    // The lookup only proves that the list exists. Callers go on with the index, not with a
    // pointer to the list.
    if (g_DsTables.lists.Get(*list) == nullptr) {
        Error_Report("Data structure with index does not exist.", false);
        return nullptr;
    }
    return skeleton;
}

using BoneOperation = bool (CSkeletonInstance::*)(const char*, int32_t);

// The bone builtins: 1 when the bone and the map exist (the operation holds
// the data-structure lock while it touches the map), else 0.
void Bone(RValue& result, CInstance* self, RValue* args, BoneOperation operation)
{
    // The starting answer stays when there is no skeleton state, so a script can tell three cases
    // apart: -1 for no skeleton, 0 for a bone or map that failed, 1 for success.
    SetNumber(result, -1.0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    const char* bone = Arg_GetString(args, 0);
    const int32_t map = Arg_GetInt32(args, 1);
    // A null bone name stops at the first half of the test, so the operation is never called with
    // one.
    SetNumber(result, bone != nullptr && (state->*operation)(bone, map) ? 1.0 : 0.0);
}

} // namespace

// ---------------------------------------------------------------------------
// Animations and tracks

void F_SkeletonAnimationSet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const char* name = NameOrNone(args, 0);
    CSkeletonInstance* state = StateOf(self);
    // No starting number is stored in this builtin, so without a state the result stays as the
    // caller handed it in; F_SkeletonAnimationSetExt answers -1 in that case.
    if (state == nullptr) return;
    SetTrackAnimation(*state, name, 0);
    // The image index goes back to the start along with the state's own frame. This and the answer
    // 1 do not depend on the name being found: 1 tells that the instance has a skeleton state.
    self->m_ImageIndex = 0.0f;
    SetNumber(result, 1.0);
}

void F_SkeletonAnimationSetExt(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    const char* name = NameOrNone(args, 0);
    const int32_t track = Arg_GetInt32(args, 1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    // The track indexes the state's tracks, which grow to hold it: a
    // negative track or one past the bound is refused.
    if (track < 0 || track >= kSkeletonMaxTracks) return;
    SetTrackAnimation(*state, name, track);
    // Only track 0 is tied to the instance's image index, so an animation set on a higher track
    // leaves the index where it was.
    if (track == 0) self->m_ImageIndex = 0.0f;
    SetNumber(result, 1.0);
}

void F_SkeletonAnimationGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The track is optional: a call without arguments asks for track 0, and args is not read then.
    const int32_t track = argc > 0 ? Arg_GetInt32(args, 0) : 0;
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return SetText(result, nullptr);
    SetText(result, state->GetTrackAnimationName(track));
}

void F_SkeletonAnimationGetDuration(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    const SpineAnimation* animation =
        name != nullptr ? SpineSkeletonData_FindAnimation(state->m_pSkeletonData, name) : nullptr;
    // An unknown or missing name is answered with 0 and a console warning, whereas an instance
    // without skeleton state has already returned with the result untouched.
    if (animation == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return SetNumber(result, 0.0);
    }
    // The duration is the runtime's own value, in seconds; F_SkeletonAnimationGetFrames is the
    // builtin that answers in frames.
    SetNumber(result, animation->duration);
}

void F_SkeletonAnimationGetFrames(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    // A null name is passed as the empty text, so the lookup is never given a null pointer.
    SetNumber(result, state->GetAnimationFramesByName(name != nullptr ? name : ""));
}

void F_SkeletonAnimationClear(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t track = Arg_GetInt32(args, 0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || state->m_pAnimationState == nullptr) return;
    // The bound is the number of tracks the state has now, not kSkeletonMaxTracks: with two
    // tracks, 0 and 1 can be cleared and 2 changes nothing.
    if (track < 0 || track >= state->m_pAnimationState->tracksCount()) return;
    SpineAnimationState_ClearTrack(state->m_pAnimationState, track);
    // Clearing a track does not move the frame, so the flag is what makes the next pose take the
    // change in.
    state->m_PoseDirty = true;
}

void F_SkeletonAnimationGetFrame(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t track = Arg_GetInt32(args, 0);
    CSkeletonInstance* state = StateOf(self);
    // Without a skeleton state the answer is -1, which a script can tell from frame 0.
    SetNumber(result, state != nullptr ? state->GetTrackFrame(track) : -1.0);
}

void F_SkeletonAnimationSetFrame(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t track = Arg_GetInt32(args, 0);
    const float frame = Arg_GetFloat(args, 1);
    if (CSkeletonInstance* state = StateOf(self)) state->SetTrackFrame(track, frame);
}

void F_SkeletonAnimationMix(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    const char* from = Arg_GetString(args, 0);
    const char* to = Arg_GetString(args, 1);
    const float duration = Arg_GetFloat(args, 2);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    // The mix has a direction: it is the blend time for going from the first animation to the
    // second. Going back the other way needs a call of its own.
    SpineAnimation* a = from != nullptr ? SpineSkeletonData_FindAnimation(state->m_pSkeletonData, from) : nullptr;
    SpineAnimation* b = to != nullptr ? SpineSkeletonData_FindAnimation(state->m_pSkeletonData, to) : nullptr;
    // Both names must be found for a mix to be stored. The answer below is 1 either way, as it
    // only tells that a skeleton state was there.
    if (a != nullptr && b != nullptr && state->m_pAnimationStateData != nullptr)
        SpineAnimationStateData_SetMix(state->m_pAnimationStateData, a, b, duration);
    SetNumber(result, 1.0);
}

// ---------------------------------------------------------------------------
// Skins, attachments and bones

void F_SkeletonSkinSet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    const char* name = Arg_GetString(args, 0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    // A null name goes on as the empty text. The answer that follows is 1 whatever SetSkin made of
    // the name.
    state->SetSkin(name != nullptr ? name : "");
    SetNumber(result, 1.0);
}

void F_SkeletonSkinGet(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return SetText(result, nullptr);
    const SpineSkeleton* skeleton = state->m_pSkeleton;
    // A state with no skin set answers the empty text, while an instance with no state at all got
    // a string value without text above.
    SetText(result, skeleton != nullptr && skeleton->skin != nullptr ? skeleton->skin->name.c_str() : "");
}

void F_SkeletonAttachmentSet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    const char* slotName = Arg_GetString(args, 0);
    // The type of the second argument picks the meaning: a string names an attachment, anything
    // else is read as a sprite index. The reading that does not apply gets null or -1 and is not
    // used later.
    const bool byName = RValue_Kind(&args[1]) == VALUE_STRING;
    const char* attachment = byName ? Arg_GetString(args, 1) : nullptr;
    const int32_t spriteIndex = byName ? -1 : Arg_GetInt32(args, 1);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    // Set before the slot is looked up, so from here on the answer is 1 even when the slot name is
    // unknown.
    SetNumber(result, 1.0);
    // A name that names no slot changes nothing (and makes no attachment).
    SpineSlot* slot = state->m_pSkeleton != nullptr && slotName != nullptr
                          ? SpineSkeleton_FindSlot(state->m_pSkeleton, slotName)
                          : nullptr;
    if (slot == nullptr) return;
    if (byName) {
        // Only a null text is skipped; an empty name is still passed on to SetAttachment.
        if (attachment != nullptr) state->SetAttachment(slotName, attachment, false);
        return;
    }
    const CSprite* sprite = Sprite_Data(spriteIndex);
    // An index that gives no sprite, such as -1, is the way to empty the slot.
    if (sprite == nullptr) {
        SpineSlot_SetAttachment(slot, nullptr);
        return;
    }
    const char* spriteName = sprite->m_pName != nullptr ? sprite->m_pName : "";
    // The sprite's name doubles as the attachment's name. The first call for a slot makes an
    // attachment from subimage 0, placed by the sprite's origin at scale 1 with no rotation; later
    // calls find it by name and reuse it. Without this test each call would make another one.
    if (state->FindAttachmentName(slotName, spriteName) == nullptr)
        state->CreateSpriteAttachment(spriteName, sprite, 0, static_cast<float>(sprite->m_XOrigin),
                                      static_cast<float>(sprite->m_YOrigin), 1.0f, 1.0f, 0.0f);
    state->SetAttachment(slotName, spriteName, false);
}

void F_SkeletonAttachmentGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const char* slotName = Arg_GetString(args, 0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return SetText(result, nullptr);
    const SpineSlot* slot = state->m_pSkeleton != nullptr && slotName != nullptr
                                ? SpineSkeleton_FindSlot(state->m_pSkeleton, slotName)
                                : nullptr;
    // An unknown slot and an empty slot give the same answer, the empty text.
    SetText(result, slot != nullptr && slot->attachment != nullptr ? slot->attachment->name.c_str() : "");
}

void F_SkeletonAttachmentCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Registered with one argument, it reads eight: a shorter call is the
    // interpreter's short-call error.
    if (VM_ShortCall(argc, 8)) return;
    // Stored only after the argument count has passed, so a short call leaves the result alone.
    SetNumber(result, -1.0);
    const char* name = Arg_GetString(args, 0);
    const int32_t spriteIndex = Arg_GetInt32(args, 1);
    const int32_t subimg = Arg_GetInt32(args, 2);
    float f[5];
    // Fills f from arguments 3 to 7, which is why eight are needed. In the order used below they
    // are the x and y origin, the x and y scale and the rotation.
    for (int i = 0; i < 5; ++i) f[i] = Arg_GetFloat(args, 3 + i);
    CSkeletonInstance* state = StateOf(self);
    const CSprite* sprite = Sprite_Data(spriteIndex);
    // A missing state, a missing sprite and a negative subimage all end here with the answer still
    // -1 and nothing created.
    if (state == nullptr || sprite == nullptr || subimg < 0) return;
    state->CreateSpriteAttachment(name != nullptr ? name : "", sprite, subimg, f[0], f[1], f[2], f[3], f[4]);
    SetNumber(result, 1.0);
}

void F_SkeletonCollisionDrawSet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    const bool on = Arg_GetBool(args, 0);
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr) return;
    state->m_DrawBounds = on;
    SetNumber(result, 1.0);
}

void F_SkeletonBoneDataGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The four bone builtins differ only in the member function they hand over; reading the
    // arguments and choosing the answer is done once, in Bone.
    Bone(result, self, args, &CSkeletonInstance::GetBoneData);
}

void F_SkeletonBoneDataSet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Bone(result, self, args, &CSkeletonInstance::SetBoneData);
}

void F_SkeletonBoneStateGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Bone(result, self, args, &CSkeletonInstance::GetBoneState);
}

void F_SkeletonBoneStateSet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    Bone(result, self, args, &CSkeletonInstance::SetBoneState);
}

// ---------------------------------------------------------------------------
// Bounds

void F_SkeletonGetMinMax(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CSkeletonInstance* state = StateOf(self);
    const SpineSkeletonBounds* bounds = state != nullptr ? state->m_pBounds : nullptr;
    // Bounds that held no polygon before this pose have no box to give yet.
    const bool hadPolygons = bounds != nullptr && bounds->count > 0;
    if (state != nullptr) PoseBounds(*state);
    // The count was taken before the pose because posing updates it. The first call on bounds that
    // held nothing answers four zeros although the pose may have filled them, and the next call
    // gives the box. The pointer still refers to the updated bounds, so the values below are those
    // of the new pose.
    if (!hadPolygons) return Array_CreateFromReals(&result, {0, 0, 0, 0});
    Array_CreateFromReals(&result, {bounds->minX, bounds->minY, bounds->maxX, bounds->maxY});
}

void F_SkeletonGetNumBounds(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CSkeletonInstance* state = StateOf(self);
    if (state == nullptr || state->m_pBounds == nullptr || state->m_pSkeleton == nullptr) return SetNumber(result, 0);
    // The polygons are refreshed from the bones as they were last posed; unlike PoseBounds, this
    // does not work out the world transforms again.
    SpineSkeletonBounds_Update(state->m_pBounds, state->m_pSkeleton);
    SetNumber(result, state->m_pBounds->count);
}

void F_SkeletonGetBounds(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t n = Arg_GetInt32(args, 0);
    CSkeletonInstance* state = StateOf(self);
    // Posing has to come before n is tested, since the update sets the count and the polygons that
    // n is held against.
    if (state != nullptr) PoseBounds(*state);
    const SpineSkeletonBounds* bounds = state != nullptr ? state->m_pBounds : nullptr;
    if (bounds == nullptr || n < 0 || n >= bounds->count || static_cast<size_t>(n) >= bounds->polygons.size()) {
        // With no such polygon the answer keeps the layout of a full one, a point count of 0 and
        // then an empty name, so a script can read both entries in either case. An entry with a
        // non-null text is a text; the others are numbers.
        const RealOrText none[2] = {{0.0, nullptr}, {0.0, ""}};
        return Array_CreateFromRealsOrTexts(&result, none);
    }
    const SpinePolygon& polygon = bounds->polygons[static_cast<size_t>(n)];
    // The name comes from the box at the same index as the polygon. Its own size test lets a
    // polygon without a box be answered with an empty name.
    const SpineBoundingBoxAttachment* box =
        static_cast<size_t>(n) < bounds->boxes.size() ? bounds->boxes[static_cast<size_t>(n)] : nullptr;
    // The polygon's count is of single coordinates, not of points. A four-cornered box has a count
    // of 8, which gives 4 points, and the answer holds 4, the name and 8 coordinates: 2 * 4 + 2 =
    // 10 entries.
    const int32_t points = polygon.count / 2;
    std::vector<RealOrText> values;
    values.reserve(static_cast<size_t>(2 * points + 2));
    values.push_back({static_cast<double>(points), nullptr});
    // The text is borrowed from the attachment, not copied into the vector, so the bounds must not
    // be updated again before the array has been built below.
    values.push_back({0.0, box != nullptr ? box->name.c_str() : ""});
    for (int32_t i = 0; i < 2 * points; ++i) values.push_back({polygon.vertices[static_cast<size_t>(i)], nullptr});
    Array_CreateFromRealsOrTexts(&result, values);
}

// ---------------------------------------------------------------------------
// Drawing and lists

void F_DrawSkeleton(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // This stays the answer even when the skeleton is drawn; the drawing builtins never store
    // another number.
    SetNumber(result, -1.0);
    CSkeletonSprite* skeleton = SkeletonSprite(Arg_GetInt32(args, 0));
    const char* animation = Arg_GetString(args, 1);
    const char* skin = Arg_GetString(args, 2);
    // The frame is read as a whole number here, while F_DrawSkeletonInstance reads it as a float
    // and keeps a fraction.
    const int32_t frame = Arg_GetInt32(args, 3);
    const Placement p = ReadPlacement(args, 4, true);
    if (skeleton == nullptr) return;
    skeleton->Draw(animation, skin, frame, p.x, p.y, p.xscale, p.yscale, p.angle, p.colour, p.alpha, self);
}

void F_DrawSkeletonTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    CSkeletonSprite* skeleton = SkeletonSprite(Arg_GetInt32(args, 0));
    const char* animation = Arg_GetString(args, 1);
    const char* skin = Arg_GetString(args, 2);
    // The moment is a float time in place of a frame number, so a pose between two frames can be
    // asked for.
    const float time = Arg_GetFloat(args, 3);
    const Placement p = ReadPlacement(args, 4, true);
    if (skeleton == nullptr) return;
    skeleton->DrawTime(animation, skin, time, p.x, p.y, p.xscale, p.yscale, p.angle, p.colour, p.alpha);
}

void F_DrawSkeletonInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Registered with four arguments, it reads eleven: a shorter call is the
    // interpreter's short-call error.
    if (VM_ShortCall(argc, 11)) return;
    SetNumber(result, -1.0);
    const int32_t id = Arg_GetTarget(args, 0);
    const char* animation = Arg_GetString(args, 1);
    const char* skin = Arg_GetString(args, 2);
    const float frame = Arg_GetFloat(args, 3);
    const Placement p = ReadPlacement(args, 4, true);
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    // The state comes from the instance named in the call, not from the instance that is running
    // the script.
    const CSkeletonInstance* state = instance->GetSkeletonInstance();
    if (state == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The resource is looked up through the sprite the instance shows now, as the state is only
    // half of what the drawing needs. If that sprite is not a skeleton the call ends without a
    // message.
    CSkeletonSprite* skeleton = SkeletonSprite(instance->m_SpriteIndex);
    if (skeleton == nullptr) return;
    skeleton->DrawInstance(state, animation, skin, frame, p.x, p.y, p.xscale, p.yscale, p.angle, p.colour, p.alpha);
}

void F_DrawSkeletonCollision(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    CSkeletonSprite* skeleton = SkeletonSprite(Arg_GetInt32(args, 0));
    const char* animation = Arg_GetString(args, 1);
    const int32_t frame = Arg_GetInt32(args, 2);
    // The colour is read and has no effect: the outline takes the draw colour.
    const Placement p = ReadPlacement(args, 3, false);
    if (skeleton == nullptr) return;
    // Only the position, scale and angle are used from the placement.
    skeleton->DrawCollision(animation, frame, p.x, p.y, p.xscale, p.yscale, p.angle);
}

void F_SkeletonAnimationList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    int32_t list = -1;
    // ListTarget fills in the list index and has made its report when it returns null. The names
    // go into the script's list, so the result stays -1 even on success.
    if (CSkeletonSprite* s = ListTarget(args, "skeleton_animation_list: Sprite is not a Skeleton", &list))
        s->ListAnimations(list);
}

void F_SkeletonSkinList(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    int32_t list = -1;
    if (CSkeletonSprite* s = ListTarget(args, "skeleton_skin_list: Sprite is not a Skeleton", &list))
        s->ListSkins(list);
}

void F_SkeletonSlotData(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetNumber(result, -1.0);
    int32_t list = -1;
    // Works as the two builtins above: the sprite and the list must both exist before anything is
    // written to the list.
    if (CSkeletonSprite* s = ListTarget(args, "skeleton_slot_map: Sprite is not a Skeleton", &list))
        s->ListSlots(list);
}

// ---------------------------------------------------------------------------
// Textures

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t scale = Arg_GetInt32(args, 0);
    // A power of two has a single bit set, so taking 1 away clears it and fills the bits below: 8
    // & 7 is 0, while 6 & 5 is 4 and is refused. The sign test is needed as well, because 0 would
    // pass the bit test. A refused value leaves the earlier scale in force.
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        ZVError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    g_ImageDecode.textureGlobalScale = scale;
}

// Only a live page region handed out to scripts has UVs of its own; a
// texture id, -1 or any other number gives the whole texture. No number is
// ever read as an address.
void F_TextureGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const TextureArg arg = TextureHandle_Resolve(static_cast<double>(Arg_GetPtrOrNumber(args, 0)));
    // The entry is read only when the kind says that the argument is a page region.
    const TPageEntry* e = arg.kind == TextureArg::Entry ? arg.entry : nullptr;
    const CTextureEntry* page = e != nullptr ? Texture_Entry(e->texture) : nullptr;
    // Covers a region whose page is not found as well. The answer is the full rectangle from 0, 0
    // to 1, 1 with no offset and with shares of 1.
    if (page == nullptr) return Array_CreateFromReals(&result, {0, 0, 1, 1, 0, 0, 1, 1});
    // The rectangle on the page in the single precision of the page's sizes.
    const float iw = page->inverseWidth, ih = page->inverseHeight;
    // Pixels become shares of the page by multiplying with its inverse size. On a page 1024 wide,
    // a region at x 256 with a crop width of 128 runs from 0.25 to 384 / 1024 = 0.375.
    const float left = static_cast<float>(e->x) * iw, top = static_cast<float>(e->y) * ih;
    const float right = static_cast<float>(e->x + e->cropWidth) * iw;
    const float bottom = static_cast<float>(e->y + e->cropHeight) * ih;
    // The part of the full image width that the region covers: w 60 of a full width of 80 gives
    // 0.75. The cast keeps the division from dropping the fraction, and a full width of 0 answers
    // 0 in place of dividing by it.
    const double xShare = e->fullWidth != 0 ? static_cast<double>(e->w) / e->fullWidth : 0.0;
    const double yShare = e->fullHeight != 0 ? static_cast<double>(e->h) / e->fullHeight : 0.0;
    Array_CreateFromReals(&result, {left, top, right, bottom, static_cast<double>(e->xOffset),
                                    static_cast<double>(e->yOffset), xShare, yShare});
}
