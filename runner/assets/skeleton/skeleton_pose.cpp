// Skeletons, animation states, bounds and world vertices.

#include "runner/assets/skeleton/skeleton_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One flag for the whole process: every skeleton's root bone reads it in
// SpineSkeleton_UpdateWorldTransform, so a change shows only after the next world update.
bool g_yDown = false;

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

// Linear interpolation of one key value at a time; the index of the key at
// or before the time.
size_t KeyBefore(const SpineTimeline& t, float time)
{
    // The frames array is flat, with stride floats per key and the key's time first: 9 floats at
    // stride 3 are keys starting at 0, 3 and 6. The stride must not be 0.
    const size_t keys = t.frames.size() / static_cast<size_t>(t.stride);
    // The result stays 0 when the time lies before the first key and stops at the last key when it
    // lies past the end. Of several keys with the same time, the last one wins.
    size_t k = 0;
    while (k + 1 < keys && t.frames[(k + 1) * static_cast<size_t>(t.stride)] <= time) ++k;
    return k;
}

// Needs at least one key, which ApplyAnimation ensures by skipping empty timelines. The value
// argument counts from 0 after the key's time, so 1 is the y of a translate key.
float KeyValue(const SpineTimeline& t, float time, int32_t value)
{
    const size_t stride = static_cast<size_t>(t.stride);
    const size_t keys = t.frames.size() / stride;
    const size_t k = KeyBefore(t, time);
    const float v0 = t.frames[k * stride + 1 + static_cast<size_t>(value)];
    // Outside the keyed range the nearest key's value is held, and no key after the last is read.
    if (k + 1 >= keys || time <= t.frames[k * stride]) return v0;
    const float t0 = t.frames[k * stride], t1 = t.frames[(k + 1) * stride];
    const float v1 = t.frames[(k + 1) * stride + 1 + static_cast<size_t>(value)];
    // With keys of 10 at time 1 and 20 at time 3, time 1.5 gives p = 0.25 and a result of 12.5.
    const float p = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
    return v0 + (v1 - v0) * p;
}

// Moves the skeleton's current local pose towards the animation's pose by alpha, where 1 replaces
// it. What has no timeline here keeps its present value, so the result depends on what was applied
// before. World transforms are not touched.
void ApplyAnimation(const SpineAnimation* animation, SpineSkeleton* skeleton, float time, bool loop, float alpha)
{
    // A looping time of 2.5 with duration 1 becomes 0.5, and a time equal to the duration becomes
    // 0. Without a loop the time runs on and KeyValue holds the last key.
    if (loop && animation->duration > 0) {
        time = std::fmod(time, animation->duration);
        // fmod keeps the sign of its first argument: -0.25 with duration 1 stays -0.25 and is
        // moved up to 0.75.
        if (time < 0) time += animation->duration;
    }
    for (const SpineTimeline& t : animation->timelines) {
        if (t.frames.empty() || time < t.frames[0]) continue;
        if (t.type == SPINE_ATTACHMENT) {
            if (alpha < 0.5f) continue;  // the incoming animation takes over halfway
            const size_t k = KeyBefore(t, time);
            SpineSlot* slot = skeleton->slots[static_cast<size_t>(t.index)];
            // A key without a name empties the slot. This runs on each apply, even when the
            // attachment is unchanged, so attachmentTime and deformCount are reset each time as
            // well.
            SpineSlot_SetAttachment(slot, t.hasName[k] ? SpineSkeleton_GetAttachment(skeleton, t.index, t.names[k].c_str())
                                                       : nullptr);
            continue;
        }
        if (t.type == SPINE_COLOR) {
            SpineSlot* slot = skeleton->slots[static_cast<size_t>(t.index)];
            float* c[4] = {&slot->r, &slot->g, &slot->b, &slot->a};
            // Colour keys are absolute values, unlike the bone keys below, which are relative to
            // the setup pose.
            for (int32_t v = 0; v < 4; ++v) *c[v] += (KeyValue(t, time, v) - *c[v]) * alpha;
            continue;
        }
        SpineBone* bone = skeleton->bones[static_cast<size_t>(t.index)];
        const SpineBoneData* d = bone->data;
        if (t.type == SPINE_ROTATE) {
            // The key is an offset from the setup rotation. Setup 30 and key 20 aim at 50; from a
            // current 10 with alpha 0.5 the bone ends at 30.
            bone->rotation += (d->rotation + KeyValue(t, time, 0) - bone->rotation) * alpha;
        } else if (t.type == SPINE_TRANSLATE) {
            bone->x += (d->x + KeyValue(t, time, 0) - bone->x) * alpha;
            bone->y += (d->y + KeyValue(t, time, 1) - bone->y) * alpha;
        } else {
            // Scale keys multiply the setup scale, so setup 2 and key 1.5 aim at 3. Every type not
            // tested above ends up here.
            bone->scaleX += (d->scaleX * KeyValue(t, time, 0) - bone->scaleX) * alpha;
            bone->scaleY += (d->scaleY * KeyValue(t, time, 1) - bone->scaleY) * alpha;
        }
    }
}

