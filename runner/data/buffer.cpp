#include "runner/data/buffer.h"

#include <climits>
#include <cstring>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

namespace {

int32_t ItemSize(int32_t type)
{
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8:
    case eBuffer_Bool: return 1;
    case eBuffer_U16:
    case eBuffer_S16: return 2;
    case eBuffer_U32:
    case eBuffer_S32:
    case eBuffer_F32: return 4;
    case eBuffer_F64:
    case eBuffer_U64: return 8;
    default: return 0;
    }
}

// Item bytes from a script value; little-endian is the host's order here.
void EncodeItem(int32_t type, const RValue* value, uint8_t* out)
{
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8:
    case eBuffer_Bool: out[0] = static_cast<uint8_t>(INT64_RValue(value)); break;
    case eBuffer_U16:
    case eBuffer_S16: {
        const auto v = static_cast<uint16_t>(INT64_RValue(value));
        memcpy(out, &v, 2);
        break;
    }
    case eBuffer_U32:
    case eBuffer_S32: {
        const auto v = static_cast<uint32_t>(INT64_RValue(value));
        memcpy(out, &v, 4);
        break;
    }
    case eBuffer_F32: {
        const auto v = static_cast<float>(REAL_RValue_Ex(value));
        memcpy(out, &v, 4);
        break;
    }
    case eBuffer_F64: {
        const double v = REAL_RValue_Ex(value);
        memcpy(out, &v, 8);
        break;
    }
    case eBuffer_U64: {
        const int64_t v = INT64_RValue(value);
        memcpy(out, &v, 8);
        break;
    }
    default: break;
    }
}

RValue DecodeItem(int32_t type, const uint8_t* in)
{
    switch (type) {
    case eBuffer_U8:
    case eBuffer_Bool: return RValue_Real(in[0]);
    case eBuffer_S8: return RValue_Real(static_cast<int8_t>(in[0]));
    case eBuffer_U16: {
        uint16_t v;
        memcpy(&v, in, 2);
        return RValue_Real(v);
    }
    case eBuffer_S16: {
        int16_t v;
        memcpy(&v, in, 2);
        return RValue_Real(v);
    }
    case eBuffer_U32: {
        uint32_t v;
        memcpy(&v, in, 4);
        return RValue_Real(v);
    }
    case eBuffer_S32: {
        int32_t v;
        memcpy(&v, in, 4);
        return RValue_Real(v);
    }
    case eBuffer_F32: {
        float v;
        memcpy(&v, in, 4);
        return RValue_Real(v);
    }
    case eBuffer_F64: {
        double v;
        memcpy(&v, in, 8);
        return RValue_Real(v);
    }
    case eBuffer_U64: {
        int64_t v;
        memcpy(&v, in, 8);
        return RValue_Int64(v);
    }
    default: return RValue_Undefined();
    }
}

} // namespace

IBuffer::~IBuffer() = default;

void IBuffer::WriteString(const char* text)
{
    RValue value{};
    ZVCreateString(&value, text != nullptr ? text : "");
    Write(eBuffer_String, &value);
    RValue_Release(&value);
}

char* IBuffer::ReadString()
{
    if (m_Position < 0 || m_Position >= m_UsedSize) return nullptr;
    const auto* start = m_pData + m_Position;
    const auto* end = static_cast<const uint8_t*>(memchr(start, 0, static_cast<size_t>(m_UsedSize - m_Position)));
    if (end == nullptr) return nullptr;
    char* copy = ZVStrDup(reinterpret_cast<const char*>(start));
    m_Position += static_cast<int32_t>(end - start) + 1;
    return copy;
}

bool IBuffer::ReadBytes(void* destination, int32_t count)
{
    if (count < 0 || m_Position < 0 || count > m_UsedSize - m_Position) return false;
    if (count > 0) memcpy(destination, m_pData + m_Position, static_cast<size_t>(count));
    m_Position += count;
    return true;
}

int32_t IBuffer::ReadInt32()
{
    if (m_pScratch == nullptr || !Read(eBuffer_S32, m_pScratch)) return 0;
    return static_cast<int32_t>(REAL_RValue_Ex(m_pScratch));
}

Buffer_Standard::Buffer_Standard(int32_t size, int32_t type, int32_t alignment)
{
    m_Size = size > 0 ? size : 1;
    m_Type = type;
    m_Alignment = alignment > 0 ? alignment : 1;
    m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(m_Size), true));
    m_pScratch = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue), true));
    *m_pScratch = RValue_Undefined();
}

