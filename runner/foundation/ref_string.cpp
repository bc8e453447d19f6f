#include "runner/foundation/ref_string.h"
#include "runner/foundation/ref_string_join.h"

#include <atomic>
#include <cstring>
#include <new>
#include <unordered_map>

#include "runner/foundation/memory_manager.h"

namespace {

// Texts are made on other threads too (the maps of asynchronous events).
std::atomic<int64_t> g_liveTexts{0};

// Texts held by more than one record: the record-copying forms of
// ZVCreateString and ZVSetString give a second record the same text pointer.
// Each such text maps to the number of records that still hold it, and only
// the last of them frees it, whatever order the records go in. Texts held by
// one record (all texts the runner makes itself) never enter the map.
std::unordered_map<const char*, int32_t>& SharedTexts()
{
    static std::unordered_map<const char*, int32_t> shared;
    return shared;
}

void FreeText(const char* text)
{
    if (text == nullptr) return;
    auto& shared = SharedTexts();
    if (!shared.empty()) {
        auto it = shared.find(text);
        if (it != shared.end()) {
            if (--it->second > 0) return;
            shared.erase(it);
        }
    }
    MemoryManager::Free(const_cast<char*>(text));
    --g_liveTexts;
}

// The one record known to hold no NUL inside its length (the last text
// appended to in place), so that the next append to it skips measuring the
// text again; forgotten when that record is freed.
std::atomic<const void*> g_measuredRecord{nullptr};

int32_t TextLength(const char* text)
{
    if (text == nullptr) return 0;
    size_t length = std::strlen(text);
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

// A record made by RefString_NewInline: its text starts right after it, an
// address that no separately allocated text can have (it lies inside the
// record's own heap block, or in that block's allocator bookkeeping).
template <typename T>
bool TextIsInline(const _RefThing<T>* record)
{
    return record->m_thing == reinterpret_cast<const char*>(record + 1);
}

// The blocks of inline records come in two small sizes, for the short texts
// a loop makes and drops once a turn (a join per turn, the pieces of a
// split), and a freed one is kept for the next record of its size: then
// such a text costs no allocator call. A few are kept, per thread (texts are
// made on other threads too); the rest go back to the heap, and so do a
// thread's kept blocks when it ends. Larger blocks have their exact size.
constexpr size_t kBlockSizes[] = {32, 64};
constexpr int kKeptBlocks = 32;

struct KeptBlocks {
    void* head[2] = {nullptr, nullptr};
    int count[2] = {0, 0};
    ~KeptBlocks()
    {
        for (int c = 0; c < 2; ++c) {
            while (head[c] != nullptr) {
                void* next = *static_cast<void**>(head[c]);
                ::operator delete(head[c]);
                head[c] = next;
            }
            // A text the thread frees after this (a static destructor at
            // process exit) goes straight back to the heap, not onto a list
            // nothing frees again.
            count[c] = kKeptBlocks;
        }
    }
};
thread_local KeptBlocks t_keptBlocks;

// The size class of an inline record's block for a text of `length` bytes
// (without its NUL); -1 for a block of its exact size.
int BlockClass(size_t length)
{
    const size_t bytes = sizeof(RefString) + length + 1;
    return bytes <= kBlockSizes[0] ? 0 : bytes <= kBlockSizes[1] ? 1 : -1;
}

// Copies n bytes; the few bytes of a short text's piece without a call.
inline void CopyText(char* to, const char* from, size_t n)
{
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
        *to = *from;
    }
}

void* NewInlineBlock(size_t length)
{
    const int c = BlockClass(length);
    // Counted as the memory manager's blocks are: a text made is memory
    // made, whichever allocator gives its block.
    MemoryManager::CountMade(c < 0 ? sizeof(RefString) + length + 1 : kBlockSizes[c]);
    if (c < 0) return ::operator new(sizeof(RefString) + length + 1, std::nothrow);
    KeptBlocks& kept = t_keptBlocks;
    if (void* block = kept.head[c]; block != nullptr) {
        kept.head[c] = *static_cast<void**>(block);
        --kept.count[c];
        return block;
    }
    return ::operator new(kBlockSizes[c], std::nothrow);
}

void FreeInlineBlock(void* block, size_t length)
{
    const int c = BlockClass(length);
    if (c >= 0) {
        KeptBlocks& kept = t_keptBlocks;
        if (kept.count[c] < kKeptBlocks) {
            *static_cast<void**>(block) = kept.head[c];
            kept.head[c] = block;
            ++kept.count[c];
            return;
        }
    }
    ::operator delete(block);
}

}  // namespace