// Events keyed in (last, now] of one pass through the animation, forwards.
void FireEvents(SpineAnimationState* state, int32_t track, const SpineAnimation* animation, float last, float now,
                bool loop)
{
    // Time that stands still or runs backwards fires nothing.
    if (state->listener == nullptr || animation->events.empty() || !(now > last)) return;
    const float duration = animation->duration;
    // The range leaves out its start and includes its end, so an event exactly on the border of
    // two successive calls fires in the first only.
    auto fire = [&](float from, float to) {
        for (const SpineEvent& e : animation->events)
            if (e.time > from && e.time <= to) state->listener(state, track, SPINE_EVENT_EVENT, const_cast<SpineEvent*>(&e), 0);
    };
    if (!loop || !(duration > 0)) {
        fire(last, now);
        return;
    }
    // A last time below 0 means nothing was applied yet: events at 0 fire.
    const float from = last < 0 ? 0.0f : last;
    if (now - from >= duration) {
        fire(-1.0f, duration);  // a whole pass or more: each event once
        return;
    }
    // The -1 is kept for a first call so that an event at time 0 lies inside the range; fmod would
    // otherwise be taken of a time that was not played.
    const float a = last < 0 ? -1.0f : std::fmod(last, duration);
    const float b = std::fmod(now, duration);
    // The step crossed the end of a pass. With duration 2, last 1.5 and now 2.5, the range (1.5,
    // 2] fires first and then (-1, 0.5], which keeps playing order. When now is exactly 2 the
    // second range is (-1, 0], so events at 0 fire here and not again on the next call, which
    // starts from 0.
    if (std::floor(now / duration) > std::floor(from / duration)) {
        fire(a, duration);
        fire(-1.0f, b);
    } else {
        fire(a, b);
    }
}

// Even-odd test: it counts the edges crossed to the left of the point at its height, and an odd
// count means inside. The count field is in floats, two per vertex, and an empty polygon contains
// nothing.
bool PointInPolygon(const SpinePolygon& p, float x, float y)
{
    bool inside = false;
    const int32_t n = p.count;
    // Starting j at the last vertex brings in the edge that closes the polygon.
    for (int32_t i = 0, j = n - 2; i < n; j = i, i += 2) {
        const float yi = p.vertices[static_cast<size_t>(i) + 1], yj = p.vertices[static_cast<size_t>(j) + 1];
        // One end is compared strictly and the other is not, so a vertex shared by two edges is
        // not counted twice. A horizontal edge fails both halves, which keeps yj - yi below from
        // being 0.
        if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
            const float xi = p.vertices[static_cast<size_t>(i)], xj = p.vertices[static_cast<size_t>(j)];
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        }
    }
    return inside;
}

