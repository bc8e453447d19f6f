#pragma once
// Byte buffers: a block of raw bytes with a read/write position, filled and
// read value by value (typed, little-endian, aligned), by raw bytes, or by
// whole regions (files, Base64, digests, fills, surface pixels, zlib).
//
// Five buffer types: fixed (writes that do not fit fail), grow (doubles until
// the value fits), wrap (the position wraps to 0 and the wrap phase keeps the
// alignment of the endless byte stream), fast (bytes only) and vbuffer
// (behaves as fixed). Every rule that names "fixed" covers every type that is
// neither grow nor wrap.
//
// A wrap buffer whose size is 0 has nothing to wrap over and behaves as a
// fixed buffer of size 0; a grow buffer of size 0 grows from one byte.
//
// While its use count is above 0 (a sound plays straight from its memory) a
// buffer keeps its memory where it is: Resize fails, so a growing write gives
// -2 as a full fixed buffer does and growing copies and loads do nothing.

#include <cstdint>

#include "runner/foundation/rvalue.h"

// Data types, numbered as the scripts' buffer constants.
enum : int32_t {
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
    eBuffer_Text = 13,
};

// Buffer types.
enum : int32_t { eBuffer_Fixed = 0, eBuffer_Grow = 1, eBuffer_Wrap = 2, eBuffer_Fast = 3, eBuffer_VBuffer = 4 };

// Seek bases.
enum : int32_t { eBuffer_SeekStart = 0, eBuffer_SeekRelative = 1, eBuffer_SeekEnd = 2 };

// Bytes of a data type: 1 for u8, s8 and bool; 2 for u16, s16 and f16; 4 for
// u32, s32 and f32; 8 for f64 and u64; 0 for the text types and unknown ones.
int32_t BufferTypeSize(int32_t type);

// The alignment a request becomes: the next power of two, from 1 to 1024
// (requests below 1 give 1, above 1024 give 1024).
int32_t Buffer_EffectiveAlignment(int32_t requested);

class IBuffer {
public:
    // A zero-filled buffer of its own memory; a negative size counts as 0.
    IBuffer(int32_t size, int32_t type, int32_t alignment);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed access at the position, aligned first. Write answers 0, -1 (data
    // type not supported, or a text argument without text) or -2 (no room).
    // Read answers 0, or -1 with the real -3 as result when nothing is left
    // (the real 0 for an unsupported type).
    virtual int32_t Write(int32_t type, RValue* value);
    virtual int32_t Read(int32_t type, RValue* result);
    // The general forms of the standard buffer's Write and Read, without
    // their fast paths (which answer as these do).
    int32_t WritePlain(int32_t type, RValue* value);
    int32_t ReadPlain(int32_t type, RValue* result);
    // Moves the position (start, relative, end) and returns it.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // Typed access at a byte offset, without alignment; the position stays.
    virtual void Peek(int32_t offset, int32_t type, RValue* result);
    virtual void Poke(int32_t offset, int32_t type, RValue* value);

    // Region operations.
    virtual bool Save(const char* name, int32_t offset, int32_t size);
    virtual int32_t Load(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset);
    virtual void Base64Encode(RValue* result, int32_t offset, int32_t size);
    virtual bool Base64Decode(const char* text, int32_t offset, int32_t size);
    virtual void MD5(RValue* result, int32_t offset, int32_t size);
    virtual void SHA1(RValue* result, int32_t offset, int32_t size);
    // Keeps the content up to the smaller size, zero-fills the rest; a size
    // below 0 counts as 0. False, with the buffer unchanged, when the memory
    // cannot be had or the buffer is in use.
    virtual bool Resize(int32_t newSize);
    // Takes a memory-manager block of size bytes, a zero byte after them, as
    // its memory and content (as a resize to that size and a copy of the
    // bytes would, without touching a byte); the position stays. False, with
    // the block still the caller's, when the buffer is in use or the block
    // is not aligned for it.
    bool TakeMemory(uint8_t* block, int32_t size);
    virtual void Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset);
    virtual void Fill(int32_t offset, int32_t size, int32_t type, RValue* value, int32_t stride, bool clearGaps);
    // New memory-manager blocks that the caller frees; null on failure.
    virtual void* Compress(int32_t offset, int32_t size, int32_t* outSize);
    virtual void* Decompress(int32_t* outSize);

    int32_t LoadFromMemory(const void* block, int32_t length, int32_t sourceOffset, int32_t count,
                           int32_t destinationOffset);

    uint8_t* GetData() const { return m_pData; }
    // Raises the used size to end (a write that reached it), at most the
    // buffer's size.
    void RaiseUsed(int64_t end);
    int32_t GetUsedSize() const { return m_UsedSize; }

