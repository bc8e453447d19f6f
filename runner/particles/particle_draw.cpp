// Drawing particles: each as a frame of its type's sprite, as the game's
// replacement image of its shape, or as one of the 14 built-in shape
// textures (six vertices into the vertex batch, so that particles of one
// texture and blend join one draw); the angle and size wiggles; additive
// blending; and the depth queries of rooms without layers.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/debug_font.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/particles/particles.h"
#include "runner/sprites/sprite.h"

namespace {

constexpr int32_t kBlendOne = 2, kBlendSourceAlpha = 5, kBlendInverseSourceAlpha = 6;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// The names an embedded image of the game carries to replace a shape, in
// shape order.
constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

float Tri(float v) { return (v > 2.0f ? 4.0f - v : v) - 1.0f; }
float WigglePhase(int32_t age, int64_t seedTerm) { return static_cast<float>((int64_t{age} + seedTerm) % 16) / 4.0f; }

// alpha x 255 truncated, clamped to a byte.
uint32_t AlphaByte(float alpha)
{
    const float v = alpha * 255.0f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

// Room in the vertex batch for shape quads, asked for ahead for the
// particles still to come (as many as one request holds) and filled one
// quad at a time; what is left is handed back before anything else draws
// or the blend changes, so the batch holds exactly what was drawn.
class ShapeRun {
public:
    // Six vertices for a quad on the texture, or null; particlesLeft() is
    // asked only when new room is needed.
    template <typename Left>
    Graphics_Vertex24* Next(GR_Texture* texture, Left particlesLeft)
    {
        if (m_left == 0 || texture != m_texture) {
            Close();
            const int32_t quads = static_cast<int32_t>(std::clamp<int64_t>(particlesLeft(), 1, kQuadsPerRequest));
            m_next = static_cast<Graphics_Vertex24*>(GR_D3D_AllocVertices(kPrimTriangleList, texture, 24, quads * 6));
            if (m_next == nullptr) return nullptr;
            m_left = quads;
            m_texture = texture;
        }
        --m_left;
        Graphics_Vertex24* v = m_next;
        m_next += 6;
        return v;
    }
    void Close()
    {
        if (m_left > 0) GR_D3D_ReturnVertices(m_left * 6);
        m_left = 0;
        m_next = nullptr;
    }

private:
    static constexpr int32_t kQuadsPerRequest = kBatchMaxVertices / 6;
    Graphics_Vertex24* m_next = nullptr;
    int32_t m_left = 0;
    GR_Texture* m_texture = nullptr;
};

// A shape texture as a quad about the particle's whole-pixel position: six
// vertices of a triangle list (top-left, top-right, bottom-right twice,
// bottom-left, top-left), turned unless the angle is about 0.
void PutShape(Graphics_Vertex24* v, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha, float z)
{
    const float cx = std::trunc(x), cy = std::trunc(y);
    const float hx = 32.0f * xscale, hy = 32.0f * yscale;
    // Corners top-left, top-right, bottom-right, bottom-left.
    float px[4], py[4];
    if (std::fabs(angle) < 0.0001f) {
        px[0] = px[3] = cx - hx;
        px[1] = px[2] = cx + hx;
        py[0] = py[1] = cy - hy;
        py[2] = py[3] = cy + hy;
    } else {
        const float dx[4] = {-hx, hx, hx, -hx}, dy[4] = {-hy, -hy, hy, hy};
        const double a = angle * kRadiansPerDegree;
        const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
        for (int i = 0; i < 4; ++i) {
            px[i] = cx + c * dx[i] + s * dy[i];
            py[i] = cy - s * dx[i] + c * dy[i];
        }
    }
    const uint32_t word = (colour & 0xFFFFFFu) | AlphaByte(alpha) << 24;
    const Graphics_Vertex24 topLeft{0.0f, 0.0f, word, px[0], py[0], z};
    const Graphics_Vertex24 bottomRight{1.0f, 1.0f, word, px[2], py[2], z};
    v[0] = topLeft;
    v[1] = Graphics_Vertex24{1.0f, 0.0f, word, px[1], py[1], z};
    v[2] = bottomRight;
    v[3] = bottomRight;
    v[4] = Graphics_Vertex24{0.0f, 1.0f, word, px[3], py[3], z};
    v[5] = topLeft;
}

// Every system drawn automatically, with its depth.
template <typename F>
void ForEachDrawn(F f)
{
    const ParticleState& p = g_Particles;
    for (int32_t i = 0; i < p.systemCount; ++i) {
        const CParticleSystem* s = p.systems[i];
        if (s != nullptr && s->automaticDraw) f(i, *s);
    }
}

void FreeShapeTextures()
{
    for (int32_t& texture : g_Particles.shapeTextures) {
        Texture_Free(texture);
        texture = -1;
    }
}

} // namespace

void ParticleSystem_Draw(int32_t system, int32_t first, int32_t end, int32_t step)
{
    const CParticleSystem* s = ParticleSystem_Data(system);
    if (s == nullptr || step == 0) return;
    GR_Texture* textures[kParticleShapeCount];
    for (int32_t k = 0; k < kParticleShapeCount; ++k) textures[k] = Texture_Get(g_Particles.shapeTextures[k]);
    const float z = g_GraphicsDraw.Graphics_Depth;
    ShapeRun run;
    bool additive = false;
    for (int32_t i = first; i != end && i >= 0 && i < s->count; i += step) {
        const CParticle& p = s->particles[i];
        // A particle that never lived a step ends the pass.
        if (p.lifetime < 1) break;
        const CParticleType* t = ParticleType_Data(p.type);
        if (t == nullptr) continue;
        CSprite* sprite = Sprite_Data(t->sprite);
        if (sprite != nullptr ? sprite->m_NumFrames <= 0 : t->shape < 0 || t->shape >= kParticleShapeCount) break;

        const int64_t seed = p.wiggleSeed;
        float angle = p.angle;
        if (t->orientationRelative) angle += p.direction;
        angle += Tri(WigglePhase(p.age, 2 * seed)) * t->orientationWiggle;
        const float size = p.size + Tri(WigglePhase(p.age, seed)) * t->sizeWiggle;
        const float xscale = size * t->xScale, yscale = size * t->yScale;

        if (t->additive != additive) {
            run.Close();
            additive = t->additive;
            Graphics_SetBlendMode(kBlendSourceAlpha, additive ? kBlendOne : kBlendInverseSourceAlpha);
        }
        const float x = s->x + p.x, y = s->y + p.y;
        const uint32_t colour = p.colour & 0xFFFFFFu;
        TPageEntry* image = sprite == nullptr ? g_Particles.shapeImages[t->shape] : nullptr;
        if (sprite == nullptr && image == nullptr) {
            auto left = [&] { return (int64_t{end} - i) / step; };
            if (Graphics_Vertex24* v = run.Next(textures[t->shape], left))
                PutShape(v, x, y, xscale, yscale, angle, colour, p.alpha, z);
            continue;
        }
        run.Close();
        if (sprite != nullptr) {
            const int64_t frames = sprite->m_NumFrames;
            int64_t frame = p.imageSeed;
            if (t->animate) frame += t->stretch ? frames * p.age / p.lifetime : p.age;
            sprite->Draw(static_cast<int32_t>(frame % frames), x, y, xscale, yscale, angle, colour, p.alpha);
        } else {
            TPageEntry_DrawExt(image, 32.0f, 32.0f, x, y, xscale, yscale, angle * 0.017453292f, colour, p.alpha);
        }
    }
    run.Close();
    // Also after a pass that ended early, so that what is drawn next does
    // not stay additive.
    Graphics_SetBlendMode(kBlendSourceAlpha, kBlendInverseSourceAlpha);
}

float ParticleSystem_GetMaxDepth()
{
    float best = kNoParticleDepth;
    ForEachDrawn([&](int32_t, const CParticleSystem& s) { best = std::max(best, s.depth); });
    return best;
}

float ParticleSystem_GetNextDepthBelow(float depth)
{
    float best = kNoParticleDepth;
    ForEachDrawn([&](int32_t, const CParticleSystem& s) {
        if (s.depth < depth) best = std::max(best, s.depth);
    });
    return best;
}

void ParticleSystem_DrawAtDepth(float depth)
{
    ForEachDrawn([&](int32_t i, const CParticleSystem& s) {
        if (std::fabs(s.depth - depth) >= 0.01f) return;
        if (s.oldestFirst) ParticleSystem_Draw(i, 0, s.count, 1);
        else ParticleSystem_Draw(i, s.count - 1, -1, -1);
    });
}

void Particle_CreateShapeTextures()
{
    FreeShapeTextures();
    for (int32_t k = 0; k < kParticleShapeCount; ++k) {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        // Shape k is entry k + 1 of the pack; without one the shape draws
        // untextured.
        if (!Graphics_BuiltinImage(k + 1, &data, &size)) continue;
        g_Particles.shapeTextures[k] = Texture_CreateFromData(data, static_cast<int32_t>(size));
    }
}

void Particle_FindShapeSprites()
{
    for (int32_t k = 0; k < kParticleShapeCount; ++k) {
        g_Particles.shapeImages[k] = nullptr;
        for (const EmbeddedImage& image : g_TexturePages.embeddedImages) {
            if (image.name == nullptr || std::strstr(image.name, kShapeNames[k]) == nullptr) continue;
            // The image lies in the loaded game data, which the drawing may
            // adjust in place.
            g_Particles.shapeImages[k] = const_cast<TPageEntry*>(image.entry);
            break;
        }
    }
}

void Particle_FreeAll()
{
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
    FreeShapeTextures();
    for (TPageEntry*& image : g_Particles.shapeImages) image = nullptr;
}
