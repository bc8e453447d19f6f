/*
 * Records 3D drawing commands and turns them into vertex lists that can be drawn again without a
 * replay. C3DModel::Draw looks for a cache under the texture value; on a miss it points
 * g_GraphicsPrimitive3D.capture at a new one and replays the commands, and
 * Graphics_AppendPrimitive3D copies the gathered vertices into it as points, lines or triangles.
 * Saving and loading pass the commands, not the caches, through a text format. The Model_
 * functions hand out models by their slot index in g_Models.
 */
#include "runner/graphics/model.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/console.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/primitives3d.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"

Graphics_ModelRecord g_Models;

namespace {

constexpr int32_t kModelFormatVersion = 100;

// Empties a cache but leaves the object and its other fields alone, which lets Draw keep an
// emptied one as the mark of a model that is too large. The zeroed counts also take it out of the
// sum that limits new caches.
void FreeCache(C3DModelCache* cache)
{
    GR_D3D_FreeModelBuffers(&cache->lists);
    for (int32_t list = 0; list < 3; ++list) {
        cache->lists.vertices[list].clear();
        cache->lists.vertices[list].shrink_to_fit();
        cache->lists.counts[list] = 0;
    }
}

// The texture id behind a texture value: none (-1) for -1, for a value
// that names nothing and for an id that names no texture; the page's id
// for a region.
int32_t TextureIdBehind(double key)
{
    const TextureArg arg = TextureHandle_Resolve(key);
    int32_t id = -1;
    if (arg.kind == TextureArg::Id) id = arg.id;
    else if (arg.kind == TextureArg::Entry) id = arg.entry->texture;
    return Texture_Valid(id) ? id : -1;
}

// A cache is stale once its texture value names another texture than the
// one it was built for, or none: told by the id's serial, never by the
// back-end texture's address, which a texture made after a free may reuse.
bool Stale(const C3DModelCache& cache)
{
    const int32_t id = TextureIdBehind(cache.textureKey);
    return id != cache.textureId || Texture_Serial(id) != cache.textureSerial;
}

// True for the commands that pass no colour of their own. The shapes are tested as a range, so the
// numbering of the kinds matters: one placed between kModelBlock and kModelFloor counts as using
// the drawing colour.
bool UsesDrawingColour(int32_t kind)
{
    return kind == kModelVertex || kind == kModelVertexTexture || kind == kModelVertexNormal ||
           kind == kModelVertexNormalTexture || (kind >= kModelBlock && kind <= kModelFloor);
}

// Runs one command through the immediate drawing calls. The texture is the one given to Draw; the
// commands hold none. The positions read from n must be those that C3DModel_IsIntegerValue names,
// or a value is fetched from where it was not stored. A kind that is not listed, as a loaded file
// may hold, draws nothing.
void Replay(const C3DModelCommand& c, double texture)
{
    const float* f = c.f;
    const int32_t* n = c.i;
    switch (c.kind) {
    case kModelBegin: Graphics_PrimitiveBegin3D(static_cast<int32_t>(std::lround(f[0])), texture); break;
    case kModelEnd: Graphics_PrimitiveEnd3D(); break;
    case kModelVertex: Graphics_Vertex3D(f[0], f[1], f[2]); break;
    case kModelVertexColour: Graphics_Vertex3DColour(f[0], f[1], f[2], uint32_t(n[3]), f[4]); break;
    case kModelVertexTexture: Graphics_Vertex3DTexture(f[0], f[1], f[2], f[3], f[4]); break;
    case kModelVertexTextureColour:
        Graphics_Vertex3DTextureColour(f[0], f[1], f[2], f[3], f[4], uint32_t(n[5]), f[6]);
        break;
    case kModelVertexNormal: Graphics_Vertex3DNormal(f[0], f[1], f[2], f[3], f[4], f[5]); break;
    case kModelVertexNormalColour:
        Graphics_Vertex3DNormalColour(f[0], f[1], f[2], f[3], f[4], f[5], uint32_t(n[6]), f[7]);
        break;
    case kModelVertexNormalTexture: Graphics_Vertex3DNormalTexture(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]); break;
    case kModelVertexNormalTextureColour:
        Graphics_Vertex3DNormalTextureColour(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], uint32_t(n[8]), f[9]);
        break;
    case kModelBlock: Graphics_DrawBlock(f[0], f[1], f[2], f[3], f[4], f[5], texture, f[6], f[7]); break;
    case kModelCylinder:
        Graphics_DrawCylinder(f[0], f[1], f[2], f[3], f[4], f[5], texture, f[6], f[7], n[8] != 0, n[9]);
        break;
    case kModelCone: Graphics_DrawCone(f[0], f[1], f[2], f[3], f[4], f[5], texture, f[6], f[7], n[8] != 0, n[9]); break;
    case kModelEllipsoid: Graphics_DrawEllipsoid(f[0], f[1], f[2], f[3], f[4], f[5], texture, f[6], f[7], n[8]); break;
    case kModelWall: Graphics_DrawWall(f[0], f[1], f[2], f[3], f[4], f[5], texture, f[6], f[7]); break;
    case kModelFloor: Graphics_DrawFloor(f[0], f[1], f[2], f[3], f[4], f[5], texture, f[6], f[7]); break;
    default: break;
    }
}

