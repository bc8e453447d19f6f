/*
 * Keeps a table of sounds and plays them through hardware slots, each of which can hold one
 * audio-library buffer shared by four sources. Entries come from the game file through Sound_Init
 * or from disk through Sound_Add; Prepare then turns their bytes into a slot, and the play calls
 * work on that slot number. Embedded sounds need Sound_AttachEmbeddedFiles to run before
 * Sound_PrepareAll, or there are no bytes to load. Music takes another path: it is chosen by file
 * name and handed to hooks the host may install, with one volume shared by all music. Fades are
 * only set up by the calls and advance in SoundHardware::Tick.
 */
#include "runner/audio/legacy_sound.h"

#include <cstring>

#include "runner/audio/audio_engine.h"
#include "runner/audio/library/al.h"
#include "runner/audio/library/alc.h"
#include "runner/audio/library/audio_library.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/startup_settings.h"

SoundTable g_SoundTable;
SoundHardwareState g_SoundHardware;

namespace {

SoundHardwareState& H() { return g_SoundHardware; }

// The host's music player, when one was installed.
LegacyMusicHooks g_musicHooks;
// The play hook alone decides whether a player exists; each of the other hooks is tested for null
// where it is called.
bool HasMusicPlayer() { return g_musicHooks.play != nullptr; }

constexpr int32_t kMusicKind = 1;
// SoundHardware_AllocSlot stores this kind as kMusicKind, so code that reads a slot's kind has one
// music value to test for.
constexpr int32_t kMultimediaKind = 3;

// The comparison is case-sensitive: "theme.MP3" does not end with ".mp3".
bool EndsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Logs the library's pending error, if any, as the back end does after its
// calls.
void CheckAfter()
{
    // Reading the error also clears it, so a check after each call ties the message to that call.
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("AL Error : %08x(%d)\n", code, code);
}

} // namespace

// ---------------------------------------------------------------------------
// The back end

void SoundHardwareState::Reset() { *this = SoundHardwareState{}; }

void SoundHardware_CheckError() { CheckAfter(); }

// The hooks are copied, so the caller's structure may go away afterwards. Null removes the player.
void SoundHardware_InstallMusicHooks(const LegacyMusicHooks* hooks)
{
    g_musicHooks = hooks != nullptr ? *hooks : LegacyMusicHooks{};
}

void SoundHardware::Init()
{
    if (g_Startup.noAudio) return;
    H().started = true;
    H().currentMusic.clear();
    // A context that is already current is kept and shared; a device is opened only when there is
    // none.
    if (alcGetCurrentContext() == nullptr) {
        ALCdevice* device = AL_OpenDevice();
        alcMakeContextCurrent(alcCreateContext(device, nullptr));
    }
    SoundHardware_CheckError();
    if (g_musicHooks.start != nullptr) g_musicHooks.start();
}

void SoundHardware_ClearSlots() { H().slots.clear(); }

// Takes the first unused slot or adds one. The slot starts without a record, and music slots stay
// that way. Adding can move the table, so references to slots must not be held across this call.
int32_t SoundHardware_AllocSlot(int32_t kind)
{
    auto& slots = H().slots;
    size_t i = 0;
    while (i < slots.size() && slots[i].used) ++i;
    if (i == slots.size()) slots.emplace_back();
    SoundHardwareSlot& slot = slots[i];
    slot.used = true;
    slot.kind = kind == kMultimediaKind ? kMusicKind : kind;
    slot.record.reset();
    return static_cast<int32_t>(i);
}

// Answers null for -1, for a number outside the table and for a slot without a record, so callers
// can pass a sound's slot unchecked and test the result alone.
SoundHardwareBuffer* SoundHardware_SlotRecord(int32_t slot)
{
    if (slot < 0 || static_cast<size_t>(slot) >= H().slots.size()) return nullptr;
    return H().slots[static_cast<size_t>(slot)].record.get();
}

