/*
 * Builds the answers a debugger gets about the game: its fixed structure, its debug image, the
 * per-frame status, the current state, and details asked for item by item. Answers are written
 * field by field through a DebugWriter and carry no field names, so a reader relies on order and
 * width. Arrays and objects go out as numbers that g_DebugAnswers keeps; a later request sends
 * such a number back and it is looked up there. The structure answer also marks which global names
 * were sent, and state answers in the new format leave those names out. Long contents go in
 * limited pieces beside their full size, so that the rest can be asked for.
 */
#include "runner/debugger/debugger_answers.h"

#include <algorithm>
#include <cstring>

#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_priority.h"
#include "runner/data/ds_stack.h"
#include "runner/data/ds_tables.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/render_states.h"
#include "runner/graphics/surface.h"
#include "runner/graphics/textures.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/debug_callstack.h"
#include "runner/interpreter/vm.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/debugger/profiler_output.h"
#include "runner/probes/profiler.h"
#include "runner/net/server.h"
#include "runner/probes/debugger_link.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/event_table.h"
#include "runner/objects/instance.h"
#include "runner/assets/sprite.h"
#include "runner/physics/physics_object.h"
#include "runner/physics/physics_world.h"
#include <box2d/b2_body.h>
#include "runner/objects/objects.h"
#include "runner/interpreter/scripts.h"
#include "runner/world/room.h"
#include "runner/world/room_table.h"
#include "runner/world/timelines.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"
#include "runner/interpreter/variables.h"

namespace {

constexpr uint32_t kTagVersion = 0x5645525F;  // VER_
constexpr uint32_t kTagCode = 0x434F4445;     // CODE

// Widened to 64 bits, so an address takes the same width in a packet whatever the pointer size of
// the platform.
uint64_t Address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The memory in use less what the link itself holds.
uint32_t MemoryInUse(const DebugWriter& w)
{
    // The reply being built, the log and the transport's receive area exist for the debugger
    // alone. Counting them would make the game seem to use more memory because it is being
    // watched.
    int64_t total = MemoryManager::TotalBytes() - w.Buffer()->m_Size;
    if (g_DebugLink.log) total -= kDebugLogCapacity;
    if (const DebugTransport* t = g_DebugLink.transport.get(); t != nullptr) {
        if (t->file) total -= static_cast<int64_t>(t->file->readArea.size());
        else if (t->server) total -= kServerReceiveArea;
    }
    // The subtraction can pass below zero, which becomes 0 instead of wrapping to nearly 4 GiB.
    return static_cast<uint32_t>(total < 0 ? 0 : total);
}

} // namespace

// Holds two maps that must stay in step: handles from number to held value, and numbers from
// address back to number. It also holds sentGlobals, one mark for each global index whose name the
// debugger has already been given.
DebugAnswersState g_DebugAnswers;

// Also sets nextNumber back to its first value, so numbers handed out before a reset can be handed
// out again for other things. A number must not be carried across a reset.
void DebugAnswersState::Reset()
{
    // Arrays are held by a counted reference, which has to be given back before the assignment
    // drops the record of it. Objects are held without one, so there is nothing to release for
    // them.
    for (auto& [number, handle] : handles)
        if (RValue_Kind(&handle.held) == VALUE_ARRAY) RValue_Release(&handle.held);
    *this = DebugAnswersState{};
}

namespace {

// The number that names an array or object to the debugger: the same one
// each time while the table keeps it.
uint64_t HandleOf(const RValue* value)
{
    // Arrays and objects are treated differently throughout: an array is kept alive by the table,
    // while an object is only remembered with its slot in the object table, so that being looked
    // at in the debugger does not prolong its life.
    DebugAnswersState& a = g_DebugAnswers;
    const bool array = RValue_Kind(value) == VALUE_ARRAY;
    const void* target = array ? static_cast<const void*>(value->pArray) : static_cast<const void*>(value->pObj);
    // 0 is the number for nothing; WriteObjectVariables answers it as an object that is not there.
    if (target == nullptr) return 0;
    if (auto found = a.numbers.find(target); found != a.numbers.end()) return found->second;
    // An object outside the object table gets no number, because Debug_FindObject could not tell
    // later whether it still exists.
    if (!array && value->pObj->m_tableSlot < 0) return 0;
    // A full table gives up its first entry before taking a new one, from both maps. The number
    // dropped then finds nothing, and the same array or object gets a new number the next time it
    // is written.
    if (a.handles.size() >= kDebugHandleLimit) {
        auto oldest = a.handles.begin();
        // The address is the key in numbers, so it is taken while the entry is still whole; the
        // release below may free the array and the erase removes the entry.
        const void* old = RValue_Kind(&oldest->second.held) == VALUE_ARRAY
                              ? static_cast<const void*>(oldest->second.held.pArray)
                              : static_cast<const void*>(oldest->second.held.pObj);
        a.numbers.erase(old);
        if (RValue_Kind(&oldest->second.held) == VALUE_ARRAY) RValue_Release(&oldest->second.held);
        a.handles.erase(oldest);
    }
    DebugAnswersState::Handle handle;
    handle.held.v64 = 0;
    handle.held.flags = 0;
    handle.held.kind = array ? VALUE_ARRAY : VALUE_OBJECT;
    if (array) {
        handle.held.pArray = value->pArray;
        // This reference keeps the array alive when the game drops it, so its address cannot pass
        // to another array while the entry stands. The release in Reset or at eviction is its
        // counterpart.
        ++value->pArray->m_refCount;
    } else {
        handle.held.pObj = value->pObj;
        handle.tableSlot = value->pObj->m_tableSlot;
    }
    // Numbers rise and are not reused between resets, so a number whose entry was evicted does not
    // come to mean something else.
    const uint64_t number = a.nextNumber++;
    a.handles.emplace(number, handle);
    a.numbers.emplace(target, number);
    return number;
}

} // namespace

// Null for a number that is unknown, evicted, or names an object. The pointer is borrowed from the
// table's reference: no reference is added for the caller, so the caller releases none.
RValueArray* Debug_FindArray(uint64_t number)
{
    const auto found = g_DebugAnswers.handles.find(number);
    if (found == g_DebugAnswers.handles.end() || RValue_Kind(&found->second.held) != VALUE_ARRAY) return nullptr;
    return found->second.held.pArray;
}

// The slot check compares pointers without reading through the held one, which matters because the
// object may already be gone. A number that names an array gives null as well.
ZVObjectBase* Debug_FindObject(uint64_t number)
{
    const auto found = g_DebugAnswers.handles.find(number);
    if (found == g_DebugAnswers.handles.end() || RValue_Kind(&found->second.held) != VALUE_OBJECT) return nullptr;
    // The object counts only while its table entry still holds it; a freed
    // object's entry is empty or another's.
    const int32_t slot = found->second.tableSlot;
    const CObjectTable& table = g_ObjectTable;
    if (slot < 0 || slot >= table.capacity || table.entries[slot] != found->second.held.pObj) return nullptr;
    return found->second.held.pObj;
}

