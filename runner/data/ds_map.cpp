#include "runner/data/ds_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runner/data/ds_compare.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/byte_stream.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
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

namespace {

// Up to this many entries a map is one ordered list, searched in full.
constexpr int32_t kCompactEntries = 8;

bool IsNumberKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_BOOL || kind == VALUE_INT32 || kind == VALUE_INT64;
}

double NumberOf(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return static_cast<double>(v->v64);
    default: return v->val;
    }
}

// A boolean compares with a 32-bit integer through its truncation, which
// reads as 0 outside 32 bits (a NaN too): such a key can match far from its
// number.
bool IsOddKey(const RValue* v)
{
    return (v->kind & KIND_MASK) == VALUE_BOOL && !(std::fabs(std::trunc(v->val)) < 2147483648.0);
}

// A hash with more entries than this has its text keys found by their bytes.
constexpr uint32_t kLongRun = 16;

// Whether a stored key compares equal to the key searched for: the common
// kinds here, the rest through the comparison itself (identical results).
inline bool KeysEqual(const RValue* stored, const RValue* key)
{
    const uint32_t ks = stored->kind & KIND_MASK, kk = key->kind & KIND_MASK;
    if (ks == VALUE_REAL && kk == VALUE_REAL) return std::fabs(stored->val - key->val) <= DS_Precision;
    if (ks == VALUE_STRING && kk == VALUE_STRING && stored->pRefString == key->pRefString &&
        stored->pRefString != nullptr && stored->pRefString->m_thing != nullptr)
        return true;
    return ZVCompareVal(stored, key, DS_Precision) == 0;
}

// The bytes a text key compares by; false for a text without its record,
// which compares equal to nothing.
inline bool TextBytes(const RValue* key, std::string_view* bytes)
{
    if ((key->kind & KIND_MASK) != VALUE_STRING || key->pRefString == nullptr) return false;
    const char* text = key->pRefString->m_thing;
    *bytes = text != nullptr ? std::string_view(text) : std::string_view();
    return true;
}

uint32_t IndexHome(int32_t hash, int32_t mask)
{
    const uint32_t mixed = static_cast<uint32_t>(hash) * 0x9E3779B1u;
    return (mixed ^ mixed >> 16) & static_cast<uint32_t>(mask);
}

} // namespace

struct CDS_Map::FloodTable : std::unordered_map<std::string_view, Node*> {};

namespace {

struct NumberEntry {
    int32_t hash;
    double number;  // finite
    CDS_Map::Node* node;
    // The node's place in its hash's chain: the entries of one hash take
    // growing orders in chain order (not part of the table's order).
    mutable uint64_t order = 0;
};

// Equal numbers (0 and -0 too) order by node, so every entry is its own.
struct ByHashThenNumber {
    bool operator()(const NumberEntry& a, const NumberEntry& b) const
    {
        if (a.hash != b.hash) return a.hash < b.hash;
        if (a.number != b.number) return a.number < b.number;
        return std::less<const CDS_Map::Node*>()(a.node, b.node);
    }
};

// The number a key is filed by in the number table; false for keys that
// are not numbers. A NaN is filed as an infinity: the search of a finite
// number looks only within a finite reach of it, which no infinity lies in,
// and the entry keeps the key's order in its chain.
bool FiledNumber(const RValue* key, double* number)
{
    if (!IsNumberKind(key->kind & KIND_MASK)) return false;
    *number = NumberOf(key);
    if (std::isnan(*number)) *number = HUGE_VAL;
    return true;
}

// The keys that compare equal from any distance, in two kinds: a 32-bit 0
// and a boolean whose truncation leaves 32 bits (each equals every key of
// the other kind).
constexpr int32_t kFarNone = -1;
constexpr int32_t kFarZero = 0;
constexpr int32_t kFarOdd = 1;

int32_t FarKindOf(const RValue* key)
{
    if ((key->kind & KIND_MASK) == VALUE_INT32 && key->v32 == 0) return kFarZero;
    return IsOddKey(key) ? kFarOdd : kFarNone;
}

struct FarEntry {
    int32_t hash;
    int32_t kind;
    uint64_t order;  // the same as the key's in the number table
    CDS_Map::Node* node;
};

// Orders are unique: the first of a hash and kind is the first in its chain.
struct ByHashKindOrder {
    bool operator()(const FarEntry& a, const FarEntry& b) const
    {
        if (a.hash != b.hash) return a.hash < b.hash;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.order < b.order;
    }
};

// Under an infinite precision two reals or booleans compare equal unless
// one is a NaN or both are the same infinity, and a real and a 32-bit
// integer unless the real is a NaN, from any distance. The stored keys
// fall in classes by kind and by being finite or which infinity: of each
// class, the first in chain (or iteration) order answers for the rest.
constexpr int32_t kLooseRealFinite = 2;  // then + infinity, - infinity
constexpr int32_t kLooseBoolFinite = 5;  // likewise
constexpr int32_t kLooseInt32 = 8;
constexpr int32_t kLooseClasses = 9;

int32_t LooseClassOf(const RValue* key)
{
    const uint32_t kind = key->kind & KIND_MASK;
    if (kind == VALUE_INT32) return kLooseInt32;
    if ((kind != VALUE_REAL && kind != VALUE_BOOL) || std::isnan(key->val)) return kFarNone;
    const int32_t base = kind == VALUE_REAL ? kLooseRealFinite : kLooseBoolFinite;
    return base + (key->val == HUGE_VAL ? 1 : key->val == -HUGE_VAL ? 2 : 0);
}

// The classes whose keys all compare equal to this key under an infinite
// precision, a bit each.
uint32_t LooseSought(const RValue* key)
{
    const uint32_t kind = key->kind & KIND_MASK;
    constexpr uint32_t kReals = 7u << kLooseRealFinite, kBools = 7u << kLooseBoolFinite;
    if (kind == VALUE_INT32) return kReals;
    if ((kind != VALUE_REAL && kind != VALUE_BOOL) || std::isnan(key->val)) return 0;
    uint32_t sought = kReals | kBools | (kind == VALUE_REAL ? 1u << kLooseInt32 : 0u);
    if (key->val == HUGE_VAL) sought &= ~(1u << (kLooseRealFinite + 1) | 1u << (kLooseBoolFinite + 1));
    if (key->val == -HUGE_VAL) sought &= ~(1u << (kLooseRealFinite + 2) | 1u << (kLooseBoolFinite + 2));
    return sought;
}

} // namespace