// Tests the segment against the polygon's edges only, so a segment lying wholly inside gives
// false.
bool PolygonIntersectsSegment(const SpinePolygon& p, float x1, float y1, float x2, float y2)
{
    const float width12 = x1 - x2, height12 = y1 - y2;
    const float det1 = x1 * y2 - y1 * x2;
    const int32_t n = p.count;
    if (n < 4) return false;
    // The last vertex comes first as the start of an edge, so the closing edge is tested in the
    // first round.
    float x3 = p.vertices[static_cast<size_t>(n) - 2], y3 = p.vertices[static_cast<size_t>(n) - 1];
    for (int32_t i = 0; i < n; i += 2) {
        const float x4 = p.vertices[static_cast<size_t>(i)], y4 = p.vertices[static_cast<size_t>(i) + 1];
        const float det2 = x3 * y4 - y3 * x4;
        const float width34 = x3 - x4, height34 = y3 - y4;
        const float det3 = width12 * height34 - height12 * width34;
        // Zero means that the edge and the segment are parallel, where the lines have no single
        // crossing point; such edges are skipped, even if they overlap.
        if (det3 != 0) {
            const float x = (det1 * width34 - width12 * det2) / det3;
            // The crossing is that of two endless lines, so it must lie within the extent of both
            // pieces. Both axes are checked because x alone says nothing about the position along
            // a vertical piece.
            if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1))) {
                const float y = (det1 * height34 - height12 * det2) / det3;
                if (((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                    return true;
            }
        }
        x3 = x4;
        y3 = y4;
    }
    return false;
}

}  // namespace

void Spine_SetYDown(bool on) { g_yDown = on; }
bool Spine_YDown() { return g_yDown; }

// ---------------------------------------------------------------------------
// Skeletons

SpineSkeleton* SpineSkeleton_Create(SpineSkeletonData* data)
{
    // At least one bone is required, since bones[0] becomes the root.
    if (data == nullptr || data->bones.empty()) return nullptr;
    auto* skeleton = new SpineSkeleton();
    // The data is borrowed: SpineSkeleton_Dispose does not free it, and it must outlive the
    // skeleton because bones and slots point into it.
    skeleton->data = data;
    for (SpineBoneData* bd : data->bones) {
        auto* bone = new SpineBone();
        bone->data = bd;
        // The parent is looked up in the list still being filled, so the data must hold each
        // parent before its children. The world update depends on the same order.
        bone->parent = bd->parent != nullptr ? skeleton->bones[static_cast<size_t>(bd->parent->index)] : nullptr;
        skeleton->bones.push_back(bone);
    }
    skeleton->root = skeleton->bones[0];
    for (SpineSlotData* sd : data->slots) {
        auto* slot = new SpineSlot();
        slot->data = sd;
        slot->skeleton = skeleton;
        slot->bone = skeleton->bones[static_cast<size_t>(sd->boneData->index)];
        skeleton->slots.push_back(slot);
    }
    // Comes last because it walks the finished bone and slot lists and copies the slots into the
    // draw order.
    SpineSkeleton_SetToSetupPose(skeleton);
    return skeleton;
}

// Frees the bones, the slots and the skeleton itself; data, skin and attachments stay with their
// owners. Bone and slot pointers handed out by the find functions are dangling afterwards.
void SpineSkeleton_Dispose(SpineSkeleton* skeleton)
{
    if (skeleton == nullptr) return;
    for (auto* b : skeleton->bones) delete b;
    for (auto* s : skeleton->slots) delete s;
    delete skeleton;
}

