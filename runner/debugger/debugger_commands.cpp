#include "runner/debugger/debugger_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/interpreter/breakpoints.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/interpreter/extensions.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/vm.h"
#include "runner/debugger/debugger_answers.h"
#include "runner/debugger/debugger_entry.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/net/game_protocol.h"
#include "runner/probes/debugger_link.h"
#include "runner/objects/instance.h"
#include "runner/objects/variable_names.h"
#include "runner/preparation/prepare.h"

namespace {

constexpr uint32_t kBreakWord = 0xFFFF0000u;
constexpr uint32_t kExitMark = 0xC0070000u;
constexpr const char* kUnableToEvaluate = "Unable to evaluate";
// Watch and condition code larger than this is not taken.
constexpr uint32_t kMaxFragmentCode = 1u << 20;

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t word;
    memcpy(&word, at, 4);
    return word;
}

// Set while a packet is answered: a breakpoint reached by the code a watch
// runs does not stop there, and the frame service the debugging loop calls
// does not read the next packet into the reply being built. The packet's
// watch code has a budget of its own, whatever the requests before it took;
// the conditions' budget is left as it was.
struct PacketScope {
    bool outer;
    DebugEvaluationBudget conditions;
    PacketScope() : outer(g_DebugLink.inPacket), conditions(g_DebuggerLink.evaluationBudget)
    {
        g_DebugLink.inPacket = true;
        if (!outer) g_DebuggerLink.evaluationBudget = DebugEvaluationBudget{};
    }
    ~PacketScope()
    {
        g_DebugLink.inPacket = outer;
        if (!outer) g_DebuggerLink.evaluationBudget = conditions;
    }
    PacketScope(const PacketScope&) = delete;
    PacketScope& operator=(const PacketScope&) = delete;
};

// The code object whose own bytecode holds the address, with the address's
// byte offset in it; null when none does.
const CCode* CodeHolding(uint64_t address, int64_t* offset)
{
    for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        if (code->i_pVM == nullptr || code->i_offset != 0) continue;
        const VMBuffer* buffer = code->i_pVM;
        const auto base = reinterpret_cast<uintptr_t>(buffer->m_pBuffer);
        if (buffer->m_pBuffer == nullptr || address < base || address >= base + static_cast<uint64_t>(buffer->m_size))
            continue;
        *offset = static_cast<int64_t>(address - base);
        return code;
    }
    return nullptr;
}

// Only the start of an instruction inside a code object's own bytecode may
// take a breakpoint: any other address would let the debugger read and
// overwrite the runner's memory. Every buffer over those bytes is prepared
// first, so that each keeps its code as prepared when the break word is
// written (its entries are then checked against the code, not the word).
bool IsBreakableAddress(uint64_t address)
{
    int64_t offset = 0;
    const CCode* code = CodeHolding(address, &offset);
    if (code == nullptr) return false;
    VMBuffer* buffer = code->i_pVM;
    if (!VM_Prepare(buffer) || offset >= buffer->m_size || !VM_IsInstructionStart(buffer, offset)) return false;
    for (const CCode* c = g_pFirstCode; c != nullptr; c = c->m_pNext)
        if (c->i_pVM != nullptr && c->i_pVM->m_pBuffer == buffer->m_pBuffer) VM_Prepare(c->i_pVM);
    return true;
}

void SetBreakpoints(DebugReader& r)
{
    const uint32_t count = r.U32();
    g_DebuggerLink.breakpointsReceived = true;
    for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
        const uint64_t address = r.U64();
        const uint32_t set = r.U32();
        int32_t length = 0;
        const uint8_t* condition = nullptr;
        if (g_GameHeader.newFormat) {
            length = r.S32();
            if (length > 0) condition = r.Bytes(static_cast<size_t>(length));
        }
        if (r.Failed()) break;
        Debug_SetBreakpoint(address, set != 0, condition != nullptr ? length : 0, condition);
    }
}

