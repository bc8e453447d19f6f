#pragma once
// Vertex buffers built by scripts: filled vertex by vertex between
// vertex_begin and vertex_end in a vertex format, drawn with vertex_submit
// (through the vertex batch, or from a device buffer once frozen), and
// converted to and from byte buffers.
//
// Two sets of writers: the checked ones find each element by usage and type
// and report misuse; the unchecked ones (release mode, and the typed entries
// of compiled code) store elements in the format's order with one capacity
// test each. Both keep every store inside the buffer's memory.

#include <cstdint>

struct GPUVertexBuffer;
struct RValue;
class CInstance;

struct VertexBuffer {
    uint8_t* data = nullptr;     // owned; null after freezing
    uint32_t capacity = 0;       // bytes allocated for data
    uint32_t used = 0;           // bytes of the vertices so far; the next vertex starts here
    int32_t elementCounter = 0;  // unchecked writers: elements written of the current vertex
    int32_t elementCount = 0;    // the building format's number of elements
    uint32_t elementMask = 0;    // checked writers: bits of the elements written of the current vertex
    int32_t vertexCount = 0;     // complete vertices
    uint8_t frozen = 0;          // the data lives in a device buffer
    int32_t buildingFormatId = -1;  // -1 outside vertex_begin .. vertex_end
    int32_t contentFormatId = -1;   // the format of the finished data, set by vertex_end
    // The building format's stride, kept from vertex_begin so that the
    // unchecked writers need no lookup (and no pointer a deleted format
    // would leave dangling).
    int32_t buildingStride = 0;
    GPUVertexBuffer* deviceCopy = nullptr;  // made by freezing
};

// The table of vertex buffers (runner thread only) and the choice of
// writers that release mode makes.
struct VertexBuilderState {
    int32_t capacity = 0;
    VertexBuffer** table = nullptr;

    // Deletes every vertex buffer and forgets the table (fresh process).
    void Reset();
};
extern VertexBuilderState g_VertexBuilder;

// The record of a valid index, or null.
VertexBuffer* VertexBuffer_Get(int32_t index);
// A new record with a zero-filled block of the capacity in the lowest
// empty slot (the table doubles when full, from 32); its index, or -1 when
// the memory cannot be had.
int32_t VertexBuffer_Create(uint32_t capacity);
// Frees the data, releases the device copy, frees the record.
void VertexBuffer_Delete(VertexBuffer* record);
// Releases the device copy of every vertex buffer; the frozen flags stay
// (game end).
void VertexBuffer_ReleaseAllGPU();
// Makes a device copy of the finished data and frees the data; when the
// device buffer cannot be made the buffer stays unfrozen with its data.
// True when frozen.
bool VertexBuffer_Freeze(VertexBuffer* record);

// Registers the 23 vertex_* builtins (flag 0), the fourteen switchable ones
// in the form release mode chose.
void InitVertexFunctions();
// Binds the registry's first entry of each of the fourteen switchable names
// to its checked or unchecked routine.
void Vertex_SetChecked(bool checked);

// The conversions into byte buffers (the buffer family registers them).
void F_BufferCreateFromVertexBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferCopyFromVertexBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Typed entries for compiled game code. Begin and end check as the builtins
// do; the writers return at once for an index that names no vertex buffer
// being built and check nothing else.
void ZVTESL_vertex_begin(int buffer, int format);
void ZVTESL_vertex_end(int buffer);
void ZVTESL_vertex_position(int buffer, float x, float y);
void ZVTESL_vertex_texcoord(int buffer, float u, float v);
void ZVTESL_vertex_float2(int buffer, float f1, float f2);
void ZVTESL_vertex_position_3d(int buffer, float x, float y, float z);
void ZVTESL_vertex_normal(int buffer, float x, float y, float z);
void ZVTESL_vertex_float3(int buffer, float f1, float f2, float f3);
void ZVTESL_vertex_float1(int buffer, float f1);
void ZVTESL_vertex_float4(int buffer, float f1, float f2, float f3, float f4);
void ZVTESL_vertex_colour(int buffer, int colour, float alpha);
void ZVTESL_vertex_argb(int buffer, unsigned int argb);
void ZVTESL_vertex_ubyte4(int buffer, int b1, int b2, int b3, int b4);