struct CDS_Map::NumberTable : std::set<NumberEntry, ByHashThenNumber> {};
struct CDS_Map::FarTable : std::set<FarEntry, ByHashKindOrder> {};

int32_t CDS_Map::TextsFoundByBytes() const { return m_flood != nullptr ? static_cast<int32_t>(m_flood->size()) : 0; }

int32_t CDS_Map::NumbersFoundByValue() const
{
    return m_floodNumbers != nullptr ? static_cast<int32_t>(m_floodNumbers->size()) : 0;
}

CDS_Map::CDS_Map(int32_t buckets) : m_serial(NextSerial()), m_mask((buckets > 0 ? buckets : 256) - 1) {}

CDS_Map::~CDS_Map()
{
    // The bucket and index tables go with the map: the clear need not zero
    // them first (a 256-bucket table is 4 KiB a map). The entries are
    // released through the ordered list, which needs neither. A value's
    // release may make them again while the map clears: they go after it.
    auto freeTables = [this] {
        MemoryManager::Free(m_buckets);
        MemoryManager::Free(m_occupied);
        std::free(m_index);
        m_buckets = nullptr;
        m_occupied = nullptr;
        m_index = nullptr;
    };
    freeTables();
    Clear();
    freeTables();
    MemoryManager::Free(m_numbers);
    delete m_flood;
    delete m_floodNumbers;
    delete m_farKeys;
    delete m_looseKeys;
    delete[] m_looseFirst;
}

void CDS_Map::Delete(CDS_Map* map) { delete map; }

// ---------------------------------------------------------------------------
// The ordered list, the buckets and the index

void CDS_Map::Expand()
{
    const uint64_t buckets = static_cast<uint64_t>(m_mask) + 1;
    m_buckets = static_cast<Bucket*>(MemoryManager::AllocCleared(sizeof(Bucket) * buckets, true));
    m_occupied = static_cast<uint64_t*>(MemoryManager::AllocCleared(sizeof(uint64_t) * ((buckets + 63) / 64), true));
    for (Node* n = m_first; n != nullptr; n = n->next) {
        Bucket& b = m_buckets[BucketOf(n)];
        if (b.head == nullptr) {
            b.head = n;
            m_occupied[BucketOf(n) >> 6] |= uint64_t{1} << (BucketOf(n) & 63);
        }
        b.tail = n;
        IndexAdd(n);
    }
}

// An index slot is one word: the first node of a hash in the low 48 bits
// (user addresses on the supported systems fit in them) and the hash's top
// 16 bits above, so that a probe passes other hashes without reading their
// nodes. A half-full table of words is a quarter of the memory of one of
// full records, and on these machines every fresh page of it costs more
// than the work of many adds.
namespace {

constexpr uint64_t kSlotNodeMask = (uint64_t{1} << 48) - 1;

uint64_t SlotTag(int32_t hash) { return static_cast<uint64_t>(static_cast<uint32_t>(hash) >> 16) << 48; }

} // namespace

uint64_t CDS_Map::SlotFor(Node* node)
{
    const auto address = reinterpret_cast<uintptr_t>(node);
    if ((address & ~kSlotNodeMask) != 0) std::abort();  // not on the supported systems
    return SlotTag(node->hash) | address;
}

uint64_t* CDS_Map::IndexFind(int32_t hash) const
{
    if (m_index == nullptr) return nullptr;
    const uint64_t tag = SlotTag(hash);
    for (uint32_t at = IndexHome(hash, m_indexMask);; at = (at + 1) & static_cast<uint32_t>(m_indexMask)) {
        const uint64_t slot = m_index[at];
        if (slot == 0) return nullptr;
        if ((slot & ~kSlotNodeMask) == tag && SlotNode(slot)->hash == hash) return &m_index[at];
    }
}