// Hands the new record to the caller as a plain pointer; Prepare puts it in the slot, which then
// owns it.
SoundHardwareBuffer* SoundHardware::Load(const void* data, int32_t size)
{
    if (g_Startup.noAudio) return nullptr;
    const ALuint buffer = AL_BufferFromWAV(data, size);
    if (buffer == 0) {
        DebugConsole->Output("error on loading sfx\n");
        return nullptr;
    }
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) {
        DebugConsole->Output("AL error on load %08x(%d)\n", code, code);
        return nullptr;
    }
    auto record = std::make_unique<SoundHardwareBuffer>();
    record->buffer = buffer;
    // Four sources on one buffer let up to four plays of the same sound overlap.
    alGenSources(4, record->sources);
    SoundHardware_CheckError();
    for (ALuint source : record->sources) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        SoundHardware_CheckError();
        alBufferLabel(buffer, H().currentFileName.c_str());
        SoundHardware_CheckError();
    }
    return record.release();
}

void SoundHardware::Play(SoundHardwareBuffer* record, bool loop)
{
    if (g_Startup.noAudio || record == nullptr) return;
    // Sources are taken in turn, 0, 1, 2, 3 and 0 again, so a fifth play cuts off the first if
    // that is still heard. A volume of 0.5 under a master volume of 0.8 gives a gain of 0.4.
    const ALuint source = record->sources[record->nextSource];
    record->nextSource = (record->nextSource + 1) % 4;
    alSourcef(source, AL_GAIN, record->volume * H().masterVolume);
    CheckAfter();
    alSourcei(source, AL_LOOPING, loop ? 1 : 0);
    CheckAfter();
    // A source that still plays starts again from the beginning.
    alSourcePlay(source);
    CheckAfter();
}

void SoundHardware::Stop(SoundHardwareBuffer* record)
{
    if (record == nullptr) return;
    for (ALuint source : record->sources) {
        alSourceStop(source);
        CheckAfter();
    }
}

bool SoundHardware::Playing(const SoundHardwareBuffer* record)
{
    if (record == nullptr) return false;
    for (ALuint source : record->sources) {
        ALint state = AL_INITIAL;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return true;
    }
    return false;
}

// Stores a step and a tick count and leaves the current volume as it is; Tick applies the steps.
// Going from 1.0 to 0.25 in 30 ticks is a step of -0.025. A null record means the music's volume.
// The division needs Audio_FadeTicks to give at least one tick, also for the 0 milliseconds
// Prepare passes.
void SoundHardware::SetVolume(SoundHardwareBuffer* record, float volume, int32_t milliseconds)
{
    const int32_t ticks = Audio_FadeTicks(milliseconds);
    if (record == nullptr) {
        H().musicFadeTicks = ticks;
        H().musicStep = (volume - H().musicVolume) / static_cast<float>(ticks);
        return;
    }
    record->fadeTicks = ticks;
    record->volumeStep = (volume - record->volume) / static_cast<float>(ticks);
}

void SoundHardware::PlayMP3(const char* name, bool loop)
{
    if (HasMusicPlayer()) {
        // The player reads the file from the bundle area.
        g_musicHooks.play(LoadSave_BundlePath(name != nullptr ? name : "").c_str(), loop);
        return;
    }
    if (!H().playerCopy.empty()) StopMusic();
    // Without a player nothing is heard; just the name is kept.
    H().playerCopy = name != nullptr ? name : "";
}

void SoundHardware::PlayMIDI(const char* name, bool loop)
{
    // An installed player gets the MIDI name unchanged. Without one, the kept name has its last
    // three characters replaced, so "tune.mid" becomes "tune.mp3".
    if (HasMusicPlayer()) return PlayMP3(name, loop);
    PlayMP3(name, loop);
    std::string& copy = H().playerCopy;
    if (copy.size() >= 3) copy.replace(copy.size() - 3, 3, "mp3");
}

void SoundHardware::StopMusic()
{
    if (g_musicHooks.stop != nullptr) g_musicHooks.stop();
    H().playerCopy.clear();
}

