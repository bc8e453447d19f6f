// The "Sound.." family: its registration, the answers and console lines of
// its builtins in games made by the builder (engine, legacy, "-noaudio"),
// buffer sounds over game buffers, play queues and their Audio Playback
// events, recording without capture devices, and streams. What is heard is
// read back from the memory output the device mixes into.

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/library/al_internal.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/builtins/audio/audio_builtins.h"
#include "runner/data/buffer.h"
#include "runner/foundation/builtin_stubs.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/debug_overlay_flags.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/run/async_dispatch.h"
#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"
#include "tests/support/registration_table.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace audio_builtins_test {

namespace {

using namespace audio_test;

// Call puts this number into the result before each builtin runs. Finding it there afterwards
// means the builtin wrote no answer, so it must stay a number that no builtin here returns.
constexpr double kPreset = -12345.0;

// Rows of three words: the name, the number of arguments and a flag, in the order of registration.
// The no-audio test reads the same rows to make its calls. Each piece has to end in a space, or
// its last number would run into the next piece's first name.
const char* const kFamily =
    "sound_play 1 0 sound_loop 1 0 sound_stop 1 0 sound_stop_all 0 0 sound_isplaying 1 0 sound_volume 2 0 "
    "sound_fade 3 0 sound_pan 2 0 sound_background_tempo 1 0 sound_global_volume 1 0 "
    "sound_set_search_directory 1 0 sound_effect_set 2 1 sound_effect_chorus 8 1 sound_effect_compressor 7 1 "
    "sound_effect_echo 6 1 sound_effect_flanger 8 1 sound_effect_gargle 3 1 sound_effect_equalizer 4 1 "
    "sound_effect_reverb 5 1 sound_3d_set_sound_position 4 1 sound_3d_set_sound_velocity 4 1 "
    "sound_3d_set_sound_distance 3 1 sound_3d_set_sound_cone 7 1 "
    "cd_init 0 1 cd_present 0 1 cd_number 0 1 cd_playing 0 1 cd_paused 0 1 cd_track 0 1 cd_length 0 1 "
    "cd_track_length 1 1 cd_position 0 1 cd_track_position 0 1 cd_play 2 1 cd_stop 0 1 cd_pause 0 1 "
    "cd_resume 0 1 cd_set_position 1 1 cd_set_track_position 1 1 cd_open_door 0 1 cd_close_door 0 1 "
    "MCI_command 1 1 "
    "audio_listener_position 3 1 audio_listener_velocity 3 1 audio_listener_orientation 6 1 "
    "audio_emitter_position 4 1 audio_emitter_velocity 4 1 audio_system 0 1 audio_emitter_create 0 1 "
    "audio_emitter_free 1 1 audio_play_sound 3 1 audio_play_sound_on 4 1 audio_play_sound_at 9 1 "
    "audio_falloff_set_model 1 1 audio_stop_sound 1 1 audio_pause_sound 1 1 audio_resume_sound 1 1 "
    "audio_pause_all 0 1 audio_resume_all 0 1 audio_is_playing 1 1 audio_is_paused 1 1 audio_exists 1 1 "
    "audio_master_gain 1 1 audio_emitter_exists 1 1 audio_get_type 1 1 audio_emitter_gain 2 1 "
    "audio_emitter_pitch 2 1 audio_emitter_falloff 4 1 audio_channel_num 1 1 "
    "audio_play_music 2 0 audio_stop_music 0 1 audio_pause_music 0 1 audio_resume_music 0 1 "
    "audio_music_gain 2 1 audio_music_is_playing 0 1 "
    "audio_sound_gain 3 1 audio_sound_pitch 2 1 audio_stop_all 0 1 audio_sound_length 1 1 "
    "audio_emitter_get_gain 1 1 audio_emitter_get_pitch 1 1 audio_emitter_get_x 1 1 audio_emitter_get_y 1 1 "
    "audio_emitter_get_z 1 1 audio_emitter_get_vx 1 1 audio_emitter_get_vy 1 1 audio_emitter_get_vz 1 1 "
    "audio_listener_set_position 4 1 audio_listener_set_velocity 4 1 audio_listener_set_orientation 7 1 "
    "audio_listener_get_data 1 1 audio_set_master_gain 2 1 audio_get_master_gain 1 1 "
    "audio_sound_get_gain 1 1 audio_sound_get_pitch 1 1 audio_get_name 1 1 "
    "audio_sound_set_track_position 2 1 audio_sound_get_track_position 1 1 "
    "audio_group_load 1 0 audio_group_unload 1 0 audio_group_is_loaded 1 0 audio_group_load_progress 1 0 "
    "audio_group_name 1 0 audio_group_stop_all 1 0 audio_group_set_gain 3 0 audio_create_buffer_sound 6 0 "
    "audio_free_buffer_sound 1 0 audio_create_play_queue 3 0 audio_free_play_queue 1 0 audio_queue_sound 4 0 "
    "audio_start_recording 1 0 audio_stop_recording 1 0 audio_get_recorder_count 0 0 "
    "audio_get_recorder_info 1 0 "
    "audio_sound_get_listener_mask 1 1 audio_sound_set_listener_mask 2 1 audio_emitter_get_listener_mask 1 1 "
    "audio_emitter_set_listener_mask 2 1 audio_get_listener_mask 0 1 audio_set_listener_mask 1 1 "
    "audio_get_listener_info 1 1 audio_get_listener_count 0 1 audio_create_sync_group 1 0 "
    "audio_destroy_sync_group 1 0 audio_play_in_sync_group 4 0 audio_start_sync_group 1 0 "
    "audio_pause_sync_group 1 0 audio_resume_sync_group 1 0 audio_stop_sync_group 1 0 "
    "audio_sync_group_get_track_pos 1 0 audio_sync_group_debug 1 0 audio_sync_group_is_playing 1 0 "
    "audio_create_stream 1 0 audio_destroy_stream 1 0 audio_debug 1 0";

TEST(SoundFamily, RegistersAllItsBuiltinsInOrderWithTheSharedStubs)
{
    // The table is emptied first so that the family's rows are the ones compared, and again at the
    // end so that later tests do not find them.
    Code_Function_FreeAll();
    InitSoundFunctions();
    ExpectRegisteredInOrder(kFamily, 135);
    // Builtins without an effect share bodies by their argument count: none for these six, one for
    // cd_set_position and two for cd_play.
    for (const char* name : {"cd_init", "cd_stop", "cd_pause", "cd_resume", "cd_open_door", "cd_close_door"})
        EXPECT_EQ(RegisteredFunction(name), &Builtin_Nop) << name;
    EXPECT_EQ(RegisteredFunction("cd_present"), &Builtin_ReturnOne);
    EXPECT_EQ(RegisteredFunction("cd_playing"), &Builtin_ReturnZero);
    EXPECT_EQ(RegisteredFunction("cd_play"), &Builtin_NopTwoArgs);
    EXPECT_EQ(RegisteredFunction("cd_set_position"), &Builtin_NopOneArg);
    // Rows that share one body.
    EXPECT_EQ(RegisteredFunction("sound_effect_flanger"), RegisteredFunction("sound_effect_chorus"));
    EXPECT_EQ(RegisteredFunction("sound_3d_set_sound_position"), RegisteredFunction("sound_effect_equalizer"));
    Code_Function_FreeAll();
}

// An argument: a number, or a text when `text` is set.
struct Arg {
    double number = 0.0;
    // Null marks a number. The pointer is kept and not copied, so the text has to live until the
    // call is over.
    const char* text = nullptr;
    Arg(double n) : number(n) {}  // NOLINT: tables read better without the type
    // Without this constructor a literal 0 would convert equally well to a double and to a null
    // text pointer, and {0} in the tables would not compile.
    Arg(int n) : number(n) {}     // NOLINT
    Arg(const char* t) : text(t) {}  // NOLINT
};

// A game at 60 frames a second whose sound 0 is a 440 Hz tone (48000 Hz
// mono), sound 1 a 16-bit stereo second at 44100 Hz, sound 2 in group 1
// (not loaded); option flags 4 choose the audio engine. Its Audio Playback
// events show their three keys.
std::string AudioGame(bool engine)
{
    // The event code looks up its three values before showing any of them. The last one looked up
    // lies on top of the stack and is shown first, so each event prints the queue, then the
    // buffer, then the shutdown value, one a line. A buffer 3 returned by queue 200000 in normal
    // play prints 200000, 3 and 0.
    return std::string(engine ? "option flags 4\n" : "") +
           "header major 1\nobject o\nevent 7 74 playback\nroom r0 speed 60\ninstance 0 0 0\nroomorder 0\n"
           "audiogroup default\naudiogroup extra\n"
           "sound tone audio 0\nsound stereo audio 1\nsound far group 1 audio 0\n"
           "audiofile wav 48000 1 16 48000 440 0.5\naudiofile wav 44100 2 16 44100 440\n"
           "code playback\n"
           "push.s \"queue_shutdown\"\nconv.s.v\npush.b.v self.async_load\ncall.i ds_map_find_value, 2\n"
           "push.s \"buffer_id\"\nconv.s.v\npush.b.v self.async_load\ncall.i ds_map_find_value, 2\n"
           "push.s \"queue_id\"\nconv.s.v\npush.b.v self.async_load\ncall.i ds_map_find_value, 2\n"
           "call.i show_debug_message, 1\npopz.v\ncall.i show_debug_message, 1\npopz.v\n"
           "call.i show_debug_message, 1\npopz.v\nexit.i\nend\n";
}

// Each test starts a game with Play, calls builtins by name through Call, and compares both the
// answer and the console lines. Tick stands in for a frame of the game's loop where asynchronous
// events matter.
class AudioBuiltins : public ::testing::Test {
protected:
    void SetUp() override { HeadlessFlag = true; }
    void TearDown() override
    {
        // The option is global, and the no-audio test sets it. Left on, it would silence the tests
        // that follow.
        g_Startup.noAudio = false;
        // The game buffers live in a global table too, and clearing it keeps one test's buffers
        // from reaching the next.
        Buffer_ResetTable();
    }
    void Play(bool engine = true)
    {
        UseTestOutput();
        PlayDescribedGame(AudioGame(engine));
        // What the game printed while starting is dropped. This relies on `seen` still being 0, so
        // Play belongs before the first Said.
        console.Clear();
    }
    // The builtin's answer as text ("preset" when it left the result as the
    // call preset it).
    std::string Call(const char* name, std::vector<Arg> args = {})
    {
        // The builtin is found by name in the registered table and run the way a game's call would
        // run it, but with no instance for self or other.
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<RValue> values;
        for (const Arg& a : args) values.push_back(a.text != nullptr ? StringValue(a.text) : RValue_Real(a.number));
        RValue result = RValue_Real(kPreset);
        Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        // The arguments are the caller's to release, and text values own a reference, so they are
        // let go once the builtin has returned.
        for (RValue& v : values) RValue_Release(&v);
        // The kind is tested first so that the number is not read out of a text or another kind of
        // value. The text is made before the result is released.
        std::string text = RValue_Kind(&result) == VALUE_REAL && result.val == kPreset ? "preset" : ValueText(result);
        RValue_Release(&result);
        return text;
    }
    // A fixed buffer of the bytes, all of them used; its index.
    static int32_t GameBuffer(const std::vector<uint8_t>& bytes)
    {
        const int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), eBuffer_Fixed, 1);
        IBuffer* b = Buffer_Get(index);
        std::memcpy(b->GetData(), bytes.data(), bytes.size());
        // The bytes went in through the raw pointer, past the buffer's own writing, so its used
        // size is raised by hand. The sound builtins measure their data against what is used.
        b->RaiseUsed(static_cast<int64_t>(bytes.size()));
        return index;
    }
    // 16-bit mono samples of one value.
    static int32_t Samples16(int32_t frames, int16_t value)
    {
        // Two bytes a frame: 2400 frames make a buffer of 4800 bytes, which last 50 ms at 48000
        // Hz. A constant level lets a test recognise the buffer in the mixed output.
        std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 2);
        for (int32_t i = 0; i < frames; ++i) std::memcpy(&bytes[static_cast<size_t>(i) * 2], &value, 2);
        return GameBuffer(bytes);
    }
    // The console since the last call.
    std::string Said()
    {
        // `seen` moves on to the current end, so the same line is not returned twice. Clearing the
        // console means setting `seen` back to 0 as well.
        std::string text = console.GameText(seen);
        seen = console.Lines().size();
        return text;
    }
    // A tick of the engine, then the asynchronous events it posted.
    void Tick()
    {
        // The engine's tick comes first because it posts the events that the pass then delivers.
        // The other way round they would wait for the next Tick.
        Audio_Tick();
        AsyncRequests_ProcessPass();
    }

    // The expected texts are plain pointers. A row may take c_str() of a temporary only because
    // the table and the Expect call are one full expression, through which the temporary lives.
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* answer;
        const char* said;  // the console's lines, "" for none
    };
    // Rows run in order against one game, so a row can depend on what an earlier one created or
    // destroyed.
    void Expect(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Drops what is still unread, so that a row is compared with its own lines and nothing
            // before them.
            Said();
            EXPECT_EQ(Call(c.name, c.args), c.answer);
            EXPECT_EQ(Said(), c.said);
        }
    }

    StorageSandbox sandbox;
    ConsoleCapture console;
    // The number of console lines already handed out by Said.
    size_t seen = 0;
};

