// The Ogg player in games made by the builder: sounds decoded whole when the
// game starts, streams played by the engine's voices through the player's
// threads (run one pass at a time), and sync groups. What is heard is read
// back from the memory output and compared with the tests' own decode of
// the same stream.

#include <cmath>
#include <string>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/audio_ogg.h"
#include "runner/audio/library/al_internal.h"
#include "runner/audio/ogg_channel.h"
#include "runner/audio/ogg_player.h"
#include "runner/audio/ogg_sync.h"
#include "runner/audio/runtime_sounds.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/ogg_test_support.h"
#include "tests/support/console_capture.h"
#include "tests/support/leak_check_pause.h"
#include "tests/support/played_game.h"
#include "tests/support/storage_sandbox.h"

namespace ogg_player_test {

namespace {

using namespace audio_test;
using ogg_test::Passes;

// A source at the listener is heard at 1/sqrt(2) on each of two speakers.
constexpr float kCentre = 0.70710678f;

class OggPlayer : public ::testing::Test {
protected:
    void TearDown() override { Passes().FreeRun(); }

    // Makes a game whose sounds are given as description lines, with the
    // listed streams as its audio files, and plays it with the device at
    // 44100 Hz (no resampling) and the pass clock in force.
    void Play(const std::vector<std::vector<uint8_t>>& files, const std::string& sounds)
    {
        std::string description = "option flags 4\nheader major 1\nobject o\nroom r0\ninstance 0 0 0\nroomorder 0\n";
        description += sounds;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string path = sandbox.Root() + "/file" + std::to_string(i) + ".ogg";
            ogg_test::WriteFile(path, files[i]);
            description += "audiofile file " + path + "\n";
        }
        UseTestOutput(AudioOutputFormat{2, 44100, 32, true});
        PlayDescribedGame(description);
        ASSERT_TRUE(g_AudioEngine.engineOn);
        Passes().Reset();
        PerformanceClock_InstallService(&Passes());
    }

    // Starts thread 0 (by a stop of its idle voice 0) and waits for its
    // first pass, so that later commands wait for the test's step. The count
    // is read before the start: the thread may arrive before the call returns.
    void StartThreadZero()
    {
        const int64_t before = Passes().Arrivals();
        COggAudio::StopSound(0);
        ASSERT_TRUE(Passes().WaitArrivals(before + 1));
    }

    static std::vector<float> Pull(int32_t frames) { return Output().PullFloats(frames); }

    // Each pulled left sample against the reference's channel 0 (frames
    // from `from`, wrapping when `wrap`).
    static void ExpectHeard(const std::vector<float>& pulled, const ogg_test::Decoded& ref, size_t from, bool wrap,
                            float gain = 1.0f)
    {
        const size_t frames = pulled.size() / 2;
        const size_t refFrames = ref.samples.size() / static_cast<size_t>(ref.channels);
        for (size_t f = 0; f < frames; ++f) {
            size_t r = from + f;
            if (wrap) r %= refFrames;
            const float want = r < refFrames ? ref.samples[r * static_cast<size_t>(ref.channels)] / 32768.0f : 0.0f;
            ASSERT_NEAR(pulled[2 * f], want * kCentre * gain, 2e-4f) << "frame " << f;
        }
    }

    ALsource* SourceOfVoice(int32_t id)
    {
        return AL_FindSource(AL_CurrentContext(), Voice_Source(Audio_FindVoice(id)));
    }

    StorageSandbox sandbox;
};

// ---------------------------------------------------------------------------
// Whole decoding

TEST_F(OggPlayer, SoundsDecodedWholeHoldEveryFrameAtTheirRateAndWiderStreamsAreMixedDown)
{
    struct Case {
        int32_t channels, rate, frames;
        ALint bytesPerFrame;
    };
    const Case cases[] = {{1, 22050, 5000, 2}, {2, 44100, 10000, 4}, {6, 48000, 7000, 4}};
    std::vector<std::vector<uint8_t>> files;
    std::string sounds;
    for (size_t i = 0; i < std::size(cases); ++i) {
        files.push_back(ogg_test::ToneStream(cases[i].rate, cases[i].channels, cases[i].frames, 300));
        ASSERT_FALSE(files.back().empty());
        sounds += "sound whole" + std::to_string(i) + " kind 103 audio " + std::to_string(i) + "\n";
    }
    // An audio file index past the table: no data.
    sounds += "sound nodata kind 103 audio 9\n";
    ConsoleCapture console;
    Play(files, sounds);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const CSoundAsset* a = Audio_GetAsset(static_cast<int32_t>(i));
        ASSERT_GT(a->buffer, 0) << console.Text();
        ALint size = 0, rate = 0, channels = 0;
        alGetBufferi(static_cast<ALuint>(a->buffer), AL_SIZE, &size);
        alGetBufferi(static_cast<ALuint>(a->buffer), AL_FREQUENCY, &rate);
        alGetBufferi(static_cast<ALuint>(a->buffer), AL_CHANNELS, &channels);
        EXPECT_EQ(size, cases[i].frames * cases[i].bytesPerFrame);
        EXPECT_EQ(rate, cases[i].rate);
        EXPECT_EQ(channels, cases[i].channels == 1 ? 1 : 2);
    }
    // No data: no buffer.
    EXPECT_LE(Audio_GetAsset(3)->buffer, 0);
    const std::string text = console.Text();
    EXPECT_NE(text.find("Decoding ogg whole0 ...\n"), std::string::npos);
    EXPECT_NE(text.find("Decoding ogg whole2 ...\n"), std::string::npos);
    // The six-channel stream fits its block exactly once mixed down.
    EXPECT_EQ(text.find("unexpected decompressed size"), std::string::npos) << text;
}