// Writes the kind word, then a payload whose width depends on the kind: 8 bytes for a real, 4 for
// an INT32, nothing for an unset value. The contents of arrays and objects are not written here,
// only their number, which keeps a value short and keeps structures that contain themselves from
// recursing.
void Debug_WriteValue(DebugWriter& w, const RValue* value)
{
    // The whole kind word goes out, but the switch looks at the masked bits only, so extra bits in
    // the word do not change which payload follows.
    w.U32(value->kind);
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL: w.F64(value->val); break;
    case VALUE_STRING:
        w.String(value->pRefString != nullptr ? value->pRefString->m_thing : nullptr);
        break;
    case VALUE_ARRAY:
    case VALUE_OBJECT: w.U64(HandleOf(value)); break;
    case VALUE_PTR:
    case VALUE_INT64: w.U64(static_cast<uint64_t>(value->v64)); break;
    case VALUE_INT32: w.S32(value->v32); break;
    default: break;
    }
}

namespace {

constexpr uint32_t kTagObjects = 0x4F424A5F;    // OBJ_
constexpr uint32_t kTagScripts = 0x53435254;    // SCRT
constexpr uint32_t kTagNames = 0x46554E43;      // FUNC
constexpr uint32_t kTagCreation = 0x43434F44;   // CCOD
constexpr uint32_t kTagTimelines = 0x544D4C4E;  // TMLN

// The address of a code object's bytecode (its buffer's start; 0 without
// one): breakpoints are this plus an instruction's offset.
uint64_t BytecodeAddress(const CCode* code)
{
    return code != nullptr && code->i_pVM != nullptr ? Address(code->i_pVM->m_pBuffer) : 0;
}

// Shows the pattern used for lists throughout: the number of entries is known only after the walk,
// so Placeholder reserves a word, the loop counts what it really writes, and Patch fills the word
// in. An entry that is skipped must not be counted, or the reader loses its place in everything
// after it.
void WriteCodeSection(DebugWriter& w)
{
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
        // own.
        if (buffer != nullptr && buffer->m_pBuffer != nullptr && code->i_offset == 0)
            w.Block(buffer->m_pBuffer, static_cast<uint32_t>(buffer->m_size));
        else
            w.U32(0);
        ++count;
    }
    w.Patch(countAt, count);
    DebugConsole->Output("%d code buffers added (%d)\n", static_cast<int>(count), w.Position());
}

// Writes the objects with their event handlers. Parent links go out as indices and inherited
// events are not resolved here: what is written for an object is what its own event lists hold.
void WriteObjectsSection(DebugWriter& w)
{
    w.U32(kTagObjects);
    const int32_t countAt = w.Placeholder();
    struct Context {
        DebugWriter* w;
        uint32_t count;
    } context{&w, 0};
    // The visitor captures nothing, so that it can be passed as a plain function; the writer and
    // the count reach it through the context pointer.
    Object_ForEach(
        [](CObject* object, void* raw) {
            auto& c = *static_cast<Context*>(raw);
            DebugWriter& out = *c.w;
            out.U32(static_cast<uint32_t>(object->m_Index));
            out.U32(object->m_Flags);
            out.U32(static_cast<uint32_t>(object->m_SpriteIndex));
            out.U32(static_cast<uint32_t>(object->m_MaskIndex));
            out.U32(static_cast<uint32_t>(object->m_Depth));
            out.U32(static_cast<uint32_t>(object->m_ParentIndex));
            out.String(object->m_pName);
            // One list is written for each event type, even when it is empty, because the type is
            // not named in the packet and is known only by its position. Within a type the
            // sub-event is named: handlers at 0 and 3 give the count 2 and entries that begin with
            // 0 and 3.
            for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
                const CEventList& list = object->m_Events[type];
                const int32_t at = out.Placeholder();
                uint32_t handlers = 0;
                for (int32_t sub = 0; sub < list.count; ++sub) {
                    const CEvent* event = list.events != nullptr ? list.events[sub] : nullptr;
                    if (event == nullptr || event->m_pCode == nullptr) continue;
                    out.U32(static_cast<uint32_t>(sub));
                    out.U32(static_cast<uint32_t>(event->m_pCode->i_CodeIndex));
                    out.U64(BytecodeAddress(event->m_pCode));
                    out.String(event->m_pCode->i_pName);
                    ++handlers;
                }
                out.Patch(at, handlers);
            }
            ++c.count;
        },
        &context);
    w.Patch(countAt, context.count);
}

// Scripts are numbered by their position, so one that is missing still takes an entry, with its
// name field, instead of being skipped.
void WriteScriptsSection(DebugWriter& w)
{
    w.U32(kTagScripts);
    const int32_t count = Script_Count();
    // A negative count is sent as 0, and the loop below then runs no round either, so the count
    // and the entries agree.
    w.U32(static_cast<uint32_t>(count < 0 ? 0 : count));
    for (int32_t i = 0; i < count; ++i) {
        const CScript* script = Script_Data(i);
        const CCode* code = script != nullptr ? script->m_pCode : nullptr;
        // A script without code has this single word and neither of the two addresses, so a reader
        // has to test it before going on to the name.
        if (code == nullptr) {
            w.U32(0xFFFFFFFFu);
        } else {
            w.U32(static_cast<uint32_t>(code->i_CodeIndex));
            w.U64(BytecodeAddress(code));
            // The second address is where the script is entered. It equals the first for code that
            // starts its buffer; for a script entered 0x40 bytes into a shared buffer it is the
            // first plus 0x40.
            w.U64(BytecodeAddress(code) + code->i_offset);
        }
        w.String(script != nullptr ? script->m_pName : nullptr);
    }
}