// Turns local poses into world matrices (a, b, c, d) and positions. Call it after the pose has
// changed and before computing vertices or bounds, which read only these world values. One pass is
// enough because parents come before their children.
void SpineSkeleton_UpdateWorldTransform(SpineSkeleton* skeleton)
{
    for (SpineBone* bone : skeleton->bones) {
        const float r = bone->rotation * kDegRad;
        const float cosR = std::cos(r), sinR = std::sin(r);
        // Scale is applied first, then rotation. For 90 degrees, scaleX 2 and scaleY 1 this gives
        // about la 0, lb -1, lc 2 and ld 0.
        float la = cosR * bone->scaleX, lb = -sinR * bone->scaleY;
        float lc = sinR * bone->scaleX, ld = cosR * bone->scaleY;
        float x = bone->x, y = bone->y;
        bone->appliedRotation = bone->rotation;
        const float signX = bone->scaleX < 0 ? -1.0f : 1.0f, signY = bone->scaleY < 0 ? -1.0f : 1.0f;
        SpineBone* parent = bone->parent;
        if (parent == nullptr) {
            // Flips are applied only to a bone without a parent; the others inherit them through
            // the parent's matrix. The skeleton's own x and y are added afterwards, so it mirrors
            // about its own position.
            if (skeleton->flipX) {
                x = -x;
                la = -la;
                lb = -lb;
            }
            // flipY and the y-down flag cancel out: y is negated when exactly one of them is set.
            if (skeleton->flipY != g_yDown) {
                y = -y;
                lc = -lc;
                ld = -ld;
            }
            bone->a = la, bone->b = lb, bone->c = lc, bone->d = ld;
            bone->worldX = x + skeleton->x;
            bone->worldY = y + skeleton->y;
            bone->worldSignX = signX * (skeleton->flipX ? -1.0f : 1.0f);
            bone->worldSignY = signY * (skeleton->flipY != g_yDown ? -1.0f : 1.0f);
            continue;
        }
        const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
        // The local position goes through the parent's matrix, so a parent's rotation, scale and
        // flip move the child as well.
        bone->worldX = pa * x + pb * y + parent->worldX;
        bone->worldY = pc * x + pd * y + parent->worldY;
        bone->a = pa * la + pb * lc;
        bone->b = pa * lb + pb * ld;
        bone->c = pc * la + pd * lc;
        bone->d = pc * lb + pd * ld;
        // Signs multiply down the chain, so two negative scales on the way give a positive sign
        // again.
        bone->worldSignX = parent->worldSignX * signX;
        bone->worldSignY = parent->worldSignY * signY;
    }
}

// Only local values are restored; the world matrices stay old until
// SpineSkeleton_UpdateWorldTransform runs.
void SpineSkeleton_SetBonesToSetupPose(SpineSkeleton* skeleton)
{
    for (SpineBone* bone : skeleton->bones) {
        const SpineBoneData* d = bone->data;
        bone->x = d->x, bone->y = d->y, bone->rotation = d->rotation;
        bone->scaleX = d->scaleX, bone->scaleY = d->scaleY;
    }
}

void SpineSlot_SetToSetupPose(SpineSlot* slot)
{
    const SpineSlotData* d = slot->data;
    slot->r = d->r, slot->g = d->g, slot->b = d->b, slot->a = d->a;
    SpineAttachment* attachment = nullptr;
    // The name is looked up in the skeleton's current skin before the default one, so the same
    // slot can get a different attachment after a skin change. Without a name the slot is emptied.
    if (d->hasAttachmentName) attachment = SpineSkeleton_GetAttachment(slot->skeleton, d->index, d->attachmentName.c_str());
    SpineSlot_SetAttachment(slot, attachment);
}

void SpineSkeleton_SetSlotsToSetupPose(SpineSkeleton* skeleton)
{
    // Any reordering of the draw order is lost here, as it is replaced by the order of the slots.
    skeleton->drawOrder = skeleton->slots;
    for (SpineSlot* slot : skeleton->slots) SpineSlot_SetToSetupPose(slot);
}

void SpineSkeleton_SetToSetupPose(SpineSkeleton* skeleton)
{
    SpineSkeleton_SetBonesToSetupPose(skeleton);
    SpineSkeleton_SetSlotsToSetupPose(skeleton);
}

// Accepts null to empty the slot. Setting the attachment that is already there still restarts its
// time and drops the deform count.
void SpineSlot_SetAttachment(SpineSlot* slot, SpineAttachment* attachment)
{
    slot->attachment = attachment;
    slot->attachmentTime = slot->skeleton->time;
    slot->deformCount = 0;
}

