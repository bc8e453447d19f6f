// The sound table (one nine-word entry a sound), the audio-data chunk of
// embedded WAV and Ogg files, the group names, and the preparation of each
// sound from its embedded file.

#include "runner/audio/audio_assets.h"

#include <cstring>

#include "runner/audio/audio_ogg.h"
#include "runner/audio/library/al.h"
#include "runner/audio/library/audio_library.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/worker_thread.h"
#include "runner/gamefile/game_data.h"

AudioAssetState g_AudioAssets;

namespace {

// Reports the damage and returns false, so a loader can report and fail in a single return
// statement.
bool Damaged(const char* chunk, const char* what)
{
    GameFile_Damaged(chunk, what);
    return false;
}

// Kind codes of the sound table.
constexpr int32_t kKindStreamedLast = 100;
constexpr int32_t kKindUncompressed = 101;
constexpr int32_t kKindCompressed = 102;
constexpr int32_t kKindDecompressOnLoad = 103;

// Testing at > size first keeps size - at from wrapping below zero. The copy through memcpy allows
// any alignment.
bool ReadU32(const uint8_t* p, uint64_t size, uint64_t at, uint32_t* out)
{
    if (at > size || size - at < 4) return false;
    std::memcpy(out, p + at, 4);
    return true;
}

} // namespace

CSoundAsset::~CSoundAsset() { DeleteBuffer(); }

void CSoundAsset::DeleteBuffer()
{
    // Neither 0 nor -1 names a buffer. The library is asked as well, so a name it no longer knows
    // is not deleted, and the -1 set afterwards makes a repeated call harmless.
    if (buffer > 0 && alIsBuffer(static_cast<ALuint>(buffer))) {
        const ALuint name = static_cast<ALuint>(buffer);
        alDeleteBuffers(1, &name);
    }
    buffer = -1;
}

// Kind 50 is streamed and therefore also compressed, 102 is compressed only, 103 sets only
// decompressOnLoad, and 101 leaves all three flags false.
void CSoundAsset::SetKind(int32_t kind)
{
    streamed = kind >= 1 && kind <= kKindStreamedLast;
    compressed = streamed || kind == kKindCompressed;
    decompressOnLoad = kind == kKindDecompressOnLoad;
    (void)kKindUncompressed;  // 101, like 0, negative codes and codes past 103
}

CAudioGroup::CAudioGroup() = default;

CAudioGroup::~CAudioGroup()
{
    // The loader is stopped before fileData is freed, so it cannot run on over released memory.
    if (worker != nullptr) {
        CThread* thread = worker.release();
        Thread_Stop(thread);
    }
    MemoryManager::Free(fileData);
}

void AudioAssetState::Reset()
{
    // The loaders first: they prepare assets of their groups.
    for (auto& g : groups) {
        if (g != nullptr && g->worker != nullptr) {
            CThread* thread = g->worker.release();
            Thread_Stop(thread);
        }
    }
    // The groups list their sounds through plain pointers into assets, so the tables are emptied
    // together.
    assets.clear();
    names.clear();
    groups.clear();
}

bool Audio_Load(const ChunkBody& body)
{
    LoadLogConsole->Output("Audio_Load()\n");
    uint32_t count;
    // The limit makes the whole offset list fit in the chunk, which is why the reads in the loop
    // go unchecked. A body of 44 bytes allows at most (44 - 4) / 4 = 10 sounds.
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) return Damaged("SOND", "sound count");
    std::vector<std::unique_ptr<CSoundAsset>> assets(count);
    std::vector<std::unique_ptr<std::string>> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        body.U32(4 + 4 * i, &offset);
        // An unused entry stays null in both tables, so later sounds keep their index as id. Code
        // that walks the tables has to test for null.
        if (offset == 0) continue;
        if (offset < body.fileOffset) return Damaged("SOND", "sound entry");
        // Offsets count from the start of the file and the body reads from its own start: offset
        // 1040 in a body at 1000 is position 40.
        const uint32_t pos = offset - body.fileOffset;
        const char *name = nullptr, *file = nullptr;
        int32_t kind, group, fileIndex;
        float volume;
        if (!body.Has(pos, 36) || !body.String(pos, &name) || !body.I32(pos + 4, &kind) ||
            !body.String(pos + 12, &file) || !body.F32(pos + 20, &volume) || !body.I32(pos + 28, &group) ||
            !body.I32(pos + 32, &fileIndex))
            return Damaged("SOND", "sound entry");
        auto asset = std::make_unique<CSoundAsset>();
        asset->fileName = file != nullptr ? file : "";
        asset->gain = volume;
        asset->audioFileIndex = fileIndex;
        asset->group = group;
        asset->buffer = 0;
        asset->length = -1.0f;
        asset->SetKind(kind);
        assets[i] = std::move(asset);
        names[i] = std::make_unique<std::string>(name != nullptr ? name : "");
    }
    // The tables are replaced only after every entry has been read, so a damaged chunk leaves the
    // earlier ones in place.
    g_AudioAssets.assets = std::move(assets);
    g_AudioAssets.names = std::move(names);
    return true;
}