// Gives the debugger the names behind the numbers that bytecode and later answers use: functions,
// built-in variables, globals, instance variables and the locals of each code object.
void WriteNamesSection(DebugWriter& w)
{
    w.U32(kTagNames);
    w.U32(static_cast<uint32_t>(Builtin_Count));
    // No index is written: a function's number is its position here, so the table has to be sent
    // whole and in order.
    for (int32_t i = 0; i < Builtin_Count; ++i) w.String(Builtin_Table[i].Name());
    // Only the old format has this list. Entries without a name are left out, so the count is
    // patched in rather than taken from g_BuiltinVariableCount.
    if (!g_GameHeader.newFormat) {
        const int32_t at = w.Placeholder();
        uint32_t present = 0;
        for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) {
            if (g_BuiltinVariables[i].name == nullptr) continue;
            w.String(g_BuiltinVariables[i].name);
            ++present;
        }
        w.Patch(at, present);
    }
    const VariableNameTables& names = g_VariableNames;
    // Shared with WriteGlobals: a name marked here is not repeated in the state answers of the new
    // format.
    std::vector<bool>& sent = g_DebugAnswers.sentGlobals;
    {
        const int32_t at = w.Placeholder();
        uint32_t n = 0;
        for (int32_t i = 0; i < names.globalNames.used; ++i) {
            const char* name = names.globalNames.At(i);
            if (name == nullptr) continue;
            // Gaps in the name table are skipped, so each name goes with its index. The marks grow
            // on demand, and indices passed over on the way are left unmarked.
            w.S32(i);
            w.String(name);
            if (static_cast<size_t>(i) >= sent.size()) sent.resize(static_cast<size_t>(i) + 1);
            sent[static_cast<size_t>(i)] = true;
            ++n;
        }
        w.Patch(at, n);
    }
    {
        const int32_t at = w.Placeholder();
        uint32_t n = 0;
        for (int32_t i = 0; i < names.instanceNames.used; ++i) {
            const char* name = names.instanceNames.At(i);
            if (name == nullptr) continue;
            // The base is added here and in Debug_WriteInstance alike, so a variable's number in
            // an instance answer matches its number in this list. Changing one without the other
            // would give variables the wrong names.
            w.S32(i + kVariableSlotBase);
            w.String(name);
            ++n;
        }
        w.Patch(at, n);
    }
    // The count and the loop test codeLocals in the same way, so a missing table gives 0 and no
    // entries.
    w.U32(static_cast<uint32_t>(names.codeLocals != nullptr ? names.codeLocalsCount : 0));
    for (int32_t i = 0; names.codeLocals != nullptr && i < names.codeLocalsCount; ++i) {
        const VariableCodeLocals& set = names.codeLocals[i];
        w.String(set.codeName);
        w.U32(static_cast<uint32_t>(set.count));
        for (int32_t k = 0; k < set.count; ++k) {
            // Locals are numbered from 200000 in the order of the set, so the third name of a code
            // object goes out as 200002.
            w.S32(k + 200000);
            w.String(set.names != nullptr ? set.names[k] : nullptr);
        }
    }
    if (!g_GameHeader.newFormat) {
        // The data file's string area is not named by its address: no
        // packet may learn where the runner's memory lies. Its strings
        // travel through the answers that use them.
        w.U64(0);
        w.U32(0);
    }
}

// Writes each room with its creation code and the creation codes of the instances placed in it. As
// with scripts, the all-ones word stands for no code and no address follows it.
void WriteCreationSection(DebugWriter& w)
{
    w.U32(kTagCreation);
    const int32_t rooms = Room_Count();
    w.U32(static_cast<uint32_t>(rooms < 0 ? 0 : rooms));
    for (int32_t r = 0; r < rooms; ++r) {
        const CRoom* room = Room_Get(r);
        w.String(Room_GetName(r));
        const CCode* creation = room != nullptr ? room->m_pCreationCode : nullptr;
        if (creation != nullptr) {
            w.U32(static_cast<uint32_t>(creation->i_CodeIndex));
            w.U64(BytecodeAddress(creation));
        } else {
            w.U32(0xFFFFFFFFu);
        }
        const int32_t at = w.Placeholder();
        uint32_t n = 0;
        if (room != nullptr && room->m_instanceRecords) {
            for (const RoomInstanceRecord& record : *room->m_instanceRecords) {
                // creationCode is an index into g_ppCodeTable and is checked against both ends
                // before use; a record without creation code falls out here too. What is sent is
                // the code object's own i_CodeIndex, not this table index.
                if (record.id < 0 || record.creationCode < 0 || record.creationCode >= g_CodeTableCount) continue;
                const CCode* code = g_ppCodeTable[record.creationCode];
                if (code == nullptr || code->i_CodeIndex < 0) continue;
                w.U32(static_cast<uint32_t>(code->i_CodeIndex));
                w.U64(BytecodeAddress(code));
                w.String(code->i_pName);
                w.U32(static_cast<uint32_t>(record.id));
                ++n;
            }
        }
        w.Patch(at, n);
    }
}

// A timeline is known by its position, so a missing one is written as "<undefined>" with no
// moments rather than left out.
void WriteTimelinesSection(DebugWriter& w)
{
    w.U32(kTagTimelines);
    w.U32(static_cast<uint32_t>(g_TimeLineCount));
    for (int32_t t = 0; t < g_TimeLineCount; ++t) {
        const CTimeLine* timeline = TimeLine_Data(t);
        w.String(timeline != nullptr ? TimeLine_GetName(t) : "<undefined>");
        const int32_t at = w.Placeholder();
        uint32_t n = 0;
        for (int32_t m = 0; timeline != nullptr && m < timeline->Count(); ++m) {
            // An entry is a tagged word: with the lowest bit clear it is the address of a CEvent,
            // with it set it is a script reference. The bit must be tested before the cast, since
            // a tagged word is no valid pointer.
            const uintptr_t entry = timeline->Entry(m);
            // A moment that runs a script by reference has no code of its own.
            if (entry == 0 || (entry & 1) != 0) continue;
            const CCode* code = reinterpret_cast<const CEvent*>(entry)->m_pCode;
            if (code == nullptr) continue;
            w.U32(static_cast<uint32_t>(timeline->Step(m)));
            w.U32(static_cast<uint32_t>(code->i_CodeIndex));
            w.U64(BytecodeAddress(code));
            ++n;
        }
        w.Patch(at, n);
    }
}

} // namespace

// Sends the parts of the game that stay the same from frame to frame. The version words go first,
// then each section opens with its tag. Writing the names section has a lasting effect, since it
// marks the global names as sent.
void Debug_SendGameStructure(const DebugReplyContext& context, IBuffer* reply)
{
    Debug_BeginReply(reply, 2);
    DebugWriter w(reply);
    w.U32(kTagVersion);
    w.U32(9);
    w.U32(18);
    WriteCodeSection(w);
    WriteObjectsSection(w);
    WriteScriptsSection(w);
    WriteNamesSection(w);
    WriteCreationSection(w);
    WriteTimelinesSection(w);
    DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", w.Position());
    Debug_SendReply(context, reply);
}

void Debug_SendZVDebug(const DebugReplyContext& context, IBuffer* reply)
{
    Debug_BeginReply(reply, -1);
    DebugWriter w(reply);
    // The image goes out as it is, with no length of its own; without an image a single zero word
    // takes its place.
    if (g_DebugInfo.image && g_DebugInfo.size > 0) w.Bytes(g_DebugInfo.image.get(), g_DebugInfo.size);
    else w.U32(0);
    DebugConsole->Output("Debug_SendZVDebug: packet size %d\n", w.Position());
    Debug_SendReply(context, reply);
}