void Pause()
{
    g_ProfilerSuspended = true;
    g_ProfilerOn = false;
    g_DebuggerLink.paused = true;
    g_DebugStep.line = -1;
    g_DebugStep.code = nullptr;
}

// A resume lets the game run on: a step still armed (a step out of the
// outermost code never meets its end) is dropped with it, or the next code
// to run would stop at its first line.
void Resume()
{
    g_ProfilerSuspended = false;
    g_DebuggerLink.paused = false;
    g_DebugStep = DebugStepState{};
}

void SendAck(const DebugReplyContext& context, IBuffer* reply)
{
    Debug_BeginReply(reply, 15);
    DebugWriter w(reply);
    w.U32(0xFFFFFFFFu);
    Debug_SendReply(context, reply);
}

void EvaluateWatches(DebugReader& r, DebugWriter& w)
{
    const uint32_t count = r.U32();
    const int32_t at = w.Placeholder();
    uint32_t answered = 0;
    for (uint32_t i = 0; i < count && !r.Failed() && !r.AtEnd(); ++i) {
        const uint32_t id = r.U32();
        RValue value = Debug_EvaluateCode(r);
        if (r.Failed()) {
            RValue_Release(&value);
            break;
        }
        w.U32(id);
        Debug_WriteValue(w, &value);
        RValue_Release(&value);
        ++answered;
    }
    w.Patch(at, answered);
}

void ReadCommand(int32_t command, DebugWriter& w, DebugReader& r)
{
    switch (command) {
    case 1: {
        const uint32_t frameId = r.U32();
        const int32_t flags = r.S32();
        Debug_WriteStatus(w, frameId, flags);
        break;
    }
    case 10: EvaluateWatches(r, w); break;
    case 11: Debug_WriteGameState(w, r.S32()); break;
    case 15: w.U32(0xFFFFFFFFu); break;
    case 7:
    case 8:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18: Debug_AnswerGameDataRequest(command, w, r); break;
    default: DebugConsole->Output("Debug_ReadCommand: unknown command %d\n", command); break;
    }
}

void ReplyRequests(int32_t command, const DebugReplyContext& context, IBuffer* reply, DebugReader& r)
{
    Debug_BeginReply(reply, command);
    DebugWriter w(reply);
    if (command == 19) {
        const int32_t count = r.S32();
        const int32_t at = w.Placeholder();
        uint32_t answered = 0;
        // Entries end with the packet, whatever its count says.
        for (int32_t i = 0; i < count && !r.Failed() && !r.AtEnd(); ++i) {
            const int32_t sub = r.S32();
            if (r.Failed()) break;
            w.U32(static_cast<uint32_t>(sub));
            ReadCommand(sub, w, r);
            ++answered;
        }
        w.Patch(at, answered);
    } else {
        ReadCommand(command, w, r);
    }
    Debug_SendReply(context, reply);
}

// Sum of (call depth + 1) over the frame chain from the frame out.
int32_t FrameChainDepth(const VMExec* frame)
{
    int32_t depth = 0;
    for (; frame != nullptr; frame = frame->prev) depth += frame->callDepth + 1;
    return depth;
}

RValue UnableToEvaluate()
{
    RValue result;
    result.pRefString = RefString::FromText(kUnableToEvaluate);
    result.flags = 0;
    result.kind = VALUE_STRING;
    return result;
}

// A word at a byte offset of the code: only inside it, and aligned.
bool FitsWord(int64_t offset, uint32_t size) { return offset >= 0 && (offset & 3) == 0 && offset + 4 <= size; }

