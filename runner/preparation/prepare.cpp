// Preparation: the handler array and offset map that the normal loop runs
// over, built once per buffer after the bytecode has been checked.

#include <cstring>
#include <new>

#include "runner/foundation/memory_manager.h"
#include "runner/interpreter/arguments_reads.h"
#include "runner/interpreter/preparation_hooks.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/ops_fast.h"
#include "runner/interpreter/ops_fast_array.h"
#include "runner/interpreter/ops_fast_value.h"
#include "runner/interpreter/ops_property.h"
#include "runner/interpreter/scripts.h"
#include "runner/preparation/prepare.h"

namespace {

constexpr uint32_t kScriptIdFirst = 100000;
constexpr uint32_t kScriptIdOnStack = 499999;
constexpr uint32_t kScriptIdLast = 500000;
// The scope of an element of a container taken from the stack (a[i]).
constexpr int32_t kContainerScope = -10;

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

} // namespace

VMHandler VM_ChooseHandler(uint32_t word, const uint8_t* operand)
{
    if (const VMHandler fast = VM_ChooseFastHandler(word, operand)) return fast;
    const uint32_t h = Instr_HandlerIndex(word);
    if (h == 5 && (word & 0x00FFFFFFu) == 0x0055FFF9u && (word & kOperandFlag)) return DoPopLocal;
    if (h == 7 && ((word >> 16) & 0xFFu) == 0x52u && (word & 0x0F00u) == 0) return DoConvIntToVar;
    if (h == 25 && Instr_FirstType(word) == VT_VARIABLE) return DoCallValue;
    if (h == 25 && Instr_FirstType(word) == VT_INT && (word & kOperandFlag)) {
        const uint32_t id = ReadWord(operand);
        if (id < kScriptIdFirst) return DoCallBuiltin;
        if (id <= kScriptIdLast && id != kScriptIdOnStack) return DoCallScriptById;
    }
    return g_HandlerTable[h];
}

namespace {

// A read or write of a local variable by slot.
bool TouchesLocals(uint32_t word)
{
    constexpr int32_t kLocal = -7;
    const uint32_t h = Instr_HandlerIndex(word);
    return h == 1 || ((h == 0 || h == 5) && Instr_Low(word) == kLocal);
}

// True unless the instruction provably leaves the frame's locals object alone:
// it is no variable access, or one whose scope is in the word and names self,
// other, an object, an instance, the globals or the running call's arguments.
// Scopes taken from the stack may be anything.
bool MayReadLocals(uint32_t word, const uint8_t* operand)
{
    constexpr uint32_t kRefScopeInWord = 0x20000000u;
    constexpr uint32_t kRefInstanceScope = 0x40000000u;
    const uint32_t h = Instr_HandlerIndex(word);
    if (h == 1) return true;
    if (h != 0 && h != 5) return false;
    if (Instr_FirstType(word) != VT_VARIABLE && Instr_SecondType(word) != VT_VARIABLE) return false;
    if (!(word & kOperandFlag) || Instr_FirstType(word) != VT_VARIABLE) return true;
    const uint32_t ref = ReadWord(operand);
    if (!(ref & kRefScopeInWord)) return true;
    if (ref & kRefInstanceScope) return false;
    const int32_t scope = Instr_Low(word);
    switch (scope) {
    case -1:   // self
    case -2:   // other
    case -3:   // all
    case -4:   // noone
    case -5:   // global
    case -6:   // global or self
    case -14:  // unset
        return false;
    case -13:  // arguments: the running call's own, or an enclosing call's
               // (a depth in the id's second byte), reached from the locals
               // object along its scope links
        return ((ref & 0x0FFFFFFFu) >> 8 & 0xFFu) != 0;
    default: return scope < 0;
    }
}

// True unless the instruction provably hands the frame's locals object to
// nobody: a call of a builtin, an extension or a function value runs native
// code that may take it (a function made there keeps it as its scope), while
// a script called by id gets a level of its own and never sees the caller's.
bool MayCaptureLocals(uint32_t word, const uint8_t* operand)
{
    constexpr uint32_t kCallHandler = 25;
    constexpr uint32_t kScriptIdFirst = 100000;
    constexpr uint32_t kScriptIdLast = 500000;
    if (Instr_HandlerIndex(word) != kCallHandler) return false;
    if (Instr_FirstType(word) != VT_INT || !(word & kOperandFlag)) return true;
    const uint32_t id = ReadWord(operand);
    return id < kScriptIdFirst || id > kScriptIdLast;
}

} // namespace

