#pragma once
// The audio engine's sound assets: the sound table read from the game data,
// the sounds' names, the audio groups, and the preparation that turns each
// sound's embedded file into something the audio library can play.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ChunkBody;
class CThread;

// Every playable sound has one of these.
class CSoundAsset {
public:
    CSoundAsset() = default;
    ~CSoundAsset();
    CSoundAsset(const CSoundAsset&) = delete;
    CSoundAsset& operator=(const CSoundAsset&) = delete;

    // Deletes the buffer this record owns (when the library still knows it);
    // the buffer becomes -1.
    void DeleteBuffer();
    bool IsOgg() const { return streamed || compressed; }
    // Sets the three kind flags from a sound entry's kind code.
    void SetKind(int32_t kind);

    std::string fileName;
    // Set by the engine (plays, fades); read by the sync groups' threads as
    // they mix, so atomic.
    std::atomic<float> gain{1.0f};
    float pitch = 1.0f;
    // An embedded file: a 32-bit length, then that many bytes. Points into
    // the game image or into the group's file; not owned.
    const uint8_t* embeddedFile = nullptr;
    int32_t sourceBuffer = 0;
    int32_t audioFileIndex = 0;
    // -1 when made, 0 once read from the sound table; above 0 a buffer
    // this record owns.
    int32_t buffer = -1;
    float gainStep = 0.0f;
    int32_t gainFadeTicks = 0;
    bool streamed = false;
    bool compressed = false;
    bool decompressOnLoad = false;
    bool destroyed = false;
    const uint8_t* compressedData = nullptr;
    uint32_t compressedLength = 0;
    std::string resolvedPath;
    float length = 0.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startPosition = 0.0f;
    int32_t group = 0;
};

// One audio group of the game: its state, its sounds and the file they come
// from once loaded.
struct CAudioGroup {
    enum State : int32_t { kNotLoaded = 0, kLoading = 1, kLoaded = 2, kUnloading = 3 };

    CAudioGroup();
    ~CAudioGroup();

    int32_t state = kNotLoaded;
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t soundsListed = 0;
    int32_t soundsPrepared = 0;  // the loader's counter, under the worker's mutex
    int32_t percent = 0;         // likewise
    uint8_t* fileData = nullptr;  // memory-manager block of the group file
    int32_t fileSize = 0;
    std::string name;
    std::unique_ptr<CThread> worker;
    std::vector<CSoundAsset*> sounds;
};

// The game's sounds: the asset table, the name beside each slot, and the
// audio groups (empty when the game names none).
struct AudioAssetState {
    std::vector<std::unique_ptr<CSoundAsset>> assets;
    std::vector<std::unique_ptr<std::string>> names;
    std::vector<std::unique_ptr<CAudioGroup>> groups;

    // Stops the group loaders, then frees every asset (and its buffer) and
    // group.
    void Reset();
};
extern AudioAssetState g_AudioAssets;

// The chunk readers of the audio engine (false: damaged, reported through
// the loader). Audio_WAVs attaches the embedded files of one audio-data
// chunk to the assets of `group`; `base` is the start of the `size` bytes
// of the file that holds the chunk, and every offset must lie inside it.
bool Audio_Load(const ChunkBody& body);
bool Audio_WAVs(const uint8_t* chunk, uint32_t length, const uint8_t* base, uint64_t size, int32_t group);
bool AudioGroup_Load(const ChunkBody& body);
// Whether the count and offsets of an audio-data chunk of `length` bytes,
// and every embedded file they name, lie inside the `size` bytes of the
// file at `base` that holds it.
bool AudioData_Check(const uint8_t* chunk, uint32_t length, const uint8_t* base, uint64_t size);

// Assigns the assets to their groups and prepares every sound of group 0
// (nothing under "-noaudio").
void Audio_PrepareSounds();
// Prepares one asset when it belongs to `group`.
void Audio_PrepareSound(CSoundAsset* asset, int32_t group);
// Once a tick: completes the groups' loads and unloads.
void AudioGroups_Update();
// No busy voice plays a sound of the group; soft-stops every busy voice
// that does (the voices' side, in the engine).
bool AudioGroup_IsIdle(int32_t group);
void AudioGroup_StopAll(int32_t group);

// The asset of an index, or null.
CSoundAsset* Audio_GetAsset(int32_t id);
// The last asset of that name, -1 when none.
int Audio_FindByName(const char* name);
// The name of an asset; "<undefined>" for anything else.
const char* Audio_GetName(int32_t id);
