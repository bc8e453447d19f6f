// The posed state of one skeleton: frames to animation time, the pose,
// animation events as maps, skins and attachments.

#include <cmath>
#include <cstring>
#include <string>

#include "runner/assets/asset_hooks.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

namespace {

// Keeps a skeleton's animation state, pose and bounds in step with the frame and placement it is
// drawn or tested at. Init builds these objects from shared skeleton data, and Update moves the
// animation on, applies it, places the root, lets the game adjust bones, then computes world
// transforms and bounds, in that order. Both steps that reach the game can drop the state, so
// SkeletonBusy scopes count the work in progress and Skeleton_Retire delays deletion until the
// outermost ends. Attachments made at run time belong to the state and are released in Free.
constexpr int32_t kEventAnimationUpdate = 58;
// Raised from the listener while the animation is applied, so within one Update it comes before
// the Animation Update event.
constexpr int32_t kEventAnimationEvent = 59;

void PerformOtherEvent(CInstance* instance, int32_t otherEvent)
{
    if (g_AssetHooks.skeletonEvent != nullptr) g_AssetHooks.skeletonEvent(instance, otherEvent);
}

// Gives null for a missing state or a track out of range, so callers need only one test on the
// entry.
SpineTrackEntry* Track(const SpineAnimationState* state, int32_t track)
{
    if (state == nullptr || track < 0 || track >= state->tracksCount()) return nullptr;
    return state->tracks[static_cast<size_t>(track)];
}

}  // namespace

// Scopes nest: DrawFrame opens one and Update another, so the count goes to 2, and only its return
// to 0 deletes the retired states.
SkeletonBusy::SkeletonBusy() { ++g_SkeletonState.busy; }

SkeletonBusy::~SkeletonBusy()
{
    if (--g_SkeletonState.busy > 0) return;
    // Deleting a state runs no game code, so nothing is retired meanwhile.
    std::vector<CSkeletonInstance*> retired;
    // The swap empties the shared list before anything is deleted, so the loop walks a list that
    // nothing else can reach.
    retired.swap(g_SkeletonState.retired);
    for (CSkeletonInstance* state : retired) delete state;
}

// Takes over the state: the caller must not delete it as well. With a scope open it stays readable
// until the outermost one ends.
void Skeleton_Retire(CSkeletonInstance* state)
{
    if (state == nullptr) return;
    if (g_SkeletonState.busy > 0) g_SkeletonState.retired.push_back(state);
    else delete state;
}

// The length in frames, rounded: at a rate of 30, a duration of 0.71 gives 21.3 + 0.5 = 21.8 and
// so 21. A null animation or a duration of 0 gives 0.
int32_t Skeleton_AnimationFrames(const SpineAnimation* animation)
{
    if (animation == nullptr) return 0;
    const float frames = static_cast<float>(Skeleton_FrameRate()) * animation->duration + 0.5f;
    // The bound is the largest float below 2^31; a cast from anything larger would be undefined.
    // The negated test sends NaN to the limit too.
    if (!(frames < 2147483520.0f)) return 0x7FFFFFFF;
    return static_cast<int32_t>(frames);
}

// Without a sprite or its data no skeleton is built; most methods then return early on the null
// pointers.
CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* sprite)
{
    if (sprite != nullptr && sprite->m_pSkeletonData != nullptr) Init(sprite->m_pSkeletonData);
}

void CSkeletonInstance::Init(SpineSkeletonData* data)
{
    // The data is borrowed: Free leaves it alone, and other states may use it at the same time.
    m_pSkeletonData = data;
    m_pSkeleton = SpineSkeleton_Create(data);
    if (m_pSkeleton == nullptr) return;
    // The setup scale of the root is kept here because Update overwrites the root's scale with the
    // draw scale multiplied by it.
    m_BaseXScale = m_pSkeleton->root->scaleX;
    m_BaseYScale = m_pSkeleton->root->scaleY;
    m_pAnimationStateData = SpineAnimationStateData_Create(data);
    m_pAnimationState = SpineAnimationState_Create(m_pAnimationStateData);
    if (m_pAnimationState == nullptr) return;
    // From here on, applying the animation can reach game code through the listener.
    m_pAnimationState->listener = Skeleton_AnimationListener;
    if (data->animationsCount() > 0) {
        m_pCurrentAnimation = data->animations[0];
        m_Frame = 0;
        SpineAnimationState_SetAnimation(m_pAnimationState, 0, m_pCurrentAnimation, true);
    }
    SetSkin(nullptr);
    m_pBounds = SpineSkeletonBounds_Create();
    // Forces the first Update to pose, even when it asks for frame 0 at the place where the
    // skeleton already is.
    m_PoseDirty = true;
}