bool VM_WordReachesLocals(uint32_t word, const uint8_t* operand)
{
    return TouchesLocals(word) || MayReadLocals(word, operand) || MayCaptureLocals(word, operand);
}

namespace {

// Counts the instructions, refusing a buffer whose last instruction or operand
// runs past its end.
bool CountInstructions(VMBuffer* buffer, int32_t* count)
{
    if (buffer->m_size < 0 || (buffer->m_size & 3) != 0 || (buffer->m_size > 0 && buffer->m_pBuffer == nullptr))
        return MarkDamaged(buffer, 0, "bad code length");
    int32_t n = 0;
    for (int64_t offset = 0; offset < buffer->m_size;) {
        const uint32_t word = ReadWord(buffer->m_pBuffer + offset);
        const int32_t length = Instr_Length(word);
        if (offset + length > buffer->m_size)
            return MarkDamaged(buffer, static_cast<int32_t>(offset), "operand past the end of the code");
        offset += length;
        ++n;
    }
    *count = n;
    return true;
}

// Every word whose handler jumps must land on an instruction of this buffer,
// or on its end. The handler decides, not the opcode: an opcode outside the
// set jumps as the branch of its handler index does.
bool CheckTargets(VMBuffer* buffer)
{
    for (int32_t offset = 0; offset < buffer->m_size;) {
        const uint32_t word = ReadWord(buffer->m_pBuffer + offset);
        if (Instr_Jumps(word) && !VM_IsInstructionStart(buffer, Instr_JumpTarget(word, offset)))
            return MarkDamaged(buffer, offset, "branch target outside the code");
        offset += Instr_Length(word);
    }
    return true;
}

// What the loop reads from a fused record's target index, so that the next
// record is found without reading the sequence first: an update's words, a
// test's landing instruction.
void SetFusedSuccessor(VMOp& op, const VMFused& q)
{
    op.targetIndex = op.kind >= VMK_TestLocal ? q.targetIndex : q.words;
}

// A fused record by its byte offset from the records' start (the fused
// records follow the closing record in the same block).
const VMFused& FusedRecord(const VMOp* ops, const VMOp& op)
{
    return *reinterpret_cast<const VMFused*>(reinterpret_cast<const uint8_t*>(ops) + op.target);
}

// The records that run as one a counting loop's step and test, a local
// combined with an element, a local stored into an element, an argument's
// update and the call it passes to, or an argument and its return; their
// later records keep their own kinds, for a jump into the middle and for a
// word written over them.
void CombineRecords(const VMBuffer* buffer, VMOp* ops, int32_t count)
{
    int32_t offset = 0;
    for (int32_t n = 0; n < count; offset += ops[n].length, ++n) {
        VMOp& op = ops[n];
        // (Fused kinds exist only where the buffer has fused records.)
        if (op.kind == VMK_UpdateLocal && n + 4 < count && ops[n + 4].kind == VMK_TestLocal) {
            const VMFused& q = FusedRecord(ops, op);
            const VMFused& t = FusedRecord(ops, ops[n + 4]);
            if (q.sameCell && q.words == 4 && !q.script && q.store == VMFusedStore::Local && t.loadSlot == q.loadSlot &&
                t.relation >= 1 && t.relation <= 6) {
                op.kind = static_cast<uint8_t>(VMK_CountLocal + t.relation - 1);
                op.targetIndex = t.targetIndex;
            }
            continue;
        }
        // An argument's update pushed as the only argument of the call after it.
        if (op.kind == VMK_UpdateArgument) {
            const int32_t call = n + op.targetIndex;
            if (FusedRecord(ops, op).store == VMFusedStore::Stack && call < count &&
                ops[call].kind == VMK_CallScript && (ops[call].word & 0xFFFFu) == 1)
                op.kind = VMK_ArgumentCall;
            continue;
        }
        // An argument returned at once.
        if (op.kind == VMK_PushArgument && n + 1 < count && ops[n + 1].kind == VMK_Ret) {
            op.kind = VMK_ReturnArgument;
            continue;
        }
        // The container scope pushed for the element access that follows.
        if (op.kind == VMK_PushI && Instr_Low(op.word) == kContainerScope && n + 1 < count &&
            (ops[n + 1].kind == VMK_PushProperty || ops[n + 1].kind == VMK_PopProperty)) {
            op.kind = ops[n + 1].kind == VMK_PushProperty ? VMK_ArrayElementRead : VMK_ArrayElementWrite;
            op.target = op.length + ops[n + 1].length;
            continue;
        }
        // A small constant made a value just after its push.
        if (op.kind == VMK_PushI && n + 1 < count && ops[n + 1].kind == VMK_ConvIntValue) {
            op.kind = VMK_PushIntValue;
            op.target = op.length + ops[n + 1].length;
            continue;
        }
        if (op.kind != VMK_PushLocal || n + 3 >= count) continue;
        if (ops[n + 1].kind >= VMK_ElementWrite && ops[n + 1].kind < VMK_ElementWrite + 3 && op.length == 8) {
            op.kind = static_cast<uint8_t>(VMK_StoreElement + (ops[n + 1].kind - VMK_ElementWrite));
            op.target = Ops_SlotOf(buffer->m_pBuffer + offset + 4);
            continue;
        }
        if (n + 5 >= count) continue;
        const VMOp& read = ops[n + 1];
        const VMOp& arith = ops[n + 4];
        const VMOp& store = ops[n + 5];
        const int32_t operation = (arith.kind - VMK_Arith) / VMK_ArithPairs;
        if (read.kind < VMK_ElementRead || read.kind >= VMK_ElementRead + 3 || store.kind != VMK_PopLocal ||
            arith.kind < VMK_Arith || arith.kind >= VMK_Set || (arith.kind - VMK_Arith) % VMK_ArithPairs != 0 ||
            op.length + kElementSequenceBytes + arith.length + store.length != kCombineSequenceBytes)
            continue;
        const uint8_t* const at = buffer->m_pBuffer + offset;
        const int32_t slot = Ops_SlotOf(at + 4);
        if (Ops_SlotOf(at + kCombineSequenceBytes - 4) != slot) continue;
        op.kind = static_cast<uint8_t>(VMK_CombineElement + (read.kind - VMK_ElementRead));
        op.target = slot;
        op.targetIndex = operation;
    }
}

// The records the normal loop runs: each word with the kind its prepared
// handler stands for, its length and, for a branch, where it lands. The
// closing record stands for the end of the code.
VMOp* BuildOps(VMBuffer* buffer, const VMHandler* handlers, int32_t count)
{
    // The fused records follow the closing record in the same block, so that
    // the loop finds one from the records' start, which it keeps at hand.
    const uint64_t fusedAt = sizeof(VMOp) * (count + 1ull);
    const uint64_t fusedBytes = sizeof(VMFused) * static_cast<uint64_t>(buffer->m_fusedCount);
    auto* ops = static_cast<VMOp*>(MemoryManager::AllocCleared(fusedAt + fusedBytes, true));
    const VMFused* fused = nullptr;
    if (buffer->m_pFused != nullptr) {
        auto* moved = reinterpret_cast<VMFused*>(reinterpret_cast<uint8_t*>(ops) + fusedAt);
        memcpy(static_cast<void*>(moved), buffer->m_pFused, fusedBytes);
        MemoryManager::Free(buffer->m_pFused);
        buffer->m_pFused = moved;
        fused = moved;
    }
    int32_t n = 0;
    for (int32_t offset = 0; offset < buffer->m_size; ++n) {
        const uint32_t word = ReadWord(buffer->m_pBuffer + offset);
        VMOp& op = ops[n];
        op.word = word;
        op.length = static_cast<uint8_t>(Instr_Length(word));
        op.kind = VM_OpKindFor(handlers[n]);
        if (op.kind == VMK_B || op.kind == VMK_Bt || op.kind == VMK_Bf) {
            const int64_t target = Instr_JumpTarget(word, offset);
            op.target = static_cast<int32_t>(target);
            op.targetIndex = static_cast<int32_t>(buffer->m_pOffsetMap[target / 4]);
            op.backward = target <= offset + op.length - 4 ? 1 : 0;
        } else if (op.kind >= VMK_UpdateLocal && op.kind <= VMK_TestArgument) {
            // The byte offset of its record.
            const int32_t k = static_cast<int32_t>(buffer->m_pFusedIndex[n]) - 1;
            op.target = static_cast<int32_t>(fusedAt) + k * static_cast<int32_t>(sizeof(VMFused));
            if (fused == nullptr || k < 0) op.kind = VMK_Handler;
            else SetFusedSuccessor(op, fused[k]);
        } else if (op.kind == VMK_CallScript) {
            op.target = static_cast<int32_t>(ReadWord(buffer->m_pBuffer + offset + 4) - kScriptIdFirst);
        } else if (op.kind == VMK_Ret && ((word >> 16) & 0xFFu) != 5) {
            // The loop returns values of the variable type alone.
            op.kind = VMK_Handler;
        }
        // An indexed element access whose index a local pushes and converts
        // just before: the three words run as one from the first.
        const int32_t shape = VM_ArrayHandlerShape(handlers[n]);
        if (shape >= 0 && n >= 2 && ops[n - 1].kind == VMK_ConvInt && ops[n - 2].kind == VMK_PushLocal &&
            ops[n - 2].length + ops[n - 1].length + op.length == kElementSequenceBytes) {
            VMOp& first = ops[n - 2];
            first.kind = static_cast<uint8_t>(VMK_ElementRead + shape);
            first.target = Ops_SlotOf(buffer->m_pBuffer + offset - ops[n - 1].length - first.length + 4);
            first.targetIndex = Ops_SlotOf(buffer->m_pBuffer + offset + 4);
        }
        offset += op.length;
    }
    ops[count].kind = VMK_End;
    CombineRecords(buffer, ops, count);
    // Tests that do not run as part of a counting step take the kind of their
    // relation.
    for (int32_t n = 0; n < count; ++n) {
        VMOp& op = ops[n];
        if (op.kind < VMK_TestLocal || op.kind > VMK_TestArgument) continue;
        const uint8_t relation = FusedRecord(ops, op).relation;
        if (relation >= 1 && relation <= 6)
            op.kind = static_cast<uint8_t>(VMK_TestRelation + (op.kind - VMK_TestLocal) * 6 + relation - 1);
    }
    return ops;
}

// One call site per script call by id, unresolved, for the callee its record
// names; the record then holds the site's address in place of that index.
// Function-value calls and property reads get an empty site each, in the
// same block.
void BuildCallSites(VMBuffer* buffer, VMOp* ops, int32_t count)
{
    int32_t sites = 0;
    int32_t valueSites = 0;
    int32_t propertySites = 0;
    for (int32_t n = 0; n < count; ++n) {
        if (ops[n].kind == VMK_CallScript) ++sites;
        else if (ops[n].kind == VMK_CallValue) ++valueSites;
        else if (ops[n].kind == VMK_PushProperty) ++propertySites;
    }
    if (sites + valueSites + propertySites == 0) return;
    static_assert(sizeof(VMCallSite) % 8 == 0 && sizeof(VMValueSite) % 8 == 0 && sizeof(VMPropertySite) % 8 == 0);
    const uint64_t bytes = sizeof(VMCallSite) * static_cast<uint64_t>(sites) +
                           sizeof(VMValueSite) * static_cast<uint64_t>(valueSites) +
                           sizeof(VMPropertySite) * static_cast<uint64_t>(propertySites);
    auto* const block = static_cast<uint8_t*>(MemoryManager::AllocCleared(bytes, true));
    buffer->m_pCallSites = block;
    auto* site = reinterpret_cast<VMCallSite*>(block);
    auto* valueSite = reinterpret_cast<VMValueSite*>(site + sites);
    auto* propertySite = reinterpret_cast<VMPropertySite*>(valueSite + valueSites);
    int32_t offset = 0;
    for (int32_t n = 0; n < count; offset += ops[n].length, ++n) {
        uint8_t* const address = reinterpret_cast<uint8_t*>(ops + n) + offsetof(VMOp, target);
        if (ops[n].kind == VMK_CallValue) {
            new (valueSite) VMValueSite();
            memcpy(address, &valueSite, sizeof valueSite);
            ++valueSite;
            continue;
        }
        if (ops[n].kind == VMK_PushProperty) {
            new (propertySite) VMPropertySite();
            memcpy(address, &propertySite, sizeof propertySite);
            ++propertySite;
            continue;
        }
        if (ops[n].kind != VMK_CallScript) continue;
        new (site) VMCallSite();
        site->scriptIndex = ops[n].target;
        site->resumePc = offset + ops[n].length;
        site->resumeIndex = n + 1;
        memcpy(address, &site, sizeof site);
        ++site;
    }
}

// A method read from an object value and called at once ("push.i.e -9;
// push.v stack.name; call.v n") runs as one step from its first record,
// which keeps the scope word's own run for when the sites do not hold.
void FuseMethodCalls(VMOp* ops, int32_t count)
{
    for (int32_t n = 0; n + 2 < count; ++n) {
        VMOp& op = ops[n];
        if (op.kind == VMK_PushI && Instr_Low(op.word) == kOpsObjectValueScope && op.length == 4 &&
            ops[n + 1].kind == VMK_PushProperty && ops[n + 2].kind == VMK_CallValue)
            op.kind = VMK_MethodCall;
    }
}

} // namespace

