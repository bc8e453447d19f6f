#pragma once
// Code objects (one per runnable piece of game code) and the bytecode buffers
// they run, the global list and table of code objects, the line table helpers
// of the error reporter, and two small growable text buffers.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/foundation/rvalue.h"
#include "runner/interpreter/instructions.h"

class CInstance;
struct CCode;

// A compiled function of the game module: (self, other, code object, result).
using TCompiledFunction = void (*)(CInstance* self, CInstance* other, CCode* code, RValue* result);

// Entry of the compiled-code descriptor's function table.
struct CompiledFunctionRecord {
    const char* name;
    TCompiledFunction function;
};

// An entry's offset and its instruction index, laid out as a frame's counter
// and index (VMExec::pc, instrIndex), which an entry copies from it whole.
struct VMEntryNote {
    uint32_t offset = UINT32_MAX;  // UINT32_MAX: none
    int32_t index = 0;
};

struct VMBuffer {
    VMBuffer() = default;
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;
    virtual ~VMBuffer();

    int32_t m_size = 0;
    uint8_t* m_pBuffer = nullptr;        // 32-bit little-endian instruction words
    VMHandler* m_pHandlers = nullptr;    // prepared form: one per instruction, then null
    uint32_t* m_pOffsetMap = nullptr;    // prepared form: instruction index per word
    int32_t m_instructionCount = 0;
    uint8_t* m_pEntryChecked = nullptr;  // per word: 1 where the stack check passed an entry
    // Set when the check before the first run found damaged bytecode; such a
    // buffer never runs.
    bool m_damaged = false;
    // Set when the stack check found an exit or the end of the code that may
    // leave something other than a value on top: the outermost level then
    // takes no result from the stack.
    bool m_noResult = false;
    // Prepared form: the code reads or writes locals by slot, so its locals
    // objects get a slot array (an index per access instead of a lookup).
    bool m_localsIndexed = false;
    // Prepared form: some instruction may reach the frame's locals object.
    // Code that provably never does runs without one while the script object
    // system is off (nothing else can see it then).
    bool m_readsLocals = false;
    // Prepared form: some call may hand the frame's locals object to native
    // code, which with the script object system on may keep it (a function
    // made there captures it as its scope). Code that neither reads its
    // locals nor hands them on runs without a locals object.
    bool m_capturesLocals = false;
    // Either of the two: an entry without arguments asks this once.
    bool m_mayNeedLocals = false;
    // Prepared form: the code reaches its locals object only to read
    // `arguments[k]` (k a constant) and `arguments.length`, and never writes
    // an argument: a call passing more than m_argumentsMaxIndex arguments may
    // run it without a locals or an Arguments object, those reads taking the
    // call's own arguments (VM_ArgumentsFromVector).
    bool m_argumentsFromVector = false;
    int32_t m_argumentsMaxIndex = -1;
    // Prepared form: the decoded fused sequences (inside m_pOps's block,
    // after the records), and per instruction 1 + the index of the one that
    // starts there (0: none).
    void* m_pFused = nullptr;
    int32_t m_fusedCount = 0;
    uint32_t* m_pFusedIndex = nullptr;
    // Prepared form: the records the normal loop runs (VMOp, one per
    // instruction, then one for the end of the code).
    void* m_pOps = nullptr;
    // Prepared form: one VMCallSite per script call by id (its record holds
    // the site's address: VM_CallSiteOf).
    void* m_pCallSites = nullptr;
    // The last entry a run found checked (UINT32_MAX: none yet) and the
    // index of its instruction: a script call or an event entering it again
    // skips the check and the offset map. Entries pass their check once and
    // stay passed; only damage found later stops them (it forgets the entry).
    VMEntryNote m_callEntry;
    int32_t m_damageOffset = 0;          // the first damaged instruction
    const char* m_damageReason = "";
    // Prepared buffers are linked while they live, so that a word written
    // over prepared code (a breakpoint) finds the prepared form that must
    // forget what it decided about that word (VM_WriteCodeWord).
    VMBuffer* m_preparedPrev = nullptr;
    VMBuffer* m_preparedNext = nullptr;
    // The code and the handlers as prepared, kept from the first word written
    // over the code on: a written instruction runs through the general
    // handler of the word now there, and gets its prepared handler back once
    // its bytes are as prepared again.
    uint8_t* m_pPreparedCode = nullptr;
    VMHandler* m_pPreparedHandlers = nullptr;
    // What a level leaves on its operand stack where its code runs off its
    // end (no exit or return as its last word): the slots from the top down
    // to the deepest one that owns something (VMEndSlot codes), as far as
    // every path there the stack check followed agrees. Null when nothing
    // there owns anything. The level gives those back as it ends.
    uint8_t* m_pEndSlots = nullptr;
    int32_t m_endSlotCount = 0;
    bool m_endSeen = false;  // the stack check followed a path to the end
    // The slots a level of this code holds under the operands of each
    // instruction, for an exception that leaves it there, and all of them
    // before it, for a level cut short there: found for every instruction
    // the first time a level of the code is left so
    // (PreparationHooks::heldSlots), then kept.
    int32_t* m_pHeldSlots = nullptr;
};

