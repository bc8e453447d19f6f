/*
 * Collects vertex layouts that scripts describe one element at a time, and keeps the finished ones
 * in a hash table under their ids. One format at most is under construction, in g_VertexFormats:
 * begin allocates it, the adders append elements and move nextElementBit along, and end gives it
 * an id, hands it to the table and derives its device input elements. From then on the table owns
 * the format and frees it when it is deleted or the table is cleared. Lookups go through a
 * one-entry cache, which has to be forgotten whenever the table changes under it.
 */
#include "runner/graphics/vertex_format.h"

#include <cstdio>
#include <new>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

namespace {

// The two arrays are blocks of their own and go first, while the format that points to them is
// still alive. The format was made by placement new, so its destructor is called by hand and its
// block returned to MemoryManager; delete would be wrong here. Null is accepted, which lets Reset
// pass building unchecked.
void FreeFormat(VertexFormat* format)
{
    if (format == nullptr) return;
    MemoryManager::Free(format->inputElements);
    MemoryManager::Free(format->elements);
    format->~VertexFormat();
    MemoryManager::Free(format);
}

VertexFormat* NewFormat()
{
    void* block = MemoryManager::AllocCleared(sizeof(VertexFormat), true);
    return new (block) VertexFormat{};
}

} // namespace

void VertexFormatFree::OnDelete(VertexFormat* f) { FreeFormat(f); }
void VertexFormatFree::OnClear(VertexFormat* f) { FreeFormat(f); }

void VertexFormatState::FreeTable()
{
    table.Clear();
    // The cache may still point at one of the formats just freed.
    ForgetLast();
}

void VertexFormatState::Reset()
{
    FreeTable();
    // The unfinished format is not in the table yet, so clearing the table does not free it.
    FreeFormat(building);
    building = nullptr;
    nextElementBit = 0;
    serial = 0;
}

VertexFormatState g_VertexFormats;

namespace {

// Places the element at the current end of the vertex and grows the stride by its size. Float3
// position, colour, then Float2 texcoord get offsets 0, 12 and 16 and bits 1, 2 and 4; the format
// ends with byteSize 24, elementBitMask 7 and usageMask 2 + 4 + 16 = 22. Callers must have checked
// type and usage.
void AppendElement(VertexFormat* format, int32_t type, int32_t usage, int32_t bit)
{
    // Capacity goes 8, 16, 32 and so on. Growing may move the array, so a reference to an element
    // must be taken after this step, as below.
    if (format->elementCount == format->elementCapacity) {
        const int32_t capacity = format->elementCapacity == 0 ? 8 : format->elementCapacity * 2;
        format->elements = static_cast<VertexElement*>(
            MemoryManager::ReAlloc(format->elements, sizeof(VertexElement) * static_cast<uint64_t>(capacity)));
        format->elementCapacity = capacity;
    }
    VertexElement& e = format->elements[format->elementCount++];
    e.offset = format->byteSize;
    e.type = type;
    e.usage = usage;
    e.bit = bit;
    format->elementBitMask |= bit;
    format->byteSize = e.offset + VertexFormat_TypeSize(type);
    format->usageMask |= 1 << usage;
}

// The named adders: each refuses a 33rd element with its own text.
void AddNamed(const char* name, int32_t type, int32_t usage)
{
    VertexFormatState& s = g_VertexFormats;
    char message[128];
    if (s.building == nullptr) {
        snprintf(message, sizeof message, "%s(): haven't started a new format.", name);
        Error_Report(message, false);
        return;
    }
    // The 32nd element takes bit 31, and the shift after it leaves 0, so 0 here means that all 32
    // bits are used.
    if (s.nextElementBit == 0) {
        snprintf(message, sizeof message, "%s(): Too many elements", name);
        Error_Report(message, false);
        return;
    }
    AppendElement(s.building, type, usage, s.nextElementBit);
    // The shift is done unsigned so that moving a bit into or out of the sign position is well
    // defined.
    s.nextElementBit = static_cast<int32_t>(static_cast<uint32_t>(s.nextElementBit) << 1);
}

void F_VertexFormatBegin(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    VertexFormatState& s = g_VertexFormats;
    // The result stays -1 on success as well: the id exists only once vertex_format_end has run.
    SetReal(&result, -1);
    if (argc != 0) {
        Error_Report("vertex_format_begin(): Illegal argument count", false);
        return;
    }
    if (s.building != nullptr) {
        Error_Report("vertex_format_begin(): Can't start a new format, still creating another one.", false);
        return;
    }
    s.building = NewFormat();
    s.nextElementBit = 1;
}

void F_VertexFormatEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    VertexFormatState& s = g_VertexFormats;
    if (s.building == nullptr) {
        Error_Report("vertex_format_end(): Can't end format, you haven't started one yet.", false);
        return;
    }
    VertexFormat* format = s.building;
    // The first format of a run gets 0x1000000, the next 0x1000001. The serial advances at each
    // end and deleting does not lower it.
    format->id = kVertexFormatCustomBit | s.serial;
    ++s.serial;
    s.table.Insert(format->id, format);
    // A miss remembered for this id is no longer true.
    if (s.lastValid && s.lastId == format->id) s.ForgetLast();
    GR_D3D_BuildInputElements(format);
    // The table owns the format now; leaving building set would make Reset free it a second time
    // and block the next begin.
    s.building = nullptr;
    s.nextElementBit = 0;
    SetReal(&result, format->id);
}

