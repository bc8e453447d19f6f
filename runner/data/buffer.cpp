/*
 * Keeps byte buffers that are read and written through a moving position, plus the table that maps
 * integer indices to them. Typed access tries a short path in Write or Read and falls back to
 * WritePlain or ReadPlain, which align the position, grow or wrap where the buffer's type allows
 * it, and convert values with Encode and Decode. Copies, digests, fills and zlib work from
 * explicit offsets or from the used bytes instead. The methods share m_Position, m_UsedSize (how
 * far data counts as present) and m_WrapPhase (how far wrapping has shifted alignment). A table
 * slot is reserved first and filled with its buffer afterwards.
 */
#include "runner/data/buffer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <zlib.h>

#include "runner/foundation/text_encoding.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/digest.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

namespace {

// Sizes and positions are stored as int32_t. Sums are therefore formed in int64_t and held against
// this limit before they are narrowed.
constexpr int64_t kMaxSize = INT32_MAX;

// The non-negative remainder.
int64_t Mod(int64_t a, int64_t m)
{
    // The % operator takes the sign of the dividend, so -3 % 8 is -3, and adding 8 gives 5. The
    // modulus m has to be positive.
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

int32_t Clamp32(int64_t v)
{
    // Saturates instead of cutting off high bits, so a position past the int32_t range stays a
    // large position and does not turn negative.
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The bytes of a value as a typed write stores them. Texts point into the
// value (or the argument getter's temporary); numbers into `number`.
struct Encoded {
    const uint8_t* bytes = nullptr;
    int64_t length = 0;
    uint8_t number[8] = {};
    // Stays false for a type that cannot be encoded and for a null text. Callers test it before
    // they touch the bytes.
    bool ok = false;
};

// Bytes of the fixed-size types that typed access encodes: 0 for the text
// types, f16 (never encoded) and unknown types.
constexpr int8_t kEncodedSize[16] = {0, 1, 1, 2, 2, 4, 4, 0, 4, 8, 1, 0, 8, 0, 0, 0};

inline int32_t EncodedSize(int32_t type)
{
    // The cast turns a negative type into a large number, so a single comparison guards both ends
    // of the table.
    return static_cast<uint32_t>(type) < 16 ? kEncodedSize[type] : 0;
}

// Stores a number as a typed write does (the unsigned types through the
// unsigned getter) at `at`, which has room for EncodedSize(type) bytes; the
// caller has checked that the type has a size.
inline void StoreNumber(int32_t type, uint8_t* at, RValue* value)
{
    switch (type) {
    case eBuffer_U8:
    // Both byte types keep the low 8 bits: an argument read as 300 is stored as 44, and -1 as 255.
    case eBuffer_S8: *at = static_cast<uint8_t>(Arg_GetInt32(value, 0)); break;
    case eBuffer_U16: {
        const auto v = static_cast<uint16_t>(Arg_GetUInt32(value, 0));
        // A copy and not a typed store, because a buffer with alignment 1 may place the value at
        // an address that does not suit its type.
        std::memcpy(at, &v, 2);
        break;
    }
    case eBuffer_S16: {
        // Going through uint32_t keeps the two's complement bits, so -2 is stored as 0xFFFE.
        const auto v = static_cast<uint16_t>(static_cast<uint32_t>(Arg_GetInt32(value, 0)));
        std::memcpy(at, &v, 2);
        break;
    }
    case eBuffer_U32: {
        const uint32_t v = Arg_GetUInt32(value, 0);
        std::memcpy(at, &v, 4);
        break;
    }
    case eBuffer_S32: {
        const auto v = static_cast<uint32_t>(Arg_GetInt32(value, 0));
        std::memcpy(at, &v, 4);
        break;
    }
    case eBuffer_F32: {
        const float v = Arg_GetFloat(value, 0);
        std::memcpy(at, &v, 4);
        break;
    }
    case eBuffer_F64: {
        const double v = Arg_GetReal(value, 0);
        std::memcpy(at, &v, 8);
        break;
    }
    case eBuffer_Bool: *at = Arg_GetBool(value, 0) ? 1 : 0; break;
    default: {  // u64
        // The bits of the signed 64-bit argument are stored unchanged.
        const int64_t v = Arg_GetInt64(value, 0);
        std::memcpy(at, &v, 8);
        break;
    }
    }
}

// Encodes as typed writes and pokes do: the unsigned types through the
// unsigned getter. Fill passes signedOnly, which reads every integer type
// through the signed getter.
Encoded Encode(int32_t type, RValue* value, bool signedOnly)
{
    Encoded e;
    auto put = [&e](const void* from, int n) {
        std::memcpy(e.number, from, static_cast<size_t>(n));
        e.bytes = e.number;
        e.length = n;
        e.ok = true;
    };
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8: {
        const auto v = static_cast<uint8_t>(Arg_GetInt32(value, 0));
        put(&v, 1);
        break;
    }
    case eBuffer_U16:
    case eBuffer_S16: {
        const bool unsignedArg = type == eBuffer_U16 && !signedOnly;
        const auto v = static_cast<uint16_t>(unsignedArg ? Arg_GetUInt32(value, 0)
                                                         : static_cast<uint32_t>(Arg_GetInt32(value, 0)));
        put(&v, 2);
        break;
    }
    case eBuffer_U32:
    case eBuffer_S32: {
        const bool unsignedArg = type == eBuffer_U32 && !signedOnly;
        const uint32_t v = unsignedArg ? Arg_GetUInt32(value, 0) : static_cast<uint32_t>(Arg_GetInt32(value, 0));
        put(&v, 4);
        break;
    }
    case eBuffer_F32: {
        const float v = Arg_GetFloat(value, 0);
        put(&v, 4);
        break;
    }
    case eBuffer_F64: {
        const double v = Arg_GetReal(value, 0);
        put(&v, 8);
        break;
    }
    case eBuffer_Bool: {
        const uint8_t v = Arg_GetBool(value, 0) ? 1 : 0;
        put(&v, 1);
        break;
    }
    case eBuffer_U64: {
        const int64_t v = Arg_GetInt64(value, 0);
        put(&v, 8);
        break;
    }
    case eBuffer_String:
    case eBuffer_Text: {
        // The pointer is borrowed and not copied, so the encoded text has to be used while the
        // value still holds its string.
        const char* text = Arg_GetString(value, 0);
        if (text == nullptr) break;
        e.bytes = reinterpret_cast<const uint8_t*>(text);
        // The string type carries its terminating zero and the text type does not: "abc" takes 4
        // bytes as a string and 3 as text.
        e.length = static_cast<int64_t>(std::strlen(text)) + (type == eBuffer_String ? 1 : 0);
        e.ok = true;
        break;
    }
    default: break;  // f16 and unknown types
    }
    return e;
}

// Converts n bytes as a typed read does; false for f16 and unknown types.
inline bool Decode(int32_t type, const uint8_t* in, RValue* out)
{
    switch (type) {
    case eBuffer_U8:
    // A bool comes back as the stored byte, not reduced to 0 or 1: a byte of 7 reads as 7.
    case eBuffer_Bool: *out = RValue_Int32(in[0]); return true;
    // The cast extends the sign, so a stored 0xFF reads as -1.
    case eBuffer_S8: *out = RValue_Int32(static_cast<int8_t>(in[0])); return true;
    case eBuffer_U16: {
        uint16_t v;
        std::memcpy(&v, in, 2);
        *out = RValue_Int32(v);
        return true;
    }
    case eBuffer_S16: {
        int16_t v;
        std::memcpy(&v, in, 2);
        *out = RValue_Int32(v);
        return true;
    }
    case eBuffer_U32: {
        // Unsigned 32-bit values are returned as 64-bit integers, since those above INT32_MAX have
        // no room in an Int32.
        uint32_t v;
        std::memcpy(&v, in, 4);
        *out = RValue_Int64(v);
        return true;
    }
    case eBuffer_S32: {
        int32_t v;
        std::memcpy(&v, in, 4);
        *out = RValue_Int32(v);
        return true;
    }
    case eBuffer_F32: {
        float v;
        std::memcpy(&v, in, 4);
        *out = RValue_Real(v);
        return true;
    }
    case eBuffer_F64: {
        double v;
        std::memcpy(&v, in, 8);
        *out = RValue_Real(v);
        return true;
    }
    case eBuffer_U64: {
        // Read as signed: stored values of 2^63 and above come back negative, and eight 0xFF bytes
        // read as -1.
        int64_t v;
        std::memcpy(&v, in, 8);
        *out = RValue_Int64(v);
        return true;
    }
    default: return false;
    }
}

void SetResult(RValue* result, RValue value)
{
    // Overwriting the result without this release would lose track of a string it may still hold.
    RValue_Release(result);
    *result = value;
}

// The region of Save, Compress, Base64Encode and the non-wrap digests:
// offset clamped into the buffer, a negative size meaning all of it, the
// length clipped to the end.
struct Region {
    int64_t offset = 0;
    int64_t length = 0;
};
Region RegionOf(const IBuffer& b, int32_t offset, int32_t size)
{
    Region r;
    // An empty buffer gives offset 0 and length 0. The clamp below could not handle it, because
    // its upper bound would be -1.
    if (b.m_Size < 1) return r;
    // An offset beyond the end lands on the last byte and does not give an empty region: with 10
    // bytes, offset 20 becomes 9 and the length is at most 1.
    r.offset = std::clamp<int64_t>(offset, 0, b.m_Size - 1);
    r.length = std::min<int64_t>(size < 0 ? b.m_Size : size, b.m_Size - r.offset);
    return r;
}

void SetHexText(RValue* result, const uint8_t* bytes, int count)
{
    // Room for 20 bytes as 40 digits and a terminating zero, so count must not exceed 20.
    char text[2 * 20 + 1];
    // The size of 3 covers two digits and the zero snprintf adds. The next pair overwrites that
    // zero, and the last one ends the text.
    for (int i = 0; i < count; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    RValue_Release(result);
    ZVCreateString(result, text);
}

} // namespace

// Differs from EncodedSize in giving f16 a size of 2. A plain read therefore consumes two bytes of
// an f16 before Decode refuses it. Text and unknown types give 0, which callers take as not
// readable at a fixed size.
int32_t BufferTypeSize(int32_t type)
{
    switch (type) {
    case eBuffer_U8:
    case eBuffer_S8:
    case eBuffer_Bool: return 1;
    case eBuffer_U16:
    case eBuffer_S16:
    case eBuffer_F16: return 2;
    case eBuffer_U32:
    case eBuffer_S32:
    case eBuffer_F32: return 4;
    case eBuffer_F64:
    case eBuffer_U64: return 8;
    default: return 0;
    }
}

int32_t Buffer_EffectiveAlignment(int32_t requested)
{
    // Rounds the request up to a power of two and stops at 1024: 3 gives 4, 5000 gives 1024, and
    // zero or a negative number gives 1. The masks used for rounding elsewhere depend on the power
    // of two.
    int32_t alignment = 1;
    while (alignment < requested && alignment < 1024) alignment *= 2;
    return alignment;
}

// --- construction ------------------------------------------------------------

namespace {

uint64_t NextSerial()
{
    static std::atomic<uint64_t> next{1};
    // Relaxed order is enough, because callers need distinct numbers and do not use the counter to
    // publish other memory.
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment)
    : m_Alignment(Buffer_EffectiveAlignment(alignment)), m_Type(type), m_Serial(NextSerial())
{
    // A negative size is treated as 0.
    const int32_t usable = std::max(size, 0);
    // The alignment's extra bytes also leave at least one zero byte after
    // the end, which text parsing relies on to stop.
    m_AllocatedSize = static_cast<uint64_t>(usable) + static_cast<uint64_t>(m_Alignment);
    m_pRaw = MemoryManager::AllocCleared(m_AllocatedSize, true);
    if (m_pRaw == nullptr) {
        // After a failed allocation the data pointer and sizes keep their declared defaults, and
        // no exception tells the creator.
        m_AllocatedSize = 0;
        return;
    }
    const auto raw = reinterpret_cast<uintptr_t>(m_pRaw);
    const auto mask = static_cast<uintptr_t>(m_Alignment - 1);
    // Rounds the start up to the alignment: with alignment 16, a block at 0x1008 starts its data
    // at 0x1010 and gives up 8 of the 16 extra bytes. At most alignment minus one can be lost this
    // way.
    m_pData = reinterpret_cast<uint8_t*>((raw + mask) & ~mask);
    m_Size = usable;
    // A new buffer counts as fully used, so its zero bytes belong to the data. The used size lags
    // behind the size once the buffer has grown.
    m_UsedSize = usable;
}

// Works directly on the given memory, with no copy and no shift to an aligned start. With
// ownsMemory set, the destructor hands the block to MemoryManager::Free, so it must have come from
// MemoryManager.
IBuffer::IBuffer(void* memory, int32_t size, int32_t type, bool ownsMemory)
    : m_pRaw(memory), m_pData(static_cast<uint8_t*>(memory)), m_Type(type), m_OwnsMemory(ownsMemory),
      m_Serial(NextSerial())
{
    // A null pointer forces the size to 0, whatever the caller passed, so the bounds checks reject
    // access.
    m_Size = memory != nullptr ? std::max(size, 0) : 0;
    m_AllocatedSize = static_cast<uint64_t>(m_Size) + 1;
    m_UsedSize = m_Size;
}

IBuffer::~IBuffer()
{
    RValue_Release(&m_Scratch);
    // Frees m_pRaw and not m_pData, since the data may start some bytes into the allocated block.
    // Memory that is only borrowed is left to its owner.
    if (m_OwnsMemory) MemoryManager::Free(m_pRaw);
    m_pRaw = nullptr;
    m_pData = nullptr;
}

// --- helpers -----------------------------------------------------------------

// Moves the position to the next aligned place of the byte stream; a wrap
// buffer then brings it back inside, advancing the phase by what it wrapped.
void IBuffer::Align()
{
    const int64_t a = m_Alignment;
    // Alignment 1 leaves the position where it is unless a wrap buffer has
    // run off its end.
    if (a == 1 && (m_Position < m_Size || !IsWrap())) return;
    // The alignment is a power of two: a mask rounds up as the division does
    // for the positions at or after the phase's start.
    const int64_t start = static_cast<int64_t>(m_Position) + m_WrapPhase;
    // With alignment 4 and phase 0, position 5 becomes (5 + 3) & ~3 = 8. The phase is added before
    // rounding and taken off after, so alignment counts from the start of the endless stream and
    // not from the buffer's first byte. For a start of -5 the division truncates to 0, where the
    // mask would give -4.
    int64_t position = start >= 0 ? ((start + a - 1) & ~(a - 1)) - m_WrapPhase
                                  : ((start + a - 1) / a) * a - m_WrapPhase;
    if (IsWrap() && position >= m_Size) {
        const int64_t wraps = position / m_Size;
        // Take size 10, alignment 4 and position 10: rounding gives 12, which is one wrap, so the
        // phase becomes 2 and the position 2. Their sum of 4 is still a multiple of the alignment.
        // Only the remainder matters, so the phase is kept below the alignment.
        m_WrapPhase = static_cast<int32_t>(Mod(m_WrapPhase + wraps * Mod(m_Size, a), a));
        position -= wraps * m_Size;
    }
    // Rounding up near INT32_MAX could pass the int32_t range, so the position is capped before it
    // is narrowed.
    m_Position = static_cast<int32_t>(std::min<int64_t>(position, kMaxSize));
}

void IBuffer::RaiseUsed(int64_t end)
{
    // The mark only rises here and stops at the size. Text reads and Decompress take it as the end
    // of the data.
    m_UsedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(m_UsedSize, end), m_Size));
}

// Writes n bytes from the offset and continues at byte 0 after the last one, whatever the buffer's
// type, so callers of other types must clip first. The offset has to lie inside the buffer. With
// size 10, offset 8 and 5 bytes, two go to 8 and 9 and three to 0 to 2.
void IBuffer::StoreWrapped(int64_t offset, const uint8_t* bytes, int64_t n)
{
    while (n > 0) {
        const int64_t piece = std::min<int64_t>(n, m_Size - offset);
        // The source may lie in this same buffer, so the copy has to allow for overlap.
        std::memmove(m_pData + offset, bytes, static_cast<size_t>(piece));
        RaiseUsed(offset + piece);
        bytes += piece;
        n -= piece;
        offset = m_Size > 0 ? Mod(offset + piece, m_Size) : 0;
    }
}

// --- typed access -----------------------------------------------------------

// The typed fast paths below take the cases where the general path aligns
// without wrapping, needs no growth and stores or loads the whole value in
// one piece: they do exactly its steps, without its tests.

int32_t IBuffer::Write(int32_t type, RValue* value)
{
    // One byte at alignment 1 inside the buffer: no alignment, no growth,
    // no wrap (a byte never wraps as it is written).
    if ((type == eBuffer_U8 || type == eBuffer_S8) && m_Alignment == 1 && m_Position >= 0 &&
        m_Position < m_Size) {
        m_pData[m_Position++] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
        // The position is at most m_Size here, so this comparison does the work of RaiseUsed
        // without its upper limit.
        if (m_Position > m_UsedSize) m_UsedSize = m_Position;
        return 0;
    }
    // A number at an aligned place (a mask: the alignment is a power of two)
    // that ends inside the buffer, before the last byte of a wrap buffer.
    if (const int32_t n = EncodedSize(type); n != 0 && m_Position >= 0) {
        const int64_t mask = m_Alignment - 1;
        // In a wrap buffer with alignment 4 and phase 2, position 5 gives ((5 + 2 + 3) & ~3) - 2 =
        // 6, which is byte 8 of the stream.
        const int64_t at = ((static_cast<int64_t>(m_Position) + m_WrapPhase + mask) & ~mask) - m_WrapPhase;
        // With size 8 and a 4-byte value at 4, a fixed buffer passes (8 < 9) but a wrap buffer
        // does not (8 < 8). The wrap buffer goes to WritePlain, which sends the position back to 0
        // and moves the phase.
        if (at + n < m_Size + (IsWrap() ? 0 : 1)) {
            StoreNumber(type, m_pData + at, value);
            m_Position = static_cast<int32_t>(at + n);
            if (m_Position > m_UsedSize) m_UsedSize = m_Position;
            return 0;
        }
    }
    return WritePlain(type, value);
}

// Returns 0 when the value is stored, -1 when it cannot be encoded and -2 when there is no room
// for it. Nothing is stored on failure, but the position may already have moved to the next
// aligned place.
int32_t IBuffer::WritePlain(int32_t type, RValue* value)
{
    Align();
    // A buffer that cannot grow is refused before the value is looked at. A wrap buffer gets past
    // this because Align has just brought its position inside.
    if (m_Position >= m_Size && m_Type != eBuffer_Grow) return -2;
    const Encoded e = Encode(type, value, false);
    if (!e.ok) return -1;
    const int64_t end = static_cast<int64_t>(m_Position) + e.length;
    if (end > m_Size) {
        if (m_Type == eBuffer_Grow) {
            // Doubling from one byte for an empty buffer; a size that no
            // buffer can hold fails as a full buffer does.
            if (end > kMaxSize) return -2;
            // A buffer of 10 bytes that needs to reach 25 goes to 20 and then 40. The doubling
            // runs in 64 bits, and since the end was checked first, the cap of INT32_MAX still
            // covers it.
            int64_t size = std::max<int64_t>(m_Size, 1);
            while (size < end) size *= 2;
            // Resize also refuses while the memory is in use elsewhere, and that is reported as a
            // full buffer.
            if (!Resize(static_cast<int32_t>(std::min(size, kMaxSize)))) return -2;
        } else if (!IsWrap()) {
            return -2;
        }
    }
    if (type == eBuffer_U8 || type == eBuffer_S8) {
        // One byte never wraps here; the next typed access wraps it.
        m_pData[m_Position] = e.bytes[0];
        ++m_Position;
    } else if (IsWrap()) {
        // The bytes go one at a time because a value may straddle the end: with size 10, four
        // bytes at 8 land in 8, 9, 0 and 1.
        for (int64_t i = 0; i < e.length; ++i) {
            m_pData[m_Position] = e.bytes[i];
            if (++m_Position >= m_Size) {
                m_Position = 0;
                m_WrapPhase = static_cast<int32_t>(Mod(static_cast<int64_t>(m_WrapPhase) + m_Size, m_Alignment));
                // Once the position returns to 0, the RaiseUsed at the end no longer sees that the
                // last byte was written, so the whole buffer is marked here.
                m_UsedSize = m_Size;
            }
        }
    } else {
        if (e.length > 0) std::memcpy(m_pData + m_Position, e.bytes, static_cast<size_t>(e.length));
        m_Position += static_cast<int32_t>(e.length);
    }
    RaiseUsed(m_Position);
    return 0;
}

// Returns 0 on success. The end of the data is left to ReadPlain to report. Unlike a byte write,
// which may leave a wrap buffer's position at its end, a read of the last byte wraps at once.
int32_t IBuffer::Read(int32_t type, RValue* result)
{
    // One byte at alignment 1 that neither ends the data nor wraps.
    if ((type == eBuffer_U8 || type == eBuffer_S8) && m_Alignment == 1 && m_Position >= 0 &&
        (m_Position < m_Size - 1 || (!IsWrap() && m_Position < m_Size))) {
        const uint8_t byte = m_pData[m_Position++];
        // Both arms of the choice become int, so a byte of 0xF0 reads as -16 for the signed type
        // and 240 for the unsigned one.
        SetResult(result, RValue_Int32(type == eBuffer_S8 ? static_cast<int8_t>(byte) : byte));
        return 0;
    }
    // A number at an aligned place that ends inside the buffer, before the
    // last byte of a wrap buffer (reading that one wraps).
    if (const int32_t n = EncodedSize(type); n != 0 && m_Position >= 0) {
        const int64_t mask = m_Alignment - 1;
        const int64_t at = ((static_cast<int64_t>(m_Position) + m_WrapPhase + mask) & ~mask) - m_WrapPhase;
        if (at + n < m_Size + (IsWrap() ? 0 : 1)) {
            // EncodedSize names only types Decode knows; the start value
            // is there for the compiler, which cannot see that.
            RValue value = RValue_Real(0);
            Decode(type, m_pData + at, &value);
            SetResult(result, value);
            // The position moves to the end of the value, including any padding skipped before it.
            m_Position = static_cast<int32_t>(at + n);
            return 0;
        }
    }
    return ReadPlain(type, result);
}

int32_t IBuffer::ReadPlain(int32_t type, RValue* result)
{
    // Failures that do not report the end of the data leave this 0 in the result, together with
    // the return value -1.
    SetResult(result, RValue_Real(0));
    Align();
    // Reached when the aligned position is at or past the end of a buffer that does not wrap. The
    // result is then -3, which tells the end of the data apart from other failures.
    if (m_Position >= m_Size) {
        *result = RValue_Real(-3);
        return -1;
    }
    if (type == eBuffer_String || type == eBuffer_Text) {
        int64_t length = 0;
        // Text ends at the first zero byte or at the used size, whichever comes first. It does not
        // continue at the start of a wrap buffer, and a position past the used bytes gives an
        // empty text.
        if (m_Position < m_UsedSize) {
            const void* zero = std::memchr(m_pData + m_Position, 0, static_cast<size_t>(m_UsedSize - m_Position));
            length = zero != nullptr ? static_cast<const uint8_t*>(zero) - (m_pData + m_Position)
                                     : m_UsedSize - m_Position;
        }
        // A temporary copy supplies the terminating zero, since the text may run up to the used
        // size without one of its own.
        char* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(length) + 1, false));
        if (text == nullptr) return -1;
        std::memcpy(text, m_pData + m_Position, static_cast<size_t>(length));
        text[length] = '\0';
        ZVCreateString(result, text);
        MemoryManager::Free(text);
        // The extra 1 steps over the zero byte, and is added even when none was found. With 10
        // used bytes, position 4 and no zero, the text has 6 bytes and the position becomes 11,
        // which the next access treats as past the end.
        m_Position = Clamp32(static_cast<int64_t>(m_Position) + length + 1);
        return 0;
    }
    const int32_t n = BufferTypeSize(type);
    if (n == 0) return -1;
    // A value that would be cut off by the end is not read in part, and the position stays at the
    // aligned place.
    if (static_cast<int64_t>(m_Position) + n > m_Size && !IsWrap()) {
        *result = RValue_Real(-3);
        return -1;
    }
    // Eight bytes hold the largest size BufferTypeSize returns.
    uint8_t bytes[8];
    if (IsWrap()) {
        for (int32_t i = 0; i < n; ++i) {
            bytes[i] = m_pData[m_Position];
            if (++m_Position >= m_Size) {
                m_Position = 0;
                // The same phase step as in WritePlain: with size 10 and alignment 4, each pass
                // over the end adds 2, modulo 4.
                m_WrapPhase = static_cast<int32_t>(Mod(static_cast<int64_t>(m_WrapPhase) + m_Size, m_Alignment));
            }
        }
    } else {
        std::memcpy(bytes, m_pData + m_Position, static_cast<size_t>(n));
        m_Position += n;
    }
    // An f16 gets this far and fails here, after its two bytes have been passed, with 0 left in
    // the result.
    return Decode(type, bytes, result) ? 0 : -1;
}