TEST_F(AudioBuiltins, EngineAnswersStubsRecordingStreamsAndFaults)
{
    Play();
    // The game has sounds 0 to 2, groups 0 and 1, no emitters and no capture device, so most rows
    // show how an index is refused. Missing emitters still answer: gain and position 0, pitch and
    // listener mask 1. Group 0 is loaded from the start and does not unload, while group 1 is not
    // loaded and has nothing to unload. "preset" marks the builtins that return without writing a
    // result.
    Expect({
        {"audio_system", {}, "1", ""},
        {"cd_present", {}, "1", ""},
        {"cd_track_length", {3}, "0", ""},
        {"MCI_command", {"x"}, "", ""},
        {"audio_music_is_playing", {}, "0", "audio_music_is_playing :: deprecated function\n"},
        {"audio_play_music", {0, 0}, "preset", "audio_play_music :: deprecated function\n"},
        {"audio_get_type", {99}, "-1", ""},
        {"audio_get_type", {0}, "0", ""},
        {"audio_group_load_progress", {0}, "100", ""},
        {"audio_group_load_progress", {1}, "0", ""},
        {"audio_group_load_progress", {7}, "0", ""},
        {"audio_group_name", {-1}, "<undefined>", ""},
        {"audio_group_name", {1}, "extra", ""},
        {"audio_group_is_loaded", {0}, "1", ""},
        {"audio_group_is_loaded", {1}, "0", ""},
        {"audio_group_unload", {0}, "0", ""},
        {"audio_group_unload", {1}, "0", ""},
        {"audio_get_recorder_count", {}, "0", ""},
        {"audio_start_recording", {0}, "-1", "audio_start_recording: device 0 not available\n"},
        {"audio_start_recording", {1}, "-1", "audio_start_recording: device 1 out of range\n"},
        {"audio_get_recorder_info", {0}, "-1", "audio_get_recorder_info: device 0 no longer attached\n"},
        {"audio_get_recorder_info", {-1}, "-1", "audio_get_recorder_info: device -1 not available\n"},
        {"audio_stop_recording", {0}, "-1", "audio_stop_recording : recorder 0 is not currently recording\n"},
        {"audio_create_stream", {"missing.ogg"}, "-1", "audio_create_stream : could not file file 'missing.ogg'\n"},
        {"audio_destroy_stream", {300000}, "-1", ""},
        {"audio_destroy_stream", {5}, "-1", "audio_destroy_stream : Invalid stream id: 5\n"},
        {"audio_queue_sound", {200005, 0, 0, 0}, "-1", "audio_queue_buffer_sound : Invalid queue id: 200005\n"},
        {"audio_play_in_sync_group", {0, 0}, "-1", "Error: cannot play uncompressed sounds in a sync group\n"},
        {"audio_play_in_sync_group", {0, 77}, "-1", "Error: no sound exists for soundid 77\n"},
        {"audio_free_buffer_sound", {100000}, "0", ""},
        {"audio_free_play_queue", {200000}, "0", ""},
        {"audio_emitter_exists", {0}, "0", ""},
        {"audio_emitter_get_gain", {5}, "0", ""},
        {"audio_emitter_get_pitch", {5}, "1", ""},
        {"audio_emitter_get_x", {5}, "0", ""},
        {"audio_emitter_get_listener_mask", {5}, "1", ""},
        {"audio_sound_get_listener_mask", {5}, "1", ""},
        {"audio_get_listener_count", {}, "1", ""},
        {"audio_sync_group_is_playing", {0}, "0", ""},
        // The legacy builtins return at once while the engine plays.
        {"sound_play", {0}, "preset", ""},
        {"sound_isplaying", {99}, "preset", ""},
        {"sound_3d_set_sound_velocity", {99, 1, 2, 3}, "preset", ""},
    });
    const int32_t emitter = Audio_CreateEmitter();
    EXPECT_EQ(Call("audio_emitter_exists", {emitter}), "1");
    // A new emitter has gain 1, unlike the 0 answered above for an index without an emitter.
    EXPECT_EQ(Call("audio_emitter_get_gain", {emitter}), "1");

    // A loaded group unloads: its state is 3 and the tick completes it.
    g_AudioAssets.groups[1]->state = CAudioGroup::kLoaded;
    Said();
    // The same call answered 0 in the table above, while the group was not loaded. The state was
    // set by hand because nothing in this test loads the group.
    EXPECT_EQ(Call("audio_group_unload", {1}), "1");
    EXPECT_EQ(Said(), "Audio group 1 -> Unloading...\n");
    // The call only begins the unloading, so the state must not read as unloaded yet.
    EXPECT_EQ(g_AudioAssets.groups[1]->state, CAudioGroup::kUnloading);

    // The debug pages replace the overlay's whole word.
    DebugOverlay_Flags = 0x3;
    Call("audio_debug", {1});
    // The word held 3 before. Had the page's bit been added to it the result would be 19, so 16
    // shows that the old bits were replaced.
    EXPECT_EQ(DebugOverlay_Flags, 16u);
    Call("audio_sync_group_debug", {2});
    EXPECT_EQ(DebugOverlay_Flags, 32u);
    // A negative group switches the page off, and the whole word goes to 0 with it.
    Call("audio_sync_group_debug", {-1});
    EXPECT_EQ(DebugOverlay_Flags, 0u);
    Call("audio_debug", {1});
    Call("audio_debug", {0});
    EXPECT_EQ(DebugOverlay_Flags, 0u);
}