TEST_F(OggPlayer, SoundInfoFillsLengthRateAndChannelsAndAMissingFileIsNamed)
{
    const auto stream = ogg_test::ToneStream(22050, 2, 11025, 440);
    ogg_test::WriteFile(sandbox.Bundle() + "/music.ogg", stream);
    Play({stream}, "sound inmemory kind 102 audio 0\nsound streamed kind 1 file music.ogg audio 0\n"
                   "sound lost kind 1 file nowhere.ogg audio 0\n");
    for (int32_t id : {0, 1}) {
        CSoundAsset* a = Audio_GetAsset(id);
        COggAudio::GetSoundInfo(a);
        EXPECT_EQ(a->sampleRate, 22050);
        EXPECT_EQ(a->channels, 2);
        EXPECT_EQ(a->totalSamples, 11025);
        EXPECT_FLOAT_EQ(a->length, 0.5f);
    }
    ConsoleCapture console;
    COggAudio::GetSoundInfo(Audio_GetAsset(2));
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_EQ(console.Lines()[0].rfind("can't find file for lost at ", 0), 0u) << console.Text();
    EXPECT_NE(console.Lines()[0].find("nowhere.ogg\n"), std::string::npos);
    EXPECT_EQ(Audio_GetAsset(2)->sampleRate, 0);
}

// ---------------------------------------------------------------------------
// Streaming

TEST_F(OggPlayer, ALoopingStreamWrapsInsideOneFillWithoutAGap)
{
    // 3000 frames: shorter than one 4096-frame half, so the first half
    // already holds the wrap.
    const auto stream = ogg_test::ToneStream(44100, 2, 3000, 441);
    const ogg_test::Decoded ref = ogg_test::Decode(stream);
    ASSERT_EQ(ref.samples.size(), 6000u);
    Play({stream}, "sound loop kind 102 audio 0\n");
    StartThreadZero();
    const int32_t id = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_TRUE(Audio_IsPlaying(id));
    ASSERT_TRUE(Passes().Step());
    size_t heard = 0;
    for (int block = 0; block < 6; ++block) {
        const auto pulled = Pull(2048);
        ASSERT_NO_FATAL_FAILURE(ExpectHeard(pulled, ref, heard, true)) << "block " << block;
        heard += 2048;
        ASSERT_TRUE(Passes().Step());
        Audio_Tick();
    }
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_GE(g_OggPlayer.threads[0]->channels[0].refills.load(), 2);
}

TEST_F(OggPlayer, AShortStreamQueuesOneBufferDrainsAndItsVoiceIsReleased)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 3000, 441);
    const ogg_test::Decoded ref = ogg_test::Decode(stream);
    Play({stream}, "sound once kind 102 audio 0\n");
    StartThreadZero();
    const int32_t id = Audio_PlaySimpleSound(0, 1, 0);
    ASSERT_TRUE(Passes().Step());
    ALsource* s = SourceOfVoice(id);
    EXPECT_EQ(s->buffersQueued, 1);
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(Pull(4000), ref, 0, false));
    EXPECT_EQ(s->state, AL_STOPPED);
    ASSERT_TRUE(Passes().Step());
    EXPECT_FALSE(COggAudio::ChannelBusy(0));
    EXPECT_EQ(g_OggPlayer.threads[0]->channels[0].mode, kOggIdle);
    // The voice goes at the next tick.
    EXPECT_TRUE(Audio_IsPlaying(id));
    Audio_Tick();
    EXPECT_FALSE(Audio_IsPlaying(id));
}

TEST_F(OggPlayer, AStopPostedBeforeThePassMeansThePlayNeverStarts)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 20000, 441);
    Play({stream}, "sound music kind 102 audio 0\n");
    StartThreadZero();
    const int32_t id = Audio_PlaySimpleSound(0, 1, 0);
    // The engine's hard stop (the game's own stop runs it two ticks after
    // the soft one).
    Voice_Stop(Audio_FindVoice(id), true);
    ASSERT_TRUE(Passes().Step());
    ALsource* s = AL_FindSource(AL_CurrentContext(), g_AudioEngine.sources[0]);
    EXPECT_EQ(s->state, AL_INITIAL);
    EXPECT_EQ(s->buffersQueued, 0);
    EXPECT_FALSE(COggAudio::ChannelBusy(0));
    Audio_Tick();
    EXPECT_FALSE(Audio_IsPlaying(id));
}