void CDS_Map::IndexGrow()
{
    uint64_t* old = m_index;
    const int32_t oldSize = old != nullptr ? m_indexMask + 1 : 0;
    const int32_t size = oldSize == 0 ? 32 : oldSize * 2;
    // Straight from the heap: a large table comes as fresh zero pages, which
    // the heap does not clear again, and it is touched only where used.
    m_index = static_cast<uint64_t*>(std::calloc(static_cast<size_t>(size), sizeof(uint64_t)));
    if (m_index == nullptr) throw std::bad_alloc();
    m_indexMask = size - 1;
    for (int32_t i = 0; i < oldSize; ++i) {
        if (old[i] == 0) continue;
        uint32_t at = IndexHome(SlotNode(old[i])->hash, m_indexMask);
        while (m_index[at] != 0) at = (at + 1) & static_cast<uint32_t>(m_indexMask);
        m_index[at] = old[i];
    }
    std::free(old);
}

// A node that goes in after every node of its hash: last of its hash.
void CDS_Map::IndexAdd(Node* node)
{
    node->sameNext = nullptr;
    if (const uint64_t* slot = IndexFind(node->hash)) {
        Node* first = SlotNode(*slot);
        Node* last = first->samePrev;
        node->samePrev = last;
        last->sameNext = node;
        first->samePrev = node;
        ++first->run;
        if (first->flooded) {
            FloodAdd(node);
        } else if (first->run > kLongRun) {
            first->flooded = 1;
            for (Node* n = first; n != nullptr; n = n->sameNext) FloodAdd(n);
        }
        return;
    }
    node->samePrev = node;
    node->run = 1;
    node->flooded = 0;
    if (m_index == nullptr || (m_indexUsed + 1) * 2 > m_indexMask + 1) IndexGrow();
    uint32_t at = IndexHome(node->hash, m_indexMask);
    while (m_index[at] != 0) at = (at + 1) & static_cast<uint32_t>(m_indexMask);
    m_index[at] = SlotFor(node);
    ++m_indexUsed;
}

CDS_Map::Node* CDS_Map::FloodFind(const RValue* key) const
{
    std::string_view bytes;
    // A hash flooded by numbers alone has no text table.
    if (m_flood == nullptr || !TextBytes(key, &bytes)) return nullptr;
    const auto found = m_flood->find(bytes);
    return found != m_flood->end() ? found->second : nullptr;
}

// Nodes go in in chain order: the first of equal texts stays, and a number
// takes the next order unless it is given the one it had.
void CDS_Map::FloodAdd(Node* node, uint64_t order)
{
    double number;
    if (FiledNumber(&node->element.m_key, &number)) {
        if (m_floodNumbers == nullptr) m_floodNumbers = new NumberTable;
        const uint64_t filed = order != 0 ? order : ++m_lastOrder;
        m_floodNumbers->insert(NumberEntry{node->hash, number, node, filed});
        const int32_t far = FarKindOf(&node->element.m_key);
        if (far != kFarNone) {
            if (m_farKeys == nullptr) m_farKeys = new FarTable;
            m_farKeys->insert(FarEntry{node->hash, far, filed, node});
        }
        if (m_looseKeys != nullptr) {
            const int32_t loose = LooseClassOf(&node->element.m_key);
            if (loose != kFarNone) m_looseKeys->insert(FarEntry{node->hash, loose, filed, node});
        }
        return;
    }
    std::string_view bytes;
    if (!TextBytes(&node->element.m_key, &bytes)) return;
    if (m_flood == nullptr) m_flood = new FloodTable;
    m_flood->emplace(bytes, node);
}

// Whether the node's number was filed; its order into `order` when given.
bool CDS_Map::NumberRemove(Node* node, uint64_t* order)
{
    double number;
    if (m_floodNumbers == nullptr || !FiledNumber(&node->element.m_key, &number)) return false;
    const auto found = m_floodNumbers->find(NumberEntry{node->hash, number, node});
    if (found == m_floodNumbers->end()) return false;
    if (order != nullptr) *order = found->order;
    const int32_t far = FarKindOf(&node->element.m_key);
    if (far != kFarNone) m_farKeys->erase(FarEntry{node->hash, far, found->order, node});
    if (m_looseKeys != nullptr) {
        const int32_t loose = LooseClassOf(&node->element.m_key);
        if (loose != kFarNone) m_looseKeys->erase(FarEntry{node->hash, loose, found->order, node});
    }
    m_floodNumbers->erase(found);
    return true;
}

// Before the node leaves its chain or its key changes.
void CDS_Map::FloodRemove(Node* node)
{
    if (NumberRemove(node)) return;
    std::string_view bytes;
    if (!TextBytes(&node->element.m_key, &bytes)) return;
    const auto found = m_flood->find(bytes);
    if (found == m_flood->end() || found->second != node) return;
    m_flood->erase(found);
    if (!m_mayRepeat) return;
    // The next equal text in chain order takes its place.
    for (Node* n = node->sameNext; n != nullptr; n = n->sameNext) {
        std::string_view other;
        if (TextBytes(&n->element.m_key, &other) && other == bytes) {
            m_flood->emplace(other, n);
            return;
        }
    }
}