bool SoundHardware::PlayingMP3() { return g_musicHooks.playing != nullptr && g_musicHooks.playing(); }

void SoundHardware::Quit()
{
    if (g_musicHooks.end != nullptr) g_musicHooks.end();
}

void SoundHardware::Tick()
{
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("OpenAL error: %d (%s)\n", code, "SoundHardware::Tick");
    for (SoundHardwareSlot& slot : H().slots) {
        SoundHardwareBuffer* r = slot.record.get();
        // Sounds with no fade running are skipped, so their sources keep the gain set when they
        // were played.
        if (!slot.used || r == nullptr || r->fadeTicks <= 0) continue;
        r->volume += r->volumeStep;
        // Clamped after each step, so rounding or a target outside 0 to 1 cannot push the volume
        // out of range.
        r->volume = r->volume < 0.0f ? 0.0f : (r->volume > 1.0f ? 1.0f : r->volume);
        --r->fadeTicks;
        for (ALuint source : r->sources) {
            ALint state = AL_INITIAL;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            // Idle sources are passed over, since Play sets the gain afresh before it starts one.
            if (state == AL_PLAYING) alSourcef(source, AL_GAIN, r->volume * H().masterVolume);
        }
    }
    if (H().musicFadeTicks >= 1) {
        --H().musicFadeTicks;
        H().musicVolume += H().musicStep;
    }
    // Sent on each tick, fading or not, so the player follows the stored volume without being told
    // of changes.
    if (g_musicHooks.setVolume != nullptr) g_musicHooks.setVolume(H().musicVolume);
}

// ---------------------------------------------------------------------------
// Sounds

void SoundTable::Reset()
{
    sounds.clear();
    names.clear();
}

CSound::~CSound() { ReleaseBytes(); }

// The order is required: the library refuses to delete a buffer that is still attached to a
// source, so the sources are stopped and detached first. Setting the buffer to 0 makes a second
// call do nothing, which matters because the destructor calls this again after Clear.
void CSound::ReleaseBytes()
{
    SoundHardwareBuffer* r = SoundHardware_SlotRecord(m_HardwareSlot);
    if (r == nullptr || r->buffer == 0) return;
    SoundHardware::Stop(r);
    for (ALuint source : r->sources) alSourcei(source, AL_BUFFER, 0);
    alDeleteBuffers(1, &r->buffer);
    // Reads and drops any error left by the release, so that a later check does not report it as
    // its own.
    alGetError();
    r->buffer = 0;
}

void CSound::Clear()
{
    // Must come before the slot number is reset below, because the record is found through it.
    ReleaseBytes();
    m_Kind = -1;
    m_Extension.clear();
    m_FileName.clear();
    m_Effects = 0;
    m_Volume = 1.0;
    m_Pan = 0.0;
    m_Preload = true;
    m_FileData.clear();
    m_FileData.shrink_to_fit();
    m_HardwareSlot = -1;
}

// Clears first, so a missing file leaves an empty sound, not the old one. The save area is
// searched before the bundle. True means the file was found; if reading it gives nothing,
// m_FileData stays empty.
bool CSound::LoadFile(const char* file, int32_t kind, bool preload)
{
    Clear();
    if (file == nullptr) return false;
    std::string path;
    if (LoadSave_SaveFileExists(file)) path = LoadSave_SavePath(file);
    else if (LoadSave_BundleFileExists(file)) path = LoadSave_BundlePath(file);
    else return false;
    const char* point = std::strrchr(file, '.');
    m_Extension = point != nullptr ? point : "";
    const char* slash = std::strrchr(file, '/');
    const char* backslash = std::strrchr(file, '\\');
    // The later of the two separators wins, so "snd/boom.wav" gives the name "boom.wav" and the
    // extension ".wav".
    const char* cut = slash > backslash ? slash : backslash;
    m_FileName = cut != nullptr ? cut + 1 : file;
    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (bytes != nullptr) {
        const auto* begin = static_cast<const uint8_t*>(bytes);
        m_FileData.assign(begin, begin + size);
        MemoryManager::Free(bytes);
    }
    m_Kind = kind;
    m_Preload = preload;
    if (preload) Prepare();
    return true;
}