TEST_F(OggPlayer, ASeekWhilePausedStaysPausedAtTheNewPlace)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 44100, 441);
    const ogg_test::Decoded ref = ogg_test::Decode(stream);
    Play({stream}, "sound music kind 102 audio 0\n");
    StartThreadZero();
    const int32_t id = Audio_PlaySimpleSound(0, 1, 0);
    ASSERT_TRUE(Passes().Step());
    Pull(1000);
    Audio_PauseSound(id);
    EXPECT_TRUE(Audio_IsPaused(id));
    Audio_SetTrackPos(id, 0.5f);
    ASSERT_TRUE(Passes().Step());
    ALsource* s = SourceOfVoice(id);
    EXPECT_EQ(s->state, AL_PAUSED);
    EXPECT_EQ(s->buffersQueued, 2);
    // Silence while paused; from the new place once resumed.
    const auto paused = Pull(500);
    for (float v : paused) ASSERT_EQ(v, 0.0f);
    Audio_ResumeSound(id);
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(Pull(2000), ref, 22050, false));
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.5f + 2000.0f / 44100.0f, 0.001f);
}

TEST_F(OggPlayer, APauseAskedWhileThePlayIsPostedStartsItPausedAndAResumeUndoesIt)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 20000, 441);
    const ogg_test::Decoded ref = ogg_test::Decode(stream);
    Play({stream}, "sound music kind 102 audio 0\n");
    StartThreadZero();
    // Paused before the pass: the play starts paused.
    const int32_t a = Audio_PlaySimpleSound(0, 1, 0);
    Audio_PauseSound(a);
    ASSERT_TRUE(Passes().Step());
    EXPECT_EQ(SourceOfVoice(a)->state, AL_PAUSED);
    for (float v : Pull(500)) ASSERT_EQ(v, 0.0f);
    Audio_ResumeSound(a);
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(Pull(1000), ref, 0, false));
    // Paused and resumed before the pass: it plays.
    Audio_StopAll(true);
    ASSERT_TRUE(Passes().Step());
    Audio_Tick();
    const int32_t b = Audio_PlaySimpleSound(0, 1, 0);
    Audio_PauseSound(b);
    Audio_ResumeSound(b);
    ASSERT_TRUE(Passes().Step());
    EXPECT_EQ(SourceOfVoice(b)->state, AL_PLAYING);
}

TEST_F(OggPlayer, AStreamedFileOfTheBundlePlaysAndAMissingOneIsRefused)
{
    const auto stream = ogg_test::ToneStream(44100, 1, 20000, 441);
    const ogg_test::Decoded ref = ogg_test::Decode(stream);
    ogg_test::WriteFile(sandbox.Bundle() + "/music.ogg", stream);
    Play({stream}, "sound music kind 1 file music.ogg audio 0\nsound lost kind 1 file nowhere.ogg audio 0\n");
    StartThreadZero();
    const int32_t id = Audio_PlaySimpleSound(0, 1, 0);
    ASSERT_TRUE(Passes().Step());
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(Pull(3000), ref, 0, false));
    ConsoleCapture console;
    const int32_t lost = Audio_PlaySimpleSound(1, 1, 0);
    EXPECT_EQ(console.Text(), "COggAudio::PlaySound- could not find audio file for sound lost\n");
    EXPECT_FALSE(Audio_IsPlaying(lost));
    EXPECT_TRUE(Audio_IsPlaying(id));
}

