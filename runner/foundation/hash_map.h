#pragma once
// The runner's keyed tables: two open-addressing maps with Robin-Hood probing
// over a power-of-two array (integer keys and text keys) and a chained hash
// keyed by integers. All take their memory from the memory manager and take
// no lock: each table belongs to the thread (or lock) of its owner.

#include <cassert>
#include <cstdint>
#include <cstring>

#include "runner/foundation/memory_manager.h"

// MurmurHash3, 32-bit x86 variant.
uint32_t MurmurHash3_x86_32(const void* key, int length, uint32_t seed);

namespace hashmap_detail {

// Integer keys: the hash is the key + 1 without its top bit. Keys that
// differ only in bit 31 share a hash and are taken for one key (so -1 and
// 0x7FFFFFFF, whose hash is 0, are one key too).
struct IntKey {
    using Type = int32_t;
    static int32_t Hash(int32_t key) { return static_cast<int32_t>((static_cast<uint32_t>(key) + 1u) & 0x7FFFFFFFu); }
    static bool Equal(int32_t, int32_t) { return true; }  // equal hashes mean equal keys
};

// Integer keys of the objects' variable slot maps: a table of eight entries,
// the size every slot map starts at, comes from the object model's private
// pool, so that tens of thousands of objects give theirs back without a heap
// call each; larger tables come from the memory manager.
struct SlotKey : IntKey {
    static constexpr uint64_t kPooledTableBytes = 128;
    static void* AllocTable(uint64_t bytes)
    {
        if (bytes == kPooledTableBytes) return SlotTablePool.Alloc(true);
        return MemoryManager::AllocCleared(bytes, true);
    }
    static void FreeTable(void* table, uint64_t bytes)
    {
        if (table == nullptr) return;
        if (bytes == kPooledTableBytes)
            SlotTablePool.FreeOwn(table);
        else
            MemoryManager::Free(table);
    }
};

// Text keys: the text is not copied, the caller keeps it alive. Two texts
// with the same hash are told apart by their bytes.
struct TextKey {
    using Type = const char*;
    static int32_t Hash(const char* key)
    {
        return static_cast<int32_t>(MurmurHash3_x86_32(key, static_cast<int>(std::strlen(key)), 0) & 0x7FFFFFFFu);
    }
    // Keys are short names: a byte loop beats the library's vector compare,
    // whose set-up costs more than such a name.
    static bool Equal(const char* a, const char* b)
    {
        if (a == b) return true;
        while (*a != 0 && *a == *b) {
            ++a;
            ++b;
        }
        return *a == *b;
    }
};

template <typename KeyOps, typename V>
class RobinHoodMap {
public:
    using Key = typename KeyOps::Type;

    // The hash sits beside the key, so that an integer key and a pointer
    // value make an element of 16 bytes (four to a cache line).
    struct Element {
        Key key;
        int32_t hash;  // 0 marks an empty element; see StoredHash
        V value;
    };

    // A key whose hash is 0 (the empty text, integer key -1) would read as an
    // empty element, so it is stored under a marker that no key hashes to:
    // hashes keep only 31 bits, the marker has bit 31 alone. Its home slot is
    // slot 0, as for hash 0. Game files can name a variable "", so the map
    // must hold it like any other key.
    static constexpr int32_t kZeroHashMarker = INT32_MIN;
    static int32_t StoredHash(Key key)
    {
        const int32_t hash = KeyOps::Hash(key);
        return hash != 0 ? hash : kZeroHashMarker;
    }

    explicit RobinHoodMap(int initialSize = 8) : m_size(initialSize) { Init(); }
    ~RobinHoodMap() { FreeTable(m_elements, m_size); }
    RobinHoodMap(const RobinHoodMap&) = delete;
    // The element table and its size in bytes: an owner that gives the
    // table back itself then forgets the map without its destructor (the
    // table is all a map holds).
    void* Table() const { return m_elements; }
    uint64_t TableBytes() const { return sizeof(Element) * static_cast<uint64_t>(m_size); }
    RobinHoodMap& operator=(const RobinHoodMap&) = delete;

