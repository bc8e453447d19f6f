// Vector sprites: reading the shape data, the box and masks that follow from
// it, drawing frames and single shapes into the vertex batch (with clip
// layers in the stencil buffer and an anti-aliasing fringe of a fixed screen
// width), and the point test of a shape.
//
// The shape data comes from the game file or from a file in the save area,
// both of which a player can change: every count and length is bounded by
// the data before anything is made from it, and every index is checked
// against its array where it is used.

#include "runner/sprites/sprite_vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "runner/core/game_builtins.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/view_state.h"

// Holds the scratch point buffers, the anti-aliasing settings, and the mask queue and saved states
// that last from one DrawShape call to the next. Drawing and CollisionShape share the buffers, so
// two of them must not run at once.
VectorSpriteState g_VectorSprites;

namespace {

// Render states and sampler states the drawing changes.
constexpr int32_t kZWrite = 4;
constexpr int32_t kColourWrite = 24;
constexpr int32_t kStencilEnable = 25;
constexpr int32_t kStencilPass = 28;
constexpr int32_t kStencilFunc = 29;
constexpr int32_t kStencilRef = 30;
constexpr int32_t kAddressU = 2;
constexpr int32_t kAddressV = 3;
constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8;
constexpr uint32_t kOpKeep = 1, kOpIncr = 7, kOpDecr = 8;
// Keeps sizes small enough that width times height, at most 1073676289, still fits an int32.
constexpr int32_t kMaxSide = 32767;
// 5461 triangles make 16383 vertices and 2730 fringe quads make 16380, so one request to the batch
// stays below 16384 vertices.
constexpr int32_t kMaxTrisPerBatch = 5461;
constexpr int32_t kMaxEdgesPerBatch = 2730;

// ---------------------------------------------------------------------------
// Reading

struct Reader {
    // Borrowed, not owned: the bytes must outlive the reader and the pointers that Bytes returns.
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;
    // Cleared by the first failed read and never set again, so several words can be read in a row
    // and ok tested once afterwards.
    bool ok = true;