bool MarkDamaged(VMBuffer* buffer, int32_t offset, const char* reason)
{
    buffer->m_damaged = true;
    // A damaged buffer runs no entry, the remembered one and the call sites
    // that resolved to it included.
    buffer->m_callEntry.offset = UINT32_MAX;
    Script_CallSitesChanged();
    buffer->m_damageOffset = offset;
    buffer->m_damageReason = reason;
    return false;
}

bool VM_IsInstructionStart(const VMBuffer* buffer, int64_t offset)
{
    if (offset < 0 || offset > buffer->m_size || (offset & 3) != 0) return false;
    if (offset == 0 || offset == buffer->m_size) return true;
    // Only the first instruction has index 0; operand words keep 0.
    return buffer->m_pOffsetMap[offset / 4] != 0;
}

bool VM_Prepare(VMBuffer* buffer)
{
    if (buffer->m_pHandlers != nullptr) return true;
    if (buffer->m_damaged) return false;

    int32_t count = 0;
    if (!CountInstructions(buffer, &count)) return false;

    const uint64_t mapEntries = static_cast<uint64_t>(buffer->m_size) / 4 + 1;
    auto* handlers = static_cast<VMHandler*>(MemoryManager::AllocCleared(sizeof(VMHandler) * (count + 1ull), true));
    auto* map = static_cast<uint32_t*>(MemoryManager::AllocCleared(sizeof(uint32_t) * mapEntries, true));
    auto* entries = static_cast<uint8_t*>(MemoryManager::AllocCleared(mapEntries, true));

    int32_t n = 0;
    for (int32_t offset = 0; offset < buffer->m_size; ++n) {
        const uint32_t word = ReadWord(buffer->m_pBuffer + offset);
        map[offset / 4] = static_cast<uint32_t>(n);
        handlers[n] = VM_ChooseHandler(word, buffer->m_pBuffer + offset + 4);
        if (TouchesLocals(word)) buffer->m_localsIndexed = true;
        if (MayReadLocals(word, buffer->m_pBuffer + offset + 4)) buffer->m_readsLocals = true;
        if (MayCaptureLocals(word, buffer->m_pBuffer + offset + 4)) buffer->m_capturesLocals = true;
        offset += Instr_Length(word);
    }
    buffer->m_mayNeedLocals = buffer->m_readsLocals || buffer->m_capturesLocals;
    // The end of the code maps to the closing null entry.
    map[mapEntries - 1] = static_cast<uint32_t>(count);

    buffer->m_pOffsetMap = map;
    buffer->m_instructionCount = count;
    if (!CheckTargets(buffer)) {
        MemoryManager::Free(handlers);
        MemoryManager::Free(map);
        MemoryManager::Free(entries);
        buffer->m_pOffsetMap = nullptr;
        return false;
    }
    buffer->m_pEntryChecked = entries;
    VM_PrepareFused(buffer, handlers);
    VM_PrepareArgumentReads(buffer, handlers, count);
    buffer->m_pOps = BuildOps(buffer, handlers, count);
    BuildCallSites(buffer, static_cast<VMOp*>(buffer->m_pOps), count);
    FuseMethodCalls(static_cast<VMOp*>(buffer->m_pOps), count);
    buffer->m_pHandlers = handlers;
    buffer->m_preparedPrev = nullptr;
    buffer->m_preparedNext = g_VMPreparedBuffers;
    if (g_VMPreparedBuffers != nullptr) g_VMPreparedBuffers->m_preparedPrev = buffer;
    g_VMPreparedBuffers = buffer;
    return true;
}

