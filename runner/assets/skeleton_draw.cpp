// Skeleton drawing: posed skeletons become textured triangle lists in the
// vertex batch (a quad per region attachment, the stored triangles of each
// mesh), and the bounds can be outlined with lines.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/assets/asset_hooks.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/textures.h"
#include "runner/assets/skeleton_sprite.h"

namespace {

// Whole triangles per batch request: the batch holds 16,384 vertices, and a
// larger request would overrun its memory.
constexpr int32_t kMeshRunVertices = (kBatchMaxVertices - 1) / 3 * 3;

// A channel product from 0 to 1 as a byte; products outside (a draw alpha
// above 1, say) are clamped.
uint32_t ChannelByte(float product)
{
    const float v = product * 255.0f;
    // Written as a negation so that NaN gives 0 too; casting NaN to an integer would be undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    // The fraction is dropped: a product of 0.5 gives 127.5 and so 127.
    return static_cast<uint32_t>(v);
}

// The page holds a texture index, which is resolved again for each draw; a region without a page
// yields null, and the callers hand that on to the batch.
GR_Texture* PageTexture(const SpineAtlasRegion* region)
{
    if (region == nullptr || region->page == nullptr) return nullptr;
    return Texture_Get(region->page->texture);
}

void Put(Graphics_Vertex24& v, float x, float y, float z, float u, float vv, uint32_t colour)
{
    v.u = u;
    v.v = vv;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = z;
}

// Expects a slot whose attachment is a region: the cast below is unchecked and relies on the type
// switch in Skeleton_Draw.
void DrawRegion(const SpineSlot* slot, uint32_t colour)
{
    const auto* region = static_cast<const SpineRegionAttachment*>(slot->attachment);
    float corners[8];
    SpineRegionAttachment_ComputeWorldVertices(region, slot->bone, corners);
    auto* v = static_cast<Graphics_Vertex24*>(
        GR_D3D_AllocVertices(kPrimTriangleList, PageTexture(region->region), 24, 6));
    // Without room in the batch this attachment is skipped and the rest of the skeleton goes on.
    if (v == nullptr) return;
    const float z = g_GraphicsDraw.Graphics_Depth;
    // Corners 2, 3, 4, 4, 1, 2 (counted from 1), each with its UV pair.
    constexpr int kOrder[6] = {1, 2, 3, 3, 0, 1};
    for (int i = 0; i < 6; ++i) {
        // Each corner takes two floats, so k = 3 reads corners[6] and corners[7]. The triangles 1,
        // 2, 3 and 3, 0, 1 share the edge between corners 1 and 3, which closes the quad.
        const int k = kOrder[i];
        Put(v[i], corners[2 * k], corners[2 * k + 1], z, region->uvs[2 * k], region->uvs[2 * k + 1], colour);
    }
}

// Computes the world positions of the mesh once into a scratch buffer, then expands the triangle
// indices into batch vertices, run by run. As with DrawRegion, the caller has already checked the
// attachment type.
void DrawMesh(const SpineSlot* slot, uint32_t colour)
{
    const auto* mesh = static_cast<const SpineMeshAttachment*>(slot->attachment);
    const int32_t length = mesh->worldVerticesLength();
    const auto count = static_cast<int32_t>(mesh->triangles.size());
    if (length <= 0 || count <= 0) return;
    auto* world = static_cast<float*>(MemoryManager::Alloc(static_cast<uint64_t>(length) * sizeof(float), true));
    if (world == nullptr) return;
    SpineMeshAttachment_ComputeWorldVertices(mesh, 0, length, slot, world, 0);
    GR_Texture* texture = PageTexture(mesh->region);
    const float z = g_GraphicsDraw.Graphics_Depth;
    const size_t uvCount = mesh->uvs.size();
    // With 16,384 vertices in the batch a run is 16,383, or 5,461 triangles. A mesh of 20,001
    // indices goes out as 16,383 and then 3,618, and no triangle is split between two requests.
    for (int32_t start = 0; start < count; start += kMeshRunVertices) {
        const int32_t run = std::min(kMeshRunVertices, count - start);
        auto* v = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, texture, 24, run));
        // Leaves by break, not return, so that the scratch buffer is still freed below.
        if (v == nullptr) break;
        for (int32_t k = 0; k < run; ++k) {
            const size_t i = mesh->triangles[static_cast<size_t>(start + k)];
            // The reader checks the indices against the vertices; the UVs
            // are checked here.
            const float x = 2 * i + 1 < static_cast<size_t>(length) ? world[2 * i] : 0.0f;
            const float y = 2 * i + 1 < static_cast<size_t>(length) ? world[2 * i + 1] : 0.0f;
            const float u = 2 * i + 1 < uvCount ? mesh->uvs[2 * i] : 0.0f;
            const float vv = 2 * i + 1 < uvCount ? mesh->uvs[2 * i + 1] : 0.0f;
            Put(v[k], x, y, z, u, vv, colour);
        }
    }
    MemoryManager::Free(world);
}