    // Cannot wrap, because pos moves only after Need has confirmed the bytes.
    uint64_t Left() const { return size - pos; }
    bool Need(uint64_t bytes)
    {
        // Compares with what is left instead of adding to pos, since that sum could overflow for a
        // huge length.
        if (!ok || bytes > Left()) ok = false;
        return ok;
    }
    int32_t I32()
    {
        if (!Need(4)) return 0;
        int32_t v;
        // Copied, because the word may lie at an unaligned address.
        std::memcpy(&v, data + pos, 4);
        pos += 4;
        return v;
    }
    float F32()
    {
        // The bits are taken over unchanged, not converted from an integer; a failed read gives
        // 0.0.
        const int32_t w = I32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    const uint8_t* Bytes(uint64_t n)
    {
        if (!Need(n)) return nullptr;
        const uint8_t* at = data + pos;
        pos += n;
        return at;
    }
    // A count whose items take at least itemBytes each of what is left.
    int32_t Count(uint64_t itemBytes)
    {
        const int32_t n = I32();
        if (!ok) return 0;
        // Stops a wrong count before it sizes an array: with 100 bytes left and items of 8 bytes,
        // 12 passes and 13, needing 104, fails the read.
        if (n < 0 || static_cast<uint64_t>(n) * itemBytes > Left()) {
            ok = false;
            return 0;
        }
        return n;
    }
};

// Allocates n items and constructs each in place, so that member defaults other than zero take
// effect. Null means either n <= 0 or a failed allocation, so a caller that cares must look at n
// as well. The arrays are released with MemoryManager::Free, which runs no destructors, so T must
// not need one.
template <typename T>
T* NewArray(int64_t n)
{
    if (n <= 0) return nullptr;
    void* block = MemoryManager::AllocCleared(sizeof(T) * static_cast<uint64_t>(n), true);
    if (block == nullptr) return nullptr;
    T* items = static_cast<T*>(block);
    for (int64_t i = 0; i < n; ++i) new (items + i) T();
    return items;
}

float* ReadPoints(Reader& r, int32_t n)
{
    // Checked before the allocation, so memory is requested only for points the data really holds.
    // n must not be negative, as the cast would make it huge.
    if (!r.Need(8ull * static_cast<uint32_t>(n))) return nullptr;
    float* out = NewArray<float>(2ll * n);
    for (int64_t i = 0; i < 2ll * n && out != nullptr; ++i) out[i] = r.F32();
    return out;
}

// Index words held as 16-bit values; a word outside 0 .. 65535 becomes
// 65535, which no part of drawable size can name.
uint16_t* ReadIndices(Reader& r, int64_t n)
{
    if (!r.Need(4ull * static_cast<uint64_t>(n))) return nullptr;
    auto* out = NewArray<uint16_t>(n);
    // The words are read even without an array, which leaves the reader at the start of whatever
    // follows.
    for (int64_t i = 0; i < n; ++i) {
        const int32_t w = r.I32();
        if (out != nullptr) out[i] = w < 0 || w > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(w);
    }
    return out;
}

// A stored 3 x 3 matrix as a 4 x 4 row-vector matrix.
void ReadMatrix(Reader& r, float* m)
{
    // Under Apply the stored words mean x' = s0 * x + s1 * y + s2 and y' = s3 * x + s4 * y + s5.
    // The last three are read only to move past them.
    float s[9];
    for (float& v : s) v = r.F32();
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = s[0];
    m[4] = s[1];
    m[12] = s[2];
    m[1] = s[3];
    m[5] = s[4];
    m[13] = s[5];
    m[10] = 1.0f;
    m[15] = 1.0f;
}

// Reads the three styles, then all the counts, then the arrays in the order of the counts. A part
// takes at least eight words, which is the 32 bytes ReadShape uses to bound the number of parts.
void ReadPart(Reader& r, int32_t version, VectorPart& p)
{
    p.fillStyle2 = r.I32();
    p.fillStyle = r.I32();
    p.lineStyle = r.I32();
    int32_t c[9] = {};
    for (int k = 0; k < 5; ++k) c[k] = r.I32();
    // Versions below 5 store no fringe for fills and versions below 6 none for lines; their counts
    // stay 0, so those edges are drawn without one.
    if (version >= 5) {
        c[5] = r.I32();
        c[6] = r.I32();
    }
    if (version >= 6) {
        c[7] = r.I32();
        c[8] = r.I32();
    }
    if (!r.ok) return;
    // counts in the stored order: Vf, Ef, Tf, Vl, Tl, then Af, Gf, Al, Gl
    for (int32_t v : c)
        if (v < 0) r.ok = false;
    // A negative count fails the whole load, because ReadPoints and ReadIndices cast their count
    // to unsigned.
    if (!r.ok) return;
    p.numFillVerts = c[0];
    p.fillVerts = ReadPoints(r, c[0]);
    p.numEdges = c[1];
    p.edges = ReadIndices(r, 2ll * c[1]);
    p.numFillTris = c[2];
    p.fillTris = ReadIndices(r, 3ll * c[2]);
    p.numLineVerts = c[3];
    p.lineVerts = ReadPoints(r, c[3]);
    p.numLineTris = c[4];
    p.lineTris = ReadIndices(r, 3ll * c[4]);
    p.numFillAAEdges = c[5];
    p.fillAAEdges = ReadIndices(r, 2ll * c[5]);
    p.numFillAAVecs = c[6];
    p.fillAAVecs = ReadPoints(r, c[6]);
    p.numLineAAEdges = c[7];
    p.lineAAEdges = ReadIndices(r, 2ll * c[7]);
    p.numLineAAVecs = c[8];
    p.lineAAVecs = ReadPoints(r, c[8]);
    // After a failed read, counts may stand beside null arrays. That is harmless because
    // LoadVectorData then discards everything and FreePart looks only at the pointers.
    if (!r.ok) return;
    // An array that could not be had leaves the part without it.
    if (p.fillVerts == nullptr) p.numFillVerts = 0;
    if (p.fillTris == nullptr) p.numFillTris = 0;
    if (p.lineVerts == nullptr) p.numLineVerts = 0;
    if (p.lineTris == nullptr) p.numLineTris = 0;
    if (p.fillAAEdges == nullptr) p.numFillAAEdges = 0;
    if (p.fillAAVecs == nullptr) p.numFillAAVecs = 0;
    if (p.lineAAEdges == nullptr) p.numLineAAEdges = 0;
    if (p.lineAAVecs == nullptr) p.numLineAAVecs = 0;
}

// Reads one fill into f. The kind is set only together with its payload, as FreeFill and
// DrawVectorShape decide by it what the fill holds. shapes and shapesBefore give the shapes read
// so far, so a bitmap fill can refer only to an earlier shape.
void ReadFill(Reader& r, int32_t version, VectorFill& f, VectorShape** shapes, int32_t shapesBefore)
{
    const int32_t kind = r.I32();
    if (!r.ok) return;
    if (kind == kVectorFillSolid) {
        f.colour = static_cast<uint32_t>(r.I32());
        f.kind = kind;
    } else if (kind == kVectorFillGradient) {
        f.gradient.kind = r.I32();
        // A negative entry makes DrawVectorShape use the gradient's own texture instead of a page
        // entry.
        f.entry = version >= 8 ? r.I32() : -1;
        ReadMatrix(r, f.matrix);
        const int32_t n = r.Count(8);
        if (!r.ok) return;
        f.gradient.stops = NewArray<GradientStop>(n);
        for (int32_t i = 0; i < n; ++i) {
            // Each stop is read even when the array is missing, so the next fill starts at the
            // right word.
            const int32_t ratio = r.I32();
            const auto colour = static_cast<uint32_t>(r.I32());
            if (f.gradient.stops != nullptr) f.gradient.stops[i] = {ratio, colour};
        }
        f.gradient.stopCount = f.gradient.stops != nullptr ? n : 0;
        f.kind = kind;
        // Runs once the stops and their count are in place.
        Gradient_CreateTexture(&f.gradient);
    } else if (kind == kVectorFillBitmap) {
        f.fillType = r.I32();
        f.bitmapId = r.I32();
        ReadMatrix(r, f.matrix);
        f.kind = kind;
        f.bitmapIndex = -1;
        // Turns the stored id into an index once, so that drawing needs no search. The first shape
        // with the id wins; without a match the index stays -1 and the fill is not drawn.
        for (int32_t i = 0; i < shapesBefore; ++i) {
            if (shapes[i] != nullptr && shapes[i]->id == f.bitmapId) {
                f.bitmapIndex = i;
                break;
            }
        }
    }
    // Any other kind has no payload: the slot stays empty.
}

// Reads shape number index. Failures are reported through r.ok alone; whatever was allocated by
// then hangs on s, so that FreeShape can release it.
void ReadShape(Reader& r, int32_t version, const uint8_t* tables, int32_t tablesLength, VectorShape& s,
               VectorShape** shapes, int32_t index)
{
    s.kind = r.I32();
    s.id = r.I32();
    if (s.kind == kVectorShapeTessellated) {
        for (int32_t& k : s.kept) k = r.I32();
        // A sub-shape holds at least its three counts, which are 12 bytes.
        const int32_t n = r.Count(12);
        if (!r.ok) return;
        s.subShapes = NewArray<VectorSubShape>(n);
        // Null is expected for an empty list, so only a null for n > 0 counts as a failure.
        if (s.subShapes == nullptr && n > 0) {
            r.ok = false;
            return;
        }
        // Set before the contents are read, so that FreeShape also reaches the sub-shapes of a
        // load that stops halfway.
        s.numSubShapes = n;
        for (int32_t i = 0; i < n && r.ok; ++i) {
            VectorSubShape& sub = s.subShapes[i];
            // The smallest fill is its kind word, a line colour is one word and a part is eight.
            // All three counts come before any of the contents.
            const int32_t fills = r.Count(4);
            const int32_t lines = r.Count(4);
            const int32_t parts = r.Count(32);
            if (!r.ok) return;
            sub.fills = NewArray<VectorFill>(fills);
            sub.numFills = sub.fills != nullptr ? fills : 0;
            for (int32_t k = 0; k < fills && r.ok; ++k) {
                // Takes the fill when the array could not be allocated: the data must still be
                // read past, and the texture and stops made on the way are released again below.
                VectorFill scratch;
                ReadFill(r, version, sub.fills != nullptr ? sub.fills[k] : scratch, shapes, index);
                if (sub.fills == nullptr && scratch.gradient.textureId >= 0) Texture_Free(scratch.gradient.textureId);
                if (sub.fills == nullptr) MemoryManager::Free(scratch.gradient.stops);
            }
            // The count was checked when read, but the fills have used up data since then, so it
            // is checked once more.
            if (!r.Need(4ull * static_cast<uint32_t>(lines))) return;
            sub.lineColours = NewArray<uint32_t>(lines);
            sub.numLineColours = sub.lineColours != nullptr ? lines : 0;
            for (int32_t k = 0; k < lines; ++k) {
                const auto c = static_cast<uint32_t>(r.I32());
                if (sub.lineColours != nullptr) sub.lineColours[k] = c;
            }
            sub.parts = NewArray<VectorPart>(parts);
            if (sub.parts == nullptr && parts > 0) {
                r.ok = false;
                return;
            }
            // Set before the parts are read, for the same reason as numSubShapes.
            sub.numParts = parts;
            for (int32_t k = 0; k < parts && r.ok; ++k) ReadPart(r, version, sub.parts[k]);
        }
    } else if (s.kind == kVectorShapeBitmap) {
        const int32_t type = r.I32();
        const int32_t width = r.I32();
        const int32_t height = r.I32();
        s.entry = version >= 8 ? r.I32() : -1;
        // Older versions carry the image in the data; from version 8 the shape names a page entry
        // instead, and no texture is made here.
        if (version < 8) {
            const int32_t a = r.I32(), b = r.I32(), c = r.I32();
            if (!r.ok) return;
            if (a < 0 || b < 0 || c < 0) {
                r.ok = false;
                return;
            }
            // Three lengths of up to 31 bits can exceed 32 bits, so they are added in 64. The sum
            // is then rounded up to whole words: 13 bytes occupy 16.
            const uint64_t total = static_cast<uint64_t>(a) + static_cast<uint64_t>(b) + static_cast<uint64_t>(c);
            const uint64_t padded = (total + 3) & ~uint64_t{3};
            if (!r.Need(padded)) return;
            const uint8_t* image = r.data + r.pos;
            const uint8_t* alpha = image + a;
            const uint8_t* paletteBytes = alpha + b;
            r.pos += padded;
            // The palette may lie at any byte position: copied into words.
            std::vector<uint32_t> palette(static_cast<size_t>(c) / 4);
            // Only whole words count: 10 bytes of palette give 2 colours.
            if (!palette.empty()) std::memcpy(palette.data(), paletteBytes, palette.size() * 4);
            BitmapFill_CreateTexture(&s.bitmap, type, width, height, a > 0 ? image : nullptr, a,
                                     b > 0 ? alpha : nullptr, b, palette.empty() ? nullptr : palette.data(),
                                     static_cast<int32_t>(palette.size()), tablesLength > 0 ? tables : nullptr,
                                     tablesLength);
        }
    }
}

float TruncSafe(float v)
{
    // 2147483520 is the largest float below 2 to the 31st. Anything outside the limits, NaN
    // included, becomes 0, so that the cast in TruncInt is always defined; 12.9 gives 12 and -3.7
    // gives -3.
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0.0f;
    return std::trunc(v);
}

int32_t TruncInt(float v) { return static_cast<int32_t>(TruncSafe(v)); }

// Only gradients own anything. A bitmap fill borrows the texture of the shape it names, which
// FreeShape releases with that shape.
void FreeFill(VectorFill& f)
{
    if (f.kind == kVectorFillGradient) {
        if (Texture_Valid(f.gradient.textureId)) Texture_Free(f.gradient.textureId);
        MemoryManager::Free(f.gradient.stops);
    }
}

void FreePart(VectorPart& p)
{
    MemoryManager::Free(p.fillVerts);
    MemoryManager::Free(p.edges);
    MemoryManager::Free(p.fillTris);
    MemoryManager::Free(p.lineVerts);
    MemoryManager::Free(p.lineTris);
    MemoryManager::Free(p.fillAAEdges);
    MemoryManager::Free(p.fillAAVecs);
    MemoryManager::Free(p.lineAAEdges);
    MemoryManager::Free(p.lineAAVecs);
}

// Works from the innermost arrays outwards, since each block holds the pointers to the next level.
// Null is accepted, as a load that stopped early leaves null entries.
void FreeShape(VectorShape* s)
{
    if (s == nullptr) return;
    for (int32_t i = 0; i < s->numSubShapes && s->subShapes != nullptr; ++i) {
        VectorSubShape& sub = s->subShapes[i];
        for (int32_t k = 0; k < sub.numParts && sub.parts != nullptr; ++k) FreePart(sub.parts[k]);
        MemoryManager::Free(sub.parts);
        for (int32_t k = 0; k < sub.numFills && sub.fills != nullptr; ++k) FreeFill(sub.fills[k]);
        MemoryManager::Free(sub.fills);
        MemoryManager::Free(sub.lineColours);
    }
    MemoryManager::Free(s->subShapes);
    if (Texture_Valid(s->bitmap.textureId)) Texture_Free(s->bitmap.textureId);
    MemoryManager::Free(s);
}

// ---------------------------------------------------------------------------
// Matrices (4 x 4, row-major, row vectors)

void Identity(float* m)
{
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// With row vectors the product applies a first and b second. The result is built in a local array,
// so out may be a or b, which Translate, Scale and Rotate rely on.
void Multiply(const float* a, const float* b, float* out)
{
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    std::memcpy(out, r, sizeof(r));
}

// Appends the step to m, as Scale and Rotate do, so points go through the steps in the order of
// the calls.
void Translate(float* m, float x, float y)
{
    float t[16];
    Identity(t);
    t[12] = x;
    t[13] = y;
    Multiply(m, t, m);
}

void Scale(float* m, float x, float y)
{
    float t[16];
    Identity(t);
    t[0] = x;
    t[5] = y;
    Multiply(m, t, m);
}

// (x, y) to (x cos + y sin, -x sin + y cos).
void Rotate(float* m, float degrees)
{
    // The factor is pi / 180. At 90 degrees (1, 0) becomes (0, -1), which is up on screen, the
    // same turn that the mask tests use.
    const float theta = degrees * 0.017453292f;
    const float c = std::cos(theta), s = std::sin(theta);
    float t[16];
    Identity(t);
    t[0] = c;
    t[1] = -s;
    t[4] = s;
    t[5] = c;
    Multiply(m, t, m);
}

// Leaves out z and w, which is enough for the flat, non-perspective matrices built and read here.
inline void Apply(const float* m, float x, float y, float* ox, float* oy)
{
    *ox = m[0] * x + m[4] * y + m[12];
    *oy = m[1] * x + m[5] * y + m[13];
}

// scale(sx, sy) · rotate(angle) · translate(x, y), after an optional origin.
void PlacementMatrix(float* m, float ox, float oy, float x, float y, float xscale, float yscale, float angle)
{
    Identity(m);
    // Shape points are in twentieths of a pixel, so the origin is multiplied by 20 before the 0.05
    // brings all to pixels. With origin 10 and scale 2, a stored 400 becomes (400 - 200) * 0.1 =
    // 20, and x is added last.
    Translate(m, -20.0f * ox, -20.0f * oy);
    Scale(m, xscale * 0.05f, yscale * 0.05f);
    Rotate(m, angle);
    Translate(m, x, y);
}

// Maps gradient coordinates to texture coordinates: -16384 becomes 0, 0 becomes 0.5 and 16384
// becomes 1.
void TextureMatrix(float* m)
{
    Identity(m);
    Scale(m, 1.0f / 32768.0f, 1.0f / 32768.0f);
    Translate(m, 0.5f, 0.5f);
}

// The lowest byte goes to out[0] and the highest, the alpha, to out[3]: 0x80402010 gives 16, 32,
// 64, 128.
void Channels(uint32_t c, int32_t* out)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>((c >> (8 * i)) & 0xFF);
}

uint32_t Pack(const int64_t* c)
{
    uint32_t w = 0;
    // Each channel is clamped before the shift, or an excess would spill into the neighbouring
    // channel.
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(std::clamp<int64_t>(c[i], 0, 255)) << (8 * i);
    return w;
}

// ---------------------------------------------------------------------------
// Drawing

// Everything one shape is drawn with.
struct ShapeDraw {
    // The pointers here and below are borrowed: the matrix and colour arrays must stay in place
    // until DrawVectorShape returns.
    const CSprite* sprite;
    const float* matrix;
    // Multiplies the stored fringe vectors, both for the screen points and for their texture
    // coordinates.
    float fringeScale;
    bool fringe;
    bool shader;
    const int32_t* draw;
    // The draw colour with alpha 0, used for the outer edge of the fringe.
    const int32_t* fringeColour;
    const int32_t* mult;
    const int32_t* add;
    // The addition for the outer fringe edge. Its alpha must be 0, or the edge would no longer
    // fade out completely.
    const int32_t* aaAdd;
    GR_Texture* texture;
    float u, v;
};

// Copied into the batch byte for byte, so the order and size of the fields are part of the vertex
// format.
struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(Vertex16) == 16, "plain vector vertices use the 16-byte format");

// Returns scratch buffer k with room for kVectorMaxPoints points, allocated on first use and kept
// until Reset. Buffers 0 and 1 take fill points and their fringe, 2 and 3 those of lines. Null
// means the allocation failed, and callers then draw or find nothing.
float* Points(int k)
{
    VectorSpriteState& s = g_VectorSprites;
    if (s.points[k] == nullptr)
        s.points[k] = static_cast<float*>(MemoryManager::AllocCleared(sizeof(float) * 2 * kVectorMaxPoints, true));
    return s.points[k];
}

// How texture coordinates follow from an untransformed point.
struct TexMap {
    bool textured = false;
    float m[16] = {};
};

// The sprite's page entry of that index, or null when it names nothing.
const TPageEntry* Entry(const CSprite* sprite, int32_t index)
{
    // Entry numbers come from the shape data, so they are checked against the sprite's own list on
    // each use.
    if (index < 0 || index >= sprite->m_NumVectorEntries || sprite->m_ppEntries == nullptr) return nullptr;
    return sprite->m_ppEntries[index];
}

// Emits one list of triangles and fringe quads in the batch. inner and
// outer are the transformed points and fringe points; stored points give the
// texture coordinates.
int32_t Emit(const ShapeDraw& d, const TexMap& tex, GR_Texture* texture, const float* inner, const float* outer,
             int32_t numVerts, int32_t numOuter, const float* stored, const float* storedAA, const uint16_t* tris,
             int32_t numTris, const uint16_t* aaEdges, int32_t numAAEdges, uint32_t innerColour,
             uint32_t outerColour)
{
    const float z = g_GraphicsDraw.Graphics_Depth;
    // Texture coordinates are needed for a textured fill and also in shader mode, where plain
    // fills sample the one texel at d.u, d.v.
    const bool wide = tex.textured || d.shader;
    // Besides naming the format, the number is the vertex size in bytes, which put must advance
    // by.
    const int32_t format = wide ? 24 : 16;
    GR_Texture* t = tex.textured ? texture : (d.shader ? d.texture : nullptr);
    int32_t emitted = 0;
    // Writes one vertex and moves at past it. k must already be checked, since put reads the point
    // arrays directly.
    const auto put = [&](uint8_t*& at, int32_t k, bool out) {
        const float* p = out ? outer : inner;
        const uint32_t c = out ? outerColour : innerColour;
        if (!wide) {
            Vertex16 v{p[2 * k], p[2 * k + 1], z, c};
            std::memcpy(at, &v, 16);
            at += 16;
            return;
        }
        Graphics_Vertex24 v{d.u, d.v, c, p[2 * k], p[2 * k + 1], z};
        if (tex.textured) {
            // Texture coordinates follow the stored point, not the screen point. A fringe vertex
            // is shifted by the same scaled vector as on screen, so the texture runs on into the
            // fringe.
            float sx = stored[2 * k], sy = stored[2 * k + 1];
            if (out) {
                sx += storedAA[2 * k] * d.fringeScale;
                sy += storedAA[2 * k + 1] * d.fringeScale;
            }
            Apply(tex.m, sx, sy, &v.u, &v.v);
        }
        std::memcpy(at, &v, 24);
        at += 24;
    };
    // Fringe quads first: an edge drawn only when both ends have a point and
    // a fringe point.
    const int32_t limit = std::min(numVerts, numOuter);
    if (outer != nullptr && aaEdges != nullptr) {
        for (int32_t start = 0; start < numAAEdges; start += kMaxEdgesPerBatch) {
            const int32_t end = std::min(numAAEdges, start + kMaxEdgesPerBatch);
            // The batch is asked for exactly the vertices that will be written, so this count and
            // the writing loop below must apply the same test.
            int32_t valid = 0;
            for (int32_t e = start; e < end; ++e)
                if (aaEdges[2 * e] < limit && aaEdges[2 * e + 1] < limit) ++valid;
            if (valid == 0) continue;
            auto* at = static_cast<uint8_t*>(GR_D3D_AllocVertices(kPrimTriangleList, t, format, valid * 6));
            // A refused request loses only this slice; the later ones are still tried.
            if (at == nullptr) continue;
            for (int32_t e = start; e < end; ++e) {
                const int32_t a = aaEdges[2 * e], b = aaEdges[2 * e + 1];
                if (a >= limit || b >= limit) continue;
                // Two triangles, a b a' and a' b b', span the strip between the edge and its
                // fringe points; the colour blends across it from inner to outer.
                put(at, a, false);
                put(at, b, false);
                put(at, a, true);
                put(at, a, true);
                put(at, b, false);
                put(at, b, true);
            }
            emitted += valid * 6;
        }
    }
    for (int32_t start = 0; start < numTris; start += kMaxTrisPerBatch) {
        // Lists longer than one batch request go out in slices, and indices without a point are
        // left out as above.
        const int32_t end = std::min(numTris, start + kMaxTrisPerBatch);
        int32_t valid = 0;
        for (int32_t i = start; i < end; ++i)
            if (tris[3 * i] < numVerts && tris[3 * i + 1] < numVerts && tris[3 * i + 2] < numVerts) ++valid;
        if (valid == 0) continue;
        auto* at = static_cast<uint8_t*>(GR_D3D_AllocVertices(kPrimTriangleList, t, format, valid * 3));
        if (at == nullptr) continue;
        for (int32_t i = start; i < end; ++i) {
            if (tris[3 * i] >= numVerts || tris[3 * i + 1] >= numVerts || tris[3 * i + 2] >= numVerts) continue;
            for (int k = 0; k < 3; ++k) put(at, tris[3 * i + k], false);
        }
        emitted += valid * 3;
    }
    return emitted;
}

void TransformPoints(const float* m, const float* in, int32_t n, float* out)
{
    for (int32_t k = 0; k < n; ++k) Apply(m, in[2 * k], in[2 * k + 1], &out[2 * k], &out[2 * k + 1]);
}

// Fringe point k = point k + (the 2 x 2 part of m applied to vector k) x scale.
void FringePoints(const float* m, const float* points, const float* vecs, int32_t n, float scale, float* out)
{
    // Vectors are directions, so the translation in m[12] and m[13] is left out; the points were
    // already moved by it.
    for (int32_t k = 0; k < n; ++k) {
        const float vx = vecs[2 * k], vy = vecs[2 * k + 1];
        out[2 * k] = points[2 * k] + (m[0] * vx + m[4] * vy) * scale;
        out[2 * k + 1] = points[2 * k + 1] + (m[1] * vx + m[5] * vy) * scale;
    }
}

// (fill x draw >> 8) x mult >> 8 + add per channel, clamped. Multipliers
// and additions are whole words of the sprite's data: the sums are made in
// 64 bits, where no word can overflow them, and clamped only at the end.
uint32_t SolidColour(const int32_t* fill, const int32_t* draw, const int32_t* mult, const int32_t* add)
{
    int64_t c[4];
    // Dividing by 256 costs a little at full strength: fill 255 and draw 255 give 254, which a
    // multiplier of 256 keeps and one of 255 lowers to 253.
    for (int i = 0; i < 4; ++i) c[i] = ((((int64_t{fill[i]} * draw[i]) >> 8) * mult[i]) >> 8) + add[i];
    return Pack(c);
}

uint32_t TexturedColour(const int32_t* draw, const int32_t* mult, const int32_t* add)
{
    int64_t c[4];
    for (int i = 0; i < 4; ++i) c[i] = ((int64_t{draw[i]} * mult[i]) >> 8) + add[i];
    return Pack(c);
}

// Draws the sub-shapes in order and, within each part, the fill before the line, so that lines lie
// on top. Returns the number of vertices put in the batch, or 0 when the shape is missing or not
// tessellated. It changes the sampler address modes for textured fills but no stencil or write
// states, which its callers set up.
int32_t DrawVectorShape(const VectorShape* shape, const ShapeDraw& d)
{
    if (shape == nullptr || shape->kind != kVectorShapeTessellated) return 0;
    const VectorShape* const* shapes = reinterpret_cast<VectorShape* const*>(d.sprite->m_ppVectorShapes);
    const int32_t numShapes = d.sprite->m_NumVectorShapes;
    float* fillPts = Points(0);
    float* fillAA = Points(1);
    float* linePts = Points(2);
    float* lineAA = Points(3);
    if (fillPts == nullptr || fillAA == nullptr || linePts == nullptr || lineAA == nullptr) return 0;
    const float* m = d.matrix;
    int32_t emitted = 0;
    for (int32_t si = 0; si < shape->numSubShapes; ++si) {
        const VectorSubShape& sub = shape->subShapes[si];
        // Set when a page texture is not available: the rest of this sub-shape is dropped, while
        // the following sub-shapes are still drawn.
        bool endSubShape = false;
        for (int32_t pi = 0; pi < sub.numParts && !endSubShape; ++pi) {
            const VectorPart& p = sub.parts[pi];
            if (p.fillStyle >= 0 && p.numFillTris > 0) {
                // The scratch buffers hold kVectorMaxPoints points, so a larger part is skipped
                // whole, its line included.
                if (p.numFillVerts > kVectorMaxPoints) {
                    DebugConsole->Output("SWF subshape has too many verts!!\n");
                    continue;
                }
                TransformPoints(m, p.fillVerts, p.numFillVerts, fillPts);
                const bool withFringe = d.fringe && p.numFillAAVecs > 0 && p.fillAAVecs != nullptr;
                if (withFringe) {
                    if (p.numFillAAVecs > kVectorMaxPoints) {
                        DebugConsole->Output("SWF subshape has too many aa verts!!\n");
                        continue;
                    }
                    // A fringe point needs both a point and a vector, hence the smaller count;
                    // Emit applies the same limit to the edges.
                    FringePoints(m, fillPts, p.fillAAVecs, std::min(p.numFillAAVecs, p.numFillVerts), d.fringeScale,
                                 fillAA);
                }
                // A style beyond the list gives no fill, yet the part's line may still be drawn.
                const VectorFill* f = p.fillStyle < sub.numFills ? &sub.fills[p.fillStyle] : nullptr;
                TexMap tex;
                GR_Texture* texture = nullptr;
                uint32_t inner = 0, outer = 0;
                bool draw = f != nullptr && f->kind != 0;
                if (draw && f->kind == kVectorFillSolid) {
                    int32_t fill[4];
                    Channels(f->colour, fill);
                    inner = SolidColour(fill, d.draw, d.mult, d.add);
                    // The alpha of this colour comes out as 0, so the fringe fades from the fill
                    // to transparent.
                    outer = SolidColour(fill, d.fringeColour, d.mult, d.aaAdd);
                } else if (draw && f->kind == kVectorFillGradient) {
                    float tm[16];
                    TextureMatrix(tm);
                    // The fill's matrix takes stored points to gradient space, and the texture
                    // matrix takes them on to 0 .. 1.
                    Multiply(f->matrix, tm, tex.m);
                    if (f->entry >= 0) {
                        const TPageEntry* e = Entry(d.sprite, f->entry);
                        if (e == nullptr) {
                            draw = false;
                        } else if (!Texture_Valid(e->texture) || Texture_Get(e->texture) == nullptr) {
                            endSubShape = true;
                            draw = false;
                        } else {
                            texture = Texture_Get(e->texture);
                            const auto tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
                            // Squeezes 0 .. 1 into the entry's place on the page. An entry 256
                            // wide at x 512 on a page 1024 wide maps 0 to 0.5 and 1 to 0.5 + 255 /
                            // 1024, about 0.749, which is its last texel and not its neighbour's.
                            Scale(tex.m, (static_cast<float>(e->w) - 1.0f) / tw, (static_cast<float>(e->h) - 1.0f) / th);
                            Translate(tex.m, static_cast<float>(e->x) / tw, static_cast<float>(e->y) / th);
                        }
                    } else {
                        texture = Texture_Valid(f->gradient.textureId) ? Texture_Get(f->gradient.textureId) : nullptr;
                        if (texture == nullptr) draw = false;
                    }
                    if (draw) {
                        Graphics_SetSamplerState(0, kAddressU, 1);
                        Graphics_SetSamplerState(0, kAddressV, 1);
                    }
                    inner = TexturedColour(d.draw, d.mult, d.add);
                    outer = TexturedColour(d.fringeColour, d.mult, d.aaAdd);
                    tex.textured = true;
                } else if (draw && f->kind == kVectorFillBitmap) {
                    const VectorShape* b =
                        f->bitmapIndex >= 0 && f->bitmapIndex < numShapes ? shapes[f->bitmapIndex] : nullptr;
                    draw = b != nullptr;
                    if (draw && b->entry >= 0) {
                        const TPageEntry* e = Entry(d.sprite, b->entry);
                        if (e == nullptr) {
                            draw = false;
                        } else if (!Texture_Valid(e->texture) || Texture_Get(e->texture) == nullptr) {
                            endSubShape = true;
                            draw = false;
                        } else {
                            texture = Texture_Get(e->texture);
                            std::memcpy(tex.m, f->matrix, sizeof(tex.m));
                            // The page may hold the image at another size than the full one the
                            // fill's matrix refers to. With w 64 and fullWidth 128, column 100
                            // becomes 50; the entry's position is then added and the sum divided
                            // by the page size.
                            const float fw = e->fullWidth != 0 ? static_cast<float>(e->w) / e->fullWidth : 1.0f;
                            const float fh = e->fullHeight != 0 ? static_cast<float>(e->h) / e->fullHeight : 1.0f;
                            Scale(tex.m, fw, fh);
                            Translate(tex.m, static_cast<float>(e->x), static_cast<float>(e->y));
                            Scale(tex.m, 1.0f / static_cast<float>(texture->width),
                                  1.0f / static_cast<float>(texture->height));
                        }
                    } else if (draw) {
                        texture = Texture_Valid(b->bitmap.textureId) ? Texture_Get(b->bitmap.textureId) : nullptr;
                        // The sizes are divisors below, so an empty texture is not drawn.
                        draw = texture != nullptr && texture->width > 0 && texture->height > 0;
                        if (draw) {
                            std::memcpy(tex.m, f->matrix, sizeof(tex.m));
                            Scale(tex.m, 1.0f / static_cast<float>(texture->width),
                                  1.0f / static_cast<float>(texture->height));
                        }
                    }
                    if (draw) {
                        const uint32_t mode = f->fillType == 0 || f->fillType == 2 ? 0u : 1u;
                        Graphics_SetSamplerState(0, kAddressU, mode);
                        Graphics_SetSamplerState(0, kAddressV, mode);
                    }
                    inner = TexturedColour(d.draw, d.mult, d.add);
                    outer = TexturedColour(d.fringeColour, d.mult, d.aaAdd);
                    tex.textured = true;
                }
                // A textured fill without a texture is left out rather than drawn in plain colour.
                if (draw && !(tex.textured && texture == nullptr)) {
                    emitted += Emit(d, tex, texture, fillPts, withFringe ? fillAA : nullptr, p.numFillVerts,
                                    withFringe ? p.numFillAAVecs : 0, p.fillVerts, p.fillAAVecs, p.fillTris,
                                    p.numFillTris, withFringe ? p.fillAAEdges : nullptr,
                                    withFringe ? p.numFillAAEdges : 0, inner, outer);
                }
                if (endSubShape) break;
            }
            if (p.lineStyle >= 0 && p.numLineTris > 0 && p.lineStyle < sub.numLineColours) {
                // Unlike fills, lines with too many points are cut short: Emit drops the triangles
                // that name a point past the limit.
                const int32_t nv = std::min(p.numLineVerts, kVectorMaxPoints);
                // Not above nv, because each fringe point starts from a transformed point.
                const int32_t ng = std::min(std::min(p.numLineAAVecs, kVectorMaxPoints), nv);
                TransformPoints(m, p.lineVerts, nv, linePts);
                const bool withFringe = d.fringe && ng > 0 && p.lineAAVecs != nullptr;
                if (withFringe) FringePoints(m, linePts, p.lineAAVecs, ng, d.fringeScale, lineAA);
                int32_t line[4];
                Channels(sub.lineColours[p.lineStyle], line);
                const uint32_t inner = SolidColour(line, d.draw, d.mult, d.add);
                const uint32_t outer = SolidColour(line, d.fringeColour, d.mult, d.aaAdd);
                const TexMap none;
                emitted += Emit(d, none, nullptr, linePts, withFringe ? lineAA : nullptr, nv, withFringe ? ng : 0,
                                p.lineVerts, p.lineAAVecs, p.lineTris, p.numLineTris,
                                withFringe ? p.lineAAEdges : nullptr, withFringe ? p.numLineAAEdges : 0, inner, outer);
            }
        }
    }
    return emitted;
}

// The fringe scale that makes a unit fringe vector about VectorAA_Level
// screen pixels wide under the matrix and the current transforms.
float FringeScale(const float* m)
{
    // Sends the origin and one unit step along each axis through the whole transform to see how
    // long a unit is on screen.
    float full[16];
    Multiply(m, g_D3DDisplay.matrices[kMatrixWorldViewProjection], full);
    const float z = g_GraphicsDraw.Graphics_Depth;
    const float vw = static_cast<float>(g_GraphicsView.Graphics_Viewport.w);
    const float vh = static_cast<float>(g_GraphicsView.Graphics_Viewport.h);
    float px[3], py[3];
    const float in[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        const float x = in[i][0], y = in[i][1];
        const float ox = x * full[0] + y * full[4] + z * full[8] + full[12];
        const float oy = x * full[1] + y * full[5] + z * full[9] + full[13];
        const float ow = x * full[3] + y * full[7] + z * full[11] + full[15];
        // A zero w is replaced, as it is a divisor.
        const float w = ow != 0.0f ? ow : 1.0f;
        // Clip space runs from -1 to 1, so multiplying by the full viewport size gives twice the
        // pixels; the 0.5 below corrects that.
        px[i] = ox / w * vw;
        py[i] = oy / w * vh;
    }
    float longest = 0.0f;
    for (int i = 1; i < 3; ++i) {
        const float dx = px[i] - px[0], dy = py[i] - py[0];
        const float sq = dx * dx + dy * dy;
        // The longer axis decides, so under uneven scaling the fringe is no wider than intended in
        // either axis direction.
        longest = std::max(longest, sq > 0.0f ? std::sqrt(sq) : 0.0f);
    }
    const float l = 0.5f * longest;
    // A unit that covers 4 pixels gives 0.25 at level 1. A transform that collapses to a point
    // falls back to 1, and level 0 folds the fringe onto the edge.
    return (l > 0.0f ? 1.0f / l : 1.0f) * g_VectorSprites.VectorAA_Level;
}

// Shader mode: while a shader is set, untextured fills are drawn with the
// sprite's first page texture sampled at one texel, so that a shader that
// reads its base texture still sees something; without a shader, or without
// a first page entry with a texture, fills are drawn in plain mode.
void ShaderMode(const CSprite* s, bool* shader, GR_Texture** texture, float* u, float* v)
{
    *shader = false;
    *texture = nullptr;
    *u = *v = 0.0f;
    // Until every check has passed the outputs keep their plain-mode values, so an early return
    // leaves a valid result.
    if (g_Shaders.selected == nullptr || s->m_NumVectorEntries <= 0 || s->m_ppEntries == nullptr) return;
    const TPageEntry* entry = s->m_ppEntries[0];
    if (entry == nullptr || !Texture_Valid(entry->texture)) return;
    GR_Texture* t = Texture_Get(entry->texture);
    // Both sizes are divisors in the coordinates of the entry's top left texel.
    if (t == nullptr || t->width <= 0 || t->height <= 0) return;
    *shader = true;
    *texture = t;
    *u = static_cast<float>(entry->x) / static_cast<float>(t->width);
    *v = static_cast<float>(entry->y) / static_cast<float>(t->height);
}

// Finds the first shape with that id, or null. The id is the number stored in the data, not the
// position in the list.
const VectorShape* ShapeById(const CSprite* s, int32_t id)
{
    auto* const* shapes = reinterpret_cast<VectorShape* const*>(s->m_ppVectorShapes);
    for (int32_t i = 0; i < s->m_NumVectorShapes && shapes != nullptr; ++i)
        if (shapes[i] != nullptr && shapes[i]->id == id) return shapes[i];
    return nullptr;
}

// Must cover each state that drawing changes here: a state newly set by StencilWrite, StencilTest
// or a fill has to be added to both Save and Restore.
struct SavedStates {
    uint32_t addressU, addressV, ref, enable, func, pass, colourWrite, zWrite;
    void Save()
    {
        addressU = Graphics_GetSamplerState(0, kAddressU);
        addressV = Graphics_GetSamplerState(0, kAddressV);
        ref = Graphics_GetRenderState(kStencilRef);
        enable = Graphics_GetRenderState(kStencilEnable);
        func = Graphics_GetRenderState(kStencilFunc);
        pass = Graphics_GetRenderState(kStencilPass);
        colourWrite = Graphics_GetRenderState(kColourWrite);
        zWrite = Graphics_GetRenderState(kZWrite);
    }
    void Restore() const
    {
        Graphics_SetSamplerState(0, kAddressU, addressU);
        Graphics_SetSamplerState(0, kAddressV, addressV);
        Graphics_SetRenderState(kStencilRef, ref);
        Graphics_SetRenderState(kStencilEnable, enable);
        Graphics_SetRenderState(kStencilFunc, func);
        Graphics_SetRenderState(kStencilPass, pass);
        Graphics_SetRenderState(kColourWrite, colourWrite);
        Graphics_SetRenderState(kZWrite, zWrite);
    }
};

// Makes the next shape count in the stencil only: each of its pixels passes and is raised or
// lowered by pass, while colour and depth stay untouched.
void StencilWrite(uint32_t pass)
{
    Graphics_SetRenderState(kStencilFunc, kCmpAlways);
    Graphics_SetRenderState(kStencilPass, pass);
    Graphics_SetRenderState(kColourWrite, 0);
    Graphics_SetRenderState(kZWrite, 0);
}

// Limits drawing to pixels whose stencil value equals ref, the number of masks in force, and
// leaves the stencil as it is. The write states come from the caller because StencilWrite has
// switched them off.
void StencilTest(uint32_t ref, uint32_t colourWrite, uint32_t zWrite)
{
    Graphics_SetRenderState(kStencilRef, ref);
    Graphics_SetRenderState(kStencilFunc, kCmpEqual);
    Graphics_SetRenderState(kStencilPass, kOpKeep);
    Graphics_SetRenderState(kColourWrite, colourWrite);
    Graphics_SetRenderState(kZWrite, zWrite);
}

} // namespace