// Runs prepared watch or condition code on the current frame's self, other
// and locals (a blank instance without a frame), errors quiet; `failed` says
// whether it ran to its end without an error.
RValue RunFragment(std::vector<uint8_t>& bytes, const std::vector<std::string>& strings, bool* failed)
{
    CCode code(-1);
    code.i_pName = "watch";
    code.i_pVM = new VMBuffer();
    code.i_pVM->m_size = static_cast<int32_t>(bytes.size());
    code.i_pVM->m_pBuffer = static_cast<uint8_t*>(MemoryManager::Alloc(bytes.size(), true));
    memcpy(code.i_pVM->m_pBuffer, bytes.data(), bytes.size());

    const bool savedQuiet = QuietErrorFlag;
    const bool savedDisplay = ErrorDisplayFlag;
    const bool savedError = ErrorFlag;
    QuietErrorFlag = true;
    ErrorDisplayFlag = false;
    ErrorFlag = false;

    RValue result = RValue_Unset();
    // The code runs only after its stack check passed.
    if (VM_PrepareEntry(code.i_pVM, 0) && !ErrorFlag) {
        std::vector<const char*> texts;
        texts.reserve(strings.size());
        for (const std::string& s : strings) texts.push_back(s.c_str());
        DebuggerLinkState& link = g_DebuggerLink;
        const char* const* savedStrings = link.fragmentStrings;
        const int32_t savedCount = link.fragmentStringCount;
        link.fragmentStrings = texts.data();
        link.fragmentStringCount = static_cast<int32_t>(texts.size());
        const int32_t savedStep = g_DebugStep.mode;
        g_DebugStep.mode = -1;
        // The code runs in the debugging loop on what is left of its
        // budget (the request's, or the conditions' since the last service);
        // once spent, this code and the rest on that budget answer "Unable
        // to evaluate". Code run from inside it takes from the same.
        const bool savedEvaluating = link.evaluating;
        if (!savedEvaluating) link.evaluationBudget.Begin();
        link.evaluating = true;

        VMExec* frame = VM_CurrentFrame;
        CInstance* blank = frame == nullptr ? new CInstance(0.0f, 0.0f, 0, -1, false) : nullptr;
        CInstance* self = frame != nullptr ? Self_Of(frame->self) : blank;
        CInstance* other = frame != nullptr ? Self_Of(frame->other) : blank;
        ZVObjectBase* locals = frame != nullptr ? frame->locals : nullptr;
        // The running call's arguments too: the code reads its parameters
        // (`argument0`, and the arguments of a function) as the stopped
        // code does. The frame takes references of its own.
        const int32_t argc = frame != nullptr && g_Arguments != nullptr ? g_ArgumentCount : 0;
        // Each frame's entry puts its arguments object into slot 0 of its
        // locals, here the stopped code's: that slot (its own arguments
        // object, or a local of code that keeps none) gets its value back.
        RValue kept = RValue_Unset();
        const bool keep = locals != nullptr && g_ScriptObjectsEnabled;
        if (keep)
            if (const RValue* slot = Locals_ArgumentsSlot(locals)) RValue_Copy(&kept, slot);
        VM::Exec(&code, self, other, &result, locals, argc, argc > 0 ? g_Arguments : nullptr, nullptr);
        if (keep)
            if (RValue* slot = Locals_ArgumentsSlot(locals)) RValue_Assign(slot, &kept);
        RValue_Release(&kept);
        VM_CurrentFrame = frame;
        delete blank;

        g_DebugStep.mode = savedStep;
        if (!savedEvaluating) link.evaluationBudget.End();
        link.evaluating = savedEvaluating;
        link.fragmentStrings = savedStrings;
        link.fragmentStringCount = savedCount;
    } else {
        ErrorFlag = true;
    }
    *failed = ErrorFlag;
    QuietErrorFlag = savedQuiet;
    ErrorDisplayFlag = savedDisplay;
    ErrorFlag = savedError;
    if (*failed) {
        RValue_Release(&result);
        result = UnableToEvaluate();
    }
    return result;
}