TEST_F(OggPlayer, ADestroyedStreamKeepsItsSlotUntilThePlayerLetsItGo)
{
    const auto stream = ogg_test::ToneStream(44100, 1, 40000, 441);
    ogg_test::WriteFile(sandbox.Bundle() + "/music.ogg", stream);
    Play({stream}, "sound once kind 102 audio 0\n");
    StartThreadZero();
    ConsoleCapture console;
    const int32_t id = Audio_CreateStream("music.ogg");
    ASSERT_EQ(id, kAudioStreamBase);
    const int32_t voice = Audio_PlaySimpleSound(id, 1, 0);
    ASSERT_TRUE(Passes().Step());
    ASSERT_TRUE(COggAudio::ChannelBusy(0));
    EXPECT_EQ(g_OggPlayer.threads[0]->channels[0].asset, g_RuntimeSounds.streams[0].asset.get());

    // The stop is posted but the thread has not run it: the channel still
    // holds the record, so the tick keeps the slot and a new stream takes
    // the next one.
    EXPECT_EQ(Audio_DestroyStream(id), 1);
    EXPECT_EQ(Audio_GetSound(id), nullptr);
    Audio_Tick();
    ASSERT_NE(g_RuntimeSounds.streams[0].asset, nullptr);
    EXPECT_TRUE(g_RuntimeSounds.streams[0].asset->destroyed);
    EXPECT_EQ(Audio_CreateStream("music.ogg"), kAudioStreamBase + 1);

    // The thread stops the channel; the next tick releases the voice and
    // then frees the slot, which the next stream reuses.
    ASSERT_TRUE(Passes().Step());
    EXPECT_FALSE(COggAudio::ChannelBusy(0));
    Audio_Tick();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_EQ(g_RuntimeSounds.streams[0].asset, nullptr);
    EXPECT_EQ(Audio_CreateStream("music.ogg"), kAudioStreamBase);

    // A sync group holding a destroyed stream keeps it until the group goes.
    const int32_t group = Audio_CreateSyncGroup(0);
    ASSERT_GE(group, 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, kAudioStreamBase + 1), 0);
    EXPECT_EQ(Audio_DestroyStream(kAudioStreamBase + 1), 1);
    Audio_Tick();
    EXPECT_NE(g_RuntimeSounds.streams[1].asset, nullptr);
    // The destruction waits for the group's thread, which the clock holds
    // in its wait: let it run freely, or the group is left running (and
    // never freed) once the wait runs out.
    Passes().FreeRun();
    Audio_DestroySyncGroup(group);
    EXPECT_EQ(console.Text().find("did not stop in time"), std::string::npos) << console.Text();
    Audio_Tick();
    EXPECT_EQ(g_RuntimeSounds.streams[1].asset, nullptr);
    EXPECT_EQ(Audio_CreateStream("music.ogg"), kAudioStreamBase + 1);
}

TEST_F(OggPlayer, DecoderFailuresComeOutAtTheNextUpdateAfterTheThreadsFirstVoice)
{
    // Not an Ogg stream: the decoder refuses it on the thread.
    Play({std::vector<uint8_t>(64, 0x55)}, "sound bad kind 102 audio 0\n");
    COggAudio::StopSound(1);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    // Voice 0 goes to thread 0, voice 1 to thread 1.
    Audio_PlaySimpleSound(0, 1, 0);
    const int32_t second = Audio_PlaySimpleSound(0, 1, 0);
    ASSERT_EQ(Audio_FindVoice(second)->sourceIndex, 1);
    ASSERT_TRUE(Passes().WaitArrivals(2));
    ASSERT_TRUE(Passes().Step(2));
    ConsoleCapture console;
    Audio_Tick();
    const std::string text = console.Text();
    EXPECT_NE(text.find("(0): ov_open_callbacks error -132\n"), std::string::npos) << text;
    EXPECT_NE(text.find("(1): ov_open_callbacks error -132\n"), std::string::npos) << text;
    ConsoleCapture again;
    Audio_Tick();
    EXPECT_EQ(again.Text(), "");
}

TEST_F(OggPlayer, VoicesPastTheChannelsOfAPoolThatIsNoMultipleOfFourGetNoOggPlay)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 20000, 441);
    Play({stream}, "sound music kind 102 audio 0\n");
    // 5 asks for 6 sources: one channel a thread, voices 4 and 5 have none.
    Audio_SetChannelCount(5);
    ASSERT_EQ(g_AudioEngine.sources.size(), 6u);
    CSoundAsset* a = Audio_GetAsset(0);
    EXPECT_EQ(COggAudio::PlaySound(5, a, false, 0, 1, -1), -1);
    EXPECT_EQ(COggAudio::PlaySound(4, a, false, 0, 1, -1), -1);
    COggAudio::StopSound(5);
    COggAudio::PauseSound(5);
    COggAudio::SetPosition(5, 1.0f);
    EXPECT_FALSE(COggAudio::ChannelBusy(5));
    int32_t buffers, offset;
    float start;
    EXPECT_FALSE(COggAudio::ChannelProgress(5, 1, &buffers, &offset, &start));
    EXPECT_EQ(COggAudio::PlaySound(1, a, false, 0, 1, -1), 0);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    EXPECT_TRUE(COggAudio::ChannelBusy(1));
}

// An Ogg voice's position counts the buffers its source played before the
// player's thread refilled them: it follows what was heard through the
// moments between the mixer finishing a buffer and the thread's next pass,
// and on from the new place after a seek.
TEST_F(OggPlayer, AnOggVoicesTrackPositionFollowsWhatWasHeardAndNeverRunsBack)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 88200, 441);
    Play({stream}, "sound music kind 102 audio 0\n");
    StartThreadZero();
    const double voice = CallBuiltin("audio_play_sound", {0, 1, 0});
    ASSERT_TRUE(Passes().Step());
    double start = 0.0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        double last = start;
        for (int block = 1; block <= 24; ++block) {
            Pull(1000);
            // The thread runs after every third block: a 4096-frame buffer
            // often ends between its passes.
            if (block % 3 == 0) {
                ASSERT_TRUE(Passes().Step());
            }
            const double now = CallBuiltin("audio_sound_get_track_position", {voice});
            ASSERT_NEAR(now, start + block * 1000 / 44100.0, 1e-4) << "block " << block;
            ASSERT_GE(now, last) << "block " << block;
            last = now;
        }
        CallBuiltin("audio_sound_set_track_position", {voice, 1.0});
        ASSERT_TRUE(Passes().Step());
        start = 1.0;
    }
}

