// Voices, emitters, the listener and the audio tick.

#include "runner/audio/audio_engine.h"

#include <algorithm>
#include <cmath>

#include "runner/audio/audio_assets.h"
#include "runner/audio/library/al.h"
#include "runner/audio/library/audio_library.h"
#include "runner/audio/ogg_player.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/data/ds_map.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/gamefile/startup_settings.h"

// The state the functions below share. A voice finds its library source by index, and voices and
// emitters hold plain pointers to each other, so the pool, the sources and the emitters' lists
// have to be torn down together.
AudioEngineState g_AudioEngine;

namespace {

AudioEngineState& E() { return g_AudioEngine; }

// The engine counts as on when Audio_Init accepted the game's option and the command line did not
// silence it. Most entry points test this before they touch the library.
bool On() { return E().engineOn && !g_Startup.noAudio; }

// The bounds Audio_SetPitch holds a pitch to. The lower one is above 0, so a request for 0 plays
// very slowly instead of handing the library a zero pitch.
constexpr float kMinPitch = 0.0039f;
constexpr float kMaxPitch = 256.0f;
// Far below an ordinary priority, so a voice that is fading out of use is the first to be taken
// when the pool is full.
constexpr float kSoftStopPriority = -1e9f;

// The library's distance model of each falloff model.
constexpr ALenum kDistanceModels[7] = {AL_NONE,
                                       AL_INVERSE_DISTANCE,
                                       AL_INVERSE_DISTANCE_CLAMPED,
                                       AL_LINEAR_DISTANCE,
                                       AL_LINEAR_DISTANCE_CLAMPED,
                                       AL_EXPONENT_DISTANCE,
                                       AL_EXPONENT_DISTANCE_CLAMPED};

ALint SourceState(ALuint source)
{
    // If the query writes nothing, the state stays AL_INITIAL and the source reads as one that is
    // not playing.
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

bool SoundIsOgg(int32_t soundId)
{
    const CSoundAsset* s = Audio_GetSound(soundId);
    return s != nullptr && s->IsOgg();
}

// The group of a sound is loaded (group 0 always; a game without groups
// has every sound in group 0).
bool GroupLoaded(const CSoundAsset* s)
{
    // Group 0 is answered before the table is looked at, because the table may be empty. For the
    // others, a bad index, an empty slot and a group still loading or unloading all count as not
    // loaded.
    if (s->group == 0) return true;
    const auto& groups = g_AudioAssets.groups;
    if (s->group < 0 || static_cast<size_t>(s->group) >= groups.size()) return false;
    const CAudioGroup* g = groups[static_cast<size_t>(s->group)].get();
    return g != nullptr && g->state == CAudioGroup::kLoaded;
}

// The gain a voice's source gets: the sound's own, the voice's, and its
// emitter's.
float CombinedGain(const CAudioVoice* v)
{
    const CSoundAsset* s = Audio_GetSound(v->soundId);
    // The factors multiply: a sound at 0.5, a voice at 0.5 and an emitter at 0.8 give 0.2. A sound
    // that no longer exists counts as 1.
    float gain = (s != nullptr ? s->gain.load() : 1.0f) * v->gain;
    if (v->emitter != nullptr) gain *= v->emitter->gain;
    return gain;
}

// A voice's fields for a new play; the id is taken from the counter.
void StartVoiceRecord(CAudioVoice* v, int32_t sound, float priority, bool looping)
{
    // Every play gets a fresh id, so an id a game kept from an earlier play does not reach the new
    // one on the same voice. The busy flag is left alone here; Audio_PlayVoice sets it once the
    // sound has started.
    v->voiceId = E().nextVoiceId++;
    v->soundId = sound;
    v->gain = 1.0f;
    // A reused voice answers for this play: its own pitch from an earlier
    // one is not heard (the source gets the sound's), so it is not kept.
    v->pitch = 1.0f;
    v->gainStep = 0.0f;
    v->gainFadeTicks = 0;
    v->listenerMask = E().defaultListenerMask;
    v->looping = looping;
    v->priority = priority;
}

// Each busy voice of the pool that plays the sound.
template <typename F>
void ForVoicesOfSound(int32_t soundId, F f)
{
    // Voices in a soft stop are still busy and are visited too, so a callback that must leave them
    // alone has to test stopCountdown itself.
    for (auto& v : E().voices)
        if (v->busy && v->soundId == soundId) f(v.get());
}

void DeleteSources()
{
    auto& e = E();
    // OpenAL refuses to delete a buffer that is still attached to a source, so the buffers are
    // detached before the sources go and the sounds' buffers can be freed afterwards.
    for (ALuint source : e.sources) alSourcei(source, AL_BUFFER, 0);
    if (!e.sources.empty()) alDeleteSources(static_cast<ALsizei>(e.sources.size()), e.sources.data());
    e.sources.clear();
}

} // namespace

void AudioEngineState::Reset()
{
    // Voice ids start over at this number after a reset.
    const int32_t keepId = 400001;
    *this = AudioEngineState{};
    nextVoiceId = keepId;
}

void CAudioEmitter::AddVoice(CAudioVoice* voice)
{
    voice->emitter = this;
    // The emitter's mask replaces the default one that StartVoiceRecord put there, so this has to
    // be called after it.
    voice->listenerMask = listenerMask;
    for (auto& slot : voices) {
        // A slot whose voice is no longer busy is reused like an empty one, which keeps the list
        // from growing with every play.
        if (slot == nullptr || !slot->busy) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CAudioEmitter::RemoveVoice(CAudioVoice* voice)
{
    // Slots are emptied, not erased, so every loop over the list has to expect null. The voice's
    // own pointer to the emitter is left for the caller to clear.
    for (auto& slot : voices)
        if (slot == voice) slot = nullptr;
}

CSoundAsset* Audio_GetSound(int32_t id)
{
    // Ids from this base upwards belong to sounds made while the game runs; the lower ones are
    // slots of the asset table.
    if (id >= kAudioBufferSoundBase) return RuntimeSound_Get(id);
    return Audio_GetAsset(id);
}

void Audio_CheckError(const char* what)
{
    // Reading the error also clears it in OpenAL, so each check reports what went wrong since the
    // one before.
    const ALenum code = alGetError();
    if (code == AL_NO_ERROR) return;
    if (what != nullptr) DebugConsole->Output("OpenAL error: %d (%s)\n", code, what);
    else DebugConsole->Output("OpenAL error: %d\n", code);
}

// Turns a duration into a number of ticks, at least 1, so callers can divide by the result. At 60
// ticks a second a tick counts as 1000 / 60 = 16 ms, and a fade of 1000 ms takes 62 ticks. A
// negative duration gives 1.
int32_t Audio_FadeTicks(int32_t milliseconds)
{
    int32_t speed = 0;
    if (g_GameHeader.newFormat) speed = static_cast<int32_t>(Timing_GetSpeed());
    else if (E().roomSpeed != nullptr) speed = E().roomSpeed();
    // With no usable speed, 30 ticks a second is assumed, which also keeps the division below from
    // dividing by zero.
    if (speed <= 0) speed = 30;
    // Above 1000 ticks a second the division gives 0, so a tick is counted as at least 1 ms.
    const int32_t frameMs = std::max(1, 1000 / speed);
    return std::max(1, milliseconds / frameMs);
}

// ---------------------------------------------------------------------------
// Engine

void Audio_Init()
{
    auto& e = E();
    e.engineOn = g_Options.newAudio && !g_Startup.noAudio;
    if (!e.engineOn) return;
    if (e.listener == nullptr) e.listener = std::make_unique<AudioListenerRecord>();
    // Audio_CreateSources sets voiceLimit to the count it is given, so the limit itself goes up by
    // one here.
    Audio_CreateSources(e.voiceLimit + 1);
    alDistanceModel(AL_INVERSE_DISTANCE);
    AudioListenerRecord& l = *e.listener;
    // The listener starts at the origin, looking along positive z with positive y up. These values
    // reach the library with the first tick, through Audio_UpdateListener.
    l.x = l.y = l.z = 0.0f;
    l.lookAtX = 0.0f, l.lookAtY = 0.0f, l.lookAtZ = 1.0f;
    l.upX = 0.0f, l.upY = 1.0f, l.upZ = 0.0f;
    Audio_CheckError("Audio_Init");
}

void Audio_CreateSources(int32_t n)
{
    auto& e = E();
    e.sourceCount = n;
    // The ids start as 0, so if the library creates none, Voice_Source returns 0, which stands for
    // no source.
    e.sources.assign(static_cast<size_t>(n), 0);
    alGenSources(n, e.sources.data());
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("Error creating audio sources %d\n", code);
    // The Ogg player gets as many channels as there are sources, because a voice addresses both
    // with the same sourceIndex.
    COggAudio::Init(n);
    // The pool may grow to one voice per source and no further; Audio_AllocVoice relies on this
    // when it gives a new voice its index.
    e.voiceLimit = n;
    Audio_CheckError("Audio_CreateSources");
}

// Changing the count rebuilds the pool from nothing: every voice is cut off and its id is lost.
void Audio_SetChannelCount(int32_t n)
{
    if (!On()) return;
    auto& e = E();
    n = std::max(n, 2);
    // Past the cap a game would ask the pool for more than memory holds.
    n = std::min(n, kAudioMaxChannels);
    n = n + (n % 4);
    // Asking for the present count leaves everything playing.
    if (n == e.sourceCount) return;
    DebugConsole->Output("Audio setting channel count to %d\n", n);
    // The order matters. The voices stop while their sources and the player still exist, the
    // player shuts down before the sources it plays on are deleted, and the emitters drop their
    // pointers before the voices are freed.
    for (auto& v : e.voices) Voice_Stop(v.get(), true);
    COggAudio::Shutdown();
    for (auto& em : e.emitters)
        if (em != nullptr) em->voices.clear();
    DeleteSources();
    e.voices.clear();
    Audio_CreateSources(n);
}

// One step of the engine: finished Ogg voices are freed, fades and soft stops advance, and gains
// and emitter positions are sent to the library. Much of the control code below only stores a
// value and leaves it to this function to make it heard.
void Audio_Tick()
{
    if (!On()) return;
    auto& e = E();
    const int64_t now = Timing_Time();
    if (!e.ticked) {
        e.ticked = true;
        e.firstTickTime = now;
    }
    e.tickTime = now;
    AL_SetTickTime(now);
    AudioGroups_Update();
    if (e.listener != nullptr) Audio_UpdateListener();
    Audio_CheckError("Audio_Tick Start");

    // The Ogg voices whose channel ended.
    for (auto& v : e.voices)
        if (v->busy && v->playedByOgg && !COggAudio::ChannelBusy(v->sourceIndex)) Voice_Release(v.get());
    // The sweep above comes first, so a channel that ends during this update has its voice
    // released on the next tick.
    COggAudio::Update();

    // Sound fades: a gain stays within 0..1 while it fades.
    for (auto& a : g_AudioAssets.assets) {
        if (a == nullptr || a->gainFadeTicks <= 0) continue;
        // The step is added before clamping, so a fade aimed at 2 stops at 1. The gain itself is
        // what the voices below read through CombinedGain on this same tick.
        a->gain = Clamp01(a->gain + a->gainStep);
        --a->gainFadeTicks;
    }
    RuntimeSounds_Fade();

    for (auto& vp : e.voices) {
        CAudioVoice* v = vp.get();
        if (!v->busy) continue;
        // A soft stop takes effect over ticks. Voice_Stop sets the countdown to 1; the first tick
        // makes it 2, and the second makes it 3 and stops the voice for good. A library voice is
        // released there, which clears the countdown. An Ogg voice keeps 3, and the next tick
        // takes it past 3 and back to 0 if its channel has not ended yet.
        if (v->stopCountdown != 0) {
            const int32_t before = v->stopCountdown++;
            if (before == 2) Voice_Stop(v, true);
            if (v->stopCountdown > 3) v->stopCountdown = 0;
            // Skipping the rest keeps the source muted; the gain update below would make it
            // audible again.
            continue;
        }
        if (v->gainFadeTicks > 0) {
            // A fade that arrives at 0 does not stop the voice, which goes on playing in silence.
            v->gain = Clamp01(v->gain + v->gainStep);
            --v->gainFadeTicks;
        }
        const ALuint source = Voice_Source(v);
        // Sent every tick, whether a fade is running or not. This is how a changed emitter gain or
        // a fading sound reaches the voices.
        if (source != 0) alSourcef(source, AL_GAIN, CombinedGain(v));
    }

    for (auto& em : e.emitters) {
        // A freed emitter is skipped, so voices still counting down on it keep their last
        // position.
        if (em == nullptr || !em->active) continue;
        for (auto& slot : em->voices) {
            CAudioVoice* v = slot;
            if (v == nullptr) continue;
            const CSoundAsset* s = Audio_GetSound(v->soundId);
            const ALuint source = Voice_Source(v);
            bool gone = !v->busy || s == nullptr;
            // Library sources end without telling anyone, so their state is asked for. Ogg voices
            // are left to the channel sweep at the start of the tick. A paused source still counts
            // as alive.
            if (!gone && !s->IsOgg()) {
                const ALint state = SourceState(source);
                gone = state != AL_PLAYING && state != AL_PAUSED;
            }
            if (gone) {
                v->busy = false;
                v->stopCountdown = 0;
                v->stopRequested = false;
                v->emitter = nullptr;
                // The loop holds a reference into the list, so this empties the slot without
                // disturbing the walk.
                slot = nullptr;
                continue;
            }
            // Audio_EmitterPosition and Audio_EmitterVelocity only store their values; here they
            // reach the sources.
            alSource3f(source, AL_POSITION, em->x, em->y, em->z);
            alSource3f(source, AL_VELOCITY, em->vx, em->vy, em->vz);
            const ALenum code = alGetError();
            if (code != AL_NO_ERROR) DebugConsole->Output("Error updating emitter\n");
        }
    }
    RuntimeSounds_TickRecorders();
    RuntimeSounds_TickQueues();
    Audio_CheckError("Audio_Tick End");
}

void Audio_Quit()
{
    auto& e = E();
    // First, and whatever the mode: the game buffers these sounds play are
    // freed right after, whatever their use counts.
    RuntimeSounds_Quit();
    // With the engine off there are no voices or sources to take down.
    if (!On()) {
        e.engineOn = false;
        return;
    }
    // Voices stop first, then the player, then the emitters' pointers and the sources go. Only
    // then are the assets freed, since the library will not delete a buffer a source still holds.
    for (auto& v : e.voices) Voice_Stop(v.get(), true);
    COggAudio::Shutdown();
    for (auto& em : e.emitters)
        if (em != nullptr) em->voices.clear();
    DeleteSources();
    g_AudioAssets.Reset();
    e.voices.clear();
    e.engineOn = false;
}

// ---------------------------------------------------------------------------
// Voices

uint32_t Voice_Source(const CAudioVoice* voice)
{
    // Callers take 0 as no source, which covers a null voice as well as an index outside the
    // created sources.
    if (voice == nullptr || voice->sourceIndex < 0 || static_cast<size_t>(voice->sourceIndex) >= E().sources.size())
        return 0;
    return E().sources[static_cast<size_t>(voice->sourceIndex)];
}

// Finds a voice for a new play, in order of least harm: the voice a queue already has, one that is
// idle or has finished, a new one while the pool may grow, and last a playing one of lower
// priority. Null means none could be had. The voice comes back with its old record, so the caller
// fills it with StartVoiceRecord.
CAudioVoice* Audio_AllocVoice(int32_t soundId, float priority)
{
    if (g_Startup.noAudio) return nullptr;
    auto& e = E();
    const CSoundAsset* sound = Audio_GetSound(soundId);
    const bool ogg = sound != nullptr && sound->IsOgg();
    // A sound queue stays on the voice whose source holds its buffers, so that voice is looked for
    // first, busy or not, unless it is in a soft stop.
    if (Audio_IsQueueId(soundId)) {
        for (auto& v : e.voices)
            if (v->stopCountdown == 0 && v->soundId == soundId) return v.get();
    }
    for (auto& vp : e.voices) {
        CAudioVoice* v = vp.get();
        if (Audio_IsQueueId(v->soundId)) {
            ALint queued = -1;
            alGetSourcei(Voice_Source(v), AL_BUFFERS_QUEUED, &queued);
            // A voice that last served a queue is passed over while buffers are still queued on
            // its source, even if it is not busy.
            if (queued > 0) continue;
        }
        if (!v->busy) return v;
        if (!v->playedByOgg) {
            const ALint state = SourceState(Voice_Source(v));
            // The source ran out by itself. Releasing the voice detaches the old buffer and
            // emitter before the new play takes over.
            if (state == AL_STOPPED || state == AL_INITIAL) {
                Voice_Release(v);
                return v;
            }
        } else if (v->stopRequested && ogg && v->stopCountdown == 0) {
            // An Ogg voice that was told to stop may go straight to another Ogg sound without
            // waiting for its channel to report the end. It only has to leave its emitter, or that
            // emitter would go on steering the new sound.
            if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
            v->emitter = nullptr;
            return v;
        }
    }
    if (static_cast<int32_t>(e.voices.size()) < e.voiceLimit) {
        auto v = std::make_unique<CAudioVoice>();
        v->listenerMask = e.defaultListenerMask;
        // The voice's place in the pool is also the index of its source and of its Ogg channel,
        // and stays so for its whole life.
        v->sourceIndex = static_cast<int32_t>(e.voices.size());
        e.voices.push_back(std::move(v));
        return e.voices.back().get();
    }
    // Each match lowers the threshold, so the lowest priority wins. For a play at 6 against voices
    // at 5, 2 and 8 the threshold goes 6, 5, 2 and the second voice is taken. Equal priority is
    // not enough to take a voice.
    float threshold = priority;
    CAudioVoice* candidate = nullptr;
    for (auto& vp : e.voices) {
        CAudioVoice* v = vp.get();
        // An Ogg voice can be taken for another Ogg sound only.
        if (threshold > v->priority && (!v->playedByOgg || ogg)) {
            candidate = v;
            threshold = v->priority;
        }
    }
    // A hard stop, because the voice is needed at once and cannot wait for the countdown.
    if (candidate != nullptr) Voice_Stop(candidate, true);
    return candidate;
}

// Starts the sound on a voice whose record and source settings the caller has already filled in.
// There are three ways: a queue's source is simply played, an Ogg sound goes to the player, and
// other sounds have their buffer attached to the source. The result is false when nothing could be
// started, for instance when the sound has no buffer.
bool Audio_PlayVoice(CSoundAsset* sound, CAudioVoice* v)
{
    if (g_Startup.noAudio || sound == nullptr || v == nullptr) return false;
    const ALuint source = Voice_Source(v);
    bool started = false;
    if (Audio_IsQueueId(v->soundId)) {
        alSourcePlay(source);
        started = true;
    } else if (sound->IsOgg()) {
        // The path is looked up once and kept with the sound, so later plays skip the search.
        if (sound->streamed && sound->resolvedPath.empty() && LoadSave_BundleFileExists(sound->fileName.c_str()))
            sound->resolvedPath = LoadSave_BundlePath(sound->fileName.c_str());
        v->channelSlot = COggAudio::PlaySound(v->sourceIndex, sound, v->looping, sound->startPosition, v->listenerMask, -1);
        // The player answers -1 when it has no channel to give. The slot is kept because
        // Audio_GetTrackPos needs it to ask for this play's progress.
        started = v->channelSlot != -1;
    } else if (sound->buffer > 0) {
        alSourcei(source, AL_BUFFER, sound->buffer);
        alBufferLabel(static_cast<ALuint>(sound->buffer), sound->fileName.c_str());
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error setting sample buffer\n");
        alSourcei(source, AL_LOOPING, v->looping ? 1 : 0);
        alListenerMask(static_cast<ALuint>(v->listenerMask));
        alSourcePlay(source);
        // After the play, which starts a stopped source from its beginning:
        // set before, the start position would be lost.
        if (sound->startPosition > 0.0f) {
            alSourcef(source, AL_SEC_OFFSET, sound->startPosition);
            Audio_CheckError("set track position offset failed");
        }
        started = true;
    }
    if (started) {
        // Clearing the request matters for a reused Ogg voice: left set, Audio_AllocVoice could
        // hand the voice out again while it plays.
        v->stopRequested = false;
        // Remembers which side plays the voice, since stopping, pausing and the tick's sweep go
        // different ways for each.
        v->playedByOgg = sound->IsOgg();
        v->busy = true;
    } else if (v->emitter != nullptr) {
        // A voice that did not start must not stay in the emitter's list.
        v->emitter->RemoveVoice(v);
        v->emitter = nullptr;
    }
    return started;
}

// A soft stop mutes the voice and leaves the real stop to the tick's countdown. A hard stop acts
// at once, though an Ogg voice still waits for its channel to end before it is released.
void Voice_Stop(CAudioVoice* v, bool hard)
{
    if (g_Startup.noAudio || v == nullptr) return;
    // A queue's voice is let through even when it is not busy, because its buffers still have to
    // be handed back.
    if (!v->busy && !Audio_IsQueueId(v->soundId)) return;
    const ALuint source = Voice_Source(v);
    if (!hard) {
        // A second soft stop does not start the countdown again, so repeated calls cannot keep a
        // voice alive.
        if (v->stopCountdown != 0) return;
        v->stopCountdown = 1;
        v->gain = 0.0f;
        v->priority = kSoftStopPriority;
        // Muted right here, since the tick no longer updates the gain once the countdown runs.
        alSourcef(source, AL_GAIN, 0.0f);
        return;
    }
    v->stopRequested = true;
    // The voice stays busy after this. The tick releases it when the player reports the channel
    // free, or Audio_AllocVoice gives it to another Ogg sound.
    if (SoundIsOgg(v->soundId) && v->playedByOgg) {
        COggAudio::StopSound(v->sourceIndex);
        return;
    }
    alSourceStop(source);
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("Error stopping sound %d error code %d\n", v->soundId, code);
    Voice_Release(v);
}

// Makes a voice free again and breaks its ties to the emitter, the queue's buffers and the source.
// The record keeps its soundId and voiceId, which is why the searches by id also test busy or
// stopCountdown.
void Voice_Release(CAudioVoice* v)
{
    if (v == nullptr) return;
    v->busy = false;
    v->stopCountdown = 0;
    v->stopRequested = false;
    if (v->emitter != nullptr) v->emitter->RemoveVoice(v);
    v->emitter = nullptr;
    const ALuint source = Voice_Source(v);
    // The queue gets its buffers back before the next step, because setting the source's buffer to
    // 0 empties its queue.
    if (Audio_IsQueueId(v->soundId)) Audio_ReturnQueueBuffers(v, v->soundId, true);
    if (source != 0) {
        alSourcei(source, AL_BUFFER, 0);
        alGetError();  // refused while the source still plays
    }
}

void Voice_Pause(CAudioVoice* v)
{
    if (v == nullptr || !v->busy || Audio_GetSound(v->soundId) == nullptr) return;
    // The player pauses its own channel; the source is not touched from here.
    if (v->playedByOgg) return COggAudio::PauseSound(v->sourceIndex);
    const ALuint source = Voice_Source(v);
    // Only a playing source is paused, so one that has already finished is left as it is.
    if (SourceState(source) != AL_PLAYING) return;
    alSourcePause(source);
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("Error pausing sound %d error code %d\n", v->soundId, code);
}

void Voice_Resume(CAudioVoice* v)
{
    if (v == nullptr || !v->busy || Audio_GetSound(v->soundId) == nullptr) return;
    if (v->playedByOgg) return COggAudio::ResumeSound(v->sourceIndex);
    const ALuint source = Voice_Source(v);
    // Playing a source that is already playing would start it again from its beginning, so only a
    // paused one is resumed.
    if (SourceState(source) != AL_PAUSED) return;
    alListenerMask(static_cast<ALuint>(v->listenerMask));
    alSourcePlay(source);
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("Error resuming sound %d error code %d\n", v->soundId, code);
}

// A paused voice counts as playing. For an Ogg sound the busy flag is enough, since the tick
// clears it when the channel ends; a library source may have finished while its voice is still
// marked busy, so its state is asked.
bool Voice_IsPlaying(const CAudioVoice* v)
{
    if (v == nullptr || !v->busy) return false;
    const CSoundAsset* s = Audio_GetSound(v->soundId);
    if (s == nullptr) return false;
    if (s->IsOgg()) return true;
    const ALint state = SourceState(Voice_Source(v));
    return state == AL_PLAYING || state == AL_PAUSED;
}

bool Voice_IsPaused(const CAudioVoice* v)
{
    // Asks the source in both cases, for Ogg voices too.
    return v != nullptr && v->busy && SourceState(Voice_Source(v)) == AL_PAUSED;
}

// A voice in a soft stop is not found, so its id stops working as soon as the stop is asked for.
CAudioVoice* Audio_FindVoice(int32_t voiceId)
{
    for (auto& v : E().voices)
        if (v->busy && v->stopCountdown == 0 && v->voiceId == voiceId) return v.get();
    return nullptr;
}

CAudioVoice* Audio_FindVoiceOfSound(int32_t soundId)
{
    // Unlike the search by voice id, this one also returns a voice that is not busy.
    for (auto& v : E().voices)
        if (v->stopCountdown == 0 && v->soundId == soundId) return v.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Plays

int32_t Audio_PlaySimpleSound(int32_t sound, float priority, int32_t loop)
{
    // The result is the new voice's id, 0 for a sound that does not exist, and -1 when the engine
    // is off, the group is not loaded or no voice is free.
    if (!On()) return -1;
    CSoundAsset* s = Audio_GetSound(sound);
    if (s == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", sound);
        return 0;
    }
    if (!GroupLoaded(s)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(sound), s->group);
        return -1;
    }
    CAudioVoice* v = Audio_AllocVoice(sound, priority);
    if (v == nullptr) return -1;
    const ALuint source = Voice_Source(v);
    // A queue that is already playing is left alone. This has to come before StartVoiceRecord,
    // which would give its voice a new id.
    if (Audio_IsQueueId(sound) && SourceState(source) == AL_PLAYING) return -1;
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error before playing sample %d\n", sound);
    StartVoiceRecord(v, sound, priority, loop >= 1);
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcef(source, AL_GAIN, s->gain);
    alSourcef(source, AL_PITCH, s->pitch);
    // Relative to the listener and at its very place, the sound keeps the same loudness wherever
    // the listener goes.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    Audio_PlayVoice(s, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing simple sound %d\n", sound);
    return v->voiceId;
}

int32_t Audio_PlaySoundAt(int32_t sound, float x, float y, float z, float reference, float maximum, float factor,
                          int32_t loop, float priority)
{
    if (!On()) return -1;
    CSoundAsset* s = Audio_GetSound(sound);
    if (s == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", sound);
        return 0;
    }
    if (!GroupLoaded(s)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(sound), s->group);
        return 0;
    }
    CAudioVoice* v = Audio_AllocVoice(sound, priority);
    if (v == nullptr) return -1;
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample\n");
    StartVoiceRecord(v, sound, priority, loop > 0);
    const ALuint source = Voice_Source(v);
    // The position is a place in the world here. It has to be set again on every play, because the
    // source may last have served a simple sound.
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_GAIN, s->gain);
    alSourcef(source, AL_PITCH, s->pitch);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error setting sample buffer\n");
    alSourcef(source, AL_MAX_DISTANCE, maximum);
    // This is the library's constant, not the game's model number, and is set for this source
    // alone.
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing sample\n");
    alSourcef(source, AL_REFERENCE_DISTANCE, reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    alSource3f(source, AL_POSITION, x, y, z);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating sample position\n");
    Audio_PlayVoice(s, v);
    return v->voiceId;
}

int32_t Audio_PlaySound(int32_t emitter, int32_t sound, int32_t loop, float priority)
{
    if (!On()) return -1;
    auto& e = E();
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample 2 %d\n", sound);
    if (emitter < 0 || static_cast<size_t>(emitter) >= e.emitters.size()) return -1;
    CAudioEmitter* em = e.emitters[static_cast<size_t>(emitter)].get();
    if (em == nullptr || !em->active) {
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitter);
        return -1;
    }
    CSoundAsset* s = Audio_GetSound(sound);
    if (s == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", sound);
        return 0;
    }
    if (!GroupLoaded(s)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(sound), s->group);
        return 0;
    }
    CAudioVoice* v = Audio_AllocVoice(sound, priority);
    if (v == nullptr) return -1;
    StartVoiceRecord(v, sound, priority, loop > 0);
    // After StartVoiceRecord, which would otherwise put the default listener mask back over the
    // emitter's.
    em->AddVoice(v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample %d\n", sound);
    const ALuint source = Voice_Source(v);
    alSourcei(source, AL_SOURCE_RELATIVE, 0);
    alSourcef(source, AL_MAX_DISTANCE, em->maximumDistance);
    alSourcei(source, AL_DISTANCE_MODEL, Audio_GetFalloffModel());
    // The voice's own gain was just set to 1, so this equals what CombinedGain sends on the next
    // tick: a sound at 0.5 on an emitter at 0.5 starts at 0.25.
    alSourcef(source, AL_GAIN, s->gain * em->gain);
    // The tick does not send pitch or falloff, so what is set here holds until one of the setters
    // below changes it.
    alSourcef(source, AL_PITCH, em->pitch * s->pitch);
    alSourcef(source, AL_REFERENCE_DISTANCE, em->referenceDistance);
    alSourcef(source, AL_ROLLOFF_FACTOR, em->falloffFactor);
    alSource3f(source, AL_POSITION, em->x, em->y, em->z);
    alSource3f(source, AL_VELOCITY, em->vx, em->vy, em->vz);
    Audio_PlayVoice(s, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing sample %d\n", sound);
    return v->voiceId;
}

// ---------------------------------------------------------------------------
// Control

void Audio_StopSound(int32_t id)
{
    if (!On()) return;
    // Voice ids and sound ids share one parameter and are told apart by their range. A voice id
    // stops one play, a sound id stops every play of that sound.
    if (Audio_IsVoiceId(id)) {
        for (auto& v : E().voices)
            if (v->busy && v->stopCountdown == 0 && v->voiceId == id) Voice_Stop(v.get(), false);
        return;
    }
    // No test for busy is needed, because Voice_Stop passes over idle voices itself, except those
    // of queues. Voices already told to stop for good are skipped.
    for (auto& v : E().voices)
        if (v->soundId == id && !v->stopRequested) Voice_Stop(v.get(), false);
}

void Audio_StopAll(bool hard)
{
    if (!On()) return;
    for (auto& v : E().voices) Voice_Stop(v.get(), hard);
}

void Audio_PauseSound(int32_t id)
{
    if (!On()) return;
    // An id that no longer names a voice gives null, which Voice_Pause ignores.
    if (Audio_IsVoiceId(id)) return Voice_Pause(Audio_FindVoice(id));
    ForVoicesOfSound(id, Voice_Pause);
}

void Audio_ResumeSound(int32_t id)
{
    if (!On()) return;
    if (Audio_IsVoiceId(id)) {
        // Tests busy alone, so a voice in a soft stop is reached here as well, unlike with
        // Audio_FindVoice.
        for (auto& v : E().voices)
            if (v->busy && v->voiceId == id) Voice_Resume(v.get());
        return;
    }
    ForVoicesOfSound(id, Voice_Resume);
}

void Audio_PauseAll()
{
    if (!On()) return;
    for (auto& v : E().voices)
        if (v->busy) Voice_Pause(v.get());
}

void Audio_ResumeAll()
{
    if (!On()) return;
    for (auto& v : E().voices)
        if (v->busy) Voice_Resume(v.get());
}

bool Audio_IsPlaying(int32_t id)
{
    if (!On()) return false;
    if (Audio_IsVoiceId(id)) return Voice_IsPlaying(Audio_FindVoice(id));
    // One play is enough, paused or not, but a voice in a soft stop no longer counts.
    for (auto& v : E().voices)
        if (v->soundId == id && v->stopCountdown == 0 && Voice_IsPlaying(v.get())) return true;
    return false;
}

bool Audio_IsPaused(int32_t id)
{
    if (!On()) return false;
    if (Audio_IsVoiceId(id)) return Voice_IsPaused(Audio_FindVoice(id));
    for (auto& v : E().voices)
        if (v->soundId == id && Voice_IsPaused(v.get())) return true;
    return false;
}

bool Audio_Exists(int32_t id)
{
    // A voice id exists only as long as its play does; a sound id exists as long as its asset.
    if (Audio_IsVoiceId(id)) return Voice_IsPlaying(Audio_FindVoice(id));
    // Ids in the queue range are accepted without looking them up.
    if (id >= kAudioQueueBase && id < kAudioVoiceIdBase) return true;
    return Audio_GetAsset(id) != nullptr;
}

// ---------------------------------------------------------------------------
// Gain and pitch

void Voice_ApplyGain(CAudioVoice* v)
{
    // A voice in a soft stop has to stay muted, so its gain is not sent.
    if (v == nullptr || !v->busy || v->stopCountdown != 0) return;
    const ALuint source = Voice_Source(v);
    if (source != 0) alSourcef(source, AL_GAIN, CombinedGain(v));
}

void Audio_ApplySoundGain(int32_t soundId)
{
    ForVoicesOfSound(soundId, Voice_ApplyGain);
}

// Sets a gain at once or lets the tick fade to it. At 50 ticks a second, going from 1 to 0.25 in
// 500 ms takes 500 / 20 = 25 ticks of -0.03 each. The first step is heard on the next tick.
void Voice_SetGain(CAudioVoice* v, float gain, int32_t milliseconds)
{
    if (v == nullptr) return;
    if (milliseconds != 0) {
        const int32_t frames = Audio_FadeTicks(milliseconds);
        v->gainStep = (gain - v->gain) / static_cast<float>(frames);
        v->gainFadeTicks = frames;
        return;
    }
    // Setting the gain a voice already has must still end a running fade, or the fade would carry
    // it away again.
    if (gain != v->gain || v->gainFadeTicks > 0) {
        v->gain = gain;
        v->gainFadeTicks = 0;
        v->gainStep = 0.0f;
        Voice_ApplyGain(v);
    }
}

// A voice id changes one play and a sound id the sound itself, which scales all its present and
// later plays. Negative gains become 0.
void Audio_SetSoundGain(int32_t id, float gain, int32_t milliseconds)
{
    if (!On()) return;
    if (gain < 0.0f) gain = 0.0f;
    if (Audio_IsVoiceId(id)) return Voice_SetGain(Audio_FindVoice(id), gain, milliseconds);
    CSoundAsset* s = Audio_GetSound(id);
    if (s == nullptr) return;
    if (milliseconds != 0) {
        const int32_t frames = Audio_FadeTicks(milliseconds);
        s->gainStep = (gain - s->gain) / static_cast<float>(frames);
        s->gainFadeTicks = frames;
        return;
    }
    if (gain != s->gain || s->gainFadeTicks > 0) {
        s->gain = gain;
        s->gainFadeTicks = 0;
        s->gainStep = 0.0f;
        // Sent to the busy voices at once; a fade needs no such call, because the tick sends the
        // gains anyway.
        Audio_ApplySoundGain(id);
    }
}

float Audio_GetGain(int32_t id)
{
    if (!On()) return 0.0f;
    if (Audio_IsVoiceId(id)) {
        const CAudioVoice* v = Audio_FindVoice(id);
        // The voice's own gain, without the sound's or the emitter's share.
        return v != nullptr ? v->gain : 0.0f;
    }
    const CSoundAsset* s = Audio_GetSound(id);
    return s != nullptr ? s->gain.load() : 0.0f;
}

void Audio_SetPitch(int32_t id, float pitch)
{
    if (!On()) return;
    pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
    if (Audio_IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        // A voice's pitch goes to the source as given, and is not multiplied by the sound's or the
        // emitter's.
        alSourcef(Voice_Source(v), AL_PITCH, pitch);
        return;
    }
    CSoundAsset* s = Audio_GetSound(id);
    if (s == nullptr) return;
    s->pitch = pitch;
    // The voices on emitters differ in their factor: a sound pitch of 2 on an emitter at 0.5 plays
    // at 1, and without an emitter at 2.
    ForVoicesOfSound(id, [&](CAudioVoice* v) {
        if (v->stopCountdown != 0) return;
        const float factor = v->emitter != nullptr ? v->emitter->pitch : 1.0f;
        alSourcef(Voice_Source(v), AL_PITCH, pitch * factor);
    });
}

float Audio_GetPitch(int32_t id)
{
    if (!On()) return 1.0f;
    if (Audio_IsVoiceId(id)) {
        const CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr ? v->pitch : 1.0f;
    }
    const CSoundAsset* s = Audio_GetSound(id);
    return s != nullptr ? s->pitch : 1.0f;
}

// ---------------------------------------------------------------------------
// Emitters

CAudioEmitter* Audio_GetEmitter(int32_t index)
{
    // The table has empty slots and freed emitters, so the result may be null or inactive.
    if (!On() || index < 0 || static_cast<size_t>(index) >= E().emitters.size()) return nullptr;
    return E().emitters[static_cast<size_t>(index)].get();
}

// Takes the first free slot and returns its index, so the index of a freed emitter comes back into
// use.
int32_t Audio_CreateEmitter()
{
    if (!On()) return -1;
    auto& table = E().emitters;
    size_t slot = table.size();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == nullptr || !table[i]->active) {
            slot = i;
            break;
        }
    }
    // Grows by eight slots at a time. The emitters are allocated one by one, so the pointers the
    // voices hold stay good when the table moves.
    if (slot == table.size()) table.resize(table.size() + 8);
    if (table[slot] == nullptr) table[slot] = std::make_unique<CAudioEmitter>();
    CAudioEmitter& em = *table[slot];
    // A reused emitter starts from its defaults, with none of the former owner's settings or
    // voices.
    em = CAudioEmitter{};
    em.listenerMask = E().defaultListenerMask;
    em.active = true;
    return static_cast<int32_t>(slot);
}