// A null skin is only stored, and the slots keep what they show. The slots are not put back into
// the setup pose.
void SpineSkeleton_SetSkin(SpineSkeleton* skeleton, SpineSkin* skin)
{
    if (skin != nullptr) {
        if (skeleton->skin != nullptr) {
            for (const SpineSkinEntry& e : skeleton->skin->entries) {
                SpineSlot* slot = skeleton->slots[static_cast<size_t>(e.slotIndex)];
                // Only a slot still showing the old skin's attachment is changed, so one set from
                // elsewhere stays. If the new skin has no entry of that name, the old attachment
                // stays too.
                if (slot->attachment == e.attachment) {
                    if (SpineAttachment* a = SpineSkin_GetAttachment(skin, e.slotIndex, e.name.c_str()))
                        SpineSlot_SetAttachment(slot, a);
                }
            }
        } else {
            // With no earlier skin to compare against, the setup attachment names decide, and they
            // replace whatever those slots show now.
            for (size_t i = 0; i < skeleton->slots.size(); ++i) {
                SpineSlot* slot = skeleton->slots[i];
                if (!slot->data->hasAttachmentName) continue;
                if (SpineAttachment* a = SpineSkin_GetAttachment(skin, static_cast<int32_t>(i),
                                                                 slot->data->attachmentName.c_str()))
                    SpineSlot_SetAttachment(slot, a);
            }
        }
    }
    // Stored last because the loop above still needs the old skin.
    skeleton->skin = skin;
}

// A skeleton's bones and slots are those of its data, in the same order.
SpineBone* SpineSkeleton_FindBone(const SpineSkeleton* skeleton, const char* name)
{
    if (skeleton == nullptr) return nullptr;
    const SpineBoneData* bone = SpineSkeletonData_FindBone(skeleton->data, name);
    return bone != nullptr ? skeleton->bones[static_cast<size_t>(bone->index)] : nullptr;
}

int32_t SpineSkeleton_FindSlotIndex(const SpineSkeleton* skeleton, const char* name)
{
    if (skeleton == nullptr) return -1;
    return SpineSkeletonData_FindSlotIndex(skeleton->data, name);
}

SpineSlot* SpineSkeleton_FindSlot(const SpineSkeleton* skeleton, const char* name)
{
    // A null skeleton arrives here as -1 and so gives null.
    const int32_t i = SpineSkeleton_FindSlotIndex(skeleton, name);
    return i < 0 ? nullptr : skeleton->slots[static_cast<size_t>(i)];
}

SpineAttachment* SpineSkeleton_GetAttachment(const SpineSkeleton* skeleton, int32_t slotIndex, const char* name)
{
    // An entry of the current skin hides the default skin's entry with the same slot and name.
    if (SpineAttachment* a = SpineSkin_GetAttachment(skeleton->skin, slotIndex, name)) return a;
    return SpineSkin_GetAttachment(skeleton->data->defaultSkin, slotIndex, name);
}

// ---------------------------------------------------------------------------
// Animation state

SpineAnimationStateData* SpineAnimationStateData_Create(SpineSkeletonData* data)
{
    auto* d = new SpineAnimationStateData();
    d->skeletonData = data;
    return d;
}

void SpineAnimationStateData_Dispose(SpineAnimationStateData* data) { delete data; }

void SpineAnimationStateData_SetMix(SpineAnimationStateData* data, SpineAnimation* from, SpineAnimation* to,
                                    float duration)
{
    // Each ordered pair is stored once, and setting it again overwrites the duration. The
    // direction counts: a mix from walk to run says nothing about run to walk.
    for (auto& m : data->mixes)
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    data->mixes.push_back({from, to, duration});
}

float SpineAnimationStateData_GetMix(const SpineAnimationStateData* data, const SpineAnimation* from,
                                     const SpineAnimation* to)
{
    for (const auto& m : data->mixes)
        if (m.from == from && m.to == to) return m.duration;
    return data->defaultMix;
}

SpineAnimationState* SpineAnimationState_Create(SpineAnimationStateData* data)
{
    if (data == nullptr) return nullptr;
    auto* state = new SpineAnimationState();
    // The state data is borrowed; SpineAnimationState_SetAnimation reads its mixes, so it must
    // outlive the state.
    state->data = data;
    return state;
}

namespace {
// Frees an entry together with the chain of previous entries behind it; null is allowed.
void FreeEntry(SpineTrackEntry* entry)
{
    while (entry != nullptr) {
        SpineTrackEntry* previous = entry->previous;
        delete entry;
        entry = previous;
    }
}
}  // namespace

void SpineAnimationState_Dispose(SpineAnimationState* state)
{
    if (state == nullptr) return;
    for (SpineTrackEntry* e : state->tracks) FreeEntry(e);
    delete state;
}

