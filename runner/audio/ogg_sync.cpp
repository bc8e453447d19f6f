// Sync groups of the Ogg player and their on-screen display.

#include "runner/audio/ogg_sync.h"

#include <algorithm>
#include <cstring>

#include "platform/threads/performance_clock.h"
#include "runner/audio/audio_assets.h"
#include "runner/audio/ogg_player.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"
#include "runner/graphics/debug_overlay.h"

namespace {

// At or above this gain a sound gets a block decoded when the group starts. While both its last
// and its current gain are below it, MixAll skips the sound and spares the decoding.
constexpr float kAudible = 0.01f;

// The engine changes a sound's gain while the group's thread mixes it.
float GainOf(const CSoundAsset* asset)
{
    // A missing asset counts as silent. Relaxed order is enough because the gain is read on its
    // own, with no other data depending on it.
    return asset != nullptr ? asset->gain.load(std::memory_order_relaxed) : 0.0f;
}

ALint StateOf(ALuint source)
{
    // Preset, because a failed query leaves the variable as it was.
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// OpenAL gives back only processed buffers, and on a stopped source all queued ones count as
// processed. The source must therefore be stopped before this is called.
void UnqueueEvery(ALuint source)
{
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

// The group's thread: a pass about every 16 ms until Pass answers false, then the clean-up. A pass
// of 5 ms is followed by a wait of up to 11 ms, one of 20 ms by none.
int OggSyncThread(CThread* thread)
{
    auto* g = static_cast<CAudioSyncGroup*>(thread->m_argument);
    for (;;) {
        const int64_t started = Timing_Time();
        if (!g->Pass()) break;
        const int64_t tookMs = (Timing_Time() - started) / 1000;
        // The test also keeps a negative rest from becoming a huge unsigned wait.
        if (16 - tookMs > 0) PerformanceClock_Service().WaitTimeout(static_cast<uint32_t>(16 - tookMs));
    }
    {
        // Left by its owner: what it would stop may be gone.
        std::lock_guard<std::mutex> hold(g->lock);
        if (g->abandoned) return 0;
    }
    // Finish and Publish take the lock themselves, so the hold above has to end first. Publish
    // comes second so that the display sees the channels closed.
    g->Finish();
    g->Publish();
    return 0;
}

} // namespace

// Everything the thread reads is set up before Thread_Start, which is why nothing here takes the
// lock. New setup belongs above that call.
void CAudioSyncGroup::Init(int32_t groupIndex, int32_t capacity)
{
    index = groupIndex;
    // A negative capacity would turn into an enormous size, hence the floor of 0. The vector keeps
    // its size until Shutdown, so references into it stay good outside the lock.
    channels = std::vector<SOggChannel>(static_cast<size_t>(std::max(0, capacity)));
    // The count is in 16-bit samples: 16384 of them make 32768 bytes, which is two halves.
    mix.assign(kOggHalfBytes, 0);  // two halves of 16384 bytes
    alGenSources(1, &source);
    // Silent until PassBody has queued the first two blocks and raises the gain to 1.
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
    // Heard at the same level on every speaker, wherever the listener is.
    alSourcei(source, AL_SOURCE_NONSPATIAL, 1);
    alGenBuffers(2, buffers);
    for (SOggChannel& c : channels) c.Init(0, -1, this, false);
    snapshot.assign(channels.size(), 0);
    thread.m_function = &OggSyncThread;
    thread.m_argument = this;
    threadStarted = Thread_Start(&thread, WorkItemPriority::Low);
}

// True means the thread has ended and the group may be deleted. False means the thread may still
// use the records, so the caller must leave them alone.
bool CAudioSyncGroup::Shutdown()
{
    if (!threadStarted) return true;
    {
        // The lock is let go before the wait, because the thread needs it to see the flag and to
        // finish.
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    if (!WaitEnd()) {
        DebugConsole->Output("Sync group %d's thread did not stop in time: left running\n", index);
        return false;
    }
    PrintError(index);
    // OpenAL refuses to delete a buffer that is still queued. The thread's Finish has stopped the
    // source and taken the buffers off it by now.
    alDeleteBuffers(2, buffers);
    alDeleteSources(1, &source);
    for (SOggChannel& c : channels) c.Free();
    channels.clear();
    shown.clear();
    snapshot.clear();
    mix.clear();
    threadStarted = false;
    return true;
}

// Prints the thread's waiting error texts first, since OggSync_Update removes a failed group right
// after this answer.
bool CAudioSyncGroup::CheckFailed()
{
    PrintError(index);
    std::lock_guard<std::mutex> hold(lock);
    return failed;
}

// Posts a sound to the group's next free slot. The thread moves it from pendingAsset to asset on
// its next pass, but a sound added while the group plays is not heard until the next play, when
// inUse is counted again.
int32_t CAudioSyncGroup::AddSound(CSoundAsset* asset, int32_t listenerMask)
{
    if (channelsAdded < static_cast<int32_t>(channels.size())) {
        // The group's blocks have the first sound's layout and rate: a sound
        // of another is refused rather than played at the wrong speed.
        if (asset->sampleRate <= 0) COggAudio::GetSoundInfo(asset);
        // Rate 0 stands for a layout not yet fixed; the sound that finds it so sets channels and
        // rate for those after it.
        if (groupRate == 0) {
            groupChannels = asset->channels;
            groupRate = asset->sampleRate;
        } else if (asset->channels != groupChannels || asset->sampleRate != groupRate) {
            DebugConsole->Output(
                "Sync group %d plays %d channels at %d Hz: not adding %s (%d channels at %d Hz).\n", index,
                groupChannels, groupRate, Audio_AssetName(asset), asset->channels, asset->sampleRate);
            return -1;
        }
    }
    const int32_t slot = channelsAdded++;
    if (slot >= static_cast<int32_t>(channels.size())) {
        DebugConsole->Output("Too many sounds added to sync group, not adding this one.\n");
        return slot;
    }
    // The command and its asset have to appear together, or the thread could take up a play
    // without its sound.
    std::lock_guard<std::mutex> hold(lock);
    SOggChannel& c = channels[static_cast<size_t>(slot)];
    c.listenerMask = listenerMask;
    c.command = kOggPlay;
    c.requestedPosition = 0.0f;
    c.pendingAsset = asset;
    c.busy = true;
    c.refills = 0;
    return slot;
}

// Decodes one block of the channel and adds it to the current half of the mix, so that half must
// hold silence or the sounds already mixed. The gain slides from the last block's value to the
// present one to avoid a click: from 0 to 1 over 8192 samples, sample 4096 gets 0.5. Answers the
// bytes decoded; at 0 the loop does not run, so nothing is divided by 0.
int32_t CAudioSyncGroup::FillAndMix(SOggChannel& c, bool loopIt)
{
    uint8_t* half = nullptr;
    const int32_t count = c.Decode(loopIt, &half);
    const float current = GainOf(c.asset);
    const float previous = c.previousGain;
    const int32_t n = count / 2;
    const auto* in = reinterpret_cast<const int16_t*>(half);
    int16_t* out = Half(currentHalf);
    for (int32_t i = 0; i < n; ++i) {
        const float g = previous + (current - previous) * static_cast<float>(i) / static_cast<float>(n);
        const int32_t v = static_cast<int32_t>(static_cast<float>(in[i]) * g + static_cast<float>(out[i]));
        // Loud sounds can add up past 16 bits: 30000 + 10000 is held at 32767 instead of wrapping
        // to a negative value.
        out[i] = static_cast<int16_t>(std::clamp(v, -32767, 32767));
    }
    c.previousGain = current;
    return count;
}

// Opens each sound in use and mixes its first block into half 0. One file that does not open fails
// the whole group; channels opened before it are closed by Finish when the thread ends.
bool CAudioSyncGroup::OpenAll()
{
    for (int32_t i = 0; i < inUse; ++i) {
        SOggChannel& c = channels[static_cast<size_t>(i)];
        if (c.asset == nullptr) continue;
        // Starting from the present gain means the first block has no slide.
        c.previousGain = GainOf(c.asset);
        c.Close();
        if (!c.Open()) {
            AddError("failed to open stream file!");
            return false;
        }
        c.mode = kOggLooping;
        c.refills = 0;
        int64_t total = 0;
        if (OggDecoder_Seekable(c.decoder)) {
            // A chained Ogg file holds several streams one after another, and the sound is as long
            // as their sum: 44100 and 22050 samples make 66150.
            for (int link = 0; link < OggDecoder_Streams(c.decoder); ++link)
                total += OggDecoder_PcmTotal(c.decoder, link);
        } else {
            total = kOggDecoderInvalid;
        }
        c.soundLength = total;
        c.nextHalf = 0;
        {
            // The lock covers just the flag, never the decoding, so the engine's calls do not wait
            // for a block to be decoded.
            std::lock_guard<std::mutex> hold(lock);
            c.busy = true;
        }
        // A silent sound stays open and busy without decoding. MixAll seeks it to the group's
        // place once it is heard.
        if (GainOf(c.asset) >= kAudible && FillAndMix(c, loop) == 0) {
            c.Close();
            std::lock_guard<std::mutex> hold(lock);
            c.busy = false;
        }
    }
    return true;
}

// Adds to the current half the block that starts at the group's position, for each open channel
// that can be heard. The shared position is what keeps the sounds in step.
void CAudioSyncGroup::MixAll()
{
    for (int32_t i = 0; i < inUse; ++i) {
        SOggChannel& c = channels[static_cast<size_t>(i)];
        if (c.asset == nullptr) continue;
        // Both gains count: a sound turned from 0.5 to 0 gets one more block to fade out in, and
        // is skipped from the next block on.
        if (c.previousGain < kAudible && GainOf(c.asset) < kAudible) continue;
        bool busy;
        {
            std::lock_guard<std::mutex> hold(lock);
            busy = c.busy;
        }
        if (!busy || !c.decoderOpen) continue;
        ++c.refills;
        int64_t target = position;
        if (c.soundLength > 0) {
            if (loop) {
                // A shorter sound repeats within the group: at position 100000, one of 66150
                // samples is due at 33850.
                target = position % c.soundLength;
            } else if (position >= c.soundLength) {
                // A sound of a group that does not loop ends at its length;
                // wrapping it would play it again.
                c.mode = kOggDraining;
            }
        }
        if (c.mode != kOggDraining) {
            const int64_t at = OggDecoder_PcmTell(c.decoder);
            // A sound that was mixed in the last block is normally in place already; the seek is
            // for one that sat silent or has drifted.
            if (at != target) OggDecoder_PcmSeek(c.decoder, target);
            if (FillAndMix(c, loop) == 0) c.mode = kOggDraining;
        }
        if (c.mode == kOggDraining) {
            c.Close();
            std::lock_guard<std::mutex> hold(lock);
            c.busy = false;
        }
    }
}

// Takes each played buffer off the source, mixes the next block and queues it again. Blocks keep
// coming after the sounds have ended, then as silence, so the source plays on until a stop.
void CAudioSyncGroup::Refill()
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        // The source's sample offset counts from the first queued buffer, so taking a buffer off
        // lowers it by a block. With blocks of 4096 frames, offset 4200 becomes 104, and these
        // 4096 make up for it in GetSyncGroupPosition.
        playedFrames += blockFrames;
        // FillAndMix adds to what is there, so the old block must be wiped first.
        std::memset(Half(currentHalf), 0, kOggHalfBytes);
        MixAll();
        alBufferData(b, blockChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, Half(currentHalf), kOggHalfBytes,
                     blockRate);
        currentHalf ^= 1;
        // The start of the next block to mix, which runs ahead of playedFrames by the blocks still
        // queued.
        position += blockFrames;
        alSourceQueueBuffers(source, 1, &b);
    }
}

bool CAudioSyncGroup::Pass()
{
    const bool go = PassBody();
    Publish();
    return go;
}

// Copies what the display shows into fields guarded by the lock, since the thread changes the
// originals without it.
void CAudioSyncGroup::Publish()
{
    std::lock_guard<std::mutex> hold(lock);
    shown.resize(channels.size());
    for (size_t i = 0; i < channels.size(); ++i) {
        const SOggChannel& c = channels[i];
        shown[i] = Shown{c.decoderOpen, c.soundLength, c.OutChannels(), c.Rate()};
    }
    shownPosition = position;
    shownBlockChannels = blockChannels;
    shownFails = fails;
}

// One round of the thread: takes the posted requests under the lock, then acts on them without it.
// False ends the thread.
bool CAudioSyncGroup::PassBody()
{
    bool play, stopIt, pause, resume;
    {
        std::lock_guard<std::mutex> hold(lock);
        play = playRequest;
        stopIt = stopRequest;
        pause = pauseRequest;
        resume = resumeRequest;
        // Cleared as they are read, so each request acts once; two pauses posted between passes
        // count as one.
        playRequest = stopRequest = pauseRequest = resumeRequest = false;
        if (failed || stop) return false;
        for (size_t i = 0; i < channels.size(); ++i) {
            SOggChannel& c = channels[i];
            snapshot[i] = c.command;
            c.command = 0;
            if ((snapshot[i] & kOggPlay) != 0) {
                c.asset = c.pendingAsset;
                c.pendingAsset = nullptr;
            }
        }
    }
    ALint state = StateOf(source);
    if (play) {
        if (state == AL_PLAYING) {
            AddError("OggSyncThread already playing, ignoring new play request\n");
            return true;
        }
        // Also reached from a paused source: a play then starts again from the beginning.
        alSourceStop(source);
        UnqueueEvery(source);
        std::fill(mix.begin(), mix.end(), int16_t{0});
        position = 0;
        playedFrames = 0;
        inUse = 0;
        // One past the last slot that holds a sound: sounds in slots 0 and 2 give 3. The loops
        // skip the empty slot between.
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i].asset != nullptr) inUse = static_cast<int32_t>(i) + 1;
        currentHalf = 0;
        if (inUse == 0 || !OpenAll()) {
            std::lock_guard<std::mutex> hold(lock);
            // The next pass sees the flag and ends the thread; OggSync_Update then removes the
            // group.
            failed = true;
            return true;
        }
        SOggChannel& first = channels[0];
        blockChannels = first.asset != nullptr ? first.OutChannels() : 2;
        blockRate = first.asset != nullptr ? first.Rate() : 44100;
        // Two bytes a sample: 16384 bytes are 4096 stereo frames or 8192 mono ones.
        blockFrames = kOggHalfBytes / (2 * blockChannels);
        const ALenum format = blockChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        alBufferData(buffers[0], format, Half(0), kOggHalfBytes, blockRate);
        // OpenAll has filled half 0, so the second block goes into half 1, with the position moved
        // on by one block before MixAll reads it.
        currentHalf = 1;
        position += blockFrames;
        MixAll();
        alBufferData(buffers[1], format, Half(1), kOggHalfBytes, blockRate);
        position += blockFrames;
        alSourceQueueBuffers(source, 2, buffers);
        alSourcePlay(source);
        alSourcef(source, AL_GAIN, 1.0f);
        currentHalf = 0;
        // The state read above is out of date now; left at AL_STOPPED it would be taken below for
        // a source that ran dry.
        state = AL_PLAYING;
    }
    if (stopIt) {
        alSourceStop(source);
        UnqueueEvery(source);
        // With no channel in use, later passes do not mistake the stopped source for one that ran
        // dry and start it again.
        inUse = 0;
        for (SOggChannel& c : channels) c.Close();
    } else if (inUse > 0 && state == AL_STOPPED) {
        // The source ran dry before the thread refilled it.
        Refill();
        alSourcePlay(source);
        ++fails;
    } else if (state == AL_PLAYING) {
        Refill();
    }
    // Pausing after the refill leaves fresh blocks queued for the resume. A paused source is not
    // refilled.
    if (pause && state == AL_PLAYING) alSourcePause(source);
    if (resume && state == AL_PAUSED) alSourcePlay(source);
    return true;
}