TEST_F(AudioBuiltins, StreamsAreNumberedFromTheirBaseAndASlotWaitsForThePlayer)
{
    Play();
    const std::string path = sandbox.Bundle() + "/music.ogg";
    // Four bytes are no playable music, but creating a stream needs no more than a file that can
    // be found. Nothing is played in this test.
    StorageSandbox::Write(path, "OggS");
    Expect({{"audio_create_stream", {"music.ogg"}, "300000", "create stream 300000\n"},
            {"audio_create_stream", {"music.ogg"}, "300001", "create stream 300001\n"},
            {"audio_get_type", {300001}, "1", ""},
            {"audio_exists", {300001}, "1", ""},
            {"audio_destroy_stream", {300000}, "1", ""},
            {"audio_destroy_stream", {300000}, "-1", ""},
            {"audio_get_type", {300000}, "-1", ""},
            // The destroyed slot is kept until the player's update lets it
            // go, at the next tick.
            {"audio_create_stream", {"music.ogg"}, "300002", "create stream 300002\n"}});
    // This lets the player give up the destroyed slot. The next stream then takes 300000 again,
    // the lowest free number, and the one after it 300003, since 300001 and 300002 are still in
    // use.
    Audio_Tick();
    EXPECT_EQ(Call("audio_create_stream", {"music.ogg"}), "300000");
    EXPECT_EQ(Call("audio_create_stream", {"music.ogg"}), "300003");
}