// Places far past the stream (whose milliseconds overflow a 32-bit count),
// one just past its end, and one that is not a number: a voice plays on from
// where it was, and a sound keeps its start.
TEST_F(OggPlayer, TrackPositionsPastTheStreamOrNotANumberAreRefused)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 44100, 441);
    const ogg_test::Decoded ref = ogg_test::Decode(stream);
    Play({stream}, "sound music kind 102 audio 0\n");
    StartThreadZero();
    const double voice = CallBuiltin("audio_play_sound", {0, 1, 0});
    ASSERT_TRUE(Passes().Step());
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(Pull(1000), ref, 0, false));
    size_t heard = 1000;
    for (double place : {3e6, 1e30, std::nan(""), 2.0}) {
        SCOPED_TRACE(place);
        CallBuiltin("audio_sound_set_track_position", {voice, place});
        ASSERT_TRUE(Passes().Step());
        ASSERT_NO_FATAL_FAILURE(ExpectHeard(Pull(500), ref, heard, false));
        heard += 500;
        EXPECT_NEAR(CallBuiltin("audio_sound_get_track_position", {voice}), heard / 44100.0, 1e-4);
        EXPECT_EQ(CallBuiltin("audio_is_playing", {voice}), 1.0);
    }
    CallBuiltin("audio_sound_set_track_position", {0, 0.25});
    for (double place : {3e6, 1e30, std::nan("")}) CallBuiltin("audio_sound_set_track_position", {0, place});
    EXPECT_EQ(CallBuiltin("audio_sound_get_track_position", {0}), 0.25);
}

// A stream of headers and no audio frame, played looping from memory and
// from its file: nothing is heard, the play ends, and the thread goes on.
TEST_F(OggPlayer, ALoopingStreamWithoutAudioEndsItsPlay)
{
    const auto empty = ogg_test::ToneStream(44100, 2, 0, 441);
    ASSERT_FALSE(empty.empty());
    ogg_test::WriteFile(sandbox.Bundle() + "/empty.ogg", empty);
    Play({empty}, "sound packed kind 102 audio 0\nsound streamed kind 1 file empty.ogg audio 0\n");
    StartThreadZero();
    for (int sound : {0, 1}) {
        SCOPED_TRACE(sound);
        const double voice = CallBuiltin("audio_play_sound", {static_cast<double>(sound), 1, 1});
        ASSERT_EQ(Audio_FindVoice(static_cast<int32_t>(voice))->sourceIndex, 0);
        ASSERT_TRUE(Passes().Step());
        EXPECT_FALSE(COggAudio::ChannelBusy(0));
        for (float v : Pull(2000)) ASSERT_EQ(v, 0.0f);
        Audio_Tick();
        EXPECT_EQ(CallBuiltin("audio_is_playing", {voice}), 0.0);
    }
}

// A timed gain on a stream's id fades the stream, tick by tick, as one on an
// asset's id fades the asset.
TEST_F(OggPlayer, AStreamsIdFadesItsGain)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 88200, 441);
    ogg_test::WriteFile(sandbox.Bundle() + "/music.ogg", stream);
    Play({stream}, "sound other kind 102 audio 0\n");
    StartThreadZero();
    const int32_t id = Audio_CreateStream("music.ogg");
    const double voice = CallBuiltin("audio_play_sound", {static_cast<double>(id), 1, 0});
    ASSERT_TRUE(Passes().Step());
    Pull(1000);
    CallBuiltin("audio_sound_gain", {static_cast<double>(id), 0, 500});
    const int32_t ticks = Audio_FadeTicks(500);
    ASSERT_GT(ticks, 2);
    for (int32_t t = 0; t < ticks / 2; ++t) Audio_Tick();
    EXPECT_NEAR(CallBuiltin("audio_sound_get_gain", {static_cast<double>(id)}),
                1.0 - static_cast<double>(ticks / 2) / ticks, 1e-5);
    for (int32_t t = ticks / 2; t < ticks; ++t) Audio_Tick();
    // The steps add up in floats: all but nothing is left.
    EXPECT_NEAR(CallBuiltin("audio_sound_get_gain", {static_cast<double>(id)}), 0.0, 1e-6);
    // One block ramps the source to its new gain; then silence.
    Pull(1000);
    for (float v : Pull(1000)) ASSERT_NEAR(v, 0.0f, 1e-6f);
    EXPECT_EQ(CallBuiltin("audio_is_playing", {voice}), 1.0);
}