    // Allocates a cleared element array for the size already set.
    void Init()
    {
        m_elements = static_cast<Element*>(AllocTable(sizeof(Element) * static_cast<uint64_t>(m_size)));
        m_mask = m_size - 1;
        m_count = 0;
        m_growThreshold = Threshold(m_size);
    }

    // Adds the key, or replaces the value of a key that is present.
    void Insert(Key key, V value)
    {
        const int32_t hash = StoredHash(key);
        if (m_count > m_growThreshold) Grow();
        ++m_count;
        if (m_elements == nullptr) return;

        Element carried{key, hash, value};
        int distance = 0;
        int slot = hash & m_mask;
        for (;;) {
            Element& resident = m_elements[slot];
            if (resident.hash == 0) {
                resident = carried;
                return;
            }
            const int residentDistance = Distance(slot, resident.hash);
            if (residentDistance < distance) {
                const Element displaced = resident;
                resident = carried;
                carried = displaced;
                distance = residentDistance;
            } else if (residentDistance == distance && resident.hash == carried.hash &&
                       KeyOps::Equal(resident.key, carried.key)) {
                resident = carried;
                --m_count;
                return;
            }
            slot = (slot + 1) & m_mask;
            ++distance;
        }
    }

    // The value cell of the key, or null.
    V* Find(Key key)
    {
        const int index = FindIndex(key);
        return index < 0 ? nullptr : &m_elements[index].value;
    }

    // The value cell of the key when the key sits in its home slot, where
    // most keys of a lightly filled map sit; null when it sits elsewhere or
    // is missing (Find then tells which).
    V* FindAtHome(Key key) { return FindAtHome(key, StoredHash(key)); }
    // The same, for a caller that keeps the key's StoredHash with the key.
    V* FindAtHome(Key key, int32_t hash)
    {
        if (m_elements == nullptr) return nullptr;
        Element& e = m_elements[hash & m_mask];
        return e.hash == hash && KeyOps::Equal(e.key, key) ? &e.value : nullptr;
    }

    // The slot that holds the key, or -1.
    int FindIndex(Key key) const
    {
        if (m_elements == nullptr) return -1;
        const int32_t hash = StoredHash(key);
        int slot = hash & m_mask;
        for (int probe = 0;; ++probe) {
            const Element& e = m_elements[slot];
            if (e.hash == 0) return -1;
            if (e.hash == hash && KeyOps::Equal(e.key, key)) return slot;
            if (probe > Distance(slot, e.hash)) return -1;
            slot = (slot + 1) & m_mask;
        }
    }

    // Removes the entry in a slot, shifting the entries behind it back one
    // slot until an empty slot or an entry at its home.
    void DeleteAt(int slot)
    {
        for (;;) {
            const int next = (slot + 1) & m_mask;
            const Element& e = m_elements[next];
            if (e.hash == 0 || Distance(next, e.hash) == 0) break;
            m_elements[slot] = e;
            slot = next;
        }
        m_elements[slot].hash = 0;
        --m_count;
    }

    // Removes the key's entry; nothing when the key is absent.
    void Delete(Key key)
    {
        const int slot = FindIndex(key);
        if (slot >= 0) DeleteAt(slot);
    }
    // Closes the hole at a slot that holds an entry (see DeleteAt).
    void DeleteIndex(int slot) { DeleteAt(slot); }

    // Doubles the size and places every entry again.
    void Grow()
    {
        Element* old = m_elements;
        const int oldSize = m_size;
        m_size *= 2;
        Init();
        if (old != nullptr) {
            for (int i = 0; i < oldSize; ++i)
                if (old[i].hash != 0) Insert(old[i].key, old[i].value);
        }
        FreeTable(old, oldSize);
        m_growThreshold = Threshold(m_size);
    }

    int Size() const { return m_size; }
    int Count() const { return m_count; }
    int GrowThreshold() const { return m_growThreshold; }
    const Element& At(int slot) const { return m_elements[slot]; }
    Element& At(int slot) { return m_elements[slot]; }

    // Calls f(key, value&) for every entry in slot order.
    template <typename F>
    void ForEach(F&& f)
    {
        for (int i = 0; i < m_size && m_elements != nullptr; ++i)
            if (m_elements[i].hash != 0) f(m_elements[i].key, m_elements[i].value);
    }

