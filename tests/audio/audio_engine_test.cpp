// The audio engine's voices, plays, fades, emitters and listener, in games
// made by the builder and prepared as start-up prepares them; what is heard
// is read back from the memory output the device mixes into.

#include <cmath>
#include <string>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/library/al_internal.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/objects/current_room.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/game_header.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"

namespace audio_engine_test {

namespace {

using namespace audio_test;

std::vector<float> Pull(int32_t frames) { return Output().PullFloats(frames); }

// Sound 0: a looping-friendly 440 Hz tone of a second at 48000 Hz; sound 1:
// no audio data; sound 2 in group 1, which is not loaded; sound 3: a
// 16-bit stereo second at 44100 Hz.
std::string EngineGame(int roomSpeed = 60)
{
    // Old-format data: fades count in the room's frames.
    return "option flags 4\nheader major 1\nobject o\nroom r0 speed " + std::to_string(roomSpeed) +
           "\ninstance 0 0 0\nroomorder 0\naudiogroup default\naudiogroup extra\n"
           "sound tone volume 0.5 audio 0\nsound silent audio 1\nsound far group 1 audio 0\n"
           "sound stereo audio 2\n"
           "audiofile wav 48000 1 16 48000 440 0.5\naudiofile none\naudiofile wav 44100 2 16 44100 440\n";
}

class AudioEngine : public ::testing::Test {
protected:
    void Play(const std::string& game = EngineGame())
    {
        UseTestOutput();
        PlayDescribedGame(game);
        ASSERT_TRUE(g_AudioEngine.engineOn);
    }
    ALsource* Source(const CAudioVoice* v) { return AL_FindSource(AL_CurrentContext(), Voice_Source(v)); }
    // The largest magnitude of each channel over a pulled block.
    static void Peaks(const std::vector<float>& block, float* left, float* right)
    {
        *left = *right = 0.0f;
        for (size_t i = 0; i + 1 < block.size(); i += 2) {
            *left = std::max(*left, std::fabs(block[i]));
            *right = std::max(*right, std::fabs(block[i + 1]));
        }
    }
};

TEST_F(AudioEngine, VoiceIdsRiseByOnePlayAndAFullPoolStealsOnlyLowerPriorities)
{
    Play();
    EXPECT_EQ(g_AudioEngine.sources.size(), 128u);
    // A sound without data takes a voice and an id, and does not start.
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1.0f, 0), 400001);
    EXPECT_FALSE(Audio_IsPlaying(400001));
    for (int i = 0; i < 128; ++i) ASSERT_EQ(Audio_PlaySimpleSound(0, 1.0f, 1), 400002 + i) << i;
    EXPECT_EQ(g_AudioEngine.voices.size(), 128u);
    EXPECT_TRUE(Audio_IsPlaying(400002));
    EXPECT_TRUE(Audio_Exists(400002));
    // Nothing has a priority below 1.
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, 1), -1);
    // Priority 2 takes the first voice; its old id stops answering.
    const int32_t stolen = Audio_PlaySimpleSound(0, 2.0f, 1);
    EXPECT_EQ(stolen, 400130);
    EXPECT_EQ(g_AudioEngine.voices[0]->voiceId, stolen);
    EXPECT_FALSE(Audio_IsPlaying(400002));
    EXPECT_FALSE(Audio_Exists(400002));
    EXPECT_TRUE(Audio_IsPlaying(stolen));
    // Voices the Ogg player plays are stolen only for Ogg sounds.
    for (auto& v : g_AudioEngine.voices) v->playedByOgg = v->sourceIndex != 9;
    const int32_t past = Audio_PlaySimpleSound(0, 3.0f, 1);
    EXPECT_EQ(g_AudioEngine.voices[9]->voiceId, past);
    for (auto& v : g_AudioEngine.voices) v->playedByOgg = true;
    EXPECT_EQ(Audio_PlaySimpleSound(0, 4.0f, 1), -1);
    for (auto& v : g_AudioEngine.voices) v->playedByOgg = false;
}