// A process that ends through exit() with a game loaded and an Ogg sound
// streaming (a fatal error's end, a fuzzer's): the player's threads stop
// before the records they read are destroyed.
class OggPlayerDeathTest : public OggPlayer {};

TEST_F(OggPlayerDeathTest, AnExitWhileAnOggSoundStreamsStopsThePlayerFirst)
{
    const auto stream = ogg_test::ToneStream(44100, 2, 88200, 441);
    ASSERT_FALSE(stream.empty());
    EXPECT_EXIT(
        {
            // The test's clock, which the threads read, is made before the
            // game, as the runner's own clock is.
            Passes();
            Play({stream}, "sound music kind 102 audio 0\n");
            Passes().FreeRun();
            CallBuiltin("audio_play_sound", {0, 1, 1});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Sync groups

class OggSyncGroup : public OggPlayer {
protected:
    // Plays a game of the given streams as compressed sounds.
    void PlayStreams(const std::vector<std::vector<uint8_t>>& streams)
    {
        std::string sounds;
        for (size_t i = 0; i < streams.size(); ++i)
            sounds += "sound s" + std::to_string(i) + " kind 102 audio " + std::to_string(i) + "\n";
        Play(streams, sounds);
    }
    ALsource* GroupSource(int32_t g) { return AL_FindSource(AL_CurrentContext(), OggSync_Get(g)->source); }
};

TEST_F(OggSyncGroup, TwoSoundsPlayTheirClampedSumInStepAndTheGroupTellsItsPosition)
{
    const auto a = ogg_test::ToneStream(44100, 2, 30000, 300, 0.7);
    const auto b = ogg_test::ToneStream(44100, 2, 30000, 300, 0.7);
    const ogg_test::Decoded ra = ogg_test::Decode(a), rb = ogg_test::Decode(b);
    PlayStreams({a, b});
    const int32_t g = COggAudio::CreateSyncGroup(false);
    EXPECT_EQ(g, 0);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    EXPECT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g), 0);
    EXPECT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(1), false, 0, 1, g), 1);
    EXPECT_FALSE(COggAudio::IsSyncGroupPlaying(g));
    COggAudio::StartSyncGroup(g);
    EXPECT_TRUE(COggAudio::IsSyncGroupPlaying(g));
    ASSERT_TRUE(Passes().Step());
    const auto pulled = Pull(6000);
    int clamped = 0;
    for (size_t f = 0; f < 6000; ++f) {
        const int32_t sum = ra.samples[2 * f] + rb.samples[2 * f];
        const int32_t want = std::clamp(sum, -32767, 32767);
        clamped += want != sum;
        // The group's source is not placed: full level on each speaker.
        ASSERT_NEAR(pulled[2 * f], want / 32768.0f, 2e-4f) << f;
    }
    EXPECT_GT(clamped, 0);
    ASSERT_TRUE(Passes().Step());
    EXPECT_NEAR(COggAudio::GetSyncGroupPosition(g), 6000.0 / 44100.0, 1e-6);
    EXPECT_EQ(COggAudio::GetSyncGroupPosition(7), -1.0);
    EXPECT_FALSE(COggAudio::IsSyncGroupPlaying(7));
    COggAudio::StopSyncGroup(g);
    EXPECT_FALSE(COggAudio::IsSyncGroupPlaying(g));
    ASSERT_TRUE(Passes().Step());
    EXPECT_EQ(GroupSource(g)->state, AL_STOPPED);
    // The destruction waits for the thread, which then runs freely.
    Passes().FreeRun();
    COggAudio::DestroySyncGroup(g);
    EXPECT_EQ(OggSync_Get(g), nullptr);
}

TEST_F(OggSyncGroup, AQuietSoundIsNotDecodedAndJoinsInStepWhenRaised)
{
    const auto a = ogg_test::ToneStream(44100, 2, 60000, 300, 0.3);
    const auto b = ogg_test::ToneStream(44100, 2, 60000, 500, 0.3);
    const ogg_test::Decoded ra = ogg_test::Decode(a), rb = ogg_test::Decode(b);
    PlayStreams({a, b});
    Audio_GetAsset(1)->gain = 0.0f;
    const int32_t g = COggAudio::CreateSyncGroup(false);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g);
    COggAudio::PlaySound(-1, Audio_GetAsset(1), false, 0, 1, g);
    COggAudio::StartSyncGroup(g);
    ASSERT_TRUE(Passes().Step());
    CAudioSyncGroup* group = OggSync_Get(g);
    EXPECT_EQ(group->channels[1].refills.load(), 0);
    auto pulled = Pull(8192);
    for (size_t f = 0; f < 8192; ++f) ASSERT_NEAR(pulled[2 * f], ra.samples[2 * f] / 32768.0f, 2e-4f) << f;
    ASSERT_TRUE(Passes().Step());
    EXPECT_EQ(group->channels[1].refills.load(), 0);
    // Raised: from the next block on it is heard at the group's position
    // (ramping in over that block).
    Audio_GetAsset(1)->gain = 1.0f;
    pulled = Pull(8192);
    ASSERT_TRUE(Passes().Step());
    pulled = Pull(8192);
    // Frames 16384 on: the first block ramps the raised sound in, the
    // second holds the full sum.
    for (size_t i = 4096; i < 8192; ++i) {
        const size_t f = 16384 + i;
        const int32_t want = ra.samples[2 * f] + rb.samples[2 * f];
        ASSERT_NEAR(pulled[2 * i], want / 32768.0f, 2e-4f) << f;
    }
    EXPECT_GT(group->channels[1].refills.load(), 0);
}

