// Buffer sounds and play queues.

#include "runner/audio/runtime_sounds.h"

#include <algorithm>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/library/al.h"
#include "runner/audio/library/alc.h"
#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/gamefile/startup_settings.h"

// Every id handed out by this code is a range base plus an index into one of these tables, so an
// entry must keep its index for as long as its id is in use. Tables grow at the end and freed
// slots are emptied in place, not erased.
RuntimeSoundState g_RuntimeSounds;

namespace {

RuntimeSoundState& S() { return g_RuntimeSounds; }

// These are the game's own buffer data type numbers. Both create functions refuse other formats,
// which is why SampleFormat and the length calculation can treat anything that is not the 8-bit
// format as 16-bit.
constexpr int32_t kFormatU8 = 1;
constexpr int32_t kFormatS16 = 4;
constexpr int32_t kLayoutStereo = 1;

bool EngineOn() { return g_AudioEngine.engineOn && !g_Startup.noAudio; }

// The slot of an id of a range, or -1 when outside the table or empty.
int32_t SlotOf(const std::vector<RuntimeSound>& table, int32_t base, int32_t id)
{
    // The subtraction is done in 64 bits because an id comes straight from the game. With id
    // -2147483648 and base 100000 the result is -2147583648, which does not fit in 32 bits but is
    // correctly seen as negative here.
    const int64_t slot = static_cast<int64_t>(id) - base;
    if (slot < 0 || slot >= static_cast<int64_t>(table.size())) return -1;
    // A null asset is what marks a slot as free. Once a slot is reused, an old id kept by the game
    // names the new sound.
    return table[static_cast<size_t>(slot)].asset != nullptr ? static_cast<int32_t>(slot) : -1;
}

ALenum SampleFormat(int32_t format, int32_t layout)
{
    // Layout 2 (3D) takes the mono format along with layout 0, because OpenAL positions only
    // single-channel buffers in space.
    const bool stereo = layout == kLayoutStereo;
    if (format == kFormatU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// The queue's voice while it still is one: a channel-count change remakes
// the pool, and a voice whose queue ran dry may have gone to another sound.
CAudioVoice* QueueVoice(RuntimeSound& q, int32_t queueId)
{
    if (q.queueVoice == nullptr) return nullptr;
    // The stored pointer is only compared with the voices that exist now and is not followed until
    // it matches one, so a pointer to a voice that has been destroyed does no harm. The soundId
    // test then rejects a voice that is alive but plays something else.
    for (auto& v : g_AudioEngine.voices)
        if (v.get() == q.queueVoice && v->soundId == queueId) return q.queueVoice;
    // Forgetting the voice makes the next Audio_QueueSound take a new one for the queue.
    q.queueVoice = nullptr;
    return nullptr;
}

// The buffer reported is the game's buffer index, not the library's buffer name, so that the game
// can refill or delete its own buffer. It is -1 when FreeOwnerOf found no owner.
void PostPlayback(int32_t queueId, int32_t buffer, bool shutdown)
{
    const DsMapPair pairs[3] = {{"queue_id", static_cast<double>(queueId), nullptr},
                                {"buffer_id", static_cast<double>(buffer), nullptr},
                                {"queue_shutdown", shutdown ? 1.0 : 0.0, nullptr}};
    CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(3, pairs), kAudioPlaybackEvent);
}

// Frees the buffer sound that owns the library buffer (the first in table
// order); the game buffer it played, or -1 when none owns it.
int32_t FreeOwnerOf(ALuint name)
{
    auto& table = S().bufferSounds;
    for (size_t i = 0; i < table.size(); ++i) {
        const CSoundAsset* a = table[i].asset.get();
        if (a == nullptr || a->buffer != static_cast<int32_t>(name)) continue;
        // Read before the free, which empties the slot and destroys the asset that a points to.
        const int32_t gameBuffer = a->sourceBuffer;
        Audio_FreeBufferSound(kAudioBufferSoundBase + static_cast<int32_t>(i));
        return gameBuffer;
    }
    return -1;
}

// Unqueues every processed buffer of the source, frees its buffer sound and
// posts its event when `post`.
void ReturnProcessed(ALuint source, int32_t queueId, bool shutdown, bool post)
{
    // The count is taken once and just that many buffers are unqueued, since OpenAL refuses to
    // unqueue a buffer that is still pending. Buffers that finish during the loop wait for the
    // next call.
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint name = 0;
        alSourceUnqueueBuffers(source, 1, &name);
        // The buffer sound is freed only after its buffer has left the source, because freeing it
        // lowers the use count on game memory that a queued buffer still refers to.
        const int32_t gameBuffer = FreeOwnerOf(name);
        if (post) PostPlayback(queueId, gameBuffer, shutdown);
    }
}

} // namespace

