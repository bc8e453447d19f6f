#pragma once
// What the audio engine asks of the Ogg player, which plays streamed and
// compressed sounds on the engine's sources: voice v's source is source v
// of the engine's pool. The engine posts plays, stops, pauses and seeks, and
// once a tick asks whether each Ogg voice's channel still plays; the player
// does the decoding and the queue work on its own threads.

#include <cstdint>

class CSoundAsset;

class COggAudio {
public:
    // The engine made (or remade) its pool of `sourceCount` sources.
    static void Init(int32_t sourceCount);
    // Posts a play of the asset on voice v's source; the channel slot, or -1
    // when it cannot play (a streamed sound whose file was not found, a
    // voice past the channels of a pool that is no multiple of four). With
    // a sync group (not -1): adds the sound to the group and answers its
    // slot (0 for a missing group; -1 for a sound whose channels or rate
    // differ from the group's first sound, refused with a console line).
    static int32_t PlaySound(int32_t voice, CSoundAsset* asset, bool loop, float startSeconds,
                             int32_t listenerMask, int32_t syncGroup);
    static void StopSound(int32_t voice);
    static void PauseSound(int32_t voice);
    static void ResumeSound(int32_t voice);
    // A seek of voice v's channel; a place the stream does not reach is
    // refused by the channel (the play goes on where it is).
    static void SetPosition(int32_t voice, float seconds);
    // Whether voice v's channel still plays (a play posted and not yet
    // ended or stopped); the tick releases the voice once it does not.
    static bool ChannelBusy(int32_t voice);
    // The progress of voice v's channel since its play (or its last seek)
    // started, read together: the buffers its source played through (those
    // refilled and those processed but not yet refilled), the frame offset
    // into the buffer playing, and the start in seconds; false without a
    // channel.
    static bool ChannelProgress(int32_t voice, int32_t channelSlot, int32_t* buffersPlayed, int32_t* sampleOffset,
                                float* startSeconds);
    // Once a tick, after the engine released the voices whose channel ended:
    // the threads' error texts, destroyed streams, failed sync groups.
    static void Update();
    // Fills in the asset's length, rate, channels and total samples.
    static void GetSoundInfo(CSoundAsset* asset);
    // Stops every thread and frees the channels, then every sync group.
    // Each thread's end is awaited a bounded time; one that does not end is
    // left running, its records never freed.
    static void Shutdown();

    // Sync groups: several Ogg sounds decoded in step and mixed into one
    // source. A play with a group index adds the sound to that group. A
    // group is refused (-1, with a console line) while the most that may
    // exist at once do.
    static int32_t CreateSyncGroup(bool loop);
    static void DestroySyncGroup(int32_t group);
    static void StartSyncGroup(int32_t group);
    static void StopSyncGroup(int32_t group);
    static void PauseSyncGroup(int32_t group);
    static void ResumeSyncGroup(int32_t group);
    static bool IsSyncGroupPlaying(int32_t group);
    static double GetSyncGroupPosition(int32_t group);
    static void SetDebugSyncGroup(int32_t group);
};

// The sync-group display of the debug overlay.
void Audio_DrawOggDebug();