namespace {

// The instruction that holds the word at byte offset `offset` (operand words
// map to 0, like the first instruction: the instruction is the nearest start
// at or before it); its first byte's offset through `start`.
int32_t InstructionHolding(const VMBuffer* buffer, int32_t offset, int32_t* start)
{
    for (int32_t at = offset & ~3; at > 0; at -= 4) {
        if (buffer->m_pOffsetMap[at / 4] != 0) {
            *start = at;
            return static_cast<int32_t>(buffer->m_pOffsetMap[at / 4]);
        }
    }
    *start = 0;
    return 0;
}

// A counting step and test, a local combined with or stored into an
// element, a container scope pushed with the element access after it, or
// a method read and called at once, an argument's update with the call it
// passes to, or an argument returned at once, that holds instruction `index`
// runs as its first record's own kind again.
void SplitCombined(VMOp* ops, int32_t index)
{
    for (int32_t first = index; first >= 0 && first >= index - 7; --first) {
        VMOp& op = ops[first];
        if (op.kind >= VMK_CountLocal && op.kind < VMK_CountLocal + 6) {
            op.kind = VMK_UpdateLocal;
            SetFusedSuccessor(op, FusedRecord(ops, op));
        } else if ((op.kind >= VMK_CombineElement && op.kind < VMK_CombineElement + 3 && index - first < 6) ||
                   (op.kind >= VMK_StoreElement && op.kind < VMK_StoreElement + 3 && index - first < 4)) {
            op.kind = VMK_PushLocal;
        } else if ((op.kind == VMK_ArrayElementRead || op.kind == VMK_ArrayElementWrite || op.kind == VMK_PushIntValue) &&
                   index - first < 2) {
            op.kind = VMK_PushI;
            op.target = 0;
        } else if (op.kind == VMK_MethodCall && index - first < 3) {
            op.kind = VMK_PushI;
        } else if (op.kind == VMK_ArgumentCall && index - first <= op.targetIndex) {
            op.kind = VMK_UpdateArgument;
        } else if (op.kind == VMK_ReturnArgument && index - first < 2) {
            op.kind = VMK_PushArgument;
        }
    }
}

// Forgets what preparation decided about the word at `offset`: its record
// runs through the handler, and every fused sequence holding the word runs
// word by word.
void ForgetWord(VMBuffer* buffer, int32_t offset)
{
    // A written word may be part of an `arguments` read run as one step:
    // later calls give the code its Arguments object again.
    buffer->m_argumentsFromVector = false;
    auto* ops = static_cast<VMOp*>(buffer->m_pOps);
    int32_t start = 0;
    const int32_t index = InstructionHolding(buffer, offset, &start);
    SplitCombined(ops, index);
    ops[index].kind = VMK_Handler;
    ops[index].written = 1;
    // The handler for the instruction as it now stands: the prepared one
    // while its bytes are as prepared (a breakpoint's word restored), else
    // the general handler of the word there, which decodes the word and its
    // operand as they are when it runs.
    const uint8_t* const now = buffer->m_pBuffer + start;
    if (memcmp(now, buffer->m_pPreparedCode + start, ops[index].length) == 0)
        buffer->m_pHandlers[index] = buffer->m_pPreparedHandlers[index];
    else
        buffer->m_pHandlers[index] = g_HandlerTable[Instr_HandlerIndex(ReadWord(now))];
    // An element access run as one from its first word, two before.
    for (int32_t first = index - 1; first >= 0 && first >= index - 2; --first) {
        if (ops[first].kind >= VMK_ElementRead && ops[first].kind < VMK_ElementWrite + 3) {
            ops[first].kind = VMK_Handler;
            ops[first].written = 1;
        }
    }
    const VMFused* const fused = VM_FusedSequences(buffer);
    if (fused == nullptr) return;
    // A sequence spans at most five instructions: it starts at most four
    // before the written one.
    for (int32_t first = index; first >= 0 && first >= index - 4; --first) {
        const uint32_t k = buffer->m_pFusedIndex[first];
        if (k == 0) continue;
        const VMFused& q = fused[k - 1];
        if (offset < q.offset || offset >= q.offset + q.length) continue;
        buffer->m_pFusedIndex[first] = 0;
        ops[first].kind = VMK_Handler;
        ops[first].written = 1;
    }
}

} // namespace

