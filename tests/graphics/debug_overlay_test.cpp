// The debug overlay on the recording device with a clock the test moves: the
// frame's timing bars, the frame rate and its statistics with their summary,
// the debug font's text, the menu's touch input, the screen-space begin and
// end, and where its switches come from (command line and options).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/threads/performance_clock.h"
#include "runner/audio/library/audio_library.h"
#include "runner/audio/ogg_channel.h"
#include "runner/audio/ogg_player.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/render/debug_overlay_draw.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/ini_file.h"
#include "runner/foundation/timing.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/debug_font.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_states.h"
#include "runner/render/view_coords.h"
#include "runner/graphics/view_state.h"
#include "runner/input/io_state.h"
#include "runner/objects/current_room.h"
#include "tests/audio/audio_fixture.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"

namespace debug_overlay_test {

namespace {

using namespace d3d11;

// Microseconds the test sets.
struct TestClock final : PerformanceClock {
    static inline int64_t now = 0;
    bool QueryFrequency(int64_t* out) override
    {
        *out = 1000000;
        return true;
    }
    bool QueryCounter(int64_t* out) override
    {
        *out = now;
        return true;
    }
    void WaitTimeout(uint32_t) override {}
};

struct Quad {
    uint32_t colour;
    float x1, y1, x2, y2;
    float u, v;
};

class Overlay : public RecordingDeviceTest {
protected:
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        PerformanceClock_InstallService(&clock);
        TestClock::now = 0;
        Timing_Init();
        // A game's audio device mixes only when pulled: no mixing thread
        // reads the test's clock.
        audio_test::InstallMemoryOutput();
        g_DebugOverlay.Reset();
        g_GraphicsWindow.Reset();
        g_GraphicsView.Reset();
        g_RenderStates.Reset();
        g_InputState.Reset();
        g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = g_D3DHost.appSurfaceWidth = 640;
        g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = g_D3DHost.appSurfaceHeight = 480;
        g_GraphicsWindow.Graphics_DisplaySize[0] = 640;
        g_GraphicsWindow.Graphics_DisplaySize[1] = 480;
        Graphics_ResetRenderStates();
        GR_D3D_RecreateResources();
        Graphics_FlushRenderStates();
        DebugOverlay_Init();
        device.draws.clear();
    }
    void TearDown() override
    {
        PerformanceClock_InstallService(nullptr);
        RecordingDeviceTest::TearDown();
    }

    // The quads of format 24 drawn since the last call, in draw order.
    std::vector<Quad> Quads()
    {
        GR_D3D_FlushBatch();
        std::vector<Quad> out;
        for (const RecordingDevice::DrawRecord& d : device.draws) {
            if (d.binding.stride != 24 || d.binding.topology != Topology::TriangleList) continue;
            const std::vector<uint8_t>& bytes = device.bufferBytes[static_cast<uint32_t>(d.binding.vertexBuffer)];
            for (uint32_t i = 0; i + 6 <= d.vertexCount; i += 6) {
                Graphics_Vertex24 v[6];
                const size_t at = d.binding.offset + size_t(d.startVertex + i) * 24;
                if (at + sizeof v > bytes.size()) break;
                std::memcpy(v, bytes.data() + at, sizeof v);
                out.push_back({v[0].colour, v[0].x, v[0].y, v[2].x, v[2].y, v[0].u, v[0].v});
            }
        }
        device.draws.clear();
        return out;
    }

    // The characters of the text drawn in colour at top y, read back from
    // the glyphs' texture coordinates.
    static std::string TextAt(const std::vector<Quad>& quads, float y, uint32_t colour)
    {
        std::string out;
        const uint8_t* metrics = Graphics_DebugFontMetrics();
        for (const Quad& q : quads) {
            if (q.y1 != y || q.colour != colour) continue;
            for (int c = 32; c <= 136; ++c) {
                const uint8_t* g = metrics + 4 * (c - 32);
                if (g[0] / 256.0f == q.u && g[1] / 128.0f == q.v && g[2] != 0) {
                    out += char(c);
                    break;
                }
            }
        }
        return out;
    }

    // One drawn frame of the given length.
    void Frame(int64_t microseconds)
    {
        DebugOverlay_FrameBegin();
        TestClock::now += microseconds;
        DebugOverlay_Draw();
    }

