// Physics particles drawn with a sprite frame: one textured quad each, six
// vertices of a triangle list, asked of the vertex batch in runs of as many
// quads as one batch holds, each run exactly the quads it draws.

#include <algorithm>
#include <cmath>

#include "runner/assets/sprite.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/physics/physics_world.h"

namespace {

constexpr int32_t kQuadsPerBatch = 2730;  // 16,380 vertices

// FrameOf fills this for the two drawing methods. The pointers are borrowed, and the fields stay
// unset when FrameOf returns false, so read them only after it has returned true.
struct Frame {
    const TPageEntry* entry;
    const CTextureEntry* texture;
    float width, height;  // cropped, at least 1
    float left, top;      // offset of the frame's corner from the particle
};

// The sprite's frame of the subimage (wrapping both ways), or false when
// there is nothing to draw it with.
bool FrameOf(int32_t spriteIndex, int32_t subimage, Frame* frame)
{
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr || sprite->m_NumFrames <= 0 || sprite->m_ppEntries == nullptr) return false;
    // The C++ remainder keeps the sign of the dividend: with 4 frames, subimage 5 gives 1, while
    // -1 gives -1 and needs the count added to become 3.
    int32_t k = subimage % sprite->m_NumFrames;
    if (k < 0) k += sprite->m_NumFrames;
    const TPageEntry* entry = sprite->m_ppEntries[k];
    const CTextureEntry* texture = entry != nullptr ? Texture_Entry(entry->texture) : nullptr;
    if (texture == nullptr || texture->texture == nullptr) return false;
    frame->entry = entry;
    frame->texture = texture;
    // A crop size of 0 counts as one pixel, so the unscaled quad still has an area.
    frame->width = entry->cropWidth == 0 ? 1.0f : static_cast<float>(entry->cropWidth);
    frame->height = entry->cropHeight == 0 ? 1.0f : static_cast<float>(entry->cropHeight);
    // The crop's place within the sprite, taken from the origin: a crop offset of 3 and an origin
    // of 16 put the quad's left edge 13 pixels left of the particle.
    frame->left = static_cast<float>(entry->xOffset - sprite->m_XOrigin);
    frame->top = static_cast<float>(entry->yOffset - sprite->m_YOrigin);
    return true;
}

bool Selected(uint32_t flags, intptr_t category, int64_t typeMask, int32_t filter)
{
    // Flags of 0 pass under any mask; otherwise one shared bit is enough, so flags 6 pass with
    // mask 4 but not with mask 1. A filter of 0 accepts every category.
    return (flags == 0 || (static_cast<uint64_t>(flags) & static_cast<uint64_t>(typeMask)) != 0) &&
           (filter == 0 || category == filter);
}

// Every selected particle's quad, corners from `corners` (top-left,
// top-right, bottom-right, bottom-left, in room pixels) and its colour word.
template <typename Corners, typename Colour>
void DrawQuads(const CPhysicsParticleSystem& p, int64_t typeMask, int32_t category, const Frame& frame,
               Corners corners, Colour colour)
{
    const size_t n = p.m_flags.size();
    int64_t left = 0;
    // Counted before anything is allocated, because each run asks for exactly the vertices it will
    // fill. The loop below must apply this same test, or the runs and the quads written would no
    // longer match.
    for (size_t i = 0; i < n; ++i) left += Selected(p.m_flags[i], p.m_userData[i], typeMask, category);
    if (left == 0) return;
    const TPageEntry* e = frame.entry;
    const float u0 = e->x * frame.texture->inverseWidth, v0 = e->y * frame.texture->inverseHeight;
    const float u1 = (e->x + e->w) * frame.texture->inverseWidth, v1 = (e->y + e->h) * frame.texture->inverseHeight;
    const float z = g_GraphicsDraw.Graphics_Depth;
    Graphics_Vertex24* v = nullptr;
    int32_t room = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!Selected(p.m_flags[i], p.m_userData[i], typeMask, category)) continue;
        if (room == 0) {
            // 6000 selected quads make runs of 2730, 2730 and 540. Here left counts the quads not
            // yet asked for and room the quads still unfilled in the current run.
            room = static_cast<int32_t>(std::min<int64_t>(left, kQuadsPerBatch));
            v = static_cast<Graphics_Vertex24*>(
                GR_D3D_AllocVertices(kPrimTriangleList, frame.texture->texture, 24, room * 6));
            if (v == nullptr) return;
            left -= room;
        }
        b2Vec2 c[4];
        corners(i, c);
        const uint32_t word = colour(i);
        const Graphics_Vertex24 topLeft{u0, v0, word, c[0].x, c[0].y, z};
        const Graphics_Vertex24 bottomRight{u1, v1, word, c[2].x, c[2].y, z};
        // Two triangles share the diagonal: corners 0, 1, 2, then 2, 3, 0.
        v[0] = topLeft;
        v[1] = Graphics_Vertex24{u1, v0, word, c[1].x, c[1].y, z};
        v[2] = bottomRight;
        v[3] = bottomRight;
        v[4] = Graphics_Vertex24{u0, v1, word, c[3].x, c[3].y, z};
        v[5] = topLeft;
        v += 6;
        --room;
    }
}