// Reads at an explicit offset, with no alignment and without moving the position. A negative
// offset, or one where the value would not fit, leaves the caller's result untouched, while a type
// that cannot be decoded sets it to 0.
void IBuffer::Peek(int32_t offset, int32_t type, RValue* result)
{
    if (offset < 0) return;
    const int32_t n = BufferTypeSize(type);
    int64_t at = offset;
    if (IsWrap()) at = Mod(at, m_Size);
    else if (at > static_cast<int64_t>(m_Size) - n) return;
    SetResult(result, RValue_Real(0));
    if (n == 0) return;
    uint8_t bytes[8];
    for (int32_t i = 0; i < n; ++i) {
        bytes[i] = m_pData[at];
        // This matters only where a wrap buffer's value crosses the end. In other buffers the
        // check above keeps the last byte inside, so the reset can happen only after the final
        // byte.
        if (++at >= m_Size) at = 0;
    }
    if (!Decode(type, bytes, result)) *result = RValue_Real(0);
}

// Stores at an explicit offset without alignment or a move of the position. It does not enlarge
// even a grow buffer, and a value that does not fit whole is dropped with no error.
void IBuffer::Poke(int32_t offset, int32_t type, RValue* value)
{
    if (offset < 0) return;
    const Encoded e = Encode(type, value, false);
    if (!e.ok) return;
    // A string "abc" needs 4 bytes, so in a fixed buffer of 10 it is stored at offset 6 and
    // dropped at offset 7.
    int64_t at = offset;
    if (IsWrap()) {
        at = Mod(at, m_Size);
    } else if (at > static_cast<int64_t>(m_Size) - e.length || at >= m_Size) {
        return;
    }
    // The sum is taken before wrapping, so a value that crosses the end of a wrap buffer marks the
    // whole buffer as used.
    RaiseUsed(at + e.length);
    StoreWrapped(at, e.bytes, e.length);
}

