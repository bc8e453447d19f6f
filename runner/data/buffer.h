#pragma once
// Byte buffers of the buffer table: typed little-endian items at a position
// that advances, within a used size that grows with writes.
//
// interim: only what saved games need (fixed and growable buffers, the typed
// items they write and read, the table's slots); the buffer subsystem
// completes it (wrap buffers, the remaining item types, the buffer builtins,
// the table's lock).

#include <cstdint>

struct RValue;

// Item types, numbered as the scripts' buffer constants.
enum : int32_t {
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
};

// Buffer kinds.
enum : int32_t { eBuffer_Fixed = 0, eBuffer_Grow = 1, eBuffer_Wrap = 2 };

class IBuffer {
public:
    virtual ~IBuffer();
    // Writes one item at the position (aligned first) and advances; false when
    // it does not fit a buffer that cannot grow.
    virtual bool Write(int32_t type, RValue* value) = 0;
    // Reads one item at the position (aligned first) into out and advances;
    // false, with out left alone, when the item lies past the used size.
    virtual bool Read(int32_t type, RValue* out) = 0;

    // Writes the text and its zero byte as a string item.
    void WriteString(const char* text);
    // A copy (memory manager) of the string item at the position; null when
    // no zero byte ends it within the used size.
    char* ReadString();
    // Raw bytes; false, with nothing read, when fewer remain.
    bool ReadBytes(void* destination, int32_t count);
    // A 32-bit signed item through the scratch value; 0 when none is left.
    int32_t ReadInt32();

    uint8_t* m_pData = nullptr;
    int32_t m_Size = 0;       // bytes allocated
    int32_t m_UsedSize = 0;   // bytes written so far (the readable end)
    int32_t m_Position = 0;
    int32_t m_Alignment = 1;
    int32_t m_Type = eBuffer_Grow;
    RValue* m_pScratch = nullptr;
};

class Buffer_Standard final : public IBuffer {
public:
    Buffer_Standard(int32_t size, int32_t type, int32_t alignment);
    ~Buffer_Standard() override;
    Buffer_Standard(const Buffer_Standard&) = delete;
    Buffer_Standard& operator=(const Buffer_Standard&) = delete;

    bool Write(int32_t type, RValue* value) override;
    bool Read(int32_t type, RValue* out) override;

    // Copies bytes in at the position (a whole file read, for example).
    bool WriteBytes(const void* bytes, int32_t count);

private:
    bool Reserve(int32_t end);
    void Align();
};

// The buffer table: slots of buffers by index; a slot is empty or taken.
extern IBuffer** Buffer_Table;
extern int32_t Buffer_TableCount;

// Takes a free slot (the table doubles when full, first size 32).
int32_t Buffer_AllocIndex();
// Puts a buffer into a slot taken by Buffer_AllocIndex; the table owns it.
void Buffer_SetSlot(int32_t index, IBuffer* buffer);
// The buffer of a slot; null for an empty or unknown slot.
IBuffer* Buffer_Get(int32_t index);
// Deletes the buffer of a slot and frees the slot.
void Buffer_Free(int32_t index);
// Deletes every buffer and frees every slot (game end).
void Buffer_FreeAll();
