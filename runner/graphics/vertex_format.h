#pragma once
// Script-defined vertex formats: scripts describe the layout of the vertices
// they put into vertex buffers with vertex_format_begin, one add per element
// and vertex_format_end, which gives the format's id. The drawing code reads
// a format's stride (byte size), its usage mask (to choose a built-in shader
// pair) and its device input elements (to build input layouts).
//
// The runner's three built-in formats (16, 24 and 36 bytes) are not formats
// in this sense: they are named by their size and never looked up here.

#include <cstdint>

#include "platform/d3d11/d3d11.h"
#include "runner/foundation/hash_map.h"

// Any format number with this bit set names a script-defined format.
constexpr int32_t kVertexFormatCustomBit = 0x1000000;

// Element types.
constexpr int32_t kVertexTypeFloat1 = 1;
constexpr int32_t kVertexTypeFloat2 = 2;
constexpr int32_t kVertexTypeFloat3 = 3;
constexpr int32_t kVertexTypeFloat4 = 4;
constexpr int32_t kVertexTypeColour = 5; // four bytes R, G, B, A (normalised)
constexpr int32_t kVertexTypeUByte4 = 6;

// Element usages (the semantic of the device input element).
constexpr int32_t kVertexUsagePosition = 1;
constexpr int32_t kVertexUsageColour = 2;
constexpr int32_t kVertexUsageNormal = 3;
constexpr int32_t kVertexUsageTexcoord = 4;
constexpr int32_t kVertexUsageBlendWeight = 5;
constexpr int32_t kVertexUsageBlendIndices = 6;
constexpr int32_t kVertexUsagePointSize = 7;
constexpr int32_t kVertexUsageTangent = 8;
constexpr int32_t kVertexUsageBinormal = 9;
constexpr int32_t kVertexUsageTessFactor = 10;
constexpr int32_t kVertexUsagePositionT = 11;
constexpr int32_t kVertexUsageFog = 12;
constexpr int32_t kVertexUsageDepth = 13;
constexpr int32_t kVertexUsageSample = 14;

// Bytes of one element of a type (0 outside 1..6).
int32_t VertexFormat_TypeSize(int32_t type);

struct VertexElement {
    int32_t offset; // sum of the sizes of the elements before it
    int32_t type;
    int32_t usage;
    int32_t bit; // 1 << the element's position
};

// One device input element of a format. The semantic is the usage; its
// name is looked up when an input layout is made. Input slot 0, per-vertex
// data, step rate 0.
struct GR_D3D_InputElement {
    int32_t usage;
    int32_t semanticIndex; // counts the earlier elements of the same usage
    d3d11::Format format;
    uint32_t inputSlot;
    uint32_t offset;
};

struct VertexFormat {
    int32_t id = 0; // kVertexFormatCustomBit | serial
    int32_t elementCount = 0;
    int32_t elementCapacity = 0;
    VertexElement* elements = nullptr;
    GR_D3D_InputElement* inputElements = nullptr; // elementCount of them, after end
    int32_t elementBitMask = 0;
    int32_t byteSize = 0; // the stride of a vertex
    int32_t usageMask = 0; // 1 << usage for every usage present
};

// What the format table does with a format it lets go: frees it.
struct VertexFormatFree {
    static void OnDelete(VertexFormat* f);
    static void OnClear(VertexFormat* f);
};

// The script-defined formats of the game.
struct VertexFormatState {
    static constexpr int kTableBuckets = 128;

    // The format between vertex_format_begin and vertex_format_end.
    VertexFormat* building = nullptr;
    // 1 after begin, doubled by every add: 0 once 32 elements are there,
    // and 0 while no format is being built.
    int32_t nextElementBit = 0;
    // Formats ended since start; ids are never reused within a run.
    int32_t serial = 0;
    // One-entry lookup cache; remembers misses too.
    bool lastValid = false;
    int32_t lastId = 0;
    VertexFormat* last = nullptr;
    CHash<VertexFormat, VertexFormatFree> table{kTableBuckets};

    void ForgetLast()
    {
        lastValid = false;
        lastId = 0;
        last = nullptr;
    }
    // Frees every format (the game's end keeps the serial).
    void FreeTable();
    // Frees every format and the one being built; the serial returns to 0.
    void Reset();
};
extern VertexFormatState g_VertexFormats;

// The format with that id, or null. Checks the format found last first,
// then the table, and remembers the answer (null too).
VertexFormat* VertexFormat_Find(int32_t id);

// Gives a format being finished its device input elements, one per element
// in element order.
void GR_D3D_BuildInputElements(VertexFormat* format);

// Frees every format (game end). Flushes the vertex batch first.
void VertexFormat_FreeAll();

// Registers the vertex_format_* builtins.
void VertexFormat_RegisterFunctions();

// Frees every format without touching the batch and returns the serial to
// 0 (fresh process: the tests' reset).
void VertexFormat_Reset();