// The value as the text format writes it: integers as their number.
double Value(const C3DModelCommand& c, int32_t index)
{
    return C3DModel_IsIntegerValue(c.kind, index) ? double(c.i[index]) : double(c.f[index]);
}

// Lines end at LF, CR or a zero byte; empty lines are skipped. A line is the
// consumed bytes without the last one, so the last line needs its end too.
class LineReader {
public:
    LineReader(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
    bool Next(std::string* line)
    {
        while (at_ < size_ && IsEnd(data_[at_])) ++at_;
        // For "100" CR LF the loop consumes four bytes and gives "100"; the LF is skipped by the
        // next call.
        const int64_t start = at_;
        while (at_ < size_) {
            if (IsEnd(data_[at_++])) break;
        }
        const int64_t consumed = at_ - start;
        // The first byte is not a line end, so fewer than two bytes means that the data ran out,
        // at once or after a single character.
        if (consumed < 2) return false;
        line->assign(reinterpret_cast<const char*>(data_ + start), size_t(consumed - 1));
        return true;
    }

private:
    static bool IsEnd(uint8_t b) { return b == '\n' || b == '\r' || b == 0; }
    const uint8_t* data_;
    int64_t size_;
    int64_t at_ = 0;
};

} // namespace

// Decides which of a command's values live in i and which in f. Model_AddCommand, LoadFromMemory
// and Value ask it, and Replay has the same positions written out, so a change here needs one
// there. A cylinder, for instance, has floats at 0 to 7 and integers at 8 and 9.
bool C3DModel_IsIntegerValue(int32_t kind, int32_t index)
{
    switch (kind) {
    case kModelVertexColour: return index == 3;
    case kModelVertexTextureColour: return index == 5;
    case kModelVertexNormalColour: return index == 6;
    case kModelVertexNormalTextureColour: return index == 8;
    case kModelCylinder:
    case kModelCone: return index == 8 || index == 9;
    case kModelEllipsoid: return index == 8;
    default: return false;
    }
}

C3DModel::~C3DModel() { Clear(); }

// The caches were built from the commands, so both go together. Each cache's back-end buffers are
// released before the object that refers to them is destroyed.
void C3DModel::Clear()
{
    commands.clear();
    commands.shrink_to_fit();
    for (std::unique_ptr<C3DModelCache>& cache : caches) FreeCache(cache.get());
    caches.clear();
}

void C3DModel::AddCommand(const C3DModelCommand& command)
{
    // Space is reserved for 32 commands, then 64, 128 and so on.
    if (commands.size() == commands.capacity()) commands.reserve(commands.empty() ? 32 : commands.size() * 2);
    commands.push_back(command);
}

