/*
 * Fills the debugger's reply packets from the running game: its code objects, debug data, status
 * and paused position. The two send functions begin, fill and send a whole reply, while the write
 * functions append to a writer their caller has opened. Where the number of entries is known only
 * at the end, a word is reserved first and patched afterwards. Writing a status also consumes the
 * frame times and tags it reports, so the next status starts from none.
 */
#include "runner/link/debugger_answers.h"

#include <cstring>

#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/interpreter/vm.h"
#include "runner/link/debugger_transport.h"
#include "runner/link/server.h"
#include "runner/network/debugger_link.h"

namespace {

constexpr uint32_t kTagVersion = 0x5645525F;  // VER_
constexpr uint32_t kTagCode = 0x434F4445;     // CODE

uint64_t Address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The memory in use less what the link itself holds.
uint32_t MemoryInUse(const DebugWriter& w)
{
    // The reply buffer, the log and the receive area belong to the link; counting them would make
    // the game's figure change with the debugger's own traffic. The sum is signed and 64 bits
    // wide, so that subtracting too much ends as 0 and does not wrap to a huge unsigned number.
    int64_t total = MemoryManager::TotalBytes() - w.Buffer()->m_Size;
    if (g_DebugLink.log) total -= kDebugLogCapacity;
    if (const DebugTransport* t = g_DebugLink.transport.get(); t != nullptr) {
        if (t->file) total -= static_cast<int64_t>(t->file->readArea.size());
        else if (t->server) total -= kServerReceiveArea;
    }
    return static_cast<uint32_t>(total < 0 ? 0 : total);
}

} // namespace

void Debug_WriteValue(DebugWriter& w, const RValue* value)
{
    // The kind goes out whole, with the bits outside the mask, while the masked kind picks the
    // payload. A kind without a case below sends this word alone.
    w.U32(value->kind);
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: w.F64(value->val); break;
    case VALUE_STRING:
        w.String(value->pRefString != nullptr ? value->pRefString->m_thing : nullptr);
        break;
    // The raw 64 bits of the value go out: an array or object is sent as its pointer, not its
    // contents.
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT:
    case VALUE_INT64: w.U64(static_cast<uint64_t>(value->v64)); break;
    case VALUE_INT32: w.S32(value->v32); break;
    default: break;
    }
}

void Debug_SendGameStructure(const DebugReplyContext& context, IBuffer* reply)
{
    Debug_BeginReply(reply, 2);
    DebugWriter w(reply);
    w.U32(kTagVersion);
    w.U32(9);
    w.U32(18);
    w.U32(kTagCode);
    const int32_t countAt = w.Placeholder();
    uint32_t count = 0;
    // Every code object of the game: events', scripts', rooms' and
    // timelines' alike.
    for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        w.U32(static_cast<uint32_t>(code->i_CodeIndex));
        w.String(code->i_pName);
        const VMBuffer* buffer = code->i_pVM;
        // A code object entered inside another's bytecode has none of its
        // own: no address, no bytes.
        const bool own = buffer != nullptr && buffer->m_pBuffer != nullptr && code->i_offset == 0;
        w.U64(own ? Address(buffer->m_pBuffer) : 0);
        if (own) w.Block(buffer->m_pBuffer, static_cast<uint32_t>(buffer->m_size));
        else w.U32(0);
        ++count;
    }
    w.Patch(countAt, count);
    DebugConsole->Output("%d code buffers added (%d)\n", static_cast<int>(count), w.Position());
    DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", w.Position());
    Debug_SendReply(context, reply);
}

void Debug_SendZVDebug(const DebugReplyContext& context, IBuffer* reply)
{
    Debug_BeginReply(reply, -1);
    DebugWriter w(reply);
    // Without an image the body is a single zero word, so the debugger still gets a reply.
    if (g_DebugInfo.image && g_DebugInfo.size > 0) w.Bytes(g_DebugInfo.image.get(), g_DebugInfo.size);
    else w.U32(0);
    DebugConsole->Output("Debug_SendZVDebug: packet size %d\n", w.Position());
    Debug_SendReply(context, reply);
}

