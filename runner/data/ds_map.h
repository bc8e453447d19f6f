#pragma once
// ds_map: the script-visible hash map from any value to any value, and the
// carrier of every asynchronous event. Entries are ordered by bucket of
// HashRValue, then by insertion; a key is found among the nodes of its hash
// by ZVCompareVal. The map table (g_DsTables.maps) and every map's
// content are guarded by the data-structure lock; the map-building routines
// at the end may be called from any thread.

#include <cstdint>

#include "runner/foundation/rvalue.h"

class CInstance;

// One entry: the key (never marked) and the value (may carry a mark).
struct CDS_MapElement {
    RValue m_key;
    RValue m_value;

    CDS_MapElement(const RValue* key, const RValue* value);
    ~CDS_MapElement() { Clear(); }
    CDS_MapElement(const CDS_MapElement&) = delete;
    CDS_MapElement& operator=(const CDS_MapElement&) = delete;
    // Releases key and value.
    void Clear();
};

// The map keeps its entries in the order games see when they iterate: by
// bucket (a key's hash masked by the bucket count less one), then in the
// order the entries went in. Beside that order an index by full hash leads
// to the first entry of each hash, and the entries of one hash are linked
// in their order, so finding a key (which can only match an entry of its
// own hash) costs the same at any size. A map of few entries keeps only
// the ordered list, and builds its buckets and index when it grows.
// Texts made to share one hash (a JSON text of many keys chosen for it)
// would make each search a walk of all of them: once a hash has many
// entries, its text keys are also found by their bytes, and its number keys
// by their value (an ordered table): a number key is found among the
// numbers of its hash near enough to compare equal to it, and the keys that
// match it from any distance, without a walk.
class CDS_Map {
public:
    struct Node {
        CDS_MapElement element;
        Node* prev;       // in iteration order
        Node* next;
        Node* sameNext;   // the next entry of the same hash, null after the last
        Node* samePrev;   // the one before; the first entry's is the last
        int32_t hash;
        // Kept on the first entry of a hash: the entries of the hash, and
        // whether its text keys are in the flood table.
        uint32_t run : 31;
        uint32_t flooded : 1;
        Node(const RValue* key, const RValue* value) : element(key, value) {}
    };

    // 256 buckets, or `buckets` (1 or more).
    explicit CDS_Map(int32_t buckets = 256);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // Clears the map, frees it.
    static void Delete(CDS_Map* map);

    CDS_MapElement* FindElement(const RValue* key) const;
    // Appends copies when the key is absent; whether it added.
    bool Add(const RValue* key, const RValue* value);
    // As Add with a text key and the text as value when given, else the
    // number; 1 when added.
    int32_t AddText(const char* key, double real, const char* text);
    // Found: previous (when given) receives the old value, then key and
    // value are replaced. Absent: previous receives the new value and the
    // pair is added. Whether the key was found.
    bool Replace(const RValue* key, const RValue* value, RValue* previous);
    // Found: only the value is replaced; absent: Add. Whether it was found.
    bool Set(const RValue* key, const RValue* value);
    // Removes the entry whose key compares equal to the given one (and only
    // that one); a nested container its value names stays. Whether one was
    // removed.
    bool Remove(const RValue* key);
    // Removes every entry, destroying the containers its marked values name.
    // Takes the lock.
    void Clear();
    // Empties this map (nested containers stay) and copies every entry of
    // the source in the source's order; the copies lose their marks.
    void Assign(const CDS_Map* source);

    // Iteration: buckets from 0 up, each chain head to tail. Next and
    // previous start from the first entry (in that order) whose key compares
    // equal to the given one.
    CDS_MapElement* FindFirst() const;
    CDS_MapElement* FindLast() const;
    CDS_MapElement* FindNext(const RValue* key) const;
    CDS_MapElement* FindPrevious(const RValue* key) const;

    void WriteToString(RValue* result) const;
    // Clears the map, then reads it from a text (current or legacy form);
    // false when the text is not one of them.
    bool ReadFromString(const char* text);