void CDS_Map::IndexRemove(Node* node)
{
    uint64_t* slot = IndexFind(node->hash);
    Node* const first = SlotNode(*slot);
    if (first->flooded) FloodRemove(node);
    --first->run;
    if (node != first) {
        node->samePrev->sameNext = node->sameNext;
        if (node->sameNext != nullptr) node->sameNext->samePrev = node->samePrev;
        else first->samePrev = node->samePrev;
        return;
    }
    if (Node* next = node->sameNext) {
        next->samePrev = node->samePrev;  // the last node
        next->run = node->run;
        next->flooded = node->flooded;
        *slot = SlotFor(next);
        return;
    }
    // The hash's last node: the slot empties, and the slots behind it that
    // could have sat here move back (linear probing's deletion).
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    uint32_t hole = static_cast<uint32_t>(slot - m_index);
    for (uint32_t at = (hole + 1) & mask; m_index[at] != 0; at = (at + 1) & mask) {
        const uint32_t home = IndexHome(SlotNode(m_index[at])->hash, m_indexMask);
        const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
        if (stays) continue;
        m_index[hole] = m_index[at];
        hole = at;
    }
    m_index[hole] = 0;
    --m_indexUsed;
}

void CDS_Map::NoteKey(const RValue* key, int32_t delta)
{
    switch (key->kind & KIND_MASK) {
    case VALUE_REAL: break;
    case VALUE_INT32: m_int32Keys += delta; break;
    case VALUE_INT64: m_int64Keys += delta; break;
    case VALUE_BOOL:
        m_boolKeys += delta;
        if (IsOddKey(key)) m_oddKeys += delta;
        break;
    default: return;
    }
    m_numbersSorted = false;
    m_looseNoted = false;
    m_walksSinceChange = 0;
}

void CDS_Map::Insert(int32_t hash, const RValue* key, const RValue* value)
{
    if (m_buckets == nullptr && m_count >= kCompactEntries) Expand();
    Node* node = new (NewNodeMemory()) Node(key, value);
    node->hash = hash;
    node->sameNext = nullptr;
    node->samePrev = nullptr;
    const int32_t bucket = hash & m_mask;
    // The node goes after the last node of a bucket at or before its own.
    Node* after = nullptr;
    if (m_buckets == nullptr) {
        after = m_last;
        while (after != nullptr && BucketOf(after) > bucket) after = after->prev;
    } else {
        Bucket& b = m_buckets[bucket];
        if (b.tail != nullptr) {
            after = b.tail;
        } else {
            int32_t word = bucket >> 6;
            uint64_t bits = m_occupied[word] & ((uint64_t{1} << (bucket & 63)) - 1);
            while (bits == 0 && word > 0) bits = m_occupied[--word];
            if (bits != 0) after = m_buckets[word * 64 + 63 - __builtin_clzll(bits)].tail;
            b.head = node;
            m_occupied[bucket >> 6] |= uint64_t{1} << (bucket & 63);
        }
        b.tail = node;
        IndexAdd(node);
    }
    node->prev = after;
    node->next = after != nullptr ? after->next : m_first;
    if (node->next != nullptr) node->next->prev = node;
    else m_last = node;
    if (after != nullptr) after->next = node;
    else m_first = node;
    ++m_count;
    NoteKey(key, 1);
}

void CDS_Map::Unlink(Node* node)
{
    if (m_buckets != nullptr) {
        const int32_t bucket = BucketOf(node);
        Bucket& b = m_buckets[bucket];
        if (b.head == node) b.head = node->next != nullptr && BucketOf(node->next) == bucket ? node->next : nullptr;
        if (b.tail == node) b.tail = node->prev != nullptr && BucketOf(node->prev) == bucket ? node->prev : nullptr;
        if (b.head == nullptr) m_occupied[bucket >> 6] &= ~(uint64_t{1} << (bucket & 63));
        IndexRemove(node);
    }
    if (node->prev != nullptr) node->prev->next = node->next;
    else m_first = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else m_last = node->prev;
    --m_count;
    NoteKey(&node->element.m_key, -1);
    node->~Node();
    FreeNodeMemory(node);
}

// Entries live in blocks of the map's own that hold 8 entries at first and
// twice as many each time up to 512: one allocation for a small map, few
// for a large one. A removed entry's room goes to the next one added; the
// blocks go back when the map is cleared or destroyed.
// The rooms follow the block's header.
struct CDS_Map::NodeBlock {
    NodeBlock* next;
    int32_t capacity;
    int32_t used;
};
static_assert(sizeof(CDS_Map::Node) % alignof(CDS_Map::Node) == 0 && alignof(CDS_Map::Node) <= 16);