// Tears down in order of use: the animation state before its data, and the skeleton before the
// run-time attachments its slots may point to. The pointers are cleared because the other methods
// test them for null.
void CSkeletonInstance::Free()
{
    SpineAnimationState_Dispose(m_pAnimationState);
    m_pAnimationState = nullptr;
    SpineAnimationStateData_Dispose(m_pAnimationStateData);
    m_pAnimationStateData = nullptr;
    SpineSkeletonBounds_Dispose(m_pBounds);
    m_pBounds = nullptr;
    SpineSkeleton_Dispose(m_pSkeleton);
    m_pSkeleton = nullptr;
    // The one-page atlases borrow their sprites' textures: disposed with the
    // release flag clear, the textures stay.
    for (int32_t i = 0; i < m_RuntimeCount; ++i) {
        SpineAtlas_Dispose(m_ppRuntimeAtlases[i]);
        SpineAttachment_Dispose(m_ppRuntimeAttachments[i]);
    }
    MemoryManager::Free(m_ppRuntimeAtlases);
    MemoryManager::Free(m_ppRuntimeAttachments);
    m_ppRuntimeAtlases = nullptr;
    m_ppRuntimeAttachments = nullptr;
    m_RuntimeCount = 0;
    m_pCurrentAnimation = nullptr;
}

// Rebuilds the source's setup by name on the same skeleton data instead of sharing its objects. It
// expects a state that holds nothing yet, since Init overwrites the pointers without releasing
// what they held.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance* source)
{
    if (source == nullptr || source->m_pSkeletonData == nullptr) return;
    Init(source->m_pSkeletonData);
    if (m_pSkeleton == nullptr || m_pAnimationState == nullptr) return;
    const SpineAnimationState* state = source->m_pAnimationState;
    for (int32_t t = 0; state != nullptr && t < state->tracksCount(); ++t) {
        // The names are looked up in the data again; a track without an animation that can be
        // found is left out.
        SpineAnimation* animation =
            SpineSkeletonData_FindAnimation(m_pSkeletonData, source->GetTrackAnimationName(t));
        if (animation == nullptr) continue;
        SpineAnimationState_SetAnimation(m_pAnimationState, t, animation, true);
        if (t == 0) {
            m_pCurrentAnimation = animation;
            m_Frame = 0;
        }
    }
    const SpineSkeleton* sourceSkeleton = source->m_pSkeleton;
    // Before the attachments: SetSkin puts the slots back to the setup pose and would undo them.
    SetSkin(sourceSkeleton != nullptr && sourceSkeleton->skin != nullptr ? sourceSkeleton->skin->name.c_str() : "");
    // These have to exist before the slots are copied, because SetAttachment finds them by name in
    // this state's own arrays.
    for (int32_t i = 0; i < source->m_RuntimeCount; ++i)
        CopyRuntimeAttachment(source->m_ppRuntimeAttachments[i], source->m_ppRuntimeAtlases[i]);
    if (sourceSkeleton != nullptr) {
        for (const SpineSlotData* slotData : m_pSkeletonData->slots) {
            const SpineSlot* sourceSlot = SpineSkeleton_FindSlot(sourceSkeleton, slotData->name.c_str());
            if (sourceSlot != nullptr && sourceSlot->attachment != nullptr)
                SetAttachment(slotData->name.c_str(), sourceSlot->attachment->name.c_str(), false);
        }
    }
    // Mix times are kept per pair of animations, so both ends must be found before one is copied.
    if (source->m_pAnimationStateData != nullptr) {
        for (const auto& mix : source->m_pAnimationStateData->mixes) {
            SpineAnimation* from = SpineSkeletonData_FindAnimation(m_pSkeletonData, mix.from->name.c_str());
            SpineAnimation* to = SpineSkeletonData_FindAnimation(m_pSkeletonData, mix.to->name.c_str());
            if (from != nullptr && to != nullptr)
                SpineAnimationStateData_SetMix(m_pAnimationStateData, from, to, mix.duration);
        }
    }
    m_DrawBounds = source->m_DrawBounds;
    // Last, so that the pose and the bounds already see the copied tracks, skin and attachments.
    if (sourceSkeleton != nullptr)
        Update(source->m_Frame, sourceSkeleton->x, sourceSkeleton->y, sourceSkeleton->root->scaleX,
               sourceSkeleton->root->scaleY, sourceSkeleton->root->rotation, nullptr);
}