// Writes the regular status and also acts on it: what was gathered since the last status is sent
// and cleared, and the flags switch the profiler and the frame-rate wait. Calling it a second time
// for the same frame would therefore report empty lists.
void Debug_WriteStatus(DebugWriter& w, uint32_t frameId, int32_t flags)
{
    DebugLinkRecord& r = g_DebugLink;
    w.U32(g_DebuggerLink.paused ? 1 : 0);
    w.U32(frameId);
    if (g_GameHeader.newFormat) {
        // The new format sends each frame time gathered since the last status. The list is cleared
        // afterwards, so no time is reported twice.
        w.U32(static_cast<uint32_t>(r.frameTimes.size()));
        for (float time : r.frameTimes) w.F32(time);
        r.frameTimes.clear();
        w.S32(g_FrameTiming.framesPerSecond);
    } else {
        // The old format sends one average, cut to a whole number: a sum of 50 over 3 frames gives
        // 16. No frames give 0, which also avoids dividing by zero.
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
    // The flags state the wanted setting in full at each call and are not toggles: 3 turns the
    // profiler on and the wait off, 0 turns the profiler off and the wait on. The profiler is
    // switched before its data is written below.
    Profiler_SetEnabled((flags & 1) != 0);
    g_DebuggerLink.frameRateWait = (flags & 2) == 0;
    Profiler_SendToDebugger(w);
}

namespace {

// Written where a count or size is expected, so that something missing or not asked for differs
// from something empty, whose count is 0.
constexpr uint32_t kMissing = 0xFFFFFFFFu;
constexpr int32_t kDsElementLimit = 50;
constexpr int32_t kArrayRowLimit = 10;
// Cells of a grid that is sent whole: 20 by 20 is just allowed, while 21 by 20 has 420 cells and
// has to be asked for column by column.
constexpr int32_t kGridCellLimit = 400;
constexpr int32_t kBufferChunk = 1024;
constexpr int32_t kNestedCallLimit = 100;

// Calls f(slot, value) for every set variable of an object, from its slot
// array or its slot map.
template <typename F>
void ForEachSetVariable(ZVObjectBase* object, F&& f)
{
    // The callback must not add or remove variables of the same object, because the loop walks the
    // object's own storage while calling it.
    if (object == nullptr) return;
    if (object->m_slots != nullptr) {
        for (int32_t i = 0; i < object->m_slotCount; ++i)
            if (RValue_Kind(&object->m_slots[i]) != VALUE_UNSET) f(i, &object->m_slots[i]);
        // The slot array is used alone when there is one; the map is looked at only for an object
        // without the array.
        return;
    }
    if (object->m_slotMap == nullptr) return;
    const CSlotMap& map = *object->m_slotMap;
    for (int i = 0; i < map.Size(); ++i) {
        const auto& element = map.At(i);
        // The map's table has unused places among the used ones; a hash of 0 marks them.
        if (element.hash == 0 || element.value == nullptr || RValue_Kind(element.value) == VALUE_UNSET) continue;
        f(element.key, element.value);
    }
}

// Locals that are not asked for and a frame without locals look the same to the reader: a count of
// 0.
void WriteLocals(DebugWriter& w, ZVObjectBase* locals, bool wanted)
{
    const int32_t at = w.Placeholder();
    uint32_t count = 0;
    if (wanted && locals != nullptr) {
        ForEachSetVariable(locals, [&](int32_t slot, const RValue* value) {
            w.S32(slot);
            Debug_WriteValue(w, value);
            ++count;
        });
    }
    w.Patch(at, count);
}

// A level's self or other: 0 for none, and for an object that is no game
// instance (the global object, a script object), which has no id.
uint32_t InstanceId(ZVObjectBase* object)
{
    const CInstance* instance = Object_AsInstance(object);
    return instance != nullptr ? static_cast<uint32_t>(instance->m_ID) : 0;
}

// Writes 18 words of 4 bytes with or without a body, so the fields after this block stay in place.
// A field added below needs the loop for the missing body raised with it.
void WritePhysics(DebugWriter& w, const CInstance* instance)
{
    const CPhysicsObject* physics = instance->m_pPhysicsBody;
    const b2Body* body = physics != nullptr ? physics->m_pBody : nullptr;
    if (body == nullptr) {
        // The same widths, each 0.
        for (int i = 0; i < 18; ++i) w.U32(0);
        return;
    }
    // The world works in its own unit, and dividing by the scale turns a speed back into the
    // game's: with a scale of 0.1, a speed of 2 becomes 20. A missing world or a scale that is not
    // positive counts as 1, which keeps the division valid.
    const float scale = physics->m_pWorld != nullptr && physics->m_pWorld->m_scale > 0.0f ? physics->m_pWorld->m_scale : 1.0f;
    // Degrees in one radian; the physics library measures angles and turning speeds in radians.
    constexpr float kDegrees = 57.2957795f;
    const b2Vec2 velocity = body->GetLinearVelocity();
    w.U32(body->IsEnabled() ? 1 : 0);
    w.U32(body->IsFixedRotation() ? 1 : 0);
    w.F32(body->GetAngularVelocity() * kDegrees);
    w.F32(velocity.x / scale);
    w.F32(velocity.y / scale);
    w.F32(0.0f);  // phy_speed_x and _y are not kept
    w.F32(0.0f);
    w.F32(0.0f);
    w.F32(0.0f);
    w.F32(body->GetAngle() * kDegrees);
    w.U32(body->IsBullet() ? 1 : 0);
    w.F32(0.0f);
    w.F32(0.0f);
    w.U32(body->GetType() == b2_dynamicBody ? 1 : 0);
    w.U32(body->GetType() == b2_kinematicBody ? 1 : 0);
    const b2Vec2 centre = body->GetLocalCenter();
    w.F32(body->GetMass() * b2Dot(centre, centre) + body->GetInertia());
    w.F32(body->GetMass());
    // The sense is turned round: 1 means that the body sleeps.
    w.U32(body->IsAwake() ? 0 : 1);
}

} // namespace

// The fields up to the variable list have a fixed order and no names, so inserting or dropping one
// shifts everything behind it. The same layout serves an instance asked for by id and the self of
// a paused frame, where it is nested inside a larger answer.
void Debug_WriteInstance(DebugWriter& w, CInstance* instance)
{
    CInstance& i = *instance;
    w.U32(static_cast<uint32_t>(i.m_ID));
    w.U32(static_cast<uint32_t>(i.m_ObjectIndex));
    for (float f : {i.m_X, i.m_Y, i.m_Direction, i.m_Friction, i.m_Gravity, i.m_GravityDirection, i.m_HSpeed,
                    i.m_VSpeed, i.m_Speed, i.m_XPrevious, i.m_YPrevious})
        w.F32(f);
    w.U32(static_cast<uint32_t>(i.m_SpriteIndex));
    w.F32(i.m_ImageAlpha);
    w.F32(i.m_ImageAngle);
    w.U32(static_cast<uint32_t>(i.m_ImageBlend));
    w.F32(i.m_ImageIndex);
    // May be null, for an instance without a sprite; the frame count here and the four sizes
    // further down are then written as 0.
    const CSprite* sprite = Sprite_Data(i.m_SpriteIndex);
    w.U32(static_cast<uint32_t>(sprite != nullptr ? sprite->m_NumFrames : 0));
    w.F32(i.m_ImageSpeed);
    w.F32(i.m_ImageXScale);
    w.F32(i.m_ImageYScale);
    for (int32_t alarm : i.m_Alarms) w.U32(static_cast<uint32_t>(alarm));
    w.U32(static_cast<uint32_t>(i.m_PathIndex));
    w.F32(i.m_PathPosition);
    w.F32(i.m_PathPositionPrevious);
    w.U32(static_cast<uint32_t>(i.m_PathEndAction));
    w.F32(i.m_PathScale);
    w.F32(i.m_PathSpeed);
    w.F32(i.m_PathOrientation);
    w.F32(i.m_XStart);
    w.F32(i.m_YStart);
    w.U32(i.m_bPersistent ? 1 : 0);
    w.F32(i.m_Depth);
    w.U32(i.m_bVisible ? 1 : 0);
    w.S32(i.m_MaskIndex);
    w.U32(i.m_bSolid ? 1 : 0);
    // The box is computed lazily, so it can be out of date after a move. It is brought up to date
    // before its four edges are read.
    if (i.m_bBBoxDirty) i.ComputeBoundingBox(true);
    w.S32(i.m_BBoxTop);
    w.S32(i.m_BBoxBottom);
    w.S32(i.m_BBoxLeft);
    w.S32(i.m_BBoxRight);
    if (sprite != nullptr) {
        // Sizes and origin are sent as drawn: a sprite 32 wide at an x scale of 2 gives 64, and a
        // mirrored one at -1 gives -32.
        w.F32(static_cast<float>(sprite->m_Width) * i.m_ImageXScale);
        w.F32(static_cast<float>(sprite->m_Height) * i.m_ImageYScale);
        w.F32(static_cast<float>(sprite->m_XOrigin) * i.m_ImageXScale);
        w.F32(static_cast<float>(sprite->m_YOrigin) * i.m_ImageYScale);
    } else {
        for (int k = 0; k < 4; ++k) w.F32(0.0f);
    }
    WritePhysics(w, instance);
    w.U32(static_cast<uint32_t>(i.m_TimelineIndex));
    w.U32(i.m_bTimelineRunning ? 1 : 0);
    w.F32(i.m_TimelineSpeed);
    w.F32(i.m_TimelinePosition);
    w.U32(i.m_bTimelineLoop ? 1 : 0);
    // Present only in the new format, and a float like its neighbours; -1 stands for an instance
    // that is on no layer.
    if (g_GameHeader.newFormat) w.F32(static_cast<float>(i.m_bOnLayer ? i.m_LayerID : -1));
    const int32_t at = w.Placeholder();
    uint32_t count = 0;
    ForEachSetVariable(instance, [&](int32_t slot, const RValue* value) {
        // Built-in variables kept in cells (negative keys) are the fields above.
        if (slot < 0) return;
        w.S32(slot + kVariableSlotBase);
        Debug_WriteValue(w, value);
        ++count;
    });
    w.Patch(at, count);
}

namespace {

// Writes one outer call: its bytecode address and the offset in it, which can be matched with the
// addresses sent in the game structure, then self, other, arguments and locals.
void WriteCallLevel(DebugWriter& w, const VMCallLevel& level, bool wanted)
{
    w.U64(Address(level.buffer != nullptr ? level.buffer->m_pBuffer : nullptr));
    w.U32(static_cast<uint32_t>(level.offset));
    w.U32(InstanceId(level.self));
    w.U32(InstanceId(level.other));
    // The count is 0 unless there is also an argument array, so the loop below cannot read through
    // null.
    const int32_t argc = level.args != nullptr && level.argCount > 0 ? level.argCount : 0;
    w.U32(static_cast<uint32_t>(argc));
    for (int32_t i = 0; i < argc; ++i) Debug_WriteValue(w, &level.args[i]);
    WriteLocals(w, level.locals, wanted);
}

void WriteCallStack(DebugWriter& w, bool wanted)
{
    if (!wanted) {
        w.U32(kMissing);
        return;
    }
    // These are the arguments of the code running now; the arguments of the outer calls are
    // written with their levels.
    const int32_t argc = g_Arguments != nullptr && g_ArgumentCount > 0 ? g_ArgumentCount : 0;
    w.U32(static_cast<uint32_t>(argc));
    for (int32_t i = 0; i < argc; ++i) Debug_WriteValue(w, &g_Arguments[i]);
    std::vector<VMCallLevel> levels;
    VM_CallStackList(&levels, kNestedCallLimit);
    // Level 0 is left out, since Debug_WriteGameState has already written the current frame. Three
    // levels therefore give the count 2 and the entries 1 and 2. The empty case is tested first
    // because 0 - 1 would wrap in an unsigned size.
    w.U32(levels.empty() ? 0 : static_cast<uint32_t>(levels.size() - 1));
    for (size_t i = 1; i < levels.size(); ++i) WriteCallLevel(w, levels[i], wanted);
}

// The name of a global variable's index.
const char* GlobalName(int32_t index)
{
    // An index may arrive with the slot base already in it or without it. The plain form is tried
    // in the table of global names first, and the general lookup with the base added is the
    // fallback.
    if (index >= kVariableSlotBase) return Variable_GetName(nullptr, -1, index);
    if (const char* name = g_VariableNames.globalNames.At(index); name != nullptr) return name;
    return Variable_GetName(nullptr, -1, index + kVariableSlotBase);
}

// Writes the globals that are set. In the new format a name field stands between index and value;
// in the old format there is none, and the names come from the structure answer alone.
void WriteGlobals(DebugWriter& w, bool wanted)
{
    const int32_t at = w.Placeholder();
    uint32_t count = 0;
    if (wanted) {
        std::vector<bool>& sent = g_DebugAnswers.sentGlobals;
        ForEachSetVariable(g_pGlobal, [&](int32_t index, const RValue* value) {
            w.S32(index);
            if (g_GameHeader.newFormat) {
                // Indices outside 0 to 99999 carry their name each time and are never marked. That
                // keeps the mark table within 100000 entries and keeps a negative index from being
                // used as a position in it.
                const bool always = index > 99999 || index < 0;
                if (!always && static_cast<size_t>(index) < sent.size() && sent[static_cast<size_t>(index)]) {
                    // A zero in place of the name says that the debugger has been given it before,
                    // in the structure answer or in an earlier state.
                    w.U32(0);
                } else {
                    const char* name = GlobalName(index);
                    w.String(name);
                    if (!always) {
                        if (static_cast<size_t>(index) >= sent.size()) sent.resize(static_cast<size_t>(index) + 1);
                        sent[static_cast<size_t>(index)] = true;
                    }
                    DebugConsole->Output("Sending global name: varind:%d name:%s\n", index, name);
                }
            }
            Debug_WriteValue(w, value);
            ++count;
        });
    }
    w.Patch(at, count);
}

// The order here is list, stack, map, queue, priority, grid. It differs from the kind numbers in
// WriteDSContents and Debug_SetDSElement, where 1 is the map and 2 the stack.
void WriteDSCounts(DebugWriter& w)
{
    const DataStructureTables& t = g_DsTables;
    w.U32(static_cast<uint32_t>(t.lists.count));
    w.U32(static_cast<uint32_t>(t.stacks.count));
    w.U32(static_cast<uint32_t>(t.maps.count));
    w.U32(static_cast<uint32_t>(t.queues.count));
    w.U32(static_cast<uint32_t>(t.priorities.count));
    w.U32(static_cast<uint32_t>(t.grids.count));
}

// Gives only the id and object index of each active instance, which keeps the list short; the full
// record of one is fetched by its id with command 7.
void WriteInstanceList(DebugWriter& w, bool wanted)
{
    const int32_t at = w.Placeholder();
    uint32_t count = 0;
    if (wanted) {
        for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) {
            w.U32(static_cast<uint32_t>(i->m_ID));
            w.U32(static_cast<uint32_t>(i->m_ObjectIndex));
            ++count;
        }
    }
    w.Patch(at, count);
}

// The render states as the game last set them, the depth of the GPU state
// stack and the 3D switch. The cache holds one render state more than the
// block's 35 words, so the state-stack depth is the block's one further word.
static_assert(kRenderStateCount + 2 == static_cast<int32_t>(kGraphicsStateWords));
void Debug_WriteGraphicsState(DebugWriter& w, bool wanted)
{
    if (!wanted) {
        w.U32(0);
        return;
    }
    const Graphics_RenderStateRecord& states = g_RenderStates;
    // The word count goes first and covers all that follows: the render states, the stack depth
    // and the 3D switch. The assertion above stops the build when these no longer add up.
    w.U32(kGraphicsStateWords);
    for (int32_t id = 0; id < kRenderStateCount; ++id) w.U32(states.pending.words[id]);
    w.U32(static_cast<uint32_t>(states.depth));
    w.U32(states.Graphics_3DMode ? 1 : 0);
}

// The texture slots, the application surface and every surface's id.
void Debug_WriteSurfaceList(DebugWriter& w, bool wanted)
{
    if (!wanted) {
        w.U32(0);
        return;
    }
    const int32_t slots = Texture_Count();
    w.S32(slots);
    // Zero slots end the block right after the count, just as when the list was not asked for, so
    // a reader goes on only with a positive count.
    if (slots <= 0) return;
    w.S32(g_Surfaces.applicationSurface);
    w.U32(static_cast<uint32_t>(g_Surfaces.surfaces.size()));
    for (const auto& [id, surface] : g_Surfaces.surfaces) w.U32(static_cast<uint32_t>(id));
}

// The elements from start that an answer carries: with a negative start all
// of them when there are at most 50, else none; otherwise at most 50 from
// the start, none from a start at or past the end.
int32_t ElementsSent(int32_t size, int32_t start)
{
    // With 120 elements, a start of -1 gives 0, a start of 30 gives 50 and a start of 100 gives
    // the last 20. With 50 elements, -1 gives them all.
    if (start < 0) return size <= kDsElementLimit ? size : 0;
    if (start >= size) return 0;
    return std::min(size - start, kDsElementLimit);
}

// Writes the full size, then the number of elements sent, then the elements, so the debugger can
// page through a long structure. A case that finds its structure returns by itself; an unknown
// kind or index breaks out to the missing mark at the end.
void WriteDSContents(DebugWriter& w, uint32_t kind, int32_t index, int32_t start)
{
    const DataStructureTables& t = g_DsTables;
    const int32_t from = start < 0 ? 0 : start;
    switch (kind) {
    case 0: {
        CDS_List* list = t.lists.Get(index);
        if (list == nullptr) break;
        const int32_t n = ElementsSent(list->Size(), start);
        w.U32(static_cast<uint32_t>(list->Size()));
        w.U32(static_cast<uint32_t>(n));
        for (int32_t i = 0; i < n; ++i) Debug_WriteValue(w, list->Get(from + i));
        return;
    }
    case 1: {
        // Held from the lookup to the last pair, so that the size and the walk belong together.
        const DS_AutoMutex lock;
        CDS_Map* map = t.maps.Get(index);
        if (map == nullptr) break;
        const int32_t n = ElementsSent(map->Size(), start);
        w.U32(static_cast<uint32_t>(map->Size()));
        w.U32(static_cast<uint32_t>(n));
        // The map can only be walked from its beginning, so a page is cut out by counting: with
        // 120 pairs and a start of 50, the first 50 visits write nothing, the next 50 are written
        // and the rest pass by.
        int32_t position = 0, written = 0;
        map->ForEach([&](CDS_MapElement* element) {
            if (position++ < from || written >= n) return;
            Debug_WriteValue(w, &element->m_key);
            Debug_WriteValue(w, &element->m_value);
            ++written;
        });
        // The map changed under the count: the pairs it lacks are unset.
        for (; written < n; ++written) {
            DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), from, n);
            const RValue unset = RValue_Unset();
            Debug_WriteValue(w, &unset);
            Debug_WriteValue(w, &unset);
        }
        return;
    }
    case 2: {
        CDS_Stack* stack = t.stacks.Get(index);
        if (stack == nullptr) break;
        const int32_t n = ElementsSent(stack->m_count, start);
        w.U32(static_cast<uint32_t>(stack->m_count));
        w.U32(static_cast<uint32_t>(n));
        // Position 0 is the top of the stack: with 5 items, it reads m_items[4], and position 4
        // reads the oldest, m_items[0].
        for (int32_t i = 0; i < n; ++i) Debug_WriteValue(w, &stack->m_items[stack->m_count - 1 - from - i]);
        return;
    }
    case 3: {
        CDS_Queue* queue = t.queues.Get(index);
        if (queue == nullptr) break;
        const int32_t n = ElementsSent(queue->Size(), start);
        w.U32(static_cast<uint32_t>(queue->Size()));
        w.U32(static_cast<uint32_t>(n));
        // Elements before m_head are no longer in the queue, so positions count from there: with
        // the head at 3, position 2 is m_items[5].
        for (int32_t i = 0; i < n; ++i) Debug_WriteValue(w, &queue->m_items[queue->m_head + from + i]);
        return;
    }
    case 4: {
        CDS_Priority* priority = t.priorities.Get(index);
        if (priority == nullptr) break;
        const int32_t n = ElementsSent(priority->m_count, start);
        w.U32(static_cast<uint32_t>(priority->m_count));
        w.U32(static_cast<uint32_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            // Value and priority with the same index belong together. The priority is written as a
            // bare real without a kind word, so one of another kind becomes 0 to keep the width.
            Debug_WriteValue(w, &priority->m_values[from + i]);
            const RValue* weight = &priority->m_priorities[from + i];
            w.F64(RValue_Kind(weight) == VALUE_REAL ? weight->val : 0.0);
        }
        return;
    }
    case 5: {
        CDS_Grid* grid = t.grids.Get(index);
        if (grid == nullptr) break;
        // Multiplied in 64 bits, since the product of two large sides would not fit in 32.
        const int64_t cells = static_cast<int64_t>(grid->m_width) * grid->m_height;
        int32_t columns;
        // For a grid, start is a column and one request brings one column of full height. A
        // negative start brings the whole grid if it has at most 400 cells, else none.
        if (start < 0) columns = cells <= kGridCellLimit ? grid->m_width : 0;
        else columns = start < grid->m_width ? 1 : 0;
        w.U32(static_cast<uint32_t>(grid->m_width));
        w.U32(static_cast<uint32_t>(grid->m_height));
        w.U32(static_cast<uint32_t>(columns));
        // Columns are the outer loop, so the cells arrive column after column, each from top to
        // bottom.
        for (int32_t x = from; x < from + columns; ++x)
            for (int32_t y = 0; y < grid->m_height; ++y) Debug_WriteValue(w, grid->Cell(x, y));
        return;
    }
    default: break;
    }
    // Reached through the breaks above, before a case has written anything, so this word stands
    // alone where the size would be.
    w.U32(kMissing);
}