void* CDS_Map::NewNodeMemory()
{
    if (m_freeNodes != nullptr) {
        void* room = m_freeNodes;
        m_freeNodes = *static_cast<void**>(room);
        return room;
    }
    NodeBlock* block = m_blocks;
    if (block == nullptr || block->used == block->capacity) {
        const int32_t capacity = block == nullptr ? 8 : std::min(block->capacity * 2, 512);
        auto* fresh = static_cast<NodeBlock*>(
            MemoryManager::Alloc(sizeof(NodeBlock) + sizeof(Node) * static_cast<size_t>(capacity), true));
        fresh->next = block;
        fresh->capacity = capacity;
        fresh->used = 0;
        m_blocks = block = fresh;
    }
    return reinterpret_cast<unsigned char*>(block + 1) + sizeof(Node) * static_cast<size_t>(block->used++);
}

void CDS_Map::FreeNodeMemory(void* room)
{
    *static_cast<void**>(room) = m_freeNodes;
    m_freeNodes = room;
}

void CDS_Map::FreeAll()
{
    for (Node* n = m_first; n != nullptr;) {
        Node* next = n->next;
        n->~Node();
        n = next;
    }
    while (m_blocks != nullptr) {
        NodeBlock* next = m_blocks->next;
        MemoryManager::Free(m_blocks);
        m_blocks = next;
    }
    m_freeNodes = nullptr;
    m_first = m_last = nullptr;
    m_count = 0;
    if (m_buckets != nullptr) {
        std::memset(m_buckets, 0, sizeof(Bucket) * (static_cast<size_t>(m_mask) + 1));
        std::memset(m_occupied, 0, sizeof(uint64_t) * ((static_cast<size_t>(m_mask) + 64) / 64));
    }
    if (m_index != nullptr) std::memset(m_index, 0, sizeof(uint64_t) * (static_cast<size_t>(m_indexMask) + 1));
    m_indexUsed = 0;
    if (m_flood != nullptr) m_flood->clear();
    if (m_floodNumbers != nullptr) m_floodNumbers->clear();
    if (m_farKeys != nullptr) m_farKeys->clear();
    if (m_looseKeys != nullptr) m_looseKeys->clear();
    m_mayRepeat = false;
    m_int64Keys = 0;
    m_int32Keys = 0;
    m_boolKeys = 0;
    m_oddKeys = 0;
    m_numbersSorted = false;
    m_looseNoted = false;
    m_walksSinceChange = 0;
}

// ---------------------------------------------------------------------------
// Finding keys

CDS_Map::Node* CDS_Map::FindNode(const RValue* key) const { return FindNode(key, HashKey(key)); }

CDS_Map::Node* CDS_Map::FindNode(const RValue* key, int32_t hash) const
{
    // A key matches only an entry of its own hash.
    if (m_buckets == nullptr) {
        for (Node* n = m_first; n != nullptr; n = n->next)
            if (n->hash == hash && KeysEqual(&n->element.m_key, key)) return n;
        return nullptr;
    }
    const uint64_t* slot = IndexFind(hash);
    if (slot == nullptr) return nullptr;
    Node* const first = SlotNode(*slot);
    if (first->flooded) {
        // Texts compare equal only to the same bytes, which the flood table
        // keys by: the first of them in chain order, as the walk finds.
        const uint32_t kind = key->kind & KIND_MASK;
        if (kind == VALUE_STRING) return FloodFind(key);
        if (IsNumberKind(kind)) return NumberFind(key, hash, first);
    }
    for (Node* n = first; n != nullptr; n = n->sameNext)
        if (KeysEqual(&n->element.m_key, key)) return n;
    return nullptr;
}

namespace {

// How many number keys within reach a search looks at before the walk
// goes along beside it.
constexpr int32_t kScanAlone = 8;

} // namespace

inline int32_t CDS_Map::FarSought(const RValue* key) const
{
    const uint32_t kind = key->kind & KIND_MASK;
    if (kind == VALUE_BOOL) return IsOddKey(key) ? kFarZero : kFarNone;
    return kind == VALUE_INT32 && key->v32 == 0 && m_oddKeys > 0 ? kFarOdd : kFarNone;
}

namespace {

// A real NaN compares equal to nothing under any precision (its difference
// with a number is NaN, and it truncates to no integer); a map holds as many
// as were added, all of one hash.
bool IsNaNReal(const RValue* key) { return (key->kind & KIND_MASK) == VALUE_REAL && std::isnan(key->val); }

// What single precision loses on each side (an integer against a real
// compares in single precision): a little over 2^-23 of the number and of
// the precision.
constexpr double kSingleLoss = 1.0 / 1048576.0;

// The part of the reach the precision gives. Two reals compare equal when
// their difference is within the precision: under a NaN or negative one
// none are (only integers and truncations compare equal), and under an
// infinite one all are, wherever they lie: infinite, and a search walks.
double PrecisionReach()
{
    const double precision = DS_Precision >= 0.0 ? DS_Precision : 0.0;
    return precision * (1.0 + kSingleLoss);
}

} // namespace

