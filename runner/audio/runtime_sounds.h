#pragma once
// Sounds the game makes while it runs rather than reading them from the game
// data: buffer sounds over the PCM of game buffers (ids 100000 + slot), play
// queues that hand each finished buffer back with an "Audio Playback" event
// (ids 200000 + slot), recorders (none can open here: the audio library has
// no capture device), streams of Ogg files on disk (ids 300000 + slot), and
// the front door of the Ogg player's sync groups and of the audio debug
// pages.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSoundAsset;
struct CAudioVoice;
typedef struct ALCdevice_struct ALCdevice;

constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioBufferSoundGrowth = 16;
constexpr int32_t kAudioRecordingEvent = 73;
constexpr int32_t kAudioPlaybackEvent = 74;

// One slot of the buffer-sound, queue or stream table.
struct RuntimeSound {
    std::unique_ptr<CSoundAsset> asset;
    // Buffer sounds: the serial of the game buffer whose use count the sound
    // raised, so that the count is lowered on that buffer and no later one
    // that took its index.
    uint64_t bufferSerial = 0;
    // Queues: the buffer data type (1 or 4), the channel layout (0 mono,
    // 1 stereo, 2 3D) and the voice made at the first queued buffer.
    int32_t queueFormat = 0;
    int32_t queueLayout = 0;
    CAudioVoice* queueVoice = nullptr;
};

struct CAudioRecorder {
    int32_t sampleRate = 16000;
    int32_t format = 0x1101;
    std::string deviceName;
    bool recording = false;
    ALCdevice* device = nullptr;
};

struct RuntimeSoundState {
    std::vector<RuntimeSound> bufferSounds;  // grows 16 slots at a time
    std::vector<RuntimeSound> queues;
    std::vector<RuntimeSound> streams;
    std::vector<std::unique_ptr<CAudioRecorder>> recorders;
    std::vector<std::string> captureDevices;

    // Empties every table. The library's objects go with its device; the
    // game buffers' use counts go with the buffers.
    void Reset();
};
extern RuntimeSoundState g_RuntimeSounds;

// The record of an id of the three ranges (a destroyed stream has none).
CSoundAsset* RuntimeSound_Get(int32_t id);

// Buffer sounds.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t layout);
int32_t Audio_FreeBufferSound(int32_t id);

// Play queues.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t layout);
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t queue);
// Unqueues the processed buffers of v's source, frees their buffer sounds
// and, for a queue's voice, posts an Audio Playback event for each.
void Audio_ReturnQueueBuffers(CAudioVoice* v, int32_t queueId, bool shutdown);

// Recording.
int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);

// Streams.
int32_t Audio_CreateStream(const char* name);
int32_t Audio_DestroyStream(int32_t id);
// Empties the slot of a destroyed stream once the Ogg player no longer plays
// it (the player's update asks for each destroyed stream, last to first).
void Audio_FreeDestroyedStream(int32_t slot);

// Sync groups and the debug pages.
int32_t Audio_CreateSyncGroup(int32_t looping);
void Audio_DestroySyncGroup(int32_t group);
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
double Audio_GetSyncGroupTrackPos(int32_t group);
bool Audio_SyncGroupIsPlaying(int32_t group);
void Audio_SyncGroupDebug(int32_t group);
void Audio_Debug(bool on);

// The engine's steps: the fades of buffer sounds, queues and streams, the
// recorders' waiting samples, the queues' returned buffers; and, at the
// engine's end, every recorder stopped and every table freed.
void RuntimeSounds_Fade();
void RuntimeSounds_TickRecorders();
void RuntimeSounds_TickQueues();
void RuntimeSounds_Quit();