// Reads watch or condition code (the fields after a watch's id), prepares it
// and runs it.
RValue Evaluate(DebugReader& r, bool* failed)
{
    *failed = true;
    r.String();  // the expression's text, for the debugger's eyes only
    const uint32_t size = r.U32();
    const uint8_t* bytes = r.Bytes(size);
    bool ok = bytes != nullptr && size > 0 && size <= kMaxFragmentCode && size % 4 == 0;
    std::vector<uint8_t> code;
    if (ok) code.assign(bytes, bytes + size);

    // Fix-ups go into the operand word after an instruction; an offset whose
    // word lies outside the code makes the code unusable.
    const uint32_t variables = r.U32();
    for (uint32_t i = 0; i < variables && !r.Failed(); ++i) {
        const std::string name = r.String();
        const uint32_t references = r.U32();
        for (uint32_t k = 0; k < references && !r.Failed(); ++k) {
            const uint32_t scope = r.U32();
            const int64_t offset = static_cast<int64_t>(r.U32()) + 4;
            if (r.Failed() || !ok || !FitsWord(offset, size)) {
                ok = false;
                continue;
            }
            const int32_t id = Variable_FindIdByName(name.c_str(), static_cast<int32_t>(scope));
            uint32_t word = ReadWord(code.data() + offset);
            word = (word & 0xF0000000u) | (static_cast<uint32_t>(id) & 0x0FFFFFFFu);
            memcpy(code.data() + offset, &word, 4);
        }
    }
    const uint32_t functions = r.U32();
    for (uint32_t i = 0; i < functions && !r.Failed(); ++i) {
        const std::string name = r.String();
        int32_t id = Script_FindByName(name.c_str());
        if (id >= 0) id += 100000;
        else if ((id = Extension_FindFunction(name.c_str())) >= 0) id += 500000;
        else if (!Code_Function_Find(name.c_str(), &id)) id = -1;
        const uint32_t references = r.U32();
        for (uint32_t k = 0; k < references && !r.Failed(); ++k) {
            const int64_t offset = static_cast<int64_t>(r.U32()) + 4;
            if (r.Failed() || !ok || !FitsWord(offset, size)) {
                ok = false;
                continue;
            }
            memcpy(code.data() + offset, &id, 4);
        }
    }
    std::vector<std::string> strings;
    const uint32_t stringCount = r.U32();
    for (uint32_t i = 0; i < stringCount && !r.Failed(); ++i) strings.push_back(r.String());
    const uint32_t exits = r.U32();
    for (uint32_t i = 0; i < exits && !r.Failed(); ++i) {
        const int64_t offset = static_cast<int64_t>(r.U32()) - 4;
        // The mark's word and the operand after it lie inside the code.
        if (r.Failed() || !ok || !FitsWord(offset, size) || !FitsWord(offset + 4, size)) {
            ok = false;
            continue;
        }
        memcpy(code.data() + offset, &kExitMark, 4);
    }
    if (r.Failed() || !ok) return UnableToEvaluate();
    return RunFragment(code, strings, failed);
}

} // namespace

// --- breakpoints --------------------------------------------------------------------

bool Debug_SetBreakpoint(uint64_t address, bool set, int32_t conditionLength, const uint8_t* condition)
{
    auto* const at = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(address));
    DebugBreakpoint* same = nullptr;
    DebugBreakpoint* open = nullptr;
    for (DebugBreakpoint& slot : g_DebugBreakpoints) {
        if (slot.address == at && at != nullptr) same = &slot;
        else if (slot.address == nullptr && open == nullptr) open = &slot;
    }
    if (!set) {
        if (same == nullptr) return false;
        // A break word still standing (a clear made while the words are in)
        // goes at once.
        if (ReadWord(reinterpret_cast<const uint8_t*>(at)) == kBreakWord) VM_WriteCodeWord(at, same->savedWord);
        MemoryManager::Free(same->condition);
        *same = DebugBreakpoint{};
        return true;
    }
    if (same != nullptr || open == nullptr || !IsBreakableAddress(address)) return false;
    open->address = at;
    open->savedWord = ReadWord(reinterpret_cast<const uint8_t*>(at));
    open->conditionLength = 0;
    open->condition = nullptr;
    if (condition != nullptr && conditionLength > 0) {
        open->condition = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(conditionLength), false));
        memcpy(open->condition, condition, static_cast<size_t>(conditionLength));
        open->conditionLength = conditionLength;
    }
    // While the break words stand, every used slot has its word in the code.
    if (g_DebuggerLink.breakWordsIn) VM_WriteCodeWord(at, kBreakWord);
    return true;
}