// Returns the new position. An unknown base changes nothing and returns the current one.
int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case eBuffer_SeekStart:
        // A seek from the start or the end begins a new stream, so alignment counts from byte 0 of
        // the buffer again.
        m_WrapPhase = 0;
        // The position may lie beyond the size. A later write makes a grow buffer reach it, a wrap
        // buffer brings it back inside, and a fixed buffer refuses access.
        m_Position = std::max(offset, 0);
        break;
    case eBuffer_SeekRelative: {
        int64_t p = static_cast<int64_t>(m_Position) + offset;
        if (IsWrap()) {
            // Each wrap backwards or forwards moves the phase by the size.
            const int64_t a = m_Alignment;
            // Counts whole turns, positive when the target is below 0. With size 10, alignment 4
            // and phase 0, a target of 13 gives -1 turns, position 3 and phase 2, so 3 + 2 keeps
            // the remainder of 13. A target of -12 gives 2 turns and position 8.
            const int64_t wraps = p < 0 ? (-p + m_Size - 1) / m_Size : -(p / m_Size);
            p += wraps * m_Size;
            m_WrapPhase = static_cast<int32_t>(Mod(m_WrapPhase - wraps * Mod(m_Size, a), a));
            m_Position = static_cast<int32_t>(p);
        } else {
            m_Position = static_cast<int32_t>(std::clamp<int64_t>(p, 0, kMaxSize));
        }
        break;
    }
    case eBuffer_SeekEnd:
        m_WrapPhase = 0;
        // The offset counts backwards from the end: with size 10, an offset of 3 gives position 7,
        // and a negative offset stays at 10.
        m_Position = m_Size - std::clamp(offset, 0, m_Size);
        break;
    default: break;
    }
    return m_Position;
}

