#pragma once
// Saved games: the whole run state as a byte stream of format 851, written
// into a byte buffer (a script's own or a file in the save area) and applied
// again at the start of a later frame step.
//
// A queued load is read and checked whole before anything changes, so a
// damaged or truncated save reports the error and leaves the running game as
// it was; only a different number of global variables is fatal.

#include <cstdint>

class IBuffer;

constexpr int32_t kSaveGameFormat = 851;

// `game_save_buffer`: writes every section at the buffer's position; false
// for a buffer index that does not exist.
bool SaveGame_ToBuffer(int32_t bufferIndex);
// `game_save`: the save as the whole file of that name in the save area.
void SaveGame_ToFile(const char* fileName);
// `game_load_buffer`: queues the buffer (read from its position when the
// load is applied); false when a load from file is already queued or the
// buffer does not exist.
bool LoadGame_QueueBuffer(int32_t bufferIndex);
// `game_load`: reads the file (save area first, then the bundle) into a
// buffer of its own and queues it.
void LoadGame_FromFile(const char* fileName);
// Called by the frame step before its passes: applies a queued load. True
// when a load was applied whole; false when none was queued or the save was
// refused (the queue is empty afterwards either way).
bool LoadGame_ApplyQueued();

// The load queue: the queued buffer index (-1 none), the buffer that a load
// from file owns (-1 none) and the format number last read (0 before any).
// Its reset forgets the buffers; LoadGame_ClearQueue frees the one a load
// from file owns.
struct LoadGameQueueState {
    int32_t queuedBuffer = -1;
    int32_t fileBuffer = -1;
    int32_t formatRead = 0;

    void Reset() { *this = LoadGameQueueState{}; }
};
extern LoadGameQueueState g_LoadGameQueue;
inline int32_t& LoadGame_QueuedBuffer = g_LoadGameQueue.queuedBuffer;
inline int32_t& LoadGame_FileBuffer = g_LoadGameQueue.fileBuffer;
inline int32_t& LoadGame_FormatRead = g_LoadGameQueue.formatRead;
// Forgets a queued load and frees the buffer of a load from file (game end).
void LoadGame_ClearQueue();

// Section writers: header, global variables, cameras, rooms, virtual buttons.
void SaveGame_WriteHeader(IBuffer* buffer);
void SaveGame_WriteGlobals(IBuffer* buffer);
void SaveGame_WriteCameras(IBuffer* buffer);
void SaveGame_WriteRooms(IBuffer* buffer);
void SaveGame_WriteVirtualButtons(IBuffer* buffer);