void F_VertexFormatDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexFormatState& s = g_VertexFormats;
    // Vertices still waiting in the batch may use this format, so they are drawn before it can be
    // freed.
    GR_D3D_FlushBatch();
    const auto id = static_cast<int32_t>(Arg_GetUInt32(args, 0));
    // Asks the table directly, so an unknown id is ignored without disturbing the cache.
    if (s.table.Find(id) == nullptr) return;
    if (s.lastValid && s.lastId == id) s.ForgetLast();
    s.table.Delete(id);
}

void F_VertexFormatAddPosition(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddNamed("vertex_format_add_position", kVertexTypeFloat2, kVertexUsagePosition);
}

// Takes 12 bytes where the 2D adder takes 8. Both set the same usage bit, so usageMask alone
// cannot tell the two kinds of position apart.
void F_VertexFormatAddPosition3D(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddNamed("vertex_format_add_position_3d", kVertexTypeFloat3, kVertexUsagePosition);
}

void F_VertexFormatAddColour(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddNamed("vertex_format_add_colour", kVertexTypeColour, kVertexUsageColour);
}

void F_VertexFormatAddNormal(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddNamed("vertex_format_add_normal", kVertexTypeFloat3, kVertexUsageNormal);
}

void F_VertexFormatAddTextcoord(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddNamed("vertex_format_add_textcoord", kVertexTypeFloat2, kVertexUsageTexcoord);
}

void F_VertexFormatAddCustom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexFormatState& s = g_VertexFormats;
    const int32_t type = Arg_GetInt32(args, 0);
    const int32_t usage = Arg_GetInt32(args, 1);
    // Scripts pass the raw constants here. These two range checks keep the element size from being
    // 0 and the usage within 1 to 14, which the shift in AppendElement and the counters in
    // GR_D3D_BuildInputElements depend on.
    if (type < kVertexTypeFloat1 || type > kVertexTypeUByte4) {
        Error_Report("vertex_format_add_custom(): illegal types", false);
        return;
    }
    if (usage < kVertexUsagePosition || usage > kVertexUsageSample) {
        Error_Report("vertex_format_add_custom(): illegal usage", false);
        return;
    }
    if (s.building == nullptr) return;
    // Past 32 elements the bit is 0: such an element takes no bit, so the
    // element mask cannot tell it apart from one not written.
    AppendElement(s.building, type, usage, s.nextElementBit);
    s.nextElementBit = static_cast<int32_t>(static_cast<uint32_t>(s.nextElementBit) << 1);
}

} // namespace