TEST_F(AudioEngine, SoftStopHoldsTheSourceTwoTicksAndIsStolenFirst)
{
    Play();
    for (int i = 0; i < 128; ++i) Audio_PlaySimpleSound(0, 5.0f, 1);
    const CAudioVoice* fifth = g_AudioEngine.voices[5].get();
    const int32_t id = fifth->voiceId;
    Audio_StopSound(id);
    EXPECT_EQ(fifth->stopCountdown, 1);
    EXPECT_EQ(fifth->priority, -1e9f);
    EXPECT_FALSE(Audio_IsPlaying(id));
    Audio_Tick();
    EXPECT_TRUE(fifth->busy);
    EXPECT_EQ(Source(fifth)->state, AL_PLAYING);
    Audio_Tick();
    // Hard-stopped at the step from 2 to 3: released, its source stopped.
    EXPECT_FALSE(fifth->busy);
    EXPECT_EQ(Source(fifth)->state, AL_STOPPED);
    // A fresh pool: the soft-stopped voice goes before any other.
    for (auto& v : g_AudioEngine.voices) Voice_Stop(v.get(), true);
    for (int i = 0; i < 128; ++i) Audio_PlaySimpleSound(0, 5.0f, 1);
    Audio_StopSound(g_AudioEngine.voices[7]->voiceId);
    const int32_t next = Audio_PlaySimpleSound(0, 1.0f, 0);
    EXPECT_GT(next, 0);
    EXPECT_EQ(g_AudioEngine.voices[7]->voiceId, next);
}

TEST_F(AudioEngine, PlaysThatCannotStartLogAndAnswerTheirDefaults)
{
    Play();
    struct Case {
        const char* what;
        int32_t answer;
        const char* line;
    };
    ConsoleCapture console;
    const int32_t emitter = Audio_CreateEmitter();
    Audio_FreeEmitter(emitter);
    const Case cases[] = {
        {"plain, no record", Audio_PlaySimpleSound(99, 1, 0), "Error: no sound exists for soundid 99\n"},
        {"plain, group", Audio_PlaySimpleSound(2, 1, 0), "far: Audio Group 1 is not loaded\n"},
        {"at, group", Audio_PlaySoundAt(2, 0, 0, 0, 1, 100, 1, 0, 1), "far: Audio Group 1 is not loaded\n"},
        {"on, inactive", Audio_PlaySound(emitter, 0, 0, 1),
         "Audio_PlaySound Attempting to play sound on inactive emitter 0\n"},
        {"on, outside", Audio_PlaySound(50, 0, 0, 1), nullptr},
        {"on, group", (Audio_CreateEmitter(), Audio_PlaySound(emitter, 2, 0, 1)), "far: Audio Group 1 is not loaded\n"},
    };
    const int32_t answers[] = {0, -1, 0, -1, -1, 0};
    size_t line = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].answer, answers[i]);
        if (cases[i].line == nullptr) continue;
        ASSERT_LT(line, console.Lines().size());
        EXPECT_EQ(console.Lines()[line++], cases[i].line);
    }
    EXPECT_EQ(line, console.Lines().size()) << console.Text();
    // Existence by range.
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(4));
    EXPECT_TRUE(Audio_Exists(200000));
    EXPECT_TRUE(Audio_Exists(399999));
    EXPECT_FALSE(Audio_Exists(400000));
    EXPECT_FALSE(Audio_Exists(100000));
}