// Brings the pose to the given frame and placement. An unchanged request without an instance costs
// only the comparison; with an instance the event and the world transforms run each time, because
// the game may move bones in the event.
void CSkeletonInstance::Update(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                               CInstance* instance)
{
    if (m_pSkeleton == nullptr) return;
    // Game code run below may drop this state; it stays alive until the
    // outermost skeleton scope ends.
    const SkeletonBusy busy;
    // The root takes the size only, and the sign goes to the flip flags below: an xscale of -2 on
    // a base of 1 gives scaleX 2 and flipX true.
    const float sx = std::fabs(xscale * m_BaseXScale), sy = std::fabs(yscale * m_BaseYScale);
    SpineBone* root = m_pSkeleton->root;
    const bool changed = m_PoseDirty || frame != m_Frame || x != m_pSkeleton->x || y != m_pSkeleton->y ||
                         sx != root->scaleX || sy != root->scaleY || angle != root->rotation;
    if (!changed && instance == nullptr) return;
    if (changed) {
        const int32_t n = GetAnimationFrames();
        // The frame count can be 0 for a missing or very short animation; the test keeps the
        // remainders below from dividing by zero.
        if (n > 0 && m_pAnimationState != nullptr) {
            const int32_t now = frame % n, old = m_Frame % n;
            int32_t d = now - old;
            // Only the step from the last frame to the first counts as a wrap: with n = 30, going
            // from 29 to 0 gives d = -29, then 1. Going from 10 to 5 stays at -5 and runs the
            // animation backwards.
            if (old - now >= n - 1) d += n;
            const float duration = m_pCurrentAnimation != nullptr ? m_pCurrentAnimation->duration : 0.0f;
            // The step is a fraction of the whole duration: 1 frame of 30 in an animation of
            // duration 2 moves it by about 0.067.
            SpineAnimationState_Update(m_pAnimationState,
                                       static_cast<float>(d) / static_cast<float>(n) * duration);
            // Events of this apply may run game code that changes this state.
            SpineAnimationState_Apply(m_pAnimationState, m_pSkeleton);
            // A null skeleton here means that an event freed this state's parts.
            if (m_pSkeleton == nullptr) return;
        }
        // Written after the animation is applied, so the root's scale and rotation come from the
        // caller and not from the animation's own keys.
        m_Frame = frame;
        m_pSkeleton->x = x;
        m_pSkeleton->y = y;
        m_pSkeleton->flipX = xscale * m_BaseXScale < 0;
        m_pSkeleton->flipY = yscale * m_BaseYScale < 0;
        root = m_pSkeleton->root;
        root->scaleX = sx;
        root->scaleY = sy;
        root->rotation = angle;
        m_PoseDirty = false;
    }
    // Placed between the local pose and the world transforms, so bone values set by the game in
    // this event take effect in the same Update.
    if (instance != nullptr) PerformOtherEvent(instance, kEventAnimationUpdate);
    // This event can free the parts as well, so the check is repeated.
    if (m_pSkeleton == nullptr) return;
    SpineSkeleton_UpdateWorldTransform(m_pSkeleton);
    // Needs the world transforms computed just before it.
    if (m_pBounds != nullptr) SpineSkeletonBounds_Update(m_pBounds, m_pSkeleton);
}

// Reads the animation that track 0 is playing; 0 when there is none, and Update then leaves the
// animation time alone.
int32_t CSkeletonInstance::GetAnimationFrames() const
{
    const SpineTrackEntry* entry = Track(m_pAnimationState, 0);
    return entry != nullptr ? Skeleton_AnimationFrames(entry->animation) : 0;
}