    // A text value with its zero byte; -1 (nothing written) for a null text.
    int32_t WriteString(const char* text);
    // A copy (memory manager) of the text at the position; null when nothing
    // is left to read.
    char* ReadString();
    // Raw bytes at the position without alignment; the number of bytes moved.
    int32_t WriteBytes(const void* source, int32_t elementSize, int32_t count);
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count);

    void* m_pRaw = nullptr;         // the allocation (or the caller's memory)
    uint64_t m_AllocatedSize = 0;   // bytes of the allocation
    uint8_t* m_pData = nullptr;     // the first aligned byte; offsets count from here
    int32_t m_Size = 0;             // usable bytes
    int32_t m_Alignment = 1;        // a power of two
    int32_t m_Type = eBuffer_Fixed;
    int32_t m_Position = 0;
    int32_t m_UsedSize = 0;         // high-water mark of written bytes, at most the size
    int32_t m_WrapPhase = 0;        // bytes wrapped over, modulo the alignment
    int32_t m_UseCount = 0;         // outside users of the memory (sounds)
    RValue m_Scratch = RValue_Real(0);
    bool m_OwnsMemory = true;
    // Unique among the buffers of the process: an owner that remembers a
    // buffer tells it from a later one that took its slot (and perhaps its
    // address).
    const uint64_t m_Serial;

protected:
    // Over the caller's memory, taken as it is (alignment 1).
    IBuffer(void* memory, int32_t size, int32_t type, bool ownsMemory);

    bool IsWrap() const { return m_Type == eBuffer_Wrap && m_Size > 0; }
    // Frees its own memory and takes the allocation as its memory of size
    // bytes from data; a position past the end goes back to 0.
    void UseMemory(void* raw, uint64_t allocated, uint8_t* data, int32_t size);
    void Align();
    // Stores n bytes at a data offset, wrapping at the end for wrap buffers.
    void StoreWrapped(int64_t offset, const uint8_t* bytes, int64_t n);
};

class Buffer_Standard : public IBuffer {
public:
    Buffer_Standard(int32_t size, int32_t type, int32_t alignment) : IBuffer(size, type, alignment) {}
    // A buffer over memory the caller has; with ownsMemory the buffer frees
    // it (memory manager) when deleted.
    Buffer_Standard(void* memory, int32_t size, int32_t type, bool ownsMemory)
        : IBuffer(memory, size, type, ownsMemory)
    {
    }
};

// Bytes only: every data type but u8 answers -4; alignment, phase and used
// size play no part in its typed access.
class Buffer_Fast : public IBuffer {
public:
    Buffer_Fast(int32_t size, int32_t alignment) : IBuffer(size, eBuffer_Fast, alignment) {}

    int32_t Write(int32_t type, RValue* value) override;
    int32_t Read(int32_t type, RValue* result) override;
    void Peek(int32_t offset, int32_t type, RValue* result) override;
    void Poke(int32_t offset, int32_t type, RValue* value) override;
};

// Copies count bytes (count < 0: all) of a source block into a buffer at an
// offset, growing or wrapping as asked; the destination position after the
// copy, or -1 when nothing can be copied.
int32_t Buffer_CopyMemoryToBuffer(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                                  int32_t count, int32_t destinationOffset, bool grow, bool wrapDestination,
                                  bool wrapSource);
// Copies bytes of a buffer's memory into a plain block of the given capacity;
// the bytes copied, or -1.
int32_t Buffer_CopyToMemory(void* block, int32_t capacity, const void* source, int32_t sourceLength, int32_t offset,
                            int32_t count, bool wrapSource);

// The buffer table: one process-wide array of slots named by index. A slot
// is empty (null), reserved (between Buffer_AllocIndex and the store of its
// buffer; never taken for a buffer) or holds a buffer the table owns. The
// lowest empty slot is taken first; the table doubles when full (first 32
// slots) and never shrinks while the process runs.
struct BufferTableState {
    IBuffer** slots = nullptr;
    int32_t count = 0;

    // Deletes every buffer and frees the table (Buffer_ResetTable).
    void Reset();
};
extern BufferTableState g_BufferTable;

inline constexpr IBuffer**& Buffer_Table = g_BufferTable.slots;
inline constexpr int32_t& Buffer_TableCount = g_BufferTable.count;

// Makes the buffer-table lock, which serialises slot allocation (any thread
// may allocate a slot). Made once per process; taking it makes it too.
void Buffer_CreateLock();
// Takes and reserves the lowest empty slot, under the lock; -1 when the table
// cannot grow.
int32_t Buffer_AllocIndex();
// Puts a buffer into a slot taken by Buffer_AllocIndex; the table owns it.
void Buffer_SetSlot(int32_t index, IBuffer* buffer);
// The buffer of a slot; null for an empty, reserved or unknown slot.
IBuffer* Buffer_Get(int32_t index);
// Deletes the buffer of a slot and frees the slot.
void Buffer_Free(int32_t index);
// Deletes every buffer, whatever its use count, and frees every slot (game
// end); the table keeps its size.
void Buffer_FreeAll();
// As Buffer_FreeAll, then forgets the table itself, as in a fresh process.
void Buffer_ResetTable();

// A new buffer of a type (fixed, grow, wrap and vbuffer are standard
// buffers, fast a fast one) in a new slot; its index. Any other type is a
// fatal error; the slot is left empty and -1 returned.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// A new fixed buffer laid over memory the caller has (alignment 1, position
// 0, all of it used); with ownsMemory the buffer frees it. Its index.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool ownsMemory);

// The typed write for compiled game code: Write's code, or a fatal error and
// -1 for an index that names no buffer.
extern "C" int32_t ZVTESL_BUFFER_Write(int32_t index, int32_t type, const RValue& value);

// The text of a string value; null for any other kind or a missing string.
const char* RValue_GetCString(const RValue* value);
