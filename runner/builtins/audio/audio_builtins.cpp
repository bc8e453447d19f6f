/*
 * Connects the sound_*, cd_*, MCI_command and audio_* script functions to the legacy sound code
 * and the audio engine. InitSoundFunctions registers the rows of kRows; a script's call then
 * reaches a row's function, which reads its arguments by position, calls the code that does the
 * work and writes any answer into result. Legacy sounds act only while LegacyOff is false, and
 * engine functions, apart from stopping a recording, only while NoAudio is false. A call held back
 * this way leaves result untouched. No state is kept here: it lives in the sound records,
 * g_SoundHardware and the engine.
 */
#include "runner/builtins/audio/audio_builtins.h"

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/audio_groups.h"
#include "runner/audio/legacy_sound.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/game_options.h"
#include "runner/gamefile/startup_settings.h"

namespace {

using Args = RValue*;
using builtin::SetReal;
using builtin::SetText;

// Gives a builtin the signature the table expects. The two instances and the argument count are
// unnamed and so out of a body's reach: bodies read fixed positions, and the count in a function's
// kRows entry has to cover the highest one. F_AudioPlaySoundAt reads positions 0 to 8 and is
// registered with 9.
#define SOUND_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, int, [[maybe_unused]] Args args)

// Tested anew at each call rather than once at registration, so the functions are registered
// whether or not audio is off.
bool NoAudio() { return g_Startup.noAudio; }

// ---------------------------------------------------------------------------
// Legacy sounds: nothing while the audio engine plays the game's sounds or
// under "-noaudio".

bool LegacyOff() { return g_Options.newAudio || g_Startup.noAudio; }

// The record of a valid index, prepared; null (reported) for an invalid one.
CSound* LegacySound(int32_t index)
{
    CSound* sound = Sound_Data(index);
    if (sound == nullptr) {
        Error_Report("Sound does not exist.", false);
        return nullptr;
    }
    // A negative slot means the sound has not been prepared yet, so the work is put off until a
    // builtin first needs the sound. The slot may still be negative afterwards, which is why
    // callers test it again before they fade.
    if (sound->m_HardwareSlot < 0) sound->Prepare();
    return sound;
}

void LegacyPlay(int32_t index, bool loop)
{
    if (LegacyOff()) return;
    const CSound* sound = LegacySound(index);
    if (sound == nullptr) return;
    // The sound's volume applies from the play's first block; the one-tick
    // fade after it brings the sound's other sources still playing to it.
    Sound_SetVolumeNow(sound->m_HardwareSlot, static_cast<float>(sound->m_Volume));
    Sound_Play(sound->m_FileName.c_str(), sound->m_HardwareSlot, loop);
    // Tested after the play, because preparing the sound does not guarantee a slot and a fade
    // needs one.
    if (sound->m_HardwareSlot >= 0) Sound_Fade(sound->m_HardwareSlot, static_cast<float>(sound->m_Volume), 1);
}

// Goes through the function that other code can call directly, so a script's sound_play and a
// direct call take the same path. Looping has no such function and calls LegacyPlay itself.
SOUND_BUILTIN(F_SoundPlay) { ZVTESL_sound_play(Arg_GetInt32(args, 0)); }
SOUND_BUILTIN(F_SoundLoop) { LegacyPlay(Arg_GetInt32(args, 0), true); }
SOUND_BUILTIN(F_SoundStop) { ZVTESL_sound_stop(Arg_GetInt32(args, 0)); }

SOUND_BUILTIN(F_SoundStopAll)
{
    if (!LegacyOff()) Sound_StopAll();
}

SOUND_BUILTIN(F_SoundIsPlaying)
{
    if (LegacyOff()) return;
    const CSound* sound = LegacySound(Arg_GetInt32(args, 0));
    // A missing sound counts as not playing: LegacySound has reported it, and the script still
    // gets 0.
    const bool playing = sound != nullptr && Sound_IsPlaying(sound->m_FileName.c_str(), sound->m_HardwareSlot);
    SetReal(&result, playing ? 1.0 : 0.0);
}

// Changes the sound for good: the new volume is kept in the record, where LegacyPlay picks it up
// for later plays, and is also faded in on the slot for whatever is playing now.
SOUND_BUILTIN(F_SoundVolume)
{
    if (LegacyOff()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    // Both arguments are read before the sound is looked up, so a wrong kind of argument is
    // noticed ahead of a missing sound.
    const double volume = Arg_GetReal(args, 1);
    CSound* sound = LegacySound(index);
    if (sound == nullptr) return;
    // Stored even when the sound has no slot, so that the volume holds once it can be played.
    sound->m_Volume = volume;
    if (sound->m_HardwareSlot >= 0) Sound_Fade(sound->m_HardwareSlot, static_cast<float>(volume), 1);
}

// Unlike F_SoundVolume this leaves m_Volume alone. The fade affects the slot as it is now, and the
// next LegacyPlay starts again from the volume in the record: a sound with volume 1 faded to 0 is
// played at 1 the next time.
SOUND_BUILTIN(F_SoundFade)
{
    if (LegacyOff()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    const double volume = Arg_GetReal(args, 1);
    const int32_t ms = Arg_GetInt32(args, 2);
    const CSound* sound = LegacySound(index);
    if (sound != nullptr && sound->m_HardwareSlot >= 0)
        Sound_Fade(sound->m_HardwareSlot, static_cast<float>(volume), ms);
}

SOUND_BUILTIN(F_SoundGlobalVolume)
{
    if (LegacyOff()) return;
    // Only the shared value is set here; no slot is touched and no fade is started.
    g_SoundHardware.masterVolume = Arg_GetFloat(args, 0);
}

SOUND_BUILTIN(F_SoundBackgroundTempo)
{
    if (LegacyOff()) return;
    // The value is dropped. The read remains so that an argument of the wrong kind is treated as
    // in the other legacy functions.
    Arg_GetReal(args, 0);
}

SOUND_BUILTIN(F_SoundSetSearchDirectory)
{
    if (LegacyOff()) return;
    // As with the tempo, the text is read for its check and not kept.
    Arg_GetString(args, 0);
}

// The builtins of no effect: the arguments are read (their kinds checked)
// as an int sound and then `kinds` ('r' real, 'i' int), and the sound is
// checked.
template <char... kinds>
SOUND_BUILTIN(F_SoundNoEffect)
{
    if (LegacyOff()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    // Argument 0 was the sound, so the listed kinds start at 1. The fold over the comma operator
    // runs from left to right, which makes the repeated i++ well defined: for <'i', 'i'> it reads
    // argument 1 and then argument 2, matching the 3 arguments in the table.
    int i = 1;
    ((kinds == 'i' ? static_cast<void>(Arg_GetInt32(args, i++)) : static_cast<void>(Arg_GetReal(args, i++))), ...);
    // Called for what it does on the way, reporting a missing sound and preparing one that is not
    // ready. The record itself is not needed.
    LegacySound(index);
}

// ---------------------------------------------------------------------------
// CD and MCI

SOUND_BUILTIN(F_CdTrackLength)
{
    // The track number is read for its check only; the length is 0 whichever track is asked for.
    Arg_GetInt32(args, 0);
    SetReal(&result, 0.0);
}

SOUND_BUILTIN(F_MciCommand) { SetText(&result, ""); }

// ---------------------------------------------------------------------------
// The audio engine. Under "-noaudio" every one returns at once and leaves
// the result as the call preset it.

#define AUDIO_BUILTIN(name)                                                                                          \
    void name##_Body(RValue& result, Args args);                                                                    \
    SOUND_BUILTIN(name)                                                                                              \
    {                                                                                                                \
        if (!NoAudio()) name##_Body(result, args);                                                                   \
    }                                                                                                                \
    void name##_Body([[maybe_unused]] RValue& result, [[maybe_unused]] Args args)

// Reads a double and narrows it to the float the engine takes. Whole numbers are exact up to
// 16777216; 16777217 comes out as 16777216, so positions very far from the origin lose their fine
// steps.
float F(Args args, int i) { return static_cast<float>(Arg_GetReal(args, i)); }
int32_t I(Args args, int i) { return Arg_GetInt32(args, i); }
void Real(RValue& result, double value) { SetReal(&result, value); }
// Scripts receive truth values as the numbers 1 and 0.
void Bool(RValue& result, bool value) { SetReal(&result, value ? 1.0 : 0.0); }

// The functions without "set" in their name act on listener 0. Their counterparts further down
// take the listener's index as argument 0, which moves the other arguments up by one.
AUDIO_BUILTIN(F_AudioListenerPosition) { Audio_SetListenerPosition(0, F(args, 0), F(args, 1), F(args, 2)); }
AUDIO_BUILTIN(F_AudioListenerVelocity) { Audio_SetListenerVelocity(0, F(args, 0), F(args, 1), F(args, 2)); }
AUDIO_BUILTIN(F_AudioListenerOrientation)
{
    Audio_SetListenerOrientation(0, F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
AUDIO_BUILTIN(F_AudioEmitterPosition) { Audio_EmitterPosition(I(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
AUDIO_BUILTIN(F_AudioEmitterVelocity) { Audio_EmitterVelocity(I(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
// This reports whether the engine is running, not whether a sound can be heard. Under "-noaudio"
// the body is not reached, and the script sees the preset result instead of a 0 written here.
AUDIO_BUILTIN(F_AudioSystem) { Real(result, g_AudioEngine.engineOn ? 1.0 : 0.0); }
AUDIO_BUILTIN(F_AudioEmitterCreate) { Real(result, Audio_CreateEmitter()); }
AUDIO_BUILTIN(F_AudioEmitterFree) { Audio_FreeEmitter(I(args, 0)); }
AUDIO_BUILTIN(F_AudioPlaySound)
{
    // The arguments are read into locals first because C++ leaves the order in which a call's
    // arguments are evaluated open. Only the last read stays inside the call, when the others are
    // already done, so wrong arguments are noticed in the script's order. Other functions below do
    // the same.
    const int32_t sound = I(args, 0);
    const float priority = F(args, 1);
    Real(result, Audio_PlaySimpleSound(sound, priority, I(args, 2)));
}
AUDIO_BUILTIN(F_AudioPlaySoundOn)
{
    // The emitter comes first here, so the sound is argument 1 and not argument 0 as in the other
    // two play functions.
    const int32_t emitter = I(args, 0);
    const int32_t sound = I(args, 1);
    const int32_t loop = I(args, 2);
    Real(result, Audio_PlaySound(emitter, sound, loop, F(args, 3)));
}
AUDIO_BUILTIN(F_AudioPlaySoundAt)
{
    const int32_t sound = I(args, 0);
    // Declarators separated by commas are evaluated in the order written, so these lines read
    // arguments 1 to 6 in sequence, first the position and then the three falloff values.
    const float x = F(args, 1), y = F(args, 2), z = F(args, 3);
    const float reference = F(args, 4), maximum = F(args, 5), factor = F(args, 6);
    const int32_t loop = I(args, 7);
    Real(result, Audio_PlaySoundAt(sound, x, y, z, reference, maximum, factor, loop, F(args, 8)));
}
AUDIO_BUILTIN(F_AudioFalloffSetModel) { Audio_SetFalloffModel(I(args, 0)); }
AUDIO_BUILTIN(F_AudioStopSound) { Audio_StopSound(I(args, 0)); }
AUDIO_BUILTIN(F_AudioPauseSound) { Audio_PauseSound(I(args, 0)); }
AUDIO_BUILTIN(F_AudioResumeSound) { Audio_ResumeSound(I(args, 0)); }
AUDIO_BUILTIN(F_AudioPauseAll) { Audio_PauseAll(); }
AUDIO_BUILTIN(F_AudioResumeAll) { Audio_ResumeAll(); }
AUDIO_BUILTIN(F_AudioIsPlaying) { Bool(result, Audio_IsPlaying(I(args, 0))); }
AUDIO_BUILTIN(F_AudioIsPaused) { Bool(result, Audio_IsPaused(I(args, 0))); }
AUDIO_BUILTIN(F_AudioExists) { Bool(result, Audio_Exists(I(args, 0))); }
// Sets the gain of listener 0; F_AudioSetMasterGain does the same for a listener the script names.
AUDIO_BUILTIN(F_AudioMasterGain) { Audio_SetMasterGain(0, F(args, 0)); }

// The emitter of an index that is in the table, present and active.
const CAudioEmitter* ActiveEmitter(int32_t index)
{
    // An emitter can still be in the table without being active, so finding it is not enough for
    // audio_emitter_exists to answer 1.
    const CAudioEmitter* e = Audio_GetEmitter(index);
    return e != nullptr && e->active ? e : nullptr;
}

AUDIO_BUILTIN(F_AudioEmitterExists) { Bool(result, ActiveEmitter(I(args, 0)) != nullptr); }
AUDIO_BUILTIN(F_AudioGetType)
{
    // The answer has three values: -1 when the id names no sound, 1 for a streamed sound and 0 for
    // one that is not. A script that tests it as a plain truth value must allow for the -1.
    const CSoundAsset* s = Audio_GetSound(I(args, 0));
    Real(result, s == nullptr ? -1.0 : (s->streamed ? 1.0 : 0.0));
}
AUDIO_BUILTIN(F_AudioEmitterGain) { Audio_EmitterGain(I(args, 0), F(args, 1)); }
AUDIO_BUILTIN(F_AudioEmitterPitch) { Audio_EmitterPitch(I(args, 0), F(args, 1)); }
AUDIO_BUILTIN(F_AudioEmitterFalloff) { Audio_EmitterFalloff(I(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
AUDIO_BUILTIN(F_AudioChannelNum) { Audio_SetChannelCount(I(args, 0)); }

// The old music functions stay registered so that games which call them keep running. They print a
// line and do nothing else: their arguments are not read, and only the query further down writes a
// result.
AUDIO_BUILTIN(F_AudioPlayMusic) { DebugConsole->Output("audio_play_music :: deprecated function\n"); }
AUDIO_BUILTIN(F_AudioStopMusic) { DebugConsole->Output("audio_stop_music :: deprecated function\n"); }
AUDIO_BUILTIN(F_AudioPauseMusic) { DebugConsole->Output("audio_pause_music :: deprecated function\n"); }
AUDIO_BUILTIN(F_AudioResumeMusic) { DebugConsole->Output("audio_resume_music :: deprecated function\n"); }
AUDIO_BUILTIN(F_AudioMusicGain) { DebugConsole->Output("audio_music_gain :: deprecated function\n"); }
AUDIO_BUILTIN(F_AudioMusicIsPlaying)
{
    DebugConsole->Output("audio_music_is_playing :: deprecated function\n");
    // A query needs a definite answer, so it says that no music is playing.
    Real(result, 0.0);
}

AUDIO_BUILTIN(F_AudioSoundGain)
{
    // The id and the gain are read ahead of the call to keep the reading order fixed; the third
    // argument is read last, inside it.
    const int32_t id = I(args, 0);
    const float gain = Arg_GetFloat(args, 1);
    Audio_SetSoundGain(id, gain, I(args, 2));
}
AUDIO_BUILTIN(F_AudioSoundPitch)
{
    const int32_t id = I(args, 0);
    Audio_SetPitch(id, Arg_GetFloat(args, 1));
}
AUDIO_BUILTIN(F_AudioStopAll) { Audio_StopAll(false); }
AUDIO_BUILTIN(F_AudioSoundLength) { Real(result, Audio_GetLength(I(args, 0))); }
AUDIO_BUILTIN(F_AudioEmitterGetGain) { Real(result, Audio_EmitterGetGain(I(args, 0))); }
AUDIO_BUILTIN(F_AudioEmitterGetPitch) { Real(result, Audio_EmitterGetPitch(I(args, 0))); }

// A component of an emitter's position or velocity; 0 when invalid.
template <float CAudioEmitter::*member>
SOUND_BUILTIN(F_AudioEmitterGet)
{
    // The test is written out because AUDIO_BUILTIN cannot make a template: it expands to several
    // functions, and the template line would apply only to the first.
    if (NoAudio()) return;
    // Looks the emitter up without the active test of ActiveEmitter, so an emitter that is in the
    // table but inactive gives its stored values while audio_emitter_exists answers 0 for it.
    const CAudioEmitter* e = Audio_GetEmitter(I(args, 0));
    // The member to read is fixed at compile time by the row in kRows, so one body serves six
    // functions: audio_emitter_get_x is made with &CAudioEmitter::x and reads e->x.
    Real(result, e != nullptr ? e->*member : 0.0);
}

AUDIO_BUILTIN(F_AudioListenerSetPosition)
{
    // Argument 0 is the listener's index, so the coordinates are arguments 1 to 3, one place later
    // than in F_AudioListenerPosition.
    Audio_SetListenerPosition(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
AUDIO_BUILTIN(F_AudioListenerSetVelocity)
{
    Audio_SetListenerVelocity(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
AUDIO_BUILTIN(F_AudioListenerSetOrientation)
{
    // The index and six components, 7 arguments in all, against 6 for the form that is fixed to
    // listener 0.
    Audio_SetListenerOrientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                 F(args, 6));
}
AUDIO_BUILTIN(F_AudioListenerGetData) { Real(result, Audio_GetListenerData(I(args, 0))); }
AUDIO_BUILTIN(F_AudioSetMasterGain) { Audio_SetMasterGain(I(args, 0), F(args, 1)); }
AUDIO_BUILTIN(F_AudioGetMasterGain) { Real(result, Audio_GetMasterGain(I(args, 0))); }
AUDIO_BUILTIN(F_AudioSoundGetGain) { Real(result, Audio_GetGain(I(args, 0))); }
AUDIO_BUILTIN(F_AudioSoundGetPitch) { Real(result, Audio_GetPitch(I(args, 0))); }
AUDIO_BUILTIN(F_AudioGetName) { SetText(&result, Audio_GetName(I(args, 0))); }
AUDIO_BUILTIN(F_AudioSoundSetTrackPosition)
{
    const int32_t id = I(args, 0);
    // The position goes through as a float, so far into a very long sound it can only be set in
    // coarser steps.
    Audio_SetTrackPos(id, Arg_GetFloat(args, 1));
}
AUDIO_BUILTIN(F_AudioSoundGetTrackPosition) { Real(result, Audio_GetTrackPos(I(args, 0))); }

// Audio groups.

AUDIO_BUILTIN(F_AudioGroupLoad) { Bool(result, AudioGroup_StartLoad(I(args, 0))); }
AUDIO_BUILTIN(F_AudioGroupUnload) { Bool(result, AudioGroup_Unload(I(args, 0))); }
AUDIO_BUILTIN(F_AudioGroupIsLoaded) { Bool(result, AudioGroup_IsLoaded(I(args, 0))); }
AUDIO_BUILTIN(F_AudioGroupLoadProgress) { Real(result, AudioGroup_GetProgress(I(args, 0))); }
AUDIO_BUILTIN(F_AudioGroupName)
{
    const CAudioGroup* g = AudioGroup_Find(I(args, 0));
    // An unknown group gives a text, not an error, so a script can tell it by comparing the name
    // with "<undefined>".
    SetText(&result, g != nullptr ? g->name.c_str() : "<undefined>");
}
AUDIO_BUILTIN(F_AudioGroupStopAll) { AudioGroup_StopAll(I(args, 0)); }
AUDIO_BUILTIN(F_AudioGroupSetGain)
{
    const int32_t group = I(args, 0);
    const float gain = Arg_GetFloat(args, 1);
    AudioGroup_SetGain(group, gain, I(args, 2));
}

// Buffer sounds, queues and recording.

AUDIO_BUILTIN(F_AudioCreateBufferSound)
{
    // Six arguments are read in order, five into locals and the layout in the call. The result is
    // an id from 100000 up, or -1 when the request is refused. The sound uses the game buffer's
    // bytes in place, so changes the game makes to that range afterwards reach the sound as well.
    const int32_t buffer = I(args, 0), format = I(args, 1), rate = I(args, 2);
    const int32_t offset = I(args, 3), length = I(args, 4);
    Real(result, Audio_CreateBufferSound(buffer, format, rate, offset, length, I(args, 5)));
}
// Gives 1 when a sound was freed and 0 when the id names no buffer sound, so freeing the same id
// twice in a row does no harm.
AUDIO_BUILTIN(F_AudioFreeBufferSound) { Real(result, Audio_FreeBufferSound(I(args, 0))); }
AUDIO_BUILTIN(F_AudioCreatePlayQueue)
{
    // The result is a queue id from 200000 up, or -1 for a format or layout that is not supported.
    // The rate is clamped and not refused.
    const int32_t format = I(args, 0), rate = I(args, 1);
    Real(result, Audio_CreatePlayQueue(format, rate, I(args, 2)));
}
// Buffers still waiting in the queue come back to the game through playback events with
// queue_shutdown set to 1, so a script should expect events for a queue it has just freed.
AUDIO_BUILTIN(F_AudioFreePlayQueue) { Real(result, Audio_FreePlayQueue(I(args, 0))); }
AUDIO_BUILTIN(F_AudioQueueSound)
{
    const int32_t queue = I(args, 0), buffer = I(args, 1), offset = I(args, 2);
    // The result is the id of the voice the queue plays on, not an id for the piece of data just
    // added, or -1 on failure. Further pieces give the same id for as long as the queue keeps its
    // voice.
    Real(result, Audio_QueueSound(queue, buffer, offset, I(args, 3)));
}
AUDIO_BUILTIN(F_AudioStartRecording) { Real(result, Audio_StartRecording(I(args, 0))); }
// Also under "-noaudio": a recorder made before must be stoppable.
SOUND_BUILTIN(F_AudioStopRecording) { Real(result, Audio_StopRecording(I(args, 0))); }
AUDIO_BUILTIN(F_AudioGetRecorderCount) { Real(result, Audio_GetRecorderCount()); }
AUDIO_BUILTIN(F_AudioGetRecorderInfo) { Real(result, Audio_GetRecorderInfo(I(args, 0))); }

// Listener masks, sync groups, streams and debug.

AUDIO_BUILTIN(F_AudioSoundGetListenerMask) { Real(result, Audio_SoundGetListenerMask(I(args, 0))); }
AUDIO_BUILTIN(F_AudioSoundSetListenerMask)
{
    // Read ahead of the call so that the voice is converted before the mask.
    const int32_t voice = I(args, 0);
    Audio_SoundSetListenerMask(voice, I(args, 1));
}
AUDIO_BUILTIN(F_AudioEmitterGetListenerMask) { Real(result, Audio_EmitterGetListenerMask(I(args, 0))); }
AUDIO_BUILTIN(F_AudioEmitterSetListenerMask)
{
    const int32_t emitter = I(args, 0);
    Audio_EmitterSetListenerMask(emitter, I(args, 1));
}
AUDIO_BUILTIN(F_AudioGetListenerMask) { Real(result, Audio_GetListenerMask()); }
AUDIO_BUILTIN(F_AudioSetListenerMask) { Audio_SetListenerMask(I(args, 0)); }
AUDIO_BUILTIN(F_AudioGetListenerInfo) { Real(result, Audio_GetListenerInfo(I(args, 0))); }
// A fixed answer: scripts are told of one listener whatever the engine holds, although other
// functions accept a listener index.
AUDIO_BUILTIN(F_AudioGetListenerCount) { Real(result, 1.0); }
AUDIO_BUILTIN(F_AudioCreateSyncGroup) { Real(result, Audio_CreateSyncGroup(I(args, 0))); }
AUDIO_BUILTIN(F_AudioDestroySyncGroup) { Audio_DestroySyncGroup(I(args, 0)); }
AUDIO_BUILTIN(F_AudioPlayInSyncGroup)
{
    // The group is converted before the sound, in the order the script passed them.
    const int32_t group = I(args, 0);
    Real(result, Audio_PlayInSyncGroup(group, I(args, 1)));
}
AUDIO_BUILTIN(F_AudioStartSyncGroup) { Audio_StartSyncGroup(I(args, 0)); }
AUDIO_BUILTIN(F_AudioPauseSyncGroup) { Audio_PauseSyncGroup(I(args, 0)); }
AUDIO_BUILTIN(F_AudioResumeSyncGroup) { Audio_ResumeSyncGroup(I(args, 0)); }
AUDIO_BUILTIN(F_AudioStopSyncGroup) { Audio_StopSyncGroup(I(args, 0)); }
AUDIO_BUILTIN(F_AudioSyncGroupGetTrackPos) { Real(result, Audio_GetSyncGroupTrackPos(I(args, 0))); }
AUDIO_BUILTIN(F_AudioSyncGroupDebug) { Audio_SyncGroupDebug(I(args, 0)); }
AUDIO_BUILTIN(F_AudioSyncGroupIsPlaying) { Bool(result, Audio_SyncGroupIsPlaying(I(args, 0))); }
AUDIO_BUILTIN(F_AudioCreateStream) { Real(result, Audio_CreateStream(Arg_GetString(args, 0))); }
AUDIO_BUILTIN(F_AudioDestroyStream) { Real(result, Audio_DestroyStream(I(args, 0))); }
// Any number above 0 switches the debug display on; 0 and negative numbers switch it off.
AUDIO_BUILTIN(F_AudioDebug) { Audio_Debug(I(args, 0) > 0); }

// The four 3D-sound builtins also return at once under "-noaudio" (as the
// legacy rule already has them do).
const BuiltinRow kRows[] = {
    // Legacy sounds.
    {"sound_play", F_SoundPlay, 1, false},
    {"sound_loop", F_SoundLoop, 1, false},
    {"sound_stop", F_SoundStop, 1, false},
    {"sound_stop_all", F_SoundStopAll, 0, false},
    {"sound_isplaying", F_SoundIsPlaying, 1, false},
    {"sound_volume", F_SoundVolume, 2, false},
    {"sound_fade", F_SoundFade, 3, false},
    {"sound_pan", F_SoundNoEffect<'r'>, 2, false},
    {"sound_background_tempo", F_SoundBackgroundTempo, 1, false},
    {"sound_global_volume", F_SoundGlobalVolume, 1, false},
    {"sound_set_search_directory", F_SoundSetSearchDirectory, 1, false},
    {"sound_effect_set", F_SoundNoEffect<'i'>, 2, true},
    {"sound_effect_chorus", F_SoundNoEffect<'r', 'r', 'r', 'r', 'i', 'r', 'i'>, 8, true},
    {"sound_effect_compressor", F_SoundNoEffect<'r', 'r', 'r', 'r', 'r', 'r'>, 7, true},
    {"sound_effect_echo", F_SoundNoEffect<'r', 'r', 'r', 'r', 'i'>, 6, true},
    {"sound_effect_flanger", F_SoundNoEffect<'r', 'r', 'r', 'r', 'i', 'r', 'i'>, 8, true},
    {"sound_effect_gargle", F_SoundNoEffect<'i', 'i'>, 3, true},
    {"sound_effect_equalizer", F_SoundNoEffect<'r', 'r', 'r'>, 4, true},
    {"sound_effect_reverb", F_SoundNoEffect<'r', 'r', 'r', 'r'>, 5, true},
    {"sound_3d_set_sound_position", F_SoundNoEffect<'r', 'r', 'r'>, 4, true},
    {"sound_3d_set_sound_velocity", F_SoundNoEffect<'r', 'r', 'r'>, 4, true},
    {"sound_3d_set_sound_distance", F_SoundNoEffect<'r', 'r'>, 3, true},
    {"sound_3d_set_sound_cone", F_SoundNoEffect<'r', 'r', 'r', 'i', 'i', 'r'>, 7, true},
    // CD and MCI.
    {"cd_init", Builtin_Nop, 0, true},
    {"cd_present", Builtin_ReturnOne, 0, true},
    {"cd_number", Builtin_ReturnZero, 0, true},
    {"cd_playing", Builtin_ReturnZero, 0, true},
    {"cd_paused", Builtin_ReturnZero, 0, true},
    {"cd_track", Builtin_ReturnZero, 0, true},
    {"cd_length", Builtin_ReturnZero, 0, true},
    {"cd_track_length", F_CdTrackLength, 1, true},
    {"cd_position", Builtin_ReturnZero, 0, true},
    {"cd_track_position", Builtin_ReturnZero, 0, true},
    {"cd_play", Builtin_NopTwoArgs, 2, true},
    {"cd_stop", Builtin_Nop, 0, true},
    {"cd_pause", Builtin_Nop, 0, true},
    {"cd_resume", Builtin_Nop, 0, true},
    {"cd_set_position", Builtin_NopOneArg, 1, true},
    {"cd_set_track_position", Builtin_NopOneArg, 1, true},
    {"cd_open_door", Builtin_Nop, 0, true},
    {"cd_close_door", Builtin_Nop, 0, true},
    {"MCI_command", F_MciCommand, 1, true},
    // The audio engine: listener, emitters and plays.
    {"audio_listener_position", F_AudioListenerPosition, 3, true},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3, true},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6, true},
    {"audio_emitter_position", F_AudioEmitterPosition, 4, true},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4, true},
    {"audio_system", F_AudioSystem, 0, true},
    {"audio_emitter_create", F_AudioEmitterCreate, 0, true},
    {"audio_emitter_free", F_AudioEmitterFree, 1, true},
    {"audio_play_sound", F_AudioPlaySound, 3, true},
    {"audio_play_sound_on", F_AudioPlaySoundOn, 4, true},
    {"audio_play_sound_at", F_AudioPlaySoundAt, 9, true},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1, true},
    {"audio_stop_sound", F_AudioStopSound, 1, true},
    {"audio_pause_sound", F_AudioPauseSound, 1, true},
    {"audio_resume_sound", F_AudioResumeSound, 1, true},
    {"audio_pause_all", F_AudioPauseAll, 0, true},
    {"audio_resume_all", F_AudioResumeAll, 0, true},
    {"audio_is_playing", F_AudioIsPlaying, 1, true},
    {"audio_is_paused", F_AudioIsPaused, 1, true},
    {"audio_exists", F_AudioExists, 1, true},
    {"audio_master_gain", F_AudioMasterGain, 1, true},
    {"audio_emitter_exists", F_AudioEmitterExists, 1, true},
    {"audio_get_type", F_AudioGetType, 1, true},
    {"audio_emitter_gain", F_AudioEmitterGain, 2, true},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2, true},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4, true},
    {"audio_channel_num", F_AudioChannelNum, 1, true},
    // Deprecated music.
    {"audio_play_music", F_AudioPlayMusic, 2, false},
    {"audio_stop_music", F_AudioStopMusic, 0, true},
    {"audio_pause_music", F_AudioPauseMusic, 0, true},
    {"audio_resume_music", F_AudioResumeMusic, 0, true},
    {"audio_music_gain", F_AudioMusicGain, 2, true},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0, true},
    // Gain, pitch, queries and the listener.
    {"audio_sound_gain", F_AudioSoundGain, 3, true},
    {"audio_sound_pitch", F_AudioSoundPitch, 2, true},
    {"audio_stop_all", F_AudioStopAll, 0, true},
    {"audio_sound_length", F_AudioSoundLength, 1, true},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1, true},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1, true},
    {"audio_emitter_get_x", F_AudioEmitterGet<&CAudioEmitter::x>, 1, true},
    {"audio_emitter_get_y", F_AudioEmitterGet<&CAudioEmitter::y>, 1, true},
    {"audio_emitter_get_z", F_AudioEmitterGet<&CAudioEmitter::z>, 1, true},
    {"audio_emitter_get_vx", F_AudioEmitterGet<&CAudioEmitter::vx>, 1, true},
    {"audio_emitter_get_vy", F_AudioEmitterGet<&CAudioEmitter::vy>, 1, true},
    {"audio_emitter_get_vz", F_AudioEmitterGet<&CAudioEmitter::vz>, 1, true},
    {"audio_listener_set_position", F_AudioListenerSetPosition, 4, true},
    {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4, true},
    {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7, true},
    {"audio_listener_get_data", F_AudioListenerGetData, 1, true},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2, true},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1, true},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1, true},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1, true},
    {"audio_get_name", F_AudioGetName, 1, true},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2, true},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1, true},
    // Audio groups, buffers, queues and recording.
    {"audio_group_load", F_AudioGroupLoad, 1, false},
    {"audio_group_unload", F_AudioGroupUnload, 1, false},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1, false},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1, false},
    {"audio_group_name", F_AudioGroupName, 1, false},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1, false},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3, false},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6, false},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1, false},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3, false},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 1, false},
    {"audio_queue_sound", F_AudioQueueSound, 4, false},
    {"audio_start_recording", F_AudioStartRecording, 1, false},
    {"audio_stop_recording", F_AudioStopRecording, 1, false},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0, false},
    {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1, false},
    // Listener masks, sync groups, streams and debug.
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1, true},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2, true},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1, true},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2, true},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0, true},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1, true},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 1, true},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0, true},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1, false},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1, false},
    // Registered with 4 arguments; the group and the sound are read.
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4, false},
    {"audio_start_sync_group", F_AudioStartSyncGroup, 1, false},
    {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1, false},
    {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1, false},
    {"audio_stop_sync_group", F_AudioStopSyncGroup, 1, false},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1, false},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1, false},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1, false},
    {"audio_create_stream", F_AudioCreateStream, 1, false},
    {"audio_destroy_stream", F_AudioDestroyStream, 1, false},
    {"audio_debug", F_AudioDebug, 1, false},
};
// Whoever adds or removes a row has to change this number too, so a row lost by accident, for
// example in a merge, stops the build instead of leaving a script function unregistered.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 135);

} // namespace

// Has to run before scripts can use these names. The table is a constant with static lifetime, so
// the name texts in it stay in place for the whole run.
void InitSoundFunctions() { Code_Function_AddRows(kRows); }

// Callable from outside the script functions, with the same LegacyOff gate and the same report for
// a missing sound, because both are applied inside LegacyPlay.
void ZVTESL_sound_play(int32_t sound) { LegacyPlay(sound, false); }

void ZVTESL_sound_stop(int32_t sound)
{
    if (LegacyOff()) return;
    // The lookup is shared with playing, so stopping a sound that was not prepared yet prepares it
    // first, and an invalid index is reported and nothing is stopped.
    const CSound* record = LegacySound(sound);
    if (record != nullptr) Sound_Stop(record->m_FileName.c_str(), record->m_HardwareSlot);
}
