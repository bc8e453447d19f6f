/*
 * Builds and frees the objects that tie a code index to something runnable: a compiled function
 * when one exists, else a bytecode buffer taken from the game data, with a line table if the entry
 * has one. Objects with an index of 0 or more link themselves into a global list, while the
 * growing code table owns those it created. For error reports, a code offset leads to a line
 * entry, and that to a source line or number. Two text buffers at the end share one growth rule
 * over different allocators.
 */
#include "runner/interpreter/code.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/compiled_code_info.h"
#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/compiled_code.h"
#include "runner/foundation/memory_manager.h"

CodeTableState g_CodeTable;

// VM_ForgetPrepared comes first, while the prepared blocks still exist. m_pFused is not freed
// because it points into m_pOps's block.
VMBuffer::~VMBuffer()
{
    VM_ForgetPrepared(this);
    MemoryManager::Free(m_pHandlers);
    MemoryManager::Free(m_pOffsetMap);
    MemoryManager::Free(m_pEntryChecked);
    MemoryManager::Free(m_pFusedIndex);
    MemoryManager::Free(m_pOps);
    MemoryManager::Free(m_pCallSites);
    MemoryManager::Free(m_pPreparedCode);
    MemoryManager::Free(m_pPreparedHandlers);
    MemoryManager::Free(m_pEndSlots);
    MemoryManager::Free(m_pHeldSlots);
    // The constructor of CCode points m_pBuffer at bytes it did not allocate; what the game data
    // holds must not be freed here.
    if (m_pBuffer != nullptr && !GameData_Holds(m_pBuffer)) MemoryManager::Free(m_pBuffer);
}

namespace {

// The module's compiled function for a code index, when it supplies one. The
// shipped module supplies none, so every game's code runs on the interpreter.
CompiledFunctionRecord* FindCompiledFunction(int32_t index)
{
    const CompiledCodeInfo* info = g_pCompiledCodeInfo;
    if (info == nullptr || info->compiledGame == nullptr || info->codeTable == nullptr) return nullptr;
    if (index < 0 || static_cast<uint32_t>(index) >= info->codeEntryCount) return nullptr;
    auto* record = static_cast<CompiledFunctionRecord*>(info->codeTable) + index;
    return record->function != nullptr ? record : nullptr;
}

} // namespace

CCode::CCode(int32_t index, bool kind2)
{
    i_CodeIndex = index;
    i_kind = 1;
    i_value.kind = VALUE_REAL;
    i_pFunc = FindCompiledFunction(index);
    if (i_pFunc != nullptr) {
        i_pName = i_pFunc->name != nullptr ? i_pFunc->name : "";
    } else {
        CodeEntryInfo entry;
        if (CodeChunk_GetEntry(index, &entry)) {
            i_pName = entry.name != nullptr ? entry.name : "";
            i_pVM = new VMBuffer();
            i_pVM->m_size = static_cast<int32_t>(entry.length);
            i_pVM->m_pBuffer = const_cast<uint8_t*>(entry.bytecode);
            i_locals = entry.localsCount;
            i_args = entry.argumentCount;
            i_flags = entry.flags;
            i_offset = entry.startOffset;
            if (entry.source != nullptr) i_pText = i_pSource = entry.source;
            if (entry.lineTable != nullptr) {
                i_pVMDebugInfo = new VMBuffer();
                // The count is of 4-byte words and an entry takes two: a count of 10 gives 40
                // bytes, which Code_FindLineEntry reads as 5 entries.
                i_pVMDebugInfo->m_size = static_cast<int32_t>(4 * entry.lineTableCount);
                i_pVMDebugInfo->m_pBuffer = const_cast<uint8_t*>(entry.lineTable);
            }
        }
    }
    if (kind2) i_kind = 2;
    if (index >= 0) {
        m_pNext = g_pFirstCode;
        g_pFirstCode = this;
        ++g_TotalCodeBlocks;
    }
}

CCode::~CCode()
{
    if (!i_notListed && i_CodeIndex >= 0) {
        for (CCode** link = &g_pFirstCode; *link != nullptr; link = &(*link)->m_pNext) {
            if (*link == this) {
                *link = m_pNext;
                --g_TotalCodeBlocks;
                break;
            }
        }
    }
    RValue_Release(&i_value);
    delete i_pVM;
    delete i_pVMDebugInfo;
}