Buffer_Standard::~Buffer_Standard()
{
    RValue_Release(m_pScratch);
    MemoryManager::Free(m_pScratch);
    MemoryManager::Free(m_pData);
}

void Buffer_Standard::Align()
{
    if (m_Alignment > 1) m_Position = (m_Position + m_Alignment - 1) / m_Alignment * m_Alignment;
}

bool Buffer_Standard::Reserve(int32_t end)
{
    if (end <= m_Size) return true;
    if (m_Type != eBuffer_Grow) return false;
    int64_t size = m_Size;
    while (size < end) size *= 2;
    if (size > INT32_MAX) return false;
    m_pData = static_cast<uint8_t*>(MemoryManager::ReAlloc(m_pData, static_cast<uint64_t>(size)));
    m_Size = static_cast<int32_t>(size);
    return true;
}

bool Buffer_Standard::WriteBytes(const void* bytes, int32_t count)
{
    if (count < 0 || static_cast<int64_t>(m_Position) + count > INT32_MAX) return false;
    if (!Reserve(m_Position + count)) return false;
    if (count > 0) memcpy(m_pData + m_Position, bytes, static_cast<size_t>(count));
    m_Position += count;
    if (m_Position > m_UsedSize) m_UsedSize = m_Position;
    return true;
}

bool Buffer_Standard::Write(int32_t type, RValue* value)
{
    Align();
    if (type == eBuffer_String) {
        const char* text = "";
        if (RValue_Kind(value) == VALUE_STRING && value->pRefString != nullptr && value->pRefString->Text() != nullptr)
            text = value->pRefString->Text();
        return WriteBytes(text, static_cast<int32_t>(strlen(text)) + 1);
    }
    const int32_t size = ItemSize(type);
    if (size == 0) return false;
    uint8_t bytes[8] = {};
    EncodeItem(type, value, bytes);
    return WriteBytes(bytes, size);
}

bool Buffer_Standard::Read(int32_t type, RValue* out)
{
    Align();
    if (type == eBuffer_String) {
        char* text = ReadString();
        if (text == nullptr) return false;
        ZVCreateString(out, text);
        MemoryManager::Free(text);
        return true;
    }
    const int32_t size = ItemSize(type);
    if (size == 0 || m_Position < 0 || size > m_UsedSize - m_Position) return false;
    RValue_Release(out);
    *out = DecodeItem(type, m_pData + m_Position);
    m_Position += size;
    return true;
}

// --- the table ---------------------------------------------------------------

IBuffer** Buffer_Table = nullptr;
int32_t Buffer_TableCount = 0;

namespace {
// Marks a slot that is taken before its buffer is put in.
IBuffer* const kTakenSlot = reinterpret_cast<IBuffer*>(static_cast<uintptr_t>(1));
}

int32_t Buffer_AllocIndex()
{
    for (int32_t i = 0; i < Buffer_TableCount; ++i) {
        if (Buffer_Table[i] == nullptr) {
            Buffer_Table[i] = kTakenSlot;
            return i;
        }
    }
    const int32_t first = Buffer_TableCount;
    const int32_t count = first == 0 ? 32 : first * 2;
    Buffer_Table = static_cast<IBuffer**>(MemoryManager::ReAlloc(Buffer_Table, sizeof(IBuffer*) * count));
    for (int32_t i = first; i < count; ++i) Buffer_Table[i] = nullptr;
    Buffer_TableCount = count;
    Buffer_Table[first] = kTakenSlot;
    return first;
}

void Buffer_SetSlot(int32_t index, IBuffer* buffer)
{
    if (index < 0 || index >= Buffer_TableCount) {
        delete buffer;
        return;
    }
    if (Buffer_Table[index] != kTakenSlot) delete Buffer_Table[index];
    Buffer_Table[index] = buffer;
}

IBuffer* Buffer_Get(int32_t index)
{
    if (index < 0 || index >= Buffer_TableCount) return nullptr;
    IBuffer* buffer = Buffer_Table[index];
    return buffer == kTakenSlot ? nullptr : buffer;
}

void Buffer_Free(int32_t index)
{
    if (index < 0 || index >= Buffer_TableCount) return;
    if (Buffer_Table[index] != kTakenSlot) delete Buffer_Table[index];
    Buffer_Table[index] = nullptr;
}

void Buffer_FreeAll()
{
    for (int32_t i = 0; i < Buffer_TableCount; ++i) Buffer_Free(i);
}