// The slots of VMBuffer::m_pEndSlots: two kinds of number, which own
// nothing, a string slot (8 bytes, owns its reference) and a value.
enum VMEndSlot : uint8_t {
    kEndSlotNumber4 = 4,
    kEndSlotNumber8 = 8,
    kEndSlotString = 1,
    kEndSlotValue = 2,
};

// True when the entry at `offset` has already passed the check before its
// first run: the common case of every call after the first, answered without
// a call.
inline bool VM_EntryChecked(const VMBuffer* buffer, int64_t offset)
{
    return buffer->m_pEntryChecked != nullptr && !buffer->m_damaged && offset >= 0 && offset < buffer->m_size &&
           (offset & 3) == 0 && (buffer->m_pEntryChecked[offset / 4] & 1) != 0;
}

// True when a run may enter the code at `offset` without more checks (see
// m_callEntry), at instruction m_callEntry.index; else the entry is checked
// the long way. One compare: no index stands for "unknown".
inline bool VM_CallEntryNoted(const VMBuffer* buffer, uint32_t offset)
{
    return buffer->m_callEntry.offset == offset;
}

// Notes a checked entry for VM_CallEntryNoted; returns its instruction index.
inline int32_t VM_NoteCallEntry(VMBuffer* buffer, uint32_t offset)
{
    buffer->m_callEntry.offset = offset;
    buffer->m_callEntry.index = static_cast<int32_t>(buffer->m_pOffsetMap[offset / 4]);
    return buffer->m_callEntry.index;
}

// A script call by id as the normal loop last resolved it: the callee's code,
// its buffer (prepared, its entry checked) and the entry's instruction index.
// It holds while `generation` equals the script table's generation, which
// every change that could make it wrong moves on: a change to the table, a
// prepared buffer destroyed (a script's code replaced), damage found in one.
struct VMCallSite {
    uint64_t generation = 0;  // 0: never resolved
    // In the frame's order of the two (one move stores both).
    VMBuffer* buffer = nullptr;
    CCode* code = nullptr;
    // The last quarter of the callee's level state as a call without a
    // locals object enters it, in the frame's order (one move stores it):
    // its counter and index at the entry, locals supplied, the level word.
    uint32_t entry = 0;
    int32_t entryIndex = 0;
    int32_t localsSupplied = 1;
    int32_t levelWord = 0;
    int32_t scriptIndex = 0;  // the callee's index in the script table
    // Where the caller resumes: the counter and index past the call, in the
    // level record's order.
    int32_t resumePc = 0;
    int32_t resumeIndex = 0;
    // When the callee's level gets a locals object of its own: 0 never, 1
    // while the script object system is on (its code may hand the object on),
    // 2 always (its code reads it); with that system's flag added, 2 or more
    // means a locals object.
    uint8_t localsWhen = 0;
};

// The site of a script call's record (VMK_CallScript): the record's target
// and target index hold its address.
inline VMCallSite* VM_CallSiteOf(const VMOp* op)
{
    static_assert(offsetof(VMOp, targetIndex) == offsetof(VMOp, target) + 4 && sizeof(VMCallSite*) == 8);
    VMCallSite* site;
    memcpy(&site, reinterpret_cast<const uint8_t*>(op) + offsetof(VMOp, target), sizeof site);
    return site;
}

class ZVObjectBase;

// A function-value call (call.v) as the normal loop last entered it: the
// function value called (a plain script function, or Function.prototype's
// call with such a function as its receiver), the script function entered,
// the cell of that function's "length" and its code's entry. Both objects
// are marked OBJECT_FLAG_SITE_CACHED, so the site holds while the object
// runtime's site epoch and the script table's generation are those it was
// filled under; "length", the receiver and the this are read at each call.
struct VMValueSite {
    uint64_t generation = 0;  // 0: never filled
    uint64_t epoch = 0;
    const ZVObjectBase* callee = nullptr;
    const ZVObjectBase* function = nullptr;
    const RValue* length = nullptr;
    const CCode* code = nullptr;
    int32_t entryIndex = 0;
    // 1 when the call goes through `call` (the function one slot up).
    int32_t shift = 0;
    // The highest "length" entered without padding up to it.
    double lengthLimit = 0;
};