    // The number of steps an element in this slot lies past its home.
    int Distance(int slot, int32_t hash) const { return (m_size + slot - (hash & m_mask)) & m_mask; }

private:
    // The key's kind may keep the tables elsewhere (AllocTable, FreeTable);
    // they come from the memory manager otherwise.
    static void* AllocTable(uint64_t bytes)
    {
        if constexpr (requires { KeyOps::AllocTable(bytes); })
            return KeyOps::AllocTable(bytes);
        else
            return MemoryManager::AllocCleared(bytes, true);
    }
    static void FreeTable(Element* table, int size)
    {
        if constexpr (requires { KeyOps::FreeTable(table, uint64_t{}); })
            KeyOps::FreeTable(table, sizeof(Element) * static_cast<uint64_t>(size));
        else
            MemoryManager::Free(table);
    }

    // size * 0.6 in single precision, truncated: 8 -> 4, 16 -> 9, 32 -> 19.
    static int Threshold(int size) { return static_cast<int>(static_cast<float>(size) * 0.6f); }

    int32_t m_size;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_growThreshold = 0;
    Element* m_elements = nullptr;
};

} // namespace hashmap_detail

// Integer-keyed open-addressing map (variable slots, id maps).
template <typename V>
using CHashMap = hashmap_detail::RobinHoodMap<hashmap_detail::IntKey, V>;

// Text-keyed open-addressing map (variable names, asset names).
template <typename V = int32_t>
using CNameHashMap = hashmap_detail::RobinHoodMap<hashmap_detail::TextKey, V>;

// One walk over a doubly linked chain (nodes with next and prev): each node
// that `drop` takes (it frees the node and answers true) leaves, the kept
// nodes are linked again in their order, and head and tail become the kept
// chain's ends. Returns how many nodes left.
template <typename Node, typename Drop>
int32_t SweepChain(Node*& head, Node*& tail, Drop&& drop)
{
    Node* first = nullptr;
    Node* last = nullptr;
    int32_t dropped = 0;
    for (Node* n = head; n != nullptr;) {
        Node* next = n->next;
        if (drop(n)) {
            ++dropped;
        } else {
            n->prev = last;
            if (last != nullptr) last->next = n;
            else first = n;
            last = n;
        }
        n = next;
    }
    if (last != nullptr) last->next = nullptr;
    head = first;
    tail = last;
    return dropped;
}

// What a CHash does with a value when its node goes: by default nothing.
template <typename T>
struct CHashKeepValues {
    static void OnDelete(T*) {}
    static void OnClear(T*) {}
};

// Chained hash keyed by int; the bucket is key & mask and each chain keeps
// insertion order. Duplicate keys are kept; lookups find the oldest.
template <typename T, typename Policy = CHashKeepValues<T>>
class CHash {
public:
    struct Node {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };

    explicit CHash(int buckets = 8) { Init(buckets); }
    ~CHash()
    {
        Clear();
        MemoryManager::Free(m_buckets);
    }
    CHash(const CHash&) = delete;
    CHash& operator=(const CHash&) = delete;

    // Any count of 1 or more: the bucket of a key is key & (buckets - 1),
    // so a count that is not a power of two leaves some buckets unused.
    // Nodes still held are forgotten, not freed: for an owner that takes
    // their memory back by other means.
    void Init(int buckets)
    {
        assert(buckets > 0);
        MemoryManager::Free(m_buckets);
        m_buckets = static_cast<Bucket*>(MemoryManager::AllocCleared(sizeof(Bucket) * static_cast<uint64_t>(buckets), true));
        m_mask = buckets - 1;
        m_count = 0;
    }

    void Insert(int32_t key, T* value)
    {
        Node* node = NewNode();
        node->next = nullptr;
        node->key = key;
        node->value = value;
        Bucket& b = m_buckets[key & m_mask];
        node->prev = b.tail;
        if (b.tail != nullptr)
            b.tail->next = node;
        else
            b.head = node;
        b.tail = node;
        ++m_count;
    }

    T* Find(int32_t key) const
    {
        for (Node* n = m_buckets[key & m_mask].head; n != nullptr; n = n->next)
            if (n->key == key) return n->value;
        return nullptr;
    }

