// The legacy sound engine in games that do not choose the audio engine: the
// sound table read from the game data with its embedded files, the four
// sources of a sound, fades, the music path's names, the sound actions, and
// a sound's bytes freed while it plays.

#include <cmath>
#include <string>

#include "runner/audio/legacy_sound.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/library/al_internal.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/played_game.h"
#include "tests/support/storage_sandbox.h"

namespace legacy_sound_test {

namespace {

using namespace audio_test;

std::vector<float> Pull(int32_t frames) { return Output().PullFloats(frames); }

// Sound 0: a preloaded second of a 440 Hz tone; 1: music ("song.mid", kind
// 1); 2: a WAV of kind 1; 3 and 4 share a name; 5: preloaded bytes that are
// not a WAV file. The Create event plays sound `played` once.
std::string LegacyGame(int played = 0, const std::string& junk = "")
{
    const std::string create = "code create\npush.i 0\nconv.i.v\npush.i " + std::to_string(played) +
                                "\nconv.i.v\ncall.i action_sound, 2\npopz.v\nexit.i\nend\n";
    return "object o\nevent 0 0 create\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\n"
           "sound tone file tone.wav preload 1 volume 0.5 audio 0\n"
           "sound song kind 1 file song.mid extension .mid audio 1\n"
           "sound loud kind 1 file loud.wav audio 0\n"
           "sound twin file a.wav audio 0\nsound twin file b.wav audio 0\n"
           "sound broken file broken.wav preload 1 audio 1\n"
           "audiofile wav 48000 1 16 48000 440 0.5\n" + (junk.empty() ? "audiofile none\n" : "audiofile file " + junk + "\n") +
           create;
}

float Peak(const std::vector<float>& block)
{
    float peak = 0.0f;
    for (float f : block) peak = std::max(peak, std::fabs(f));
    return peak;
}

class LegacySound : public ::testing::Test {
protected:
    void Play(const std::string& game)
    {
        UseTestOutput();
        PlayDescribedGame(game);
        ASSERT_FALSE(g_AudioEngine.engineOn);
    }
    const SoundHardwareBuffer* Record(int32_t sound)
    {
        const CSound* s = Sound_Data(sound);
        return s != nullptr ? SoundHardware_SlotRecord(s->m_HardwareSlot) : nullptr;
    }
    static ALsource* Src(ALuint name) { return AL_FindSource(AL_CurrentContext(), name); }
};

TEST_F(LegacySound, TheCreateEventsActionIsHeardAndFiveOverlappingPlaysReuseTheFirstSource)
{
    Play(LegacyGame());
    ASSERT_EQ(g_SoundTable.Count(), 6);
    const CSound* tone = Sound_Data(0);
    ASSERT_NE(tone->m_EmbeddedFile, nullptr);
    EXPECT_EQ(tone->m_FileName, "tone.wav");
    EXPECT_EQ(tone->m_Extension, ".wav");
    EXPECT_TRUE(tone->m_Preload);
    const SoundHardwareBuffer* r = Record(0);
    ASSERT_NE(r, nullptr);
    // The Create event's play: the tone at half amplitude and volume 0.5
    // (the volume reached over the preparation's one-tick fade).
    EXPECT_TRUE(Sound_IsPlaying("tone.wav", tone->m_HardwareSlot));
    SoundHardware::Tick();
    SoundHardware::Stop(const_cast<SoundHardwareBuffer*>(r));
    Sound_Play("tone.wav", tone->m_HardwareSlot, false);
    EXPECT_NEAR(Peak(Pull(4800)), 0.25f * 0.7071f, 0.01f);
    SoundHardware::Stop(const_cast<SoundHardwareBuffer*>(r));
    const int32_t first = r->nextSource;
    for (int i = 0; i < 4; ++i) Sound_Play("tone.wav", tone->m_HardwareSlot, false);
    Pull(480);
    for (ALuint s : r->sources) EXPECT_GT(Src(s)->samplePosition, 0);
    // The fifth starts the first again, from its beginning.
    Sound_Play("tone.wav", tone->m_HardwareSlot, false);
    EXPECT_EQ(r->nextSource, (first + 1) % 4);
    EXPECT_EQ(Src(r->sources[first])->samplePosition, 0);
    EXPECT_GT(Src(r->sources[(first + 1) % 4])->samplePosition, 0);
}

TEST_F(LegacySound, FadesMusicNamesAndKinds)
{
    StorageSandbox box;
    const std::string junk = box.Root() + "/junk.bin";
    StorageSandbox::Write(junk, "RIFF----not a wave file at all");
    ConsoleCapture console;
    Play(LegacyGame(1, junk));
    // Rejected WAV data at preparation.
    EXPECT_NE(console.Text().find("error on loading sfx\n"), std::string::npos) << console.Text();
    EXPECT_EQ(Record(5), nullptr);
    // A fade to 0 over 0 ms takes one tick.
    const CSound* tone = Sound_Data(0);
    Sound_Fade(tone->m_HardwareSlot, 0.0f, 0);
    SoundHardware::Tick();
    EXPECT_EQ(Record(0)->volume, 0.0f);
    // The Create event played the MIDI sound: only its name is kept, as MP3.
    EXPECT_EQ(g_SoundHardware.playerCopy, "song.mp3");
    EXPECT_EQ(g_SoundHardware.currentMusic, "song.mid");
    ASSERT_TRUE(Sound_Data(1)->m_HardwareSlot >= 0);
    EXPECT_FALSE(Sound_IsPlaying("song.mid", Sound_Data(1)->m_HardwareSlot));
    Sound_Stop("song.mid", Sound_Data(1)->m_HardwareSlot);
    EXPECT_EQ(g_SoundHardware.currentMusic, "");
    EXPECT_EQ(g_SoundHardware.playerCopy, "");
    // A WAV sound of kind 1 gets a music slot without a buffer.
    Sound_Data(2)->Prepare();
    const int32_t slot = Sound_Data(2)->m_HardwareSlot;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_SoundHardware.slots[static_cast<size_t>(slot)].kind, 1);
    EXPECT_EQ(Record(2), nullptr);
    Sound_Play("loud.wav", slot, false);
    EXPECT_FALSE(Sound_IsPlaying("loud.wav", slot));
    // Names: the lower of two equal ones.
    EXPECT_EQ(Sound_Find("twin"), 3);
    // A missing file: -1, and the table has grown all the same.
    EXPECT_EQ(Sound_Add("missing.wav", 0, true), -1);
    EXPECT_EQ(g_SoundTable.Count(), 7);
}

TEST_F(LegacySound, DeletingAPlayingSoundStopsItBeforeItsBytesGo)
{
    StorageSandbox box;
    std::vector<uint8_t> wav = gamedata::GameDataBuilder::WavTone(48000, 1, 16, 48000, 440, 0.5);
    StorageSandbox::Write(box.Bundle() + "/added.wav", std::string(wav.begin(), wav.end()));
    Play(LegacyGame());
    const int32_t added = Sound_Add("added.wav", 0, true);
    ASSERT_EQ(added, 6);
    const CSound* sound = Sound_Data(added);
    const int32_t slot = sound->m_HardwareSlot;
    ASSERT_NE(Record(added), nullptr);
    SoundHardware::Tick();
    SoundHardware::Stop(SoundHardware_SlotRecord(Sound_Data(0)->m_HardwareSlot));
    Sound_Play("added.wav", slot, true);
    EXPECT_GT(Peak(Pull(960)), 0.1f);
    CSound_Delete(added);
    // The slot stays, without its buffer; nothing sounds on, nothing reads
    // the freed bytes.
    const SoundHardwareBuffer* r = SoundHardware_SlotRecord(slot);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->buffer, 0u);
    EXPECT_FALSE(SoundHardware::Playing(r));
    EXPECT_EQ(Peak(Pull(960)), 0.0f);
    // A replaced sound likewise.
    ASSERT_TRUE(Sound_Replace(0, "added.wav", 0, true));
    EXPECT_EQ(Peak(Pull(960)), 0.0f);
}

// A play is heard at the sound's volume from its first block, before any
// tick: the Create event's play of a sound just prepared, and a play right
// after a change of the sound's volume.
TEST_F(LegacySound, APlayIsHeardAtTheSoundsVolumeFromItsFirstBlock)
{
    Play(LegacyGame());
    // Sound 0: a tone of amplitude 0.5 at volume 0.5, centred.
    EXPECT_NEAR(Peak(Pull(1024)), 0.5f * 0.5f * 0.7071f, 0.005f);
    SoundHardware::Tick();
    CallBuiltin("sound_stop", {0});
    CallBuiltin("sound_volume", {0, 0.2});
    CallBuiltin("sound_play", {0});
    EXPECT_NEAR(Peak(Pull(1024)), 0.5f * 0.2f * 0.7071f, 0.005f);
    SoundHardware::Tick();
    EXPECT_NEAR(Peak(Pull(1024)), 0.5f * 0.2f * 0.7071f, 0.005f);
}

} // namespace

} // namespace legacy_sound_test