// An unknown name is reported on the console and counts as 0 frames.
int32_t CSkeletonInstance::GetAnimationFramesByName(const char* name) const
{
    const SpineAnimation* animation = SpineSkeletonData_FindAnimation(m_pSkeletonData, name);
    if (animation == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return Skeleton_AnimationFrames(animation);
}

// Time multiplied by the frame rate, wrapped to the animation's length. An empty track or a rate
// that is not positive gives 0.
float CSkeletonInstance::GetTrackFrame(int32_t track) const
{
    const SpineTrackEntry* entry = Track(m_pAnimationState, track);
    if (entry == nullptr || entry->animation == nullptr) return 0.0f;
    const auto rate = static_cast<float>(Skeleton_FrameRate());
    if (!(rate > 0)) return 0.0f;
    return Sprite_WrapFloat(rate * entry->time, rate * entry->animation->duration);
}

// The reverse of GetTrackFrame: at a rate of 30, frame 15 becomes a time of 0.5.
void CSkeletonInstance::SetTrackFrame(int32_t track, float frame)
{
    SpineTrackEntry* entry = Track(m_pAnimationState, track);
    if (entry == nullptr || entry->animation == nullptr) return;
    const auto rate = static_cast<float>(Skeleton_FrameRate());
    // The rate is a divisor below, so 0 must not get through.
    if (!(rate > 0)) return;
    entry->time = Sprite_WrapFloat(frame, rate * entry->animation->duration) / rate;
    // The track's time changes but the frame number that Update compares does not; without the
    // flag the new time could go unposed.
    m_PoseDirty = true;
}

// A null name takes the first animation of the data, and an unknown one leaves the current
// animation running.
void CSkeletonInstance::SetAnimation(const char* name)
{
    if (m_pSkeletonData == nullptr || m_pAnimationState == nullptr) return;
    SpineAnimation* animation = nullptr;
    if (name == nullptr) {
        if (m_pSkeletonData->animationsCount() == 0) return;
        animation = m_pSkeletonData->animations[0];
    } else {
        animation = SpineSkeletonData_FindAnimation(m_pSkeletonData, name);
    }
    if (animation == nullptr) return;
    // Update steps by the difference from m_Frame, so the restarted track has to count from 0.
    m_Frame = 0;
    m_pCurrentAnimation = animation;
    SpineAnimationState_SetAnimation(m_pAnimationState, 0, animation, true);
}

// A null name selects the default skin, if there is one. An unknown name keeps the current skin,
// but the slots go back to the setup pose in each case.
void CSkeletonInstance::SetSkin(const char* name)
{
    if (m_pSkeleton == nullptr) return;
    if (name != nullptr) {
        if (SpineSkin* skin = SpineSkeletonData_FindSkin(m_pSkeletonData, name)) SpineSkeleton_SetSkin(m_pSkeleton, skin);
    } else if (m_pSkeletonData->defaultSkin != nullptr) {
        SpineSkeleton_SetSkin(m_pSkeleton, m_pSkeletonData->defaultSkin);
    }
    SpineSkeleton_SetSlotsToSetupPose(m_pSkeleton);
}

// Returns a text rather than null when the track is empty, so Draw can compare it directly. The
// pointer belongs to the animation data and must not be freed.
const char* CSkeletonInstance::GetTrackAnimationName(int32_t track) const
{
    const SpineTrackEntry* entry = Track(m_pAnimationState, track);
    if (entry == nullptr || entry->animation == nullptr) return "";
    return entry->animation->name.c_str();
}

// Searches the current skin, then the other skins in order, then the run-time attachments, and
// takes the first hit. A null name empties the slot; an unknown name or slot changes nothing.
void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool runtimeOnly)
{
    if (m_pSkeleton == nullptr) return;
    const int32_t slotIndex = SpineSkeleton_FindSlotIndex(m_pSkeleton, slotName);
    if (slotIndex < 0) return;
    SpineSlot* slot = m_pSkeleton->slots[static_cast<size_t>(slotIndex)];
    if (name == nullptr) {
        if (slot->attachment != nullptr) SpineSlot_SetAttachment(slot, nullptr);
        return;
    }
    SpineAttachment* hit = nullptr;
    if (!runtimeOnly) {
        const SpineSkin* current = m_pSkeleton->skin;
        if (current != nullptr) hit = SpineSkin_GetAttachment(current, slotIndex, name);
        for (int32_t i = 0; hit == nullptr && i < m_pSkeletonData->skinsCount(); ++i) {
            const SpineSkin* skin = m_pSkeletonData->skins[static_cast<size_t>(i)];
            // The current skin was searched first and is not searched twice.
            if (skin != current) hit = SpineSkin_GetAttachment(skin, slotIndex, name);
        }
    }
    // Among run-time attachments of the same name the one added first wins.
    for (int32_t i = 0; hit == nullptr && i < m_RuntimeCount; ++i)
        if (m_ppRuntimeAttachments[i]->name == name) hit = m_ppRuntimeAttachments[i];
    if (hit != nullptr && slot->attachment != hit) SpineSlot_SetAttachment(slot, hit);
}