// Every drawing operation poses with y pointing down the screen.
void YDown() { Spine_SetYDown(true); }

// Gives null without an instance or without the hook; the callers then take the path for a sprite
// that has no lasting state.
CSkeletonInstance* InstanceSkeleton(CInstance* instance)
{
    if (instance == nullptr || g_AssetHooks.instanceSkeleton == nullptr) return nullptr;
    return g_AssetHooks.instanceSkeleton(instance);
}

// The name of the current skin, the empty text without one.
const char* SkinName(const CSkeletonInstance& state)
{
    const SpineSkeleton* k = state.m_pSkeleton;
    return k != nullptr && k->skin != nullptr ? k->skin->name.c_str() : "";
}

} // namespace

// Draws the pose as it stands, so Update has to run first. The colour carries red in its lowest
// byte, then green, then blue; its top byte is ignored, since alpha comes separately.
void Skeleton_Draw(const SpineSkeleton* skeleton, uint32_t colour, float alpha)
{
    if (skeleton == nullptr) return;
    const float red = static_cast<float>(colour & 0xFF) / 255.0f;
    const float green = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float blue = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    // The draw order, not the slot order, decides what covers what: later entries are added to the
    // batch after earlier ones.
    for (const SpineSlot* slot : skeleton->drawOrder) {
        if (slot == nullptr || slot->attachment == nullptr) continue;
        // Skeleton, slot and draw tints multiply per channel, and alpha goes to the top byte. All
        // tints at 1 with an alpha of 0.5 give 0x7FFFFFFF.
        const uint32_t word = ChannelByte(skeleton->r * slot->r * red) |
                              ChannelByte(skeleton->g * slot->g * green) << 8 |
                              ChannelByte(skeleton->b * slot->b * blue) << 16 |
                              ChannelByte(skeleton->a * slot->a * alpha) << 24;
        switch (slot->attachment->type) {
        case SPINE_ATTACHMENT_REGION:
            DrawRegion(slot, word);
            break;
        case SPINE_ATTACHMENT_MESH:
            DrawMesh(slot, word);
            break;
        default:
            // Bounding boxes (and any other kind) are not drawn.
            break;
        }
    }
}

// Outlines the overall box first, even when there are no polygons, then each polygon, closed from
// its last corner to its first.
void SkeletonBounds_Draw(const SpineSkeletonBounds* bounds)
{
    if (bounds == nullptr) return;
    const float l = bounds->minX, t = bounds->minY, r = bounds->maxX, b = bounds->maxY;
    Graphics_DrawLine(l, t, l, b);
    Graphics_DrawLine(l, b, r, b);
    Graphics_DrawLine(r, b, r, t);
    Graphics_DrawLine(r, t, l, t);
    for (int32_t p = 0; p < bounds->count; ++p) {
        const SpinePolygon& polygon = bounds->polygons[static_cast<size_t>(p)];
        const int32_t points = polygon.count / 2;
        for (int32_t j = 0; j < points; ++j) {
            const int32_t n = j + 1 < points ? j + 1 : 0;
            Graphics_DrawLine(polygon.vertices[static_cast<size_t>(2 * j)],
                              polygon.vertices[static_cast<size_t>(2 * j + 1)],
                              polygon.vertices[static_cast<size_t>(2 * n)],
                              polygon.vertices[static_cast<size_t>(2 * n + 1)]);
        }
    }
}