// The state owns the entry it returns. The pointer goes stale once the track is cleared, a later
// animation has replaced it or its mix has ended, or the state is disposed.
SpineTrackEntry* SpineAnimationState_SetAnimation(SpineAnimationState* state, int32_t track, SpineAnimation* animation,
                                                  bool loop)
{
    if (state == nullptr || track < 0 || animation == nullptr) return nullptr;
    // Tracks skipped by the resize stay null, which Update and Apply check for.
    if (static_cast<size_t>(track) >= state->tracks.size()) state->tracks.resize(static_cast<size_t>(track) + 1, nullptr);
    auto* entry = new SpineTrackEntry();
    entry->animation = animation;
    entry->loop = loop;
    SpineTrackEntry* current = state->tracks[static_cast<size_t>(track)];
    if (current != nullptr) {
        const float mix = SpineAnimationStateData_GetMix(state->data, current->animation, animation);
        // At most one outgoing entry is kept. If A is still mixing into B when C is set, A is
        // freed and C mixes from B alone.
        FreeEntry(current->previous);
        current->previous = nullptr;
        // With no mix time the old entry is dropped at once and the new animation applies in full.
        if (mix > 0) {
            entry->previous = current;
            entry->mixDuration = mix;
        } else {
            delete current;
        }
    }
    state->tracks[static_cast<size_t>(track)] = entry;
    return entry;
}

void SpineAnimationState_ClearTrack(SpineAnimationState* state, int32_t track)
{
    if (state == nullptr || track < 0 || static_cast<size_t>(track) >= state->tracks.size()) return;
    FreeEntry(state->tracks[static_cast<size_t>(track)]);
    state->tracks[static_cast<size_t>(track)] = nullptr;
}

// Only moves the clocks and ends finished mixes. The pose changes and events fire in
// SpineAnimationState_Apply.
void SpineAnimationState_Update(SpineAnimationState* state, float seconds)
{
    for (SpineTrackEntry* e : state->tracks) {
        if (e == nullptr) continue;
        e->time += seconds;
        if (e->previous != nullptr) {
            // The outgoing animation keeps playing while it is mixed out.
            e->previous->time += seconds;
            e->mixTime += seconds;
            if (e->mixTime >= e->mixDuration) {
                FreeEntry(e->previous);
                e->previous = nullptr;
            }
        }
    }
}

void SpineAnimationState_Apply(SpineAnimationState* state, SpineSkeleton* skeleton)
{
    // Tracks are applied in rising order, so a higher one overrides lower ones where both key the
    // same thing. The size and the entry are read afresh each round because a listener may have
    // resized or replaced them.
    for (size_t i = 0; i < state->tracks.size(); ++i) {
        SpineTrackEntry* e = state->tracks[i];
        if (e == nullptr || e->animation == nullptr) continue;
        if (e->previous != nullptr) {
            // The outgoing pose is applied in full and the incoming one is blended over it. At
            // mixTime 0.1 of 0.4 alpha is 0.25, a quarter of the way to the new pose. Events of
            // the outgoing animation do not fire.
            ApplyAnimation(e->previous->animation, skeleton, e->previous->time, e->previous->loop, 1.0f);
            const float alpha = e->mixDuration > 0 ? std::clamp(e->mixTime / e->mixDuration, 0.0f, 1.0f) : 1.0f;
            ApplyAnimation(e->animation, skeleton, e->time, e->loop, alpha);
        } else {
            ApplyAnimation(e->animation, skeleton, e->time, e->loop, 1.0f);
        }
        const float last = e->lastTime;
        // Stored before the events fire, because the listener may free this entry.
        e->lastTime = e->time;
        // The listener may change the tracks: read nothing of the entry after.
        FireEvents(state, static_cast<int32_t>(i), e->animation, last, e->time, e->loop);
    }
}

// ---------------------------------------------------------------------------
// Attachments' geometry