TEST_F(AudioBuiltins, LegacyGameAnswersAndReportsInvalidSounds)
{
    // Without the option flag the game runs on the legacy sound functions: audio_system answers 0
    // and the engine's builtins refuse to play.
    Play(false);
    Expect({{"audio_system", {}, "0", ""},
            {"audio_play_sound", {0, 1, 0}, "-1", ""},
            {"audio_is_playing", {0}, "0", ""}});
    // An invalid index reports through the error report; sound_isplaying
    // answers 0.
    for (const char* name : {"sound_isplaying", "sound_play", "sound_pan", "sound_effect_echo",
                             "sound_3d_set_sound_velocity"}) {
        SCOPED_TRACE(name);
        // The error state is reset for each name, so that an earlier report cannot affect this
        // one.
        Error_Reset();
        // Eight values cover the longest of these calls, sound_effect_echo with six. The first is
        // the sound index, and 99 lies past the game's three sounds.
        std::vector<Arg> args(8, Arg(0));
        args[0] = Arg(99);
        const std::string answer = Call(name, args);
        // Of these builtins only sound_isplaying has its answer checked. For the others the error
        // report is what counts.
        if (std::strcmp(name, "sound_isplaying") == 0) {
            EXPECT_EQ(answer, "0");
        }
        EXPECT_NE(console.Text().find("Sound does not exist."), std::string::npos) << console.Text();
        // Clearing empties the list that `seen` counts into, so both are reset together. Otherwise
        // the report found here could also satisfy the next name's check.
        console.Clear();
        seen = 0;
    }
    // A valid sound plays and answers while it plays.
    EXPECT_EQ(Call("sound_play", {0}), "preset");
    EXPECT_EQ(Call("sound_isplaying", {0}), "1");
    // The sound is stopped directly and not through the builtin, so the next answer depends on the
    // sound's own state.
    ZVTESL_sound_stop(0);
    EXPECT_EQ(Call("sound_isplaying", {0}), "0");
}