void CAudioSyncGroup::Finish()
{
    alSourceStop(source);
    UnqueueEvery(source);
    std::lock_guard<std::mutex> hold(lock);
    for (SOggChannel& c : channels) {
        c.Close();
        c.busy = false;
    }
}

// ---------------------------------------------------------------------------
// The player's table of groups

CAudioSyncGroup* OggSync_Get(int32_t group)
{
    // A negative index, one past the table and a slot already emptied all give null, so callers
    // need a single test.
    auto& groups = g_OggPlayer.groups;
    if (group < 0 || static_cast<size_t>(group) >= groups.size()) return nullptr;
    return groups[static_cast<size_t>(group)].get();
}

// The loop flag and start time of the single play are not used: the group's own loop flag and
// position rule its sounds.
int32_t OggSync_AddSound(int32_t group, CSoundAsset* asset, bool, float, int32_t listenerMask)
{
    CAudioSyncGroup* g = OggSync_Get(group);
    if (g == nullptr) return 0;
    return g->AddSound(asset, listenerMask);
}

namespace {

// Shuts the group down and empties its slot; a group whose thread did not
// end in time is left to the process with its records.
void OggSync_Remove(std::unique_ptr<CAudioSyncGroup>& g)
{
    if (g == nullptr) return;
    if (g->Shutdown()) g.reset();
    else (void)g.release();
}

} // namespace