// A property read from a function object or an Array (push.v stack.name) that the
// object's prototype answers, as last resolved: the object (no own cell of
// the name, `count` names of its own), its prototype and the prototype's
// cell. Both objects are marked OBJECT_FLAG_SITE_CACHED; the site holds
// while the site epoch is the one it was filled under, the object still has
// that prototype and no more names (a slot map only grows while its object
// lives); the cell's value is read at each use.
struct VMPropertySite {
    uint64_t epoch = 0;  // 0: never filled
    const ZVObjectBase* object = nullptr;
    const ZVObjectBase* holder = nullptr;
    const RValue* cell = nullptr;
    int32_t count = 0;
};

// The site of a value call's or a property read's record (VMK_CallValue,
// VMK_PushProperty): as for a script call, the record's target and target
// index hold its address.
template <typename Site>
inline Site* VM_SiteOf(const VMOp* op)
{
    Site* site;
    memcpy(&site, reinterpret_cast<const uint8_t*>(op) + offsetof(VMOp, target), sizeof site);
    return site;
}

struct CCode {
    explicit CCode(int32_t index, bool kind2 = false);
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;
    virtual ~CCode();

    CCode* m_pNext = nullptr;
    int32_t i_kind = 1;
    const char* i_pText = "";
    RValue i_value{};
    VMBuffer* i_pVM = nullptr;
    VMBuffer* i_pVMDebugInfo = nullptr;
    const char* i_pSource = "";
    const char* i_pName = "";
    int32_t i_CodeIndex = -1;
    CompiledFunctionRecord* i_pFunc = nullptr;
    bool i_notListed = false;
    uint32_t i_offset = 0;
    int32_t i_locals = 0;
    int32_t i_args = 0;
    int32_t i_flags = 0;
};

// The game's code objects: the list of every code object built for a code
// index (linked and unlinked by the objects themselves), and the code table
// the loader fills (slots may be null), which owns its objects.
struct CodeTableState {
    CCode* first = nullptr;
    int32_t totalBlocks = 0;
    CCode** table = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Deletes the table's code objects and frees it (Code_FreeTable), and
    // starts the list empty: an object still listed belongs to another owner
    // (scripts end theirs first at a game's unload), and one its destructor
    // does not find in the list unlinks nothing.
    void Reset();
};
extern CodeTableState g_CodeTable;

// The global list of code objects.
inline constexpr CCode*& g_pFirstCode = g_CodeTable.first;
inline constexpr int32_t& g_TotalCodeBlocks = g_CodeTable.totalBlocks;

// The code table: slots may be null.
inline constexpr CCode**& g_ppCodeTable = g_CodeTable.table;
inline constexpr int32_t& g_CodeTableCount = g_CodeTable.count;
inline constexpr int32_t& g_CodeTableCapacity = g_CodeTable.capacity;

// Appends a code object built for `index` (null for -1) and returns its slot.
int32_t Code_AddCode(int32_t index);
// Deletes every code object of the table and frees it.
void Code_FreeTable();

// A line-table entry: byte offset of an instruction, source position.
struct VMLineEntry {
    int32_t codeOffset;
    int32_t sourcePosition;
};

// The last entry of the line table whose code offset is at most `offset`, or
// null.
const VMLineEntry* Code_FindLineEntry(const VMBuffer* lineTable, int32_t offset);

// The source line holding the entry's position (a static buffer, overwritten
// by the next call); "<unknown source line>" for a null entry.
const char* Code_GetSourceLine(const VMLineEntry* entry, const char* text);

// Line number of the entry's position; -1 for a null entry. With `name` given,
// it receives the section name of the nearest "#line " marker as a new C-heap
// text (the caller frees it), or null.
int32_t Code_GetLineNumber(const VMLineEntry* entry, const char* text, char** name);

// A growable text on the C heap.
struct CCharBuffer {
    char* m_pData = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;

    CCharBuffer() = default;
    CCharBuffer(const CCharBuffer&) = delete;
    CCharBuffer& operator=(const CCharBuffer&) = delete;
    ~CCharBuffer() { Free(); }

    void Free();
    void Grow(int32_t request);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The same over the runtime allocator.
struct CStrBuffer {
    char* m_pData = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;

    CStrBuffer() = default;
    CStrBuffer(const CStrBuffer&) = delete;
    CStrBuffer& operator=(const CStrBuffer&) = delete;
    ~CStrBuffer() { Free(); }

    void Free();
    // Room for n more bytes (and a NUL); returns the write position.
    char* Reserve(int32_t n);
};