// Moves the contents to a new block of the given size, negative sizes counting as 0. Bytes beyond
// the old contents are zero. On false the buffer is exactly as before, because the old block is
// freed only after the copy.
bool IBuffer::Resize(int32_t newSize)
{
    // A sound reads the memory where it is: it must not move under it.
    if (m_UseCount > 0) return false;
    newSize = std::max(newSize, 0);
    const uint64_t allocated = static_cast<uint64_t>(newSize) + static_cast<uint64_t>(m_Alignment);
    void* raw = MemoryManager::AllocCleared(allocated, true);
    if (raw == nullptr) return false;
    const auto mask = static_cast<uintptr_t>(m_Alignment - 1);
    // The new block has its own start address, so its data offset is worked out afresh with the
    // constructor's rounding.
    auto* data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + mask) & ~mask);
    const int32_t kept = std::min(m_Size, newSize);
    if (kept > 0) std::memcpy(data, m_pData, static_cast<size_t>(kept));
    UseMemory(raw, allocated, data, newSize);
    return true;
}

// Makes an existing block the buffer's memory without copying, and drops the old contents. On true
// the buffer owns the block; on false the caller still does and has to free it.
bool IBuffer::TakeMemory(uint8_t* block, int32_t size)
{
    if (m_UseCount > 0 || block == nullptr || size < 0) return false;
    // A block whose start does not meet the alignment is refused, since Align rounds offsets and
    // not addresses.
    if ((reinterpret_cast<uintptr_t>(block) & static_cast<uintptr_t>(m_Alignment - 1)) != 0) return false;
    UseMemory(block, static_cast<uint64_t>(size) + 1, block, size);
    return true;
}

void IBuffer::UseMemory(void* raw, uint64_t allocated, uint8_t* data, int32_t size)
{
    // Data still needed from the old block must have been copied before this call.
    if (m_OwnsMemory) MemoryManager::Free(m_pRaw);
    m_pRaw = raw;
    m_AllocatedSize = allocated;
    m_pData = data;
    m_OwnsMemory = true;
    m_Size = size;
    // A position that no longer lies inside goes back to the start and not to the end: position 12
    // in a buffer cut to 8 becomes 0. The phase is cleared with it.
    if (m_Position >= size) {
        m_Position = 0;
        m_WrapPhase = 0;
    }
    // Growing does not mark the new bytes as used: 10 used bytes stay 10 when the buffer grows to
    // 40. Shrinking cuts the mark to the new size.
    m_UsedSize = std::min(std::max(m_UsedSize, m_Position), size);
}