bool AudioData_Check(const uint8_t* chunk, uint32_t length, const uint8_t* base, uint64_t size)
{
    uint32_t count = 0;
    if (!ReadU32(chunk, length, 0, &count) || count > (length - 4) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0, bytes = 0;
        ReadU32(chunk, length, 4 + 4ull * i, &offset);
        if (offset == 0) continue;
        // A successful read proves that at least 4 bytes follow offset, so the subtraction cannot
        // wrap. With size 100 and offset 80 the file may hold at most 16 bytes after its length
        // word.
        if (!ReadU32(base, size, offset, &bytes) || bytes > size - offset - 4) return false;
    }
    return true;
}

bool Audio_WAVs(const uint8_t* chunk, uint32_t length, const uint8_t* base, uint64_t size, int32_t group)
{
    LoadLogConsole->Output("Audio_WAVs()\n");
    // Every offset of the list, and the length of the file it names, must
    // lie inside the file before any asset points at it.
    if (!AudioData_Check(chunk, length, base, size)) return false;
    uint32_t count = 0;
    ReadU32(chunk, length, 0, &count);
    // Without a group table every sound is put in group 0, so a call for group 0 reaches them all.
    // The groups must therefore be loaded before this runs.
    const bool noGroups = g_AudioAssets.groups.empty();
    for (auto& asset : g_AudioAssets.assets) {
        if (asset == nullptr) continue;
        if (noGroups) asset->group = 0;
        if (asset->group != group) continue;
        // Cleared first, so a file index outside the list or a zero offset leaves null, which
        // Audio_PrepareSound skips.
        asset->embeddedFile = nullptr;
        if (asset->audioFileIndex < 0 || static_cast<uint32_t>(asset->audioFileIndex) >= count) continue;
        uint32_t offset = 0;
        ReadU32(chunk, length, 4 + 4ull * static_cast<uint32_t>(asset->audioFileIndex), &offset);
        // Points at the length word in front of the file's bytes. Nothing is copied, so the memory
        // at base must outlast the use of this pointer.
        if (offset != 0) asset->embeddedFile = base + offset;
    }
    return true;
}

bool AudioGroup_Load(const ChunkBody& body)
{
    LoadLogConsole->Output("AudioGroup_Load()\n");
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) return Damaged("AGRP", "group count");
    std::vector<std::unique_ptr<CAudioGroup>> groups(count);
    for (uint32_t i = 0; i < count; ++i) {
        // A group is made even for a zero offset, so the table has no null entries;
        // AudioGroups_AssignSounds relies on that.
        groups[i] = std::make_unique<CAudioGroup>();
        groups[i]->index = static_cast<int32_t>(i);
        uint32_t offset;
        body.U32(4 + 4 * i, &offset);
        if (offset == 0) continue;
        const char* name = nullptr;
        if (offset < body.fileOffset || !body.String(offset - body.fileOffset, &name))
            return Damaged("AGRP", "group entry");
        groups[i]->name = name != nullptr ? name : "";
    }
    g_AudioAssets.groups = std::move(groups);
    return true;
}