// The engine sets and fades a sound's gain while the group's thread mixes it
// (the thread running freely, as in a game): the ThreadSanitizer tree checks
// that the two never race.
TEST_F(OggSyncGroup, GainChangesWhileTheThreadRunsFreelyKeepTheGroupPlaying)
{
    const auto a = ogg_test::ToneStream(44100, 2, 60000, 300, 0.3);
    PlayStreams({a});
    const int32_t g = COggAudio::CreateSyncGroup(true);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g);
    COggAudio::StartSyncGroup(g);
    ASSERT_TRUE(Passes().Step());
    Passes().FreeRun();
    for (int i = 0; i < 40; ++i) {
        Audio_SetSoundGain(0, (i & 1) != 0 ? 0.0f : 1.0f, (i & 2) != 0 ? 20 : 0);
        Audio_Tick();
        Pull(512);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(COggAudio::IsSyncGroupPlaying(g));
    EXPECT_GT(COggAudio::GetSyncGroupPosition(g), 0.0);
    COggAudio::DestroySyncGroup(g);
    EXPECT_EQ(OggSync_Get(g), nullptr);
}

TEST_F(OggSyncGroup, AShorterSoundWrapsByItsOwnLengthInALoopingGroup)
{
    const auto longer = ogg_test::ToneStream(44100, 2, 20000, 300, 0.3);
    const auto shorter = ogg_test::ToneStream(44100, 2, 5000, 700, 0.3);
    const ogg_test::Decoded rl = ogg_test::Decode(longer), rs = ogg_test::Decode(shorter);
    PlayStreams({longer, shorter});
    const int32_t g = COggAudio::CreateSyncGroup(true);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g);
    COggAudio::PlaySound(-1, Audio_GetAsset(1), false, 0, 1, g);
    COggAudio::StartSyncGroup(g);
    ASSERT_TRUE(Passes().Step());
    for (size_t block = 0; block < 3; ++block) {
        const auto pulled = Pull(4096);
        for (size_t i = 0; i < 4096; ++i) {
            const size_t f = block * 4096 + i;
            const int32_t want = rl.samples[2 * (f % 20000)] + rs.samples[2 * (f % 5000)];
            ASSERT_NEAR(pulled[2 * i], want / 32768.0f, 2e-4f) << f;
        }
        ASSERT_TRUE(Passes().Step());
    }
}

TEST_F(OggSyncGroup, RefusalsExtraSoundsOtherFormatsAndASecondStart)
{
    const auto a = ogg_test::ToneStream(44100, 2, 20000, 300);
    const auto other = ogg_test::ToneStream(22050, 2, 20000, 300);
    PlayStreams({a, other});
    Audio_SetChannelCount(8);  // two channels a thread: a group holds two
    const int32_t g = COggAudio::CreateSyncGroup(false);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    EXPECT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g), 0);
    {
        ConsoleCapture console;
        EXPECT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(1), false, 0, 1, g), -1);
        EXPECT_EQ(console.Text(), "Sync group 0 plays 2 channels at 44100 Hz: not adding s1 (2 channels at 22050 Hz).\n");
    }
    EXPECT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g), 1);
    {
        ConsoleCapture console;
        EXPECT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g), 2);
        EXPECT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g), 3);
        EXPECT_EQ(console.Text(), "Too many sounds added to sync group, not adding this one.\n"
                                  "Too many sounds added to sync group, not adding this one.\n");
    }
    // A group index outside the table: slot 0, nothing added.
    EXPECT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, 9), 0);
    COggAudio::StartSyncGroup(g);
    ASSERT_TRUE(Passes().Step());
    COggAudio::StartSyncGroup(g);
    ASSERT_TRUE(Passes().Step());
    ConsoleCapture console;
    Audio_Tick();
    EXPECT_NE(console.Text().find("(0): OggSyncThread already playing, ignoring new play request\n"), std::string::npos)
        << console.Text();
    EXPECT_NE(OggSync_Get(g), nullptr);
}