int32_t VertexFormat_TypeSize(int32_t type)
{
    switch (type) {
    case kVertexTypeFloat1: return 4;
    case kVertexTypeFloat2: return 8;
    case kVertexTypeFloat3: return 12;
    case kVertexTypeFloat4: return 16;
    case kVertexTypeColour: return 4;
    case kVertexTypeUByte4: return 4;
    default: return 0;
    }
}

// The pointer stays owned by the table and is good only until that format is deleted or the table
// is cleared, so callers should keep the id rather than the pointer.
VertexFormat* VertexFormat_Find(int32_t id)
{
    VertexFormatState& s = g_VertexFormats;
    if (s.lastValid && s.lastId == id) return s.last;
    s.last = s.table.Find(id);
    s.lastId = id;
    s.lastValid = true;
    return s.last;
}

void GR_D3D_BuildInputElements(VertexFormat* format)
{
    if (format == nullptr) return;
    // Dropping an earlier array first allows a second call on the same format. A format without
    // elements ends with a null array.
    MemoryManager::Free(format->inputElements);
    format->inputElements = nullptr;
    if (format->elementCount == 0) return;
    format->inputElements = static_cast<GR_D3D_InputElement*>(MemoryManager::AllocCleared(
        sizeof(GR_D3D_InputElement) * static_cast<uint64_t>(format->elementCount), true));
    // Counters indexed directly by usage. A position followed by two texcoords gets semantic
    // indices 0, 0 and 1, which keeps repeated usages distinct in the input layout.
    int32_t seen[kVertexUsageSample + 1] = {};
    for (int32_t i = 0; i < format->elementCount; ++i) {
        const VertexElement& e = format->elements[i];
        GR_D3D_InputElement& in = format->inputElements[i];
        switch (e.type) {
        case kVertexTypeFloat1: in.format = d3d11::Format::R32_FLOAT; break;
        case kVertexTypeFloat2: in.format = d3d11::Format::R32G32_FLOAT; break;
        case kVertexTypeFloat3: in.format = d3d11::Format::R32G32B32_FLOAT; break;
        // Colour bytes reach the shader as floats from 0 to 1, while UByte4 bytes below arrive as
        // integers from 0 to 255.
        case kVertexTypeColour: in.format = d3d11::Format::R8G8B8A8_UNORM; break;
        case kVertexTypeUByte4: in.format = d3d11::Format::R8G8B8A8_UINT; break;
        // Of the types the adders let through, only Float4 arrives here.
        default: in.format = d3d11::Format::R32G32B32A32_FLOAT; break;
        }
        in.usage = e.usage;
        in.semanticIndex = (e.usage >= 0 && e.usage <= kVertexUsageSample) ? seen[e.usage]++ : 0;
        in.inputSlot = 0;
        in.offset = static_cast<uint32_t>(e.offset);
    }
}

// A format still being built is left alone, since it is not in the table.
void VertexFormat_FreeAll()
{
    GR_D3D_FlushBatch();
    g_VertexFormats.FreeTable();
}

void VertexFormat_Reset() { g_VertexFormats.Reset(); }

void VertexFormat_RegisterFunctions()
{
    Code_Function_Add("vertex_format_begin", F_VertexFormatBegin, 0, false);
    Code_Function_Add("vertex_format_end", F_VertexFormatEnd, 0, false);
    Code_Function_Add("vertex_format_delete", F_VertexFormatDelete, 1, false);
    Code_Function_Add("vertex_format_add_position", F_VertexFormatAddPosition, 0, false);
    Code_Function_Add("vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0, false);
    Code_Function_Add("vertex_format_add_colour", F_VertexFormatAddColour, 0, false);
    // Both spellings run the same function, so its error texts say colour for either one. The
    // number in each line is the builtin's argument count.
    Code_Function_Add("vertex_format_add_color", F_VertexFormatAddColour, 0, false);
    Code_Function_Add("vertex_format_add_normal", F_VertexFormatAddNormal, 0, false);
    Code_Function_Add("vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0, false);
    Code_Function_Add("vertex_format_add_texcoord", F_VertexFormatAddTextcoord, 0, false);
    Code_Function_Add("vertex_format_add_custom", F_VertexFormatAddCustom, 2, false);
}