// Pages by rows and not by values; a row that is sent is sent in full, however long. A number that
// no longer names an array is answered as an array of 0 rows.
void WriteArray(DebugWriter& w, uint64_t number, int32_t start)
{
    w.U64(number);
    const RValueArray* array = Debug_FindArray(number);
    const int32_t rows = array != nullptr && array->m_rows != nullptr ? array->m_rowCount : 0;
    int32_t sent;
    // With 25 rows, a start of -1 sends none, because 25 is over the limit of 10, and a start of
    // 20 sends the last 5. The first row really used is written back, as a negative start is read
    // as 0.
    if (start < 0) sent = rows <= kArrayRowLimit ? rows : 0;
    else sent = start < rows ? std::min(rows - start, kArrayRowLimit) : 0;
    const int32_t first = start < 0 ? 0 : start;
    w.U32(static_cast<uint32_t>(rows));
    w.U32(static_cast<uint32_t>(first));
    w.U32(static_cast<uint32_t>(sent));
    for (int32_t r = first; r < first + sent; ++r) {
        const RValueArrayRow& row = array->m_rows[r];
        const int32_t length = row.m_values != nullptr ? row.m_length : 0;
        w.U32(static_cast<uint32_t>(length));
        for (int32_t i = 0; i < length; ++i) Debug_WriteValue(w, &row.m_values[i]);
    }
}

