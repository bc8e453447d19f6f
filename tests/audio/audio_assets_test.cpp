// The sound assets of games made by the builder, through the loader and the
// game's preparation: the kinds a sound entry's code gives, the names, what
// is prepared at start (a WAV sound's buffer over its embedded bytes, heard
// on the output), what is not, and damaged sound data.

#include <cstring>
#include <string>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/library/al_internal.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/startup_settings.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/played_game.h"

namespace audio_assets_test {

namespace {

using namespace audio_test;

const char* const kRoom = "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";

// The audio engine is chosen by option flag 4.
std::string Game(const std::string& sounds) { return std::string("option flags 4\n") + kRoom + sounds; }

TEST(AudioAssets, KindCodesGiveTheSoundsTheirFlags)
{
    struct Case {
        int32_t kind;
        bool streamed, compressed, decompress;
    };
    const Case cases[] = {{0, false, false, false},   {101, false, false, false}, {104, false, false, false},
                          {-3, false, false, false},  {1, true, true, false},     {50, true, true, false},
                          {100, true, true, false},   {102, false, true, false},  {103, false, false, true}};
    std::string sounds;
    for (const Case& c : cases) sounds += "sound s" + std::to_string(c.kind + 10) + " kind " + std::to_string(c.kind) + " audio 1\n";
    UseTestOutput();
    PlayDescribedGame(Game(sounds));
    ASSERT_EQ(g_AudioAssets.assets.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CSoundAsset* a = Audio_GetAsset(static_cast<int32_t>(i));
        ASSERT_NE(a, nullptr);
        SCOPED_TRACE(cases[i].kind);
        EXPECT_EQ(a->streamed, cases[i].streamed);
        EXPECT_EQ(a->compressed, cases[i].compressed);
        EXPECT_EQ(a->decompressOnLoad, cases[i].decompress);
        // Audio file 1 does not exist: nothing is attached or prepared.
        EXPECT_EQ(a->embeddedFile, nullptr);
        EXPECT_EQ(a->buffer, 0);
        EXPECT_EQ(a->length, -1.0f);
    }
}

TEST(AudioAssets, NamesAnswerFromTheSoundTable)
{
    UseTestOutput();
    PlayDescribedGame(Game("sound boom\nsound twice\nsound boom\n"));
    // Of two entries with one name, the higher index.
    EXPECT_EQ(Audio_FindByName("boom"), 2);
    EXPECT_EQ(Audio_FindByName("twice"), 1);
    EXPECT_EQ(Audio_FindByName("Boom"), -1);
    EXPECT_STREQ(Audio_GetName(1), "twice");
    EXPECT_STREQ(Audio_GetName(3), "<undefined>");
    EXPECT_STREQ(Audio_GetName(-1), "<undefined>");
    EXPECT_TRUE(Audio_Exists(0));
    EXPECT_FALSE(Audio_Exists(3));
    EXPECT_TRUE(Audio_Exists(200000));
}

TEST(AudioAssets, EmptySlotHasNoAssetAndNoName)
{
    gamedata::GameDataBuilder b;
    b.Options().flags = 4;
    b.AddRoom("r0");
    b.Header().roomOrder = {0};
    gamedata::SoundInfo s;
    s.name = "a";
    b.AddSound(s);
    b.AddSound(gamedata::SoundInfo{});
    UseTestOutput();
    Runner_InitGlobals();
    ASSERT_TRUE(LoadGameBytes(b.Build()));
    EXPECT_EQ(g_AudioAssets.assets.size(), 2u);
    EXPECT_EQ(Audio_GetAsset(1), nullptr);
    EXPECT_FALSE(Audio_Exists(1));
    EXPECT_STREQ(Audio_GetName(1), "<undefined>");
    EXPECT_EQ(Audio_FindByName("a"), 0);
}

TEST(AudioAssets, WavSoundOfGroupZeroIsPreparedOverItsEmbeddedBytesAndHeard)
{
    UseTestOutput();
    // A full-scale tone of 16-bit samples at 48000 Hz, so that the mixer's
    // output is the samples themselves; a second sound names file 1, whose
    // offset is 0.
    PlayDescribedGame(Game("audiofile wav 48000 1 16 64 1000 1.0\naudiofile none\n"
                           "sound tone volume 0.5\nsound nothing audio 1\n"));
    CSoundAsset* tone = Audio_GetAsset(0);
    ASSERT_NE(tone, nullptr);
    ASSERT_NE(tone->embeddedFile, nullptr);
    ASSERT_GT(tone->buffer, 0);
    EXPECT_EQ(tone->gain.load(), 0.5f);
    // The buffer points into the embedded file inside the game image.
    uint32_t length;
    std::memcpy(&length, tone->embeddedFile, 4);
    const uint8_t* image = g_GameFile.image.get();
    EXPECT_GE(tone->embeddedFile, image);
    EXPECT_LT(tone->embeddedFile + 4 + length, image + g_GameFile.size + 1);
    ALint frequency = 0, size = 0;
    alGetBufferi(static_cast<ALuint>(tone->buffer), AL_FREQUENCY, &frequency);
    alGetBufferi(static_cast<ALuint>(tone->buffer), AL_SIZE, &size);
    EXPECT_EQ(frequency, 48000);
    EXPECT_EQ(size, 128);
    const CSoundAsset* nothing = Audio_GetAsset(1);
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->embeddedFile, nullptr);
    EXPECT_EQ(nothing->buffer, 0);