uint32_t AlphaByte(float alpha)
{
    // The negated test also sends NaN to 0, and the cap keeps the cast within a byte. An alpha of
    // 0.5 is 127.5, truncated to 127.
    const float a = alpha * 255.0f;
    if (!(a > 0.0f)) return 0;
    return a >= 255.0f ? 255u : static_cast<uint32_t>(a);
}

} // namespace

void CPhysicsWorld::DrawParticles(int64_t typeMask, int32_t category, int32_t sprite, int32_t subimage)
{
    Frame frame;
    if (!FrameOf(sprite, subimage, &frame)) return;
    const CPhysicsParticleSystem& p = m_particles;
    const float scale = m_scale;
    auto corners = [&](size_t i, b2Vec2* c) {
        // The scale is metres per room pixel, so dividing returns to pixels: 3.2 metres at a scale
        // of 0.1 is pixel 32.
        const float l = p.m_position[i].x / scale + frame.left, t = p.m_position[i].y / scale + frame.top;
        const float r = l + frame.width, b = t + frame.height;
        c[0].Set(l, t);
        c[1].Set(r, t);
        c[2].Set(r, b);
        c[3].Set(l, b);
    };
    // The particle's own colour and alpha (the vertex word holds red in
    // its low byte).
    auto colour = [&](size_t i) {
        const PhysicsParticleColour& k = p.m_colour[i];
        return uint32_t{k.a} << 24 | uint32_t{k.b} << 16 | uint32_t{k.g} << 8 | k.r;
    };
    DrawQuads(p, typeMask, category, frame, corners, colour);
}

void CPhysicsWorld::DrawParticlesExt(int64_t typeMask, int32_t category, int32_t sprite, int32_t subimage,
                                     float xscale, float yscale, float angle, int32_t colour, float alpha)
{
    Frame frame;
    if (!FrameOf(sprite, subimage, &frame)) return;
    const CPhysicsParticleSystem& p = m_particles;
    const float scale = m_scale;
    // Offset and size are both scaled, so the quad grows about the particle's position and not
    // about its own corner. A negative scale mirrors it.
    const float l = frame.left * xscale, t = frame.top * yscale;
    const float r = l + frame.width * xscale, b = t + frame.height * yscale;
    b2Vec2 offsets[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    // The angle is in radians. With y pointing down, a positive angle turns the quad
    // counter-clockwise on screen: at pi/2 the offset (1, 0) becomes (0, -1), straight up.
    if (std::fabs(angle) >= 0.001f) {
        const float cs = std::cos(angle), sn = std::sin(angle);
        for (b2Vec2& o : offsets) o.Set(o.x * cs + o.y * sn, -o.x * sn + o.y * cs);
    }
    auto corners = [&](size_t i, b2Vec2* c) {
        const b2Vec2 at(p.m_position[i].x / scale, p.m_position[i].y / scale);
        for (int k = 0; k < 4; ++k) c[k] = at + offsets[k];
    };
    // One word serves all the quads, in place of the particles' own colours. The mask clears the
    // top byte of the script colour so that alpha alone decides it.
    const uint32_t word = (static_cast<uint32_t>(colour) & 0xFFFFFFu) | AlphaByte(alpha) << 24;
    DrawQuads(p, typeMask, category, frame, corners, [word](size_t) { return word; });
}