TEST_F(AudioEngine, ChannelCountsRoundUpAndTheCurrentCountChangesNothing)
{
    Play();
    ConsoleCapture console;
    struct Case {
        int32_t asked, sources;
        const char* line;
    };
    const Case cases[] = {{1, 4, "Audio setting channel count to 4\n"}, {2, 4, nullptr},
                          {5, 6, "Audio setting channel count to 6\n"}, {7, 10, "Audio setting channel count to 10\n"},
                          {8, 8, "Audio setting channel count to 8\n"}, {8, 8, nullptr},
                          {1 << 30, kAudioMaxChannels, "Audio setting channel count to 1024\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        console.Clear();
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(g_AudioEngine.sourceCount, c.sources);
        EXPECT_EQ(g_AudioEngine.sources.size(), static_cast<size_t>(c.sources));
        EXPECT_EQ(console.Text(), c.line != nullptr ? c.line : "");
    }
    // The rebuilt pool plays and steals within its new size.
    Audio_SetChannelCount(4);
    for (int i = 0; i < 4; ++i) EXPECT_GT(Audio_PlaySimpleSound(0, 1, 1), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 1), -1);
}

TEST_F(AudioEngine, PitchClampsGainFadesCountTicksAndStopAtOne)
{
    Play();
    Audio_SetPitch(0, 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(0), 0.0039f);
    Audio_SetPitch(0, 1000.0f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(0), 256.0f);
    Audio_SetPitch(0, 1.0f);
    Audio_SetSoundGain(0, 2.0f, 0);
    EXPECT_FLOAT_EQ(Audio_GetGain(0), 2.0f);
    Audio_SetSoundGain(0, 0.0f, 0);
    // At 60 frames a second (room speed, old-format data) 1000 ms are 62
    // ticks; the fade stops at 1.
    EXPECT_EQ(Audio_FadeTicks(1000), 62);
    Audio_SetSoundGain(0, 2.0f, 1000);
    EXPECT_EQ(Audio_GetSound(0)->gainFadeTicks, 62);
    for (int i = 0; i < 30; ++i) Audio_Tick();
    EXPECT_LT(Audio_GetGain(0), 1.0f);
    for (int i = 0; i < 32; ++i) Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_GetGain(0), 1.0f);
    EXPECT_EQ(Audio_GetSound(0)->gainFadeTicks, 0);
    // New-format data count in the game's speed.
    g_GameHeader.newFormat = true;
    Timing_SetSpeed(50);
    EXPECT_EQ(Audio_FadeTicks(1000), 50);
    g_GameHeader.newFormat = false;
    // No room and no game speed: 30 frames a second.
    CRoom* room = CurrentRoom;
    CurrentRoom = nullptr;
    EXPECT_EQ(Audio_FadeTicks(1000), 30);
    EXPECT_EQ(Audio_FadeTicks(0), 1);
    CurrentRoom = room;
    // A negative gain is 0.
    Audio_SetSoundGain(0, -3.0f, 0);
    EXPECT_EQ(Audio_GetGain(0), 0.0f);
    // A voice's own fade reaches its source, times the sound's gain.
    Audio_SetSoundGain(0, 0.5f, 0);
    const int32_t id = Audio_PlaySimpleSound(0, 1, 1);
    CAudioVoice* v = Audio_FindVoice(id);
    Audio_SetSoundGain(id, 0.0f, 50);
    EXPECT_EQ(v->gainFadeTicks, 3);
    for (int i = 0; i < 3; ++i) Audio_Tick();
    EXPECT_EQ(v->gain, 0.0f);
    Audio_SetSoundGain(id, 0.8f, 0);
    EXPECT_FLOAT_EQ(Source(v)->targetGain, 0.4f);
}

