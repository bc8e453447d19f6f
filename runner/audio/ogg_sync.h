#pragma once
// Sync groups: several Ogg sounds decoded in lockstep by one thread of the
// group, mixed with their own gains into 16-bit blocks and streamed through
// one source of the group's own, so that they stay sample-aligned. Sounds
// too quiet to hear are not decoded; they are seeked back into place when
// they become audible.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "runner/audio/library/al.h"
#include "runner/audio/ogg_channel.h"

class CSoundAsset;

// The most sync groups that exist at once: each takes a thread and a source,
// so a game that makes groups without end is refused past this.
constexpr int32_t kOggMaxSyncGroups = 32;

class CAudioSyncGroup : public OggWorker {
public:
    // Under the lock.
    bool failed = false;
    bool stop = false;
    bool threadStarted = false;
    std::vector<SOggChannel> channels;
    int32_t channelsAdded = 0;
    int32_t index = 0;
    // Frames of the blocks the source has played through, and the frame
    // at the start of the block being mixed.
    std::atomic<int64_t> playedFrames{0};
    int64_t position = 0;
    int32_t fails = 0;
    std::vector<uint8_t> snapshot;
    // Requests, under the lock.
    bool stopRequest = false;
    bool playRequest = false;
    bool pauseRequest = false;
    bool resumeRequest = false;
    bool loop = false;
    bool playing = false;
    // The two mixing halves.
    std::vector<int16_t> mix;
    int32_t currentHalf = 0;
    ALuint buffers[2] = {0, 0};
    ALuint source = 0;
    // The thread's: sounds in use, frames per block, the block format.
    int32_t inUse = 0;
    int32_t blockFrames = 0;
    int32_t blockChannels = 2;
    int32_t blockRate = 44100;
    // The first sound's channels and rate, which every later sound must
    // share (set as sounds are added, on the engine's thread).
    int32_t groupChannels = 0;
    int32_t groupRate = 0;
    // What the debug display shows, under the lock: the thread copies its
    // own values (which it changes unlocked) at the end of every pass.
    struct Shown {
        bool open = false;
        int64_t length = INT64_MAX;
        int32_t channels = 2;
        int32_t rate = 44100;
    };
    std::vector<Shown> shown;
    int64_t shownPosition = 0;
    int32_t shownBlockChannels = 2;
    int32_t shownFails = 0;

    void Init(int32_t groupIndex, int32_t capacity);
    // Stops the thread and frees the group's channels, buffers and source;
    // false (nothing freed, the record abandoned) when the thread did not
    // end in time.
    bool Shutdown();
    // Prints a pending error text; the failed byte.
    bool CheckFailed();
    int32_t AddSound(CSoundAsset* asset, int32_t listenerMask);

    // One pass of the group's thread; false once it is to end.
    bool Pass();
    // What the thread does as it ends.
    void Finish();
    // Copies the thread's values that the display shows, under the lock.
    void Publish();

    // Opens the sounds of slots 0 .. inUse - 1 and mixes their first block
    // into the current half; mixes the next block of each into it.
    bool OpenAll();
    void MixAll();

private:
    int32_t FillAndMix(SOggChannel& c, bool loopIt);
    int16_t* Half(int32_t h) { return mix.data() + static_cast<size_t>(h) * (kOggHalfBytes / 2); }
    void Refill();
    bool PassBody();
};

// The player's side of the groups (ogg_player.cpp calls these).
int32_t OggSync_AddSound(int32_t group, CSoundAsset* asset, bool loop, float startSeconds, int32_t listenerMask);
// Prints every group's error text and removes the failed ones.
void OggSync_Update();
void OggSync_DestroyAll();
// The group of an index, or null.
CAudioSyncGroup* OggSync_Get(int32_t group);
