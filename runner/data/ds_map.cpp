#include "runner/data/ds_map.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "runner/data/ds_compare.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"

namespace {

constexpr int32_t kMapVersionFirst = 401;
constexpr int32_t kMapVersion = 402;
constexpr int32_t kNetEventMapBuckets = 8;
constexpr const char* kMissing = "Data structure with index does not exist.";

int32_t HashKey(const RValue* key) { return static_cast<int32_t>(HashRValue(key)); }

RValue TextValue(const char* text)
{
    RValue v = RValue_Undefined();
    ZVCreateString(&v, text);
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// Elements

CDS_MapElement::CDS_MapElement(const RValue* key, const RValue* value)
{
    m_key = RValue_Unset();
    m_value = RValue_Unset();
    RValue_Copy(&m_key, key);
    RValue_Copy(&m_value, value);
}

void CDS_MapElement::Clear()
{
    RValue_Release(&m_key);
    RValue_Release(&m_value);
}

// ---------------------------------------------------------------------------
// The map

namespace {

uint64_t NextSerial()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

CDS_Map::CDS_Map(int32_t buckets) : m_serial(NextSerial()), m_hash(buckets > 0 ? buckets : 256) {}

CDS_Map::~CDS_Map() { Clear(); }

void CDS_Map::Delete(CDS_Map* map) { delete map; }

CDS_Map::Hash::Node* CDS_Map::FindNode(const RValue* key) const
{
    const int32_t hash = HashKey(key);
    for (Hash::Node* n = m_hash.BucketHead(hash & (m_hash.BucketCount() - 1)); n != nullptr; n = n->next)
        if (n->key == hash && ZVCompareVal(&n->value->m_key, key, DS_Precision) == 0) return n;
    return nullptr;
}

CDS_MapElement* CDS_Map::FindElement(const RValue* key) const
{
    Hash::Node* n = FindNode(key);
    return n != nullptr ? n->value : nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    if (FindNode(key) != nullptr) return false;
    m_hash.Insert(HashKey(key), new CDS_MapElement(key, value));
    return true;
}

int32_t CDS_Map::AddText(const char* key, double real, const char* text)
{
    RValue k = TextValue(key);
    RValue v = text != nullptr ? TextValue(text) : RValue_Real(real);
    const bool added = Add(&k, &v);
    RValue_Release(&k);
    RValue_Release(&v);
    return added ? 1 : 0;
}

bool CDS_Map::Replace(const RValue* key, const RValue* value, RValue* previous)
{
    CDS_MapElement* e = FindElement(key);
    if (e == nullptr) {
        if (previous != nullptr) RValue_Assign(previous, value);
        Add(key, value);
        return false;
    }
    if (previous != nullptr) RValue_Assign(previous, &e->m_value);
    // The new key hashes as the old one (it compared equal within its
    // bucket's hash), so the node stays where it is.
    RValue_Assign(&e->m_key, key);
    RValue_Assign(&e->m_value, value);
    return true;
}

bool CDS_Map::Set(const RValue* key, const RValue* value)
{
    if (CDS_MapElement* e = FindElement(key)) {
        RValue_Assign(&e->m_value, value);
        return true;
    }
    Add(key, value);
    return false;
}

bool CDS_Map::Remove(const RValue* key)
{
    Hash::Node* n = FindNode(key);
    if (n == nullptr) return false;
    m_hash.DeleteNode(n);
    return true;
}

void CDS_Map::Clear()
{
    DS_AutoMutex lock;
    if (m_clearing) return;
    m_clearing = true;
    ForEach([](CDS_MapElement* e) {
        DS_DestroyMarked(&e->m_value);
        e->Clear();
    });
    m_hash.Clear();
    m_clearing = false;
}

void CDS_Map::Assign(const CDS_Map* source)
{
    if (source == this) return;
    m_hash.Clear();
    if (source == nullptr) return;
    // The copies name the source's nested containers as plain numbers: only
    // the source owns (and destroys) them.
    source->ForEach([this](const CDS_MapElement* e) {
        RValue value = RValue_Unset();
        RValue_Copy(&value, &e->m_value);
        value.kind &= ~DS_KIND_TOP_BYTE;
        m_hash.Insert(HashKey(&e->m_key), new CDS_MapElement(&e->m_key, &value));
        RValue_Release(&value);
    });
}

CDS_MapElement* CDS_Map::FindFirst() const
{
    for (int32_t b = 0; b < m_hash.BucketCount(); ++b)
        if (Hash::Node* n = m_hash.BucketHead(b)) return n->value;
    return nullptr;
}

CDS_MapElement* CDS_Map::FindLast() const
{
    CDS_MapElement* last = nullptr;
    for (int32_t b = m_hash.BucketCount() - 1; b >= 0 && last == nullptr; --b)
        for (Hash::Node* n = m_hash.BucketHead(b); n != nullptr; n = n->next) last = n->value;
    return last;
}

CDS_MapElement* CDS_Map::FindNext(const RValue* key) const
{
    bool found = false;
    CDS_MapElement* next = nullptr;
    for (int32_t b = 0; b < m_hash.BucketCount() && next == nullptr; ++b) {
        for (Hash::Node* n = m_hash.BucketHead(b); n != nullptr; n = n->next) {
            if (found) {
                next = n->value;
                break;
            }
            found = ZVCompareVal(key, &n->value->m_key, DS_Precision) == 0;
        }
    }
    return next;
}

CDS_MapElement* CDS_Map::FindPrevious(const RValue* key) const
{
    CDS_MapElement* previous = nullptr;
    for (int32_t b = 0; b < m_hash.BucketCount(); ++b) {
        for (Hash::Node* n = m_hash.BucketHead(b); n != nullptr; n = n->next) {
            if (ZVCompareVal(key, &n->value->m_key, DS_Precision) == 0) return previous;
            previous = n->value;
        }
    }
    return nullptr;
}

void CDS_Map::WriteToString(RValue* result) const
{
    CStream stream;
    stream.WriteInteger(kMapVersion);
    stream.WriteInteger(Size());
    ForEach([&stream](const CDS_MapElement* e) {
        WriteValue(&stream, &e->m_key);
        WriteValue(&stream, &e->m_value);
    });
    DS_StreamToText(result, &stream);
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsSeparator(char c) { return c == ':' || c == ','; }

// The token that starts at `at`: up to the next separator or the end.
size_t TokenEnd(const char* text, size_t at)
{
    while (text[at] != '\0' && !IsSeparator(text[at])) ++at;
    return at;
}

// A text token: two hexadecimal digits per byte; an odd last digit is
// dropped and a byte that is not a digit counts as 0 (a zero byte ends the
// text).
RValue DecodeHexToken(const char* text, size_t begin, size_t end)
{
    std::string bytes;
    for (size_t i = begin; i + 1 < end; i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        bytes.push_back(static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
    }
    return TextValue(bytes.c_str());
}

// A number token: the double's bits, most significant digit first. Only the
// first 16 digits count; a shorter token is the number its digits spell.
RValue DecodeNumberToken(const char* text, size_t begin, size_t end)
{
    uint64_t bits = 0;
    for (size_t i = begin; i < end && i < begin + 16; ++i) {
        const int d = HexDigit(text[i]);
        bits = bits << 4 | static_cast<uint64_t>(d < 0 ? 0 : d);
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return RValue_Real(d);
}

} // namespace

void CDS_Map::ReadLegacy(const char* text)
{
    size_t at = 0;
    while (text[at] >= '0' && text[at] <= '3' && text[at + 1] == ':') {
        const int flags = text[at] - '0';
        const size_t keyBegin = at + 2, keyEnd = TokenEnd(text, keyBegin);
        if (text[keyEnd] == '\0') return;  // an entry without its value
        const size_t valueBegin = keyEnd + 1, valueEnd = TokenEnd(text, valueBegin);
        RValue key = (flags & 1) != 0 ? DecodeHexToken(text, keyBegin, keyEnd)
                                       : DecodeNumberToken(text, keyBegin, keyEnd);
        RValue value = (flags & 2) != 0 ? DecodeHexToken(text, valueBegin, valueEnd)
                                        : DecodeNumberToken(text, valueBegin, valueEnd);
        // Legacy entries are appended as they come, repeated keys included.
        m_hash.Insert(HashKey(&key), new CDS_MapElement(&key, &value));
        RValue_Release(&key);
        RValue_Release(&value);
        if (text[valueEnd] == '\0') return;
        at = valueEnd + 1;
    }
}

bool CDS_Map::ReadFromString(const char* text)
{
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    if (text[1] == ':') {
        ReadLegacy(text);
        return true;
    }
    CStream stream;
    stream.FromHex(text);
    const int32_t version = stream.ReadInteger();
    if (version != kMapVersionFirst && version != kMapVersion) return false;
    const int32_t count = stream.ReadInteger();
    RValue key = RValue_Undefined(), value = RValue_Undefined();
    for (int32_t i = 0; i < count; ++i) {
        // Past the end every entry reads as 0 -> 0, which only the first
        // of them adds: a damaged count stops there.
        const bool atEnd = stream.data == nullptr || stream.position >= stream.size;
        ReadValue(&key, &stream, kDsRecordCurrent);
        ReadValue(&value, &stream, kDsRecordCurrent);
        Add(&key, &value);
        if (atEnd) break;
    }
    RValue_Release(&key);
    RValue_Release(&value);
    return true;
}

// ---------------------------------------------------------------------------
// Map-building routines

namespace {

// Places a map in a new slot of the table; the lock is held.
int32_t PlaceMap(CDS_Map* map)
{
    const int32_t index = g_DsTables.maps.AllocIndex();
    g_DsTables.maps.Place(index, map);
    return index;
}

CDS_Map* MapOrReport(int32_t index)
{
    CDS_Map* map = g_DsTables.maps.Get(index);
    if (map == nullptr) Error_Report(kMissing, false);
    return map;
}

// The caller holds the lock while a value of its own shares a text with the
// map's copy: text counts change only under the lock.
void AddUnderLock(int32_t index, const char* key, const RValue& value)
{
    DS_AutoMutex lock;
    CDS_Map* map = MapOrReport(index);
    if (map == nullptr) return;
    RValue k = TextValue(key);
    map->Add(&k, &value);
    RValue_Release(&k);
}

} // namespace

int32_t DsMap_Create()
{
    DS_AutoMutex lock;
    return PlaceMap(new CDS_Map());
}

int32_t DsMap_CreateFromPairs(int32_t n, const DsMapPair* pairs)
{
    // No other thread can see the map until it is in the table.
    auto* map = new CDS_Map();
    for (int32_t i = 0; i < n; ++i) map->AddText(pairs[i].key, pairs[i].real, pairs[i].text);
    DS_AutoMutex lock;
    return PlaceMap(map);
}

void DsMap_AddInt(int32_t index, const char* key, int32_t value)
{
    AddUnderLock(index, key, RValue_Real(value));
}

void DsMap_AddReal(int32_t index, const char* key, double value) { AddUnderLock(index, key, RValue_Real(value)); }

void DsMap_AddString(int32_t index, const char* key, const char* value)
{
    DS_AutoMutex lock;
    RValue v = TextValue(value);
    AddUnderLock(index, key, v);
    RValue_Release(&v);
}

void DsMap_AddPointer(int32_t index, const char* key, void* value)
{
    RValue v = RValue_Undefined();
    v.kind = VALUE_PTR;
    v.ptr = value;
    AddUnderLock(index, key, v);
}

CDS_Map* DsMap_Get(int32_t index)
{
    DS_AutoMutex lock;
    // Slots past the count are always empty.
    return g_DsTables.maps.Get(index);
}

bool DsMap_TryAddReal(int32_t index, const char* key, double value)
{
    if (key == nullptr) return false;
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr) return false;
    map->AddText(key, value, nullptr);
    return true;
}

void DsMap_Free(int32_t index)
{
    DS_AutoMutex lock;
    CDS_Map* map = g_DsTables.maps.Take(index);
    if (map == nullptr) {
        Error_Report(kMissing, false);
        return;
    }
    CDS_Map::Delete(map);
}

uint64_t DsMap_Serial(int32_t index)
{
    DS_AutoMutex lock;
    const CDS_Map* map = g_DsTables.maps.Get(index);
    return map != nullptr ? map->m_serial : 0;
}

bool DsMap_FreeIfSame(int32_t index, uint64_t serial)
{
    DS_AutoMutex lock;
    const CDS_Map* map = g_DsTables.maps.Get(index);
    if (map == nullptr || map->m_serial != serial) return false;
    CDS_Map::Delete(g_DsTables.maps.Take(index));
    return true;
}

namespace {

CDS_Map* NetEventMap()
{
    CDS_Map* map = g_DsTables.maps.Get(g_DsTables.netEventMap);
    if (map == nullptr) {
        map = new CDS_Map(kNetEventMapBuckets);
        g_DsTables.netEventMap = PlaceMap(map);
    }
    return map;
}

} // namespace

bool NetEventMap_AddReal(const char* key, double value)
{
    DS_AutoMutex lock;
    return NetEventMap()->AddText(key, value, nullptr) != 0;
}

bool NetEventMap_AddString(const char* ip)
{
    DS_AutoMutex lock;
    return NetEventMap()->AddText("ip", 0.0, ip) != 0;
}

int32_t ZVTESL_ds_map_add(int32_t index, RValue* key, RValue* value)
{
    DS_AutoMutex lock;
    CDS_Map* map = g_DsTables.maps.Get(index);
    if (map == nullptr) {
        ZVError("Data structure with index %d, does not exist", index);
        return 0;
    }
    return map->Add(key, value) ? 1 : 0;
}

void DsMap_FindReal(const CDS_Map* map, const char* key, float* out)
{
    if (map == nullptr || key == nullptr || out == nullptr) return;
    RValue k = TextValue(key);
    const CDS_MapElement* e = map->FindElement(&k);
    RValue_Release(&k);
    if (e == nullptr) return;
    double v;
    // A value that is not a number leaves the field as it is.
    switch (e->m_value.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        v = e->m_value.val;
        break;
    case VALUE_INT32:
        v = e->m_value.v32;
        break;
    case VALUE_INT64:
        v = static_cast<double>(e->m_value.v64);
        break;
    default:
        return;
    }
    constexpr double kFloatMax = 3.4028234663852886e38;
    *out = v > kFloatMax ? HUGE_VALF : v < -kFloatMax ? -HUGE_VALF : static_cast<float>(v);
}