// --- raw bytes ---------------------------------------------------------------

int32_t IBuffer::WriteBytes(const void* source, int32_t elementSize, int32_t count)
{
    // The product is formed in 64 bits, so a large element size and count are caught by the limit
    // below instead of overflowing. No alignment is applied to raw bytes.
    const int64_t length = static_cast<int64_t>(elementSize) * count;
    if (source == nullptr || elementSize <= 0 || count <= 0 || length > kMaxSize) return 0;
    const auto* bytes = static_cast<const uint8_t*>(source);
    if (IsWrap()) {
        const int64_t at = Mod(m_Position, m_Size);
        // A wrap buffer accepts more bytes than it holds. Later ones overwrite earlier ones, and
        // the full length is returned.
        StoreWrapped(at, bytes, length);
        m_Position = static_cast<int32_t>(Mod(at + length, m_Size));
        return static_cast<int32_t>(length);
    }
    const int64_t start = std::max(m_Position, 0);
    int64_t n = length;
    if (m_Type == eBuffer_Grow && start + n > m_Size) {
        // Grows to exactly the bytes needed, where WritePlain doubles. If that fails, nothing is
        // written and 0 is returned.
        if (start + n > kMaxSize || !Resize(static_cast<int32_t>(start + n))) return 0;
    }
    if (start >= m_Size) return 0;
    // Other buffers take what fits: with size 10, position 7 and 5 bytes, 3 are written and 3 is
    // returned.
    n = std::min<int64_t>(n, m_Size - start);
    std::memmove(m_pData + start, bytes, static_cast<size_t>(n));
    m_Position = static_cast<int32_t>(start + n);
    RaiseUsed(m_Position);
    return static_cast<int32_t>(n);
}

// The count is taken as bytes, and the element size plays no part. Returns the number of bytes
// delivered, 0 when there is nothing to read.
int32_t IBuffer::ReadBytes(void* destination, int32_t /*elementSize*/, int32_t count)
{
    if (destination == nullptr || count < 1) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    if (IsWrap()) {
        int64_t at = Mod(m_Position, m_Size);
        // A wrap buffer delivers the full count, repeating its contents when the count exceeds its
        // size.
        int64_t left = count;
        while (left > 0) {
            const int64_t piece = std::min<int64_t>(left, m_Size - at);
            std::memcpy(out, m_pData + at, static_cast<size_t>(piece));
            out += piece;
            left -= piece;
            at = Mod(at + piece, m_Size);
        }
        m_Position = static_cast<int32_t>(at);
        return count;
    }
    if (m_Position < 0 || m_Position >= m_Size) return 0;
    // The limit is the buffer's size and not its used size, so bytes that were not yet written can
    // be delivered.
    const int32_t n = std::min(count, m_Size - m_Position);
    std::memcpy(out, m_pData + m_Position, static_cast<size_t>(n));
    m_Position += n;
    return n;
}

int32_t IBuffer::WriteString(const char* text)
{
    if (text == nullptr) return -1;
    // The text is put in a value so that it takes the same route as a typed write. ReadString uses
    // the same scratch value, so neither may run while the other is using it.
    ZVCreateString(&m_Scratch, text);
    const int32_t result = Write(eBuffer_String, &m_Scratch);
    RValue_Release(&m_Scratch);
    // With a plain number in it, the scratch value holds no released string when it is released
    // again later.
    m_Scratch = RValue_Real(0);
    return result;
}

char* IBuffer::ReadString()
{
    Read(eBuffer_String, &m_Scratch);
    char* copy = nullptr;
    // A failed read leaves a number in the scratch value, so the kind check is what turns failure
    // into a null return.
    if (RValue_Kind(&m_Scratch) == VALUE_STRING && m_Scratch.pRefString != nullptr)
        copy = ZVStrDup(m_Scratch.pRefString->Text());
    // Only after the copy has been made, since the text belongs to the string held here.
    RValue_Release(&m_Scratch);
    m_Scratch = RValue_Real(0);
    return copy;
}

// --- copies ------------------------------------------------------------------

int32_t Buffer_CopyMemoryToBuffer(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                                  int32_t count, int32_t destinationOffset, bool grow, bool wrapDestination,
                                  bool wrapSource)
{
    // Returns -1 when nothing can be copied, otherwise the destination offset just after the last
    // byte.
    if (buffer == nullptr || source == nullptr || sourceLength < 1) return -1;
    // A negative count means the full source length. With a wrapping source, a larger count
    // repeats the source.
    int64_t n = count < 0 ? sourceLength : count;
    int64_t from = sourceOffset;
    bool wrapping = false;
    if (wrapSource) {
        from = Mod(from, sourceLength);
        wrapping = from + n > sourceLength;
    } else {
        // An offset past the source's end is moved to its last byte: for 10 bytes, offset 20
        // becomes 9 and leaves one byte to copy.
        from = std::clamp<int64_t>(from, 0, sourceLength - 1);
        n = std::min<int64_t>(n, sourceLength - from);
    }
    int64_t to = destinationOffset;
    if (grow) {
        to = std::max<int64_t>(to, 0);
        if (to + n > buffer->m_Size) {
            if (to + n > kMaxSize) return -1;
            // The source may be the buffer's own memory, which the resize
            // frees: keep a copy of it until the bytes are in.
            const auto* own = static_cast<const uint8_t*>(source);
            const bool inside = own >= buffer->m_pData && own < buffer->m_pData + buffer->m_Size;
            void* keep = nullptr;
            if (inside) {
                keep = MemoryManager::Alloc(static_cast<uint64_t>(sourceLength), false);
                if (keep == nullptr) return -1;
                std::memcpy(keep, source, static_cast<size_t>(sourceLength));
            }
            // Grows to just fit the copy. The inner call then gets the settled offsets with growth
            // and destination wrapping switched off.
            const bool resized = buffer->Resize(static_cast<int32_t>(to + n));
            int32_t end = -1;
            if (resized)
                end = Buffer_CopyMemoryToBuffer(buffer, inside ? keep : source, sourceLength, static_cast<int32_t>(from),
                                                static_cast<int32_t>(n), static_cast<int32_t>(to), false, false,
                                                wrapSource);
            // This has to wait until the inner call has finished reading from the copy.
            MemoryManager::Free(keep);
            return end;
        }
    } else if (buffer->m_Size < 1) {
        return -1;
    } else if (wrapDestination) {
        to = Mod(to, buffer->m_Size);
        // Wrapping at either end sends the copy to the piecewise loop.
        wrapping = wrapping || to + n > buffer->m_Size;
    } else {
        to = std::max<int64_t>(to, 0);
        if (to >= buffer->m_Size) return -1;
        // Only the bytes that fit after the destination offset.
        n = std::min<int64_t>(n, buffer->m_Size - to);
    }
    const auto* src = static_cast<const uint8_t*>(source);
    const int64_t size = buffer->m_Size;
    if (wrapping) {
        int64_t left = n;
        while (left > 0) {
            // Each piece stops at the nearest of three limits. With a destination of 10 at offset
            // 8, a wrapping source of 4 at offset 3 and 5 bytes to copy, the pieces are 1 (source
            // end), 1 (destination end) and 3.
            const int64_t piece = std::min({left, size - to, static_cast<int64_t>(sourceLength) - from});
            // Source and destination may overlap when a buffer is copied onto itself.
            std::memmove(buffer->m_pData + to, src + from, static_cast<size_t>(piece));
            // The mark is raised for every piece, because the offset may return to 0 and the last
            // value alone would not show how far the copy reached.
            buffer->m_UsedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(buffer->m_UsedSize, to + piece), size));
            left -= piece;
            to = Mod(to + piece, size);
            from = Mod(from + piece, sourceLength);
        }
    } else {
        if (n > 0) std::memmove(buffer->m_pData + to, src + from, static_cast<size_t>(n));
        // Not brought back to 0: a straight copy that ends on the last byte returns the buffer's
        // size.
        to += n;
    }
    buffer->m_UsedSize = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(buffer->m_UsedSize, to), size));
    return static_cast<int32_t>(to);
}