namespace {

bool HoldsWord(const VMBuffer* buffer, const uint8_t* at)
{
    return at >= buffer->m_pBuffer && at + 4 <= buffer->m_pBuffer + buffer->m_size;
}

// Keeps the code and the handlers as prepared, before the first word is
// written over them.
void KeepPrepared(VMBuffer* buffer)
{
    if (buffer->m_pPreparedCode != nullptr) return;
    const uint64_t handlerBytes = sizeof(VMHandler) * (static_cast<uint64_t>(buffer->m_instructionCount) + 1);
    buffer->m_pPreparedCode = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(buffer->m_size), false));
    buffer->m_pPreparedHandlers = static_cast<VMHandler*>(MemoryManager::Alloc(handlerBytes, false));
    memcpy(buffer->m_pPreparedCode, buffer->m_pBuffer, static_cast<size_t>(buffer->m_size));
    memcpy(buffer->m_pPreparedHandlers, buffer->m_pHandlers, handlerBytes);
}

} // namespace

void Preparation_WriteCodeWord(uint32_t* address, uint32_t word)
{
    uint32_t old;
    memcpy(&old, address, sizeof old);
    if (old == word) return;
    // Several code objects may run one piece of bytecode (a script and the
    // functions inside it), each over a prepared buffer of its own: every one
    // of them forgets what it decided about the word.
    const auto* at = reinterpret_cast<const uint8_t*>(address);
    for (VMBuffer* buffer = g_VMPreparedBuffers; buffer != nullptr; buffer = buffer->m_preparedNext)
        if (HoldsWord(buffer, at)) KeepPrepared(buffer);
    memcpy(address, &word, sizeof word);
    for (VMBuffer* buffer = g_VMPreparedBuffers; buffer != nullptr; buffer = buffer->m_preparedNext) {
        if (!HoldsWord(buffer, at)) continue;
        const auto offset = static_cast<int32_t>(at - buffer->m_pBuffer);
        ForgetWord(buffer, offset);
        // A word written across two of the code's words touches both.
        if ((offset & 3) != 0 && offset + 4 < buffer->m_size) ForgetWord(buffer, offset + 4);
    }
}

