/*
 * Keeps a table of vertex buffers that scripts fill element by element and then draw, freeze into
 * a device buffer or convert to and from byte buffers. vertex_begin sets the building format, the
 * writers append vertices, and vertex_end turns the building format into the content format, which
 * drawing, freezing and converting go by. Checked writers find an element's place by usage and
 * type, unchecked ones append in the order of the calls; Vertex_SetChecked swaps the two forms in
 * the builtin table. The entries for compiled code use the unchecked form throughout. Freezing
 * moves the vertices to the device and frees the memory copy, after which the buffer takes no more
 * writes.
 */
#include "runner/builtins/data/vertex_builder.h"
#include "runner/graphics/shaders.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runner/data/buffer.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/graphics/vertex_format.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

// The scripts' buffer numbers are indexes into this table, and a null entry is a free number.
VertexBuilderState g_VertexBuilder;

namespace {

// Entries of the first table; a full table doubles from there, 32, 64, 128 and so on.
constexpr int32_t kFirstTableSize = 32;
// Bytes, not vertices, as is the minimum below.
constexpr uint32_t kDefaultCapacity = 32768;
// The floor for vertex_create_buffer_ext and vertex_create_buffer_from_buffer. The _ext form of
// the latter allocates exactly what its vertices need.
constexpr uint32_t kMinimumCapacity = 256;
// Limits of one piece handed to the vertex batch.
constexpr int64_t kSubmitBytes = 589824;
// A draw goes out in one piece only when it is below both limits; one that reaches either is cut
// up. The byte limit is the tighter one for strides above 36 bytes, since 589824 / 36 is 16384.
constexpr int32_t kSubmitVertices = 16384;
// WriteElement takes this value as a wildcard, so it cannot be used to ask for an element whose
// own usage is 0.
constexpr int32_t kAnyUsage = 0;

// Callers return by themselves after the report and do not count on it ending the game.
void FatalReport(const char* message) { Error_Report(message, true); }

// The whole vertices of `stride` bytes that the buffer's data holds: the
// vertex count, but no more than fit in the used bytes. They differ when
// the count belongs to another format (a buffer begun again and submitted
// before its vertex_end) or when the unchecked writers wrote shorter
// elements than the format's; every read of the data stays inside the used
// bytes.
int32_t HeldVertices(const VertexBuffer* r, int64_t stride)
{
    // A stride of 0 comes from a format without elements and would divide by zero below.
    if (stride <= 0 || r->vertexCount <= 0) return 0;
    // With 10 vertices counted, a stride of 20 and 150 used bytes, 150 / 20 gives 7, so 7 vertices
    // are held.
    return static_cast<int32_t>(std::min<int64_t>(r->vertexCount, r->used / stride));
}

// The record is built in place in a block of the memory manager, so it has to end through
// VertexBuffer_Delete and not through a plain delete.
VertexBuffer* NewRecord(uint32_t capacity)
{
    void* block = MemoryManager::AllocCleared(sizeof(VertexBuffer), true);
    if (block == nullptr) return nullptr;
    auto* record = new (block) VertexBuffer{};
    // At least one byte, so that a record's data is null only once frozen.
    record->data = static_cast<uint8_t*>(MemoryManager::AllocCleared(std::max<uint32_t>(capacity, 1), true));
    if (record->data == nullptr) {
        MemoryManager::Free(block);
        return nullptr;
    }
    // The requested size is kept even when it is 0 and one byte was allocated, so Reserve does not
    // count the extra byte as room.
    record->capacity = capacity;
    return record;
}

// Makes room for `need` more bytes after the used ones; false when the
// memory cannot be had. Grows by half the capacity plus the need.
bool Reserve(VertexBuffer* r, uint32_t need)
{
    // The sum is made in 64 bits because used bytes plus need can pass the 32-bit range. With
    // capacity 256, used 240 and need 20, 260 bytes are wanted and the block grows to 256 + 128 +
    // 20 = 404.
    const uint64_t want = uint64_t{r->used} + need;
    if (want <= r->capacity) return true;
    uint64_t grown = uint64_t{r->capacity} + r->capacity / 2 + need;
    if (grown < want) grown = want;
    // The capacity is a 32-bit field, so a larger block could not be recorded.
    if (grown > UINT32_MAX) return false;
    void* data = MemoryManager::ReAlloc(r->data, grown);
    if (data == nullptr) return false;
    // Pointer and capacity change together and only after success, so a failed growth leaves the
    // record as it was. A successful one may move the data: places handed out earlier must not be
    // used again.
    r->data = static_cast<uint8_t*>(data);
    r->capacity = static_cast<uint32_t>(grown);
    return true;
}

// The building format, with room for one more whole vertex; null when the
// format is gone (or the memory cannot be had).
const VertexFormat* VertexBuffer_EnsureSpace(VertexBuffer* r)
{
    const VertexFormat* format = VertexFormat_Find(r->buildingFormatId);
    if (format == nullptr) return nullptr;
    // Checked writers advance the used bytes by whole vertices only, so this leaves room for every
    // element of the current vertex.
    if (!Reserve(r, static_cast<uint32_t>(format->byteSize))) return nullptr;
    return format;
}

// ---------------------------------------------------------------------------
// Checked writers

// The common prologue: the record, or null after a fatal report.
VertexBuffer* VertexBuilder_CheckWrite(RValue& result, int argc, RValue* args, int expected)
{
    // The result is 0 on success and failure alike; expected counts the buffer argument too, so a
    // writer of two floats passes 3.
    SetReal(&result, 0);
    if (argc != expected) {
        FatalReport("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    VertexBuffer* r = VertexBuffer_Get(Arg_GetInt32(args, 0));
    // A frozen buffer has no memory left to write to, so it is refused like a missing one.
    if (r == nullptr || r->frozen) {
        FatalReport("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    // -1 marks a buffer that is not being built; vertex_end puts it back to that.
    if (r->buildingFormatId == -1) {
        FatalReport("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    return r;
}

// Where the element goes: the first element of the building format with
// the usage (any for kAnyUsage) and type that this vertex has not written
// yet. Null after a report.
uint8_t* WriteElement(VertexBuffer* r, int32_t usage, int32_t type)
{
    // Room for the whole vertex is made when it starts; tested on every
    // element so that no store can pass the end of the memory.
    const VertexFormat* format = VertexBuffer_EnsureSpace(r);
    // The two causes of null are told apart by looking up the format again, because only a missing
    // format is reported here.
    if (format == nullptr) {
        // The format is gone, or (nothing reported) no memory could be had.
        if (VertexFormat_Find(r->buildingFormatId) == nullptr) FatalReport("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    // Tells the two failures apart after the loop: a fitting element exists but is already
    // written, or the format has none at all.
    bool matched = false;
    for (int32_t i = 0; i < format->elementCount; ++i) {
        const VertexElement& e = format->elements[i];
        if (e.type != type || (usage != kAnyUsage && e.usage != usage)) continue;
        matched = true;
        const auto bit = static_cast<uint32_t>(e.bit);
        // Repeated elements fill in format order. With two texcoords in the format, the first
        // vertex_texcoord call takes the first, the second call the second, and a third before the
        // vertex is complete is reported.
        if ((r->elementMask & bit) != 0) continue;
        r->elementMask |= bit;
        // The offset counts from the start of the current vertex, since the used bytes stay there
        // until the vertex is complete. The place is taken before they advance below.
        uint8_t* place = r->data + r->used + e.offset;
        // The last missing element completes the vertex. For a format whose mask is 3 the written
        // bits go 1, 3 and then back to 0, and the used bytes move on by one stride. The caller
        // stores the value after this, into the vertex already counted.
        if (r->elementMask == static_cast<uint32_t>(format->elementBitMask)) {
            r->elementMask = 0;
            ++r->vertexCount;
            r->used += static_cast<uint32_t>(format->byteSize);
        }
        return place;
    }
    FatalReport(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                        : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
}

// The low 24 bits of the colour stay as they are and its top byte gives way to the alpha. Alpha
// 0.5 scales to 127.5 and is cut to 127, so colour 0x0000FF becomes 0x7F0000FF.
uint32_t PackColour(uint32_t colour, double alpha)
{
    const double scaled = alpha * 255.0;
    // Clamping comes before the cast, because converting a double outside the integer's range is
    // undefined.
    int32_t a;
    if (!(scaled > 0.0)) a = 0;  // NaN too
    else if (scaled >= 255.0) a = 255;
    else a = static_cast<int32_t>(scaled);
    return (colour & 0xFFFFFFu) | (static_cast<uint32_t>(a) << 24);
}

// Alpha and green stay in place while the lowest and third bytes change places: 0x80112233 becomes
// 0x80332211. Applied twice it gives the first value back.
uint32_t SwapRedBlue(uint32_t argb) { return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16); }

// The place must have room for 4 * n bytes. It is copied into with memcpy because an element's
// offset need not be aligned for a float.
void StoreFloats(uint8_t* place, RValue* args, int first, int n)
{
    for (int i = 0; i < n; ++i) {
        const float f = Arg_GetFloat(args, first + i);
        std::memcpy(place + 4 * i, &f, 4);
    }
}

void StoreWord(uint8_t* place, uint32_t word) { std::memcpy(place, &word, 4); }

// Floats sets both the argument count and the bytes stored, so it has to agree with Type; a larger
// number would run over the next element.
template <int32_t Usage, int32_t Type, int Floats>
void F_CheckedFloats(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    VertexBuffer* r = VertexBuilder_CheckWrite(result, argc, args, 1 + Floats);
    if (r == nullptr) return;
    if (uint8_t* place = WriteElement(r, Usage, Type)) StoreFloats(place, args, 1, Floats);
}

void F_CheckedColour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    VertexBuffer* r = VertexBuilder_CheckWrite(result, argc, args, 3);
    if (r == nullptr) return;
    // Colour and alpha are two arguments packed into one 4-byte element.
    if (uint8_t* place = WriteElement(r, kVertexUsageColour, kVertexTypeColour))
        StoreWord(place, PackColour(Arg_GetUInt32(args, 1), Arg_GetReal(args, 2)));
}

// The alpha is already in the top byte of the word, so one value argument is enough.
void F_CheckedArgb(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    VertexBuffer* r = VertexBuilder_CheckWrite(result, argc, args, 2);
    if (r == nullptr) return;
    if (uint8_t* place = WriteElement(r, kVertexUsageColour, kVertexTypeColour))
        StoreWord(place, SwapRedBlue(Arg_GetUInt32(args, 1)));
}

void F_CheckedUByte4(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    VertexBuffer* r = VertexBuilder_CheckWrite(result, argc, args, 5);
    if (r == nullptr) return;
    // Each value is cut to its low eight bits, so 256 is stored as 0 and 300 as 44.
    if (uint8_t* place = WriteElement(r, kAnyUsage, kVertexTypeUByte4))
        for (int i = 0; i < 4; ++i) place[i] = static_cast<uint8_t>(Arg_GetUInt32(args, 1 + i));
}

// ---------------------------------------------------------------------------
// Unchecked writers: elements in the format's order, one capacity test each.
// A record that is not being built takes no writes, and the test covers the
// element's own size, so no store leaves the memory whatever the script does.

template <uint32_t Size>
uint8_t* UncheckedPlace(int32_t index)
{
    // Frozen is not tested here: vertex_begin refuses a frozen buffer and both freeze builtins
    // refuse one being built, so a buffer with a building format still has its memory.
    VertexBuffer* r = VertexBuffer_Get(index);
    if (r == nullptr || r->buildingFormatId == -1) return nullptr;
    const uint32_t stride = static_cast<uint32_t>(r->buildingStride);
    // The larger of the two sizes counts because a script may write an element bigger than its
    // format's vertex: 16 bytes into a stride of 4 still get their 16 bytes. The used bytes do not
    // pass the capacity, so the subtraction cannot wrap.
    if (r->capacity - r->used < std::max(stride, Size) && !Reserve(r, std::max(stride, Size))) return nullptr;
    uint8_t* place = r->data + r->used;
    // The used bytes advance per element here, while the checked writers advance them per vertex.
    // They can therefore stop in the middle of a vertex.
    r->used += Size;
    // A vertex is counted by the number of calls, whatever their types and sizes: with three
    // elements in the format, each third call completes one. With none, the counter is past 0 at
    // the first call and no vertex is counted.
    if (++r->elementCounter == r->elementCount) {
        ++r->vertexCount;
        r->elementCounter = 0;
    }
    return place;
}

// The size given to UncheckedPlace must equal the bytes stored, here two floats of four bytes; the
// same holds for the writers below.
void Unchecked2(int32_t index, float a, float b)
{
    if (uint8_t* p = UncheckedPlace<8>(index)) {
        std::memcpy(p, &a, 4);
        std::memcpy(p + 4, &b, 4);
    }
}

void Unchecked3(int32_t index, float a, float b, float c)
{
    if (uint8_t* p = UncheckedPlace<12>(index)) {
        std::memcpy(p, &a, 4);
        std::memcpy(p + 4, &b, 4);
        std::memcpy(p + 8, &c, 4);
    }
}

void Unchecked1(int32_t index, float a)
{
    if (uint8_t* p = UncheckedPlace<4>(index)) std::memcpy(p, &a, 4);
}

void Unchecked4(int32_t index, float a, float b, float c, float d)
{
    if (uint8_t* p = UncheckedPlace<16>(index)) {
        std::memcpy(p, &a, 4);
        std::memcpy(p + 4, &b, 4);
        std::memcpy(p + 8, &c, 4);
        std::memcpy(p + 12, &d, 4);
    }
}

void UncheckedWord(int32_t index, uint32_t word)
{
    if (uint8_t* p = UncheckedPlace<4>(index)) std::memcpy(p, &word, 4);
}

// Only the low byte of each value is kept, as in the checked form.
void UncheckedBytes(int32_t index, int32_t b1, int32_t b2, int32_t b3, int32_t b4)
{
    if (uint8_t* p = UncheckedPlace<4>(index)) {
        p[0] = static_cast<uint8_t>(b1);
        p[1] = static_cast<uint8_t>(b2);
        p[2] = static_cast<uint8_t>(b3);
        p[3] = static_cast<uint8_t>(b4);
    }
}

// Stands in for vertex_position, vertex_texcoord and vertex_float2 alike: without the checks the
// usage plays no part, and the order of the calls alone decides where the values go.
void F_Unchecked2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    Unchecked2(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

void F_Unchecked3(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    Unchecked3(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

// The normal has a writer of its own that also returns for an empty slot;
// every unchecked writer here does.
void F_UncheckedNormal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    Unchecked3(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_Unchecked1(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    Unchecked1(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1));
}

void F_Unchecked4(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    Unchecked4(Arg_GetInt32(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3),
               Arg_GetFloat(args, 4));
}

// Packs as the checked form does, so both leave the same bytes for the same arguments.
void F_UncheckedColour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    UncheckedWord(Arg_GetInt32(args, 0), PackColour(Arg_GetUInt32(args, 1), Arg_GetReal(args, 2)));
}

void F_UncheckedArgb(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    UncheckedWord(Arg_GetInt32(args, 0), SwapRedBlue(Arg_GetUInt32(args, 1)));
}

void F_UncheckedUByte4(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    UncheckedBytes(Arg_GetInt32(args, 0), static_cast<int32_t>(Arg_GetUInt32(args, 1)),
                   static_cast<int32_t>(Arg_GetUInt32(args, 2)), static_cast<int32_t>(Arg_GetUInt32(args, 3)),
                   static_cast<int32_t>(Arg_GetUInt32(args, 4)));
}

// ---------------------------------------------------------------------------
// Submitting

// A user shader reads what its own inputs are: the fixed-function check does
// not apply to it.
bool UserShaderSet() { return CurrentShader() != nullptr; }

// The texture a submission draws with: a texture id the table holds, or the
// page of a live page region handed to the scripts, or none. Any other value
// draws untextured: a number from a script never becomes an address.
GR_Texture* SubmitTexture(intptr_t value)
{
    // The resolver decides what kind of value this is; for a page region the texture is the one
    // its entry names, not the number the script passed.
    const TextureArg arg = TextureHandle_Resolve(static_cast<double>(value));
    if (arg.kind == TextureArg::Id) return Texture_Get(arg.id);
    if (arg.kind == TextureArg::Entry) return Texture_Get(arg.entry->texture);
    return nullptr;
}

// Draws the finished vertices (the checks of the builtin are done).
void VertexBuffer_Submit(VertexBuffer* r, int32_t kind, RValue* args)
{
    GR_Texture* texture = SubmitTexture(Arg_GetPtrOrNumber(args, 2));
    if (r->frozen) {
        // A fan cannot be drawn from a device buffer; a device copy released
        // at game end left no data to freeze again, so nothing is drawn.
        if (kind == kPrimTriangleFan) return;
        if (r->deviceCopy == nullptr && !VertexBuffer_Freeze(r)) return;
        // The whole recorded vertex count is drawn from the device copy; no vertex data passes
        // through the batch on this path.
        GR_D3D_DrawVertexBuffer(kind, r->vertexCount, r->contentFormatId, texture, r->deviceCopy);
        return;
    }
    const VertexFormat* format = VertexFormat_Find(r->contentFormatId);
    if (format == nullptr) {
        FatalReport("vertex_submit: vertex format invalid");
        return;
    }
    // The usage mask has one bit for each usage, shifted by the usage's number, and both bits must
    // be there. With a user shader set the test is skipped.
    const int32_t fixedFunction = (1 << kVertexUsagePosition) | (1 << kVertexUsageColour);
    if (!UserShaderSet() && (format->usageMask & fixedFunction) != fixedFunction) {
        FatalReport("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need "
                    "position and colour)");
        return;
    }
    // A format without elements has no bytes to draw. Only whole vertices
    // are copied: unchecked writers may have left part of one after them.
    const int64_t stride = format->byteSize;
    const int32_t count = HeldVertices(r, stride);
    if (count <= 0) return;
    // The common case: the vertices are copied into the batch, so the script may refill the buffer
    // afterwards without changing this draw. When no room is given, the draw is dropped.
    if (stride * count < kSubmitBytes && count < kSubmitVertices) {
        if (void* room = GR_D3D_AllocVertices(kind, texture, r->contentFormatId, count))
            std::memcpy(room, r->data, static_cast<size_t>(stride * count));
        return;
    }
    // The number of vertices in one primitive. A list can be cut between primitives because they
    // share no vertices, which is not so for strips and fans.
    int32_t group;
    switch (kind) {
    case kPrimPointList: group = 1; break;
    case kPrimLineList: group = 2; break;
    case kPrimTriangleList: group = 3; break;
    default: return;  // strips and fans this large are not drawn
    }
    // For triangles with a stride of 24 the limit is min(24576, 16384) = 16384 vertices, brought
    // down to 16383 so that no triangle is split between two pieces.
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(kSubmitBytes / stride, kSubmitVertices));
    chunk -= chunk % group;
    // A vertex so large that not even one primitive fits in a piece would leave a step of 0 and a
    // loop that does not end.
    if (chunk <= 0) return;
    // With pieces of 16383, 40000 vertices go out as 16383, 16383 and 7234. A piece that gets no
    // room is left out and the next is still tried.
    for (int32_t first = 0; first < count; first += chunk) {
        const int32_t n = std::min(chunk, count - first);
        if (void* room = GR_D3D_AllocVertices(kind, texture, r->contentFormatId, n))
            std::memcpy(room, r->data + stride * first, static_cast<size_t>(stride * n));
    }
}

void F_VertexSubmit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The result stays -1, also when the draw succeeds.
    SetReal(&result, -1);
    if (argc != 3) {
        FatalReport("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* r = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (r == nullptr) {
        FatalReport("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // A buffer begun again keeps the content format of its last vertex_end, so it passes this test
    // while it is being refilled.
    if (r->contentFormatId == -1) {
        FatalReport("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int32_t kind = Arg_GetInt32(args, 1);
    // The range test relies on the point list having the lowest number of the primitive kinds and
    // the fan the highest.
    if (kind < kPrimPointList || kind > kPrimTriangleFan || (kind == kPrimTriangleFan && r->frozen)) {
        FatalReport("vertex_submit: Primitive type error.");
        return;
    }
    VertexBuffer_Submit(r, kind, args);
}

// A missing buffer is passed over without a report, and so is a fan from a frozen buffer, which
// the shared draw drops.
void F_VertexSubmitUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    if (VertexBuffer* r = VertexBuffer_Get(Arg_GetInt32(args, 0))) VertexBuffer_Submit(r, Arg_GetInt32(args, 1), args);
}

// ---------------------------------------------------------------------------
// Freezing

void F_VertexFreeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, -1);
    if (argc != 1) {
        FatalReport("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* r = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (r == nullptr || r->frozen) {
        FatalReport("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing frees the memory the writers are still filling, so the build has to be ended first.
    if (r->buildingFormatId != -1) {
        FatalReport("vertex_freeze: must end the vertex builder first");
        return;
    }
    // The outcome is not passed on to the script. When it fails, the buffer keeps its data and
    // stays unfrozen, so it can still be drawn from memory.
    VertexBuffer_Freeze(r);
}

void F_VertexFreezeUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    VertexBuffer* r = VertexBuffer_Get(Arg_GetInt32(args, 0));
    // A frozen buffer has no data left to freeze; one being built has no
    // finished content.
    if (r != nullptr && !r->frozen && r->buildingFormatId == -1) VertexBuffer_Freeze(r);
}

// ---------------------------------------------------------------------------
// Buffers, begin and end

void F_VertexCreateBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    SetReal(&result, -1);
    if (argc != 0) {
        FatalReport("vertex_create_buffer: Illegal argument count");
        return;
    }
    // This is -1 when neither a slot nor the memory could be had.
    SetReal(&result, VertexBuffer_Create(kDefaultCapacity));
}

void F_VertexCreateBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The argument is a size in bytes; 100 is raised to 256, while 1000 is taken as it is.
    SetReal(&result, VertexBuffer_Create(std::max(Arg_GetUInt32(args, 0), kMinimumCapacity)));
}

void F_VertexDeleteBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, -1);
    if (argc != 1) {
        FatalReport("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const uint32_t index = Arg_GetUInt32(args, 0);
    // The index is read unsigned, so values above the signed range are turned away before the cast
    // could make them negative.
    VertexBuffer* r = index <= INT32_MAX ? VertexBuffer_Get(static_cast<int32_t>(index)) : nullptr;
    if (r == nullptr) {
        FatalReport("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(r);
    // The slot has to be cleared, since the record is gone and the table would still point to it.
    // The number is then free, and a later create may hand it out for another buffer.
    g_VertexBuilder.table[index] = nullptr;
}

void F_VertexBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    ZVTESL_vertex_begin(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_VertexEnd(RValue&, CInstance*, CInstance*, int, RValue* args) { ZVTESL_vertex_end(Arg_GetInt32(args, 0)); }

void F_VertexGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, 0);
    if (argc != 1) {
        FatalReport("vertex_get_number: Illegal argument count");
        return;
    }
    VertexBuffer* r = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (r == nullptr) {
        FatalReport("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts completed vertices, also during a build and after freezing.
    SetReal(&result, r->vertexCount);
}

void F_VertexGetBufferSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* r = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (r == nullptr) {
        SetReal(&result, -1);
        ZVError("Vertex Buffer index is out of range");
        return;
    }
    // This is the memory reserved, not the bytes written. Freezing leaves the figure unchanged
    // although the memory is gone.
    SetReal(&result, r->capacity);
}

// A new finished vertex buffer holding `bytes` bytes (filled by `fill`) of
// `count` vertices in the format; its index, or -1 after the report.
template <typename Fill>
int32_t MakeFinished(const char* couldNotCreate, uint32_t capacity, const VertexFormat* format, int32_t count,
                     uint32_t used, Fill fill)
{
    // A failed create gives -1, for which the lookup gives null, so one test covers both steps.
    const int32_t index = VertexBuffer_Create(capacity);
    VertexBuffer* r = VertexBuffer_Get(index);
    if (r == nullptr) {
        FatalReport(couldNotCreate);
        return -1;
    }
    // The fill must stay within the capacity passed in. It is called for 0 bytes as well, so it
    // has to test for that itself.
    fill(r->data);
    r->used = used;
    r->vertexCount = count;
    // Setting the content format is what makes the buffer count as finished, with no vertex_begin
    // or vertex_end needed.
    r->contentFormatId = format->id;
    return index;
}

void F_VertexCreateBufferFromBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, -1);
    if (argc != 2) {
        FatalReport("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 0));
    if (buffer == nullptr) {
        FatalReport("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(Arg_GetInt32(args, 1));
    if (format == nullptr) {
        FatalReport("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
        return;
    }
    // All used bytes are copied even when they do not end on a whole vertex: 100 bytes with a
    // stride of 24 give 4 vertices and 4 bytes left over, which drawing ignores.
    const auto length = static_cast<uint32_t>(std::max(buffer->GetUsedSize(), 0));
    // A format without elements holds no whole vertex.
    const int32_t count = format->byteSize > 0 ? static_cast<int32_t>(length / static_cast<uint32_t>(format->byteSize)) : 0;
    const uint8_t* source = buffer->GetData();
    const int32_t index = MakeFinished("vertex_create_buffer_from_buffer: could not create vertex buffer",
                                       std::max(length, kMinimumCapacity), format, count, length,
                                       [&](uint8_t* data) {
                                           if (length > 0) std::memcpy(data, source, length);
                                       });
    // On failure the report has been made already and the result keeps its -1.
    if (index >= 0) SetReal(&result, index);
}

void F_VertexCreateBufferFromBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(&result, -1);
    if (argc != 4) {
        FatalReport("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 0));
    if (buffer == nullptr) {
        FatalReport("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(Arg_GetInt32(args, 1));
    if (format == nullptr) {
        FatalReport("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        return;
    }
    // The offset is in bytes, while the count after it is in vertices.
    const int32_t offset = Arg_GetInt32(args, 2);
    // A count below 1 makes an empty finished buffer.
    const int32_t count = std::max(Arg_GetInt32(args, 3), 0);
    // Multiplied in 64 bits, since the product can pass the 32-bit range, and the copy below takes
    // signed 32-bit sizes.
    const int64_t bytes = int64_t{format->byteSize} * count;
    if (bytes > INT32_MAX) {
        FatalReport("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
        return;
    }
    const auto b = static_cast<uint32_t>(bytes);
    const uint8_t* source = buffer->GetData();
    // The copy is bounded by the source's full size, not by its used size as in the form without
    // _ext.
    const int32_t size = buffer->m_Size;
    const bool wrap = buffer->m_Type == eBuffer_Wrap;
    const int32_t index = MakeFinished("vertex_create_buffer_from_buffer_ext: could not create vertex buffer", b, format,
                                       count, b, [&](uint8_t* data) {
                                           if (b > 0)
                                               Buffer_CopyToMemory(data, static_cast<int32_t>(b), source, size, offset,
                                                                   static_cast<int32_t>(b), wrap);
                                       });
    if (index >= 0) SetReal(&result, index);
}

// ---------------------------------------------------------------------------
// Registration

struct Switchable {
    // Compared exactly with the names in the builtin table, so it has to be spelled as it is
    // registered.
    const char* name;
    // Both forms take the same script arguments, so either can stand in the table under the one
    // name.
    TRoutine checked;
    TRoutine unchecked;
};

// The builtins that have two forms. A new one needs its row here and its registration in
// InitVertexFunctions, which takes the checked form from this table; both spellings of colour
// share their routines.
const Switchable kSwitchable[] = {
    {"vertex_position", F_CheckedFloats<kVertexUsagePosition, kVertexTypeFloat2, 2>, F_Unchecked2},
    {"vertex_position_3d", F_CheckedFloats<kVertexUsagePosition, kVertexTypeFloat3, 3>, F_Unchecked3},
    {"vertex_colour", F_CheckedColour, F_UncheckedColour},
    {"vertex_color", F_CheckedColour, F_UncheckedColour},
    {"vertex_argb", F_CheckedArgb, F_UncheckedArgb},
    {"vertex_texcoord", F_CheckedFloats<kVertexUsageTexcoord, kVertexTypeFloat2, 2>, F_Unchecked2},
    {"vertex_normal", F_CheckedFloats<kVertexUsageNormal, kVertexTypeFloat3, 3>, F_UncheckedNormal},
    {"vertex_float1", F_CheckedFloats<kAnyUsage, kVertexTypeFloat1, 1>, F_Unchecked1},
    {"vertex_float2", F_CheckedFloats<kAnyUsage, kVertexTypeFloat2, 2>, F_Unchecked2},
    {"vertex_float3", F_CheckedFloats<kAnyUsage, kVertexTypeFloat3, 3>, F_Unchecked3},
    {"vertex_float4", F_CheckedFloats<kAnyUsage, kVertexTypeFloat4, 4>, F_Unchecked4},
    {"vertex_ubyte4", F_CheckedUByte4, F_UncheckedUByte4},
    {"vertex_submit", F_VertexSubmit, F_VertexSubmitUnchecked},
    {"vertex_freeze", F_VertexFreeze, F_VertexFreezeUnchecked},
};

TRoutine CheckedForm(const char* name)
{
    for (const Switchable& s : kSwitchable)
        if (std::strcmp(s.name, name) == 0) return s.checked;
    // A name without a row gives null, and InitVertexFunctions would register that null as the
    // routine.
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The table

void VertexBuilderState::Reset()
{
    for (int32_t i = 0; i < capacity; ++i) {
        // Empty slots need no test, because the delete accepts null.
        VertexBuffer_Delete(table[i]);
        table[i] = nullptr;
    }
    MemoryManager::Free(table);
    // Table and capacity are cleared together: with capacity 0 each lookup gives null without
    // touching the table, and the next create starts again with 32 entries.
    table = nullptr;
    capacity = 0;
}

VertexBuffer* VertexBuffer_Get(int32_t index)
{
    const VertexBuilderState& s = g_VertexBuilder;
    // A bad index gives null without a report, which leaves the message to the caller. The test
    // also covers the time before the first buffer, when there is no table.
    if (index < 0 || index >= s.capacity) return nullptr;
    return s.table[index];
}

int32_t VertexBuffer_Create(uint32_t capacity)
{
    VertexBuilderState& s = g_VertexBuilder;
    // The lowest free number is taken, so numbers of deleted buffers come back before the table
    // grows.
    int32_t index = 0;
    while (index < s.capacity && s.table[index] != nullptr) ++index;
    if (index == s.capacity) {
        const int32_t grown = s.capacity == 0 ? kFirstTableSize : s.capacity * 2;
        if (grown <= s.capacity) return -1;
        // Growing may move the table but not the records it points to, so a VertexBuffer pointer
        // stays valid while a pointer to its slot does not.
        void* table = MemoryManager::ReAlloc(s.table, sizeof(VertexBuffer*) * static_cast<uint64_t>(grown));
        if (table == nullptr) return -1;
        s.table = static_cast<VertexBuffer**>(table);
        // The new entries have to be null, since the search above and VertexBuffer_Get take
        // anything else for a live record.
        std::fill(s.table + s.capacity, s.table + grown, nullptr);
        s.capacity = grown;
    }
    // The slot is filled only after the record exists; when that fails, the grown table simply
    // keeps a free entry.
    VertexBuffer* record = NewRecord(capacity);
    if (record == nullptr) return -1;
    s.table[index] = record;
    return index;
}

// The table is not touched, so whoever calls this must clear the slot as well. The device copy is
// handed over before the destructor ends the record that names it.
void VertexBuffer_Delete(VertexBuffer* record)
{
    if (record == nullptr) return;
    MemoryManager::Free(record->data);
    GPUVertexBuffer_Delete(record->deviceCopy);
    record->~VertexBuffer();
    MemoryManager::Free(record);
}

void VertexBuffer_ReleaseAllGPU()
{
    const VertexBuilderState& s = g_VertexBuilder;
    for (int32_t i = 0; i < s.capacity; ++i) {
        if (s.table[i] == nullptr) continue;
        GPUVertexBuffer_Delete(s.table[i]->deviceCopy);
        // The records stay frozen and have no data, so such a buffer draws nothing afterwards.
        // Unfrozen ones have lost nothing they draw from.
        s.table[i]->deviceCopy = nullptr;
    }
}

bool VertexBuffer_Freeze(VertexBuffer* record)
{
    // A frozen buffer whose device copy was released keeps no data to
    // upload again.
    if (record == nullptr || record->data == nullptr) return false;
    // The record is changed only once the device buffer exists. A failure therefore leaves the old
    // data in place and the buffer usable.
    auto* copy = new GPUVertexBuffer;
    if (!GR_D3D_CreateVertexBuffer(copy, record->contentFormatId, record->vertexCount)) {
        GPUVertexBuffer_Delete(copy);
        record->frozen = 0;
        return false;
    }
    // The device copy has room for every vertex; the bytes held go in.
    GR_D3D_UploadVertexBuffer(copy, record->data, HeldVertices(record, copy->stride));
    GPUVertexBuffer_Delete(record->deviceCopy);
    record->deviceCopy = copy;
    record->frozen = 1;
    // Freed last, because the upload reads from it. Null data together with the frozen mark is the
    // state the writers and vertex_begin refuse.
    MemoryManager::Free(record->data);
    record->data = nullptr;
    return true;
}

// Starts the buffer over from its first byte and keeps the memory it has grown to. The content
// format is not changed until vertex_end, so the old one still stands during the build.
void ZVTESL_vertex_begin(int buffer, int formatId)
{
    VertexBuffer* r = VertexBuffer_Get(buffer);
    if (r == nullptr || r->frozen) {
        ZVError("Illegal vertex buffer specified");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(formatId);
    if (format == nullptr) {
        ZVError("Illegal vertex format specified");
        return;
    }
    // Both forms' progress is reset: the mask serves the checked writers, the counter the
    // unchecked ones.
    r->elementMask = 0;
    r->used = 0;
    r->vertexCount = 0;
    r->elementCounter = 0;
    r->elementCount = format->elementCount;
    r->buildingFormatId = formatId;
    r->buildingStride = format->byteSize;
}

void ZVTESL_vertex_end(int buffer)
{
    VertexBuffer* r = VertexBuffer_Get(buffer);
    if (r == nullptr || r->frozen) {
        ZVError("Illegal vertex buffer specified.");
        return;
    }
    // Only the checked writers set this mask. Part of a vertex left by unchecked ones is not
    // noticed here, and drawing leaves it out through HeldVertices.
    if (r->elementMask != 0) {
        ZVError("Must finish writing vertex before end.");
        return;
    }
    // The used bytes and the vertex count stay, and the building format of -1 closes the buffer to
    // both kinds of writers.
    r->contentFormatId = r->buildingFormatId;
    r->buildingFormatId = -1;
    r->buildingStride = 0;
}

// These entries call the unchecked writers directly, so Vertex_SetChecked has no effect on them.
// The elements must come in the format's order.
void ZVTESL_vertex_position(int buffer, float x, float y) { Unchecked2(buffer, x, y); }
void ZVTESL_vertex_texcoord(int buffer, float u, float v) { Unchecked2(buffer, u, v); }
void ZVTESL_vertex_float2(int buffer, float f1, float f2) { Unchecked2(buffer, f1, f2); }
void ZVTESL_vertex_position_3d(int buffer, float x, float y, float z) { Unchecked3(buffer, x, y, z); }
void ZVTESL_vertex_normal(int buffer, float x, float y, float z) { Unchecked3(buffer, x, y, z); }
void ZVTESL_vertex_float3(int buffer, float f1, float f2, float f3) { Unchecked3(buffer, f1, f2, f3); }
void ZVTESL_vertex_float1(int buffer, float f1) { Unchecked1(buffer, f1); }
void ZVTESL_vertex_float4(int buffer, float f1, float f2, float f3, float f4) { Unchecked4(buffer, f1, f2, f3, f4); }
void ZVTESL_vertex_colour(int buffer, int colour, float alpha)
{
    UncheckedWord(buffer, PackColour(static_cast<uint32_t>(colour), alpha));
}
void ZVTESL_vertex_argb(int buffer, unsigned int argb) { UncheckedWord(buffer, SwapRedBlue(argb)); }
void ZVTESL_vertex_ubyte4(int buffer, int b1, int b2, int b3, int b4) { UncheckedBytes(buffer, b1, b2, b3, b4); }

// ---------------------------------------------------------------------------
// Conversions into byte buffers

namespace {

// The stride of a vertex buffer's finished format, or 0 (after the report)
// when the format is gone.
int32_t ContentStride(const VertexBuffer* r, const char* invalidFormat)
{
    // 0 can also come from a format without elements, and then nothing has been reported.
    const VertexFormat* format = VertexFormat_Find(r->contentFormatId);
    if (format == nullptr) {
        Error_Report(invalidFormat, false);
        return 0;
    }
    return format->byteSize;
}

// The vertex buffer for a conversion: valid, not frozen, with finished
// vertices; null after the report.
VertexBuffer* ConvertibleVertexBuffer(int32_t index, const char* invalid, const char* frozen, const char* empty)
{
    VertexBuffer* r = VertexBuffer_Get(index);
    if (r == nullptr) {
        Error_Report(invalid, false);
        return nullptr;
    }
    if (r->frozen) {
        Error_Report(frozen, false);
        return nullptr;
    }
    // Vertices without a content format are refused as empty too, since nothing says how long each
    // of them is. The data pointer is good from here on, because frozen buffers are already out.
    if (r->vertexCount <= 0 || r->contentFormatId == -1) {
        Error_Report(empty, false);
        return nullptr;
    }
    return r;
}

// A new byte buffer of `bytes` bytes for the vertex data from `from`; its
// index (the result), or a report. Only the bytes the vertex buffer holds
// are copied, the rest stays zero.
void CreateBufferFrom(RValue& result, const VertexBuffer* r, int64_t from, int64_t bytes, int32_t type,
                      int32_t alignment)
{
    const int32_t index = Buffer_Create(static_cast<int32_t>(bytes), type, alignment);
    SetReal(&result, index);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer", false);
        return;
    }
    // For 240 bytes from offset 48 with 200 used, only 152 are copied. A start past the used bytes
    // makes this negative, and the new buffer is left as it was created.
    const int64_t held = std::min<int64_t>(bytes, int64_t{r->used} - from);
    if (held > 0)
        Buffer_CopyMemoryToBuffer(buffer, r->data + from, static_cast<int32_t>(held), 0, -1, 0, false, false, false);
}

} // namespace

void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const VertexBuffer* r = ConvertibleVertexBuffer(
        Arg_GetInt32(args, 0), "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.",
        "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.",
        "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.");
    if (r == nullptr) return;
    const int32_t type = Arg_GetInt32(args, 1);
    const int32_t alignment = Arg_GetInt32(args, 2);
    if (alignment < 1 || alignment > 1024) {
        Error_Report("buffer_create_from_vertex_buffer: Illegal alignment size", false);
        return;
    }
    const int32_t stride = ContentStride(r, "buffer_create_from_vertex_buffer: vertex format is invalid.");
    // The product is made in 64 bits and tested before Buffer_Create takes it as a signed 32-bit
    // size.
    const int64_t bytes = int64_t{stride} * r->vertexCount;
    if (bytes <= 0 || bytes > INT32_MAX) {
        // A stride of 0 was dealt with in ContentStride, so a second message is given only for a
        // size out of range.
        if (stride > 0) Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer", false);
        return;
    }
    CreateBufferFrom(result, r, 0, bytes, type, alignment);
}

void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const VertexBuffer* r = ConvertibleVertexBuffer(
        Arg_GetInt32(args, 0), "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist.",
        "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer.",
        "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer.");
    if (r == nullptr) return;
    const int32_t type = Arg_GetInt32(args, 1);
    const int32_t alignment = Arg_GetInt32(args, 2);
    // Start and count are in vertices; they become bytes only once the stride is known.
    const int32_t start = Arg_GetInt32(args, 3);
    int32_t count = Arg_GetInt32(args, 4);
    if (alignment < 1 || alignment > 1024) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Illegal alignment size", false);
        return;
    }
    if (count <= 0) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.", false);
        return;
    }
    if (start < 0 || start > r->vertexCount - 1) {
        Error_Report("buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.", false);
        return;
    }
    // A count past the end is shortened, not refused: start 8 and count 5 in a buffer of 10
    // vertices give 2. The start is already in range, so at least one remains.
    count = std::min(count, r->vertexCount - start);
    const int32_t stride = ContentStride(r, "buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
    const int64_t bytes = int64_t{stride} * count;
    if (bytes <= 0 || bytes > INT32_MAX) {
        if (stride > 0) Error_Report("buffer_create_from_vertex_buffer: Error occurred created buffer", false);
        return;
    }
    CreateBufferFrom(result, r, int64_t{stride} * start, bytes, type, alignment);
}

void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The source range comes first, then the destination and its offset, which is in bytes.
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t start = Arg_GetInt32(args, 1);
    int32_t count = Arg_GetInt32(args, 2);
    const int32_t destinationIndex = Arg_GetInt32(args, 3);
    const int32_t destinationOffset = Arg_GetInt32(args, 4);
    const VertexBuffer* r = ConvertibleVertexBuffer(index, "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index",
                                                    "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.",
                                                    "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
    if (r == nullptr) return;
    if (count <= 0) {
        Error_Report("buffer_copy_from_vertex_buffer: Specified number of verts invalid.", false);
        return;
    }
    if (start < 0 || start > r->vertexCount - 1) {
        Error_Report("buffer_copy_from_vertex_buffer: Specified start vertex out of range.", false);
        return;
    }
    count = std::min(count, r->vertexCount - start);
    const int32_t stride = ContentStride(r, "buffer_copy_from_vertex_buffer: vertex format is invalid.");
    if (stride <= 0) return;
    IBuffer* destination = Buffer_Get(destinationIndex);
    if (destination == nullptr) {
        Error_Report("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index", false);
        return;
    }
    // The source is the vertices' bytes that the vertex buffer holds; from
    // a start past them nothing is copied.
    const int64_t length = std::min<int64_t>(int64_t{stride} * r->vertexCount, r->used);
    // With a stride of 20, 10 vertices and 150 used bytes the length is 150. A start of 6 begins
    // at byte 120, and 4 vertices would take 80 bytes, of which the 30 held are copied.
    const int64_t from = int64_t{stride} * start;
    if (length > INT32_MAX || from >= length) return;
    // A destination of size 0 may grow whatever its type, since nothing would fit in it otherwise.
    const bool grow = destination->m_Type == eBuffer_Grow || destination->m_Size == 0;
    const int64_t bytes = std::min<int64_t>(int64_t{stride} * count, length - from);
    Buffer_CopyMemoryToBuffer(destination, r->data, static_cast<int32_t>(length), static_cast<int32_t>(from),
                              static_cast<int32_t>(bytes), destinationOffset, grow,
                              destination->m_Type == eBuffer_Wrap, false);
}

void Vertex_SetChecked(bool checked)
{
    // Each name is looked up in the registered builtins and only its routine is replaced. A name
    // that is not registered yet is passed over silently, so registration has to come first.
    for (const Switchable& s : kSwitchable) {
        for (int32_t i = 0; i < Builtin_Count; ++i) {
            if (std::strcmp(Builtin_Table[i].Name(), s.name) == 0) {
                Builtin_Table[i].function = checked ? s.checked : s.unchecked;
                break;
            }
        }
    }
}

void InitVertexFunctions()
{
    Code_Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0, false);
    Code_Function_Add("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1, false);
    Code_Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1, false);
    Code_Function_Add("vertex_begin", F_VertexBegin, 2, false);
    Code_Function_Add("vertex_end", F_VertexEnd, 1, false);
    // The switchable builtins are registered in their checked form, and the last step below
    // changes them when checks are off.
    Code_Function_Add("vertex_position", CheckedForm("vertex_position"), 3, false);
    Code_Function_Add("vertex_position_3d", CheckedForm("vertex_position_3d"), 4, false);
    Code_Function_Add("vertex_colour", CheckedForm("vertex_colour"), 3, false);
    Code_Function_Add("vertex_color", CheckedForm("vertex_color"), 3, false);
    Code_Function_Add("vertex_argb", CheckedForm("vertex_argb"), 2, false);
    Code_Function_Add("vertex_texcoord", CheckedForm("vertex_texcoord"), 3, false);
    Code_Function_Add("vertex_normal", CheckedForm("vertex_normal"), 4, false);
    Code_Function_Add("vertex_float1", CheckedForm("vertex_float1"), 2, false);
    Code_Function_Add("vertex_float2", CheckedForm("vertex_float2"), 3, false);
    Code_Function_Add("vertex_float3", CheckedForm("vertex_float3"), 4, false);
    Code_Function_Add("vertex_float4", CheckedForm("vertex_float4"), 5, false);
    Code_Function_Add("vertex_ubyte4", CheckedForm("vertex_ubyte4"), 5, false);
    Code_Function_Add("vertex_submit", CheckedForm("vertex_submit"), 3, false);
    Code_Function_Add("vertex_freeze", CheckedForm("vertex_freeze"), 1, false);
    Code_Function_Add("vertex_get_number", F_VertexGetNumber, 1, false);
    Code_Function_Add("vertex_get_buffer_size", F_VertexGetBufferSize, 1, false);
    Code_Function_Add("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, false);
    Code_Function_Add("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, false);
    // Release mode outlives the registry, which each game start empties.
    g_RuntimeCheckHooks.vertexSetChecked = Vertex_SetChecked;
    // This has to follow the registrations above, because the swap searches the builtin table by
    // name.
    if (!g_DsTables.RuntimeChecksEnabled) Vertex_SetChecked(false);
}