// ---------------------------------------------------------------------------

void VectorSpriteState::SetLevel(float level) { VectorAA_Level = std::clamp(level, 0.0f, 1.0f); }

void VectorSpriteState::Reset()
{
    for (float*& p : points) {
        // Points allocates the buffers again on next use, hence the null.
        MemoryManager::Free(p);
        p = nullptr;
    }
    VectorAA_Enabled = false;
    VectorAA_Level = 1.0f;
    for (VectorMaskEntry& e : maskQueue) e = VectorMaskEntry{};
    maskCount = 0;
    // In the order of DrawShape: reference, enable, function, pass, colour write, depth write.
    // They serve a DrawShape(-2) that no DrawShape(-1) came before.
    const uint32_t fresh[6] = {0, 0, 8, 1, 15, 1};
    std::memcpy(savedStates, fresh, sizeof(fresh));
}

VectorSpriteState::~VectorSpriteState()
{
    for (float* p : points) MemoryManager::Free(p);
}

// Releases shapes, textures and frames and leaves the sprite without vector data, so a second call
// finds nothing to free. It also serves as the clean-up for a load that failed partway, so it
// copes with missing arrays and null entries.
void CSprite::FreeVectorData()
{
    // Masks of draw_shape drawn from this sprite's shapes go with them.
    VectorSpriteState& st = g_VectorSprites;
    // Queue entries point to the sprite and to shapes freed below. The others move up in their old
    // order: with A, B, A queued, freeing A leaves B and a count of 1.
    int32_t kept = 0;
    for (int32_t i = 0; i < st.maskCount; ++i)
        if (st.maskQueue[i].sprite != this) st.maskQueue[kept++] = st.maskQueue[i];
    st.maskCount = kept;
    auto** shapes = reinterpret_cast<VectorShape**>(m_ppVectorShapes);
    for (int32_t i = 0; i < m_NumVectorShapes && shapes != nullptr; ++i) FreeShape(shapes[i]);
    MemoryManager::Free(m_ppVectorShapes);
    m_ppVectorShapes = nullptr;
    m_NumVectorShapes = 0;
    auto* set = static_cast<VectorFrameSet*>(m_pVectorFrames);
    if (set != nullptr) {
        for (int32_t i = 0; i < set->numFrames && set->frames != nullptr; ++i)
            MemoryManager::Free(set->frames[i].instances);
        MemoryManager::Free(set->frames);
        MemoryManager::Free(set);
    }
    m_pVectorFrames = nullptr;
}