    TestClock clock;
};

TEST_F(Overlay, WithNothingTimedOneTotalBarSpansTheFrameAndSixtyFramesAreShown)
{
    DebugOverlay_Flags = kDebugFrameRate;
    TestClock::now = 1000;
    DebugOverlay_FrameBegin();
    TestClock::now = 1000 + 16666;
    DebugOverlay_Draw();
    EXPECT_EQ(g_DebugOverlay.barCount, 1);
    EXPECT_STREQ(g_DebugOverlay.bars[0].name, "Total");
    EXPECT_EQ(g_DebugOverlay.bars[0].start, 1000);
    EXPECT_EQ(g_DebugOverlay.bars[0].end, 17666);
    EXPECT_EQ(g_DebugOverlay.frameFPS, 60);
    EXPECT_FALSE(g_DebugOverlay.inFrame);
    const std::vector<Quad> quads = Quads();
    ASSERT_FALSE(quads.empty());
    // The bar: from 0 to a quarter of the width (one sixtieth of the scale).
    EXPECT_EQ(quads[0].colour, 0xFF000080u);
    EXPECT_FLOAT_EQ(quads[0].x1, 0.0f);
    EXPECT_NEAR(quads[0].x2, 160.0f, 0.01f);
    EXPECT_EQ(quads[0].y1, 10.0f);
    EXPECT_EQ(quads[0].y2, 20.0f);
    // The counters include the overlay's own font binding.
    EXPECT_EQ(TextAt(quads, 0, 0xFFFFFFFFu).substr(0, 6), "60fps(");
    // The blit of the previous frame counts in the rate shown.
    g_GraphicsView.blitMicroseconds = 16667;
    Frame(16666);
    EXPECT_EQ(g_DebugOverlay.frameFPS, 30);
    // The frame-rate display switched off: nothing of it is drawn.
    DebugOverlay_Flags = 0;
    Quads();
    Frame(16666);
    EXPECT_TRUE(Quads().empty());
}

TEST_F(Overlay, PhasesAreBarsInTheOrderOpenedAndLimitsAreKept)
{
    DebugOverlay_FrameBegin();
    DebugOverlay_TimingBegin(0xFF00FF00u, "IO&Zorv");
    TestClock::now += 100;
    DebugOverlay_TimingEnd();
    EXPECT_EQ(g_DebugOverlay.bars[1].end - g_DebugOverlay.bars[1].start, 100);
    for (int i = 0; i < 1100; ++i) {
        DebugOverlay_TimingBegin(0xFF0000FFu, "Update");
        DebugOverlay_TimingEnd();
    }
    EXPECT_EQ(g_DebugOverlay.barCount, 1024);
    // Closing more than was opened does nothing.
    DebugOverlay_TimingEnd();
    DebugOverlay_TimingEnd();
    Frame(10);
    // Twenty open at most ("Total" is one of them).
    DebugOverlay_FrameBegin();
    for (int i = 0; i < 25; ++i) DebugOverlay_TimingBegin(0xFF0000FFu, "nested");
    EXPECT_EQ(g_DebugOverlay.depth, 20);
    EXPECT_EQ(g_DebugOverlay.barCount, 20);
    // Draw closes what is left open, "Total" last.
    TestClock::now += 50;
    DebugOverlay_Draw();
    EXPECT_EQ(g_DebugOverlay.depth, 0);
    EXPECT_EQ(g_DebugOverlay.bars[0].end, TestClock::now);
    // A timing call outside a frame begins one.
    DebugOverlay_TimingBegin(0xFF804040u, "TimingWait");
    EXPECT_TRUE(g_DebugOverlay.inFrame);
    EXPECT_STREQ(g_DebugOverlay.bars[0].name, "Total");
    EXPECT_STREQ(g_DebugOverlay.bars[1].name, "TimingWait");
}

TEST_F(Overlay, TheFirstHundredAndOneFramesLeaveTheStatisticsAndTheSummaryPrintsThem)
{
    for (int i = 0; i < 101; ++i) Frame(10000);
    EXPECT_EQ(g_DebugOverlay.minimumFPS, INT32_MAX);
    EXPECT_EQ(g_DebugOverlay.maximumFPS, INT32_MIN);
    EXPECT_EQ(g_DebugOverlay.averageFPS, 30);
    {
        ConsoleCapture console;
        DebugOverlay_DumpFPS();
        EXPECT_EQ(console.Text(), "---------------------------------------------------------------\n"
                                  "minFPS, maxFPS, avgFPS\n"
                                  "30, 30, 30\n"
                                  "---------------------------------------------------------------\n");
    }
    Frame(10000);  // 100 fps
    Frame(20000);  // 50 fps
    EXPECT_EQ(g_DebugOverlay.minimumFPS, 50);
    EXPECT_EQ(g_DebugOverlay.maximumFPS, 100);
    EXPECT_EQ(g_DebugOverlay.averageFPS, 57);  // (30 + 100) / 2, then (65 + 50) / 2
    EXPECT_EQ(g_DebugOverlay.frameCounter, 103);
}

TEST_F(Overlay, TextTabsToTheNextMultipleOfSixtyFourAndUnknownCodesDrawNothing)
{
    const uint8_t* metrics = Graphics_DebugFontMetrics();
    const int a = metrics[('A' - 32) * 4 + 2];
    DebugOverlay_Begin();
    const int32_t width = DebugOverlay_DrawText(3.7f, 5.2f, 1, 1, 0xFFFFFFFFu, "A\tB");
    EXPECT_EQ(g_D3DBatch.count, 12);
    // Codes past the table and control codes draw nothing and leave the pen;
    // their vertices go back to the batch.
    const int32_t same = DebugOverlay_DrawText(0, 40, 1, 1, 0xFFFFFFFFu, "\x01" "A\x8F");
    EXPECT_EQ(same, a);
    EXPECT_EQ(g_D3DBatch.count, 18);
    DebugOverlay_End();
    const std::vector<Quad> quads = Quads();
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_EQ(quads[0].x1, 3.0f);  // the pen starts truncated
    EXPECT_EQ(quads[0].y1, 5.0f);
    EXPECT_EQ(quads[0].x2, 3.0f + float(a));
    EXPECT_EQ(quads[1].x1, 64.0f);
    EXPECT_EQ(width, 64 + metrics[('B' - 32) * 4 + 2] - 3);
    EXPECT_EQ(TextAt(quads, 5, 0xFFFFFFFFu), "AB");
    EXPECT_EQ(g_DebugOverlay.lineHeight, float(metrics[('A' - 32) * 4 + 3] + 2));
}

TEST_F(Overlay, HoldingThePointerOnTheFrameRateSwitchTogglesItEveryFrame)
{
    DebugOverlay_Flags = kDebugMenuShown | kDebugMenuExpanded | kDebugFrameRate;
    g_InputState.deviceX[0] = 20;
    g_InputState.deviceY[0] = 15;
    g_InputState.mouseHeld[0] = 1;
    const uint32_t seen[3] = {kDebugMenuShown | kDebugMenuExpanded, kDebugMenuShown | kDebugMenuExpanded | kDebugFrameRate,
                              kDebugMenuShown | kDebugMenuExpanded};
    for (uint32_t flags : seen) {
        Frame(1000);
        EXPECT_EQ(DebugOverlay_Flags, flags);
    }
    // The audio switch below it.
    g_InputState.deviceY[0] = 35;
    Quads();
    Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags, kDebugMenuShown | kDebugMenuExpanded | kDebugAudioSources);
    // The menu's texts, the switches included.
    const std::vector<Quad> quads = Quads();
    EXPECT_EQ(TextAt(quads, 30, 0xFFFFFFFFu), "AUDIO:ON");
    EXPECT_EQ(TextAt(quads, 80, 0xFFFFFFFFu), "CLOSE");
    // "CLOSE" hides the menu and folds it.
    g_InputState.deviceX[0] = 600;
    g_InputState.deviceY[0] = 90;
    Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags, kDebugAudioSources);
}