void CSound::Prepare()
{
    // A slot it had keeps playing nothing of these bytes.
    ReleaseBytes();
    m_HardwareSlot = -1;
    H().currentFileName = m_FileName;
    // True for an extension that begins with ".mp3". The slot gets no record because such music is
    // played by file name; returning here also leaves the music's volume as it is.
    if (m_Kind != 0 && m_Extension.rfind(".mp3", 0) == 0) {
        m_HardwareSlot = SoundHardware_AllocSlot(m_Kind);
        return;
    }
    if (m_Kind >= 0 && m_Kind != kMultimediaKind) {
        // Without bytes no slot is taken and the number stays -1, which the play calls treat as
        // nothing to play.
        if (m_FileData.empty() && m_EmbeddedFile == nullptr) return;
        const int32_t slot = SoundHardware_AllocSlot(m_Kind);
        // This reference stays valid because loading the record adds no slots.
        SoundHardwareSlot& s = H().slots[static_cast<size_t>(slot)];
        if (s.kind != kMusicKind && s.kind != kMultimediaKind) {
            SoundHardwareBuffer* record;
            if (m_EmbeddedFile != nullptr) {
                // An embedded file starts with its length in four bytes, copied out because the
                // address may not be aligned; the sound data follows. Sound_AttachEmbeddedFiles
                // has checked that the length fits.
                uint32_t bytes;
                std::memcpy(&bytes, m_EmbeddedFile, 4);
                record = SoundHardware::Load(m_EmbeddedFile + 4, static_cast<int32_t>(bytes));
            } else {
                record = SoundHardware::Load(m_FileData.data(), static_cast<int32_t>(m_FileData.size()));
            }
            s.record.reset(record);
        }
        m_HardwareSlot = slot;
    }
    if (m_Kind == kMultimediaKind) m_HardwareSlot = SoundHardware_AllocSlot(kMultimediaKind);
    // A new buffer starts at the sound's volume, not at full volume until
    // the fade's tick: a play before that tick is heard at it.
    Sound_SetVolumeNow(m_HardwareSlot, static_cast<float>(m_Volume));
    // For a music slot the record is null, so this sets the shared music volume instead. The test
    // for -1 keeps a sound without a slot from doing the same.
    if (m_HardwareSlot >= 0) SoundHardware::SetVolume(SoundHardware_SlotRecord(m_HardwareSlot),
                                                      static_cast<float>(m_Volume), 0);
}

// Builds both lists aside and moves them in at the end, so a damaged chunk leaves the current
// table untouched.
bool Sound_Init(const ChunkBody& body)
{
    LoadLogConsole->Output("Sound_Init()\n");
    uint32_t count;
    // Each entry needs a four-byte offset after the count: a body of 44 bytes allows at most 10.
    // This bounds the allocations below and lets the offsets be read unchecked.
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("SOND", "sound count");
        return false;
    }
    std::vector<std::unique_ptr<CSound>> sounds(count);
    std::vector<std::string> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        body.U32(4 + 4 * i, &offset);
        // A zero offset leaves an empty entry, so the sounds after it keep their index.
        if (offset == 0) continue;
        const uint32_t pos = offset - body.fileOffset;
        const char *name = nullptr, *extension = nullptr, *file = nullptr;
        int32_t kind, effects, preload, fileIndex;
        float volume, pan;
        // Offsets count from the start of the file: 1100 in a body that starts at 1000 is position
        // 100. One before the body would wrap in the subtraction above, so it is refused before
        // the position is used. The 36 bytes are nine fields of four.
        if (offset < body.fileOffset || !body.Has(pos, 36) || !body.String(pos, &name) || !body.I32(pos + 4, &kind) ||
            !body.String(pos + 8, &extension) || !body.String(pos + 12, &file) || !body.I32(pos + 16, &effects) ||
            !body.F32(pos + 20, &volume) || !body.F32(pos + 24, &pan) || !body.I32(pos + 28, &preload) ||
            !body.I32(pos + 32, &fileIndex)) {
            GameFile_Damaged("SOND", "sound entry");
            return false;
        }
        auto sound = std::make_unique<CSound>();
        sound->Clear();
        sound->m_Kind = kind;
        sound->m_Extension = extension != nullptr ? extension : "";
        sound->m_FileName = file != nullptr ? file : "";
        sound->m_Effects = effects;
        sound->m_Volume = volume;
        sound->m_Pan = pan;
        sound->m_Preload = preload != 0;
        sound->m_AudioFileIndex = fileIndex;
        sounds[i] = std::move(sound);
        names[i] = name != nullptr ? name : "";
    }
    g_SoundTable.sounds = std::move(sounds);
    g_SoundTable.names = std::move(names);
    return true;
}