inline double CDS_Map::Reach(const RValue* key, double number, double precisionReach) const
{
    // Within the precision (with what a subtraction rounds off), and 1 more
    // where a comparison truncates: a real or boolean against a 64-bit
    // integer, a boolean against a 32-bit one (a 64-bit integer that equals
    // a truncation is a double's integer part, exact as a double). Where a
    // 32-bit integer meets a real they compare in single precision: a
    // little over 2^-23 of the number more, and below 1e-40 a float keeps
    // next to nothing.
    const uint32_t kind = key->kind & KIND_MASK;
    double reach = precisionReach + 1e-40;
    if (kind == VALUE_INT32 || (kind == VALUE_REAL && m_int32Keys > 0)) reach += std::fabs(number) * kSingleLoss;
    bool truncates = m_int64Keys > 0;
    if (kind != VALUE_REAL)
        truncates = truncates || kind == VALUE_INT64 || (kind == VALUE_BOOL && m_int32Keys > 0) ||
                    (kind == VALUE_INT32 && m_boolKeys > 0);
    return truncates ? reach + 1.0 : reach;
}

// Only entries whose numbers lie within reach of the key's can compare
// equal to it, besides the keys that match from any distance (a 32-bit 0
// and a boolean whose truncation leaves 32 bits, each the match of every
// key of the other kind), of which the first in chain order is all that
// counts: of those that do, the first in chain order (the least order), as
// the walk of the hash's entries would find. Many lie within reach where
// legacy texts repeat keys, or where keys set apart under a finer precision
// come together under a coarser one; the search still looks at those alone.
// An infinite precision makes every real equal to every other from any
// distance, yet integers still compare exactly and two equal infinities or
// a NaN not at all: the first key of each class that matches (a table of
// them by hash, class and order, made at the first such search and kept
// from then on) stands beside the keys within reach under a precision of 0.
CDS_Map::Node* CDS_Map::NumberFind(const RValue* key, int32_t hash, Node* first) const
{
    const double number = NumberOf(key);
    if (IsNaNReal(key)) return nullptr;
    const bool loose = DS_Precision == HUGE_VAL;
    const double precisionReach = loose ? 0.0 : PrecisionReach();
    const double reach = std::isfinite(number) ? Reach(key, number, precisionReach) : precisionReach;
    if (std::isfinite(reach)) {
        Node* found = nullptr;
        uint64_t foundOrder = UINT64_MAX;
        // The first entry of the hash of a kind or class, when it is before
        // the one found and compares equal.
        const auto consider = [&](const FarTable* table, int32_t kind) {
            const auto at = table->lower_bound(FarEntry{hash, kind, 0, nullptr});
            if (at != table->end() && at->hash == hash && at->kind == kind && at->order < foundOrder &&
                KeysEqual(&at->node->element.m_key, key)) {
                found = at->node;
                foundOrder = at->order;
            }
        };
        const int32_t far = FarSought(key);
        if (far != kFarNone && m_farKeys != nullptr) consider(m_farKeys, far);
        if (loose) {
            if (m_looseKeys == nullptr) NoteLooseKeys();
            for (uint32_t sought = LooseSought(key); sought != 0; sought &= sought - 1)
                consider(m_looseKeys, __builtin_ctz(sought));
        }
        // Past those, a number that is not finite is a real, which compares
        // equal to no number, or a boolean, which equals only a 32-bit 0.
        if (!std::isfinite(number) || m_floodNumbers == nullptr) return found;
        // Past the first few entries in reach the walk goes along, a step
        // for each: a match it meets first is the answer, so a precision
        // that puts the whole hash within reach costs no more than the walk.
        Node* walker = first;
        int32_t scanned = 0;
        for (auto at = m_floodNumbers->lower_bound(NumberEntry{hash, number - reach, nullptr});
             at != m_floodNumbers->end() && at->hash == hash && at->number <= number + reach; ++at) {
            if (at->order < foundOrder && KeysEqual(&at->node->element.m_key, key)) {
                found = at->node;
                foundOrder = at->order;
            }
            if (++scanned <= kScanAlone) continue;
            if (KeysEqual(&walker->element.m_key, key)) return walker;
            // (The entries in reach are nodes of the chain: the walk does
            // not end first.)
            if ((walker = walker->sameNext) == nullptr) return nullptr;
        }
        return found;
    }
    for (Node* n = first; n != nullptr; n = n->sameNext)
        if (KeysEqual(&n->element.m_key, key)) return n;
    return nullptr;
}

CDS_Map::Node* CDS_Map::WalkMatch(const RValue* key) const
{
    for (Node* n = m_first; n != nullptr; n = n->next)
        if (ZVCompareVal(key, &n->element.m_key, DS_Precision) == 0) return n;
    return nullptr;
}

// Equality compares the same both ways round, so this is the search of
// FindNode.
CDS_Map::Node* CDS_Map::SameHashMatch(const RValue* key, int32_t hash) const { return FindNode(key, hash); }

// A finite number key, its place in iteration order among the number keys,
// and its node.
struct CDS_Map::SortedNumber {
    double number;
    int32_t place;
    Node* node;
};

void CDS_Map::NoteLooseKeys() const
{
    m_looseKeys = new FarTable;
    if (m_floodNumbers == nullptr) return;
    for (const NumberEntry& e : *m_floodNumbers) {
        const int32_t loose = LooseClassOf(&e.node->element.m_key);
        if (loose != kFarNone) m_looseKeys->insert(FarEntry{e.hash, loose, e.order, e.node});
    }
}