    // Calls f(element) for every entry in iteration order.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (Node* n = m_first; n != nullptr;) {
            Node* next = n->next;
            f(&n->element);
            n = next;
        }
    }

    int32_t Size() const { return m_count; }

    // Set while the map's values are being released: a mark that leads back
    // here does not destroy it again.
    bool m_clearing = false;
    // Unique among the maps of the process: an owner that remembers a map
    // by its index (an event's map, a request's header map) tells it from a
    // later one that took the slot (and perhaps the address) after a script
    // destroyed it.
    const uint64_t m_serial;

    // Test access: whether the map has built its buckets and index, and
    // how many text keys are found by their bytes.
    bool Expanded() const { return m_buckets != nullptr; }
    int32_t TextsFoundByBytes() const;
    // How many number keys are found by their value.
    int32_t NumbersFoundByValue() const;
    // Whether two entries may hold equal keys (legacy texts keep repeats).
    bool MayRepeatKeys() const { return m_mayRepeat; }

private:
    struct Bucket {
        Node* head;
        Node* tail;
    };
    // The first entry in chain order of each text of the flooded hashes
    // (a text has one hash, so one table serves them all).
    struct FloodTable;
    // The number keys of the flooded hashes, ordered by hash, then number
    // (a NaN as an infinity: a real that is not finite equals no number, and
    // a boolean that is not equals only a 32-bit 0, which the far table
    // gives).
    struct NumberTable;
    // Of those, the keys that compare equal from any distance (32-bit
    // zeros, booleans whose truncation leaves 32 bits), ordered by hash,
    // kind, then order: the first of a kind in a chain without a walk.
    struct FarTable;

    struct NodeBlock;
    void* NewNodeMemory();
    void FreeNodeMemory(void* room);
    Node* FindNode(const RValue* key) const;
    Node* FindNode(const RValue* key, int32_t hash) const;
    // The first entry in iteration order whose key compares equal to the
    // given one (the given key on the left, as the search compares).
    Node* FirstMatch(const RValue* key) const;
    Node* WalkMatch(const RValue* key) const;
    Node* SameHashMatch(const RValue* key, int32_t hash) const;
    Node* FloodFind(const RValue* key) const;
    // The search of a number key among the entries of a flooded hash.
    Node* NumberFind(const RValue* key, int32_t hash, Node* first) const;
    // Whether the node's number was filed; its order into `order`.
    bool NumberRemove(Node* node, uint64_t* order = nullptr);
    // How far from a finite number key another can lie and still compare
    // equal, besides the keys that match from any distance (infinite when
    // the precision is).
    double Reach(const RValue* key, double number, double precisionReach) const;
    // Under an infinite precision: the loose table from the number table,
    // and the first key of each class in iteration order.
    void NoteLooseKeys() const;
    void NoteLooseFirsts() const;
    // The kind of key that compares equal to this one from any distance: a
    // 32-bit 0 for a boolean whose truncation leaves 32 bits, such a
    // boolean for a 32-bit 0 while the map holds one; else none (-1).
    int32_t FarSought(const RValue* key) const;
    // A number key takes `order` in the number table, or the next one.
    void FloodAdd(Node* node, uint64_t order = 0);
    void FloodRemove(Node* node);
    void Insert(int32_t hash, const RValue* key, const RValue* value);
    void Unlink(Node* node);
    void FreeAll();
    void Expand();
    int32_t BucketOf(const Node* n) const { return n->hash & m_mask; }
    static Node* SlotNode(uint64_t slot) { return reinterpret_cast<Node*>(slot & ((uint64_t{1} << 48) - 1)); }
    static uint64_t SlotFor(Node* node);
    // The slot of the first entry of a hash; null when there is none.
    uint64_t* IndexFind(int32_t hash) const;
    void IndexAdd(Node* node);
    void IndexRemove(Node* node);
    void IndexGrow();
    void NoteKey(const RValue* key, int32_t delta);
    void ReadLegacy(const char* text);

    int32_t m_mask;
    int32_t m_count = 0;
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    Bucket* m_buckets = nullptr;      // null while the map is compact
    uint64_t* m_occupied = nullptr;   // a bit per non-empty bucket
    uint64_t* m_index = nullptr;     // 0: empty; else SlotFor(first entry)
    int32_t m_indexMask = 0;
    int32_t m_indexUsed = 0;
    FloodTable* m_flood = nullptr;
    NumberTable* m_floodNumbers = nullptr;
    FarTable* m_farKeys = nullptr;
    // The number keys of the flooded hashes by class (what compares equal
    // from any distance under an infinite precision), made at the first
    // search under one and kept from then on.
    mutable FarTable* m_looseKeys = nullptr;
    // The last order a number key took in the number table; only grows.
    uint64_t m_lastOrder = 0;
    NodeBlock* m_blocks = nullptr;    // the newest first
    void* m_freeNodes = nullptr;      // rooms of removed entries, linked
    // Set while the map may hold two entries of equal keys (legacy texts
    // keep repeated keys): removing a text found by its bytes then looks
    // for the next equal one.
    bool m_mayRepeat = false;
    // Numeric keys can compare equal within the precision while their
    // hashes differ; the search for next and previous looks only at the
    // numeric keys near the one asked for, which the sorted numbers (each
    // with its place in iteration order) tell. They are sorted again only
    // when a map is asked more than twice between changes.
    int32_t m_int64Keys = 0;
    int32_t m_int32Keys = 0;          // a boolean against these compares truncated
    int32_t m_boolKeys = 0;
    int32_t m_oddKeys = 0;            // booleans whose truncation leaves 32 bits
    struct SortedNumber;
    mutable SortedNumber* m_numbers = nullptr;
    mutable int32_t m_numberCount = 0;
    // With the sorted numbers: the first 32-bit 0 and the first boolean
    // whose truncation leaves 32 bits in iteration order, with their places.
    struct FarFirst {
        Node* node;
        int32_t place;
    };
    mutable FarFirst m_farFirst[2] = {{nullptr, 0}, {nullptr, 0}};
    // The first key of each class in iteration order (indexed as the
    // loose table's classes), noted when first asked under an infinite
    // precision after a change; made then.
    mutable FarFirst* m_looseFirst = nullptr;
    mutable bool m_looseNoted = false;
    mutable bool m_numbersSorted = false;
    mutable int32_t m_walksSinceChange = 0;
};

