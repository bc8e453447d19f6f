#pragma once
// Timelines: lists of moments, each a step number with code to run; the
// timeline table with its names, read from the TMLN chunk or made at run
// time; and the per-frame pass that performs the moments an instance's
// timeline position passes.

#include <cstdint>

class CEvent;
struct ChunkBody;
class CInstance;

class CTimeLine {
public:
    CTimeLine();
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Drops script references, deletes the moments' handlers and empties
    // both arrays.
    void Clear();
    // Inserts a moment that runs the script; a step that already has a
    // moment is left as it was.
    void AddScript(int32_t step, int32_t scriptIndex);
    // Removes the moment of exactly this step, if there is one.
    void ClearMoment(int32_t step);
    // Index of the last moment whose step is at most position; -1 for none.
    int32_t LastMomentAtOrBefore(double position) const;
    // Index of the first moment whose step is at least position; the moment
    // count for none.
    int32_t FirstMomentAtOrAfter(double position) const;
    // Appends a moment at a step above every other (the loader's order).
    bool AppendEvent(int32_t step, CEvent* event);

    int32_t Count() const { return m_Count; }
    int32_t Step(int32_t moment) const { return m_pSteps[moment]; }
    // A CEvent pointer, or a script reference stored as index x 2 + 1.
    uintptr_t Entry(int32_t moment) const { return m_pEntries[moment]; }

    CTimeLine* m_pSelf;

private:
    bool Grow(int32_t count);
    static void DropEntry(uintptr_t entry);

    uintptr_t* m_pEntries = nullptr;
    int32_t* m_pSteps = nullptr;
    int32_t m_Count = 0;
    int32_t m_Capacity = 0;
};

// The table: a slot may be empty.
struct TimeLineSlot;
struct TimeLineTableState {
    TimeLineSlot* slots = nullptr;
    int32_t count = 0;

    // Deletes every timeline and name and frees the table
    // (Timeline_FreeTable).
    void Reset();
};
extern TimeLineTableState g_TimeLines;

inline constexpr int32_t& g_TimeLineCount = g_TimeLines.count;
void Timeline_InitTable();
// Deletes every timeline and name (game end).
void Timeline_FreeTable();
bool TimeLine_Prepare();
CTimeLine* TimeLine_Data(int32_t index);
int TimeLine_FindByName(const char* name);
// The name of a timeline; "<undefined>" for an index that names none.
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_Add();
void TimeLine_Delete(int32_t index);

// Runs one moment on self with other, with the current-event state set to
// the moment (type 100000, the step, the timeline index).
void Timeline_PerformMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t moment);

// The frame's timeline pass over the room's instances.
void Run_TimelinePass();

// The TMLN chunk's reader (false: the chunk was found damaged).
bool TimeLine_LoadChunk(const ChunkBody& body);