// With the places the sorted numbers give (number keys counted in
// iteration order).
void CDS_Map::NoteLooseFirsts() const
{
    if (m_looseFirst == nullptr) m_looseFirst = new FarFirst[kLooseClasses];
    for (int32_t c = 0; c < kLooseClasses; ++c) m_looseFirst[c] = FarFirst{nullptr, 0};
    int32_t place = 0;
    for (Node* n = m_first; n != nullptr; n = n->next) {
        const RValue* k = &n->element.m_key;
        if (!IsNumberKind(k->kind & KIND_MASK)) continue;
        const int32_t loose = LooseClassOf(k);
        if (loose != kFarNone && m_looseFirst[loose].node == nullptr) m_looseFirst[loose] = FarFirst{n, place};
        ++place;
    }
    m_looseNoted = true;
}

CDS_Map::Node* CDS_Map::FirstMatch(const RValue* key) const
{
    if (m_buckets == nullptr) return WalkMatch(key);
    // Keys that are not numbers compare equal only to keys of their own
    // hash, and those lie in one bucket in iteration order.
    if (!IsNumberKind(key->kind & KIND_MASK)) return SameHashMatch(key, HashKey(key));
    const double number = NumberOf(key);
    // Every key that can compare equal lies within this distance, besides
    // those that match from any distance (an infinite precision gives none:
    // the walk).
    // Under an infinite precision, the first of each class of keys that
    // match from any distance too (as in the search of one hash).
    const bool loose = DS_Precision == HUGE_VAL;
    const double precisionReach = loose ? 0.0 : PrecisionReach();
    double reach;
    if (std::isfinite(number)) {
        reach = Reach(key, number, precisionReach);
    } else {
        // A real NaN equals nothing; under a finite precision a real
        // infinity equals nothing either, and a boolean that is not finite
        // only a 32-bit 0.
        if (IsNaNReal(key)) return nullptr;
        reach = precisionReach;
        if (!loose && std::isfinite(reach) && FarSought(key) == kFarNone) return nullptr;
    }
    if (!std::isfinite(reach)) return WalkMatch(key);
    if (!m_numbersSorted) {
        if (m_walksSinceChange < 2) {
            ++m_walksSinceChange;
            return WalkMatch(key);
        }
        m_numbers = static_cast<SortedNumber*>(MemoryManager::ReAlloc(
            m_numbers, sizeof(SortedNumber) * static_cast<uint64_t>(m_count > 0 ? m_count : 1)));
        m_numberCount = 0;
        m_farFirst[kFarZero] = m_farFirst[kFarOdd] = FarFirst{nullptr, 0};
        // (Without 32-bit integers or such booleans there is none to note.)
        const bool noteFar = m_int32Keys > 0 || m_oddKeys > 0;
        int32_t place = 0;
        for (Node* n = m_first; n != nullptr; n = n->next) {
            const RValue* k = &n->element.m_key;
            if (!IsNumberKind(k->kind & KIND_MASK)) continue;
            if (noteFar) {
                const int32_t kind = FarKindOf(k);
                if (kind != kFarNone && m_farFirst[kind].node == nullptr) m_farFirst[kind] = FarFirst{n, place};
            }
            const double d = NumberOf(k);
            if (std::isfinite(d)) m_numbers[m_numberCount++] = SortedNumber{d, place, n};
            ++place;
        }
        std::sort(m_numbers, m_numbers + m_numberCount,
                  [](const SortedNumber& a, const SortedNumber& b) { return a.number < b.number; });
        m_numbersSorted = true;
    }
    // Of the keys within reach that compare equal, and the first in
    // iteration order of those that match from any distance, the first in
    // iteration order. The places stay right while keys that are not
    // numbers come and go; a number key that comes or goes sorts them again.
    Node* found = nullptr;
    int32_t foundPlace = INT32_MAX;
    if (const int32_t far = FarSought(key); far != kFarNone) {
        const FarFirst& f = m_farFirst[far];
        if (f.node != nullptr && ZVCompareVal(key, &f.node->element.m_key, DS_Precision) == 0) {
            found = f.node;
            foundPlace = f.place;
        }
    }
    if (loose) {
        if (!m_looseNoted) NoteLooseFirsts();
        for (uint32_t sought = LooseSought(key); sought != 0; sought &= sought - 1) {
            const FarFirst& f = m_looseFirst[__builtin_ctz(sought)];
            if (f.node != nullptr && f.place < foundPlace &&
                ZVCompareVal(key, &f.node->element.m_key, DS_Precision) == 0) {
                found = f.node;
                foundPlace = f.place;
            }
        }
    }
    if (!std::isfinite(number)) return found;
    const SortedNumber* const end = m_numbers + m_numberCount;
    const SortedNumber* at = std::lower_bound(static_cast<const SortedNumber*>(m_numbers), end, number - reach,
                                              [](const SortedNumber& e, double d) { return e.number < d; });
    // Past the first few the walk goes along, as for the keys of one hash.
    Node* walker = m_first;
    for (int32_t scanned = 0; at != end && at->number <= number + reach; ++at) {
        if (at->place < foundPlace && ZVCompareVal(key, &at->node->element.m_key, DS_Precision) == 0) {
            found = at->node;
            foundPlace = at->place;
        }
        if (++scanned <= kScanAlone) continue;
        if (ZVCompareVal(key, &walker->element.m_key, DS_Precision) == 0) return walker;
        if ((walker = walker->next) == nullptr) return nullptr;
    }
    return found;
}