// Replaces the sprite's vector data with what data describes: shapes first, then frames with their
// instances, then masks. On failure it returns false and the old vector data is gone too, but
// size, box and origin are untouched, as they are set only after the last check.
bool CSprite::LoadVectorData(const uint8_t* data, uint64_t size, int32_t xorigin, int32_t yorigin)
{
    FreeVectorData();
    if (data == nullptr) return false;
    Reader r{data, size};
    const int32_t header = r.I32();
    int32_t version = 4;
    int32_t tablesLength = header;
    // A set top bit marks data with a version word: 0x80000010 means 16 bytes of tables and then
    // the version. Without the bit the word is just the length, and the version counts as 4.
    if (header < 0) {
        tablesLength = header & 0x7FFFFFFF;
        version = r.I32();
    }
    // The tables are padded to whole words: 13 bytes take 4 words.
    const uint64_t tableWords = (static_cast<uint64_t>(tablesLength) + 3) / 4;
    const uint8_t* tables = r.Bytes(4 * tableWords);
    // A shape takes at least its kind and id, 8 bytes.
    const int32_t n = r.Count(8);
    if (!r.ok) return false;
    auto** shapes = NewArray<VectorShape*>(n);
    if (shapes == nullptr && n > 0) return false;
    // Attached to the sprite before any shape is read, so FreeVectorData can release a partial
    // load.
    m_ppVectorShapes = reinterpret_cast<void**>(shapes);
    m_NumVectorShapes = n;
    for (int32_t i = 0; i < n && r.ok; ++i) {
        shapes[i] = NewArray<VectorShape>(1);
        if (shapes[i] == nullptr) {
            FreeVectorData();
            return false;
        }
        ReadShape(r, version, tables, tablesLength, *shapes[i], shapes, i);
    }
    if (!r.ok) {
        FreeVectorData();
        return false;
    }

    auto* set = NewArray<VectorFrameSet>(1);
    if (set == nullptr) {
        FreeVectorData();
        return false;
    }
    m_pVectorFrames = set;
    set->kept = r.I32();
    // A frame takes at least its instance count and four box values, 20 bytes.
    const int32_t frames = r.Count(20);
    // From twentieths of a pixel to pixels: a stored 640 is 32.
    set->xmin = r.F32() * 0.05f;
    set->xmax = r.F32() * 0.05f;
    set->ymin = r.F32() * 0.05f;
    set->ymax = r.F32() * 0.05f;
    const int32_t masks = r.Count(4);
    const int32_t maskWidth = r.I32();
    const int32_t maskHeight = r.I32();
    if (r.ok) {
        set->frames = NewArray<VectorFrame>(frames);
        if (set->frames == nullptr && frames > 0) r.ok = false;
        else set->numFrames = frames;
    }
    for (int32_t i = 0; i < set->numFrames && r.ok; ++i) {
        VectorFrame& f = set->frames[i];
        // One instance is 25 words, or 100 bytes: 4 single words, 4 multipliers, 4 additions, 4
        // bounds and 9 for the matrix. Having passed this count, the loop below needs no further
        // checks.
        const int32_t count = r.Count(100);
        for (float& v : f.box) v = r.F32() * 0.05f;
        if (!r.ok) break;
        f.instances = NewArray<VectorInstance>(count);
        if (f.instances == nullptr && count > 0) {
            r.ok = false;
            break;
        }
        f.numInstances = count;
        for (int32_t k = 0; k < count; ++k) {
            VectorInstance& in = f.instances[k];
            in.present = r.I32();
            in.shape = r.I32();
            in.depth = r.I32();
            in.clipDepth = r.I32();
            for (int32_t& v : in.mult) v = r.I32();
            for (int32_t& v : in.add) v = r.I32();
            // The alpha addition is left out here, because it would make the outer edge of the
            // fringe visible.
            for (int c = 0; c < 4; ++c) in.aaAdd[c] = c == 3 ? 0 : in.add[c];
            for (float& v : in.bounds) v = r.F32() * 0.05f;
            ReadMatrix(r, in.matrix);
        }
    }
    // These point into data rather than copying it, so the masks must be unpacked before this call
    // returns.
    std::vector<const uint8_t*> runs;
    std::vector<int32_t> runCounts;
    for (int32_t i = 0; i < masks && r.ok; ++i) {
        const int32_t bytes = r.Count(1);
        const uint8_t* at = r.Bytes((static_cast<uint64_t>(bytes) + 3) & ~uint64_t{3});
        runs.push_back(at);
        runCounts.push_back(bytes);
    }
    // The two sides matter only when masks follow; without masks the size comes from the frame
    // set's box.
    if (masks > 0 && (maskWidth < 0 || maskHeight < 0 || maskWidth > kMaxSide || maskHeight > kMaxSide))
        r.ok = false;
    if (!r.ok) {
        FreeVectorData();
        return false;
    }

    // With m_VectorData at 0, this load also decides precision, box mode and preloading; otherwise
    // the sprite keeps the values it already has.
    const bool file = m_VectorData == 0;
    if (masks > 0) {
        // Set ahead of LoadRunLengthMasks, which is not passed the mask size.
        m_Width = maskWidth;
        m_Height = maskHeight;
        if (file) m_Precise = 1;
        LoadRunLengthMasks(runs.data(), runCounts.data(), masks);
    } else {
        m_Width = std::clamp(TruncInt(set->xmax), 0, kMaxSide);
        m_Height = std::clamp(TruncInt(set->ymax), 0, kMaxSide);
        if (file) m_Precise = 0;
    }
    if (file) {
        m_BBoxMode = 0;
        m_Preload = 1;
    }
    if (file || m_Precise) {
        m_BBoxLeft = TruncInt(set->xmin);
        m_BBoxTop = TruncInt(set->ymin);
        m_BBoxRight = TruncInt(set->xmax);
        m_BBoxBottom = TruncInt(set->ymax);
        m_XOrigin = xorigin;
        m_YOrigin = yorigin;
    }
    m_NumFrames = set->numFrames;
    m_Transparent = 1;
    const double corners[4][2] = {{double(m_BBoxLeft), double(m_BBoxTop)},
                                  {double(m_BBoxRight), double(m_BBoxTop)},
                                  {double(m_BBoxLeft), double(m_BBoxBottom)},
                                  {double(m_BBoxRight), double(m_BBoxBottom)}};
    double far = 0.0;
    // The distance from the origin to the farthest box corner, unscaled, which holds for any
    // rotation: a box from (0, 0) to (30, 40) with its origin at (0, 0) gives 50. It is capped
    // before the cast so that it cannot overflow.
    for (const auto& c : corners) far = std::max(far, std::hypot(c[0] - m_XOrigin, c[1] - m_YOrigin));
    m_CullRadius = static_cast<int32_t>(std::min(far, 2147483647.0));
    return true;
}