// A voice taken again for a new play answers for that play: the pitch an
// earlier play of it was given is neither heard nor reported.
TEST_F(AudioEngine, APlayOnAReusedVoiceHasTheSoundsPitch)
{
    Play();
    const double first = CallBuiltin("audio_play_sound", {0, 1, 0});
    CallBuiltin("audio_sound_pitch", {first, 2});
    EXPECT_EQ(CallBuiltin("audio_sound_get_pitch", {first}), 2.0);
    const CAudioVoice* v = Audio_FindVoice(static_cast<int32_t>(first));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Source(v)->pitch, 2.0f);
    CallBuiltin("audio_stop_sound", {first});
    for (int i = 0; i < 3; ++i) Audio_Tick();
    const double second = CallBuiltin("audio_play_sound", {0, 1, 0});
    ASSERT_EQ(Audio_FindVoice(static_cast<int32_t>(second)), v);
    EXPECT_EQ(CallBuiltin("audio_sound_get_pitch", {second}), 1.0);
    EXPECT_EQ(Source(v)->pitch, 1.0f);
    // Heard at 440 Hz: 44 periods in a tenth of a second at 48000 Hz.
    const std::vector<float> block = Pull(4800);
    int crossings = 0;
    for (size_t i = 2; i < block.size(); i += 2) crossings += (block[i - 2] < 0.0f) != (block[i] < 0.0f);
    EXPECT_NEAR(crossings, 88, 2);
}

TEST_F(AudioEngine, TheToneIsHeardAtItsGainAndAPositionedPlayFromTheLeft)
{
    Play();
    Audio_Tick();
    Audio_PlaySimpleSound(0, 1, 0);
    float left, right;
    Peaks(Pull(4800), &left, &right);
    // A half-amplitude tone at gain 0.5, on both speakers alike (a source at
    // the listener is heard from all around: 1/sqrt(2) on each of two).
    EXPECT_NEAR(left, 0.25f * 0.7071f, 0.01f);
    EXPECT_EQ(left, right);
    Audio_StopAll(true);
    Pull(480);
    // Ten units along x, with the listener looking along +z and up +y: x
    // is the left.
    Audio_PlaySoundAt(0, 10, 0, 0, 1, 100000, 1, 0, 1);
    Peaks(Pull(4800), &left, &right);
    EXPECT_GT(left, 0.005f);
    EXPECT_EQ(right, 0.0f);
}

TEST_F(AudioEngine, FalloffModelsEmittersAndTheListener)
{
    Play();
    ConsoleCapture console;
    Audio_SetFalloffModel(3);
    EXPECT_EQ(Audio_GetFalloffModel(), AL_LINEAR_DISTANCE);
    EXPECT_EQ(AL_CurrentContext()->distanceModel, AL_LINEAR_DISTANCE);
    Audio_SetFalloffModel(7);
    EXPECT_EQ(AL_CurrentContext()->distanceModel, AL_LINEAR_DISTANCE);
    EXPECT_EQ(Audio_GetFalloffModel(), -1);
    EXPECT_EQ(console.Text(), "Attempting to set audio falloff to unknown model\nAudio falloff is an unknown model\n");
    Audio_SetFalloffModel(1);

    // An emitter's gain and position reach its voices at the next tick.
    const int32_t em = Audio_CreateEmitter();
    EXPECT_EQ(em, 0);
    Audio_EmitterPosition(em, 5, 6, 7);
    const int32_t id = Audio_PlaySound(em, 0, 1, 1);
    CAudioVoice* v = Audio_FindVoice(id);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->emitter, Audio_GetEmitter(em));
    Audio_EmitterPosition(em, 1, 2, 3);
    Audio_EmitterGain(em, 0.25f);
    EXPECT_EQ(Source(v)->position[0], 5.0f);
    Audio_Tick();
    EXPECT_EQ(Source(v)->position[0], 1.0f);
    EXPECT_EQ(Source(v)->position[2], 3.0f);
    EXPECT_FLOAT_EQ(Source(v)->targetGain, 0.5f * 0.25f);
    // A freed emitter soft-stops its voices; the slot is taken again.
    Audio_FreeEmitter(em);
    EXPECT_EQ(v->stopCountdown, 1);
    EXPECT_EQ(Audio_CreateEmitter(), em);
    EXPECT_EQ(Audio_EmitterGetGain(em), 1.0f);
    EXPECT_EQ(Audio_EmitterGetPitch(99), 1.0f);

    // The one listener.
    EXPECT_EQ(Audio_GetListenerData(1), -1);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    const int32_t info = Audio_GetListenerInfo(0);
    ASSERT_GE(info, 0);
    const CDS_Map* map = DsMap_Get(info);
    ASSERT_NE(map, nullptr);
    const int32_t data = Audio_GetListenerData(0);
    ASSERT_GE(data, 0);
    EXPECT_NE(DsMap_Get(data), nullptr);
    Audio_SetMasterGain(0, -1.0f);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    EXPECT_EQ(AL_CurrentContext()->listenerGain, 0.0f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
}

