// Streams of Ogg files on disk, the front door of the Ogg player's sync
// groups, and the audio pages of the debug overlay.

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/ogg_player.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/gamefile/debug_overlay_flags.h"
#include "runner/gamefile/startup_settings.h"

namespace {

RuntimeSoundState& S() { return g_RuntimeSounds; }

bool EngineOn() { return g_AudioEngine.engineOn && !g_Startup.noAudio; }

// Group 0 needs no record. For others, an index outside the table, an empty entry or a group still
// loading counts as not loaded.
bool GroupLoaded(const CSoundAsset* s)
{
    if (s->group == 0) return true;
    const auto& groups = g_AudioAssets.groups;
    if (s->group < 0 || static_cast<size_t>(s->group) >= groups.size()) return false;
    const CAudioGroup* g = groups[static_cast<size_t>(s->group)].get();
    return g != nullptr && g->state == CAudioGroup::kLoaded;
}

} // namespace

// Only finds the file and records its path; nothing is opened or decoded here, so the length stays
// 0. The save area is searched first, so a saved file takes precedence over a bundled one of the
// same name.
int32_t Audio_CreateStream(const char* name)
{
    std::string path;
    if (name != nullptr && LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
    else if (name != nullptr && LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
    if (path.empty()) {
        DebugConsole->Output("audio_create_stream : could not file file '%s'\n", name != nullptr ? name : "");
        return -1;
    }
    auto& table = S().streams;
    // A destroyed stream keeps its asset until Audio_FreeDestroyedStream, so its slot, and with it
    // its id, is not given out again before then.
    size_t slot = 0;
    while (slot < table.size() && table[slot].asset != nullptr) ++slot;
    if (slot == table.size()) table.emplace_back();
    auto asset = std::make_unique<CSoundAsset>();
    asset->streamed = true;
    asset->compressed = true;
    asset->buffer = 0;
    asset->channels = 1;
    asset->length = 0.0f;
    asset->fileName = path;
    asset->resolvedPath = path;
    table[slot].asset = std::move(asset);
    const int32_t id = kAudioStreamBase + static_cast<int32_t>(slot);
    DebugConsole->Output("create stream %d\n", id);
    return id;
}

// The id minus kAudioStreamBase is the slot, the reverse of Audio_CreateStream. Destroying the
// same stream twice gives -1 the second time, since the slot is already marked or empty.
int32_t Audio_DestroyStream(int32_t id)
{
    if (id < kAudioStreamBase || id >= kAudioVoiceIdBase) {
        DebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    const size_t slot = static_cast<size_t>(id - kAudioStreamBase);
    auto& table = S().streams;
    if (slot >= table.size() || table[slot].asset == nullptr || table[slot].asset->destroyed) return -1;
    for (auto& v : g_AudioEngine.voices)
        if (v->busy && v->soundId == id) Voice_Stop(v.get(), true);
    // The player may still read the record: its update frees the slot once
    // no channel plays it.
    table[slot].asset->destroyed = true;
    return 1;
}

// The second half of Audio_DestroyStream. The entry is emptied in place, not erased, because
// erasing would shift the ids of later streams. A stream that is not marked destroyed is left
// alone.
void Audio_FreeDestroyedStream(int32_t slot)
{
    auto& table = S().streams;
    if (slot < 0 || static_cast<size_t>(slot) >= table.size()) return;
    RuntimeSound& r = table[static_cast<size_t>(slot)];
    if (r.asset != nullptr && r.asset->destroyed) r = RuntimeSound{};
}

int32_t Audio_CreateSyncGroup(int32_t looping)
{
    const int32_t group = COggAudio::CreateSyncGroup(looping > 0);
    Audio_CheckError("Audio_CreateSyncGroup");
    return group;
}

void Audio_DestroySyncGroup(int32_t group) { COggAudio::DestroySyncGroup(group); }
void Audio_StartSyncGroup(int32_t group) { COggAudio::StartSyncGroup(group); }
void Audio_StopSyncGroup(int32_t group) { COggAudio::StopSyncGroup(group); }
void Audio_PauseSyncGroup(int32_t group) { COggAudio::PauseSyncGroup(group); }
void Audio_ResumeSyncGroup(int32_t group) { COggAudio::ResumeSyncGroup(group); }
double Audio_GetSyncGroupTrackPos(int32_t group) { return COggAudio::GetSyncGroupPosition(group); }

// With the engine off the answer is false without asking the player.
bool Audio_SyncGroupIsPlaying(int32_t group) { return EngineOn() && COggAudio::IsSyncGroupPlaying(group); }

// Refuses with -1 when the engine is off, the sound is unknown, it is not Ogg, or its group is not
// loaded. The order matters, since the later checks read the asset found by the earlier one.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound)
{
    if (!EngineOn()) return -1;
    CSoundAsset* s = Audio_GetSound(sound);
    if (s == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", sound);
        return -1;
    }
    if (!s->IsOgg()) {
        DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!GroupLoaded(s)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(sound), s->group);
        return -1;
    }
    // A streamed asset of the game has its bundle path worked out at its first play and kept for
    // later ones. Streams made by Audio_CreateStream already carry a path and skip this.
    if (s->streamed && s->resolvedPath.empty() && LoadSave_BundleFileExists(s->fileName.c_str()))
        s->resolvedPath = LoadSave_BundlePath(s->fileName.c_str());
    return COggAudio::PlaySound(-1, s, false, 0.0f, 1, group);
}

// A group of -1 turns the page off. The flag word is assigned whole, here and in Audio_Debug, so
// each call replaces whatever pages were shown before.
void Audio_SyncGroupDebug(int32_t group)
{
    DebugOverlay_Flags = group == -1 ? 0u : kDebugAudioStreams;
    COggAudio::SetDebugSyncGroup(group);
}

void Audio_Debug(bool on) { DebugOverlay_Flags = on ? kDebugAudioSources : 0u; }