// Draws the frame's instances in stored order. An instance with a clip depth is not shown but
// becomes a mask: it raises the stencil under its shape, and later instances up to that depth
// appear only where all open masks overlap. The states changed on the way are put back at the end.
void CSprite::DrawVector(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha)
{
    const auto* set = static_cast<const VectorFrameSet*>(m_pVectorFrames);
    if (m_ppVectorShapes == nullptr || set == nullptr || set->numFrames <= 0) return;
    // Wraps in both directions: of 10 frames, 12 is frame 2 and -1 is frame 9.
    frame %= set->numFrames;
    if (frame < 0) frame += set->numFrames;
    const VectorFrame& f = set->frames[frame];

    int32_t draw[4], fringe[4];
    Channels(Colour_WithAlpha(colour, alpha), draw);
    std::memcpy(fringe, draw, sizeof(fringe));
    fringe[3] = 0;
    float sm[16];
    PlacementMatrix(sm, xorigin, yorigin, x, y, xscale, yscale, angle);
    ShapeDraw d{};
    d.sprite = this;
    d.draw = draw;
    d.fringeColour = fringe;
    ShaderMode(this, &d.shader, &d.texture, &d.u, &d.v);

    SavedStates saved;
    saved.Save();
    auto* const* shapes = reinterpret_cast<VectorShape* const*>(m_ppVectorShapes);
    // All instances share d, so the matrix, colours and fringe are set anew for each. d.matrix
    // points to a local array and is valid only until the lambda returns.
    const auto drawInstance = [&](const VectorInstance& in, bool withFringe) {
        if (in.present == 0 || in.shape < 0 || in.shape >= m_NumVectorShapes) return;
        float m[16];
        // The instance's own transform comes first, in shape units, and the sprite's placement
        // second.
        Multiply(in.matrix, sm, m);
        d.matrix = m;
        d.fringe = withFringe;
        d.fringeScale = withFringe ? FringeScale(m) : 1.0f;
        d.mult = in.mult;
        d.add = in.add;
        d.aaAdd = in.aaAdd;
        DrawVectorShape(shapes[in.shape], d);
    };

    // The masks in force; nesting always equals their number, and so the stencil value that marks
    // pixels inside all of them.
    std::vector<const VectorInstance*> open;
    int32_t nesting = 0;
    for (int32_t i = 0; i < f.numInstances; ++i) {
        const VectorInstance& in = f.instances[i];
        // A mask still covers an instance at its own clip depth: one with clip depth 5 holds at
        // depth 5 and closes before depth 6. After an erase k stays, since the next mask has moved
        // into its place.
        for (size_t k = 0; k < open.size();) {
            if (open[k]->clipDepth >= in.depth) {
                ++k;
                continue;
            }
            // Drawing the same shape again with a decrement takes back its earlier increment. Both
            // passes must cover the same pixels, which is why masks are drawn without a fringe.
            StencilWrite(kOpDecr);
            drawInstance(*open[k], false);
            --nesting;
            StencilTest(static_cast<uint32_t>(nesting), saved.colourWrite, saved.zWrite);
            open.erase(open.begin() + static_cast<ptrdiff_t>(k));
        }
        if (in.clipDepth > 0) {
            ++nesting;
            open.push_back(&in);
            Graphics_SetRenderState(kStencilEnable, 1);
            // Pixels are raised whether or not they lie inside the outer masks, so only the
            // overlap of all masks reaches the value nesting.
            StencilWrite(kOpIncr);
            drawInstance(in, false);
            StencilTest(static_cast<uint32_t>(nesting), saved.colourWrite, saved.zWrite);
        } else {
            // Outside any mask the stencil plays no part, so the test is switched off.
            if (nesting == 0) Graphics_SetRenderState(kStencilEnable, 0);
            drawInstance(in, g_VectorSprites.VectorAA_Enabled);
        }
    }
    // Masks open at the end are taken back as well, or their counts would stay in the stencil and
    // disturb later masking.
    if (!open.empty()) {
        StencilWrite(kOpDecr);
        for (const VectorInstance* in : open) drawInstance(*in, false);
    }
    saved.Restore();
}