void SpineRegionAttachment_SetRegion(SpineRegionAttachment* attachment, SpineAtlasRegion* region)
{
    attachment->region = region;
    // Without a region the old texture coordinates are left as they were.
    if (region == nullptr) return;
    float* uv = attachment->uvs;
    // Corners in order: bottom left, upper left, upper right, bottom right.
    if (region->rotate) {
        // A rotated region lies turned in the atlas, so each corner takes the coordinates of its
        // neighbour: bottom left reads (u, v) instead of (u, v2).
        uv[0] = region->u, uv[1] = region->v;
        uv[2] = region->u2, uv[3] = region->v;
        uv[4] = region->u2, uv[5] = region->v2;
        uv[6] = region->u, uv[7] = region->v2;
    } else {
        uv[0] = region->u, uv[1] = region->v2;
        uv[2] = region->u, uv[3] = region->v;
        uv[4] = region->u2, uv[5] = region->v;
        uv[6] = region->u2, uv[7] = region->v2;
    }
}

// Caches the four corners in bone space. Run it again after changing the region, size, scale,
// rotation or position, since SpineRegionAttachment_ComputeWorldVertices reads only the cached
// offsets.
void SpineRegionAttachment_UpdateOffset(SpineRegionAttachment* a)
{
    const SpineAtlasRegion* r = a->region;
    const float ow = r != nullptr && r->originalWidth > 0 ? static_cast<float>(r->originalWidth) : a->width;
    const float oh = r != nullptr && r->originalHeight > 0 ? static_cast<float>(r->originalHeight) : a->height;
    const float rw = r != nullptr ? static_cast<float>(r->width) : a->width;
    const float rh = r != nullptr ? static_cast<float>(r->height) : a->height;
    const float ox = r != nullptr ? r->offsetX : 0.0f, oy = r != nullptr ? r->offsetY : 0.0f;
    // Units per original pixel: width 100 over an original width of 50 at scale 1 gives 2. A zero
    // size gives 0 instead of a division by zero.
    const float regionScaleX = ow != 0 ? a->width / ow * a->scaleX : 0.0f;
    const float regionScaleY = oh != 0 ? a->height / oh * a->scaleY : 0.0f;
    // The full image is centred on the attachment's origin and the packed part is shifted inside
    // it. With the numbers above, offsetX 5 and a packed width of 40, the part runs from -50 + 10
    // = -40 to -40 + 80 = 40.
    const float localX = -a->width / 2 * a->scaleX + ox * regionScaleX;
    const float localY = -a->height / 2 * a->scaleY + oy * regionScaleY;
    const float localX2 = localX + rw * regionScaleX;
    const float localY2 = localY + rh * regionScaleY;
    const float radians = a->rotation * kDegRad;
    const float cosR = std::cos(radians), sinR = std::sin(radians);
    // The same corner order as the texture coordinates in SpineRegionAttachment_SetRegion; the two
    // must stay in step.
    const float corners[8] = {localX, localY, localX, localY2, localX2, localY2, localX2, localY};
    for (int k = 0; k < 8; k += 2) {
        a->offset[k] = corners[k] * cosR - corners[k + 1] * sinR + a->x;
        a->offset[k + 1] = corners[k] * sinR + corners[k + 1] * cosR + a->y;
    }
}

// Writes 8 floats to out, as x and y per corner, and needs the bone's world transform to be up to
// date.
void SpineRegionAttachment_ComputeWorldVertices(const SpineRegionAttachment* a, const SpineBone* bone, float* out)
{
    for (int k = 0; k < 8; k += 2) {
        const float x = a->offset[k], y = a->offset[k + 1];
        out[k] = x * bone->a + y * bone->b + bone->worldX;
        out[k + 1] = x * bone->c + y * bone->d + bone->worldY;
    }
}

void SpineMeshAttachment_UpdateUVs(SpineMeshAttachment* mesh)
{
    mesh->uvs.resize(mesh->regionUVs.size());
    const SpineAtlasRegion* r = mesh->region;
    const float u = r != nullptr ? r->u : 0.0f, v = r != nullptr ? r->v : 0.0f;
    // Without a region the coordinates pass through unchanged. With u 0.25 and u2 0.75, a mesh
    // value of 0.5 lands at 0.5.
    const float w = r != nullptr ? r->u2 - r->u : 1.0f, h = r != nullptr ? r->v2 - r->v : 1.0f;
    for (size_t i = 0; i + 1 < mesh->uvs.size(); i += 2) {
        mesh->uvs[i] = u + mesh->regionUVs[i] * w;
        mesh->uvs[i + 1] = v + mesh->regionUVs[i + 1] * h;
    }
}