// Returns the caller's own pointer as a sign of success, so it lives only as long as the name
// passed in. Run-time attachments match by name alone, whatever the slot.
const char* CSkeletonInstance::FindAttachmentName(const char* slotName, const char* name) const
{
    if (m_pSkeleton == nullptr || name == nullptr) return nullptr;
    const int32_t slotIndex = SpineSkeleton_FindSlotIndex(m_pSkeleton, slotName);
    for (const SpineSkin* skin : m_pSkeletonData->skins) {
        for (const SpineSkinEntry& e : skin->entries) {
            if (e.slotIndex != slotIndex || e.name != name) continue;
            if (e.attachment != nullptr) return name;
            // Only the first matching entry of a skin counts; when it has no attachment the search
            // moves on to the next skin.
            break;
        }
    }
    for (int32_t i = 0; i < m_RuntimeCount; ++i)
        if (m_ppRuntimeAttachments[i]->name == name) return name;
    return nullptr;
}

void CSkeletonInstance::AddRuntimeAttachment(const char* name, const char* pageName, int32_t texture, int32_t width,
                                             int32_t height, float u, float v, float u2, float v2, float x, float y,
                                             float xscale, float yscale, float rotation)
{
    // Run-time attachments belong to the data's first skin; without skins
    // there is nothing to make them for.
    if (m_pSkeletonData == nullptr || m_pSkeletonData->skinsCount() == 0 || name == nullptr) return;
    // Builds a one-page, one-region atlas around an existing texture, so that the ordinary loader
    // can make the attachment.
    SpineAtlasPage* page = SpineAtlasPage_Create(pageName);
    page->texture = texture;
    // The page size is filled in only when the index names a live texture entry.
    if (texture >= 0 && static_cast<size_t>(texture) < g_TextureTable.entries.size() &&
        g_TextureTable.entries[static_cast<size_t>(texture)] != nullptr) {
        page->width = g_TextureTable.entries[static_cast<size_t>(texture)]->width;
        page->height = g_TextureTable.entries[static_cast<size_t>(texture)]->height;
    }
    auto* region = new SpineAtlasRegion();
    region->name = name;
    region->width = width, region->height = height;
    region->originalWidth = width, region->originalHeight = height;
    region->u = u, region->v = v, region->u2 = u2, region->v2 = v2;
    region->index = 0;
    region->page = page;
    auto* atlas = new SpineAtlas();
    // From here the page and region hang on the atlas, and the failure paths below release only
    // the atlas.
    atlas->pages = page;
    atlas->regions = region;
    SpineAtlasAttachmentLoader* loader = SpineAtlasAttachmentLoader_Create(atlas);
    auto* attachment = static_cast<SpineRegionAttachment*>(SpineAtlasAttachmentLoader_CreateAttachment(
        loader, m_pSkeletonData->skins[0], SPINE_ATTACHMENT_REGION, name, name));
    loader->error1.clear();
    loader->error2.clear();
    SpineAtlasAttachmentLoader_Dispose(loader);
    if (attachment == nullptr) {
        SpineAtlas_Dispose(atlas);
        return;
    }
    attachment->width = static_cast<float>(width);
    attachment->height = static_cast<float>(height);
    attachment->x = x, attachment->y = y;
    attachment->scaleX = xscale, attachment->scaleY = yscale;
    attachment->rotation = rotation;
    // After the size, position, scale and rotation are set, because the corner offsets are derived
    // from them.
    SpineRegionAttachment_UpdateOffset(attachment);
    const auto count = static_cast<uint64_t>(m_RuntimeCount) + 1;
    auto* attachments = static_cast<SpineRegionAttachment**>(
        MemoryManager::ReAlloc(m_ppRuntimeAttachments, count * sizeof(SpineRegionAttachment*)));
    // A successful ReAlloc may have moved the block, so each pointer is stored at once, even if
    // the other request fails. The count is then unchanged, and the longer array is harmless to
    // the loops over it.
    if (attachments != nullptr) m_ppRuntimeAttachments = attachments;
    auto* atlases = static_cast<SpineAtlas**>(MemoryManager::ReAlloc(m_ppRuntimeAtlases, count * sizeof(SpineAtlas*)));
    if (atlases != nullptr) m_ppRuntimeAtlases = atlases;
    if (attachments == nullptr || atlases == nullptr) {
        SpineAttachment_Dispose(attachment);
        SpineAtlas_Dispose(atlas);
        return;
    }
    // The two arrays run in parallel: entry i of one belongs to entry i of the other, and Free
    // walks them with a single count.
    m_ppRuntimeAttachments[m_RuntimeCount] = attachment;
    m_ppRuntimeAtlases[m_RuntimeCount] = atlas;
    ++m_RuntimeCount;
}