// Repeats the frame without rotation over the view, one DrawVector call per tile. An axis that is
// not tiled gets a single position.
void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileHorizontally,
                              bool tileVertically, float viewX, float viewY, float viewWidth, float viewHeight,
                              uint32_t colour, float alpha)
{
    if (xscale == 0.0f || yscale == 0.0f) return;
    const float tw = std::fabs(xscale) * static_cast<float>(m_Width);
    const float th = std::fabs(yscale) * static_cast<float>(m_Height);
    float ox = static_cast<float>(m_XOrigin) * xscale;
    // A mirrored tile extends the other way, so its origin is measured from the opposite side:
    // origin 8, scale -1 and width 32 give -8 + 32 = 24.
    if (ox < 0.0f) ox += tw;
    float oy = static_cast<float>(m_YOrigin) * yscale;
    if (oy < 0.0f) oy += th;
    // The first position and the count along one axis.
    const auto axis = [](bool tile, float pos, float view, float size, float tile_, float offset, float* first,
                         int32_t* count) {
        if (!tile) {
            *first = pos;
            *count = 1;
            return;
        }
        // Finds the phase of the grid against the view's edge and steps back one tile, so the
        // first tile starts at or before that edge. Position 100, view 0, offset 0 and tile 32
        // give 100 - 96 = 4, then 4 - 32 = -28.
        float dx = pos - view - offset;
        if (tile_ > 0.0f) dx = (dx / tile_ - std::floor(dx / tile_)) * tile_;
        *first = offset + view + (dx > 0.0f ? dx - tile_ : dx);
        // The extra tile added below makes up for that early start: a view of 320 needs 10 tiles
        // of 32 and gets 11, which from -28 reach 324.
        const float n = tile_ > 0.0f ? std::ceil(size / tile_) : 0.0f;
        // A tile smaller than the view by more than the batch can hold is
        // still drawn, but the count stays an int.
        *count = static_cast<int32_t>(std::clamp(n, 0.0f, 1.0e6f)) + 1;
    };
    float x0, y0;
    int32_t columns, rows;
    axis(tileHorizontally, x, viewX, viewWidth, tw, ox, &x0, &columns);
    axis(tileVertically, y, viewY, viewHeight, th, oy, &y0, &rows);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t col = 0; col < columns; ++col)
            DrawVector(frame, static_cast<float>(m_XOrigin), static_cast<float>(m_YOrigin),
                       x0 + static_cast<float>(col) * (tileHorizontally ? tw : 0.0f),
                       y0 + static_cast<float>(row) * (tileVertically ? th : 0.0f), xscale, yscale, 0.0f, colour,
                       alpha);
}