void VM_SetHandler(VMBuffer* buffer, int32_t index, VMHandler handler)
{
    buffer->m_pHandlers[index] = handler;
    if (buffer->m_pPreparedHandlers != nullptr) buffer->m_pPreparedHandlers[index] = handler;
    auto* ops = static_cast<VMOp*>(buffer->m_pOps);
    SplitCombined(ops, index);
    VMOp& op = ops[index];
    // A written word stays with its handler. Only a record that had its
    // site from preparation may run by a kind that reads one.
    const uint8_t kind = VM_OpKindFor(handler);
    const bool needsSite = kind == VMK_CallValue || kind == VMK_PushProperty || kind == VMK_CallScript;
    if (op.written == 0) op.kind = needsSite && kind != op.kind ? static_cast<uint8_t>(VMK_Handler) : kind;
}

VMHandler* VM_GetHandlers(VMBuffer* buffer)
{
    return VM_Prepare(buffer) ? buffer->m_pHandlers : nullptr;
}

void Preparation_InstallHooks()
{
    PreparationHooks& hooks = g_PreparationHooks;
    hooks.prepareEntry = Preparation_PrepareEntry;
    hooks.prepareCatchEntry = Preparation_PrepareCatchEntry;
    hooks.writeCodeWord = Preparation_WriteCodeWord;
    hooks.heldSlots = Preparation_HeldSlots;
}