// --- stepping ------------------------------------------------------------------------

void Debug_BeginStep(int32_t kind)
{
    DebugStepState& step = g_DebugStep;
    if (const VMExec* frame = VM_CurrentFrame; frame != nullptr) {
        const VMLineEntry* entry = Code_FindLineEntry(VM_FrameLineTable(frame), frame->curInstrOffset);
        step.line = Code_GetLineNumber(entry, VM_FrameSource(frame), nullptr);
        step.code = frame->codeObject;
        step.depth = FrameChainDepth(frame);
    } else {
        step.line = -1;
        step.code = nullptr;
        step.depth = 0;
    }
    g_DebuggerLink.paused = false;
    step.mode = kind;
}

// --- evaluation ----------------------------------------------------------------------

RValue Debug_EvaluateCode(DebugReader& request)
{
    bool failed = false;
    return Evaluate(request, &failed);
}

RValue Debug_EvaluateConditionCode(const uint8_t* condition, int32_t length)
{
    DebugReader r(condition, condition != nullptr && length > 0 ? static_cast<size_t>(length) : 0);
    bool failed = false;
    RValue value = Evaluate(r, &failed);
    // The break handler reads a failed condition from the error flag.
    if (failed) ErrorFlag = true;
    return value;
}

// --- packets --------------------------------------------------------------------------

void Debug_ProcessPacket(const DebugReplyContext& context, IBuffer* reply, const uint8_t* bytes, int32_t length)
{
    if (bytes == nullptr || length < kDebugRequestHeaderSize) {
        DebugConsole->Output("Debugger packet of %d bytes is shorter than its header\n", length);
        return;
    }
    const uint32_t total = ReadWord(bytes + 8);
    // The length word is the debugger's word: it is held against what was
    // read before anything after the header is.
    if (ReadWord(bytes) != kDebugFrameMagic || total < static_cast<uint32_t>(kDebugRequestHeaderSize) ||
        total > static_cast<uint32_t>(length)) {
        DebugConsole->Output("Debugger packet length %u does not match the %d bytes read\n", total, length);
        return;
    }
    if (reply == nullptr) return;
    // The answer may read the code (its structure, watch code reading it):
    // the breakpoints' own words go back first; the link's service writes
    // the break words again once the packets are answered.
    if (g_DebuggerLink.breakWordsIn) Debug_RestoreBreakpointWords();
    const PacketScope scope;
    const int32_t command = static_cast<int32_t>(ReadWord(bytes + 12));
    DebugReader r(bytes, total, kDebugRequestHeaderSize);
    switch (command) {
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
    case 19: ReplyRequests(command, context, reply, r); break;
    case 2: Debug_SendGameStructure(context, reply); break;
    case 3: Pause(); break;
    case 4: Resume(); break;
    case 6: {
        const int32_t kind = r.S32();
        if (!r.Failed()) Debug_BeginStep(kind);
        break;
    }
    case 9: SetBreakpoints(r); break;
    case 14:
        GameStateCode = GAME_STATE_RESTART;
        if (NewFormatTags()) Debug_AddEventTag(2, "Game restarted");
        break;
    case 15: SendAck(context, reply); break;
    case 20:
        g_DebugLink.killRequested = true;
        DebugConsole->Output("Got Debugger quit command\n");
        break;
    case 21: Debug_SendZVDebug(context, reply); break;
    default: DebugConsole->Output("ProcessDebugPacket called with unknown command %d\n", command); break;
    }
}

void ProcessDebugPacket(zvSocket* socket, IBuffer* reply, const uint8_t* bytes, int32_t length)
{
    DebugReplyContext context;
    context.socket = socket;
    Debug_ProcessPacket(context, reply, bytes, length);
}
