#include "runner/data/buffer_async.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_map.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

BufferAsyncState g_BufferAsync;

void BufferAsyncState::Reset() { *this = BufferAsyncState{}; }

namespace {

constexpr int32_t kSaveLoadEvent = 72;

// One save or load request: its entries and how they went.
struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT(bool save, std::vector<AsyncSaveLoadEntry> list, const std::string& group);

    std::vector<AsyncSaveLoadEntry> entries;
    std::string groupName;
    bool isSave;
    int32_t saveLoadStatus = 1;
    int32_t error = 0;
};

int32_t AsyncSaveLoad_Process(HTTP_REQ_CONTEXT* context, void*, int32_t* mapOut)
{
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(request->m_id), nullptr},
        {"status", static_cast<double>(request->saveLoadStatus), nullptr},
        {"error", static_cast<double>(request->error), nullptr},
    };
    *mapOut = DsMap_CreateFromPairs(3, pairs);
    return kSaveLoadEvent;
}

// The group's file of an entry: the group's name is a folder of the save
// area (the area itself for the empty name).
std::string GroupFile(const std::string& group, const std::string& fileName)
{
    return group.empty() ? fileName : group + "/" + fileName;
}

bool SaveEntry(const std::string& group, const AsyncSaveLoadEntry& entry)
{
    // The mapper refuses names that leave the save area, such as a group
    // "..": such an entry fails.
    const std::string folder = LoadSave_SaveFolder(group.c_str());
    if (folder.empty()) return false;
    const std::string path = folder + "/" + entry.fileName;
    return LoadSave_WriteFile(path.c_str(), entry.data.data(), static_cast<int>(entry.data.size()));
}

// The mapped path of the file a load reads: the group's folder in the save
// area, then in the bundle, then the plain name in the save area, then in
// the bundle. Empty when the mapper refuses all of them.
std::string LoadPath(const std::string& group, const std::string& fileName)
{
    const std::string rel = GroupFile(group, fileName);
    if (LoadSave_SaveFileExists(rel.c_str())) return LoadSave_SavePath(rel.c_str());
    if (LoadSave_BundleFileExists(rel.c_str())) return LoadSave_BundlePath(rel.c_str());
    if (LoadSave_SaveFileExists(fileName.c_str())) return LoadSave_SavePath(fileName.c_str());
    return LoadSave_BundlePath(fileName.c_str());
}

// Only a file that cannot be read fails (and a target buffer deleted since
// the call); an empty file is read and copies nothing.
bool LoadEntry(const std::string& group, const AsyncSaveLoadEntry& entry)
{
    const std::string path = LoadPath(group, entry.fileName);
    if (path.empty()) return false;
    int length = 0;
    void* block = LoadSave_ReadFile(path.c_str(), &length);
    if (block == nullptr) return false;
    // The target is looked up now: the script may have deleted it since.
    IBuffer* buffer = Buffer_Get(entry.buffer);
    bool ok = buffer != nullptr;
    if (ok && length > 0)
        ok = Buffer_CopyMemoryToBuffer(buffer, block, length, 0, entry.size, entry.offset, true, false, false) >= 0;
    MemoryManager::Free(block);
    return ok;
}

void AsyncSaveLoad_Poll(HTTP_REQ_CONTEXT* context)
{
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(context);
    if (request->m_status == kRequestComplete) return;
    // Every entry is tried; one failure makes the status 0.
    for (const AsyncSaveLoadEntry& entry : request->entries) {
        const bool ok = request->isSave ? SaveEntry(request->groupName, entry)
                                        : LoadEntry(request->groupName, entry);
        if (!ok) request->saveLoadStatus = 0;
    }
    request->m_status = kRequestComplete;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(bool save, std::vector<AsyncSaveLoadEntry> list,
                                                         const std::string& group)
    : HTTP_REQ_CONTEXT(nullptr, AsyncSaveLoad_Process, nullptr, nullptr, false),
      entries(std::move(list)),
      groupName(group),
      isSave(save)
{
    m_poll = AsyncSaveLoad_Poll;
    // A save holds its bytes: they are written even when the game ends
    // before the next pass. A load has nobody left to receive it.
    m_finishAtGameEnd = save;
}

int32_t StartRequest(bool isSave, std::vector<AsyncSaveLoadEntry> entries, const std::string& groupName)
{
    AsyncRequestList_AutoLock list;
    auto* context = new ASYNC_SAVE_LOAD_REQ_CONTEXT(isSave, std::move(entries), groupName);
    return context->m_id;
}

// Whether a load's files all come from one place: all from the bundle or
// none. A fatal error when they mix.
bool LoadSourcesAgree(const std::vector<AsyncSaveLoadEntry>& entries)
{
    int32_t files = 0, bundleFiles = 0;
    for (const AsyncSaveLoadEntry& entry : entries) {
        DebugConsole->Output("LOAD: checking file %s\n", entry.fileName.c_str());
        ++files;
        if (LoadSave_BundleFileExists(entry.fileName.c_str())) ++bundleFiles;
    }
    DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", files, bundleFiles);
    if (bundleFiles != 0 && bundleFiles != files) {
        ZVError("Do not mix buffer loads from bundle and savedata in one group.");
        return false;
    }
    return true;
}

// The buffer of argument 0 and the name of argument 1; null after the
// fatal error of a bad index or a missing name.
IBuffer* EntryArgs(RValue* args, const char** name)
{
    *name = Arg_GetString(args, 1);
    const int32_t index = Arg_GetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        ZVError("Illegal Buffer Index %d", index);
        return nullptr;
    }
    return *name != nullptr ? buffer : nullptr;
}

} // namespace

