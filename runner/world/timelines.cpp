/*
 * Loads timelines from the TMLN chunk, edits them at run time and performs their moments. A
 * CTimeLine keeps two parallel arrays, ascending steps and tagged entries, and its binary searches
 * depend on that order. Run_TimelinePass walks the active instances, StepInstance finds the
 * moments an instance's position passes, and Timeline_PerformMoment runs each as an event or a
 * script. A moment can change the table while it runs, so StepInstance looks the timeline up again
 * after each one.
 */
#include "runner/world/timelines.h"

#include <cstdio>
#include <cstring>

#include "runner/world/events.h"
#include "runner/gamefile/game_data.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/asset_names.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/scripts.h"

// ---------------------------------------------------------------------------
// CTimeLine

CTimeLine::CTimeLine() : m_pSelf(this) {}

CTimeLine::~CTimeLine()
{
    Clear();
}

// An entry is either a CEvent pointer, which is even because of its alignment, or a script index
// times 2 plus 1, which is odd. The low bit tells them apart, and only the pointer is owned by the
// timeline.
void CTimeLine::DropEntry(uintptr_t entry)
{
    // Script references are plain numbers, never objects.
    if (entry != 0 && (entry & 1) == 0) delete reinterpret_cast<CEvent*>(entry);
}

void CTimeLine::Clear()
{
    for (int32_t i = 0; i < m_Count; ++i) DropEntry(m_pEntries[i]);
    MemoryManager::Free(m_pEntries);
    MemoryManager::Free(m_pSteps);
    m_pEntries = nullptr;
    m_pSteps = nullptr;
    m_Count = 0;
    m_Capacity = 0;
}

// Makes room for count moments, with 4 to spare so that single additions do not reallocate each
// time. m_Capacity rises only after both arrays have grown; if the second allocation fails, both
// still hold at least the old capacity and the contents are intact.
bool CTimeLine::Grow(int32_t count)
{
    if (count <= m_Capacity) return true;
    const int32_t capacity = count + 4;
    auto* entries = static_cast<uintptr_t*>(
        MemoryManager::ReAlloc(m_pEntries, sizeof(uintptr_t) * static_cast<uint64_t>(capacity)));
    if (entries == nullptr) return false;
    // Stored at once, because the old block may be gone even if growing the steps fails next.
    m_pEntries = entries;
    auto* steps = static_cast<int32_t*>(MemoryManager::ReAlloc(m_pSteps, sizeof(int32_t) * static_cast<uint64_t>(capacity)));
    if (steps == nullptr) return false;
    m_pSteps = steps;
    m_Capacity = capacity;
    return true;
}

// Binary search for the last moment with a step at or below position, or -1 when there is none.
// With steps 0, 10, 20 and position 10, lo ends at 2 and the result is 1; position -1 gives -1.
int32_t CTimeLine::LastMomentAtOrBefore(double position) const
{
    int32_t lo = 0, hi = m_Count;  // first moment whose step is above position
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_pSteps[mid] <= position) lo = mid + 1;
        else hi = mid;
    }
    return lo - 1;
}

// Returns m_Count when no step reaches position. With steps 0, 10, 20, position 10 gives 1,
// position 11 gives 2 and position 25 gives 3.
int32_t CTimeLine::FirstMomentAtOrAfter(double position) const
{
    int32_t lo = 0, hi = m_Count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_pSteps[mid] < position) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Adds a moment at the end and takes ownership of event when it returns true. A step equal to or
// below the last one is refused, which keeps the steps ascending and unique; on false the caller
// still owns event.
bool CTimeLine::AppendEvent(int32_t step, CEvent* event)
{
    if (m_Count > 0 && m_pSteps[m_Count - 1] >= step) return false;
    if (!Grow(m_Count + 1)) return false;
    m_pSteps[m_Count] = step;
    m_pEntries[m_Count] = reinterpret_cast<uintptr_t>(event);
    ++m_Count;
    return true;
}

void CTimeLine::AddScript(int32_t step, int32_t scriptIndex)
{
    const int32_t d = LastMomentAtOrBefore(step);
    // A step that already has a moment keeps it, and the new script is ignored.
    if (d >= 0 && m_pSteps[d] == step) return;
    if (!Grow(m_Count + 1)) return;
    // The insertion point comes right after the last smaller step. With steps 0, 10, 20, adding 15
    // finds d = 1, so 20 moves to index 3 and 15 takes index 2.
    const int32_t at = d + 1;
    std::memmove(m_pSteps + at + 1, m_pSteps + at, sizeof(int32_t) * static_cast<size_t>(m_Count - at));
    std::memmove(m_pEntries + at + 1, m_pEntries + at, sizeof(uintptr_t) * static_cast<size_t>(m_Count - at));
    m_pSteps[at] = step;
    // The index is stored tagged as odd: script 5 becomes 11, and Timeline_PerformMoment shifts it
    // right by one to get 5 back.
    m_pEntries[at] = static_cast<uintptr_t>(static_cast<uint32_t>(scriptIndex)) * 2 + 1;
    ++m_Count;
}

