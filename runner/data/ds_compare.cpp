#include "runner/data/ds_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/console.h"
#include "runner/foundation/digest.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"

namespace {

// The sign of x - y without the overflow of the subtraction.
int32_t Order(int64_t x, int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

// Within the precision is equal; a NaN difference orders after.
int32_t WithinEpsilon(double d, double epsilon)
{
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

bool IsRealOrBool(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_BOOL; }

int32_t CompareText(const RValue* a, const RValue* b)
{
    const RefString* x = a->pRefString;
    const RefString* y = b->pRefString;
    if (x == nullptr || y == nullptr) return 1;
    const char* s = x->m_thing;
    const char* t = y->m_thing;
    if (s == nullptr || t == nullptr) {
        const char* present = s != nullptr ? s : t;
        return present == nullptr || *present == '\0' ? 0 : 1;
    }
    return Order(std::strcmp(s, t), 0);  // strcmp compares as unsigned bytes
}

} // namespace

int32_t ZVCompareVal(const RValue* a, const RValue* b, double epsilon)
{
    const uint32_t ka = a->kind & KIND_MASK;
    const uint32_t kb = b->kind & KIND_MASK;
    if (IsRealOrBool(ka) && IsRealOrBool(kb)) return WithinEpsilon(a->val - b->val, epsilon);
    if (ka == VALUE_REAL && kb == VALUE_INT32)
        return WithinEpsilon(static_cast<float>(a->val) - static_cast<float>(b->v32), epsilon);
    if (ka == VALUE_INT32 && kb == VALUE_REAL)
        return WithinEpsilon(static_cast<float>(a->v32) - static_cast<float>(b->val), epsilon);
    if (IsRealOrBool(ka) && kb == VALUE_INT64) {
        const double t = std::trunc(a->val);
        if (!(std::fabs(t) < 9.2e18)) return t < 0 ? -1 : 1;
        return Order(static_cast<int64_t>(t), b->v64);
    }
    if (ka == VALUE_INT64 && IsRealOrBool(kb)) {
        const double t = std::trunc(b->val);
        if (!(std::fabs(t) < 9.2e18)) return t < 0 ? 1 : -1;
        return Order(a->v64, static_cast<int64_t>(t));
    }
    // Integers order by value: a difference that would wrap in 32 bits does
    // not turn the order round.
    auto trunc32 = [](double d) {
        const double t = std::trunc(d);
        return std::fabs(t) < 2147483648.0 ? static_cast<int32_t>(t) : 0;
    };
    if (ka == VALUE_BOOL && kb == VALUE_INT32) return Order(trunc32(a->val), b->v32);
    if (ka == VALUE_INT32 && kb == VALUE_BOOL) return Order(a->v32, trunc32(b->val));
    if (ka == VALUE_INT32 && kb == VALUE_INT32) return Order(a->v32, b->v32);
    if (ka == VALUE_INT32 && kb == VALUE_INT64) return Order(a->v32, b->v64);
    if (ka == VALUE_INT64 && kb == VALUE_INT32) return Order(a->v64, b->v32);
    if (ka == VALUE_INT64 && kb == VALUE_INT64) return Order(a->v64, b->v64);
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;
    if (ka == VALUE_STRING && kb == VALUE_STRING) return CompareText(a, b);
    if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return a->pArray == b->pArray ? 0 : 1;
    if (ka == VALUE_PTR && kb == VALUE_PTR) {
        const auto x = reinterpret_cast<uintptr_t>(a->ptr), y = reinterpret_cast<uintptr_t>(b->ptr);
        return x == y ? 0 : (x < y ? 1 : -1);
    }
    return ka == VALUE_REAL ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Nesting marks and the key hash

int32_t DS_MarkedIndex(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_PTR:
    case VALUE_STRING:
    case VALUE_UNDEFINED: return INT32_RValue(value);
    default: return -1;  // a mark on an object or vector names nothing
    }
}

namespace {

// The same CRC-32 as CRC32_Update (reflected, polynomial 0xEDB88320), eight
// bytes a step through eight tables ("slicing by 8"): every key is hashed on
// every search, so the byte-at-a-time loop was most of a number key's find.
struct Crc32Tables {
    uint32_t t[8][256];
};

constexpr Crc32Tables MakeCrc32Tables()
{
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int round = 0; round < 8; ++round) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        tables.t[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFF];
    return tables;
}

constexpr Crc32Tables kCrc32 = MakeCrc32Tables();
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the eight-byte step reads little-endian words");

uint32_t HashBytes(const void* bytes, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (; count >= 8; count -= 8, p += 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;  // the bytes as read on a little-endian machine
        crc = kCrc32.t[7][lo & 0xFF] ^ kCrc32.t[6][(lo >> 8) & 0xFF] ^ kCrc32.t[5][(lo >> 16) & 0xFF] ^
              kCrc32.t[4][lo >> 24] ^ kCrc32.t[3][hi & 0xFF] ^ kCrc32.t[2][(hi >> 8) & 0xFF] ^
              kCrc32.t[1][(hi >> 16) & 0xFF] ^ kCrc32.t[0][hi >> 24];
    }
    for (; count > 0; --count, ++p) crc = (crc >> 8) ^ kCrc32.t[0][(crc ^ *p) & 0xFF];
    return crc;
}

uint32_t HashDouble(double d) { return HashBytes(&d, sizeof d); }

} // namespace

uint32_t HashRValue(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_STRING: {
        const RefString* record = value->pRefString;
        if (record == nullptr || record->m_thing == nullptr) return 0xFFFFFFFFu;
        return HashBytes(record->m_thing, std::strlen(record->m_thing));
    }
    case VALUE_REAL: return HashDouble(value->val);
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR: return HashBytes(&value->v64, sizeof value->v64);
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return 0;
    default:
        // int32, int64 and bool hash as the number they equal; a kind that
        // has no number is the conversion's fatal error.
        return HashDouble(REAL_RValue_Ex(value));
    }
}