// Checks every entry before it touches a sound, so a failure leaves the sounds as they were. The
// sounds then point into the caller's memory, which must outlive them.
bool Sound_AttachEmbeddedFiles(const uint8_t* chunk, uint32_t length, const uint8_t* base, uint64_t size)
{
    LoadLogConsole->Output("Wave_Init()\n");
    auto u32 = [](const uint8_t* p, uint64_t n, uint64_t at, uint32_t* out) {
        // Written as a subtraction so that a large offset cannot wrap the sum and pass.
        if (at > n || n - at < 4) return false;
        std::memcpy(out, p + at, 4);
        return true;
    };
    uint32_t count = 0;
    if (!u32(chunk, length, 0, &count) || count > (length - 4) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0, bytes = 0;
        u32(chunk, length, 4 + 4ull * i, &offset);
        if (offset == 0) continue;
        if (!u32(base, size, offset, &bytes) || bytes > size - offset - 4) return false;
    }
    for (auto& sound : g_SoundTable.sounds) {
        if (sound == nullptr) continue;
        sound->m_EmbeddedFile = nullptr;
        if (sound->m_AudioFileIndex < 0 || static_cast<uint32_t>(sound->m_AudioFileIndex) >= count) continue;
        uint32_t offset = 0;
        u32(chunk, length, 4 + 4ull * static_cast<uint32_t>(sound->m_AudioFileIndex), &offset);
        if (offset != 0) sound->m_EmbeddedFile = base + offset;
    }
    return true;
}

CSound* Sound_Data(int32_t index)
{
    if (index < 0 || index >= g_SoundTable.Count()) return nullptr;
    return g_SoundTable.sounds[static_cast<size_t>(index)].get();
}

const char* Sound_GetName(int32_t index)
{
    // A removed sound answers null, not its emptied name.
    return Sound_Data(index) != nullptr ? g_SoundTable.names[static_cast<size_t>(index)].c_str() : nullptr;
}