void C3DModel::Draw(float x, float y, float z, double texture)
{
    // Drawing colours that differ only in the lowest bit count as one: 0xFFFFFFFF and 0xFFFFFFFE
    // both give 0xFFFFFFFE, so changing between them recolours nothing.
    const uint32_t colour = g_GraphicsDraw.Graphics_DrawColour & ~1u;
    C3DModelCache* cache = nullptr;
    for (std::unique_ptr<C3DModelCache>& c : caches) {
        if (c->textureKey == texture) {
            cache = c.get();
            break;
        }
    }
    // This comes before the tooLarge test, so a model refused with one texture is tried again once
    // its texture value names another. The loop must stop after the erase, which invalidates its
    // iterator.
    if (cache != nullptr && Stale(*cache)) {
        FreeCache(cache);
        for (auto it = caches.begin(); it != caches.end(); ++it) {
            if (it->get() == cache) {
                caches.erase(it);
                break;
            }
        }
        cache = nullptr;
    }
    if (cache != nullptr && cache->tooLarge) return;
    if (cache != nullptr) {
        if (cache->colour != colour && (cache->colour & 1u) == 0) {
            for (int32_t list = 0; list < 3; ++list) {
                std::vector<uint8_t>& bytes = cache->lists.vertices[list];
                for (int32_t v = 0; v < cache->lists.counts[list]; ++v) {
                    uint8_t* word = bytes.data() + size_t(v) * sizeof(Graphics_Vertex36) + offsetof(Graphics_Vertex36, colour);
                    uint32_t c;
                    std::memcpy(&c, word, 4);
                    // Words that differ from the cache's colour stay as they are, which keeps
                    // colours that the commands gave themselves. The copies through memcpy are
                    // needed because the list is plain bytes, not vertex objects.
                    if (c == cache->colour) std::memcpy(word, &colour, 4);
                }
            }
            // The back-end buffers belong to the old colour, so they are dropped before the draw
            // below; the recoloured bytes stay, and no command is replayed.
            GR_D3D_FreeModelBuffers(&cache->lists);
            cache->colour = colour;
        }
        GR_D3D_DrawModelBuffers(&cache->lists, x, y, z);
        return;
    }
    // The vertices already held for other textures are taken off the new cache's room, so all
    // caches of one model share one allowance. A cache that was too large holds none and takes
    // nothing away.
    auto made = std::make_unique<C3DModelCache>();
    cache = made.get();
    cache->colour = colour;
    cache->textureKey = texture;
    cache->textureId = TextureIdBehind(texture);
    cache->textureSerial = Texture_Serial(cache->textureId);
    cache->lists.texture = Texture_Get(cache->textureId);
    for (const std::unique_ptr<C3DModelCache>& c : caches)
        cache->room -= int64_t{c->lists.counts[0]} + c->lists.counts[1] + c->lists.counts[2];
    // Only the owning pointer moves into the vector, so the raw pointer in cache stays valid for
    // the replay and the draw.
    caches.push_back(std::move(made));
    bool usesColour = false;
    // While capture is set, Graphics_AppendPrimitive3D adds to this cache. The earlier value is
    // put back after the loop, also when the loop stops early, or later primitives would end up in
    // this model.
    C3DModelCache* const saved = g_GraphicsPrimitive3D.capture;
    g_GraphicsPrimitive3D.capture = cache;
    for (const C3DModelCommand& c : commands) {
        if (cache->tooLarge) break;
        usesColour = usesColour || UsesDrawingColour(c.kind);
        Replay(c, texture);
    }
    g_GraphicsPrimitive3D.capture = saved;
    // The replay stopped part way, so the lists hold only a piece of the model and are thrown
    // away. The tooLarge flag survives FreeCache, so the next draw returns early and the message
    // appears once for each cache.
    if (cache->tooLarge) {
        // Kept, empty, so that later draws with this texture cost nothing.
        FreeCache(cache);
        DebugConsole->Output("d3d_model_draw: the model makes more than %lld vertices; it is not drawn\n",
                             static_cast<long long>(kModelVertexLimit));
        return;
    }
    if (!usesColour) cache->colour = 0;
    GR_D3D_DrawModelBuffers(&cache->lists, x, y, z);
}

bool C3DModel::Save(const char* path) const
{
    FILE* file = LoadSave_fopenUTF8(path, "wb");
    if (file == nullptr) return false;
    // Text lines end in CR LF, as every writer of the format makes them.
    std::fprintf(file, "%d\r\n", kModelFormatVersion);
    std::fprintf(file, "%d\r\n", static_cast<int32_t>(commands.size()));
    for (const C3DModelCommand& c : commands) {
        std::fprintf(file, "%d", c.kind);
        // All ten values are written whatever the kind uses, so every line has the same shape.
        // Four decimals are kept: 0.00004 is written as 0.0000 and loads as 0.
        for (int32_t k = 0; k < 10; ++k) std::fprintf(file, " %10.4f", Value(c, k));
        std::fprintf(file, "\r\n");
    }
    // Buffered text may reach the disk only at the close, so the close decides the result.
    return std::fclose(file) == 0;
}

bool C3DModel::SaveToBuffer(IBuffer* buffer) const
{
    if (buffer == nullptr) return false;
    // The longest float takes 45 characters: a sign, 39 digits, the point and 4 decimals. Ten of
    // them with their spaces, the kind and the line end stay under 500.
    char line[2048];
    std::snprintf(line, sizeof line, "%d\n", kModelFormatVersion);
    buffer->WriteString(line);
    std::snprintf(line, sizeof line, "%d\n", static_cast<int32_t>(commands.size()));
    buffer->WriteString(line);
    for (const C3DModelCommand& c : commands) {
        std::snprintf(line, sizeof line, "%d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", c.kind, Value(c, 0),
                      Value(c, 1), Value(c, 2), Value(c, 3), Value(c, 4), Value(c, 5), Value(c, 6), Value(c, 7),
                      Value(c, 8), Value(c, 9));
        buffer->WriteString(line);
    }
    buffer->Seek(0, 0);
    return true;
}