TEST_F(AudioBuiltins, NoAudioReturnsAtOnceButStopRecordingAnswers)
{
    // Set before the game starts, so that the start as well as the calls run without audio.
    g_Startup.noAudio = true;
    Play();
    int32_t checked = 0;
    std::istringstream rows(kFamily);
    std::string name;
    int32_t count = 0, flag = 0;
    // The registration rows serve as the list of calls, each made with as many zero arguments as
    // it is registered with. The flag is read just to reach the next row.
    while (rows >> name >> count >> flag) {
        const bool threeD = name.rfind("sound_3d_", 0) == 0;
        // Of the old builtins just the sound_3d_ ones are called here. audio_stop_recording is
        // left out because it answers even without audio, as checked at the end.
        if ((name.rfind("audio_", 0) != 0 && !threeD) || name == "audio_stop_recording") continue;
        SCOPED_TRACE(name);
        std::vector<Arg> args(static_cast<size_t>(count), Arg(0));
        // This builtin takes a file name, so a number would not be a fitting argument.
        if (name == "audio_create_stream") args[0] = Arg("x.ogg");
        EXPECT_EQ(Call(name.c_str(), args), "preset");
        ++checked;
    }
    // Guards against a loop that skips too much. The family's 135 rows are 23 of sound_, 18 of
    // cd_, MCI_command and 93 of audio_. Leaving out audio_stop_recording gives 92, and the
    // sound_3d_ rows add 4. A new row with one of these prefixes has to change this sum.
    EXPECT_EQ(checked, 4 + 92);
    EXPECT_EQ(Said(), "");
    Expect({{"audio_stop_recording", {0}, "-1", "audio_stop_recording : recorder 0 is not currently recording\n"}});
}