TEST_F(AudioEngine, LengthAndTrackPosition)
{
    Play();
    // 176,400 bytes of 16-bit stereo at 44,100 Hz.
    EXPECT_FLOAT_EQ(Audio_GetLength(3), 1.0f);
    EXPECT_EQ(Audio_GetLength(1), -1.0f);
    EXPECT_EQ(Audio_GetLength(77), -1.0f);
    Audio_SetTrackPos(3, 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(3), 0.5f);
    Audio_SetTrackPos(3, 1.5f);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(3), 0.5f);
    // Later plays start there; a voice's position moves its source.
    const int32_t id = Audio_PlaySimpleSound(3, 1, 0);
    EXPECT_EQ(Audio_GetLength(id), 1.0f);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.5f, 0.001f);
    Audio_SetTrackPos(id, 0.25f);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.25f, 0.001f);
    ConsoleCapture console;
    Audio_SetTrackPos(250000, 1.0f);
    EXPECT_EQ(console.Text(), "Error: audio_sound_set_track_position not supported on sound queues.\n");
}

TEST_F(AudioEngine, PauseResumeAndTheGameStopsEveryVoiceAtOnce)
{
    Play();
    const int32_t a = Audio_PlaySimpleSound(0, 1, 1);
    const int32_t b = Audio_PlaySimpleSound(0, 1, 1);
    Audio_PauseSound(a);
    EXPECT_TRUE(Audio_IsPaused(a));
    EXPECT_FALSE(Audio_IsPaused(b));
    EXPECT_TRUE(Audio_IsPaused(0));
    Audio_ResumeSound(a);
    EXPECT_FALSE(Audio_IsPaused(a));
    Audio_PauseAll();
    EXPECT_TRUE(Audio_IsPaused(b));
    Audio_ResumeAll();
    EXPECT_TRUE(Audio_IsPlaying(a));
    // The stop of every voice when the game stops is the hard one.
    Audio_StopAll(true);
    for (auto& v : g_AudioEngine.voices) EXPECT_FALSE(v->busy);
    float left, right;
    Peaks(Pull(960), &left, &right);
    EXPECT_EQ(left, 0.0f);
}

TEST_F(AudioEngine, AnUnloadingGroupWaitsForItsVoicesAndTheTickHoldsThem)
{
    Play();
    // The group's sound prepared from the tone's bytes, as its load would.
    CAudioGroup* group = g_AudioAssets.groups[1].get();
    group->state = CAudioGroup::kLoaded;
    CSoundAsset* far = g_AudioAssets.assets[2].get();
    far->embeddedFile = g_AudioAssets.assets[0]->embeddedFile;
    Audio_PrepareSound(far, 1);
    const int32_t id = Audio_PlaySimpleSound(2, 1, 1);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(AudioGroup_IsIdle(1));
    AudioGroup_StopAll(1);
    EXPECT_FALSE(AudioGroup_IsIdle(1));
    Audio_Tick();
    Audio_Tick();
    EXPECT_TRUE(AudioGroup_IsIdle(1));
}

TEST(AudioEngineOff, LegacyGamesAndNoAudioLeaveTheEngineOff)
{
    UseTestOutput();
    PlayDescribedGame("object o\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\nsound a\n");
    EXPECT_FALSE(g_AudioEngine.engineOn);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 0), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    EXPECT_EQ(Audio_GetPitch(0), 1.0f);
    EXPECT_TRUE(g_AudioEngine.sources.empty());
}

} // namespace

} // namespace audio_engine_test