// Replaces the model's commands with those in the text. The old ones are gone even when the data
// is refused, so a failed load leaves an empty model.
bool C3DModel::LoadFromMemory(const uint8_t* data, int64_t size)
{
    Clear();
    if (data == nullptr || size <= 0) return false;
    LineReader reader(data, size);
    std::string line;
    if (!reader.Next(&line) || line != "100") return false;
    // A version line alone is a valid, empty model, and so is a count that reads as zero or less.
    if (!reader.Next(&line)) return true;
    const int32_t count = std::atoi(line.c_str());
    // The count comes from data anyone can change: the commands grow as
    // lines arrive, and a short file keeps those it has.
    for (int32_t n = 0; n < count && reader.Next(&line); ++n) {
        C3DModelCommand c;
        float v[10] = {};
        // Values missing from a short line stay 0 in v. Integers are read as floats too, which is
        // exact for whole numbers up to 16777216, so a 24-bit colour such as 16777215 comes back
        // unchanged.
        std::sscanf(line.c_str(), "%d %f %f %f %f %f %f %f %f %f %f", &c.kind, &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6], &v[7], &v[8], &v[9]);
        for (int32_t k = 0; k < 10; ++k) {
            if (C3DModel_IsIntegerValue(c.kind, k)) {
                // Colours are 24-bit words; through int64 so that a value
                // past int32 wraps as the word it names.
                c.i[k] = static_cast<int32_t>(static_cast<uint32_t>(SaturateToInt64(v[k])));
            } else {
                c.f[k] = v[k];
            }
        }
        AddCommand(c);
    }
    return true;
}

bool C3DModel::Load(const char* name)
{
    Clear();
    CStream stream;
    stream.LoadFile(name);
    if (stream.data == nullptr || stream.size <= 0) return false;
    // The parser copies what it needs into commands, so the stream's bytes need to last only for
    // this call.
    return LoadFromMemory(stream.data, stream.size);
}

bool C3DModel::LoadFromBuffer(IBuffer* buffer)
{
    Clear();
    if (buffer == nullptr) return false;
    return LoadFromMemory(buffer->GetData(), buffer->GetUsedSize());
}

// Takes the lowest free slot before adding one, so an index given up by Model_Destroy is handed
// out again: with 0 to 2 in use and 1 destroyed, the next model is 1. An old index kept by a
// caller may therefore name a different model.
int32_t Model_Create()
{
    std::vector<std::unique_ptr<C3DModel>>& slots = g_Models.slots;
    for (size_t n = 0; n < slots.size(); ++n) {
        if (!slots[n]) {
            slots[n] = std::make_unique<C3DModel>();
            return static_cast<int32_t>(n);
        }
    }
    if (slots.size() == slots.capacity()) slots.reserve(slots.size() + 16);
    slots.push_back(std::make_unique<C3DModel>());
    return static_cast<int32_t>(slots.size()) - 1;
}

C3DModel* Model_Get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_Models.slots.size()) return nullptr;
    return g_Models.slots[size_t(index)].get();
}

// The slot stays in the vector, empty, so the indices of the other models do not shift. An index
// without a model is ignored.
void Model_Destroy(int32_t index)
{
    if (Model_Get(index) != nullptr) g_Models.slots[size_t(index)].reset();
}

void Model_FreeAll() { g_Models.Reset(); }

// Stores up to ten values and drops the rest. An integer value goes through int64 and uint32, so
// 4294967295 is kept as the word 0xFFFFFFFF, which is -1 in i and which Replay turns back into the
// unsigned colour. An index without a model does nothing.
void Model_AddCommand(int32_t index, int32_t kind, std::initializer_list<double> values)
{
    C3DModel* model = Model_Get(index);
    if (model == nullptr) return;
    C3DModelCommand c;
    c.kind = kind;
    int32_t k = 0;
    for (double v : values) {
        if (k >= 10) break;
        if (C3DModel_IsIntegerValue(kind, k))
            c.i[k] = static_cast<int32_t>(static_cast<uint32_t>(SaturateToInt64(v)));
        else
            c.f[k] = static_cast<float>(v);
        ++k;
    }
    model->AddCommand(c);
}

