#pragma once
// One Ogg stream being decoded into two alternating 16 KB halves, shared by
// the streaming threads (which queue the halves on a voice's source) and the
// sync groups (which mix them into the group's blocks). Each channel belongs
// to one worker: the worker's lock guards the posted commands, the busy byte
// and the error text; everything else is touched by the worker's thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runner/audio/audio_ogg.h"
#include "runner/audio/library/al.h"
#include "runner/foundation/worker_thread.h"

class CSoundAsset;

constexpr int32_t kOggHalfBytes = 16384;

// Command byte bits posted by the engine.
constexpr uint8_t kOggPlay = 0x01;
constexpr uint8_t kOggLoop = 0x02;
// A pause asked while the play was still posted: the play starts paused.
constexpr uint8_t kOggPaused = 0x04;
constexpr uint8_t kOggSeek = 0x10;
constexpr uint8_t kOggStop = 0x08;

enum OggMode : int32_t { kOggIdle = 0, kOggOnce = 1, kOggLooping = 2, kOggDraining = 3 };

// What a streaming thread and a sync group have in common: their lock, the
// error text their thread collects for the next tick, and the thread.
struct OggWorker {
    std::mutex lock;
    char errorText[2048] = {};
    int32_t errorLength = 0;
    bool errorPending = false;
    // Under the lock: set when the owner stopped waiting for the thread's
    // end. The record is then never freed, and the thread, once it ends,
    // touches nothing the owner may have freed since.
    bool abandoned = false;
    CThread thread;

    // Appends to the error text (under the lock), cut at 2047 characters.
    void AddError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Prints and clears a pending error text after "(%d): " and the index.
    void PrintError(int32_t index);
    // Waits a bounded time for the thread to end after its stop was asked;
    // false (the record marked abandoned) when it did not.
    bool WaitEnd();
};

// How long the owner of a streaming thread or a sync group waits for its
// thread to end: far above the longest pass, short enough that a game's end
// (and a stop signal) never hangs on a thread.
constexpr uint32_t kOggThreadStopMs = 5000;

// Milliseconds of a position in seconds, as the decoder seeks: truncated,
// 0 for a negative place or one that is not a number, and the largest
// 32-bit count for a place past it.
int32_t Ogg_Milliseconds(float seconds);

struct SOggChannel {
    OggDecoder* decoder = nullptr;
    bool decoderOpen = false;
    // The stream's layout while it is open (channels 0: none).
    OggStreamInfo info;
    OggMemoryReader reader;
    uint8_t* samples = nullptr;  // two halves
    int32_t nextHalf = 0;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    int32_t voice = -1;
    CSoundAsset* asset = nullptr;
    int32_t mode = kOggIdle;
    bool buffersMade = false;
    // Under the worker's lock.
    bool busy = false;
    uint8_t command = 0;
    CSoundAsset* pendingAsset = nullptr;
    int32_t listenerMask = 1;
    float requestedPosition = 0.0f;
    // Read by the engine for track positions. A buffer the source played
    // is unqueued and counted here under the worker's lock, so that a
    // reader holding it counts each buffer once: as processed by the
    // source, or as refilled.
    std::atomic<int32_t> refills{0};
    std::atomic<float> startSeconds{0.0f};
    int32_t positionMs = 0;
    // Sync groups: the gain last mixed, and the stream's length in frames.
    float previousGain = 1.0f;
    int64_t soundLength = INT64_MAX;
    // Decoded frames of streams of more than two channels, before downmix.
    std::vector<int16_t> scratch;
    OggWorker* owner = nullptr;

    // Buffers (when `makeBuffers`) and the 32 KB of halves; false when the
    // memory could not be had.
    bool Init(ALuint sourceName, int32_t voiceIndex, OggWorker* worker, bool makeBuffers);
    // Deletes the buffers, frees the halves and closes the stream.
    void Free();

    // Opens the asset's stream (its file, or its compressed bytes); errors
    // go to the worker's text.
    bool Open();
    // Closes the stream: mode idle, refill count 0.
    void Close();
    // The channels the halves hold: 1, or 2 for every wider stream.
    int32_t OutChannels() const { return info.channels == 1 ? 1 : 2; }
    int32_t Rate() const { return info.channels > 0 ? static_cast<int32_t>(info.rate) : 44100; }
    // Decodes up to a half into the next half (wrapping to the start when
    // looping, downmixing wider streams); the bytes decoded, 0 on a decoder
    // error. Switches the next half.
    // A looping stream that yields nothing from its start (headers, no
    // audio) ends the decode instead of wrapping for ever.
    int32_t Decode(bool loop, uint8_t** half);
    // Decodes into the next half and gives it to the buffer.
    int32_t Fill(ALuint buffer, bool loop);

    void Start(bool loop, int32_t startMs, bool paused);
    void Update(bool loop);
    void Seek(int32_t ms);
    void Stop();
    // Clears busy (under the lock) unless a new play was posted meanwhile.
    void ClearBusy();
};

// A streaming thread: serves voices t, t + 4, t + 8, ... of the engine's
// pool, one channel each.
struct COggStreamThread : OggWorker {
    bool stop = false;  // under the lock
    bool active = false;
    std::vector<SOggChannel> channels;
    int32_t firstVoice = 0;
    std::vector<uint8_t> snapshot;
};

class CAudioSyncGroup;

// The Ogg player: its streaming threads, created when the engine makes its
// pool and started on first use, and the sync groups.
struct OggPlayerState {
    static constexpr int32_t kThreads = 4;
    int32_t threadCount = 0;
    int32_t channelTotal = 0;
    int32_t sourceCount = 0;
    std::vector<std::unique_ptr<COggStreamThread>> threads;
    std::vector<std::unique_ptr<CAudioSyncGroup>> groups;
    int64_t debugGroup = 0;
    // How long a thread's end is awaited (tests shorten it).
    uint32_t stopWaitMs = kOggThreadStopMs;

    int32_t ChannelsPerThread() const { return threadCount > 0 ? channelTotal / threadCount : 0; }
    // Stops every thread and group and forgets them.
    void Reset();
};
extern OggPlayerState g_OggPlayer;