template <typename T>
_RefThing<T>* _RefThing<T>::FromText(const char* text)
{
    auto* record = new _RefThing;
    record->m_thing = ZVStrDup(text);
    record->m_refCount = 1;
    record->m_size = TextLength(text);
    if (record->m_thing != nullptr) ++g_liveTexts;
    return record;
}

template <typename T>
_RefThing<T>* _RefThing<T>::WithLength(int32_t length)
{
    if (length < 0) length = 0;
    auto* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(length) + 1, false));
    // The caller fills the text; the terminator keeps an unfilled one harmless.
    if (text != nullptr) {
        text[length] = '\0';
        ++g_liveTexts;
    }
    auto* record = new _RefThing;
    record->m_thing = text;
    record->m_refCount = 1;
    record->m_size = text != nullptr ? length : 0;
    return record;
}

template <typename T>
_RefThing<T>* _RefThing<T>::CopyOf(const _RefThing<T>* other)
{
    auto* record = new _RefThing;
    record->m_thing = other->m_thing;
    record->m_refCount = other->m_refCount;
    record->m_size = other->m_size;
    if (TextIsInline(other)) {
        // The text goes with the other record's block: this one gets a copy.
        auto* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(other->m_size) + 1, false));
        if (text != nullptr) {
            std::memcpy(text, other->m_thing, static_cast<size_t>(other->m_size) + 1);
            ++g_liveTexts;
        }
        record->m_thing = text;
        if (text == nullptr) record->m_size = 0;
    } else if (record->m_thing != nullptr) {
        // The given record and this one both hold the text from now on.
        auto [it, inserted] = SharedTexts().try_emplace(record->m_thing, 1);
        ++it->second;
    }
    return record;
}

template <typename T>
void _RefThing<T>::DecRef()
{
    if (--m_refCount > 0) return;
    // Only an append to this record names it, and nothing appends to a record
    // on its way out: when the plain read does not find it, the locked
    // exchange could not either.
    const void* self = this;
    if (g_measuredRecord.load(std::memory_order_relaxed) == self)
        g_measuredRecord.compare_exchange_strong(self, nullptr, std::memory_order_relaxed);
    if (TextIsInline(this)) {
        --g_liveTexts;
        // Its text has kept its length since the record was made.
        const auto length = static_cast<size_t>(m_size);
        this->~_RefThing();
        FreeInlineBlock(this, length);
        return;
    }
    FreeText(m_thing);
    m_thing = nullptr;
    m_size = 0;
    delete this;
}

// Strings are the one kind of record the runner shares.
template struct _RefThing<const char*>;

RefString* RefString_NewInline(const char* bytes, int32_t length)
{
    if (length < 0) length = 0;
    void* block = NewInlineBlock(static_cast<size_t>(length));
    if (block == nullptr) {
        // No block that large: the text goes apart from its record, as any
        // other text's (null when the memory manager has none either).
        RefString* apart = RefString::WithLength(length);
        if (apart->m_thing != nullptr) std::memcpy(const_cast<char*>(apart->m_thing), bytes, static_cast<size_t>(length));
        return apart;
    }
    auto* record = new (block) RefString;
    auto* text = reinterpret_cast<char*>(record + 1);
    if (length > 0) std::memcpy(text, bytes, static_cast<size_t>(length));
    text[length] = '\0';
    record->m_thing = text;
    record->m_refCount = 1;
    record->m_size = length;
    ++g_liveTexts;
    return record;
}