void CTimeLine::ClearMoment(int32_t step)
{
    if (m_Count == 0) return;
    int32_t at = FirstMomentAtOrAfter(step);
    // A step beyond the last moment would give an index past the end. Clamping makes the next read
    // valid, and the comparison then finds a different step and returns.
    if (at == m_Count) at = m_Count - 1;
    if (m_pSteps[at] != step) return;
    // The event is released before the memmove overwrites its entry.
    DropEntry(m_pEntries[at]);
    std::memmove(m_pSteps + at, m_pSteps + at + 1, sizeof(int32_t) * static_cast<size_t>(m_Count - at - 1));
    std::memmove(m_pEntries + at, m_pEntries + at + 1, sizeof(uintptr_t) * static_cast<size_t>(m_Count - at - 1));
    --m_Count;
}

// ---------------------------------------------------------------------------
// The table

struct TimeLineSlot {
    CTimeLine* timeline;
    const char* name;
    bool ownsName;  // made at run time; names from the data file lie in the image
};

TimeLineTableState g_TimeLines;

namespace {

void FreeSlot(TimeLineSlot& slot)
{
    delete slot.timeline;
    if (slot.ownsName) MemoryManager::Free(const_cast<char*>(slot.name));
    slot = TimeLineSlot{nullptr, nullptr, false};
}

// Changes the number of slots without releasing what they hold. Slots being removed must go
// through FreeSlot first, as Timeline_FreeTable does before it passes 0. On failure the old table
// and count stay in use.
bool Resize(int32_t count)
{
    if (count == 0) {
        MemoryManager::Free(g_TimeLines.slots);
        g_TimeLines.slots = nullptr;
        g_TimeLineCount = 0;
        return true;
    }
    auto* grown = static_cast<TimeLineSlot*>(
        MemoryManager::ReAlloc(g_TimeLines.slots, sizeof(TimeLineSlot) * static_cast<uint64_t>(count)));
    if (grown == nullptr) return false;
    // ReAlloc leaves the added part uninitialised, and lookups and FreeSlot read these fields, so
    // the new slots are emptied before the count includes them.
    for (int32_t i = g_TimeLineCount; i < count; ++i) grown[i] = TimeLineSlot{nullptr, nullptr, false};
    g_TimeLines.slots = grown;
    g_TimeLineCount = count;
    return true;
}

bool Damaged(const char* what)
{
    GameFile_Damaged("TMLN", what);
    return false;
}

// Position in the body of a record that a file offset names.
bool BodyPos(const ChunkBody& body, uint32_t offset, uint32_t size, uint32_t* pos)
{
    // An offset before the body would wrap in the unsigned subtraction. For a body at file offset
    // 1000, offset 1040 gives position 40.
    if (offset < body.fileOffset) return false;
    *pos = offset - body.fileOffset;
    return body.Has(*pos, size);
}

// One moment: its action list's second word names the action record, whose
// word at 32 is the code index. A list without actions gives a moment
// without code.
bool ReadMoment(const ChunkBody& body, uint32_t listOffset, CEvent* event)
{
    uint32_t listPos, actions;
    if (!BodyPos(body, listOffset, 4, &listPos)) return Damaged("action list");
    body.U32(listPos, &actions);
    event->m_pName = "";
    if (actions == 0) return true;
    uint32_t actionOffset, actionPos;
    int32_t codeIndex;
    if (!body.U32(listPos + 4, &actionOffset) || !BodyPos(body, actionOffset, 36, &actionPos))
        return Damaged("action record");
    body.I32(actionPos + 32, &codeIndex);
    if (codeIndex >= 0) {
        // The code index from the file is turned into a slot of the code table. A slot outside the
        // table gives the moment no code, and it still counts as loaded.
        const int32_t slot = Code_AddCode(codeIndex);
        event->m_pCode = slot >= 0 && slot < g_CodeTableCount ? g_ppCodeTable[slot] : nullptr;
    }
    return true;
}

bool ReadTimeLine(const ChunkBody& body, uint32_t pos, CTimeLine* timeline)
{
    uint32_t moments;
    // Each moment takes 8 bytes, a step and a list offset, after an 8-byte head. With 24 bytes
    // left from pos, at most (24 - 8) / 8 = 2 moments fit.
    if (!body.U32(pos + 4, &moments) || moments > (body.length - pos - 8) / 8) return Damaged("moment count");
    for (uint32_t k = 0; k < moments; ++k) {
        int32_t step;
        uint32_t listOffset;
        body.I32(pos + 8 + 8 * k, &step);
        body.U32(pos + 12 + 8 * k, &listOffset);
        auto* event = new CEvent();
        // Moments are stored in ascending order of their steps, one a step;
        // the lookups rely on it.
        if (!timeline->AppendEvent(step, event)) {
            // The timeline refused the event, so it is still owned here. Once appended it belongs
            // to the timeline, which is why a failing ReadMoment below deletes nothing.
            delete event;
            return Damaged("moment order");
        }
        if (!ReadMoment(body, listOffset, event)) return false;
    }
    return true;
}

} // namespace