namespace {

// Counts each group's assets and lists them in asset order.
void AudioGroups_AssignSounds()
{
    auto& groups = g_AudioAssets.groups;
    if (groups.empty()) return;
    // Starting from zero lets the assignment run again without counting a sound twice.
    for (auto& g : groups) {
        g->soundCount = 0;
        g->soundsListed = 0;
        g->sounds.clear();
    }
    auto groupOf = [&](const CSoundAsset& a) -> CAudioGroup* {
        // A sound whose group number lies outside the table is counted and listed nowhere.
        if (a.group < 0 || static_cast<size_t>(a.group) >= groups.size()) return nullptr;
        return groups[static_cast<size_t>(a.group)].get();
    };
    for (auto& a : g_AudioAssets.assets)
        if (a != nullptr && groupOf(*a) != nullptr) ++groupOf(*a)->soundCount;
    // The first pass gives each list its size and the second fills it, with soundsListed as the
    // write position; it ends equal to soundCount.
    for (auto& g : groups) g->sounds.assign(static_cast<size_t>(g->soundCount), nullptr);
    for (auto& a : g_AudioAssets.assets) {
        CAudioGroup* g = a != nullptr ? groupOf(*a) : nullptr;
        if (g != nullptr) g->sounds[static_cast<size_t>(g->soundsListed++)] = a.get();
    }
}

} // namespace

void Audio_PrepareSound(CSoundAsset* asset, int32_t group)
{
    if (g_Startup.noAudio || asset == nullptr || asset->embeddedFile == nullptr) return;
    if (!g_AudioAssets.groups.empty()) {
        // With a group table, only sounds of the requested group are prepared; the rest stay
        // untouched.
        if (asset->group != group) return;
    } else {
        asset->group = 0;
    }
    if (asset->streamed) {
        // Found again at the next play, from the sound's own file.
        asset->resolvedPath.clear();
        return;
    }
    uint32_t bytes;
    std::memcpy(&bytes, asset->embeddedFile, 4);
    const uint8_t* data = asset->embeddedFile + 4;
    if (asset->decompressOnLoad) {
        // Both fields are set before the call because DecompressOgg is given only the asset. A
        // result of 0 is stored as it is and means no buffer.
        asset->compressedData = data;
        asset->compressedLength = bytes;
        const ALuint made = DecompressOgg(asset);
        asset->buffer = static_cast<int32_t>(made);
        if (made != 0) alBufferOwnsData(made);
        return;
    }
    if (asset->compressed) {
        // The data stays compressed and is only pointed at, so the embedded file must stay in
        // memory while the sound can use it.
        asset->compressedData = data;
        asset->compressedLength = bytes;
        return;
    }
    const ALuint made = AL_BufferFromWAV(data, static_cast<int32_t>(bytes));
    // The buffer is taken over only when the library reports no error and gives a nonzero name;
    // otherwise the asset keeps the value it had.
    if (alGetError() == AL_NO_ERROR && made != 0) asset->buffer = static_cast<int32_t>(made);
}

void Audio_PrepareSounds()
{
    if (g_Startup.noAudio) return;
    // The group lists are filled for all groups, but the loop below prepares only group 0, or
    // every sound when there is no group table.
    AudioGroups_AssignSounds();
    for (auto& a : g_AudioAssets.assets)
        if (a != nullptr) Audio_PrepareSound(a.get(), 0);
}

// Null stands both for an id outside the table and for an unused entry within it.
CSoundAsset* Audio_GetAsset(int32_t id)
{
    if (id < 0 || static_cast<size_t>(id) >= g_AudioAssets.assets.size()) return nullptr;
    return g_AudioAssets.assets[static_cast<size_t>(id)].get();
}

int Audio_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    int found = -1;
    const auto& names = g_AudioAssets.names;
    // The search does not stop at a match, so the last of several equal names wins: with the same
    // name at 2 and 5 the result is 5. Case matters.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != nullptr && *names[i] == name) found = static_cast<int>(i);
    return found;
}

const char* Audio_GetName(int32_t id)
{
    if (id < 0 || static_cast<size_t>(id) >= g_AudioAssets.names.size()) return "<undefined>";
    const auto& name = g_AudioAssets.names[static_cast<size_t>(id)];
    // The pointer belongs to the name table and holds only until that table is reloaded or reset.
    return name != nullptr ? name->c_str() : "<undefined>";
}