int32_t Code_AddCode(int32_t index)
{
    if (g_CodeTableCount + 1 > g_CodeTableCapacity) {
        // Starts at the chunk's count, then grows by half, rounded to the nearest above for odd
        // values: 10 gives 15, 5 gives 8, 1 gives 2.
        const int32_t capacity =
            g_CodeTableCapacity == 0 ? CodeChunk_Count() : (g_CodeTableCapacity * 3 + 1) / 2;
        // At least one more slot, whatever the chunk's count.
        const int32_t grown = capacity > g_CodeTableCount ? capacity : g_CodeTableCount + 1;
        g_ppCodeTable = static_cast<CCode**>(
            MemoryManager::ReAlloc(g_ppCodeTable, sizeof(CCode*) * static_cast<uint64_t>(grown)));
        if (g_ppCodeTable != nullptr) g_CodeTableCapacity = grown;
    }
    if (g_ppCodeTable == nullptr) return 0;
    // An index of -1 takes up a slot without an object, so it still uses a slot number.
    g_ppCodeTable[g_CodeTableCount] = index == -1 ? nullptr : new CCode(index);
    return g_CodeTableCount++;
}

void Code_FreeTable()
{
    // Newest first: each object is then at or near the head of the list its
    // destructor searches, so a game of many thousands of codes ends in
    // linear time.
    for (int32_t i = g_CodeTableCount; i-- > 0;) delete g_ppCodeTable[i];
    MemoryManager::Free(g_ppCodeTable);
    g_ppCodeTable = nullptr;
    g_CodeTableCount = 0;
    g_CodeTableCapacity = 0;
}

void CodeTableState::Reset()
{
    // The table goes first: its objects unlink themselves from the list that the assignment then
    // empties.
    Code_FreeTable();
    *this = CodeTableState{};
}

// --- line table -------------------------------------------------------------

const VMLineEntry* Code_FindLineEntry(const VMBuffer* lineTable, int32_t offset)
{
    if (lineTable == nullptr || lineTable->m_pBuffer == nullptr) return nullptr;
    const auto* entries = reinterpret_cast<const VMLineEntry*>(lineTable->m_pBuffer);
    const int32_t count = lineTable->m_size / static_cast<int32_t>(sizeof(VMLineEntry));
    const VMLineEntry* found = nullptr;
    // Relies on entries in ascending code offset: with 0, 8 and 20, offset 12 gives the entry at
    // 8, and an offset below the first gives null.
    for (int32_t i = 0; i < count && entries[i].codeOffset <= offset; ++i) found = &entries[i];
    return found;
}

namespace {

// Bytes of the UTF-8 character whose lead byte is `c`, as the tool writes
// them (at most three).
int CharBytes(unsigned char c)
{
    if (c < 0x80) return 1;
    // Bit 0x20 tells the two lead forms apart: 0xC3 has it clear (2 bytes), 0xE2 has it set (3
    // bytes).
    return (c & 0x20) ? 3 : 2;
}

} // namespace

const char* Code_GetSourceLine(const VMLineEntry* entry, const char* text)
{
    static char line[264];
    if (entry == nullptr || text == nullptr) return "<unknown source line>";

    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t length = strlen(text);
    int64_t count = 0;
    // The position is taken in characters, not bytes, so both this count and the walk below step
    // by whole characters.
    for (size_t i = 0; i < length; i += CharBytes(bytes[i])) ++count;

    int64_t position = entry->sourcePosition;
    if (position > count) position = count - 1;

    size_t at = 0;
    size_t lineStart = 0;
    // Only characters before the position move lineStart, so a position on a newline belongs to
    // the line that newline ends.
    for (int64_t c = 0; c < position && at < length; ++c) {
        if (bytes[at] == '\n') lineStart = at + 1;
        at += CharBytes(bytes[at]);
    }

    size_t written = 0;
    // The limit is tested before a character of up to 3 bytes: from 254 the text can reach 257,
    // and the NUL still fits in 264.
    for (size_t i = lineStart; i < length && bytes[i] != '\n' && written < 255;) {
        const int n = CharBytes(bytes[i]);
        for (int k = 0; k < n && i + k < length; ++k) line[written++] = static_cast<char>(bytes[i + k]);
        i += n;
    }
    line[written] = '\0';
    return line;
}

