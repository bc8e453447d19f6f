// The audio groups' loader in games made by the builder, with the groups'
// files beside the game in the bundle: a load started as the builtin starts
// it, prepared by the group's worker and completed by the run loop's tick
// with the game's event; what the loaded sounds sound like on the output;
// unloading; and the loads that are refused.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/audio_groups.h"
#include "runner/audio/library/al_internal.h"
#include "runner/foundation/worker_thread.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"
#include "tests/support/storage_sandbox.h"

namespace audio_groups_test {

namespace {

using namespace audio_test;

std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
const std::string kAsyncLoad = "push.b.v self.async_load\n";
std::string Find(const std::string& key) { return Text(key) + kAsyncLoad + "call.i ds_map_find_value, 2\n"; }

// Group 0 holds "a"; group 1 ("music") holds "b", a full-scale 16-bit tone
// at the output's rate, and "c", a quieter stereo one; group 2 has no
// sounds. The instance's event 72 shows what async_load holds.
std::string GroupGame(bool withFiles = true)
{
    std::string game = "option flags 4\nheader major 1\nobject o\nevent 7 72 loaded\n"
                       "room r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
                       "audiogroup audiogroup_default\naudiogroup music\naudiogroup empty\n"
                       "sound a audio 0\nsound b group 1 audio 0\nsound c group 1 audio 1\n"
                       "audiofile wav 48000 1 16 4800 440\n"
                       "code loaded\n" +
                       Show(Text("event")) + Show(Find("type")) + Show(Find("group_id")) +
                       Show(kAsyncLoad + "call.i ds_map_size, 1\n") + "exit.i\nend\n";
    if (withFiles) game += "groupfile 1 wav 48000 1 16 48000 1000 1.0\ngroupfile 1 wav 48000 2 16 48000 660 0.25\n";
    return game;
}

class AudioGroups : public ::testing::Test {
protected:
    // The game with its group files in the sandbox's bundle; the memory
    // output mixes only when pulled, the real clock paces the frames.
    void Play(bool withFiles = true)
    {
        InstallMemoryOutput();
        PlayDescribedGame(GroupGame(withFiles), sandbox.Bundle());
        ASSERT_TRUE(g_AudioEngine.engineOn);
        console.Clear();
    }
    static CAudioGroup& Group(int32_t g) { return *g_AudioAssets.groups[static_cast<size_t>(g)]; }
    // Waits (at most ten seconds) until the group's worker has finished.
    static void WaitForWorker(int32_t g)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        CThread* worker = Group(g).worker.get();
        ASSERT_NE(worker, nullptr);
        while (worker->m_running.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_FALSE(worker->m_running.load());
    }
    // Frames of the run loop until the group reaches the state (at most
    // `frames` of them); the frames it took.
    static int FramesUntil(int32_t g, int32_t state, int frames = 200)
    {
        int n = 0;
        while (AudioGroup_GetState(g) != state && n < frames) {
            Run_Frame();
            ++n;
        }
        return n;
    }
    // Loads group 1 and runs the frame that completes the load.
    void Load()
    {
        ASSERT_TRUE(AudioGroup_StartLoad(1));
        WaitForWorker(1);
        Run_Frame();
        ASSERT_EQ(AudioGroup_GetState(1), CAudioGroup::kLoaded);
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
};

TEST_F(AudioGroups, ALoadIsPreparedByTheWorkerCompletedByTheTickAndPostsItsEventOnce)
{
    Play();
    CSoundAsset* b = Audio_GetAsset(1);
    CSoundAsset* c = Audio_GetAsset(2);
    EXPECT_EQ(b->embeddedFile, nullptr);
    EXPECT_EQ(AudioGroup_GetProgress(1), 0);
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_GetProgress(0), 100);

    ASSERT_TRUE(AudioGroup_StartLoad(1));
    EXPECT_EQ(console.GameText(), "Audio group 1 -> Loading...\n");
    EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kLoading);
    WaitForWorker(1);
    // Every sound prepared, but only the tick marks the group loaded.
    EXPECT_EQ(AudioGroup_GetProgress(1), 100);
    EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kLoading);
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    // The sounds point into the group's file, not into the game's.
    const CAudioGroup& group = Group(1);
    ASSERT_NE(group.fileData, nullptr);
    EXPECT_GE(b->embeddedFile, group.fileData);
    EXPECT_LT(c->embeddedFile, group.fileData + group.fileSize);
    EXPECT_GT(b->buffer, 0);
    EXPECT_GT(c->buffer, 0);