int Sound_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_SoundTable.Count(); ++i)
        if (Sound_Data(i) != nullptr && g_SoundTable.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

// The new sound goes at the end and its index is the count before it was added. The entry stays in
// the table even when the load fails and -1 is returned.
int32_t Sound_Add(const char* file, int32_t kind, bool preload)
{
    const int32_t index = g_SoundTable.Count();
    g_SoundTable.names.emplace_back(file != nullptr ? file : "");
    g_SoundTable.sounds.push_back(std::make_unique<CSound>());
    CSound* sound = g_SoundTable.sounds.back().get();
    sound->Clear();
    return sound->LoadFile(file, kind, preload) ? index : -1;
}

bool Sound_Replace(int32_t index, const char* file, int32_t kind, bool preload)
{
    if (index < 0 || index >= g_SoundTable.Count()) return false;
    auto& slot = g_SoundTable.sounds[static_cast<size_t>(index)];
    // Assigning destroys the old sound, which releases its buffer. The entry keeps its old name.
    slot = std::make_unique<CSound>();
    slot->Clear();
    return slot->LoadFile(file, kind, preload);
}

// Leaves an empty entry in place so other sounds keep their index; the table's count does not
// drop.
void CSound_Delete(int32_t index)
{
    if (index < 0 || index >= g_SoundTable.Count()) return;
    auto& slot = g_SoundTable.sounds[static_cast<size_t>(index)];
    if (slot != nullptr) slot->Clear();
    slot.reset();
    g_SoundTable.names[static_cast<size_t>(index)].clear();
}

void Sound_SetCount(int32_t count)
{
    if (count < 0) count = 0;
    // Shrinking destroys the sounds past the new end, and growing adds empty entries. Both lists
    // are resized together because a sound's index is used for its name as well.
    g_SoundTable.sounds.resize(static_cast<size_t>(count));
    g_SoundTable.names.resize(static_cast<size_t>(count));
}

void Sound_DeleteAll() { g_SoundTable.Reset(); }

void Sound_PrepareAll()
{
    for (auto& sound : g_SoundTable.sounds)
        if (sound != nullptr && sound->m_Preload) sound->Prepare();
}

// ---------------------------------------------------------------------------
// Playing

void Sound_Play(const char* fileName, int32_t slot, bool loop)
{
    if (g_Startup.noAudio) return;
    const std::string name = fileName != nullptr ? fileName : "";
    if (EndsWith(name, ".mp3")) {
        SoundHardware::PlayMP3(name.c_str(), loop);
        // Remembered so that Sound_Stop and Sound_IsPlaying, given the same name, reach the music
        // and not a slot.
        H().currentMusic = name;
        return;
    }
    if (EndsWith(name, ".mid") || EndsWith(name, ".midi")) {
        SoundHardware::PlayMIDI(name.c_str(), loop);
        H().currentMusic = name;
        return;
    }
    SoundHardware::Play(SoundHardware_SlotRecord(slot), loop);
}

void Sound_Stop(const char* fileName, int32_t slot)
{
    // The name must match exactly. After playing "a.mp3", a stop for "b.mp3" falls through to its
    // slot and the music goes on.
    if (fileName != nullptr && !H().currentMusic.empty() && H().currentMusic == fileName) {
        SoundHardware::StopMusic();
        H().currentMusic.clear();
        return;
    }
    SoundHardware::Stop(SoundHardware_SlotRecord(slot));
}

bool Sound_IsPlaying(const char* fileName, int32_t slot)
{
    if (fileName != nullptr && !H().currentMusic.empty() && H().currentMusic == fileName)
        return SoundHardware::PlayingMP3();
    return SoundHardware::Playing(SoundHardware_SlotRecord(slot));
}

void Sound_StopAll()
{
    for (SoundHardwareSlot& slot : H().slots) SoundHardware::Stop(slot.record.get());
    SoundHardware::StopMusic();
}

// Ends any running fade and sets the record alone; the gain of a source already playing does not
// change here, and the next play picks the volume up.
void Sound_SetVolumeNow(int32_t slot, float volume)
{
    SoundHardwareBuffer* r = SoundHardware_SlotRecord(slot);
    if (r == nullptr) return;
    r->volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    r->volumeStep = 0.0f;
    r->fadeTicks = 0;
}

void Sound_Fade(int32_t slot, float volume, int32_t milliseconds)
{
    if (slot < 0 || static_cast<size_t>(slot) >= H().slots.size()) return;
    const SoundHardwareSlot& s = H().slots[static_cast<size_t>(slot)];
    // Music has no volume of its own per slot, so fading one music slot fades the shared music
    // volume.
    if (s.kind == kMusicKind) SoundHardware::SetVolume(nullptr, volume, milliseconds);
    else SoundHardware::SetVolume(s.record.get(), volume, milliseconds);
}