TEST_F(OggSyncGroup, AGroupWhoseSoundsDoNotOpenFailsAndIsRemovedAtTheNextTick)
{
    PlayStreams({std::vector<uint8_t>(64, 0x55)});
    Audio_GetAsset(0)->sampleRate = 44100;  // known, so that adding does not decode
    const int32_t g = COggAudio::CreateSyncGroup(false);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g);
    COggAudio::StartSyncGroup(g);
    ASSERT_TRUE(Passes().Step());
    // The removal waits for the thread's end.
    Passes().FreeRun();
    ConsoleCapture console;
    Audio_Tick();
    EXPECT_NE(console.Text().find("(0): ov_open_callbacks error -132\nfailed to open stream file!"), std::string::npos)
        << console.Text();
    EXPECT_EQ(OggSync_Get(g), nullptr);
    // The slot is taken again by the next group.
    EXPECT_EQ(COggAudio::CreateSyncGroup(true), g);
}

TEST_F(OggSyncGroup, ASoundWithoutAudioEndsWhileTheGroupPlaysTheOthers)
{
    const auto a = ogg_test::ToneStream(44100, 2, 20000, 300, 0.3);
    const auto empty = ogg_test::ToneStream(44100, 2, 0, 300);
    const ogg_test::Decoded ra = ogg_test::Decode(a);
    PlayStreams({a, empty});
    Audio_GetAsset(1)->sampleRate = 44100;  // as the first sound's, so that adding does not decode
    Audio_GetAsset(1)->channels = 2;
    const int32_t g = COggAudio::CreateSyncGroup(true);
    ASSERT_TRUE(Passes().WaitArrivals(1));
    ASSERT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(0), false, 0, 1, g), 0);
    ASSERT_EQ(COggAudio::PlaySound(-1, Audio_GetAsset(1), false, 0, 1, g), 1);
    COggAudio::StartSyncGroup(g);
    ASSERT_TRUE(Passes().Step());
    const auto pulled = Pull(4096);
    for (size_t f = 0; f < 4096; ++f) ASSERT_NEAR(pulled[2 * f], ra.samples[2 * f] / 32768.0f, 2e-4f) << f;
    std::lock_guard<std::mutex> hold(OggSync_Get(g)->lock);
    EXPECT_FALSE(OggSync_Get(g)->channels[1].busy);
    EXPECT_TRUE(OggSync_Get(g)->channels[0].busy);
}

// Each group takes a thread and a source: a game that makes groups without
// end is refused past the most that may exist at once.
TEST_F(OggSyncGroup, NoMoreThanTheMostGroupsExistAtOnce)
{
    PlayStreams({ogg_test::ToneStream(44100, 2, 20000, 300)});
    Passes().FreeRun();
    ConsoleCapture console;
    for (int32_t i = 0; i < kOggMaxSyncGroups; ++i) ASSERT_EQ(CallBuiltin("audio_create_sync_group", {0}), i);
    EXPECT_EQ(CallBuiltin("audio_create_sync_group", {1}), -1.0);
    EXPECT_EQ(console.GameText(), "Too many sync groups (32), not creating another.\n");
    CallBuiltin("audio_destroy_sync_group", {5});
    EXPECT_EQ(CallBuiltin("audio_create_sync_group", {0}), 5.0);
    EXPECT_EQ(CallBuiltin("audio_create_sync_group", {0}), -1.0);
}

// The engine's end waits a bounded time for each thread of the player (here
// both are held in their wait by the test's clock): one that has not ended
// by then is left running with its records, and the end goes on.
TEST_F(OggSyncGroup, ThreadsThatDoNotEndInTimeAreLeftRunningAtTheEnginesEnd)
{
    CThread* streaming = nullptr;
    CThread* group = nullptr;
    {
        // What is left to the threads is never freed.
        LeakCheckPause leftToTheThreads;
        PlayStreams({ogg_test::ToneStream(44100, 2, 20000, 300)});
        StartThreadZero();
        const int32_t g = COggAudio::CreateSyncGroup(false);
        ASSERT_TRUE(Passes().WaitArrivals(2));
        streaming = &g_OggPlayer.threads[0]->thread;
        group = &OggSync_Get(g)->thread;
    }
    g_OggPlayer.stopWaitMs = 100;
    ConsoleCapture console;
    Audio_Quit();
    EXPECT_EQ(console.GameText(), "Ogg streaming thread 0 did not stop in time: left running\n"
                                  "Sync group 0's thread did not stop in time: left running\n");
    EXPECT_TRUE(g_OggPlayer.threads.empty());
    EXPECT_TRUE(g_OggPlayer.groups.empty());
    // Let go, each ends without touching what the end freed.
    Passes().FreeRun();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((streaming->m_running || group->m_running) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(streaming->m_running);
    EXPECT_FALSE(group->m_running);
}

} // namespace

} // namespace ogg_player_test