// Places the shape as DrawShape would and tests the point against each filled triangle in turn.
// Lines and fringes do not count, and an unknown id gives false.
bool CSprite::CollisionShape(int32_t shapeId, float x, float y, float angle, float xscale, float yscale, float px,
                             float py)
{
    const VectorShape* shape = ShapeById(this, shapeId);
    if (shape == nullptr || shape->kind != kVectorShapeTessellated || shape->numSubShapes <= 0) return false;
    float m[16];
    PlacementMatrix(m, 0.0f, 0.0f, x, y, xscale, yscale, angle);
    // This is the buffer drawing uses for fill points, so its former contents are lost.
    float* pts = Points(0);
    if (pts == nullptr) return false;
    for (int32_t si = 0; si < shape->numSubShapes; ++si) {
        const VectorSubShape& sub = shape->subShapes[si];
        for (int32_t pi = 0; pi < sub.numParts; ++pi) {
            const VectorPart& p = sub.parts[pi];
            if (p.fillStyle < 0 || p.numFillTris <= 0) continue;
            // Cut to the buffer's size; triangles that name a later point are skipped below.
            const int32_t nv = std::min(p.numFillVerts, kVectorMaxPoints);
            TransformPoints(m, p.fillVerts, nv, pts);
            for (int32_t t = 0; t < p.numFillTris; ++t) {
                float tri[6];
                bool valid = true;
                for (int k = 0; k < 3; ++k) {
                    const int32_t idx = p.fillTris[3 * t + k];
                    if (idx >= nv) {
                        valid = false;
                        break;
                    }
                    tri[2 * k] = pts[2 * idx];
                    tri[2 * k + 1] = pts[2 * idx + 1];
                }
                if (valid && Point_InTriangle(px, py, tri)) return true;
            }
        }
    }
    return false;
}

