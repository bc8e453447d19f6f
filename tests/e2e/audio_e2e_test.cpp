// The audio output as a game played through Orvane sets it up: SDL's disk
// driver writes every block the mixer produced to a file in the test's
// folder, in the format the device obtained (stereo 32-bit float at 48000
// Hz); without a driver the game falls back to the silent device and still
// ends well; "-noaudio" opens nothing; "-audiodebug" shows the source list.

#include <png.h>
#include <tremor/ivorbisfile.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "game_code.h"
#include "snapshot_pixels.h"
#include "tools/gamedata/side_files.h"

namespace audio_e2e_test {

namespace {

using namespace e2e;

class OrvaneAudio : public Orvane {
protected:
    // Plays the game with SDL's audio driver set to `driver`, the disk
    // driver's file in the test's folder. A game that has not ended after a
    // minute is killed: a hang fails its test instead of the whole run.
    RunResult PlayWithDriver(const std::string& description, const std::string& driver,
                             std::vector<std::string> extra = {})
    {
        const std::string path = WriteDescription("game", description);
        extra.push_back("-game");
        extra.push_back(path);
        RunResult result;
        std::mutex m;
        std::condition_variable ended;
        bool done = false;
        int child = 0;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> hold(m);
            if (!ended.wait_for(hold, std::chrono::seconds(60), [&] { return done; }) && child > 0)
                kill(child, SIGKILL);
        });
        result.exitCode = console_tool::RunWithConsole(
            ORVANE_PATH, extra,
            {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(),
             "SDL_AUDIODRIVER=" + driver, "SDL_DISKAUDIOFILE=" + Written().string()},
            [&](const std::string& text) { result.console += text; },
            [&](int pid) {
                std::lock_guard<std::mutex> hold(m);
                child = pid;
            });
        {
            std::lock_guard<std::mutex> hold(m);
            done = true;
        }
        ended.notify_all();
        watchdog.join();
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
    // The game plays the sound at its start, asks whether it plays and runs
    // `stop` at frame `stopFrame`, asks again 4 frames later and ends 20
    // frames after the stop.
    static std::string SoundGame(bool audioEngine, const std::string& create, const std::string& sound,
                                 const std::string& stop, int stopFrame = 10)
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
               Code("s", "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n" + when(stopFrame, "a", ifSound + stop) +
                             when(stopFrame + 4, "b", ifSound) + when(stopFrame + 20, "c", Call("game_end")));
    }
    // The peak of 50 ms from 50 ms after the first sound on, before the
    // stop at step 10.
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
        // at 1/sqrt(2) on each of two speakers) from its first block on, and
        // nothing at the end.
        EXPECT_NEAR(PlayingPeak(samples), 0.25f * 0.7071f, 0.01f);
        size_t first = 0;
        while (first < samples.size() && samples[first] == 0.0f) ++first;
        EXPECT_NEAR(Peak(samples, first, first + 2048), 0.25f * 0.7071f, 0.01f);
        EXPECT_EQ(Peak(samples, samples.size() - 4800), 0.0f);
    }
}