// A k above 0 adds that many vertices to the list and counts them at once, so the caller must fill
// them. A k of -1 adds none and gives back spare capacity; 0 and other negative values change
// nothing. Capacity doubles: a list that grows by triangles asks for room for 3, 6, 12, then 24
// vertices.
void Graphics_GrowVertexList(GR_ModelCache* cache, int32_t list, int32_t k)
{
    std::vector<uint8_t>& bytes = cache->vertices[list];
    int32_t& count = cache->counts[list];
    constexpr size_t kStride = sizeof(Graphics_Vertex36);
    if (k == 0) return;
    if (k == -1) {
        bytes.resize(size_t(count) * kStride);
        bytes.shrink_to_fit();
        return;
    }
    if (k < 0) return;
    const size_t needed = size_t(count) + size_t(k);
    size_t capacity = bytes.capacity() / kStride;
    if (needed > capacity) {
        capacity = capacity == 0 ? size_t(k) : capacity;
        while (capacity < needed) capacity *= 2;
        bytes.reserve(capacity * kStride);
    }
    bytes.resize(needed * kStride);
    count = static_cast<int32_t>(needed);
}

void Graphics_AppendPrimitive3D(int32_t kind)
{
    const Graphics_Primitive3DRecord& p = g_GraphicsPrimitive3D;
    C3DModelCache* cache = p.capture;
    if (cache == nullptr) return;
    GR_ModelCache& lists = cache->lists;
    const Graphics_Vertex36* v = p.vertices;
    const int32_t n = p.count;
    // Appends the vertices at indices to the list.
    auto append = [&](int32_t list, std::initializer_list<int32_t> indices) {
        // The old count is read before the list grows, since it is where the new vertices start.
        // The address is taken afterwards, because growing may move the bytes.
        const int32_t at = lists.counts[list];
        Graphics_GrowVertexList(&lists, list, static_cast<int32_t>(indices.size()));
        uint8_t* out = lists.vertices[list].data() + size_t(at) * sizeof(Graphics_Vertex36);
        for (int32_t index : indices) {
            std::memcpy(out, &v[index], sizeof(Graphics_Vertex36));
            out += sizeof(Graphics_Vertex36);
        }
    };
    // Whole primitives only: a stray vertex of a list would shift every
    // later primitive of the cache's list.
    const int32_t whole = Graphics_WholePrimitiveVertices(kind, n);
    if (cache->tooLarge) return;
    // The vertices the primitive will take once its strip or fan is written out as separate lines
    // or triangles. A line strip of 4 vertices adds 6, and a triangle strip or fan of 5 adds 9.
    int64_t adds = n;
    switch (kind) {
    case kPrimLineList:
    case kPrimTriangleList: adds = whole; break;
    case kPrimLineStrip: adds = n >= 2 ? 2 * int64_t{n - 1} : 0; break;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: adds = n >= 3 ? 3 * int64_t{n - 2} : 0; break;
    default: break;
    }
    const int64_t held = int64_t{lists.counts[0]} + lists.counts[1] + lists.counts[2];
    // The sum is tested before anything is copied, so a primitive is added whole or not at all.
    // Once the flag is set, later primitives are refused too, even small ones that would fit.
    if (held + adds > cache->room) {
        cache->tooLarge = true;
        return;
    }
    switch (kind) {
    case kPrimLineList:
        for (int32_t i = 0; i < whole; i += 2) append(kModelLines, {i, i + 1});
        break;
    case kPrimLineStrip:
        for (int32_t i = 0; i + 1 < n; ++i) append(kModelLines, {i, i + 1});
        break;
    case kPrimTriangleList:
        for (int32_t i = 0; i < whole; i += 3) append(kModelTriangles, {i, i + 1, i + 2});
        break;
    case kPrimTriangleStrip:
        // Each vertex from the third on closes a triangle, and the winding of a strip alternates.
        // Reversing the odd ones makes them all face the same way: 5 vertices give 0 1 2, then 3 2
        // 1, then 2 3 4.
        for (int32_t i = 0; i + 2 < n; ++i) {
            if (i % 2 == 0)
                append(kModelTriangles, {i, i + 1, i + 2});
            else
                append(kModelTriangles, {i + 2, i + 1, i});
        }
        break;
    case kPrimTriangleFan:
        // Every triangle shares the first vertex: 5 vertices give 0 1 2, 0 2 3 and 0 3 4.
        for (int32_t i = 0; i + 2 < n; ++i) append(kModelTriangles, {0, i + 1, i + 2});
        break;
    // Any other kind is kept as points, one for each vertex, which is the count that adds started
    // with.
    default:
        for (int32_t i = 0; i < n; ++i) append(kModelPoints, {i});
        break;
    }
}
