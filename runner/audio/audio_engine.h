#pragma once
// The playing side of the audio engine: voices bound one to one to the audio
// library's sources, chosen for each play by reuse, growth or stealing by
// priority; the three ways to play (plain, at a position, on an emitter);
// stopping, pausing, resuming; gain and pitch with fades counted in ticks;
// emitters, the one listener and its masks, the falloff model; the engine's
// start, its per-frame tick and its end.
//
// Every operation does nothing and answers its default while the engine is
// off (the game chose the legacy sounds, or "-noaudio").

#include <cstdint>
#include <memory>
#include <vector>

class CSoundAsset;
struct CAudioEmitter;

// One play, bound to the source of its pool position.
struct CAudioVoice {
    bool looping = false;
    bool busy = false;
    int32_t stopCountdown = 0;  // 1..3 while a soft stop completes
    bool playedByOgg = false;
    bool stopRequested = false;
    int32_t sourceIndex = 0;
    int32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int32_t gainFadeTicks = 0;
    int32_t channelSlot = -1;  // the Ogg player's
    int32_t listenerMask = 1;
    CAudioEmitter* emitter = nullptr;
};

struct CAudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float referenceDistance = 100.0f;
    float maximumDistance = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    std::vector<CAudioVoice*> voices;  // a slot may be empty

    // Puts the voice on this emitter (its mask becomes the emitter's) in the
    // first empty or idle slot of the list, else at the end.
    void AddVoice(CAudioVoice* voice);
    void RemoveVoice(CAudioVoice* voice);
};

struct AudioListenerRecord {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float lookAtX = 0, lookAtY = 0, lookAtZ = -1.0f;
    float upX = 0, upY = 0, upZ = 1.0f;
    float gain = 1.0f;
};

// The most sources a channel count may ask for: far above what any mixer
// needs, and low enough that the pool's allocation never fails.
constexpr int32_t kAudioMaxChannels = 1024;

struct AudioEngineState {
    bool engineOn = false;
    int32_t sourceCount = 128;
    int32_t voiceLimit = 127;
    std::vector<uint32_t> sources;  // source i belongs to voice i
    std::vector<std::unique_ptr<CAudioVoice>> voices;
    std::vector<std::unique_ptr<CAudioEmitter>> emitters;
    std::unique_ptr<AudioListenerRecord> listener;
    int32_t falloffModel = 0;
    int32_t defaultListenerMask = 1;
    // Voice ids only grow, for the whole process: 400000 itself is never
    // given.
    int32_t nextVoiceId = 400001;
    // The current room's speed in frames a second (0 without a room),
    // answered by the run layer, which installs it at each preparation.
    int32_t (*roomSpeed)() = nullptr;
    bool ticked = false;
    int64_t firstTickTime = 0;
    int64_t tickTime = 0;

    // Back to a fresh process: no sources, voices, emitters or listener, the
    // counters at their start. The library's objects go with its device.
    void Reset();
};
extern AudioEngineState g_AudioEngine;

constexpr int32_t kAudioVoiceIdBase = 400000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;

// The record of a playable id (an asset, and the buffer-sound, queue and
// stream ranges once those tables exist); voice ids answer null.
CSoundAsset* Audio_GetSound(int32_t id);
inline bool Audio_IsVoiceId(int32_t id) { return id >= kAudioVoiceIdBase; }
inline bool Audio_IsQueueId(int32_t id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }

// Engine.
void Audio_Init();
void Audio_CreateSources(int32_t n);
void Audio_SetChannelCount(int32_t n);
void Audio_Tick();
void Audio_Quit();
void Audio_CheckError(const char* what);
// The frames a fade of that many milliseconds lasts: the game speed when the
// game has one, else the current room's speed, else 30 frames a second.
int32_t Audio_FadeTicks(int32_t milliseconds);

// Voices.
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority);
bool Audio_PlayVoice(CSoundAsset* sound, CAudioVoice* voice);
void Voice_Stop(CAudioVoice* voice, bool hard);
void Voice_Release(CAudioVoice* voice);
void Voice_Pause(CAudioVoice* voice);
void Voice_Resume(CAudioVoice* voice);
bool Voice_IsPlaying(const CAudioVoice* voice);
bool Voice_IsPaused(const CAudioVoice* voice);
CAudioVoice* Audio_FindVoice(int32_t voiceId);
CAudioVoice* Audio_FindVoiceOfSound(int32_t soundId);
// The source name of a voice (0 when the pool has no source for it).
uint32_t Voice_Source(const CAudioVoice* voice);

// Plays; the voice id, or -1 or 0 as each says.
int32_t Audio_PlaySimpleSound(int32_t sound, float priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t sound, float x, float y, float z, float reference, float maximum, float factor,
                          int32_t loop, float priority);
int32_t Audio_PlaySound(int32_t emitter, int32_t sound, int32_t loop, float priority);

// Control.
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool hard);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
// True for a playing voice, an existing asset, and any id of the queue and
// stream ranges.
bool Audio_Exists(int32_t id);

// Gain and pitch.
void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds);
float Audio_GetGain(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
void Voice_SetGain(CAudioVoice* voice, float gain, int32_t milliseconds);
void Voice_ApplyGain(CAudioVoice* voice);
void Audio_ApplySoundGain(int32_t soundId);

// Emitters.
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
CAudioEmitter* Audio_GetEmitter(int32_t index);
void Audio_EmitterPosition(int32_t index, float x, float y, float z);
void Audio_EmitterVelocity(int32_t index, float vx, float vy, float vz);
void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor);
void Audio_EmitterGain(int32_t index, float gain);
float Audio_EmitterGetGain(int32_t index);
void Audio_EmitterPitch(int32_t index, float pitch);
float Audio_EmitterGetPitch(int32_t index);
void Audio_EmitterSetListenerMask(int32_t index, int32_t mask);
int32_t Audio_EmitterGetListenerMask(int32_t index);

// The listener.
void Audio_UpdateListener();
void Audio_SetListenerPosition(int32_t listener, float x, float y, float z);
void Audio_SetListenerVelocity(int32_t listener, float vx, float vy, float vz);
void Audio_SetListenerOrientation(int32_t listener, float lookX, float lookY, float lookZ, float upX, float upY,
                                  float upZ);
void Audio_SetMasterGain(int32_t listener, float gain);
float Audio_GetMasterGain(int32_t listener);
int32_t Audio_GetListenerData(int32_t listener);
int32_t Audio_GetListenerInfo(int32_t index);
int32_t Audio_GetListenerMask();
void Audio_SetListenerMask(int32_t mask);
int32_t Audio_SoundGetListenerMask(int32_t voiceId);
void Audio_SoundSetListenerMask(int32_t voiceId, int32_t mask);

// Other.
void Audio_SetFalloffModel(int32_t model);
int32_t Audio_GetFalloffModel();
float Audio_GetLength(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
float Audio_GetTrackPos(int32_t id);
const char* Audio_GetDeviceName();