// The voices are stopped softly and may point at the emitter until they are released, so the
// record stays in the table and is only marked inactive.
void Audio_FreeEmitter(int32_t index)
{
    CAudioEmitter* em = Audio_GetEmitter(index);
    if (em == nullptr) return;
    for (CAudioVoice* v : em->voices)
        if (v != nullptr && v->busy && v->stopCountdown == 0 && Voice_Source(v) != 0) Audio_StopSound(v->voiceId);
    em->active = false;
}

void Audio_EmitterPosition(int32_t index, float x, float y, float z)
{
    if (CAudioEmitter* em = Audio_GetEmitter(index)) em->x = x, em->y = y, em->z = z;
}

void Audio_EmitterVelocity(int32_t index, float vx, float vy, float vz)
{
    if (CAudioEmitter* em = Audio_GetEmitter(index)) em->vx = vx, em->vy = vy, em->vz = vz;
}

void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor)
{
    CAudioEmitter* em = Audio_GetEmitter(index);
    if (em == nullptr) return;
    em->referenceDistance = reference;
    em->maximumDistance = maximum;
    em->falloffFactor = factor;
    // Stored for later plays and also sent to the voices that play now, because the tick does not
    // refresh the falloff.
    for (CAudioVoice* v : em->voices) {
        if (!Voice_IsPlaying(v)) continue;
        const ALuint source = Voice_Source(v);
        alSourcef(source, AL_MAX_DISTANCE, maximum);
        alSourcef(source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating emitter\n");
    }
}

void Audio_EmitterGain(int32_t index, float gain)
{
    CAudioEmitter* em = Audio_GetEmitter(index);
    // A negative gain is ignored and the old one stays. The tick sends the new gain to the voices.
    if (em != nullptr && gain >= 0.0f) em->gain = gain;
}

float Audio_EmitterGetGain(int32_t index)
{
    const CAudioEmitter* em = Audio_GetEmitter(index);
    return em != nullptr ? em->gain : 0.0f;
}

void Audio_EmitterPitch(int32_t index, float pitch)
{
    CAudioEmitter* em = Audio_GetEmitter(index);
    if (em == nullptr || pitch < 0.0f) return;
    em->pitch = pitch;
    // Sent at once, since the tick does not refresh pitch. The product with the sound's pitch is
    // the same one Audio_PlaySound starts with.
    for (CAudioVoice* v : em->voices) {
        if (v == nullptr || !v->busy || v->stopCountdown != 0 || Voice_Source(v) == 0) continue;
        const CSoundAsset* s = Audio_GetSound(v->soundId);
        if (s != nullptr) alSourcef(Voice_Source(v), AL_PITCH, pitch * s->pitch);
    }
}

float Audio_EmitterGetPitch(int32_t index)
{
    const CAudioEmitter* em = Audio_GetEmitter(index);
    return em != nullptr ? em->pitch : 1.0f;
}

void Audio_EmitterSetListenerMask(int32_t index, int32_t mask)
{
    // Voices already playing keep their mask; later plays take this one in AddVoice.
    if (CAudioEmitter* em = Audio_GetEmitter(index)) em->listenerMask = mask;
}

int32_t Audio_EmitterGetListenerMask(int32_t index)
{
    const CAudioEmitter* em = Audio_GetEmitter(index);
    return em != nullptr ? em->listenerMask : 1;
}

// ---------------------------------------------------------------------------
// The listener

void Audio_UpdateListener()
{
    const AudioListenerRecord* l = E().listener.get();
    if (l == nullptr) return;
    // The error is read after each call, so the message names the setting that failed.
    ALenum code;
    alListener3f(AL_POSITION, l->x, l->y, l->z);
    if ((code = alGetError()) != AL_NO_ERROR) DebugConsole->Output("Error setting listener position %d\n", code);
    alListener3f(AL_VELOCITY, l->vx, l->vy, l->vz);
    if ((code = alGetError()) != AL_NO_ERROR) DebugConsole->Output("Error setting listener velocity %d\n", code);
    // OpenAL expects the direction of view first and the up vector after it, in one array of six.
    const float orientation[6] = {l->lookAtX, l->lookAtY, l->lookAtZ, l->upX, l->upY, l->upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    if ((code = alGetError()) != AL_NO_ERROR) DebugConsole->Output("Error setting listener orientation %d\n", code);
}

// There is one listener, number 0; any other is ignored. The values are only stored, and the next
// tick sends them to the library.
void Audio_SetListenerPosition(int32_t listener, float x, float y, float z)
{
    AudioListenerRecord* l = E().listener.get();
    if (!On() || listener != 0 || l == nullptr) return;
    l->x = x, l->y = y, l->z = z;
}

void Audio_SetListenerVelocity(int32_t listener, float vx, float vy, float vz)
{
    AudioListenerRecord* l = E().listener.get();
    if (!On() || listener != 0 || l == nullptr) return;
    l->vx = vx, l->vy = vy, l->vz = vz;
}

void Audio_SetListenerOrientation(int32_t listener, float lookX, float lookY, float lookZ, float upX, float upY,
                                  float upZ)
{
    AudioListenerRecord* l = E().listener.get();
    if (!On() || listener != 0 || l == nullptr) return;
    l->lookAtX = lookX, l->lookAtY = lookY, l->lookAtZ = lookZ;
    l->upX = upX, l->upY = upY, l->upZ = upZ;
}

void Audio_SetMasterGain(int32_t listener, float gain)
{
    AudioListenerRecord* l = E().listener.get();
    if (!On() || listener != 0 || l == nullptr) return;
    if (gain < 0.0f) gain = 0.0f;
    l->gain = gain;
    // Sent right away, because Audio_UpdateListener does not include the gain.
    alListenerf(AL_GAIN, gain);
}

float Audio_GetMasterGain(int32_t listener)
{
    const AudioListenerRecord* l = E().listener.get();
    return On() && listener == 0 && l != nullptr ? l->gain : 0.0f;
}

int32_t Audio_GetListenerData(int32_t listener)
{
    const AudioListenerRecord* l = E().listener.get();
    if (!On() || listener != 0 || l == nullptr) return -1;
    const DsMapPair pairs[] = {{"x", l->x, nullptr},
                               {"y", l->y, nullptr},
                               {"z", l->z, nullptr},
                               {"vx", l->vx, nullptr},
                               {"vy", l->vy, nullptr},
                               {"vz", l->vz, nullptr},
                               {"lookat_x", l->lookAtX, nullptr},
                               {"lookat_y", l->lookAtY, nullptr},
                               {"lookat_z", l->lookAtZ, nullptr},
                               {"up_x", l->upX, nullptr},
                               {"up_y", l->upY, nullptr},
                               {"up_z", l->upZ, nullptr}};
    // The count has to match the pairs above. Each call creates a new map.
    return DsMap_CreateFromPairs(12, pairs);
}

int32_t Audio_GetListenerInfo(int32_t index)
{
    if (!On() || index != 0) return -1;
    // The name is a text entry, given in the third field; the other two are numbers and leave it
    // null.
    const DsMapPair pairs[] = {{"name", 0.0, "default"}, {"mask", 1.0, nullptr}, {"index", 0.0, nullptr}};
    return DsMap_CreateFromPairs(3, pairs);
}

int32_t Audio_GetListenerMask() { return E().defaultListenerMask; }
void Audio_SetListenerMask(int32_t mask)
{
    // Applies to voices and emitters made from now on. Those that exist keep the mask they have.
    if (On()) E().defaultListenerMask = mask;
}

int32_t Audio_SoundGetListenerMask(int32_t voiceId)
{
    const CAudioVoice* v = On() ? Audio_FindVoice(voiceId) : nullptr;
    return v != nullptr ? v->listenerMask : 1;
}

void Audio_SoundSetListenerMask(int32_t voiceId, int32_t mask)
{
    CAudioVoice* v = On() ? Audio_FindVoice(voiceId) : nullptr;
    if (v == nullptr) return;
    // Kept in the record as well, because Voice_Resume hands it to the library again.
    v->listenerMask = mask;
    alSourceListenerMask(Voice_Source(v), static_cast<ALuint>(mask));
}

// ---------------------------------------------------------------------------
// Other

void Audio_SetFalloffModel(int32_t model)
{
    if (!On()) return;
    E().falloffModel = model;
    // The number is an index into kDistanceModels: 4, for example, selects
    // AL_LINEAR_DISTANCE_CLAMPED.
    if (model >= 0 && model <= 6) alDistanceModel(kDistanceModels[model]);
    else DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
}

int32_t Audio_GetFalloffModel()
{
    const int32_t model = E().falloffModel;
    if (model >= 0 && model <= 6) return kDistanceModels[model];
    DebugConsole->Output("Audio falloff is an unknown model\n");
    return -1;
}

float Audio_GetLength(int32_t id)
{
    if (!On()) return -1.0f;
    if (Audio_IsVoiceId(id)) {
        const CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return -1.0f;
        id = v->soundId;
    }
    CSoundAsset* s = Audio_GetSound(id);
    if (s == nullptr) return -1.0f;
    // A negative length means it has not been measured yet. Once found it is stored, so the work
    // below is done once per sound.
    if (s->length >= 0.0f) return s->length;
    if (s->IsOgg()) {
        COggAudio::GetSoundInfo(s);
        return s->length;
    }
    if (s->buffer <= 0) return s->length;
    ALint size = 0, bits = 0, channels = 0, frequency = 0;
    const ALuint b = static_cast<ALuint>(s->buffer);
    alGetBufferi(b, AL_SIZE, &size);
    alGetBufferi(b, AL_BITS, &bits);
    alGetBufferi(b, AL_CHANNELS, &channels);
    alGetBufferi(b, AL_FREQUENCY, &frequency);
    // Guards the divisions below: no channels, no frequency or fewer than 8 bits would make a
    // divisor 0.
    if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
    // A frame is one sample for each channel. 176400 bytes of 16-bit stereo are 176400 / 2 / 2 =
    // 44100 frames, which last one second at 44100 Hz.
    const int32_t frames = size / channels / (bits / 8);
    s->length = static_cast<float>(frames) / static_cast<float>(frequency);
    return s->length;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (!On()) return;
    // A place that is not a number is refused; one past the end is the
    // player's or the library's to bound.
    if (std::isnan(seconds)) return;
    if (seconds < 0.0f) seconds = 0.0f;
    if (Audio_IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        // The player streams the data itself, so it has to do the seeking; an offset on the source
        // would only move within what is queued.
        if (SoundIsOgg(v->soundId)) return COggAudio::SetPosition(v->sourceIndex, seconds);
        if (Voice_IsPlaying(v)) {
            alSourcef(Voice_Source(v), AL_SEC_OFFSET, seconds);
            Audio_CheckError("Set track position failed");
        }
        return;
    }
    if (Audio_IsQueueId(id)) {
        DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    CSoundAsset* s = Audio_GetSound(id);
    // For a sound this sets where later plays begin. A place at or past the end is ignored, and so
    // is any place when the length is unknown, as -1 is below every position.
    if (s != nullptr && seconds < Audio_GetLength(id)) s->startPosition = seconds;
}

// For a voice or a queue, the place it has reached, in seconds; for a sound, where its plays
// begin.
float Audio_GetTrackPos(int32_t id)
{
    if (!On()) return 0.0f;
    const CAudioVoice* v = nullptr;
    if (Audio_IsVoiceId(id)) {
        v = Audio_FindVoice(id);
    } else if (Audio_IsQueueId(id)) {
        v = Audio_FindVoiceOfSound(id);
    } else {
        const CSoundAsset* s = Audio_GetSound(id);
        return s != nullptr ? s->startPosition : 0.0f;
    }
    if (v == nullptr) return 0.0f;
    CSoundAsset* s = Audio_GetSound(v->soundId);
    const ALuint source = Voice_Source(v);
    float position = 0.0f;
    if (s == nullptr || !s->IsOgg()) {
        alGetSourcef(source, AL_SEC_OFFSET, &position);
        return position;
    }
    // The channel is on its way out, so its progress no longer counts.
    if (v->stopRequested) return 0.0f;
    // The sample rate turns frames into seconds, so it has to be known first.
    if (s->sampleRate == 0) COggAudio::GetSoundInfo(s);
    // The buffers the source played through: those the player refilled and
    // those it has not unqueued yet, read together with the offset into the
    // one playing.
    int32_t buffers = 0;
    ALint offset = 0;
    float start = 0.0f;
    const bool channel = COggAudio::ChannelProgress(v->sourceIndex, v->channelSlot, &buffers, &offset, &start);
    Audio_CheckError("Audio_GetTrackPos");
    if (!channel || s->sampleRate <= 0) return 0.0f;
    const int32_t channels = std::max(1, s->channels);
    // A full buffer is 16384 bytes of 16-bit samples, which in stereo is 16384 / 4 = 4096 frames.
    // Ten buffers and an offset of 1000 make 41960 frames, about 0.95 s at 44100 Hz. The 64-bit
    // product does not overflow on long plays.
    const int64_t frames = static_cast<int64_t>(buffers) * (16384 / (channels * 2)) + offset;
    position = static_cast<float>(frames) / static_cast<float>(s->sampleRate) + start;
    const float length = s->length;
    // The count runs on through the repeats, so a looping voice is wrapped: 23 s into a 10 s sound
    // reads as 3 s. Without looping it is held at the end.
    if (length > 0.0f && position > length) position = v->looping ? std::fmod(position, length) : length;
    return position;
}

const char* Audio_GetDeviceName() { return "default"; }

// Voices in a soft stop still count as busy, so a group is not idle until they have been released.
bool AudioGroup_IsIdle(int32_t group)
{
    for (auto& v : E().voices) {
        if (!v->busy) continue;
        const CSoundAsset* s = Audio_GetSound(v->soundId);
        if (s != nullptr && s->group == group) return false;
    }
    return true;
}

void AudioGroup_StopAll(int32_t group)
{
    for (auto& v : E().voices) {
        if (!v->busy) continue;
        const CSoundAsset* s = Audio_GetSound(v->soundId);
        // Soft stops need a few ticks, so AudioGroup_IsIdle does not turn true right after this
        // call if voices of the group were playing.
        if (s != nullptr && s->group == group) Voice_Stop(v.get(), false);
    }
}