// A new 256-bucket map in a free slot of the map table; its index.
int32_t DsMap_Create();
// Under the lock, a map made outside the table (a free-standing record that
// another thread built) takes a free slot of the table; its index. The
// table owns it from then on.
int32_t DsMap_AllocIndex(CDS_Map* map);
// A new map of (key text, number, text or null, value or null) entries: a
// copy of the value when it is given (a string shares its text, so a long
// one costs no copy), else a string value when the text is given, else the
// number; a repeated key keeps its first value. Built unlocked, then placed
// in the table under the lock.
struct DsMapPair {
    const char* key;
    double real;
    const char* text;
    const RValue* value = nullptr;
};
int32_t DsMap_CreateFromPairs(int32_t n, const DsMapPair* pairs);
// The same map for n text keys that the caller keeps, each with a number:
// every entry takes a reference to its key (under the lock, which text
// counts change under) instead of a copy, so that a map made every frame
// under the same names makes no texts.
int32_t DsMap_CreateFromTextKeys(int32_t n, const RValue* keys, const double* values);
// Under the lock, add key -> value when the key is absent; a missing map
// reports "Data structure with index does not exist.".
void DsMap_AddInt(int32_t index, const char* key, int32_t value);
void DsMap_AddReal(int32_t index, const char* key, double value);
void DsMap_AddString(int32_t index, const char* key, const char* value);
void DsMap_AddPointer(int32_t index, const char* key, void* value);
// The map in a slot, read under the lock; null below 0 or past the table's
// capacity.
CDS_Map* DsMap_Get(int32_t index);
// Adds key -> number when absent, without the lock; false for a null key or
// no map.
bool DsMap_TryAddReal(int32_t index, const char* key, double value);
// Under the lock, destroys the map and empties its slot.
void DsMap_Free(int32_t index);
// The serial of the map in a slot, or 0 when there is none; under the lock.
uint64_t DsMap_Serial(int32_t index);
// Under the lock, destroys the map of the slot only while it is the map of
// that serial; whether it did. Nothing is reported otherwise: a script may
// have destroyed the map, and another may have taken its slot.
bool DsMap_FreeIfSame(int32_t index, uint64_t serial);
// When the map holds the text key with a number, that number as a float
// into out; otherwise out keeps its value. The caller holds the lock.
void DsMap_FindReal(const CDS_Map* map, const char* key, float* out);
// The network event map (made with 8 buckets on first use).
bool NetEventMap_AddReal(const char* key, double value);
bool NetEventMap_AddString(const char* ip);

// The direct entry of ds_map_add for compiled game code; a missing map is a
// fatal error.
extern "C" int32_t ZVTESL_ds_map_add(int32_t index, RValue* key, RValue* value);