// Releases the timelines and owned names while the slots still exist, then drops the array. Every
// earlier CTimeLine pointer is invalid afterwards.
void Timeline_FreeTable()
{
    for (int32_t i = 0; i < g_TimeLineCount; ++i) FreeSlot(g_TimeLines.slots[i]);
    Resize(0);
}

void TimeLineTableState::Reset()
{
    Timeline_FreeTable();
}

void Timeline_InitTable()
{
    Timeline_FreeTable();
}

bool TimeLine_LoadChunk(const ChunkBody& body)
{
    Timeline_FreeTable();
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) return Damaged("timeline count");
    if (!Resize(static_cast<int32_t>(count))) return Damaged("timeline count");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset, pos;
        body.U32(4 + 4 * i, &offset);
        // The slot stays empty and keeps its index, so later timelines are not renumbered.
        if (offset == 0) continue;
        const char* name = nullptr;
        if (!BodyPos(body, offset, 8, &pos) || !body.String(pos, &name)) return Damaged("timeline record");
        // Entered first, so that a damaged record still goes with the table.
        g_TimeLines.slots[i].timeline = new CTimeLine();
        // The name points into the loaded file and is not copied. ownsName stays false, so
        // FreeSlot leaves it alone.
        g_TimeLines.slots[i].name = name;
        if (!ReadTimeLine(body, pos, g_TimeLines.slots[i].timeline)) return false;
    }
    return true;
}

bool TimeLine_Prepare() { return true; }

CTimeLine* TimeLine_Data(int32_t index)
{
    return index >= 0 && index < g_TimeLineCount ? g_TimeLines.slots[index].timeline : nullptr;
}

// Compares names exactly, skips empty slots and returns the lowest matching index.
int TimeLine_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    const TimeLineSlot* slots = g_TimeLines.slots;
    for (int32_t i = 0; i < g_TimeLineCount; ++i)
        if (slots[i].timeline != nullptr && slots[i].name != nullptr && std::strcmp(slots[i].name, name) == 0)
            return i;
    return -1;
}

const char* TimeLine_GetName(int32_t index)
{
    const char* name = TimeLine_Data(index) != nullptr ? g_TimeLines.slots[index].name : nullptr;
    return name != nullptr ? name : "<undefined>";
}

int32_t TimeLine_Add()
{
    const int32_t n = g_TimeLineCount;
    char name[32];
    std::snprintf(name, sizeof name, "__newtimeline%d", static_cast<int>(n));
    if (!Resize(n + 1)) return -1;
    // The name is duplicated because the buffer is local, and the slot is marked as owning it. A
    // table of 3 slots gets "__newtimeline3" at index 3.
    g_TimeLines.slots[n] = TimeLineSlot{new CTimeLine(), ZVStrDup(name), true};
    return n;
}

// Later timelines move down one index, so deleting index 1 makes the old 2 the new 1. The slot
// count is unchanged and the last slot becomes empty.
void TimeLine_Delete(int32_t index)
{
    if (index < 0 || index >= g_TimeLineCount) return;
    TimeLineSlot* slots = g_TimeLines.slots;
    FreeSlot(slots[index]);
    std::memmove(slots + index, slots + index + 1, sizeof(TimeLineSlot) * static_cast<size_t>(g_TimeLineCount - index - 1));
    slots[g_TimeLineCount - 1] = TimeLineSlot{nullptr, nullptr, false};
}

// ---------------------------------------------------------------------------
// Performing moments