// Writes names as well as values, since a script object's variables have no numbering that the
// debugger was told of. A number that finds no object gives a single 0 after the number.
void WriteObjectVariables(DebugWriter& w, uint64_t number)
{
    w.U64(number);
    ZVObjectBase* object = number != 0 ? Debug_FindObject(number) : nullptr;
    if (object == nullptr) {
        w.U32(0);
        return;
    }
    w.U32(1);
    const int32_t at = w.Placeholder();
    uint32_t count = 0;
    CPropertyIterator names(object, RVALUE_ATTR_ENUMERABLE, true);
    RValue name = RValue_Unset();
    while (names.Next(&name)) {
        const char* text = name.pRefString != nullptr ? name.pRefString->m_thing : nullptr;
        RValue value = RValue_Unset();
        // The own property, or the nearest prototype's.
        for (ZVObjectBase* o = object; o != nullptr && RValue_Kind(&value) == VALUE_UNSET; o = o->m_prototype)
            if (o->m_getOwnProperty != nullptr && text != nullptr) o->m_getOwnProperty(o, &value, text);
        w.String(text);
        Debug_WriteValue(w, &value);
        ++count;
    }
    RValue_Release(&name);
    w.Patch(at, count);
}

// The offset is asked for in steps of 1024 bytes, and one answer holds one step at most.
void WriteBuffer(DebugWriter& w, int32_t index, uint32_t kilobytes)
{
    w.U32(static_cast<uint32_t>(index));
    const IBuffer* buffer = Buffer_Get(index);
    // The reply being written may itself be one of the numbered buffers. It cannot be its own
    // source, since each write changes it, so it is answered as missing.
    if (buffer == nullptr || buffer == w.Buffer()) {
        w.U32(kMissing);
        return;
    }
    const int64_t size = buffer->m_Size;
    int64_t offset = static_cast<int64_t>(kilobytes) * kBufferChunk;
    // A start past the end is moved back to the last piece that has bytes: for 2500 bytes, step 9
    // becomes offset 2048 with 452 bytes. Taking size - 1 keeps a buffer of exactly 2048 bytes
    // from ending in an empty piece, and gives 1024 there.
    if (offset >= size) offset = size > 0 ? (size - 1) / kBufferChunk * kBufferChunk : 0;
    const int64_t n = std::clamp<int64_t>(size - offset, 0, kBufferChunk);
    w.U32(static_cast<uint32_t>(size));
    w.U32(static_cast<uint32_t>(buffer->m_Type));
    w.U32(static_cast<uint32_t>(buffer->m_Alignment));
    w.U32(static_cast<uint32_t>(buffer->m_Position));
    // The offset really used, which after the adjustment above can differ from the one asked for.
    w.U32(static_cast<uint32_t>(offset));
    w.U32(static_cast<uint32_t>(n));
    if (n > 0) w.Bytes(buffer->GetData() + offset, static_cast<size_t>(n));
}