// ---------------------------------------------------------------------------
// Grid cell arithmetic

namespace {

constexpr size_t kJoinedTextMax = 1023;

double AsNumber(const RValue* v) { return (v->kind & KIND_MASK) == VALUE_REAL ? v->val : REAL_RValue_Ex(v); }

const char* TextOf(const RValue* v)
{
    return v->pRefString != nullptr && v->pRefString->m_thing != nullptr ? v->pRefString->m_thing : "";
}

// The length of a cut of at most max bytes that does not split a UTF-8
// character.
size_t Utf8Cut(const char* text, size_t length, size_t max)
{
    if (length <= max) return length;
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    return cut;
}

} // namespace

int32_t DS_CombineValue(int32_t op, RValue* cell, const RValue* value)
{
    const bool cellText = cell->kind == VALUE_STRING, valueText = value->kind == VALUE_STRING;
    switch (op) {
    case 1: RValue_Assign(cell, value); break;
    case 2:
        if (cellText && valueText) {
            // The joined text keeps at most 1023 bytes, cut between
            // characters.
            char joined[kJoinedTextMax + 1];
            const char* a = TextOf(cell);
            const char* b = TextOf(value);
            const size_t la = Utf8Cut(a, std::strlen(a), kJoinedTextMax);
            std::memcpy(joined, a, la);
            const size_t lb = Utf8Cut(b, std::strlen(b), kJoinedTextMax - la);
            std::memcpy(joined + la, b, lb);
            joined[la + lb] = '\0';
            ZVCreateString(cell, joined);
        } else if (!cellText && !valueText) {
            const double sum = AsNumber(cell) + AsNumber(value);
            RValue_Release(cell);
            *cell = RValue_Real(sum);
        } else {
            RValue_Assign(cell, value);
        }
        break;
    case 3:
        if (!cellText && !valueText) {
            const double product = AsNumber(cell) * AsNumber(value);
            RValue_Release(cell);
            *cell = RValue_Real(product);
        }
        break;
    default: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Value records

namespace {

// Arrays in a written or read text nest at most this deep; deeper arrays are
// written and read with no rows. Arrays can hold themselves, and a read text
// is untrusted.
constexpr int kMaxArrayDepth = 64;

void WriteValueAt(CStream* stream, const RValue* value, int depth)
{
    stream->WriteInteger(static_cast<int32_t>(value->kind));
    switch (value->kind) {
    case VALUE_REAL:
    case VALUE_BOOL: stream->WriteReal(value->val); break;
    case VALUE_STRING:
        stream->WriteString(value->pRefString != nullptr ? value->pRefString->m_thing : nullptr);
        break;
    case VALUE_ARRAY: {
        const RValueArray* array = value->pArray;
        if (array == nullptr || depth >= kMaxArrayDepth) {
            stream->WriteInteger(0);
            break;
        }
        stream->WriteInteger(array->m_rowCount);
        for (int32_t r = 0; r < array->m_rowCount; ++r) {
            const RValueArrayRow& row = array->m_rows[r];
            const int32_t length = row.m_values != nullptr ? row.m_length : 0;
            stream->WriteInteger(length);
            for (int32_t i = 0; i < length; ++i) WriteValueAt(stream, &row.m_values[i], depth + 1);
        }
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64: stream->WriteInt64(value->v64); break;
    case VALUE_INT32: stream->WriteInteger(value->v32); break;
    case VALUE_UNDEFINED: break;
    default:
        DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(value->kind));
        break;
    }
}

int64_t BytesLeft(const CStream* stream)
{
    if (stream->data == nullptr || stream->position >= stream->size) return 0;
    return stream->size - stream->position;
}

// A count read from the stream, held to what the bytes left can hold when
// each item takes at least itemBytes: a damaged or hostile count allocates
// no more than the text could fill. Past the end it is 0.
int32_t BoundedCount(const CStream* stream, int32_t count, int64_t itemBytes)
{
    if (count <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(count, BytesLeft(stream) / itemBytes));
}

constexpr int64_t kMinRecordBytes = 4;  // a kind word alone

void ReadString(RValue* value, CStream* stream)
{
    char* text = nullptr;
    stream->ReadString(text);
    ZVCreateString(value, text != nullptr ? text : "");
    MemoryManager::Free(text);
}

void ReadValueAt(RValue* value, CStream* stream, int32_t mode, int depth);

void ReadArray(RValue* value, CStream* stream, int32_t mode, int depth)
{
    RValueArray* array = Array_Create(value);
    const int32_t rows = BoundedCount(stream, stream->ReadInteger(), 4);
    if (rows == 0 || depth >= kMaxArrayDepth) return;
    array->m_rows = static_cast<RValueArrayRow*>(
        MemoryManager::AllocCleared(static_cast<uint64_t>(rows) * sizeof(RValueArrayRow), true));
    if (array->m_rows == nullptr) return;
    array->m_rowCount = rows;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t length = BoundedCount(stream, stream->ReadInteger(), kMinRecordBytes);
        if (length == 0) continue;
        auto* values = static_cast<RValue*>(
            MemoryManager::AllocCleared(static_cast<uint64_t>(length) * sizeof(RValue), true));
        if (values == nullptr) continue;
        array->m_rows[r].m_values = values;
        array->m_rows[r].m_length = length;
        for (int32_t i = 0; i < length; ++i) ReadValueAt(&values[i], stream, mode, depth + 1);
    }
}

void ReadValueAt(RValue* value, CStream* stream, int32_t mode, int depth)
{
    RValue_Release(value);
    const auto kind = static_cast<uint32_t>(stream->ReadInteger());
    if (mode == kDsRecordLegacy) {
        const double number = stream->ReadReal();
        char* text = nullptr;
        stream->ReadString(text);
        if (kind == VALUE_STRING)
            ZVCreateString(value, text != nullptr ? text : "");
        else
            *value = RValue_Real(number);
        MemoryManager::Free(text);
        return;
    }
    switch (kind) {
    case VALUE_REAL: *value = RValue_Real(stream->ReadReal()); return;
    case VALUE_STRING: ReadString(value, stream); return;
    case VALUE_ARRAY: ReadArray(value, stream, mode, depth); return;
    default: break;
    }
    if (mode == kDsRecordFirst) {
        // First-version records carry no payload for other kinds. Only kinds
        // whose empty payload means something stay; a mark or an object
        // without its object would otherwise come from a text.
        if (kind == VALUE_PTR || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) value->kind = kind;
        return;
    }
    switch (kind) {
    case VALUE_BOOL:
        value->val = stream->ReadReal();
        value->kind = VALUE_BOOL;
        return;
    case VALUE_PTR:
    case VALUE_INT64:
        value->v64 = stream->ReadInt64();
        value->kind = kind;
        return;
    case VALUE_INT32: *value = RValue_Int32(stream->ReadInteger()); return;
    case VALUE_UNDEFINED: return;
    default:
        DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int>(kind));
        return;
    }
}

} // namespace

void WriteValue(CStream* stream, const RValue* value) { WriteValueAt(stream, value, 0); }

void ReadValue(RValue* value, CStream* stream, int32_t mode) { ReadValueAt(value, stream, mode, 0); }

int64_t DS_StreamBytesLeft(const CStream* stream) { return BytesLeft(stream); }

void DS_StreamToText(RValue* result, const CStream* stream)
{
    char* text = nullptr;
    stream->ToHex(text);
    ZVCreateString(result, text != nullptr ? text : "");
    MemoryManager::Free(text);
}

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DS_Precision = std::fabs(Arg_GetReal(args, 0));
}