int32_t AsyncSaveLoad_Start(bool isSave, std::vector<AsyncSaveLoadEntry> entries, const std::string& groupName)
{
    if (!isSave && !LoadSourcesAgree(entries)) return -1;
    g_BufferAsync.pendingSaves.clear();
    g_BufferAsync.pendingLoads.clear();
    return StartRequest(isSave, std::move(entries), groupName);
}

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* name = nullptr;
    IBuffer* buffer = EntryArgs(args, &name);
    if (buffer == nullptr) return;
    const int32_t offset = Arg_GetInt32(args, 2);
    const int32_t size = Arg_GetInt32(args, 3);
    BufferAsyncState& state = g_BufferAsync;
    if (!state.pendingLoads.empty()) {
        ZVError("mixing async save and loads in the same group");
        return;
    }
    AsyncSaveLoadEntry entry;
    entry.fileName = name;
    entry.offset = offset;
    // Only the bytes that lie inside the buffer are taken, copied now so
    // that later changes of the buffer do not reach the file.
    const int64_t start = std::max<int64_t>(offset, 0);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(offset) + std::max(size, 0), buffer->m_Size);
    try {
        if (end > start) entry.data.assign(buffer->GetData() + start, buffer->GetData() + end);
    } catch (const std::bad_alloc&) {
        // The copy of a large buffer may not fit beside it: this save fails.
        DebugConsole->Output("buffer_save_async: a copy of %lld bytes does not fit in memory\n",
                             static_cast<long long>(end - start));
        return;
    }
    entry.size = static_cast<int32_t>(entry.data.size());
    state.pendingSaves.push_back(std::move(entry));
    if (state.groupOpen) return;
    std::vector<AsyncSaveLoadEntry> entries = std::move(state.pendingSaves);
    state.pendingSaves.clear();
    state.pendingLoads.clear();
    SetReal(&result, StartRequest(true, std::move(entries), "default"));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* name = nullptr;
    IBuffer* buffer = EntryArgs(args, &name);
    if (buffer == nullptr) return;
    BufferAsyncState& state = g_BufferAsync;
    if (!state.pendingSaves.empty()) {
        ZVError("mixing async save and loads in the same group");
        return;
    }
    AsyncSaveLoadEntry entry;
    entry.fileName = name;
    entry.buffer = Arg_GetInt32(args, 0);
    entry.offset = Arg_GetInt32(args, 2);
    entry.size = Arg_GetInt32(args, 3);
    state.pendingLoads.push_back(std::move(entry));
    if (state.groupOpen) return;
    std::vector<AsyncSaveLoadEntry> entries = std::move(state.pendingLoads);
    state.pendingLoads.clear();
    SetReal(&result, AsyncSaveLoad_Start(false, std::move(entries), "default"));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    BufferAsyncState& state = g_BufferAsync;
    if (state.groupOpen) {
        ZVError("only one buffer group at a time");
        return;
    }
    const char* name = Arg_GetString(args, 0);
    if (name == nullptr) name = "";
    if (std::strpbrk(name, " \t\r\n\\/") != nullptr) {
        ZVError("Group name should not contain whitespace or slash characters.");
        return;
    }
    state.groupOpen = true;
    state.groupName = name;
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(&result, -1);
    BufferAsyncState& state = g_BufferAsync;
    if (!state.groupOpen) {
        ZVError("no matching buffer_group_begin");
        return;
    }
    const std::string group = state.groupName;
    state.groupOpen = false;
    state.groupName.clear();
    if (!state.pendingLoads.empty()) {
        std::vector<AsyncSaveLoadEntry> entries = std::move(state.pendingLoads);
        state.pendingLoads.clear();
        SetReal(&result, AsyncSaveLoad_Start(false, std::move(entries), group));
    } else if (!state.pendingSaves.empty()) {
        std::vector<AsyncSaveLoadEntry> entries = std::move(state.pendingSaves);
        state.pendingSaves.clear();
        SetReal(&result, StartRequest(true, std::move(entries), group));
    } else {
        ZVError("no content in group to save");
    }
}

void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    const char* option = Arg_GetString(args, 0);
    if (option == nullptr) return;
    BufferAsyncState& state = g_BufferAsync;
    const auto text = [args] {
        const char* value = Arg_GetString(args, 1);
        return std::string(value != nullptr ? value : "");
    };
    if (std::strcmp(option, "subtitle") == 0) {
        state.subtitle = text();
        SetReal(&result, 1);
    } else if (std::strcmp(option, "slottitle") == 0) {
        state.slotTitle = text();
        SetReal(&result, 1);
    } else if (std::strcmp(option, "showdialog") == 0) {
        state.showDialog = Arg_GetBool(args, 1);
        SetReal(&result, 1);
    } else if (std::strcmp(option, "temprloc") == 0) {
        state.tempLocation = text();
    } else if (std::strcmp(option, "savepadindex") == 0) {
        state.savePadIndex = Arg_GetInt32(args, 1);
    } else if (std::strcmp(option, "saveslotsize") == 0) {
        state.saveSlotSize = Arg_GetInt32(args, 1);
    } else if (std::strcmp(option, "vita_outofspace_msg") == 0) {
        state.outOfSpaceMessage = Arg_GetInt32(args, 1);
    } else if (std::strcmp(option, "accountindex") == 0) {
        state.accountIndex = Arg_GetInt32(args, 1);
    } else {
        DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    }
}