void Timeline_PerformMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t moment)
{
    // Moments run only while the game is in its running state, so once one changes that state the
    // rest of the pass performs nothing.
    if (GameStateCode != GAME_STATE_RUNNING) return;
    const CTimeLine* timeline = TimeLine_Data(timelineIndex);
    if (timeline == nullptr || moment < 0 || moment >= timeline->Count()) return;
    const uintptr_t entry = timeline->Entry(moment);
    if (entry == 0) return;

    // The current event is saved here and put back at the end, so that a moment performed from
    // within another event leaves that event's values as they were.
    const int32_t savedType = Event_CurrentType, savedSubtype = Event_CurrentSubtype, savedObject = Event_CurrentObject;
    Event_CurrentType = 100000;
    Event_CurrentSubtype = timeline->Step(moment);
    Event_CurrentObject = timelineIndex;
    if ((entry & 1) != 0) {
        RValue result = RValue_Unset();
        Script_Perform(static_cast<int32_t>(entry >> 1), self, other, 0, &result, nullptr);
        RValue_Release(&result);
    } else {
        Event_Execute(reinterpret_cast<CEvent*>(entry), self, other);
    }
    Event_CurrentType = savedType;
    Event_CurrentSubtype = savedSubtype;
    Event_CurrentObject = savedObject;
}

namespace {

// The moments that the instance's position passes this frame. A moment may
// change the timeline state or delete the timeline: each step looks the
// timeline up again and stops when it is gone.
void StepInstance(CInstance* instance)
{
    const int32_t index = instance->m_TimelineIndex;
    CTimeLine* timeline = TimeLine_Data(index);
    if (timeline == nullptr || timeline->Count() == 0) return;
    // Read once before any moment runs. The range of moments then stays fixed, and a position
    // written by a moment can be told apart below.
    const float p = instance->m_TimelinePosition;
    const float s = instance->m_TimelineSpeed;

    if (s >= 0.0f) {
        // Moving forward covers steps from the position up to but not including the next one:
        // position 10 at speed 5 performs 10 to 14, and 15 waits for the next frame. At speed 0
        // the range runs from the previous position to the current one, so moving the position by
        // hand from 3 to 8 performs steps 3 to 7.
        const float from = s == 0.0f ? instance->m_TimelinePositionPrevious : p;
        const float to = s == 0.0f ? p : p + s;
        const int32_t end = timeline->FirstMomentAtOrAfter(to);
        // end was found before any moment ran. The count is tested again each time because a
        // moment may remove entries from this timeline.
        for (int32_t m = timeline->FirstMomentAtOrAfter(from); m < end && m < timeline->Count(); ++m) {
            Timeline_PerformMoment(instance, instance, index, m);
            // Comparing pointers also catches another timeline having moved into this index after
            // a delete.
            if (TimeLine_Data(index) != timeline) break;
        }
    } else {
        // Backward the range mirrors the forward one: position 10 at speed -5 performs 10 down to
        // 6, and 5 waits for the next frame.
        const float lowest = p + s;
        for (int32_t m = timeline->LastMomentAtOrBefore(p); m >= 0 && m < timeline->Count() && timeline->Step(m) > lowest;
             --m) {
            Timeline_PerformMoment(instance, instance, index, m);
            if (TimeLine_Data(index) != timeline) break;
        }
    }

    // The position advances only if it still equals p; a value written by a moment is kept as the
    // new position.
    if (instance->m_TimelinePosition == p) instance->m_TimelinePosition = p + s;
    instance->m_TimelinePositionPrevious = p;
    if (!instance->m_bTimelineLoop) return;
    // Looked up through the instance again, since a moment may have given it another timeline or
    // deleted this one.
    timeline = TimeLine_Data(instance->m_TimelineIndex);
    if (timeline == nullptr || timeline->Count() == 0) return;
    const int32_t last = timeline->Step(timeline->Count() - 1);
    if (s >= 0.0f) {
        // Wraps only when strictly past the last step, because that moment has not run while the
        // position equals it. With last step 20 and speed 5, position 20 performs it on the next
        // frame, reaches 25 and then returns to 0.
        if (instance->m_TimelinePosition > last) instance->m_TimelinePosition = 0.0f;
    } else if (instance->m_TimelinePosition < 0.0f) {
        // Position 0 still has its moment to perform, so the jump to the last step waits until the
        // position is below 0.
        instance->m_TimelinePosition = static_cast<float>(last);
    }
}

} // namespace

void Run_TimelinePass()
{
    // The pass takes the old counter value and raises the counter before any moment runs. If p is
    // 7, an instance stamped 8 is skipped now and becomes eligible in the next pass.
    const int64_t p = g_EventPassCounter++;
    for (CInstance* instance = Room_FirstActive(); instance != nullptr; instance = instance->m_pNext) {
        if (instance->m_bMarked || instance->m_bDeactivated || instance->m_CreationStamp > p) continue;
        if (!instance->m_bTimelineRunning) continue;
        StepInstance(instance);
    }
}