// A failed group's slot is emptied but stays in the table, so the other groups keep their indices.
void OggSync_Update()
{
    auto& groups = g_OggPlayer.groups;
    for (auto& g : groups)
        if (g != nullptr && g->CheckFailed()) OggSync_Remove(g);
}

// All threads are told to stop before the first is awaited, so they wind down side by side instead
// of one after another.
void OggSync_DestroyAll()
{
    for (auto& g : g_OggPlayer.groups) {
        if (g == nullptr) continue;
        std::lock_guard<std::mutex> hold(g->lock);
        g->stop = true;
    }
    for (auto& g : g_OggPlayer.groups) OggSync_Remove(g);
    g_OggPlayer.groups.clear();
}

int32_t COggAudio::CreateSyncGroup(bool loop)
{
    auto& groups = g_OggPlayer.groups;
    // Each group has a thread and a source of its own.
    const auto live = std::count_if(groups.begin(), groups.end(), [](const auto& g) { return g != nullptr; });
    if (live >= kOggMaxSyncGroups) {
        DebugConsole->Output("Too many sync groups (%d), not creating another.\n", kOggMaxSyncGroups);
        return -1;
    }
    // The first empty slot is used again: with group 1 of 0, 1 and 2 destroyed, the next group is
    // 1. An index kept from a destroyed group may thus come to name a new one.
    size_t slot = 0;
    while (slot < groups.size() && groups[slot] != nullptr) ++slot;
    if (slot == groups.size()) groups.emplace_back();
    groups[slot] = std::make_unique<CAudioSyncGroup>();
    // Set before Init, which starts the thread that reads it without the lock.
    groups[slot]->loop = loop;
    groups[slot]->Init(static_cast<int32_t>(slot), g_OggPlayer.ChannelsPerThread());
    return static_cast<int32_t>(slot);
}

