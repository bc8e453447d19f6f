#pragma once
// The legacy sound model of games that do not ask for the audio engine: a
// table of sounds addressed by index, each a file with a kind, a volume and
// a pan, played through a small back end of its own (`SoundHardware`) that
// gives each sound one buffer and four sources, with volume fades, a master
// volume, and a music path that only remembers names unless a host installs
// a music player (the phone build does; the desktop's music stays silent).
// The back end also opens the output device and the library's context that
// the audio engine uses, so it starts for every game.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ChunkBody;

class CSound {
public:
    CSound() = default;
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Kind -1, no files, volume 1, pan 0, preload on, no hardware slot. The
    // slot's buffer refers to the bytes this frees: it is stopped and
    // deleted first.
    void Clear();
    // Clears the record and loads the file (save area, then bundle); false
    // when neither holds it.
    bool LoadFile(const char* file, int32_t kind, bool preload);
    // Gives the sound a hardware slot, with a buffer over its bytes unless it
    // is music.
    void Prepare();
    // Stops the slot's sources and deletes its buffer, which refers to this
    // sound's bytes; the slot stays.
    void ReleaseBytes();

    int32_t m_Kind = -1;
    std::string m_Extension;  // from the last point of the file name on
    std::string m_FileName;   // the file's base name
    std::vector<uint8_t> m_FileData;
    bool m_Preload = true;
    int32_t m_Effects = 0;
    double m_Volume = 1.0;
    double m_Pan = 0.0;
    int32_t m_HardwareSlot = -1;
    // A 32-bit length and that many bytes in the game image; not owned.
    const uint8_t* m_EmbeddedFile = nullptr;
    int32_t m_AudioFileIndex = 0;
};

// The sound table: records and their names by index; a slot may be empty.
struct SoundTable {
    std::vector<std::unique_ptr<CSound>> sounds;
    std::vector<std::string> names;

    int32_t Count() const { return static_cast<int32_t>(sounds.size()); }
    // Deletes every record and name; count 0.
    void Reset();
};
extern SoundTable g_SoundTable;

// One sound's buffer and its four sources, played in turn.
struct SoundHardwareBuffer {
    uint32_t buffer = 0;
    uint32_t sources[4] = {};
    int32_t nextSource = 0;
    float volume = 1.0f;
    float volumeStep = 0.0f;
    int32_t fadeTicks = 0;
};

struct SoundHardwareSlot {
    bool used = false;
    int32_t kind = 0;  // 3 is kept as 1, the music kind
    std::unique_ptr<SoundHardwareBuffer> record;  // none for music
};

// The legacy back end. Slots are never given back during a game; the table
// is emptied at the next preparation.
struct SoundHardwareState {
    bool started = false;
    bool masterVolumeSet = false;  // made at every game preparation
    float masterVolume = 1.0f;
    float musicVolume = 1.0f;
    float musicStep = 0.0f;
    int32_t musicFadeTicks = 0;
    std::string currentMusic;  // what Sound_Stop and Sound_IsPlaying compare with
    std::string playerCopy;    // the music player's own copy of that name
    std::string currentFileName;  // the label of new buffers
    std::vector<SoundHardwareSlot> slots;

    // Forgets every slot and the music without touching the library (its
    // objects go with its device).
    void Reset();
};
extern SoundHardwareState g_SoundHardware;

// A host's music player behind the legacy music calls: started by Init,
// handed each music file's path in the bundle area with its loop flag,
// stopped, asked whether it plays, given the music volume every tick, and
// ended by Quit. Installed once by the host, before the runner starts.
struct LegacyMusicHooks {
    void (*start)() = nullptr;
    void (*play)(const char* path, bool loop) = nullptr;
    void (*stop)() = nullptr;
    bool (*playing)() = nullptr;
    void (*setVolume)(float volume) = nullptr;
    void (*end)() = nullptr;
};
// Null puts back the player that only remembers names.
void SoundHardware_InstallMusicHooks(const LegacyMusicHooks* hooks);

class SoundHardware {
public:
    static void Init();
    static SoundHardwareBuffer* Load(const void* data, int32_t size);
    static void Play(SoundHardwareBuffer* record, bool loop);
    static void Stop(SoundHardwareBuffer* record);
    static bool Playing(const SoundHardwareBuffer* record);
    // A fade of the record (the music's when null) to the volume over that
    // many milliseconds; even 0 takes one tick.
    static void SetVolume(SoundHardwareBuffer* record, float volume, int32_t milliseconds);
    static void PlayMP3(const char* name, bool loop = false);
    static void PlayMIDI(const char* name, bool loop = false);
    static void StopMusic();
    // Whether the music player plays (false without one).
    static bool PlayingMP3();
    static void Tick();
    // Ends the music player.
    static void Quit();
};
void SoundHardware_CheckError();
// Empties the slot table; a slot for the kind (the first unused one, else a
// new one), its index.
void SoundHardware_ClearSlots();
int32_t SoundHardware_AllocSlot(int32_t kind);
// The record of a slot index, or null.
SoundHardwareBuffer* SoundHardware_SlotRecord(int32_t slot);

// The sound table read from the game data when the audio engine is off, and
// each sound's embedded file from the audio-data chunk (false: damaged).
bool Sound_Init(const ChunkBody& body);
bool Sound_AttachEmbeddedFiles(const uint8_t* chunk, uint32_t length, const uint8_t* base, uint64_t size);

// The record of a valid index (inside the table, slot not empty), else
// null.
CSound* Sound_Data(int32_t index);
// The name of a valid index, else null.
const char* Sound_GetName(int32_t index);

// First valid index whose name is exactly the text, else -1.
int Sound_Find(const char* name);
// Appends a sound named by the file argument and loads it; its index, or
// -1 when the file is missing (the cleared record stays in its slot).
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
// Reloads the slot from the file (its name stays); false for an index
// outside the table or a missing file.
bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload);
// Clears and frees the record, empties its slot and its name.
void CSound_Delete(int32_t index);
// Resizes the table; 0 deletes every record.
void Sound_SetCount(int32_t count);
void Sound_DeleteAll();
// Prepares every sound whose preload flag is set.
void Sound_PrepareAll();

// Plays, stops and asks by file name (music) or hardware slot.
void Sound_Play(const char* fileName, int32_t slot, bool loop);
void Sound_Stop(const char* fileName, int32_t slot);
bool Sound_IsPlaying(const char* fileName, int32_t slot);
void Sound_StopAll();
void Sound_Fade(int32_t slot, float volume, int32_t milliseconds);
// Gives the slot's buffer record the volume at once (kept within 0..1, as
// fades keep it) and ends its fade, so that a play that follows is heard at
// that volume from its first block; nothing for a slot without a record.
void Sound_SetVolumeNow(int32_t slot, float volume);