void RuntimeSoundState::Reset() { *this = RuntimeSoundState{}; }

// The pointer stays good until the sound's slot is emptied, even if the table grows meanwhile,
// because the slot owns the asset through a unique_ptr and growth moves only that pointer. Ids
// outside the three ranges give null.
CSoundAsset* RuntimeSound_Get(int32_t id)
{
    auto& s = S();
    if (id >= kAudioBufferSoundBase && id < kAudioQueueBase) {
        const int32_t slot = SlotOf(s.bufferSounds, kAudioBufferSoundBase, id);
        return slot < 0 ? nullptr : s.bufferSounds[static_cast<size_t>(slot)].asset.get();
    }
    if (Audio_IsQueueId(id)) {
        const int32_t slot = SlotOf(s.queues, kAudioQueueBase, id);
        return slot < 0 ? nullptr : s.queues[static_cast<size_t>(slot)].asset.get();
    }
    if (id >= kAudioStreamBase && id < kAudioVoiceIdBase) {
        const int32_t slot = SlotOf(s.streams, kAudioStreamBase, id);
        if (slot < 0) return nullptr;
        CSoundAsset* a = s.streams[static_cast<size_t>(slot)].asset.get();
        // A destroyed stream keeps its slot until Audio_FreeDestroyedStream empties it, but it is
        // hidden from lookups by id from the moment it is marked.
        return a->destroyed ? nullptr : a;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Buffer sounds

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t layout)
{
    // The arguments are all checked before a library buffer is generated, so a refusal up to that
    // point has nothing to undo.
    if (format != kFormatU8 && format != kFormatS16) {
        Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    IBuffer* data = Buffer_Get(buffer);
    if (data == nullptr) {
        DebugConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
        return -1;
    }
    const int32_t used = data->GetUsedSize();
    if (used == 0) {
        DebugConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", buffer);
        return -1;
    }
    // A rate out of range is adjusted without a message: 500 becomes 1000 and 96000 becomes 48000.
    rate = std::clamp(rate, 1000, 48000);
    if (layout < 0 || layout > 2) {
        Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    offset = std::max(offset, 0);
    // In 64 bits: an offset near the top of the range must not wrap the sum
    // back inside the buffer, and a negative length is no length at all.
    if (length < 0 || static_cast<int64_t>(used) < static_cast<int64_t>(offset) + length) {
        DebugConsole->Output(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d", offset,
            length);
        return -1;
    }
    // A length of 0 asks for the rest of the buffer: with 1000 bytes used and offset 200 the sound
    // gets 800 bytes.
    if (length == 0) length = used - offset;

    ALuint name = 0;
    alGenBuffers(1, &name);
    Audio_CheckError("Audio_CreateBufferSound(1)");
    // The library refers to the game buffer's bytes without copying them.
    alBufferData(name, SampleFormat(format, layout), data->GetData() + offset, length, rate);
    // alGetError clears the error as it returns it, so the value is kept for both the test and the
    // message.
    const ALenum refused = alGetError();
    if (refused != AL_NO_ERROR || name == 0) {
        // Nothing would play: no slot is taken and the buffer stays free.
        DebugConsole->Output("OpenAL error: %d (%s)\n", refused, "Audio_CreateBufferSound(2)");
        if (name != 0) alDeleteBuffers(1, &name);
        return -1;
    }

    auto& table = S().bufferSounds;
    // The lowest free slot is taken. When there is none, the table grows and slot, equal to the
    // old size, is the first of the new empty entries.
    size_t slot = 0;
    while (slot < table.size() && table[slot].asset != nullptr) ++slot;
    if (slot == table.size()) table.resize(table.size() + kAudioBufferSoundGrowth);
    auto asset = std::make_unique<CSoundAsset>();
    asset->buffer = static_cast<int32_t>(name);
    asset->channels = layout == kLayoutStereo ? 2 : 1;
    asset->sourceBuffer = buffer;
    asset->sampleRate = rate;
    // Seconds are bytes divided by the size of a frame and by the rate. For 176400 bytes of 16-bit
    // stereo at 44100 Hz that is 176400 / 4 / 44100 = 1 second.
    const int32_t bytesPerSample = format == kFormatS16 ? 2 : 1;
    asset->length = static_cast<float>(static_cast<double>(length) / (asset->channels * bytesPerSample) / rate);
    table[slot].asset = std::move(asset);
    table[slot].bufferSerial = data->m_Serial;
    // The count marks the game buffer as in use while the library reads its bytes in place.
    // Audio_FreeBufferSound is the counterpart that lowers it.
    ++data->m_UseCount;
    return kAudioBufferSoundBase + static_cast<int32_t>(slot);
}

int32_t Audio_FreeBufferSound(int32_t id)
{
    auto& table = S().bufferSounds;
    const int32_t slot = SlotOf(table, kAudioBufferSoundBase, id);
    if (slot < 0) return 0;
    // This reaches voices playing the sound under its own id. A play queue's voice carries the
    // queue's id and is not stopped here, so a queued buffer has to be unqueued before its sound
    // is freed, as ReturnProcessed does.
    for (auto& v : g_AudioEngine.voices)
        if (v->busy && v->soundId == id) Voice_Stop(v.get(), true);
    RuntimeSound& r = table[static_cast<size_t>(slot)];
    // The game buffer may be gone by now, in which case there is no count left to lower.
    IBuffer* data = Buffer_Get(r.asset->sourceBuffer);
    if (data != nullptr && data->m_Serial == r.bufferSerial && data->m_UseCount > 0) --data->m_UseCount;
    r = RuntimeSound{};
    return 1;
}

// ---------------------------------------------------------------------------
// Play queues

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t layout)
{
    if (layout < 0 || layout > 2) {
        Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    if (format != kFormatU8 && format != kFormatS16) {
        Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    auto& table = S().queues;
    size_t slot = 0;
    while (slot < table.size() && table[slot].asset != nullptr) ++slot;
    // Queues grow one slot at a time, unlike buffer sounds.
    if (slot == table.size()) table.emplace_back();
    auto asset = std::make_unique<CSoundAsset>();
    // A queue has no library buffer of its own; its data arrives as separate buffer sounds. Its
    // voice is made later, by the first Audio_QueueSound.
    asset->buffer = -1;
    asset->channels = 1;
    asset->length = 0.0f;
    asset->sampleRate = rate;
    RuntimeSound& q = table[slot];
    q.asset = std::move(asset);
    q.queueFormat = format;
    q.queueLayout = layout;
    q.queueVoice = nullptr;
    const int32_t id = kAudioQueueBase + static_cast<int32_t>(slot);
    DebugConsole->Output("create queue %d\n", id);
    return id;
}

// Wraps the range of the game buffer in a buffer sound of the queue's format and appends it to the
// source of the queue's voice, taking a voice if the queue has none. It does not start the source.
// The result is the voice's id, or -1 on failure.
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length)
{
    if (!EngineOn()) return -1;
    const int32_t slot = SlotOf(S().queues, kAudioQueueBase, queue);
    if (slot < 0) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queue);
        return -1;
    }
    // Copied: making the buffer sound may not move the queue table, but the
    // record is read again below through its slot all the same.
    const int32_t format = S().queues[static_cast<size_t>(slot)].queueFormat;
    const int32_t layout = S().queues[static_cast<size_t>(slot)].queueLayout;
    const int32_t rate = S().queues[static_cast<size_t>(slot)].asset->sampleRate;
    const int32_t made = Audio_CreateBufferSound(buffer, format, rate, offset, length, layout);
    // A failed creation gives -1, which lies outside the id ranges, so this one lookup covers that
    // case too.
    const CSoundAsset* sound = RuntimeSound_Get(made);
    if (sound == nullptr) {
        DebugConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", made);
        return -1;
    }
    RuntimeSound& q = S().queues[static_cast<size_t>(slot)];
    CAudioVoice* v = QueueVoice(q, queue);
    if (v == nullptr) {
        v = Audio_AllocVoice(queue, 10.0f);
        if (v == nullptr) {
            // The buffer sound would never be returned: give it back now.
            Audio_FreeBufferSound(made);
            return -1;
        }
        v->voiceId = g_AudioEngine.nextVoiceId++;
        // This id is what ties the voice to the queue: QueueVoice checks it and
        // RuntimeSounds_TickQueues looks the voice up by it.
        v->soundId = queue;
        v->gain = 1.0f;
        v->gainStep = 0.0f;
        v->gainFadeTicks = 0;
        v->listenerMask = g_AudioEngine.defaultListenerMask;
        v->looping = false;
        v->priority = 10.0f;
        const ALuint source = Voice_Source(v);
        alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
        alSourcef(source, AL_GAIN, q.asset->gain);
        alSourcef(source, AL_PITCH, q.asset->pitch);
        // Relative to the listener at position zero, the source sits on the listener, and with the
        // distance model off its gain does not depend on distance.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
        q.queueVoice = v;
    }
    const ALuint source = Voice_Source(v);
    if (sound->buffer > 0) {
        const ALuint name = static_cast<ALuint>(sound->buffer);
        alSourceQueueBuffers(source, 1, &name);
        if (alGetError() != AL_NO_ERROR)
            DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // A looping source does not report its queued buffers as processed, so with looping on
        // they would not come back to the game.
        alSourcei(source, AL_LOOPING, 0);
    }
    if (alGetError() != AL_NO_ERROR)
        DebugConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    return v->voiceId;
}

void Audio_ReturnQueueBuffers(CAudioVoice* v, int32_t queueId, bool shutdown)
{
    // Null is accepted so that RuntimeSounds_TickQueues can pass on its lookup result without a
    // check.
    if (v == nullptr) return;
    const ALuint source = Voice_Source(v);
    if (source == 0) return;
    ReturnProcessed(source, queueId, shutdown, Audio_IsQueueId(v->soundId));
}

int32_t Audio_FreePlayQueue(int32_t queue)
{
    auto& table = S().queues;
    const int32_t slot = SlotOf(table, kAudioQueueBase, queue);
    if (slot < 0) return 0;
    CAudioVoice* v = QueueVoice(table[static_cast<size_t>(slot)], queue);
    if (v != nullptr) {
        const ALuint source = Voice_Source(v);
        // Stopping marks every queued buffer processed; a source never
        // played is initial, and its stop would not.
        alSourcePlay(source);
        alSourceStop(source);
        // Shutdown is true here, so the game can tell buffers handed back by the freeing of the
        // queue from those that finished in normal play.
        ReturnProcessed(source, queue, true, true);
        Voice_Stop(v, true);
    }
    table[static_cast<size_t>(slot)] = RuntimeSound{};
    return 1;
}

// Advances each running fade by one step. With gain 1, step -0.25 and 4 ticks left, successive
// calls give 0.75, 0.5, 0.25 and 0, after which the tick count is 0 and the gain is left alone.
void RuntimeSounds_Fade()
{
    auto fade = [](std::vector<RuntimeSound>& table) {
        for (auto& r : table) {
            CSoundAsset* a = r.asset.get();
            if (a == nullptr || a->gainFadeTicks <= 0) continue;
            a->gain = std::clamp(a->gain + a->gainStep, 0.0f, 1.0f);
            --a->gainFadeTicks;
        }
    };
    fade(S().bufferSounds);
    fade(S().queues);
    // A timed gain on a stream's id fades it as it fades any other sound.
    fade(S().streams);
}

void RuntimeSounds_TickQueues()
{
    auto& table = S().queues;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].asset == nullptr) continue;
        const int32_t id = kAudioQueueBase + static_cast<int32_t>(i);
        Audio_ReturnQueueBuffers(Audio_FindVoiceOfSound(id), id, false);
    }
}

void RuntimeSounds_Quit()
{
    auto& s = S();
    // The order matters: the queues give up their buffers before the buffer sounds are freed one
    // by one below, and the tables are emptied last.
    for (size_t i = 0; i < s.recorders.size(); ++i) Audio_StopRecording(static_cast<int32_t>(i));
    // The game ends: the queues' buffers come off their sources without
    // events, which no game would receive.
    for (size_t i = 0; i < s.queues.size(); ++i) {
        const int32_t id = kAudioQueueBase + static_cast<int32_t>(i);
        CAudioVoice* v = s.queues[i].asset != nullptr ? QueueVoice(s.queues[i], id) : nullptr;
        if (v == nullptr) continue;
        const ALuint source = Voice_Source(v);
        alSourceStop(source);
        ReturnProcessed(source, id, true, false);
    }
    // Going through Audio_FreeBufferSound rather than just dropping the table stops the voices
    // that play these sounds and lowers the use counts of their game buffers.
    for (size_t i = 0; i < s.bufferSounds.size(); ++i)
        if (s.bufferSounds[i].asset != nullptr) Audio_FreeBufferSound(kAudioBufferSoundBase + static_cast<int32_t>(i));
    s.Reset();
}