// Copies out to plain memory by the same source rules as Buffer_CopyMemoryToBuffer, but returns
// the number of bytes copied and not an end offset. Null pointers, an empty source or no capacity
// give -1.
int32_t Buffer_CopyToMemory(void* block, int32_t capacity, const void* source, int32_t sourceLength, int32_t offset,
                            int32_t count, bool wrapSource)
{
    if (block == nullptr || source == nullptr || sourceLength < 1 || capacity < 1) return -1;
    int64_t n = count < 0 ? sourceLength : count;
    int64_t from = offset;
    bool wrapping = false;
    if (wrapSource) {
        from = Mod(from, sourceLength);
        wrapping = from + n > sourceLength;
    } else {
        from = std::clamp<int64_t>(from, 0, sourceLength - 1);
        n = std::min<int64_t>(n, sourceLength - from);
    }
    // The capacity limits the copy after the source rules have been applied, so a repeating source
    // stops when the block is full.
    n = std::min<int64_t>(n, capacity);
    auto* out = static_cast<uint8_t*>(block);
    const auto* src = static_cast<const uint8_t*>(source);
    if (!wrapping) {
        if (n > 0) std::memcpy(out, src + from, static_cast<size_t>(n));
        return static_cast<int32_t>(n);
    }
    int64_t done = 0;
    while (done < n) {
        const int64_t piece = std::min(n - done, static_cast<int64_t>(sourceLength) - from);
        std::memcpy(out + done, src + from, static_cast<size_t>(piece));
        done += piece;
        // After the first piece the source offset is 0, and each further turn copies up to a full
        // source length.
        from = Mod(from + piece, sourceLength);
    }
    return static_cast<int32_t>(n);
}

void IBuffer::Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destinationOffset)
{
    if (destination == nullptr) return;
    // An empty destination is enlarged whatever its type, so even a fixed buffer of size 0 takes
    // the size of the copy. Offsets are explicit, and the source buffer's position is not used.
    Buffer_CopyMemoryToBuffer(destination, m_pData, m_Size, sourceOffset, count, destinationOffset,
                              destination->m_Type == eBuffer_Grow || destination->m_Size == 0,
                              destination->m_Type == eBuffer_Wrap, m_Type == eBuffer_Wrap);
}

// --- files and memory ---------------------------------------------------------

bool IBuffer::Save(const char* name, int32_t offset, int32_t size)
{
    // The region does not wrap, even for a wrap buffer: what lies past the end is left out of the
    // file.
    const Region r = RegionOf(*this, offset, size);
    return LoadSave_WriteFile(name, m_pData + r.offset, static_cast<int>(r.length));
}

// Returns 1 when the file was loaded and 0 when it was not found, could not be read or did not fit
// in memory.
int32_t IBuffer::Load(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset)
{
    if (name == nullptr) return 0;
    // Web addresses are not files: nothing on the disk is looked at.
    if (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) return 0;
    std::string path;
    // The save area is searched before the bundle, so a saved file hides a bundled one of the same
    // name.
    if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
    else return 0;
    int length = 0;
    void* block = LoadSave_ReadFile(path.c_str(), &length);
    if (block == nullptr) return 0;
    // A whole file into an empty grow buffer (buffer_load's) becomes its
    // memory as it was read, with the zero byte after it: the file is held
    // in memory once, not twice.
    if (sourceOffset == 0 && count < 0 && destinationOffset == 0 && m_Size == 0 && m_Type == eBuffer_Grow &&
        TakeMemory(static_cast<uint8_t*>(block), length)) {
        // Taking the memory keeps an earlier position if it lies inside the new size, so it is
        // sent to the start explicitly.
        m_Position = 0;
        // UseMemory does not count the new bytes as used. Without this, text reads and Decompress
        // would see no data.
        RaiseUsed(length);
        return 1;
    }
    const int32_t loaded = LoadFromMemory(block, length, sourceOffset, count, destinationOffset);
    // On this path the bytes were copied, and the block was not handed over, so it is freed here.
    MemoryManager::Free(block);
    if (loaded == 0)
        DebugConsole->Output("Buffer file %s was not loaded: its %d bytes do not fit in memory\n", name, length);
    return loaded;
}

// Copies from a block that stays the caller's. Returns 0 for a null block or when needed growth
// failed, otherwise 1.
int32_t IBuffer::LoadFromMemory(const void* block, int32_t length, int32_t sourceOffset, int32_t count,
                                int32_t destinationOffset)
{
    if (block == nullptr) return 0;
    const bool grow = m_Type == eBuffer_Grow || m_Size == 0;
    const int32_t end = Buffer_CopyMemoryToBuffer(this, block, length, sourceOffset, count, destinationOffset, grow,
                                                  m_Type == eBuffer_Wrap, false);
    // Only a buffer that had to grow and could not has failed: a copy that
    // finds no room in a fixed buffer is the fixed buffer's rule.
    const int64_t wanted = count < 0 ? int64_t{length} - std::max(sourceOffset, 0) : count;
    // With a block of 100 bytes, source offset 30 and count -1, 70 bytes are wanted. If the buffer
    // still holds only 64 after the copy failed, growing it did not work.
    if (grow && end < 0 && wanted > 0 && int64_t{std::max(destinationOffset, 0)} + wanted > m_Size) return 0;
    return 1;
}

// --- text encodings and digests ------------------------------------------------

void IBuffer::Base64Encode(RValue* result, int32_t offset, int32_t size)
{
    const Region r = RegionOf(*this, offset, size);
    // Four characters for each started group of three bytes, and one for the zero: 10 bytes make 4
    // groups and need 17.
    const uint64_t room = static_cast<uint64_t>((r.length + 2) / 3) * 4 + 1;
    char* text = static_cast<char*>(MemoryManager::Alloc(room, false));
    // The caller's result keeps its earlier value when there is no memory.
    if (text == nullptr) return;
    Base64_Encode(m_pData + r.offset, static_cast<int>(r.length), text);
    RValue_Release(result);
    ZVCreateString(result, text);
    MemoryManager::Free(text);
}

bool IBuffer::Base64Decode(const char* text, int32_t offset, int32_t size)
{
    if (text == nullptr) return false;
    // An upper bound on the decoded size, with some spare: 8 characters give 24 / 4 + 4 = 10
    // bytes.
    const int64_t room = 3 * static_cast<int64_t>(std::strlen(text)) / 4 + 4;
    if (room > kMaxSize) return false;
    // The memory is cleared because the bytes after the decoded ones may be copied into the buffer
    // too.
    auto* block = static_cast<uint8_t*>(MemoryManager::AllocCleared(static_cast<uint64_t>(room), true));
    if (block == nullptr) return false;
    Base64_Decode(text, static_cast<int>(room), block, false);
    // With size -1 the whole block goes in: the decoded bytes and the zero
    // bytes after them.
    Buffer_CopyMemoryToBuffer(this, block, static_cast<int32_t>(room), 0, size, offset,
                              m_Type == eBuffer_Grow || m_Size == 0, m_Type == eBuffer_Wrap, false);
    MemoryManager::Free(block);
    return true;
}