TEST_F(AudioBuiltins, BufferSoundsCheckTheirDataAndHoldTheGameBuffer)
{
    Play();
    const int32_t hundred = GameBuffer(std::vector<uint8_t>(100, 128));
    // A buffer resized to nothing has nothing used.
    const int32_t empty = Buffer_Create(16, eBuffer_Grow, 1);
    ASSERT_TRUE(Buffer_Get(empty)->Resize(0));
    // One second of 16-bit stereo at 44100 Hz: 44100 * 2 channels * 2 bytes = 176400.
    const int32_t second = GameBuffer(std::vector<uint8_t>(176400, 0));
    const std::string h = std::to_string(hundred);
    const std::string notEnough = "audio_create_buffer_sound: not enough data in buffer to create sound with offset ";
    // The arguments are buffer, format, rate, offset, length and channels. Offset 50 with length
    // 60 ends at 110, past the 100 bytes. Offset 2147483600 plus 100 is 2147483700, above the
    // largest 32-bit signed number 2147483647; a wrapped sum would be negative and would pass a
    // plain comparison with the size.
    Expect({
        {"audio_create_buffer_sound", {hundred, 2, 44100, 0, 0, 0}, "-1",
         "ERROR!!! :: audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)\n"},
        {"audio_create_buffer_sound", {hundred, 1, 44100, 0, 0, 3}, "-1",
         "ERROR!!! :: audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d\n"},
        {"audio_create_buffer_sound", {77, 1, 44100, 0, 0, 0}, "-1",
         "audio_create_buffer_sound: Invalid buffer id: 77\n"},
        {"audio_create_buffer_sound", {empty, 1, 44100, 0, 0, 0}, "-1",
         ("audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) + " is empty\n").c_str()},
        {"audio_create_buffer_sound", {hundred, 1, 44100, 50, 60, 0}, "-1", (notEnough + "50 length 60").c_str()},
        // A negative length, and an offset whose sum with the length wraps a
        // 32-bit number, are refused with the same message.
        {"audio_create_buffer_sound", {hundred, 1, 44100, 10, -5, 0}, "-1", (notEnough + "10 length -5").c_str()},
        {"audio_create_buffer_sound", {hundred, 1, 44100, 2147483600, 100, 0}, "-1",
         (notEnough + "2147483600 length 100").c_str()},
        {"audio_create_play_queue", {2, 44100, 0}, "-1",
         "ERROR!!! :: audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)\n"},
        {"audio_create_play_queue", {1, 44100, 5}, "-1",
         "ERROR!!! :: audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n"},
    });
    // A refused call must leave no trace: no hold on the game buffer, which would block resizing
    // it, and no slot.
    EXPECT_EQ(Buffer_Get(hundred)->m_UseCount, 0);
    EXPECT_TRUE(g_RuntimeSounds.bufferSounds.empty());

    // Rates clamp; offset -10 with length 0 takes all 100 bytes.
    EXPECT_EQ(Call("audio_create_buffer_sound", {hundred, 1, 500, -10, 0, 0}), "100000");
    EXPECT_EQ(Call("audio_create_buffer_sound", {hundred, 1, 96000, 0, 0, 1}), "100001");
    EXPECT_EQ(Call("audio_create_buffer_sound", {second, 4, 44100, 0, 0, 1}), "100002");
    // The rate of 500 is raised to 1000, and the length follows the raised rate: 100 one-byte
    // frames at 1000 Hz last 0.1 seconds.
    EXPECT_EQ(Audio_GetSound(100000)->sampleRate, 1000);
    EXPECT_FLOAT_EQ(Audio_GetSound(100000)->length, 0.1f);
    // At the other end 96000 is lowered to 48000. The last argument of 1 asks for stereo, hence
    // two channels.
    EXPECT_EQ(Audio_GetSound(100001)->sampleRate, 48000);
    EXPECT_EQ(Audio_GetSound(100001)->channels, 2);
    EXPECT_EQ(Call("audio_sound_length", {100002}), "1");
    // The table grows by more than one slot at a time: three sounds, yet sixteen entries. Its size
    // therefore says nothing about how many sounds exist.
    EXPECT_EQ(g_RuntimeSounds.bufferSounds.size(), 16u);
    const ALbuffer* made = AL_FindBuffer(AL_CurrentContext(), static_cast<ALuint>(Audio_GetSound(100000)->buffer));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->size, 100);
    // The library reads the game buffer's own memory and not a copy. This is why a sound has to
    // hold the buffer and why the buffer must not move while held.
    EXPECT_EQ(made->data, Buffer_Get(hundred)->GetData());
    // One hold for each sound over this buffer, 100000 and 100001. Sound 100002 lies over the
    // other one.
    EXPECT_EQ(Buffer_Get(hundred)->m_UseCount, 2);

    // Data the library refuses (an odd byte count of 16-bit samples) takes
    // no slot and holds nothing.
    Said();
    // Length 99 lies within the 100 bytes, so the builtin's own checks pass and the refusal comes
    // from the library. What was taken before that point has to be given back.
    EXPECT_EQ(Call("audio_create_buffer_sound", {hundred, 4, 44100, 0, 99, 0}), "-1");
    EXPECT_NE(Said().find("OpenAL error"), std::string::npos);
    EXPECT_EQ(Buffer_Get(hundred)->m_UseCount, 2);
    // The next number in line shows that the refused call used up no slot. This sound raises the
    // holds to three.
    EXPECT_EQ(Call("audio_create_buffer_sound", {hundred, 1, 44100, 0, 0, 0}), "100003");

    // The buffer cannot be resized under the sound: its samples stay where
    // the library reads them.
    uint8_t* where = Buffer_Get(hundred)->GetData();
    EXPECT_FALSE(Buffer_Get(hundred)->Resize(10));
    EXPECT_EQ(Buffer_Get(hundred)->GetData(), where);
    EXPECT_EQ(made->data, where);

    // Freed, the slots are taken again and the count falls.
    EXPECT_EQ(Call("audio_free_buffer_sound", {100000}), "1");
    EXPECT_EQ(Call("audio_free_buffer_sound", {100000}), "0");
    // Three holds less one. The second free of the same sound answered 0 and must not lower the
    // count again, or the buffer could be resized under a sound that still reads it.
    EXPECT_EQ(Buffer_Get(hundred)->m_UseCount, 2);
    EXPECT_EQ(Call("audio_free_buffer_sound", {100001}), "1");
    EXPECT_EQ(Call("audio_free_buffer_sound", {100003}), "1");
    EXPECT_EQ(Buffer_Get(hundred)->m_UseCount, 0);
    EXPECT_TRUE(Buffer_Get(hundred)->Resize(10));
    // The lowest free slot is used first, although 100002 is still taken.
    EXPECT_EQ(Call("audio_create_buffer_sound", {hundred, 1, 44100, 0, 0, 0}), "100000");
}

TEST_F(AudioBuiltins, BufferSoundsAreHeardAndEightBit128IsSilence)
{
    Play();
    // 16384 is half of the 16-bit full scale of 32768. Both buffers hold 4800 frames, 0.1 seconds
    // at 48000 Hz, so pulling 2400 frames stays inside them.
    const int32_t loud = Samples16(4800, 16384);
    const int32_t centre = GameBuffer(std::vector<uint8_t>(4800, 128));
    const std::string lo = Call("audio_create_buffer_sound", {loud, 4, 48000, 0, 0, 0});
    const std::string ce = Call("audio_create_buffer_sound", {centre, 1, 48000, 0, 0, 0});
    // Voices are numbered above 400000, apart from the ranges for buffer sounds, queues and
    // streams, so an id tells what it names.
    EXPECT_GT(std::stod(Call("audio_play_sound", {std::stoi(ce), 1, 0})), 400000);
    std::vector<float> block = Output().PullFloats(2400);
    // Unsigned 8-bit samples have their zero line at 128. The comparison is exact, since even a
    // small offset in the conversion would be heard as a constant level.
    for (float f : block) ASSERT_EQ(f, 0.0f);
    EXPECT_GT(std::stod(Call("audio_play_sound", {std::stoi(lo), 1, 0})), 400000);
    block = Output().PullFloats(2400);
    float peak = 0.0f;
    for (float f : block) peak = std::max(peak, std::fabs(f));
    // A mono sound reaches each side of the stereo output at about 0.7071, so 0.5 becomes roughly
    // 0.354. The silent sound is still playing and adds nothing.
    EXPECT_NEAR(peak, 0.5f * 0.7071f, 0.01f);
}

TEST_F(AudioBuiltins, AQueuePlaysItsBuffersBackToBackAndReturnsEachOnce)
{
    Play();
    // A quarter, a half and three quarters of full scale, so that the order of the buffers can be
    // read from the output.
    const int16_t levels[3] = {8192, 16384, 24576};
    int32_t buffers[3];
    for (int i = 0; i < 3; ++i) buffers[i] = Samples16(2400, levels[i]);
    Expect({{"audio_create_play_queue", {4, 48000, 0}, "200000", "create queue 200000\n"}});
    const std::string voice = Call("audio_queue_sound", {200000, buffers[0], 0, 0});
    EXPECT_GT(std::stod(voice), 400000);
    // The first buffer made the queue's voice; later ones join it.
    EXPECT_EQ(Call("audio_queue_sound", {200000, buffers[1], 0, 0}), voice);
    // A queued buffer is held even before the queue is played.
    EXPECT_EQ(Buffer_Get(buffers[0])->m_UseCount, 1);
    // The play takes the queue's own voice again, under a new id.
    const std::string played = std::to_string(std::stoi(voice) + 1);
    EXPECT_EQ(Call("audio_play_sound", {200000, 1, 0}), played);
    // Queue 200000 is slot 0 of the table. Its voice is the same one, but the id that queueing
    // returned earlier no longer names it.
    EXPECT_EQ(g_RuntimeSounds.queues[0].queueVoice->voiceId, std::stoi(played));
    // Playing: a second play is refused; a third buffer follows on.
    EXPECT_EQ(Call("audio_play_sound", {200000, 1, 0}), "-1");
    EXPECT_EQ(Call("audio_queue_sound", {200000, buffers[2], 0, 0}), played);

    std::vector<float> heard;
    std::string events;
    // 800 frames are one game frame at 60 a second and 48000 Hz. Twenty of them make 16000 frames,
    // well past the 7200 that the three buffers last, so the end of the queue is heard too.
    for (int frame = 0; frame < 20; ++frame) {
        const std::vector<float> block = Output().PullFloats(800);
        heard.insert(heard.end(), block.begin(), block.end());
        // The tick has to run between the blocks: it notices the buffers that have been played and
        // posts their events.
        Tick();
        events += Said();
    }
    // Each buffer came back once, in order, with no shutdown.
    EXPECT_EQ(events, "200000\n" + std::to_string(buffers[0]) + "\n0\n200000\n" + std::to_string(buffers[1]) +
                          "\n0\n200000\n" + std::to_string(buffers[2]) + "\n0\n");
    // The hold ends when the buffer comes back, while the queue itself still exists.
    for (int32_t b : buffers) EXPECT_EQ(Buffer_Get(b)->m_UseCount, 0);
    // The three levels, 2400 frames each, without a gap between them.
    size_t first = 0;
    while (first < heard.size() && heard[first] == 0.0f) ++first;
    // The output interleaves left and right, so a frame is two floats and 7200 frames span 14400
    // of them. This check also keeps the reads below, up to that index, inside the data.
    ASSERT_LT(first + 7200 * 2, heard.size());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The three levels come out at about 0.177, 0.354 and 0.530. They lie much further apart
        // than the tolerance of 0.002, so a repeated, missing or swapped buffer would fail, as
        // would a gap of a single frame.
        const float expected = levels[i] / 32768.0f * 0.7071f;
        for (size_t f = 0; f < 2400; ++f)
            ASSERT_NEAR(heard[first + (static_cast<size_t>(i) * 2400 + f) * 2], expected, 0.002f) << f;
    }
    // Silence starts on the very next frame, so the last buffer is neither repeated nor held on.
    EXPECT_EQ(heard[first + 7200 * 2], 0.0f);
}