TEST_F(OrvaneAudio, AnOggSoundStreamsThroughThePlayerAndIsHeard)
{
    // Two seconds of a half-amplitude 440 Hz tone at the device's rate, kept
    // compressed and decoded while it plays. The player decodes on threads
    // of its own, which a loaded machine may start late: the game stops the
    // sound after a second, not after the few frames a sound kept whole gets.
    const fs::path ogg = root / "tone.ogg";
    const std::string encode = "ASAN_OPTIONS=detect_leaks=0 " + std::string(OGG_TONE_ENCODER) + " " + ogg.string() + " 48000 1 96000 440 0.5";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    const std::string zero = "push.i 0\nconv.i.v\n";
    const std::string endSound = zero + "call.i action_end_sound, 1\npopz.v\n";
    std::string game = SoundGame(true, "", zero, endSound, 60);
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
const char* const kToneSound = "sound tone file tone.wav audio 0\naudiofile wav 48000 1 16 48000 440 0.5\n";

std::string EngineGame(const std::string& create, const std::vector<std::pair<int, std::string>>& at, int end,
                       const std::string& sounds = kToneSound, const std::string& room = "room r0 speed 60\n")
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
    return "option flags 4\nobject o\nevent 0 0 c\nevent 3 0 s\nevent 7 74 p\n" + room + "instance 0 0 0\n"
           "roomorder 0\n" + sounds +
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

// Ogg streams of the test's own making, beside what the mixer must make of
// them: a second of a tone at the device's rate, mono.
struct OggTone {
    fs::path path;
    std::vector<int16_t> samples;  // the stream decoded by the integer decoder
};
OggTone MakeOggTone(const fs::path& path, double hz, double amplitude)
{
    OggTone tone{path, {}};
    const std::string encode = "ASAN_OPTIONS=detect_leaks=0 " + std::string(OGG_TONE_ENCODER) + " " + path.string() +
                               " 48000 1 48000 " + std::to_string(hz) + " " + std::to_string(amplitude);
    if (std::system(encode.c_str()) != 0) return tone;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return tone;
    OggVorbis_File vf;
    if (ov_open(file, &vf, nullptr, 0) != 0) {
        std::fclose(file);
        return tone;
    }
    char block[4096];
    int link = 0;
    for (;;) {
        const long got = ov_read(&vf, block, sizeof block, &link);
        if (got <= 0) break;
        const auto* p = reinterpret_cast<const int16_t*>(block);
        tone.samples.insert(tone.samples.end(), p, p + got / 2);
    }
    ov_clear(&vf);
    return tone;
}

// The file's left samples from its first sound on against the reference
// (16-bit mono, heard at `level` on each speaker: 1/sqrt(2) from a source at
// the listener), for `frames` frames; both are aligned on their first
// non-zero sample.
void ExpectHeardFrom(const std::vector<float>& samples, const std::vector<int32_t>& reference, size_t frames,
                     float level = 0.70710678f)
{
    size_t heard = 0;
    while (heard * 2 < samples.size() && samples[heard * 2] == 0.0f) ++heard;
    size_t ref = 0;
    while (ref < reference.size() && reference[ref] == 0) ++ref;
    ASSERT_LT(ref, reference.size());
    ASSERT_GE(heard, ref);
    const size_t start = heard - ref;
    ASSERT_GE(samples.size() / 2, start + frames);
    ASSERT_GE(reference.size(), frames);
    for (size_t f = 0; f < frames; ++f) {
        const float want = static_cast<float>(std::clamp(reference[f], -32767, 32767)) / 32768.0f * level;
        ASSERT_NEAR(samples[(start + f) * 2], want, 2e-4f) << "frame " << f;
        ASSERT_NEAR(samples[(start + f) * 2 + 1], want, 2e-4f) << "frame " << f;
    }
}

TEST_F(OrvaneAudio, AStreamOfAnOggFileInTheBundleIsHeardAsItsDecode)
{
    using namespace e2e::code;
    const OggTone tone = MakeOggTone(root / "bundle" / "music.ogg", 440, 0.5);
    ASSERT_FALSE(tone.samples.empty());
    const std::string create = Set("st", Fn("audio_create_stream", {Text("music.ogg")})) + Show(Var("st")) +
                               Show(Fn("audio_play_sound", {Var("st"), Number(1), Number(0)}));
    const RunResult r = PlayWithDriver(EngineGame(create, {}, 90), "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("create stream 300000\n300000\n400001\n"), std::string::npos) << r.console;
    const std::vector<int32_t> reference(tone.samples.begin(), tone.samples.end());
    // Half a second: three of the player's halves, refilled on its thread.
    ASSERT_NO_FATAL_FAILURE(ExpectHeardFrom(Samples(), reference, 24000));
}

TEST_F(OrvaneAudio, ASyncGroupOfTwoOggSoundsIsHeardAsTheirSum)
{
    using namespace e2e::code;
    const OggTone low = MakeOggTone(root / "low.ogg", 440, 0.3);
    const OggTone high = MakeOggTone(root / "high.ogg", 660, 0.3);
    ASSERT_FALSE(low.samples.empty());
    ASSERT_EQ(low.samples.size(), high.samples.size());
    const std::string sounds = "sound low kind 102 audio 0\nsound high kind 102 audio 1\naudiofile file " +
                               low.path.string() + "\naudiofile file " + high.path.string() + "\n";
    const std::string create = Set("g", Fn("audio_create_sync_group", {Number(0)})) + Show(Var("g")) +
                               Show(Fn("audio_play_in_sync_group", {Var("g"), Number(0)})) +
                               Show(Fn("audio_play_in_sync_group", {Var("g"), Number(1)})) +
                               Do(Fn("audio_start_sync_group", {Var("g")}));
    const RunResult r = PlayWithDriver(EngineGame(create, {{20, Show(Fn("audio_sync_group_is_playing", {Var("g")}))}}, 90, sounds), "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("0\n0\n1\n"), std::string::npos) << r.console;
    std::vector<int32_t> sum(low.samples.size());
    for (size_t i = 0; i < sum.size(); ++i) sum[i] = int32_t(low.samples[i]) + high.samples[i];
    // The group's own source is not placed: full level on each speaker.
    ASSERT_NO_FATAL_FAILURE(ExpectHeardFrom(Samples(), sum, 24000, 1.0f));
}

// A looping Ogg sound whose file holds headers and no audio frame: its play
// ends at once (there is nothing to hear), and the player holds neither the
// game nor its end, whose last words arrive.
TEST_F(OrvaneAudio, ALoopingOggWithoutAudioEndsItsPlayAndTheGameEnds)
{
    using namespace e2e::code;
    const fs::path ogg = root / "empty.ogg";
    const std::string encode =
        "ASAN_OPTIONS=detect_leaks=0 " + std::string(OGG_TONE_ENCODER) + " " + ogg.string() + " 48000 2 0 440";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    const std::string sounds = "sound empty kind 102 audio 0\naudiofile file " + ogg.string() + "\n";
    const std::string create = Show(Fn("audio_play_sound", {Number(0), Number(1), Number(1)}));
    const RunResult r = PlayWithDriver(
        EngineGame(create, {{20, Say("playing") + Show(Fn("audio_is_playing", {Number(0)}))}, {30, Say("last")}}, 30,
                   sounds),
        "disk");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("400001\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("playing\n0\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("last\n"), std::string::npos) << r.console;
    EXPECT_EQ(Peak(Samples()), 0.0f);
}

TEST_F(OrvaneAudio, AGroupLoadedFromItsFileRunsItsEventOnceAndItsSoundPlays)
{
    using namespace e2e::code;
    auto key = [](const char* k) { return Show(Fn("ds_map_find_value", {"push.b.v self.async_load\n", Text(k)})); };
    // Group 1 ("music") holds sound 1, a 440 Hz tone of amplitude 0.5 in
    // the group's own file; the event plays it.
    const std::string description =
        "option flags 4\nobject o\nevent 0 0 c\nevent 3 0 s\nevent 7 72 loaded\nroom r0 speed 60\ninstance 0 0 0\n"
        "roomorder 0\naudiogroup audiogroup_default\naudiogroup music\n"
        "sound a audio 0\nsound b group 1 audio 0\naudiofile wav 48000 1 16 4800 220 0.1\n"
        "groupfile 1 wav 48000 1 16 48000 440 0.5\n" +
        e2e::Code("c", "push.i.e 0\npop.v.i self.n\n" + Say("before") +
                           Show(Fn("audio_play_sound", {Number(1), Number(1), Number(0)})) + Say("load") +
                           Show(Fn("audio_group_load", {Number(1)}))) +
        e2e::Code("s", "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\npush.v self.n\npush.i.e 90\nset.i.v eq\n"
                       "bf out\n" + e2e::Call("game_end") + "out:\n") +
        e2e::Code("loaded", Say("event") + key("type") + key("group_id") + Say("play") +
                                Show(Fn("audio_play_sound", {Number(1), Number(1), Number(0)})));
    std::vector<uint8_t> bytes;
    gamedata::SideFiles side;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &side, &error)) << error;
    ASSERT_EQ(side.size(), 1u);
    EXPECT_EQ(side[0].first, "audiogroup1.dat");
    for (const auto& [name, data] : side)
        std::ofstream(root / "bundle" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const std::string path = WriteGame("game", bytes);
    RunResult r;
    r.exitCode = console_tool::RunWithConsole(
        ORVANE_PATH, {"-game", path},
        {"TMPDIR=" + (root / "tmp").string(), "XDG_DATA_HOME=" + (root / "data").string(), "SDL_AUDIODRIVER=disk",
         "SDL_DISKAUDIOFILE=" + Written().string()},
        [&](const std::string& text) { r.console += text; });
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // Before the load the group's sound does not play; the load answers
    // true, and the event comes once with the group's id.
    EXPECT_NE(r.console.find("before\nb: Audio Group 1 is not loaded\n-1\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("load\n1\n"), std::string::npos) << r.console;
    EXPECT_EQ(Count(r.console, "event\n"), 1u) << r.console;
    EXPECT_NE(r.console.find("event\naudiogroup_load\n1\nplay\n400001\n"), std::string::npos) << r.console;
    // The group's tone: a sine of amplitude 0.5, centred, after silence.
    const std::vector<float> samples = Samples();
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0.0f) ++first;
    ASSERT_LT(first + 9600, samples.size());
    EXPECT_NEAR(Peak(samples, first, first + 9600), 0.5f * 0.7071f, 0.01f);
}

// The overlay's audio pages on the saved screen: a game of a 400 x 240 room
// that runs `create`, saves the screen at frame 20 and ends at frame 22.
class OrvaneAudioOverlay : public OrvaneAudio {
protected:
    SnapshotPixels Shot(const std::string& create, const std::string& sounds = kToneSound)
    {
        using namespace e2e::code;
        const RunResult r = PlayWithDriver(
            EngineGame(create, {{20, Do(Fn("screen_save", {Text("shot.png")}))}}, 22, sounds,
                       "header size 400 240\nroom r0 speed 60 size 400 240 nocolour\n"),
            "disk");
        EXPECT_EQ(r.exitCode, 0) << r.console;
        SnapshotPixels shot = SnapshotPixels::Find(root / "data", "shot.png");
        if (!shot.rgb.empty()) fs::remove_all(root / "data");
        fs::create_directories(root / "data");
        return shot;
    }
    // Lit pixels of a band of rows [y0, y1) from x 0 to x1.
    static int Lit(const SnapshotPixels& s, uint32_t y0, uint32_t y1, uint32_t x1 = 400)
    {
        int n = 0;
        for (uint32_t y = y0; y < std::min(y1, s.height); ++y)
            for (uint32_t x = 0; x < std::min(x1, s.width); ++x) n += s.At(x, y) != 0;
        return n;
    }
};

TEST_F(OrvaneAudioOverlay, AudioDebugShowsALinePerSourceUnderActiveSources)
{
    using namespace e2e::code;
    // Lines are 15 pixels from row 100: the title, "Active Sources", then a
    // line per source that has played.
    auto line = [](int k) { return std::pair<uint32_t, uint32_t>(99 + 15 * k, 99 + 15 * (k + 1)); };
    const std::string play = Do(Fn("audio_play_sound", {Number(0), Number(1), Number(1)}));
    for (int sources : {0, 1, 3}) {
        SCOPED_TRACE(sources);
        std::string create = Do(Fn("audio_debug", {Number(1)}));
        for (int i = 0; i < sources; ++i) create += play;
        const SnapshotPixels shot = Shot(create);
        ASSERT_EQ(shot.width, 400u);
        EXPECT_EQ(Lit(shot, 0, 97), 0);
        EXPECT_GT(Lit(shot, line(0).first, line(0).second), 40);
        EXPECT_GT(Lit(shot, line(1).first, line(1).second), 40);
        for (int k = 0; k < sources; ++k) EXPECT_GT(Lit(shot, line(2 + k).first, line(2 + k).second), 40) << k;
        const auto after = line(2 + sources);
        EXPECT_EQ(Lit(shot, after.first, 240), 0);
    }
    // Switched off again, nothing is drawn.
    const SnapshotPixels off = Shot(Do(Fn("audio_debug", {Number(1)})) + play + Do(Fn("audio_debug", {Number(0)})));
    ASSERT_FALSE(off.rgb.empty());
    EXPECT_EQ(Lit(off, 0, 240), 0);
}

TEST_F(OrvaneAudioOverlay, SyncGroupDebugShowsTheSyncCountDisplay)
{
    using namespace e2e::code;
    const OggTone low = MakeOggTone(root / "low.ogg", 440, 0.3);
    const OggTone high = MakeOggTone(root / "high.ogg", 660, 0.3);
    const std::string sounds = "sound low kind 102 audio 0\nsound high kind 102 audio 1\naudiofile file " +
                               low.path.string() + "\naudiofile file " + high.path.string() + "\n";
    const std::string group = Set("g", Fn("audio_create_sync_group", {Number(1)})) +
                              Do(Fn("audio_play_in_sync_group", {Var("g"), Number(0)})) +
                              Do(Fn("audio_play_in_sync_group", {Var("g"), Number(1)})) +
                              Do(Fn("audio_start_sync_group", {Var("g")}));
    const SnapshotPixels plain = Shot(group, sounds);
    ASSERT_FALSE(plain.rgb.empty());
    EXPECT_EQ(Lit(plain, 0, 240), 0);
    const SnapshotPixels shown = Shot(group + Do(Fn("audio_sync_group_debug", {Var("g")})), sounds);
    ASSERT_FALSE(shown.rgb.empty());
    // "Audio Sync Count 1 Debug 0, 2 channels, 0 fails" from (10, 100),
    // reaching past the short form a missing group gets; the queued
    // buffers' bar two lines below; from two lines further a line per slot
    // of the group, the two sounds' and the empty ones' alike.
    EXPECT_EQ(Lit(shown, 0, 97), 0);
    EXPECT_GT(Lit(shown, 99, 114), 100);
    const SnapshotPixels missing = Shot(group + Do(Fn("audio_sync_group_debug", {Number(5)})), sounds);
    ASSERT_FALSE(missing.rgb.empty());
    EXPECT_GT(Lit(missing, 99, 114), 40);
    int widest = 0, widestMissing = 0;
    for (uint32_t x = 0; x < 400; ++x)
        for (uint32_t y = 99; y < 114; ++y) {
            if (shown.At(x, y) != 0) widest = int(x);
            if (missing.At(x, y) != 0) widestMissing = int(x);
        }
    EXPECT_GT(widest, widestMissing + 100);
    EXPECT_EQ(Lit(missing, 114, 240), 0);
    EXPECT_GT(Lit(shown, 129, 144), 200);
    EXPECT_GT(Lit(shown, 159, 174), 40);
    EXPECT_GT(Lit(shown, 174, 189), 40);
    EXPECT_GT(Lit(shown, 189, 204), 40);
    EXPECT_EQ(Lit(shown, 114, 129), 0);
}

} // namespace

} // namespace audio_e2e_test