// A surface's (or a texture's) pixels: the texture's whole image, never more
// than its device texture holds.
void WriteSurfacePixels(DebugWriter& w, int32_t index, bool isTexture)
{
    const int32_t surface = isTexture ? -1 : index;
    const int32_t texture = isTexture ? index : (Surface_Exists(index) ? Surface_GetTexture(index) : -1);
    const CTextureEntry* entry = Texture_Entry(texture);
    GR_Texture* device = entry != nullptr ? entry->texture : nullptr;
    if (!g_D3DDisplay.GR_D3D_DeviceReady || device == nullptr) {
        w.S32(-1);
        return;
    }
    const int32_t width = std::min<int32_t>(entry->width, device->width);
    const int32_t height = std::min<int32_t>(entry->height, device->height);
    if (width < 1 || height < 1) {
        w.S32(-1);
        return;
    }
    // The read flushes what is still batched first: that drawing belongs in
    // the picture.
    uint8_t* pixels = GR_D3D_ReadPixels(device, 0, 0, width, height);
    if (pixels == nullptr) {
        w.S32(-1);
        return;
    }
    // Four bytes to a pixel, so 64 by 32 pixels take 8192 bytes.
    const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    w.S32(texture);
    w.S32(surface);
    w.U32(static_cast<uint32_t>(width));
    w.U32(static_cast<uint32_t>(height));
    w.U32(bytes);
    w.Bytes(pixels, bytes);
    // The read hands over a block of its own, which has to be freed once its bytes are in the
    // reply.
    MemoryManager::Free(pixels);
}

} // namespace

// Writes a short answer while the game runs and a full one while it is paused. The flag bits
// choose the parts: 1 instances, 2 graphics state, 4 surfaces, 8 globals, 16 locals, 32 the self
// instance, 64 the call stack. A part not chosen still leaves its empty form, so the order of the
// answer does not change.
void Debug_WriteGameState(DebugWriter& w, int32_t flags)
{
    const bool paused = g_DebuggerLink.paused;
    w.U32(paused ? 1 : 0);
    // A running game has no stopped frame to show, so the answer ends after the globals, the
    // structure counts and the instances.
    if (!paused) {
        WriteGlobals(w, (flags & 8) != 0);
        WriteDSCounts(w);
        WriteInstanceList(w, (flags & 1) != 0);
        return;
    }
    w.U32(MemoryInUse(w));
    w.U64(0);
    if (const VMExec* frame = VM_CurrentFrame; frame != nullptr) {
        w.U64(Address(frame->code));
        w.U32(static_cast<uint32_t>(frame->curInstrOffset));
        // With this bit set, self and other go out as values with a number, which also covers
        // objects that are no instances; without it only instance ids are sent.
        if ((g_GameHeader.infoFlags & 0x8000u) != 0) {
            // These two borrow the frame's pointers without adding a reference, so they are not
            // released afterwards.
            RValue self = RValue_Unset(), other = RValue_Unset();
            if (frame->self != nullptr) {
                self.pObj = frame->self;
                self.kind = VALUE_OBJECT;
            }
            if (frame->other != nullptr) {
                other.pObj = frame->other;
                other.kind = VALUE_OBJECT;
            }
            Debug_WriteValue(w, &self);
            Debug_WriteValue(w, &other);
        } else {
            w.U32(InstanceId(frame->self));
            w.U32(InstanceId(frame->other));
        }
        WriteLocals(w, frame->locals, (flags & 16) != 0);
        if (CInstance* self = Object_AsInstance(frame->self); (flags & 32) != 0 && self != nullptr) {
            w.U32(1);
            Debug_WriteInstance(w, self);
        } else {
            w.U32(0);
        }
        WriteCallStack(w, (flags & 64) != 0);
    } else {
        // With no code running, all ones stand in the place of the code address, and the whole
        // frame part, from offset to call stack, is left out.
        w.U64(~0ull);
    }
    WriteGlobals(w, (flags & 8) != 0);
    Debug_WriteLogText(w);
    WriteDSCounts(w);
    WriteInstanceList(w, (flags & 1) != 0);
    Debug_WriteGraphicsState(w, (flags & 2) != 0);
    Debug_WriteSurfaceList(w, (flags & 4) != 0);
    DebugLinkRecord& link = g_DebugLink;
    // The error is handed over once: it is cleared here, so the next state answer carries the
    // empty text.
    if (link.hasPendingError) {
        w.String(link.pendingError.c_str());
        link.pendingError.clear();
        link.hasPendingError = false;
    } else {
        // The empty text: its length 1 and the NUL.
        w.String("");
    }
}