    bool Delete(int32_t key)
    {
        Bucket& b = m_buckets[key & m_mask];
        for (Node* n = b.head; n != nullptr; n = n->next) {
            if (n->key != key) continue;
            if (n->prev != nullptr) n->prev->next = n->next; else b.head = n->next;
            if (n->next != nullptr) n->next->prev = n->prev; else b.tail = n->prev;
            Policy::OnDelete(n->value);
            FreeNode(n);
            --m_count;
            return true;
        }
        return false;
    }

    // Unlinks one node of this hash (one that Find or a walk gave), hands
    // its value to the policy and frees it.
    void DeleteNode(Node* n)
    {
        Bucket& b = m_buckets[n->key & m_mask];
        if (n->prev != nullptr) n->prev->next = n->next; else b.head = n->next;
        if (n->next != nullptr) n->next->prev = n->prev; else b.tail = n->prev;
        Policy::OnDelete(n->value);
        FreeNode(n);
        --m_count;
    }

    // Removes every node whose value the test picks, in one sweep of the
    // buckets, handing each value to the policy as Delete does.
    template <typename Pick>
    void DeletePicked(Pick&& pick)
    {
        // Each chain's kept nodes are linked again in their order.
        for (int i = 0; i <= m_mask; ++i) {
            Bucket& b = m_buckets[i];
            if (b.head == nullptr) continue;
            m_count -= SweepChain(b.head, b.tail, [&](Node* n) {
                if (!pick(n->value)) return false;
                Policy::OnDelete(n->value);
                FreeNode(n);
                return true;
            });
        }
    }

    void Clear()
    {
        // An empty hash has no chain to walk.
        if (m_count == 0) return;
        for (int i = m_mask; i >= 0; --i) {
            Node* n = m_buckets[i].head;
            m_buckets[i].head = m_buckets[i].tail = nullptr;
            while (n != nullptr) {
                Node* next = n->next;
                Policy::OnClear(n->value);
                FreeNode(n);
                --m_count;
                n = next;
            }
        }
    }

    // Spreads the nodes over a new number of buckets (a power of two). The
    // nodes are relinked, not copied, and nodes of one key keep their order,
    // so every Find and Delete answers as before.
    void Rehash(int buckets)
    {
        assert(buckets > 0 && (buckets & (buckets - 1)) == 0);
        Bucket* old = m_buckets;
        const int oldCount = m_mask + 1;
        m_buckets = static_cast<Bucket*>(MemoryManager::AllocCleared(sizeof(Bucket) * static_cast<uint64_t>(buckets), true));
        m_mask = buckets - 1;
        for (int i = 0; i < oldCount; ++i) {
            Node* n = old[i].head;
            while (n != nullptr) {
                Node* next = n->next;
                Bucket& b = m_buckets[n->key & m_mask];
                n->prev = b.tail;
                n->next = nullptr;
                if (b.tail != nullptr)
                    b.tail->next = n;
                else
                    b.head = n;
                b.tail = n;
                n = next;
            }
        }
        MemoryManager::Free(old);
    }

    int Count() const { return m_count; }
    int BucketCount() const { return m_mask + 1; }
    Node* BucketHead(int bucket) const { return m_buckets[bucket].head; }

    // Calls f(key, value) for every node, bucket by bucket, in chain order.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (int i = 0; i <= m_mask; ++i)
            for (Node* n = m_buckets[i].head; n != nullptr; n = n->next) f(n->key, n->value);
    }

private:
    struct Bucket {
        Node* head;
        Node* tail;
    };

    // A policy may keep the nodes elsewhere (AllocNode and FreeNode); they
    // come from the memory manager otherwise.
    static Node* NewNode()
    {
        if constexpr (requires { Policy::AllocNode(); })
            return static_cast<Node*>(Policy::AllocNode());
        else
            return static_cast<Node*>(MemoryManager::AllocCleared(sizeof(Node), true));
    }
    static void FreeNode(Node* n)
    {
        if constexpr (requires { Policy::FreeNode(n); })
            Policy::FreeNode(n);
        else
            MemoryManager::Free(n);
    }

    Bucket* m_buckets = nullptr;
    int32_t m_mask = 0;
    int32_t m_count = 0;
};