// Walks back from the position, counting newlines, until it meets a "#line " marker or the start
// of the text, where the count alone gives the line.
int32_t Code_GetLineNumber(const VMLineEntry* entry, const char* text, char** name)
{
    if (name != nullptr) *name = nullptr;
    if (entry == nullptr || text == nullptr) return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const int64_t length = static_cast<int64_t>(strlen(text));
    int64_t a = entry->sourcePosition;
    if (a > length) a = length - 1;
    if (a < 0) return -1;

    int32_t c = 0;
    for (int64_t i = a;; --i) {
        while (i > 0 && (bytes[i] & 0xC0) == 0x80) --i;
        if (bytes[i] == '\n') {
            if (strncmp(text + i + 1, "#line ", 6) == 0) {
                const char* p = text + i + 7;
                while (*p == ' ' || *p == '\t') ++p;
                const char* tokenEnd = p;
                while (*tokenEnd != '\0' && *tokenEnd != ' ' && *tokenEnd != '\t' && *tokenEnd != '\n' &&
                       *tokenEnd != '\r')
                    ++tokenEnd;
                const int32_t n = static_cast<int32_t>(strtol(tokenEnd, nullptr, 10));
                if (name != nullptr) {
                    const size_t len = static_cast<size_t>(tokenEnd - p);
                    *name = static_cast<char*>(malloc(len + 1));
                    memcpy(*name, p, len);
                    (*name)[len] = '\0';
                }
                // The line after the marker has number n: from a position just below "#line move
                // 10", the walk passes the newline that ends the marker's line, so c is 1 and the
                // result is 1 + 10 - 1 = 10.
                return c + n - 1;
            }
            ++c;
        }
        if (i <= 0) return c + 1;
    }
}

// --- text buffers -------------------------------------------------------------

namespace {

// Takes 1.5 times the old capacity or 1.5 times the needed length, whichever is larger: capacity
// 100, length 90 and request 50 give 150 and 210, so 210. The products are 64-bit so that they do
// not overflow before the comparison.
int32_t GrownCapacity(int32_t capacity, int32_t length, int32_t request)
{
    int64_t grown = 3 * static_cast<int64_t>(capacity == 0 ? request : capacity) / 2;
    const int64_t byNeed = 3 * (static_cast<int64_t>(length) + request) / 2;
    if (byNeed > grown) grown = byNeed;
    return static_cast<int32_t>(grown);
}

} // namespace

void CCharBuffer::Free()
{
    free(m_pData);
    m_pData = nullptr;
    m_capacity = 0;
    m_length = 0;
}

void CCharBuffer::Grow(int32_t request)
{
    const int32_t capacity = GrownCapacity(m_capacity, m_length, request);
    auto* data = static_cast<char*>(calloc(static_cast<size_t>(capacity), 1));
    if (m_pData != nullptr) memcpy(data, m_pData, static_cast<size_t>(m_capacity));
    free(m_pData);
    m_pData = data;
    m_capacity = capacity;
}

void CCharBuffer::Printf(const char* format, ...)
{
    char scratch[4096];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (written < 0) return;
    // vsnprintf returns the untruncated length, so the length is measured in scratch: text above
    // 4095 bytes is cut there.
    const int32_t len = static_cast<int32_t>(strlen(scratch));
    if (m_capacity - m_length - 1 < len + 1) Grow(len + 1);
    memcpy(m_pData + m_length, scratch, static_cast<size_t>(len) + 1);
    m_length += len;
}

void CStrBuffer::Free()
{
    MemoryManager::Free(m_pData);
    m_pData = nullptr;
    m_capacity = 0;
    m_length = 0;
}

// m_length is not moved: the caller adds what it wrote, else the next call returns the same
// position. Growth moves the block, so a pointer returned earlier is then invalid.
char* CStrBuffer::Reserve(int32_t n)
{
    if (m_capacity - m_length - 1 < n) {
        const int32_t capacity = GrownCapacity(m_capacity, m_length, n);
        auto* data = static_cast<char*>(MemoryManager::AllocCleared(static_cast<uint64_t>(capacity), true));
        if (m_pData != nullptr) memcpy(data, m_pData, static_cast<size_t>(m_capacity));
        MemoryManager::Free(m_pData);
        m_pData = data;
        m_capacity = capacity;
    }
    return m_pData + m_length;
}
