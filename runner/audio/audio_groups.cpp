// The audio groups' loader. A load reads the group's file on the runner
// thread (so that a missing or damaged file is refused at once), then the
// group's worker prepares its sounds off the runner thread; the tick sees
// the worker's running flag clear, marks the group loaded and posts the
// game's event. Group states change on the runner thread only; the worker
// shares nothing with it but its progress values, under its mutex.

#include "runner/audio/audio_groups.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/library/al.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/worker_thread.h"

namespace {

// The group file: an outer frame, then the audio-data chunk's tag and
// length, then its body, whose offsets count from the file's start.
constexpr uint32_t kTagAt = 8;
constexpr uint32_t kLengthAt = 12;
constexpr uint32_t kBodyAt = 16;

void LogState(const CAudioGroup& g, const char* what)
{
    DebugConsole->Output("Audio group %d -> %s\n", g.index, what);
}

// The worker: prepares the group's sounds in asset order. Only the progress
// values are shared, and only they are written under the thread's mutex:
// preparing takes the audio library's lock, which must never be taken
// while this one is held.
int AudioGroup_WorkerBody(CThread* thread)
{
    auto* g = static_cast<CAudioGroup*>(thread->m_argument);
    for (CSoundAsset* asset : g->sounds) {
        if (thread->StopRequested()) break;
        Audio_PrepareSound(asset, g->index);
        std::lock_guard<std::mutex> hold(thread->m_lock);
        ++g->soundsPrepared;
        g->percent = g->soundCount > 0 ? g->soundsPrepared * 100 / g->soundCount : 100;
    }
    return 0;
}

void AudioGroup_StartWorker(CAudioGroup* g)
{
    // Made at the first load and kept: a later load reuses it, since the tick
    // marks a group loaded (and so unloadable) only once its run has ended.
    if (g->worker == nullptr) g->worker = std::make_unique<CThread>();
    CThread* thread = g->worker.get();
    thread->m_argument = g;
    thread->m_function = &AudioGroup_WorkerBody;
    // Without a pool thread the sounds are prepared here instead; the tick
    // then completes the load all the same.
    if (!Thread_Start(thread)) Thread_RunBody(thread);
}

// Frees what a load made: the sounds' buffers (first taken off any engine
// source that still holds one, so that none refers to the freed bytes),
// the sounds' pointers into the file, and the file.
void AudioGroup_FreeData(CAudioGroup* g)
{
    for (CSoundAsset* asset : g->sounds) {
        if (asset == nullptr) continue;
        if (asset->buffer > 0) {
            for (uint32_t source : g_AudioEngine.sources) {
                ALint held = 0;
                alGetSourcei(source, AL_BUFFER, &held);
                if (held != asset->buffer) continue;
                alSourceStop(source);
                alSourcei(source, AL_BUFFER, 0);
            }
            alGetError();
        }
        asset->DeleteBuffer();
        asset->embeddedFile = nullptr;
        asset->compressedData = nullptr;
        asset->compressedLength = 0;
    }
    MemoryManager::Free(g->fileData);
    g->fileData = nullptr;
    g->fileSize = 0;
}

void PostLoadedEvent(const CAudioGroup& g)
{
    const DsMapPair pairs[2] = {{"type", 0.0, "audiogroup_load"},
                                {"group_id", static_cast<double>(g.index), nullptr}};
    CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(2, pairs), kAudioGroupLoadEvent);
}

} // namespace

CAudioGroup* AudioGroup_Find(int32_t group)
{
    const auto& groups = g_AudioAssets.groups;
    if (group < 0 || static_cast<size_t>(group) >= groups.size()) return nullptr;
    return groups[static_cast<size_t>(group)].get();
}