void CSkeletonSprite::DrawFrame(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                uint32_t colour, float alpha)
{
    // Opened before the state is fetched: if an event below retires the state, its deletion waits
    // for the end of this scope, and the pointer can still be compared and read after Update.
    const SkeletonBusy busy;
    CInstance* instance = CurrentSpriteInstance;
    CSkeletonInstance* state = InstanceSkeleton(instance);
    if (state == nullptr) {
        // No state to keep, so Draw poses a temporary one with the first animation and the default
        // skin.
        Draw(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
        return;
    }
    YDown();
    if (state->m_pSkeleton == nullptr) return;
    // Passing the instance raises the Animation Update event, which the other drawing methods
    // leave out by passing null.
    state->Update(frame, x, y, xscale, yscale, angle, instance);
    // The Animation Update event may have given the instance another sprite
    // (and so dropped this state): draw only the state it still has.
    if (g_AssetHooks.heldSkeleton(instance) != state || state->m_pSkeleton == nullptr) return;
    Skeleton_Draw(state->m_pSkeleton, colour, alpha);
    if (state->m_DrawBounds) SkeletonBounds_Draw(state->m_pBounds);
}

// With an instance that has a skeleton, the animation and skin chosen here stay on its state after
// the draw. Otherwise a temporary state takes them and is deleted at the end.
void CSkeletonSprite::Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha, CInstance* instance)
{
    YDown();
    const SkeletonBusy busy;
    CSkeletonInstance* state = InstanceSkeleton(instance);
    CSkeletonInstance* temporary = nullptr;
    if (state == nullptr) {
        // Without skeleton data there is nothing to pose or draw.
        if (m_pSkeletonData == nullptr) return;
        state = temporary = new CSkeletonInstance(this);
    }
    if (animation != nullptr) {
        // SetAnimation restarts the track and sets the frame to 0, so an animation that is already
        // on track 0 is left running.
        if (std::strcmp(animation, state->GetTrackAnimationName(0)) != 0) state->SetAnimation(animation);
    } else {
        state->SetAnimation(nullptr);
    }
    if (skin != nullptr) {
        // SetSkin returns the slots to the setup pose, which would drop attachments set by the
        // game; the same skin is therefore not set again.
        if (std::strcmp(skin, SkinName(*state)) != 0) state->SetSkin(skin);
    } else {
        state->SetSkin(nullptr);
    }
    state->Update(frame, x, y, xscale, yscale, angle, nullptr);
    Skeleton_Draw(state->m_pSkeleton, colour, alpha);
    // Null when the instance's own state was used, and deleting null does nothing.
    delete temporary;
}

// Works on a state of its own, so no instance's animation is disturbed. The time is in the unit of
// the animation's duration and is turned into a frame for Update.
void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha)
{
    YDown();
    if (m_pSkeletonData == nullptr) return;
    CSkeletonInstance state(this);
    state.SetAnimation(animation);
    state.SetSkin(skin);
    // Data without animations has no duration to take the time from: frame 0.
    int32_t frame = 0;
    const SpineAnimation* current = state.m_pCurrentAnimation;
    if (current != nullptr && current->duration > 0.0f) {
        const auto frames = static_cast<float>(state.GetAnimationFrames());
        // For a duration of 2 and 60 frames, a time of 0.5 gives 60 * 0.25 + 0.5 = 15.5 and so
        // frame 15. A time past the end gives a frame past the last, which Update wraps.
        frame = SaturateToInt32(frames * (time / current->duration) + 0.5f);
    }
    state.Update(frame, x, y, xscale, yscale, angle, nullptr);
    Skeleton_Draw(state.m_pSkeleton, colour, alpha);
}

// Draws a copy of the source under another animation, skin and placement; the source itself is
// only read.
void CSkeletonSprite::DrawInstance(const CSkeletonInstance* source, const char* animation, const char* skin,
                                   float frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha)
{
    YDown();
    if (source == nullptr || source->m_pSkeleton == nullptr) return;
    CSkeletonInstance state;
    state.CopyFrom(source);
    if (state.m_pSkeleton == nullptr) return;
    state.SetAnimation(animation);
    state.SetSkin(skin);
    state.Update(SaturateToInt32(frame), x, y, xscale, yscale, angle, nullptr);
    // The source's run-time attachments and emptied slots carry over.
    for (const SpineSlot* slot : source->m_pSkeleton->slots) {
        // Done after SetSkin and Update, since both can change what the slots hold. With
        // runtimeOnly set, a name found only in a skin changes nothing, so the new skin's own
        // attachments stay; a null name empties the slot.
        state.SetAttachment(slot->data->name.c_str(),
                            slot->attachment != nullptr ? slot->attachment->name.c_str() : nullptr, true);
    }
    Skeleton_Draw(state.m_pSkeleton, colour, alpha);
}

// Update fills the bounds that are outlined here; the skin stays the one chosen by Init.
void CSkeletonSprite::DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale,
                                    float yscale, float angle)
{
    YDown();
    if (m_pSkeletonData == nullptr) return;
    CSkeletonInstance state(this);
    state.SetAnimation(animation);
    state.Update(frame, x, y, xscale, yscale, angle, nullptr);
    if (state.m_pSkeleton != nullptr) SkeletonBounds_Draw(state.m_pBounds);
}
