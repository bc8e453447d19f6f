// The audio output as a game played through Orvane sets it up: SDL's disk
// driver writes every block the mixer produced to a file in the test's
// folder, in the format the device obtained (stereo 32-bit float at 48000
// Hz); without a driver the game falls back to the silent device and still
// ends well; "-noaudio" opens nothing; "-audiodebug" shows the source list.

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game_code.h"

namespace {

using namespace e2e;

class OrvaneAudio : public Orvane {
protected:
    // Plays the game with SDL's audio driver set to `driver`, the disk
    // driver's file in the test's folder.
    RunResult PlayWithDriver(const std::string& description, const std::string& driver,
                             std::vector<std::string> extra = {})
    {
        const std::string path = WriteDescription("game", description);
        extra.push_back("-game");
        extra.push_back(path);
        RunResult result;
        result.exitCode = console_tool::RunWithConsole(
            ORVANE_PATH, extra,
            {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(),
             "SDL_AUDIODRIVER=" + driver, "SDL_DISKAUDIOFILE=" + Written().string()},
            [&](const std::string& text) { result.console += text; });
        return result;
    }
    fs::path Written() const { return root / "audio.raw"; }
    // The file's float samples, left and right interleaved.
    std::vector<float> Samples() const
    {
        std::ifstream in(Written(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> samples(bytes.size() / 4);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
        return samples;
    }
    static float Peak(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
    {
        float peak = 0.0f;
        for (size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    }

    // A game at 60 frames a second whose Create event plays sound `sound`
    // (the expression's assembly) looping with the sound action; step 10
    // prints whether it plays ("if" then the answer) and runs `stop`; step 14
    // prints it again, step 30 ends the game. Sound 0 is a half-amplitude
    // 440 Hz tone of volume 0.5; `audioEngine` chooses the engine.
    static std::string SoundGame(bool audioEngine, const std::string& create, const std::string& sound,
                                 const std::string& stop)
    {
        const std::string ifSound = Say("if") + sound + "call.i action_if_sound, 1\ncall.i show_debug_message, 1\npopz.v\n";
        auto when = [](int n, const std::string& label, const std::string& body) {
            return "push.v self.n\npush.i.e " + std::to_string(n) + "\nset.i.v eq\nbf " + label + "\n" + body +
                   label + ":\n";
        };
        return std::string(audioEngine ? "option flags 4\n" : "") +
               "object o\nevent 0 0 c\nevent 3 0 s\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\n"
               "sound tone file tone.wav volume 0.5 audio 0\naudiofile wav 48000 1 16 48000 440 0.5\n" +
               Code("c", "push.i.e 0\npop.v.i self.n\n" + create + "push.i 1\nconv.i.v\n" + sound +
                             "call.i action_sound, 2\npopz.v\n") +
               Code("s", "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n" + when(10, "a", ifSound + stop) +
                             when(14, "b", ifSound) + when(30, "c", Call("game_end")));
    }
    // The peak of 50 ms from 50 ms after the first sound on: past the
    // legacy engine's one-tick volume step, before the stop at step 10.
    static float PlayingPeak(const std::vector<float>& samples)
    {
        size_t first = 0;
        while (first < samples.size() && samples[first] == 0.0f) ++first;
        return Peak(samples, first + 4800, first + 9600);
    }
    static std::vector<std::string> Answers(const std::string& console)
    {
        std::vector<std::string> found;
        for (size_t at = console.find("if\n"); at != std::string::npos; at = console.find("if\n", at + 1)) {
            const size_t start = at + 3;
            found.push_back(console.substr(start, console.find('\n', start) - start));
        }
        return found;
    }

    // A game of one room at 60 frames a second that ends in the first step
    // half a second (of the runner's clock) after its instance was made.
    static std::string HalfSecondGame()
    {
        return "object o\nevent 0 0 create\nevent 3 0 step\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\n" +
               Code("create", "push.b.v self.current_time\npop.v.v self.before\n") +
               Code("step", "push.b.v self.current_time\npush.v self.before\nsub.v.v\npush.i 500\nset.i.v ge\nbf out\n" +
                                Call("game_end") + "out:\n");
    }
};

TEST_F(OrvaneAudio, HalfASecondOfPlayWritesHalfASecondOfFloatStereoSilence)
{
    const RunResult r = PlayWithDriver(HalfSecondGame(), "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.console.find("Could not initialize"), std::string::npos) << r.console;
    ASSERT_TRUE(fs::exists(Written()));
    std::ifstream in(Written(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Frames of two floats at 48000 a second.
    ASSERT_EQ(bytes.size() % 8, 0u);
    const double seconds = static_cast<double>(bytes.size()) / 8.0 / 48000.0;
    // SDL's disk driver writes a block, then waits a block's time: the file
    // follows the wall clock from the game's preparation to its end, less
    // what a busy machine delays. The upper bound only tells a device that
    // writes without waiting (seconds of audio in an instant) from one that
    // keeps time; a loaded machine may take a few seconds to end the game.
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 6.0);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(OrvaneAudio, TheSoundActionIsHeardAndAnswersWhileItPlays)
{
    const std::string zero = "push.i 0\nconv.i.v\n";
    const std::string endSound = zero + "call.i action_end_sound, 1\npopz.v\n";
    for (const bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "audio engine" : "legacy");
        fs::remove(Written());
        const RunResult r = PlayWithDriver(SoundGame(engine, "", zero, endSound), "disk");
        EXPECT_EQ(r.exitCode, 0) << r.console;
        EXPECT_EQ(Answers(r.console), (std::vector<std::string>{"1", "0"})) << r.console;
        const std::vector<float> samples = Samples();
        ASSERT_GT(samples.size(), 9600u);
        // The tone at the sound's volume (a source at the listener is heard
        // at 1/sqrt(2) on each of two speakers), and nothing at the end.
        EXPECT_NEAR(PlayingPeak(samples), 0.25f * 0.7071f, 0.01f);
        EXPECT_EQ(Peak(samples, samples.size() - 4800), 0.0f);
    }
}

TEST_F(OrvaneAudio, AnOggSoundStreamsThroughThePlayerAndIsHeard)
{
    // A second of a half-amplitude 440 Hz tone at the device's rate, kept
    // compressed and decoded while it plays.
    const fs::path ogg = root / "tone.ogg";
    const std::string encode = "ASAN_OPTIONS=detect_leaks=0 " + std::string(OGG_TONE_ENCODER) + " " + ogg.string() + " 48000 1 48000 440 0.5";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    const std::string zero = "push.i 0\nconv.i.v\n";
    const std::string endSound = zero + "call.i action_end_sound, 1\npopz.v\n";
    std::string game = SoundGame(true, "", zero, endSound);
    const std::string wav = "sound tone file tone.wav volume 0.5 audio 0\naudiofile wav 48000 1 16 48000 440 0.5\n";
    const size_t at = game.find(wav);
    ASSERT_NE(at, std::string::npos);
    game.replace(at, wav.size(), "sound tone kind 102 volume 0.5 audio 0\naudiofile file " + ogg.string() + "\n");
    const RunResult r = PlayWithDriver(game, "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::vector<std::string> answers = Answers(r.console);
    ASSERT_FALSE(answers.empty()) << r.console;
    EXPECT_EQ(answers[0], "1");
    const std::vector<float> samples = Samples();
    ASSERT_GT(samples.size(), 9600u);
    // The tone at the sound's volume, centred; silence once stopped.
    EXPECT_NEAR(PlayingPeak(samples), 0.25f * 0.7071f, 0.01f);
    EXPECT_EQ(Peak(samples, samples.size() - 4800), 0.0f);
}

TEST_F(OrvaneAudio, AnAddedLegacySoundPlaysAndItsDeletionSilencesIt)
{
    const std::vector<uint8_t> wav = gamedata::GameDataBuilder::WavTone(48000, 1, 16, 48000, 440, 0.8);
    std::ofstream(root / "bundle" / "added.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const std::string add = "push.i 1\nconv.i.v\npush.i 0\nconv.i.v\npush.s \"added.wav\"\nconv.s.v\n"
                            "call.i sound_add, 3\npop.v.v self.snd\n";
    const std::string snd = "push.v self.snd\n";
    const RunResult r =
        PlayWithDriver(SoundGame(false, add, snd, snd + "call.i sound_delete, 1\npopz.v\n"), "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // Deleted, the sound no longer exists: the action answers 0.
    EXPECT_EQ(Answers(r.console), (std::vector<std::string>{"1", "0"})) << r.console;
    const std::vector<float> samples = Samples();
    EXPECT_NEAR(PlayingPeak(samples), 0.8f * 0.7071f, 0.01f);
    EXPECT_EQ(Peak(samples, samples.size() - 4800), 0.0f);
}

TEST_F(OrvaneAudio, NoAudioPlaysTheSoundGameWithoutAFile)
{
    const std::string zero = "push.i 0\nconv.i.v\n";
    const RunResult r = PlayWithDriver(SoundGame(true, "", zero, ""), "disk", {"-noaudio"});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Answers(r.console), (std::vector<std::string>{"0", "0"})) << r.console;
    EXPECT_FALSE(fs::exists(Written()));
}

TEST_F(OrvaneAudio, WithoutADriverTheGameFallsBackAndStillEnds)
{
    const RunResult r = PlayWithDriver(HalfSecondGame(), "no-such-driver");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(Count(r.console, "Could not initialize audio output device.  Falling back to use dummy output.\n"), 1u)
        << r.console;
    EXPECT_FALSE(fs::exists(Written()));
}

TEST_F(OrvaneAudio, NoAudioOpensNoOutput)
{
    const RunResult r = PlayWithDriver(HalfSecondGame(), "disk", {"-noaudio"});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_FALSE(fs::exists(Written()));
    EXPECT_EQ(r.console.find("Could not initialize"), std::string::npos) << r.console;
}

TEST_F(OrvaneAudio, AudioDebugShowsTheSourceListUnderItsTitle)
{
    auto shot = [&](const std::vector<std::string>& extra, uint32_t* width) {
        gamedata::GameDataBuilder b;
        AddStepDrawnSnapshotGame(b, "", 200, 160);
        const std::string path = WriteGame("game", b);
        std::vector<std::string> args = extra;
        args.push_back("-game");
        args.push_back(path);
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.console;
        std::vector<uint8_t> pixels;
        for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
            if (entry.path().filename() != "shot.png") continue;
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_file(&image, entry.path().c_str())) break;
            image.format = PNG_FORMAT_RGBA;
            pixels.resize(PNG_IMAGE_SIZE(image));
            if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
            *width = image.width;
            fs::remove(entry.path());
        }
        return pixels;
    };
    auto lit = [](const std::vector<uint8_t>& rgba, uint32_t width, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
                n += (p[0] | p[1] | p[2]) != 0;
            }
        return n;
    };
    uint32_t width = 0;
    const std::vector<uint8_t> shown = shot({"-audiodebug"}, &width);
    ASSERT_FALSE(shown.empty());
    // "Audio Debug!" from (10, 100), "Active Sources" a line below; nothing
    // above them or left of them.
    EXPECT_GT(lit(shown, width, 9, 99, 100, 114), 40);
    EXPECT_GT(lit(shown, width, 9, 114, 110, 129), 40);
    EXPECT_EQ(lit(shown, width, 0, 0, 200, 97), 0);
    EXPECT_EQ(lit(shown, width, 0, 97, 8, 160), 0);
    const std::vector<uint8_t> plain = shot({}, &width);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(lit(plain, width, 0, 0, 200, 160), 0);
}

// The runs of equal, non-zero left samples of at least `minimum` frames:
// (first frame, frames, value).
struct LevelRun {
    size_t first, frames;
    float value;
};
std::vector<LevelRun> ConstantRuns(const std::vector<float>& samples, size_t minimum)
{
    std::vector<LevelRun> runs;
    size_t i = 0;
    const size_t frames = samples.size() / 2;
    while (i < frames) {
        size_t j = i;
        while (j < frames && samples[j * 2] == samples[i * 2]) ++j;
        if (samples[i * 2] != 0.0f && j - i >= minimum) runs.push_back({i, j - i, samples[i * 2]});
        i = j;
    }
    return runs;
}

// A game at 60 frames a second (the audio engine on, sound 0 a 440 Hz tone
// of amplitude 0.5) whose instance runs `create`, then `at` (frame number,
// code) in its steps, and ends at frame `end`; its Audio Playback events
// show "played", the queue, the buffer and the shutdown flag.
std::string EngineGame(const std::string& create, const std::vector<std::pair<int, std::string>>& at, int end)
{
    using namespace e2e::code;
    std::string step = "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n";
    int label = 0;
    auto when = [&](int n, const std::string& body) {
        const std::string l = "w" + std::to_string(label++);
        step += "push.v self.n\npush.i.e " + std::to_string(n) + "\nset.i.v eq\nbf " + l + "\n" + body + l + ":\n";
    };
    for (const auto& [n, body] : at) when(n, body);
    when(end, e2e::Call("game_end"));
    auto key = [](const char* k) { return Show(Fn("ds_map_find_value", {"push.b.v self.async_load\n", Text(k)})); };
    return "option flags 4\nobject o\nevent 0 0 c\nevent 3 0 s\nevent 7 74 p\nroom r0 speed 60\ninstance 0 0 0\n"
           "roomorder 0\nsound tone file tone.wav audio 0\naudiofile wav 48000 1 16 48000 440 0.5\n" +
           e2e::Code("c", "push.i.e 0\npop.v.i self.n\n" + create) + e2e::Code("s", step) +
           e2e::Code("p", Say("played") + key("queue_id") + key("buffer_id") + key("queue_shutdown"));
}

// A buffer of `frames` 16-bit samples of one value, into self.<name>.
std::string LevelBuffer(const std::string& name, int frames, int level)
{
    using namespace e2e::code;
    return Set(name, Fn("buffer_create", {Number(frames * 2), Number(0), Number(1)})) +
           Do(Fn("buffer_fill", {Var(name), Number(0), Number(4), Number(level), Number(frames * 2)}));
}

TEST_F(OrvaneAudio, AWavAssetAndABufferSoundAreBothInTheFile)
{
    using namespace e2e::code;
    const std::string create = Show(Fn("audio_play_sound", {Number(0), Number(1), Number(0)})) +
                               LevelBuffer("b", 96000, 8192) +
                               Set("bs", Fn("audio_create_buffer_sound",
                                            {Var("b"), Number(4), Number(48000), Number(0), Number(0), Number(0)})) +
                               Show(Var("bs"));
    const std::string later = Do(Fn("audio_stop_sound", {Number(0)})) +
                              Show(Fn("audio_play_sound", {Var("bs"), Number(1), Number(0)}));
    const RunResult r = PlayWithDriver(EngineGame(create, {{30, later}}, 100), "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("400001\n100000\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("400002\n"), std::string::npos) << r.console;
    const std::vector<float> samples = Samples();
    // The tone first: a sine of amplitude 0.5 at 1/sqrt(2) per speaker.
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0.0f) ++first;
    EXPECT_NEAR(Peak(samples, first, first + 9600), 0.5f * 0.7071f, 0.01f);
    // Then the buffer's samples: one level held for at least half a second.
    const std::vector<LevelRun> runs = ConstantRuns(samples, 24000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].value, 0.25f * 0.7071f, 0.001f);
    EXPECT_GT(runs[0].first * 2, first);
}

TEST_F(OrvaneAudio, AQueuePlaysThreeBuffersBackToBackAndNamesThemInItsEvents)
{
    using namespace e2e::code;
    std::string create = Set("q", Fn("audio_create_play_queue", {Number(4), Number(48000), Number(0)}));
    const int levels[3] = {4096, 8192, 12288};
    for (int i = 0; i < 3; ++i) {
        const std::string b = "b" + std::to_string(i);
        create += LevelBuffer(b, 12000, levels[i]) + Say("buffer") + Show(Var(b)) +
                  Do(Fn("audio_queue_sound", {Var("q"), Var(b), Number(0), Number(0)}));
    }
    create += Do(Fn("audio_play_sound", {Var("q"), Number(1), Number(0)}));
    const RunResult r = PlayWithDriver(EngineGame(create, {}, 90), "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("buffer\n0\nbuffer\n1\nbuffer\n2\n"), std::string::npos) << r.console;
    EXPECT_EQ(Count(r.console, "played\n"), 3u) << r.console;
    EXPECT_NE(r.console.find("played\n200000\n0\n0\nplayed\n200000\n1\n0\nplayed\n200000\n2\n0\n"),
              std::string::npos)
        << r.console;
    // A quarter of a second of each level, one right after the other.
    const std::vector<LevelRun> runs = ConstantRuns(Samples(), 11000);
    ASSERT_EQ(runs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(runs[i].value, levels[i] / 32768.0f * 0.7071f, 0.001f);
        EXPECT_EQ(runs[i].frames, 12000u);
        if (i > 0) {
            EXPECT_EQ(runs[i].first, runs[i - 1].first + 12000);
        }
    }
}

} // namespace