bool AudioGroup_StartLoad(int32_t group)
{
    CAudioGroup* g = AudioGroup_Find(group);
    if (group == 0 || g == nullptr || g->soundCount <= 0 || g->state != CAudioGroup::kNotLoaded) return false;

    char name[128];
    std::snprintf(name, sizeof(name), "audiogroup%d.dat", group);
    const std::string path = LoadSave_BundlePath(name);
    int size = 0;
    // Only a regular file is opened: opening a FIFO or a device under that
    // name would block the runner thread until something else wrote to it.
    auto* data = path.empty() || !LoadSave_BundleFileExists(name)
                     ? nullptr
                     : static_cast<uint8_t*>(LoadSave_ReadFile(path.c_str(), &size));
    if (data == nullptr) {
        DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    // Every offset and length is checked against the file before any sound
    // points into it.
    const uint64_t fileSize = static_cast<uint64_t>(size);
    uint32_t length = 0;
    if (fileSize >= kBodyAt) std::memcpy(&length, data + kLengthAt, 4);
    if (fileSize < kBodyAt || std::memcmp(data + kTagAt, "AUDO", 4) != 0 || length == 0 ||
        length > fileSize - kBodyAt || !AudioData_Check(data + kBodyAt, length, data, fileSize)) {
        DebugConsole->Output("Format error loading %s\n", name);
        MemoryManager::Free(data);
        return false;
    }

    g->fileData = data;
    g->fileSize = size;
    if (g->state != CAudioGroup::kLoading) {
        g->state = CAudioGroup::kLoading;
        LogState(*g, "Loading...");
    }
    {
        // No run of the worker is under way (the group was unloaded), but the
        // values are the worker's and so are only touched under its lock.
        std::unique_lock<std::mutex> hold;
        if (g->worker != nullptr) hold = std::unique_lock<std::mutex>(g->worker->m_lock);
        g->soundsPrepared = 0;
        g->percent = 0;
    }
    Audio_WAVs(data + kBodyAt, length, data, fileSize, group);
    AudioGroup_StartWorker(g);
    return true;
}

bool AudioGroup_Unload(int32_t group)
{
    CAudioGroup* g = AudioGroup_Find(group);
    if (group == 0 || g == nullptr || g->state != CAudioGroup::kLoaded) return false;
    g->state = CAudioGroup::kUnloading;
    LogState(*g, "Unloading...");
    AudioGroup_StopAll(group);
    return true;
}

void AudioGroups_Update()
{
    auto& groups = g_AudioAssets.groups;
    for (size_t i = 1; i < groups.size(); ++i) {
        CAudioGroup* g = groups[i].get();
        if (g == nullptr) continue;
        if (g->state == CAudioGroup::kUnloading) {
            // Freed only once nothing plays from the group's bytes.
            if (!AudioGroup_IsIdle(g->index)) continue;
            AudioGroup_FreeData(g);
            g->state = CAudioGroup::kNotLoaded;
            LogState(*g, "Unloaded");
        } else if (g->state == CAudioGroup::kLoading) {
            if (g->worker == nullptr || g->worker->m_running.load(std::memory_order_acquire)) continue;
            g->state = CAudioGroup::kLoaded;
            LogState(*g, "Loaded");
            PostLoadedEvent(*g);
        }
    }
}

bool AudioGroup_IsLoaded(int32_t group)
{
    if (group == 0) return true;
    const CAudioGroup* g = AudioGroup_Find(group);
    return g != nullptr && g->state == CAudioGroup::kLoaded;
}

int32_t AudioGroup_GetProgress(int32_t group)
{
    if (group == 0) return 100;
    CAudioGroup* g = AudioGroup_Find(group);
    if (g == nullptr) return 0;
    if (g->state == CAudioGroup::kLoaded) return 100;
    if (g->state != CAudioGroup::kLoading || g->worker == nullptr) return 0;
    std::lock_guard<std::mutex> hold(g->worker->m_lock);
    return g->percent;
}

int32_t AudioGroup_GetState(int32_t group)
{
    const CAudioGroup* g = AudioGroup_Find(group);
    return g != nullptr ? g->state : CAudioGroup::kNotLoaded;
}

void AudioGroup_SetGain(int32_t group, float gain, int32_t milliseconds)
{
    const auto& assets = g_AudioAssets.assets;
    for (size_t i = 0; i < assets.size(); ++i)
        if (assets[i] != nullptr && assets[i]->group == group)
            Audio_SetSoundGain(static_cast<int32_t>(i), gain, milliseconds);
}