RefString* RefString_JoinInline(const char* left, size_t leftLength, const char* right, size_t rightLength)
{
    if (leftLength > static_cast<size_t>(INT32_MAX) || rightLength > static_cast<size_t>(INT32_MAX) - leftLength)
        return nullptr;
    const size_t length = leftLength + rightLength;
    void* block = NewInlineBlock(length);
    if (block == nullptr) {
        // No block that large: the text goes apart from its record.
        RefString* apart = RefString::WithLength(static_cast<int32_t>(length));
        if (auto* text = const_cast<char*>(apart->m_thing); text != nullptr) {
            if (leftLength > 0) std::memcpy(text, left, leftLength);
            if (rightLength > 0) std::memcpy(text + leftLength, right, rightLength);
        }
        return apart;
    }
    auto* record = new (block) RefString;
    auto* text = reinterpret_cast<char*>(record + 1);
    CopyText(text, left, leftLength);
    CopyText(text + leftLength, right, rightLength);
    text[length] = '\0';
    record->m_thing = text;
    record->m_refCount = 1;
    record->m_size = static_cast<int32_t>(length);
    ++g_liveTexts;
    return record;
}

RefString* RefString_Release(RefString* record)
{
    if (record != nullptr) record->DecRef();
    return nullptr;
}

int64_t RefString_LiveTexts() { return g_liveTexts; }

bool RefString_AppendInPlace(RefString* record, const char* tail, size_t length)
{
    if (record == nullptr || record->m_thing == nullptr || tail == nullptr || TextIsInline(record)) return false;
    const auto& shared = SharedTexts();
    if (!shared.empty() && shared.count(record->m_thing) != 0) return false;
    // The text as a concatenation reads it: up to its first NUL.
    size_t head = static_cast<size_t>(record->m_size);
    if (g_measuredRecord.load(std::memory_order_relaxed) != record) head = std::strlen(record->m_thing);
    if (head + length > static_cast<size_t>(INT32_MAX)) return false;
    const size_t needed = head + length + 1;
    size_t capacity = 16;
    while (capacity < needed) capacity <<= 1;
    // A block already that large comes back as it is.
    auto* text = static_cast<char*>(MemoryManager::ReAlloc(const_cast<char*>(record->m_thing), capacity));
    if (text == nullptr) return false;
    std::memcpy(text + head, tail, length);
    text[head + length] = '\0';
    record->m_thing = text;
    record->m_size = static_cast<int32_t>(head + length);
    g_measuredRecord.store(record, std::memory_order_relaxed);
    return true;
}

char* ZVStrDup(const char* text)
{
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

char* ZVTESL_AddString(const char* a, const char* b)
{
    if (a == nullptr) return ZVStrDup(b);
    if (b == nullptr) return ZVStrDup(a);
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    auto* joined = static_cast<char*>(MemoryManager::Alloc(lengthA + lengthB + 1, false));
    if (joined == nullptr) return nullptr;
    std::memcpy(joined, a, lengthA);
    std::memcpy(joined + lengthA, b, lengthB + 1);
    return joined;
}

int ZVstrnlen(const char* text, int n)
{
    if (text == nullptr || n <= 0) return text == nullptr ? 0 : n;
    const void* nul = std::memchr(text, 0, static_cast<size_t>(n));
    return nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - text) : n;
}

void ZVCreateString(RValue* value, const char* text)
{
    // The copy is made first: the text may belong to the value's own record.
    RefString* record = RefString::FromText(text);
    RValue_Release(value);
    value->flags = 0;
    value->kind = VALUE_STRING;
    value->pRefString = record;
}

void ZVCreateString(RValue* value, const RefString* given)
{
    RefString* record = given != nullptr ? RefString::CopyOf(given) : nullptr;
    RValue_Release(value);
    value->flags = 0;
    value->kind = VALUE_STRING;
    value->pRefString = record;
}

void ZVSetString(RValue* value, const char* text)
{
    value->kind = VALUE_STRING;
    value->pRefString = RefString::FromText(text);
}

void ZVSetString(RValue* value, const RefString* given)
{
    value->kind = VALUE_STRING;
    value->pRefString = given != nullptr ? RefString::CopyOf(given) : nullptr;
}