// Answers one request, which either sets a single element (17) or lists items to describe (7, 8,
// 12, 13, 16, 18). Each item is read completely before its answer is begun, so a request that is
// cut short leaves no half-written answer.
void Debug_AnswerGameDataRequest(int32_t command, DebugWriter& w, DebugReader& r)
{
    if (command == 17) {
        const uint32_t kind = r.U32();
        const int32_t index = r.S32();
        const int32_t element = r.S32();
        const int32_t y = r.S32();
        RValue value = RValue_Unset();
        // The word says what follows: 1 a string, anything else a real.
        if (r.U32() == 1) ZVCreateString(&value, r.String().c_str());
        else value = RValue_Real(r.F64());
        // Whether the request was complete is tested before the change, so a value that was cut
        // short is not stored. The answer is one word, 1 for done.
        w.U32(!r.Failed() && Debug_SetDSElement(kind, index, element, y, &value) ? 1 : 0);
        RValue_Release(&value);
        return;
    }
    // The count is only an upper bound taken from the request. The loop also ends when the reader
    // fails or runs out, so a count far too large, or a negative one turned into a large unsigned
    // number, ends with the data.
    const uint32_t count = command == 16 || command == 18 ? static_cast<uint32_t>(r.S32()) : r.U32();
    const int32_t countAt = w.Placeholder();
    uint32_t answered = 0;
    for (uint32_t i = 0; i < count && !r.Failed() && !r.AtEnd(); ++i) {
        switch (command) {
        case 7: {
            const uint32_t id = r.U32();
            // This break leaves only the switch; the loop's own test of Failed then ends the loop,
            // and the item is not counted.
            if (r.Failed()) break;
            w.U32(id);
            CInstance* instance = Instance_FindById(static_cast<int32_t>(id));
            if (instance != nullptr) {
                w.U32(1);
                Debug_WriteInstance(w, instance);
            } else {
                w.U32(0);
            }
            ++answered;
            break;
        }
        case 8: {
            const uint64_t number = r.U64();
            if (r.Failed()) break;
            WriteObjectVariables(w, number);
            ++answered;
            break;
        }
        case 12: {
            const uint64_t number = r.U64();
            const int32_t start = r.S32();
            if (r.Failed()) break;
            WriteArray(w, number, start);
            ++answered;
            break;
        }
        case 13: {
            const uint32_t kind = r.U32();
            const int32_t index = r.S32();
            const int32_t start = r.S32();
            if (r.Failed()) break;
            w.U32(kind);
            w.U32(static_cast<uint32_t>(index));
            // The start is sent back as the contents use it, with a negative one as 0, so the
            // reader knows where the elements belong.
            w.U32(start < 0 ? 0 : static_cast<uint32_t>(start));
            WriteDSContents(w, kind, index, start);
            ++answered;
            break;
        }
        case 16: {
            const int32_t index = r.S32();
            const uint32_t kilobytes = r.U32();
            if (r.Failed()) break;
            WriteBuffer(w, index, kilobytes);
            ++answered;
            break;
        }
        case 18: {
            const int32_t index = r.S32();
            const bool isTexture = r.U32() != 0;
            if (r.Failed()) break;
            WriteSurfacePixels(w, index, isTexture);
            ++answered;
            break;
        }
        default: break;
        }
    }
    // The number really answered, which is lower than the number asked for when the request ended
    // early.
    w.Patch(countAt, answered);
}

// Uses the same kind numbers and positions as WriteDSContents, so an element can be changed by the
// place at which it was shown. The two must be changed together. A missing structure or a position
// outside it gives false and changes nothing.
bool Debug_SetDSElement(uint32_t kind, int32_t index, int32_t element, int32_t y, const RValue* value)
{
    const DataStructureTables& t = g_DsTables;
    switch (kind) {
    case 0: {
        CDS_List* list = t.lists.Get(index);
        if (list == nullptr || element < 0 || element >= list->Size()) return false;
        list->Replace(element, value);
        return true;
    }
    case 1: {
        const DS_AutoMutex lock;
        CDS_Map* map = t.maps.Get(index);
        if (map == nullptr || element < 0 || element >= map->Size()) return false;
        // Finds the pair by its place in the walk, as the contents answer does; this holds as long
        // as the map has not changed in between. Only the value is replaced, and the key stays.
        int32_t position = 0;
        bool set = false;
        map->ForEach([&](CDS_MapElement* entry) {
            if (position++ != element) return;
            RValue_Assign(&entry->m_value, value);
            set = true;
        });
        return set;
    }
    case 2: {
        CDS_Stack* stack = t.stacks.Get(index);
        if (stack == nullptr || element < 0 || element >= stack->m_count) return false;
        // Counted from the top, like the contents answer: element 0 of 5 items is m_items[4].
        RValue_Assign(&stack->m_items[stack->m_count - 1 - element], value);
        return true;
    }
    case 3: {
        CDS_Queue* queue = t.queues.Get(index);
        if (queue == nullptr || element < 0 || element >= queue->Size()) return false;
        RValue_Assign(&queue->m_items[queue->m_head + element], value);
        return true;
    }
    case 4: {
        CDS_Priority* priority = t.priorities.Get(index);
        if (priority == nullptr || element < 0 || element >= priority->m_count) return false;
        // The value changes, while its priority stays as it was.
        RValue_Assign(&priority->m_values[element], value);
        return true;
    }
    case 5: {
        CDS_Grid* grid = t.grids.Get(index);
        // Here element is the column and y the row, and both are checked; y plays no part in the
        // other kinds.
        if (grid == nullptr || !grid->Inside(element, y)) return false;
        grid->SetCell(element, y, value);
        return true;
    }
    default: return false;
    }
}