void SpineMeshAttachment_ComputeWorldVertices(const SpineMeshAttachment* mesh, int32_t start, int32_t count,
                                              const SpineSlot* slot, float* out, int32_t offset)
{
    const SpineBone* bone = slot->bone;
    // Start and count are in floats, not vertices, so start should be even to begin on an x. The
    // end is cut to the mesh's size, and out may then receive fewer than count values.
    const int32_t end = std::min(start + count, mesh->verticesCount());
    for (int32_t i = start; i + 1 < end; i += 2) {
        const float x = mesh->vertices[static_cast<size_t>(i)], y = mesh->vertices[static_cast<size_t>(i) + 1];
        out[offset + i - start] = x * bone->a + y * bone->b + bone->worldX;
        out[offset + i - start + 1] = x * bone->c + y * bone->d + bone->worldY;
    }
}

// ---------------------------------------------------------------------------
// Bounds

SpineSkeletonBounds* SpineSkeletonBounds_Create() { return new SpineSkeletonBounds(); }
void SpineSkeletonBounds_Dispose(SpineSkeletonBounds* bounds) { delete bounds; }

// Takes a snapshot of the bounding boxes now in the slots. The queries below use it as it stands,
// so run this again after the world transforms or attachments change.
void SpineSkeletonBounds_Update(SpineSkeletonBounds* bounds, SpineSkeleton* skeleton)
{
    bounds->count = 0;
    bounds->boxes.clear();
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (SpineSlot* slot : skeleton->slots) {
        if (slot->attachment == nullptr || slot->attachment->type != SPINE_ATTACHMENT_BOUNDING_BOX) continue;
        auto* box = static_cast<SpineBoundingBoxAttachment*>(slot->attachment);
        // Polygons from earlier updates are reused to save allocations, so the list may be longer
        // than count; only the first count entries are current. They share their index with boxes.
        if (static_cast<size_t>(bounds->count) >= bounds->polygons.size()) bounds->polygons.emplace_back();
        SpinePolygon& p = bounds->polygons[static_cast<size_t>(bounds->count++)];
        bounds->boxes.push_back(box);
        p.vertices.resize(box->vertices.size());
        p.count = static_cast<int32_t>(box->vertices.size());
        const SpineBone* bone = slot->bone;
        for (size_t i = 0; i + 1 < box->vertices.size(); i += 2) {
            const float x = box->vertices[i], y = box->vertices[i + 1];
            const float wx = x * bone->a + y * bone->b + bone->worldX;
            const float wy = x * bone->c + y * bone->d + bone->worldY;
            p.vertices[i] = wx, p.vertices[i + 1] = wy;
            minX = std::min(minX, wx), minY = std::min(minY, wy);
            maxX = std::max(maxX, wx), maxY = std::max(maxY, wy);
        }
    }
    // With no vertices the limits are still infinite and reversed, and the bounds become 0 on all
    // sides.
    if (minX > maxX) minX = minY = maxX = maxY = 0;
    bounds->minX = minX, bounds->minY = minY, bounds->maxX = maxX, bounds->maxY = maxY;
}

// Where boxes overlap, the one whose slot comes first in slot order is returned, whatever the draw
// order.
SpineBoundingBoxAttachment* SpineSkeletonBounds_ContainsPoint(const SpineSkeletonBounds* bounds, float x, float y)
{
    for (int32_t i = 0; i < bounds->count; ++i)
        if (PointInPolygon(bounds->polygons[static_cast<size_t>(i)], x, y)) return bounds->boxes[static_cast<size_t>(i)];
    return nullptr;
}

SpineBoundingBoxAttachment* SpineSkeletonBounds_IntersectsSegment(const SpineSkeletonBounds* bounds, float x1, float y1,
                                                                  float x2, float y2)
{
    // Returns the first hit in slot order, which need not be the one nearest to the segment's
    // start.
    for (int32_t i = 0; i < bounds->count; ++i)
        if (PolygonIntersectsSegment(bounds->polygons[static_cast<size_t>(i)], x1, y1, x2, y2))
            return bounds->boxes[static_cast<size_t>(i)];
    return nullptr;
}