// Draws one shape, or steers a sequence of them: -1 stores the current states, each other id then
// draws or masks, and -2 takes back the remaining masks and puts the states back. Masks live on in
// the queue between calls, so the sequence has to end with -2 to empty the stencil again.
void CSprite::DrawShape(int32_t shapeId, int32_t depth, int32_t clipDepth, float x, float y, float xscale,
                        float yscale, float angle, uint32_t colour, uint32_t addColour, float alpha)
{
    VectorSpriteState& st = g_VectorSprites;
    const uint32_t* s = st.savedStates;  // ref, enable, func, pass, colour write, depth write
    if (shapeId == -1) {
        st.savedStates[0] = Graphics_GetRenderState(kStencilRef);
        st.savedStates[1] = Graphics_GetRenderState(kStencilEnable);
        st.savedStates[2] = Graphics_GetRenderState(kStencilFunc);
        st.savedStates[3] = Graphics_GetRenderState(kStencilPass);
        st.savedStates[4] = Graphics_GetRenderState(kColourWrite);
        st.savedStates[5] = Graphics_GetRenderState(kZWrite);
        return;
    }
    // The result points into e, which must stay unmoved until the shape is drawn. The fringe is
    // off by default, as masks need.
    const auto drawEntry = [](const VectorMaskEntry& e) {
        ShapeDraw d{};
        d.sprite = e.sprite;
        d.matrix = e.matrix;
        d.fringeScale = 1.0f;
        d.draw = e.draw;
        d.fringeColour = e.fringe;
        d.mult = e.mult;
        d.add = e.add;
        d.aaAdd = e.aaAdd;
        d.shader = e.shader;
        d.texture = e.texture;
        d.u = e.u;
        d.v = e.v;
        return d;
    };
    if (shapeId == -2) {
        if (st.maskCount > 0) {
            // Each remaining mask is lowered again with its stored matrix before the states return
            // to those of the -1 call.
            StencilWrite(kOpDecr);
            for (int32_t i = 0; i < st.maskCount; ++i) {
                const ShapeDraw d = drawEntry(st.maskQueue[i]);
                DrawVectorShape(st.maskQueue[i].shape, d);
            }
            st.maskCount = 0;
        }
        Graphics_SetRenderState(kStencilRef, s[0]);
        Graphics_SetRenderState(kStencilEnable, s[1]);
        Graphics_SetRenderState(kStencilFunc, s[2]);
        Graphics_SetRenderState(kStencilPass, s[3]);
        Graphics_SetRenderState(kColourWrite, s[4]);
        Graphics_SetRenderState(kZWrite, s[5]);
        return;
    }
    // Only the address modes are put back at the end of this call. The stencil and write states
    // are left for the next shape, until -2.
    const uint32_t addressU = Graphics_GetSamplerState(0, kAddressU);
    const uint32_t addressV = Graphics_GetSamplerState(0, kAddressV);
    VectorMaskEntry e;
    e.shapeId = shapeId;
    e.depth = depth;
    e.clipDepth = clipDepth;
    Channels(Colour_WithAlpha(colour, alpha), e.draw);
    // With the division by 256 this slightly darkens: a full channel of 254 ends as 253.
    for (int32_t& v : e.mult) v = 255;
    Channels(Colour_WithAlpha(addColour, alpha), e.add);
    for (int c = 0; c < 3; ++c) {
        e.fringe[c] = e.draw[c];
        e.aaAdd[c] = e.add[c];
    }
    // Kept in the entry, so that the mask can later be lowered over the very same pixels, whatever
    // that later call is given as its placement.
    PlacementMatrix(e.matrix, 0.0f, 0.0f, x, y, xscale, yscale, angle);
    ShaderMode(this, &e.shader, &e.texture, &e.u, &e.v);

    // Masks shallower than this shape stop masking.
    for (int32_t i = 0; i < st.maskCount;) {
        if (st.maskQueue[i].clipDepth >= depth) {
            ++i;
            continue;
        }
        StencilWrite(kOpDecr);
        // The mask is drawn while its entry is still in place, because d points into it; only then
        // do the later entries move down over it.
        const ShapeDraw d = drawEntry(st.maskQueue[i]);
        DrawVectorShape(st.maskQueue[i].shape, d);
        // The count drops only below, so the masks that remain number one less.
        StencilTest(static_cast<uint32_t>(st.maskCount - 1), s[4], s[5]);
        // Shifting keeps the order in which the masks were added, and i stays to look at the entry
        // that moved in.
        for (int32_t k = i + 1; k < st.maskCount; ++k) st.maskQueue[k - 1] = st.maskQueue[k];
        --st.maskCount;
    }

    e.sprite = this;
    e.shape = ShapeById(this, shapeId);
    // An unknown id draws nothing, though masks it has passed in depth are already closed.
    if (e.shape != nullptr) {
        ShapeDraw d = drawEntry(e);
        // A mask past the queue's room is refused: the shape draws plainly.
        if (clipDepth > 0 && st.maskCount < kVectorMaskQueueSize) {
            // Stores a copy, including the matrix and colours; d still points to the local e,
            // which lives until the call ends.
            st.maskQueue[st.maskCount++] = e;
            Graphics_SetRenderState(kStencilEnable, 1);
            StencilWrite(kOpIncr);
            DrawVectorShape(e.shape, d);
            // The count already includes the new mask, so later shapes must lie inside it too.
            StencilTest(static_cast<uint32_t>(st.maskCount), s[4], s[5]);
        } else {
            // With no mask queued there is nothing to test against.
            if (st.maskCount == 0) Graphics_SetRenderState(kStencilEnable, 0);
            d.fringe = st.VectorAA_Enabled;
            d.fringeScale = d.fringe ? FringeScale(e.matrix) : 1.0f;
            DrawVectorShape(e.shape, d);
        }
    }
    Graphics_SetSamplerState(0, kAddressU, addressU);
    Graphics_SetSamplerState(0, kAddressV, addressV);
}