namespace {

// Calls visit on the digested bytes of a region in pieces: a wrap buffer
// goes round from the offset as often as the length asks; others keep to the
// region rule.
template <typename Visit>
void ForEachDigestPiece(const IBuffer& b, int32_t offset, int32_t size, Visit visit)
{
    if (b.m_Size < 1) return;
    if (b.m_Type == eBuffer_Wrap) {
        int64_t at = Mod(offset, b.m_Size);
        int64_t left = size < 0 ? b.m_Size : size;
        while (left > 0) {
            // With size 10, offset 8 and length 5, the digest sees 2 bytes from the end and then 3
            // from the start, in that order.
            const int64_t piece = std::min<int64_t>(left, b.m_Size - at);
            visit(b.m_pData + at, piece);
            left -= piece;
            at = 0;
        }
        return;
    }
    // A length of 0 means no call at all, so the digest is then that of no data.
    const Region r = RegionOf(b, offset, size);
    if (r.length > 0) visit(b.m_pData + r.offset, r.length);
}

} // namespace

void IBuffer::MD5(RValue* result, int32_t offset, int32_t size)
{
    // An empty buffer leaves the result untouched, whereas SHA1 stores the digest of no data in
    // that case.
    if (m_Size < 1) return;
    MD5Context context;
    MD5_Init(&context);
    ForEachDigestPiece(*this, offset, size, [&context](const uint8_t* bytes, int64_t n) {
        // The digest state carries over between pieces, so the result does not depend on how the
        // region was split.
        MD5_Update(&context, bytes, static_cast<uint32_t>(n));
    });
    MD5_Final(&context);
    SetHexText(result, context.digest, 16);
}

void IBuffer::SHA1(RValue* result, int32_t offset, int32_t size)
{
    SHA1Context context;
    SHA1_Init(&context);
    ForEachDigestPiece(*this, offset, size, [&context](const uint8_t* bytes, int64_t n) {
        SHA1_Update(&context, bytes, static_cast<size_t>(n));
    });
    SHA1_Final(&context);
    char text[41];
    // The state is printed as five 32-bit numbers of 8 digits each, highest digit first. Each
    // terminating zero is overwritten by the next number, and the last ends the 40 digits.
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", context.state[i]);
    RValue_Release(result);
    ZVCreateString(result, text);
}

// --- fill ---------------------------------------------------------------------

void IBuffer::Fill(int32_t offset, int32_t size, int32_t type, RValue* value, int32_t stride, bool clearGaps)
{
    // The remainders below divide by the size, so an empty buffer has to leave first.
    if (m_Size < 1) return;
    const Encoded e = Encode(type, value, true);
    if (!e.ok) return;
    // In a wrap buffer the region may be longer than the buffer and then overwrites its own start.
    // Others are clipped to the end below.
    int64_t regionSize = size < 0 ? m_Size : size;
    int64_t at = offset;
    if (IsWrap()) {
        at = Mod(at, m_Size);
    } else {
        if (at < 0 || at >= m_Size) return;
        regionSize = std::min<int64_t>(regionSize, m_Size - at);
    }
    const int64_t a = m_Alignment;
    // A value longer than the stride is cut to it: the string "abc" has 4 bytes, and a stride of 3
    // stores the first 3.
    const int64_t valueLength = stride > 0 ? std::min<int64_t>(e.length, stride) : e.length;
    static const uint8_t kZeros[256] = {};

    // Passes over n bytes, zeroing them if asked, and moves the shared offset along. It leaves the
    // covered count to its caller, which must add n itself.
    auto gap = [&](int64_t n) {
        if (clearGaps) {
            for (int64_t left = n; left > 0;) {
                const int64_t piece = std::min<int64_t>(left, sizeof kZeros);
                StoreWrapped(at, kZeros, piece);
                at = Mod(at + piece, m_Size);
                left -= piece;
            }
        } else {
            // Counted as used all the same.
            for (int64_t left = n; left > 0;) {
                const int64_t piece = std::min<int64_t>(left, m_Size - at);
                RaiseUsed(at + piece);
                at = Mod(at + piece, m_Size);
                left -= piece;
            }
        }
    };

    // With a stride, each step starts a value and the alignment is ignored. Without one, values
    // start only at offsets that are multiples of the alignment, counted from byte 0 and not from
    // the wrap phase.
    bool atPoint = stride > 0 || at % a == 0;
    int64_t covered = 0;
    // With alignment 4, no stride, offset 0, size 10 and a one-byte value, the value goes to 0, 4
    // and 8, with gaps of 3, 3 and 1 bytes between and after.
    while (covered < regionSize) {
        const int64_t left = regionSize - covered;
        // A value is stored whole or not at all. The test for a length above 0 keeps an empty text
        // from looping without progress; it becomes a gap instead.
        if (atPoint && valueLength > 0 && valueLength <= left) {
            StoreWrapped(at, e.bytes, valueLength);
            at = Mod(at + valueLength, m_Size);
            covered += valueLength;
            if (stride > 0) {
                // The last gap is cut at the region's end, so covered does not run past
                // regionSize.
                const int64_t n = std::min(stride - valueLength, regionSize - covered);
                gap(n);
                covered += n;
            } else {
                atPoint = at % a == 0;
            }
            continue;
        }
        // Up to the next placement point, or to the region's end when the
        // value no longer fits (the tail is treated as a gap).
        int64_t n = left;
        if (!atPoint && stride <= 0) {
            // In a wrap buffer of 10 with alignment 4, the next point after 9 would be 12. The
            // limit stops the gap at 10, where the offset returns to 0, an aligned place.
            const int64_t next = std::min<int64_t>((at / a + 1) * a, m_Size);
            n = std::min(next - at, left);
        }
        gap(n);
        covered += n;
        atPoint = stride > 0 || at % a == 0;
    }
}

// --- zlib ---------------------------------------------------------------------------

void* IBuffer::Compress(int32_t offset, int32_t size, int32_t* outSize)
{
    const Region r = RegionOf(*this, offset, size);
    if (r.length <= 0) return nullptr;
    // Leaves room for data that does not shrink: 1000 bytes of input get 1022 bytes of output
    // space.
    const int64_t room = r.length + r.length / 100 + 12;
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(room), false));
    if (out == nullptr) return nullptr;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        MemoryManager::Free(out);
        return nullptr;
    }
    stream.next_in = m_pData + r.offset;
    stream.avail_in = static_cast<uInt>(r.length);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(room);
    // All the input and the whole output block are given at once, so a single call has to finish
    // the stream. Any other status is treated as failure.
    const int status = deflate(&stream, Z_FINISH);
    const auto written = static_cast<int32_t>(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        MemoryManager::Free(out);
        return nullptr;
    }
    // On failure outSize is left as it was. On success the caller owns the returned block.
    if (outSize != nullptr) *outSize = written;
    return out;
}

void* IBuffer::Decompress(int32_t* outSize)
{
    if (outSize != nullptr) *outSize = 0;
    // The compressed data is taken from the start of the buffer up to its used size, whatever the
    // position is.
    if (m_pData == nullptr || m_UsedSize <= 0) return nullptr;
    z_stream stream{};
    int status = inflateInit2(&stream, 15);
    if (status != Z_OK) {
        DebugConsole->Output("inflateInit failed with error:{0}\n");
        return nullptr;
    }
    // The first guess and each later step are twice the input, but at least 8192 bytes: 1000 bytes
    // of input give 8192, and 10000 give 20000.
    const int64_t step = std::max<int64_t>(2 * static_cast<int64_t>(m_UsedSize), 8192);
    int64_t capacity = step;
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), false));
    stream.next_in = m_pData;
    stream.avail_in = static_cast<uInt>(m_UsedSize);
    bool failed = out == nullptr;
    while (!failed) {
        // Set again on each turn, because growing may have moved the block. The bytes already
        // written are skipped.
        stream.next_out = out + stream.total_out;
        stream.avail_out = static_cast<uInt>(capacity - static_cast<int64_t>(stream.total_out));
        status = inflate(&stream, Z_NO_FLUSH);
        // Reaching the end of the stream is the one way to succeed. Full output with an unfinished
        // stream goes round again with more room.
        if (status == Z_STREAM_END) break;
        // Room ran out: grow by a step; anything else (damaged or cut-off
        // data) fails.
        if ((status != Z_OK && status != Z_BUF_ERROR) || stream.avail_out != 0 || capacity + step > kMaxSize) {
            failed = true;
            break;
        }
        capacity += step;
        auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(out, static_cast<uint64_t>(capacity)));
        if (grown == nullptr) {
            // The variable out still holds the earlier block, which the failure branch below
            // frees.
            failed = true;
            break;
        }
        out = grown;
    }
    // Read before inflateEnd closes the stream.
    const auto total = static_cast<int32_t>(stream.total_out);
    inflateEnd(&stream);
    if (failed) {
        DebugConsole->Output("inflate failed with error:{0}\n");
        MemoryManager::Free(out);
        return nullptr;
    }
    if (outSize != nullptr) *outSize = total;
    return out;
}