    // Played on a source of its own, the output carries the tone's samples.
    ALuint s = 0;
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, tone->buffer);
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcePlay(s);
    const std::vector<float> block = Output().PullFloats(64);
    const int16_t* samples = reinterpret_cast<const int16_t*>(tone->embeddedFile + 4 + 44);
    for (int f : {0, 5, 17, 40, 62}) {
        int16_t v;
        std::memcpy(&v, samples + f, 2);
        EXPECT_FLOAT_EQ(block[size_t(2 * f)], static_cast<float>(v) / 32768.0f) << f;
    }
    // The end of the game frees the sounds and their buffers.
    Runner_Quit();
    EXPECT_TRUE(g_AudioAssets.assets.empty());
}

TEST(AudioAssets, WithoutGroupsEverySoundIsGroupZeroAndPrepared)
{
    const std::string game = Game("audiofile wav 22050 2 8 10 440\nsound a group 3\nsound b group 0\n");
    UseTestOutput();
    PlayDescribedGame(game);
    for (int32_t i : {0, 1}) {
        const CSoundAsset* a = Audio_GetAsset(i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->group, 0);
        EXPECT_GT(a->buffer, 0) << i;
    }
}

TEST(AudioAssets, NoAudioPreparesNothing)
{
    UseTestOutput();
    g_Startup.noAudio = true;
    PlayDescribedGame(Game("audiofile wav 22050 1 16 10 440\nsound a\n"));
    const CSoundAsset* a = Audio_GetAsset(0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->embeddedFile, nullptr);
    EXPECT_EQ(a->buffer, 0);
}

TEST(AudioAssets, SoundsOfOtherGroupsWaitForTheirGroup)
{
    UseTestOutput();
    PlayDescribedGame(Game("audiogroup audiogroup_default\naudiogroup music\n"
                           "audiofile wav 22050 1 16 10 440\nsound a group 1\nsound b\n"));
    ASSERT_EQ(g_AudioAssets.groups.size(), 2u);
    EXPECT_EQ(g_AudioAssets.groups[1]->name, "music");
    EXPECT_EQ(g_AudioAssets.groups[1]->soundCount, 1);
    EXPECT_EQ(g_AudioAssets.groups[0]->soundCount, 1);
    EXPECT_EQ(Audio_GetAsset(0)->embeddedFile, nullptr);
    EXPECT_EQ(Audio_GetAsset(0)->buffer, 0);
    EXPECT_GT(Audio_GetAsset(1)->buffer, 0);
}

// Damaged sound data fail the load with the loader's message.
TEST(AudioAssets, DamagedSoundDataFailTheLoad)
{
    struct Case {
        const char* what;
        const char* tag;
        size_t at;       // a word of the chunk's body, from its start
        uint32_t value;
    };
    const Case cases[] = {
        {"sound count past the chunk", "SOND", 0, 1000},
        {"entry offset past the file", "SOND", 4, 0x7FFFFFF0},
        {"audio file offset past the file", "AUDO", 4, 0x7FFFFFF0},
        {"audio file count past the chunk", "AUDO", 0, 1000},
        {"group count past the chunk", "AGRP", 0, 1000},
    };
    gamedata::GameDataBuilder b;
    b.Options().flags = 4;
    b.AddRoom("r0");
    b.Header().roomOrder = {0};
    b.AddAudioGroup("audiogroup_default");
    gamedata::SoundInfo sound;
    sound.name = "a";
    b.AddSound(sound);
    b.AddAudioFile(gamedata::GameDataBuilder::WavTone(22050, 1, 16, 10, 440));
    const std::vector<uint8_t> good = b.Build();
    ASSERT_TRUE(LoadGameBytes(good));
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        filebytes::Put(bad, filebytes::ChunkBodyAt(good, c.tag) + static_cast<uint32_t>(c.at), c.value);
        ConsoleCapture console;
        EXPECT_FALSE(LoadGameBytes(bad)) << c.what;
        EXPECT_NE(console.Text().find(c.tag), std::string::npos) << c.what << ": " << console.Text();
    }
}

} // namespace

} // namespace audio_assets_test