void COggAudio::DestroySyncGroup(int32_t group)
{
    if (OggSync_Get(group) == nullptr) return;
    // Passes the table's own pointer, so that the slot itself becomes empty.
    OggSync_Remove(g_OggPlayer.groups[static_cast<size_t>(group)]);
}

void COggAudio::StartSyncGroup(int32_t group)
{
    CAudioSyncGroup* g = OggSync_Get(group);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> hold(g->lock);
    // A play with no sound would mark the group failed and have it removed, so none is posted.
    if (g->channelsAdded <= 0) return;
    g->playRequest = true;
    g->playing = true;
}

void COggAudio::StopSyncGroup(int32_t group)
{
    CAudioSyncGroup* g = OggSync_Get(group);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> hold(g->lock);
    g->playing = false;
    g->stopRequest = true;
}

void COggAudio::PauseSyncGroup(int32_t group)
{
    CAudioSyncGroup* g = OggSync_Get(group);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> hold(g->lock);
    // Acted on at the thread's next pass, and then only if the source is playing.
    g->pauseRequest = true;
}

void COggAudio::ResumeSyncGroup(int32_t group)
{
    CAudioSyncGroup* g = OggSync_Get(group);
    if (g == nullptr) return;
    std::lock_guard<std::mutex> hold(g->lock);
    g->resumeRequest = true;
}