CDS_MapElement* CDS_Map::FindElement(const RValue* key) const
{
    Node* n = FindNode(key);
    return n != nullptr ? &n->element : nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    const int32_t hash = HashKey(key);
    if (FindNode(key, hash) != nullptr) return false;
    Insert(hash, key, value);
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
    Node* n = FindNode(key);
    if (n == nullptr) {
        if (previous != nullptr) RValue_Assign(previous, value);
        Add(key, value);
        return false;
    }
    CDS_MapElement* e = &n->element;
    if (previous != nullptr) RValue_Assign(previous, &e->m_value);
    // The new key hashes as the old one (it compared equal among the nodes
    // of its hash), so the node stays where it is.
    // A text found by its bytes is keyed by the stored text, which the
    // assignment frees: its entry goes out and comes back with the new one.
    bool refile = false;
    // A number key of a flooded hash is filed by its number (and perhaps
    // its kind), which the new key may change; it keeps its order, its
    // place in the chain. Without number keys filed, the hash's flag need
    // not be read.
    bool renumber = false;
    uint64_t order = 0;
    if (m_floodNumbers != nullptr && m_buckets != nullptr && IsNumberKind(e->m_key.kind & KIND_MASK)) {
        Node* const first = SlotNode(*IndexFind(n->hash));
        if (first->flooded) renumber = NumberRemove(n, &order);
    }
    if (m_flood != nullptr && (e->m_key.kind & KIND_MASK) == VALUE_STRING) {
        std::string_view bytes;
        const auto found = TextBytes(&e->m_key, &bytes) ? m_flood->find(bytes) : m_flood->end();
        if (found != m_flood->end() && found->second == n) {
            m_flood->erase(found);
            refile = true;
        }
    }
    NoteKey(&e->m_key, -1);
    RValue_Assign(&e->m_key, key);
    NoteKey(&e->m_key, 1);
    if (refile || renumber) FloodAdd(n, order);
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
    Node* n = FindNode(key);
    if (n == nullptr) return false;
    Unlink(n);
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
    FreeAll();
    m_clearing = false;
}

void CDS_Map::Assign(const CDS_Map* source)
{
    if (source == this) return;
    FreeAll();
    if (source == nullptr) return;
    m_mayRepeat = source->m_mayRepeat;
    // The copies name the source's nested containers as plain numbers: only
    // the source owns (and destroys) them.
    for (const Node* n = source->m_first; n != nullptr; n = n->next) {
        RValue value = RValue_Unset();
        RValue_Copy(&value, &n->element.m_value);
        value.kind &= ~DS_KIND_TOP_BYTE;
        Insert(n->hash, &n->element.m_key, &value);
        RValue_Release(&value);
    }
}

CDS_MapElement* CDS_Map::FindFirst() const { return m_first != nullptr ? &m_first->element : nullptr; }

CDS_MapElement* CDS_Map::FindLast() const { return m_last != nullptr ? &m_last->element : nullptr; }

CDS_MapElement* CDS_Map::FindNext(const RValue* key) const
{
    const Node* n = FirstMatch(key);
    return n != nullptr && n->next != nullptr ? &n->next->element : nullptr;
}

CDS_MapElement* CDS_Map::FindPrevious(const RValue* key) const
{
    const Node* n = FirstMatch(key);
    return n != nullptr && n->prev != nullptr ? &n->prev->element : nullptr;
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
        m_mayRepeat = true;
        Insert(HashKey(&key), &key, &value);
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

int32_t DsMap_AllocIndex(CDS_Map* map)
{
    DS_AutoMutex lock;
    return PlaceMap(map);
}

int32_t DsMap_CreateFromPairs(int32_t n, const DsMapPair* pairs)
{
    // No other thread can see the map until it is in the table.
    auto* map = new CDS_Map();
    for (int32_t i = 0; i < n; ++i) {
        if (pairs[i].value == nullptr) {
            map->AddText(pairs[i].key, pairs[i].real, pairs[i].text);
            continue;
        }
        RValue key = TextValue(pairs[i].key);
        map->Add(&key, pairs[i].value);
        RValue_Release(&key);
    }
    DS_AutoMutex lock;
    return PlaceMap(map);
}

int32_t DsMap_CreateFromTextKeys(int32_t n, const RValue* keys, const double* values)
{
    auto* map = new CDS_Map();
    DS_AutoMutex lock;
    for (int32_t i = 0; i < n; ++i) {
        const RValue value = RValue_Real(values[i]);
        map->Add(&keys[i], &value);
    }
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