TEST_F(Overlay, HeldPatternsOpenAndExpandTheMenuAndAWindowOfNoSizeIsSkipped)
{
    DebugOverlay_Flags = 0;
    g_InputState.mouseHeld[0] = 1;
    g_InputState.deviceX[0] = 10;
    g_InputState.deviceY[0] = 10;
    for (int i = 0; i < 6; ++i) Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags, 0u);
    Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags, kDebugMenuShown);
    // Leaving the pattern's cells starts it again.
    g_InputState.deviceX[0] = 300;
    for (int i = 0; i < 7; ++i) Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags, kDebugMenuShown);
    Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags, kDebugMenuShown | kDebugMenuExpanded);
    // A pointer that lets go mid-way does not go on.
    DebugOverlay_Flags = 0;
    g_InputState.deviceX[0] = 10;
    for (int i = 0; i < 6; ++i) Frame(1000);
    g_InputState.mouseHeld[0] = 0;
    Frame(1000);
    g_InputState.mouseHeld[0] = 1;
    Frame(1000);
    EXPECT_EQ(DebugOverlay_Flags, kDebugMenuShown);
    // A window of no size leaves the pointer where it was.
    DebugOverlay_Flags = 0;
    g_DebugOverlay.pointerX = 77;
    g_D3DHost.windowWidth = 0;
    g_D3DHost.windowHeight = 0;
    Frame(1000);
    EXPECT_EQ(g_DebugOverlay.pointerX, 77);
}