TEST_F(AudioBuiltins, FreeingAQueueReturnsTheRestWithShutdown)
{
    Play();
    // Each buffer lasts a full second, so after the 800 frames pulled below the first is still
    // playing and the second has not begun.
    const int32_t a = Samples16(48000, 1000);
    const int32_t b = Samples16(48000, 2000);
    Call("audio_create_play_queue", {4, 48000, 0});
    Call("audio_queue_sound", {200000, a, 0, 0});
    Call("audio_queue_sound", {200000, b, 0, 0});
    Call("audio_play_sound", {200000, 1, 0});
    Output().PullFloats(800);
    Tick();
    Said();
    EXPECT_EQ(Call("audio_free_play_queue", {200000}), "1");
    // Only the event pass runs here, without an engine tick: freeing the queue posts the events
    // itself.
    AsyncRequests_ProcessPass();
    // Both buffers come back in queue order, the partly played one included, and the shutdown
    // value 1 tells the game that they return because the queue has gone.
    EXPECT_EQ(Said(), "200000\n" + std::to_string(a) + "\n1\n200000\n" + std::to_string(b) + "\n1\n");
    EXPECT_EQ(Buffer_Get(a)->m_UseCount, 0);
    EXPECT_EQ(Call("audio_free_play_queue", {200000}), "0");
    // The buffer a sound no longer holds can be deleted.
    EXPECT_EQ(Call("audio_queue_sound", {200000, a, 0, 0}), "-1");
    // The refused queueing took no hold on the buffer, so it can be resized again.
    EXPECT_TRUE(Buffer_Get(a)->Resize(10));
}

} // namespace

} // namespace audio_builtins_test