void CSkeletonInstance::CreateSpriteAttachment(const char* name, const CSprite* sprite, int32_t frame, float x, float y,
                                               float xscale, float yscale, float rotation)
{
    if (sprite == nullptr) return;
    if (!sprite->UsesDataEntries() || sprite->m_NumFrames <= 0) {
        DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                             sprite->m_pName != nullptr ? sprite->m_pName : "");
        return;
    }
    // A frame past the end wraps round: frame 5 of 4 frames takes entry 1.
    const TPageEntry* entry = sprite->m_ppEntries[frame % sprite->m_NumFrames];
    if (entry == nullptr) return;
    const int32_t texture = entry->texture;
    if (texture < 0 || static_cast<size_t>(texture) >= g_TextureTable.entries.size() ||
        g_TextureTable.entries[static_cast<size_t>(texture)] == nullptr)
        return;
    const CTextureEntry& t = *g_TextureTable.entries[static_cast<size_t>(texture)];
    // The page size divides the coordinates below.
    if (t.width <= 0 || t.height <= 0) return;
    const float tw = t.width, th = t.height;
    // Pixel positions on the page become fractions of it: x = 64 and w = 32 on a page 256 wide
    // give u = 0.25 and u2 = 0.375.
    AddRuntimeAttachment(name, sprite->m_pName != nullptr ? sprite->m_pName : "", texture, entry->w, entry->h,
                         entry->x / tw, entry->y / th, (entry->x + entry->w) / tw, (entry->y + entry->h) / th,
                         x - entry->xOffset, y - entry->yOffset, xscale, yscale, rotation);
}

// Makes a new attachment and atlas from the old one's values, so each state releases its own and
// may outlive the source.
void CSkeletonInstance::CopyRuntimeAttachment(const SpineRegionAttachment* attachment, const SpineAtlas* atlas)
{
    if (attachment == nullptr || attachment->type != SPINE_ATTACHMENT_REGION || atlas == nullptr) return;
    const SpineAtlasRegion* region = atlas->regions;
    if (region == nullptr || region->page == nullptr) return;
    AddRuntimeAttachment(region->name.c_str(), region->page->name.c_str(), region->page->texture, region->width,
                         region->height, region->u, region->v, region->u2, region->v2, attachment->x, attachment->y,
                         attachment->scaleX, attachment->scaleY, attachment->rotation);
}

// ---------------------------------------------------------------------------
// Animation events

void Skeleton_AnimationListener(SpineAnimationState*, int32_t track, int32_t type, SpineEvent* event, int32_t)
{
    Skeleton_PostAnimationEvent(track, type, event);
}

void Skeleton_PostAnimationEvent(int32_t track, int32_t type, SpineEvent* event)
{
    // Other notifications of the animation state end here; only events keyed in an animation reach
    // the game.
    if (type != SPINE_EVENT_EVENT || event == nullptr || event->data == nullptr) return;
    // Taken from the global and not from Update, so an Update with a null instance can still raise
    // this event while an instance is current.
    CInstance* instance = CurrentSpriteInstance;
    if (instance == nullptr) return;
    const SpineEventData* data = event->data;
    // The event's own string comes first, otherwise the default stored with the event's data.
    const char* text = event->hasString ? event->stringValue.c_str() : data->stringValue.c_str();
    const DsMapPair pairs[5] = {
        {"name", 0.0, data->name.c_str()},
        {"track", static_cast<double>(track), nullptr},
        {"integer", static_cast<double>(event->intValue), nullptr},
        {"float", static_cast<double>(event->floatValue), nullptr},
        {"string", 0.0, text},
    };
    const int32_t map = DsMap_CreateFromPairs(5, pairs);
    // Remembered now, because the index alone cannot tell this map from a later one in the same
    // slot.
    const uint64_t serial = DsMap_Serial(map);
    // The game finds the map through this field during the event; it goes back to -1 afterwards,
    // when the map is gone.
    g_DsTables.eventData = map;
    PerformOtherEvent(instance, kEventAnimationEvent);
    // Only the map made here is deleted: the game may have deleted it during
    // the event and another map may have taken its slot since.
    if (map >= 0) DsMap_FreeIfSame(map, serial);
    g_DsTables.eventData = -1;
}