// Bit 1 of flags changes nothing in the packet; it sets the frame rate wait for afterwards: flags
// of 2 turn it off, flags of 0 turn it on.
void Debug_WriteStatus(DebugWriter& w, uint32_t frameId, int32_t flags)
{
    DebugLinkRecord& r = g_DebugLink;
    w.U32(g_DebuggerLink.paused ? 1 : 0);
    w.U32(frameId);
    // The new format lists each stored frame time and then the frame rate. The other sends one
    // average, so a sum of 48 over 3 frames gives 16; the count test avoids a division by zero
    // when no frame was timed.
    if (g_GameHeader.newFormat) {
        w.U32(static_cast<uint32_t>(r.frameTimes.size()));
        for (float time : r.frameTimes) w.F32(time);
        r.frameTimes.clear();
        w.S32(g_FrameTiming.framesPerSecond);
    } else {
        w.S32(r.frameTimeCount > 0 ? static_cast<int32_t>(r.frameTimeSum / r.frameTimeCount) : 0);
        r.frameTimeSum = 0;
        r.frameTimeCount = 0;
    }
    w.U32(MemoryInUse(w));
    w.U64(0);
    if (g_GameHeader.newFormat) {
        DebugTagRecord& tags = g_DebugTags;
        w.U16(static_cast<uint16_t>(tags.tags.size()));
        for (const auto& [kind, text] : tags.tags) {
            w.U16(static_cast<uint16_t>(kind));
            w.String(text.c_str());
        }
        tags.tags.clear();
        tags.overLimitWarned = false;
    }
    Debug_WriteLogText(w);
    // interim: flag bit 0 switches the profiler, and its block follows, once
    // the profiler exists (`Profiler_Init`).
    g_DebuggerLink.frameRateWait = (flags & 2) == 0;
}

void Debug_WriteGameState(DebugWriter& w, int32_t)
{
    const bool paused = g_DebuggerLink.paused;
    w.U32(paused ? 1 : 0);
    // A running game answers with the zero flag alone.
    if (!paused) return;
    w.U32(MemoryInUse(w));
    w.U64(0);
    if (const VMExec* frame = VM_CurrentFrame; frame != nullptr) {
        w.U64(Address(frame->code));
        w.U32(static_cast<uint32_t>(frame->curInstrOffset));
    } else {
        // All ones stand for the address when no code runs, and no offset follows, so this reply
        // is four bytes shorter.
        w.U64(~0ull);
    }
}

void Debug_AnswerGameDataRequest(int32_t command, DebugWriter& w, DebugReader& r)
{
    // This request has no entry count: four words, then a word that tells whether a string (1) or
    // a double follows. The fields are read and dropped, and the answer is one zero word.
    if (command == 17) {
        r.U32();
        r.U32();
        r.U32();
        r.U32();
        if (r.U32() == 1) r.String();
        else r.F64();
        w.U32(0);
        return;
    }
    const uint32_t count = command == 16 || command == 18 ? static_cast<uint32_t>(r.S32()) : r.U32();
    const int32_t countAt = w.Placeholder();
    uint32_t answered = 0;
    // The count comes from the request, so the loop also ends with the data. After a failed read,
    // the break leaves only the switch and this test ends the loop; a count of 5 with data for 2
    // entries is answered as 2.
    for (uint32_t i = 0; i < count && !r.Failed() && !r.AtEnd(); ++i) {
        switch (command) {
        case 7: {
            const uint32_t id = r.U32();
            if (r.Failed()) break;
            w.U32(id);
            w.U32(0);
            ++answered;
            break;
        }
        case 8: {
            const uint64_t address = r.U64();
            if (r.Failed()) break;
            w.U64(address);
            w.U32(0);
            ++answered;
            break;
        }
        case 12: {
            const uint64_t address = r.U64();
            r.S32();
            if (r.Failed()) break;
            w.U64(address);
            w.U32(0);
            w.U32(0);
            w.U32(0);
            ++answered;
            break;
        }
        case 13: {
            const uint32_t kind = r.U32();
            const uint32_t index = r.U32();
            const int32_t start = r.S32();
            if (r.Failed()) break;
            w.U32(kind);
            w.U32(index);
            // A negative start is returned as 0, because the field is unsigned.
            w.U32(start < 0 ? 0 : static_cast<uint32_t>(start));
            w.U32(0xFFFFFFFFu);
            ++answered;
            break;
        }
        case 16: {
            const int32_t index = r.S32();
            r.U32();
            if (r.Failed()) break;
            w.U32(static_cast<uint32_t>(index));
            w.U32(0xFFFFFFFFu);
            ++answered;
            break;
        }
        case 18:
            r.U32();
            r.U32();
            if (r.Failed()) break;
            // Nothing of the entry is echoed here, so answers match requests by order alone.
            w.S32(-1);
            ++answered;
            break;
        default: break;
        }
    }
    w.Patch(countAt, answered);
}