TEST_F(Overlay, TheBannerNamesTheRunnerAndTheGame)
{
    DebugOverlay_Flags = kDebugMenuShown;
    g_DebugOverlay.objectMarker = true;
    g_GameHeader.present = true;
    g_GameHeader.gameName = "Demo";
    g_Options.versionMajor = 3;
    g_Options.versionMinor = 7;
    Frame(1000);
    const std::vector<Quad> quads = Quads();
    EXPECT_EQ(TextAt(quads, 40, 0xFFFFFFFFu), "ZorvLabsRunnerv1.0(999)[r32908]*");
    EXPECT_EQ(TextAt(quads, 54, 0xFFFFFFFFu), "Game:Demov3.7");
    g_GameHeader.Reset();
    g_Options.Reset();
}

TEST_F(Overlay, ALoadedGameGivesTheMenuItsNameVersionAndMarker)
{
    // Bit 31 of an object's sprite word marks the data; the sprite is the
    // rest of the word.
    PlayDescribedGame("header major 1\nheader name Maze Run\noption constant VersionMajor 2\n"
                      "option constant VersionMinor 5\nobject o sprite -2147483648\nroom r0 size 64 48\n"
                      "roomorder 0\n");
    EXPECT_TRUE(g_DebugOverlay.objectMarker);
    g_D3DHost.windowWidth = g_D3DHost.backBufferWidth = 640;
    g_D3DHost.windowHeight = g_D3DHost.backBufferHeight = 480;
    g_GraphicsWindow.Graphics_DisplaySize[0] = 640;
    g_GraphicsWindow.Graphics_DisplaySize[1] = 480;
    DebugOverlay_Flags = kDebugMenuShown;
    Quads();
    Frame(1000);
    const std::vector<Quad> quads = Quads();
    EXPECT_EQ(TextAt(quads, 40, 0xFFFFFFFFu), "ZorvLabsRunnerv1.0(999)[r32908]*");
    EXPECT_EQ(TextAt(quads, 54, 0xFFFFFFFFu), "Game:MazeRunv2.5");
    // Another game's data without the bit clears the marker.
    Runner_EndGame();
    PlayDescribedGame("header major 1\nsprite s\nobject o sprite 0\nroom r0 size 64 48\nroomorder 0\n");
    EXPECT_FALSE(g_DebugOverlay.objectMarker);
}