// --- the fast buffer ------------------------------------------------------------------

int32_t Buffer_Fast::Write(int32_t type, RValue* value)
{
    // Only unsigned bytes are accepted, and other types give -4. Past the end the result is -2.
    // There is no alignment, wrapping or growth, and the used size is not touched.
    if (type != eBuffer_U8) return -4;
    if (m_Position < 0 || m_Position >= m_Size) return -2;
    m_pData[m_Position++] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
    return 0;
}

int32_t Buffer_Fast::Read(int32_t type, RValue* result)
{
    // The result is 0 on failure, and a byte is returned as a real number, where IBuffer::Read
    // gives a 32-bit integer.
    SetResult(result, RValue_Real(0));
    if (type != eBuffer_U8) return -4;
    if (m_Position < 0 || m_Position >= m_Size) return -2;
    *result = RValue_Real(m_pData[m_Position++]);
    return 0;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, RValue* result)
{
    // A bad offset or type sets the result to 0, whereas IBuffer::Peek leaves the result alone for
    // an offset out of range.
    SetResult(result, RValue_Real(0));
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size) *result = RValue_Real(m_pData[offset]);
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, RValue* value)
{
    // Other types and offsets outside the buffer are ignored without an error.
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size)
        m_pData[offset] = static_cast<uint8_t>(Arg_GetInt32(value, 0));
}

// --- the table ---------------------------------------------------------------

BufferTableState g_BufferTable;

namespace {

// Marks a slot that is taken before its buffer is put in.
IBuffer* const kTakenSlot = reinterpret_cast<IBuffer*>(static_cast<uintptr_t>(1));

// Made once and never destroyed, so that a thread allocating a slot while
// the process exits still finds it; the function-local static makes the
// first creation safe when two threads reach it together.
std::recursive_mutex& TableLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

} // namespace

// Only makes sure the lock exists before it is first needed. Calling it again changes nothing.
void Buffer_CreateLock() { TableLock(); }

int32_t Buffer_AllocIndex()
{
    std::lock_guard<std::recursive_mutex> guard(TableLock());
    // The lowest free slot is taken, so the index of a freed buffer is soon used again and may
    // then name a different buffer.
    for (int32_t i = 0; i < Buffer_TableCount; ++i) {
        if (Buffer_Table[i] == nullptr) {
            // From here on the slot no longer looks free, so another allocation cannot return the
            // same index before Buffer_SetSlot fills it.
            Buffer_Table[i] = kTakenSlot;
            return i;
        }
    }
    const int32_t first = Buffer_TableCount;
    // Beyond this the doubled count would not fit in an int32_t.
    if (first > INT32_MAX / 2) return -1;
    const int32_t count = first == 0 ? 32 : first * 2;
    auto* grown = static_cast<IBuffer**>(MemoryManager::ReAlloc(Buffer_Table, sizeof(IBuffer*) * count));
    if (grown == nullptr) return -1;
    Buffer_Table = grown;
    // A free slot is recognised by null, so the added part must be cleared before anyone searches
    // it.
    for (int32_t i = first; i < count; ++i) Buffer_Table[i] = nullptr;
    Buffer_TableCount = count;
    Buffer_Table[first] = kTakenSlot;
    return first;
}

// Takes ownership of the buffer in every case: for an index outside the table it is deleted at
// once.
void Buffer_SetSlot(int32_t index, IBuffer* buffer)
{
    if (index < 0 || index >= Buffer_TableCount) {
        delete buffer;
        return;
    }
    // The mark for a reserved slot is not a real object and must not be deleted. A buffer that was
    // there before is replaced and deleted.
    if (Buffer_Table[index] != kTakenSlot) delete Buffer_Table[index];
    Buffer_Table[index] = buffer;
}

// Gives null for an index outside the table, a free slot and one that is reserved but not yet
// filled.
IBuffer* Buffer_Get(int32_t index)
{
    if (index < 0 || index >= Buffer_TableCount) return nullptr;
    IBuffer* buffer = Buffer_Table[index];
    return buffer == kTakenSlot ? nullptr : buffer;
}

void Buffer_Free(int32_t index)
{
    if (index < 0 || index >= Buffer_TableCount) return;
    // Also gives back a slot that was reserved and never filled, which Buffer_Create relies on for
    // an unknown type.
    if (Buffer_Table[index] != kTakenSlot) delete Buffer_Table[index];
    Buffer_Table[index] = nullptr;
}

void Buffer_FreeAll()
{
    // The table keeps its length, and its slots can be handed out again.
    for (int32_t i = 0; i < Buffer_TableCount; ++i) Buffer_Free(i);
}

void Buffer_ResetTable()
{
    // The buffers go first, because freeing the array alone would lose the pointers to them.
    Buffer_FreeAll();
    std::lock_guard<std::recursive_mutex> guard(TableLock());
    MemoryManager::Free(Buffer_Table);
    Buffer_Table = nullptr;
    Buffer_TableCount = 0;
}

void BufferTableState::Reset()
{
    Buffer_ResetTable();
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment)
{
    // The slot is reserved before the buffer is built, so running out of indices costs no
    // allocation.
    const int32_t index = Buffer_AllocIndex();
    if (index < 0) return -1;
    IBuffer* buffer = nullptr;
    switch (type) {
    case eBuffer_Fixed:
    case eBuffer_Grow:
    case eBuffer_Wrap:
    case eBuffer_VBuffer: buffer = new Buffer_Standard(size, type, alignment); break;
    case eBuffer_Fast: buffer = new Buffer_Fast(size, alignment); break;
    default:
        // Without this the reserved slot would stay taken with no buffer in it.
        Buffer_Free(index);
        ZVError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                "buffer_vbuffer");
        return -1;
    }
    Buffer_SetSlot(index, buffer);
    return index;
}

// Wraps existing memory in a fixed buffer and returns its index. With ownsMemory set, the block is
// no longer the caller's even on failure, since it is freed when no index is left.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool ownsMemory)
{
    const int32_t index = Buffer_AllocIndex();
    if (index < 0) {
        if (ownsMemory) MemoryManager::Free(memory);
        return -1;
    }
    Buffer_SetSlot(index, new Buffer_Standard(memory, size, eBuffer_Fixed, ownsMemory));
    return index;
}

// Returns what the buffer's Write returns, or -1 for an index without a buffer. The value is
// copied because Write takes a pointer that is not const.
extern "C" int32_t ZVTESL_BUFFER_Write(int32_t index, int32_t type, const RValue& value)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        ZVError("Illegal Buffer Index %d", index);
        return -1;
    }
    // Write only reads the value.
    RValue argument = value;
    return buffer->Write(type, &argument);
}

// Numbers are not converted to text, and anything but a string gives null. The pointer belongs to
// the value's string, so it must not be freed or kept longer than that string.
const char* RValue_GetCString(const RValue* value)
{
    if (value == nullptr || RValue_Kind(value) != VALUE_STRING || value->pRefString == nullptr) return nullptr;
    return value->pRefString->Text();
}