// Follows the requests, not the source: true as soon as a start is posted, before the thread has
// acted on it, and still true while paused.
bool COggAudio::IsSyncGroupPlaying(int32_t group)
{
    CAudioSyncGroup* g = OggSync_Get(group);
    if (g == nullptr) return false;
    std::lock_guard<std::mutex> hold(g->lock);
    return g->playing;
}

// The seconds heard so far, from the blocks played through plus the offset into the queue: 10
// blocks of 4096 frames and 1000 more at 44100 Hz give about 0.95. A missing group gives -1.
double COggAudio::GetSyncGroupPosition(int32_t group)
{
    CAudioSyncGroup* g = OggSync_Get(group);
    if (g == nullptr) return -1.0;
    int32_t rate = 44100;
    CSoundAsset* first = nullptr;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        // Until the thread takes up the first play, the sound is still in pendingAsset.
        if (!g->channels.empty()) first = g->channels[0].asset != nullptr ? g->channels[0].asset : g->channels[0].pendingAsset;
    }
    if (first != nullptr) {
        if (first->sampleRate <= 0) COggAudio::GetSoundInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    ALint offset = 0;
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    const int64_t played = g->playedFrames.load();
    return static_cast<double>(played + offset) / rate;
}

void COggAudio::SetDebugSyncGroup(int32_t group) { g_OggPlayer.debugGroup = group; }