    console.Clear();
    Run_Frame();
    EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kLoaded);
    EXPECT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_EQ(AudioGroup_GetProgress(1), 100);
    EXPECT_EQ(console.GameText(), "Audio group 1 -> Loaded\nevent\naudiogroup_load\n1\n2\n");
    for (int i = 0; i < 5; ++i) Run_Frame();
    EXPECT_EQ(console.GameText(), "Audio group 1 -> Loaded\nevent\naudiogroup_load\n1\n2\n");

    // The loaded tone is heard as its samples (a source at the listener
    // reaches each of the two speakers at 1/sqrt(2)).
    ASSERT_GT(Audio_PlaySimpleSound(1, 1, 0), 0);
    const std::vector<float> block = Output().PullFloats(256);
    const uint8_t* samples = b->embeddedFile + 4 + 44;
    float loudest = 0.0f;
    for (int f = 0; f < 256; ++f) {
        int16_t v;
        std::memcpy(&v, samples + 2 * f, 2);
        const float expected = static_cast<float>(v) / 32768.0f * 0.70710678f;
        EXPECT_NEAR(block[size_t(2 * f)], expected, 1e-3f) << f;
        EXPECT_EQ(block[size_t(2 * f)], block[size_t(2 * f + 1)]) << f;
        loudest = std::max(loudest, std::fabs(block[size_t(2 * f)]));
    }
    EXPECT_GT(loudest, 0.6f);
}

TEST_F(AudioGroups, AnUnloadWaitsForTheGroupsVoicesThenFreesWhatTheLoadMadeAndALoadAgainReusesTheWorker)
{
    Play();
    Load();
    CThread* worker = Group(1).worker.get();
    CSoundAsset* b = Audio_GetAsset(1);
    ASSERT_GT(Audio_PlaySimpleSound(1, 1, 1), 0);
    console.Clear();
    ASSERT_TRUE(AudioGroup_Unload(1));
    EXPECT_EQ(console.GameText(), "Audio group 1 -> Unloading...\n");
    EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kUnloading);
    EXPECT_FALSE(AudioGroup_IsLoaded(1));
    // The voice stops softly over the next ticks; until it is idle the
    // group keeps its file and its buffers.
    Run_Frame();
    EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kUnloading);
    EXPECT_FALSE(AudioGroup_IsIdle(1));
    EXPECT_NE(Group(1).fileData, nullptr);
    EXPECT_GT(b->buffer, 0);
    EXPECT_LT(FramesUntil(1, CAudioGroup::kNotLoaded), 10);
    EXPECT_EQ(console.GameText(), "Audio group 1 -> Unloading...\nAudio group 1 -> Unloaded\n");
    // Nothing of the group points into the freed file any more.
    for (int32_t id : {1, 2}) {
        const CSoundAsset* s = Audio_GetAsset(id);
        EXPECT_EQ(s->embeddedFile, nullptr) << id;
        EXPECT_EQ(s->compressedData, nullptr) << id;
        EXPECT_EQ(s->compressedLength, 0u) << id;
        EXPECT_EQ(s->buffer, -1) << id;
    }
    EXPECT_EQ(Group(1).fileData, nullptr);
    EXPECT_EQ(AudioGroup_GetProgress(1), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1, 0), -1);
    for (auto& v : g_AudioEngine.voices) EXPECT_FALSE(v->busy);

    // Loaded again from its file, by the same thread object; its event
    // runs again.
    console.Clear();
    Load();
    EXPECT_EQ(Group(1).worker.get(), worker);
    EXPECT_EQ(console.GameText(), "Audio group 1 -> Loading...\nAudio group 1 -> Loaded\nevent\naudiogroup_load\n1\n2\n");
    EXPECT_GT(b->buffer, 0);
    EXPECT_GT(Audio_PlaySimpleSound(1, 1, 0), 0);
}