TEST_F(Overlay, BeginSetsWindowPixelsAndPlainStatesAndEndPutsThemBack)
{
    Graphics_SetCulling(true);
    Graphics_SetRenderState(1, 1);
    Graphics_SetRenderState(21, 1);
    const float view[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    GR_D3D_SetMatrix(kMatrixView, view);
    DebugOverlay_Begin();
    EXPECT_EQ(Graphics_GetRenderState(8), 0u);
    EXPECT_EQ(Graphics_GetRenderState(1), 0u);
    EXPECT_EQ(Graphics_GetRenderState(21), 0u);
    EXPECT_EQ(Graphics_GetRenderState(12), 1u);
    EXPECT_FLOAT_EQ(g_D3DDisplay.matrices[kMatrixView][12], -320.0f - 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(g_D3DDisplay.matrices[kMatrixView][13], -240.0f + 1.0f / 480.0f);
    EXPECT_FLOAT_EQ(g_D3DDisplay.matrices[kMatrixView][14], 16000.0f);
    DebugOverlay_End();
    EXPECT_EQ(Graphics_GetRenderState(8), 2u);
    EXPECT_EQ(Graphics_GetRenderState(1), 1u);
    EXPECT_EQ(Graphics_GetRenderState(21), 1u);
    EXPECT_EQ(std::memcmp(g_D3DDisplay.matrices[kMatrixView], view, sizeof view), 0);
}

TEST_F(Overlay, TheBackEndBeginsTheFrameWithZeroedStatistics)
{
    g_D3DDisplay.drawCount = 9;
    g_D3DDisplay.textureBindings = 9;
    g_D3DDisplay.frameOpen = 0;
    TestClock::now = 500;
    GR_D3D_BeginFrame();
    EXPECT_TRUE(g_DebugOverlay.inFrame);
    EXPECT_EQ(g_DebugOverlay.frameStart, 500);
    EXPECT_EQ(g_D3DDisplay.drawCount, 0);
    EXPECT_EQ(g_DebugOverlay.barCount, 1);
}

// Where the switches come from.
TEST(OverlaySwitches, TheCommandLineAndTheOptionsSetTheFlags)
{
    struct Case {
        const char* line;
        uint32_t flags;
    };
    const Case cases[] = {{"", 0}, {"-debug", 2}, {"-audiodebug", 0x10}, {"-debug -audiodebug", 0x12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DebugOverlay_Flags = 0x8;
        CommandLine_SetText(c.line);
        CommandLine_Parse();
        EXPECT_EQ(DebugOverlay_Flags, c.flags);
    }
    // The ini belongs to the file builtins' table, which the reset frees.
    IniFile* options = IniFile_OpenFromString("[RovURI]\nDebug=1\n");
    DebugOverlay_Flags = 0x10;
    Options_ReadRovURI(options);
    EXPECT_EQ(DebugOverlay_Flags, 2u);
    CommandLine_SetText("");
    CommandLine_Parse();
}

} // namespace

namespace {

// The audio switch lists the sources that have been played, under a title,
// one line each in the colour of its state, with a box per queued buffer.
TEST_F(Overlay, AudioSwitchListsThePlayedSources)
{
    MemoryAudioOutput& output = audio_test::Output();
    alcMakeContextCurrent(alcCreateContext(AL_OpenDevice(), nullptr));
    static const int16_t kSamples[64] = {};
    ALuint buffers[2], sources[3];
    alGenBuffers(2, buffers);
    for (ALuint b : buffers) alBufferData(b, AL_FORMAT_MONO16, kSamples, sizeof kSamples, 48000);
    alBufferLabel(buffers[0], "boom");
    alGenSources(3, sources);
    alSourceQueueBuffers(sources[0], 2, buffers);
    alSourcePlay(sources[0]);
    output.Pull(16);
    alSourcePause(sources[1]);
    DebugOverlay_Flags = kDebugAudioSources;
    Frame(16666);
    const std::vector<Quad> quads = Quads();
    EXPECT_EQ(TextAt(quads, 100, 0xFFFFFFFFu), "AudioDebug!");  // spaces draw no glyph
    EXPECT_EQ(TextAt(quads, 115, 0xFFFFFFFFu), "ActiveSources");
    // Name, current buffer, processed, queued, gain x 65536, label,
    // position in hexadecimal; the queued buffers' names on their boxes.
    EXPECT_EQ(TextAt(quads, 130, 0xFFFFFFFFu), "110265536boom00000010");
    EXPECT_EQ(TextAt(quads, 130, 0xFFFF0000u), "12");
    // The paused source without a buffer; the new one is not listed.
    EXPECT_EQ(TextAt(quads, 145, 0xFF00FFFFu), "2-10065536none00000000");
    EXPECT_EQ(TextAt(quads, 160, 0xFFFFFFFFu), "");
    // Without the switch nothing of it is drawn.
    DebugOverlay_Flags = 0;
    Frame(16666);
    EXPECT_TRUE(Quads().empty());
}

// The sync-group switch, as audio_sync_group_debug sets it: the count of
// groups with the chosen group's channels and fails, its queued buffers,
// and a line per slot; for a group that does not exist the count alone.
TEST_F(Overlay, SyncGroupSwitchShowsTheSyncCount)
{
    alcMakeContextCurrent(alcCreateContext(AL_OpenDevice(), nullptr));
    const int32_t group = Audio_CreateSyncGroup(0);
    ASSERT_EQ(group, 0);
    Audio_SyncGroupDebug(group);
    EXPECT_EQ(DebugOverlay_Flags, kDebugAudioStreams);
    Frame(16666);
    std::vector<Quad> quads = Quads();
    EXPECT_EQ(TextAt(quads, 100, 0xFFFFFFFFu), "AudioSyncCount1Debug0,0channels,0fails");
    EXPECT_EQ(TextAt(quads, 130, 0xFFFFFFFFu), "0buffersqueued");
    Audio_SyncGroupDebug(4);
    Frame(16666);
    quads = Quads();
    EXPECT_EQ(TextAt(quads, 100, 0xFFFFFFFFu), "AudioSyncCount1");
    EXPECT_EQ(TextAt(quads, 130, 0xFFFFFFFFu), "");
    Audio_SyncGroupDebug(-1);
    EXPECT_EQ(DebugOverlay_Flags, 0u);
    Frame(16666);
    EXPECT_TRUE(Quads().empty());
    g_OggPlayer.Reset();
}

} // namespace

} // namespace debug_overlay_test