// ---------------------------------------------------------------------------
// The display

void Audio_DrawOggDebug()
{
    const int64_t chosen = g_OggPlayer.debugGroup;
    if (chosen == -1) return;
    constexpr uint32_t kOutline = 0xFF000000u;
    const float line = g_DebugOverlay.lineHeight;
    // The size of the table, emptied slots included, so it can exceed the number of living groups.
    const int32_t used = static_cast<int32_t>(g_OggPlayer.groups.size());
    CAudioSyncGroup* g = chosen >= 0 && chosen <= INT32_MAX ? OggSync_Get(static_cast<int32_t>(chosen)) : nullptr;
    if (g == nullptr) {
        DebugOverlay_PrintfOutlined(10, 100, kOutline, 0xFFFFFFFFu, "Audio Sync Count %d", used);
        return;
    }
    int32_t added, fails, blockChannels;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        added = g->channelsAdded;
        fails = g->shownFails;
        // Before the first play there may be no block layout; 1 keeps the marker's sum usable.
        blockChannels = std::max(1, g->shownBlockChannels);
    }
    DebugOverlay_PrintfOutlined(10, 100, kOutline, 0xFFFFFFFFu, "Audio Sync Count %d Debug %d, %d channels, %d fails",
                                used, static_cast<int32_t>(chosen), added, fails);
    float y = 100 + 2 * line;
    ALint queued = 0, offset = 0, state = AL_INITIAL;
    alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(g->source, AL_SOURCE_STATE, &state);
    for (ALint i = 0; i < queued; ++i) {
        const float x = 10.0f + 105.0f * static_cast<float>(i);
        DebugOverlay_FillRect(x, y, 100, line, 0xFFFFFFFFu);
        // The marker turns frames into bytes and scales a block to 100 pixels: 2048 stereo frames
        // are 8192 of 16384 bytes, so 50 pixels.
        if (i == 0)
            DebugOverlay_FillRect(10.0f + static_cast<float>(offset) * 100.0f * 2.0f * blockChannels / kOggHalfBytes,
                                  y, 1, line, 0xFF0000FFu);
    }
    DebugOverlay_PrintfOutlined(10, y, kOutline, 0xFFFFFFFFu, "%d buffers queued", queued);
    y += 2 * line;
    std::lock_guard<std::mutex> hold(g->lock);
    for (size_t i = 0; i < g->channels.size(); ++i) {
        const CSoundAsset* a = g->channels[i].asset;
        // The published copies are missing until the thread's first Publish, so a default one
        // stands in.
        const CAudioSyncGroup::Shown c = i < g->shown.size() ? g->shown[i] : CAudioSyncGroup::Shown{};
        uint32_t colour = 0xFF00FFFFu;
        // While playing, the colour also tells whether the sound's gain is above the audible
        // threshold.
        if (state == AL_PLAYING) colour = GainOf(a) > kAudible ? 0xFF00FF00u : 0xFF0000FFu;
        else if (state == AL_PAUSED) colour = 0xFFFF0000u;
        else if (state == AL_STOPPED) colour = 0xFFFF00FFu;
        long long total = kOggDecoderInvalid;
        if (state == AL_INITIAL) total = 0;
        else if (c.open) total = c.length;
        const long long length = c.length == INT64_MAX ? 0 : c.length;
        // The test keeps an unknown length, shown as 0, from being divided by.
        const long long at = length > 0 ? g->shownPosition % length : 0;
        DebugOverlay_PrintfOutlined(10, y, kOutline, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)",
                                    static_cast<int32_t>(i), a != nullptr ? Audio_AssetName(a) : "NULL", total,
                                    a != nullptr ? c.channels : 1, a != nullptr ? c.rate : 44100,
                                    static_cast<long long>(c.length), at);
        y += line;
    }
}