TEST_F(AudioGroups, LoadsAndUnloadsThatAreRefusedSayNothing)
{
    Play();
    const struct {
        int32_t group;
        const char* why;
    } refused[] = {{0, "the default group"}, {-1, "negative"}, {3, "one past the table"}, {2, "no sounds"}};
    for (const auto& r : refused) {
        EXPECT_FALSE(AudioGroup_StartLoad(r.group)) << r.why;
        EXPECT_FALSE(AudioGroup_Unload(r.group)) << r.why;
        EXPECT_EQ(AudioGroup_GetState(r.group), CAudioGroup::kNotLoaded) << r.why;
    }
    EXPECT_FALSE(AudioGroup_Unload(1));  // not loaded
    EXPECT_EQ(console.GameText(), "");

    // Loading, loaded and unloading.
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    console.Clear();
    EXPECT_FALSE(AudioGroup_StartLoad(1));
    EXPECT_FALSE(AudioGroup_Unload(1));
    WaitForWorker(1);
    Run_Frame();
    console.Clear();
    EXPECT_FALSE(AudioGroup_StartLoad(1));
    ASSERT_TRUE(AudioGroup_Unload(1));
    console.Clear();
    EXPECT_FALSE(AudioGroup_StartLoad(1));
    EXPECT_FALSE(AudioGroup_Unload(1));
    EXPECT_EQ(console.GameText(), "");
    EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kUnloading);
}

TEST_F(AudioGroups, AMissingFileIsNamedAsTheGameNamesIt)
{
    Play(/*withFiles=*/false);
    EXPECT_FALSE(AudioGroup_StartLoad(1));
    EXPECT_EQ(console.GameText(), "Failed to load audiogroup1.dat\n");
    EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kNotLoaded);
    EXPECT_EQ(Group(1).worker.get(), nullptr);
    EXPECT_EQ(Group(1).fileData, nullptr);
    for (int i = 0; i < 3; ++i) Run_Frame();
    EXPECT_EQ(console.GameText(), "Failed to load audiogroup1.dat\n");
}

// A group file that is a FIFO is not a file: refused as a missing one is,
// without waiting for a writer (one comes after five seconds, so that the
// test ends whatever the loader does).
TEST_F(AudioGroups, AGroupFileThatIsAFifoIsRefusedAtOnce)
{
    Play(/*withFiles=*/false);
    const std::string path = sandbox.Bundle() + "/audiogroup1.dat";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto load = std::async(std::launch::async, [] { return CallBuiltin("audio_group_load", {1}); });
    const bool atOnce = load.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!atOnce) {
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(load.get(), 0.0);
    EXPECT_EQ(console.GameText(), "Failed to load audiogroup1.dat\n");
    EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kNotLoaded);
}

// A damaged group file is refused before any sound points into it, and a
// good file loads afterwards.
TEST_F(AudioGroups, DamagedGroupFilesAreRefusedAsFormatErrors)
{
    Play();
    const std::string path = sandbox.Bundle() + "/audiogroup1.dat";
    const std::string good = StorageSandbox::Read(path);
    ASSERT_GT(good.size(), 64u);
    auto put = [](std::string bytes, size_t at, uint32_t v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return bytes;
    };
    uint32_t firstFile;
    std::memcpy(&firstFile, good.data() + 20, 4);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"shorter than its head", good.substr(0, 15)},
        {"another tag", put(good, 8, 0x58445541)},  // "AUDX"
        {"chunk length 0", put(good, 12, 0)},
        {"chunk length past the file", put(good, 12, static_cast<uint32_t>(good.size()))},
        {"count past the chunk", put(good, 16, 0x10000000)},
        {"offset past the file", put(good, 20, static_cast<uint32_t>(good.size()) - 2)},
        {"embedded length past the file", put(good, firstFile, static_cast<uint32_t>(good.size()))},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        StorageSandbox::Write(path, c.bytes);
        console.Clear();
        EXPECT_FALSE(AudioGroup_StartLoad(1)) << c.what;
        EXPECT_EQ(console.GameText(), "Format error loading audiogroup1.dat\n") << c.what;
        EXPECT_EQ(AudioGroup_GetState(1), CAudioGroup::kNotLoaded) << c.what;
        EXPECT_EQ(Group(1).fileData, nullptr) << c.what;
        EXPECT_EQ(Audio_GetAsset(1)->embeddedFile, nullptr) << c.what;
    }
    StorageSandbox::Write(path, good);
    Load();
}

} // namespace

} // namespace audio_groups_test
