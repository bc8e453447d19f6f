#pragma once
// Asynchronous buffer saves and loads: buffer_save_async and
// buffer_load_async copy or schedule their files and return a request id; the
// files are written or read by the request's poll in the next asynchronous
// pass, which then delivers the Save-Load event (other 72) with "id",
// "status" (1 when every file worked) and "error" (0). Calls between
// buffer_async_group_begin and buffer_async_group_end gather into one request
// whose files live in a folder named after the group; a single call outside a
// group uses the folder "default". A request's files are handled in the order
// of the calls, so the newest save of a name is the one that stays.

#include <cstdint>
#include <string>
#include <vector>

struct RValue;
class CInstance;

// One file of a request.
struct AsyncSaveLoadEntry {
    std::string fileName;
    // Saves: the bytes taken when the builtin was called.
    std::vector<uint8_t> data;
    // Loads: the buffer index, looked up again when the file is read.
    int32_t buffer = -1;
    // Saves: the byte count; loads: the bytes to copy (-1: the whole file).
    int32_t size = 0;
    // Saves: where the bytes came from; loads: the destination offset.
    int32_t offset = 0;
};

// The group being gathered and the group options (runner thread only).
struct BufferAsyncState {
    bool groupOpen = false;
    std::string groupName;
    std::vector<AsyncSaveLoadEntry> pendingSaves;  // in call order
    std::vector<AsyncSaveLoadEntry> pendingLoads;  // in call order
    // Stored by buffer_async_group_option; nothing reads them.
    std::string subtitle;
    std::string slotTitle;
    std::string tempLocation;
    bool showDialog = false;
    int32_t savePadIndex = -1;
    int32_t saveSlotSize = 0;
    int32_t outOfSpaceMessage = 0;
    int32_t accountIndex = 0;

    void Reset();
};
extern BufferAsyncState g_BufferAsync;

// Starts a request of the given direction over the entries; its id, or -1
// when a load mixes bundle and save-area files (a fatal error).
int32_t AsyncSaveLoad_Start(bool isSave, std::vector<AsyncSaveLoadEntry> entries, const std::string& groupName);

void F_BufferSaveAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferLoadAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_BufferAsyncGroupOption(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
