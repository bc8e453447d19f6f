// The device and the swap chain as the game host makes them: two driver
// attempts with the feature-level retry, the report when both fail, the
// size-dependent resources, a lost device and a changed adapter.

#include <cmath>

#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "tests/shell/shell_fixture.h"

namespace device_test {

namespace {

using namespace shell_test;
using d3d11::FeatureLevel;

// Step code that calls game_end with no arguments and pops its result, so the step leaves nothing
// on the stack.
const std::string kEnd = "call.i game_end, 0\npopz.v\n";

class Device : public ShellTest {};

// Each case builds its own factory and Game in place of the fixture's, so the list of creation
// calls starts empty and holds that case's attempts alone.
TEST_F(Device, DriverAttemptsAndTheFeatureLevelRetry)
{
    struct Case {
        const char* what;
        bool hardwareThere, hardwareRefuses10_0, warpThere;
        std::vector<std::string> attempts;
        FeatureLevel level;
        const char* line;
    };
    // A refusal of 10_0 repeats the hardware driver with a list that starts at 9300, and warp is
    // not tried. A missing hardware driver goes straight to warp with the full list, so 10_0 is
    // still reached there.
    const Case cases[] = {
        {"hardware serves 10_0", true, false, true, {"CreateDevice hardware levels=a000,9300,9200,9100 -> 0x0 level=a000"},
         FeatureLevel::L10_0, "DirectX11: Using hardware device\n"},
        {"hardware refuses 10_0: 9.x on hardware, not warp", true, true, true,
         {"CreateDevice hardware levels=a000,9300,9200,9100 -> 0x80070057 level=0",
          "CreateDevice hardware levels=9300,9200,9100 -> 0x0 level=9300"},
         FeatureLevel::L9_3, "DirectX11: Using hardware device\n"},
        {"no hardware driver", false, false, true,
         {"CreateDevice hardware levels=a000,9300,9200,9100 -> 0x887a0004 level=0",
          "CreateDevice warp levels=a000,9300,9200,9100 -> 0x0 level=a000"},
         FeatureLevel::L10_0, "DirectX11: Using warp device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d3d11::RecordingDeviceFactory f;
        f.hardware.available = c.hardwareThere;
        f.hardware.refuses10_0 = c.hardwareRefuses10_0;
        f.warp.available = c.warpThere;
        LockedConsole lines;
        std::recursive_mutex lock;
        Game g(window, &f, lock);
        g.CreateDeviceResources();
        // The whole list is compared, so an extra attempt, a missing one or a changed order fails
        // too.
        EXPECT_EQ(f.calls, c.attempts);
        ASSERT_NE(g.Device(), nullptr);
        EXPECT_EQ(g.FeatureLevelInUse(), c.level);
        EXPECT_EQ(g_ShellDevice.g_FeatureLevel, c.level);
        EXPECT_EQ(g.DeviceLine(), c.line);
        // No game's console is on yet: the line waits for the game's start.
        EXPECT_EQ(lines.Text(), "");
        g.Dispose();
    }
}

// The device's line is logged once the game's console is on (the game has
// started), before the host's own line, and again for the next game.
TEST_F(Device, AHardwareDriverOnTheSoftwareRasterizerLogsTheWarpLineWhenTheGameStarts)
{
    // The hardware attempt succeeds here; it is the adapter's description that makes the line say
    // warp. It has to be set before OpenPage, which already makes the device.
    factory.hardware.adapter = d3d11::MakeAdapterDesc("llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe Mesa");
    const std::string b = WriteGame(StepGame(kEnd), "b.win");
    const std::string a = WriteGame(StepGame(kEnd), "a.win");
    // Game b follows when a ends, which gives two game starts in one run and so two device lines
    // at the end.
    CommandLine_SetText(("-game \"" + a + "\" -exit \"" + b + "\"").c_str());
    OpenPage();
    EXPECT_EQ(console.Count("DirectX11: Using"), 0u) << "before any game's console";
    EXPECT_STREQ(g_ShellDevice.g_AdapterDesc.description, "llvmpipe (LLVM 15.0.6, 256 bits)");
    Tick(2);
    const std::string text = console.Text();
    const size_t start = text.find("Game launching");
    const size_t device = text.find("DirectX11: Using warp device\n");
    // npos is the largest size_t, so without this check a missing device line would pass the order
    // test below. The later search starts at the device line, so the host's own line must come
    // after it.
    ASSERT_NE(device, std::string::npos) << text;
    ASSERT_NE(start, std::string::npos) << text;
    EXPECT_GT(device, start);
    EXPECT_NE(text.find("Test host: device on llvmpipe", device), std::string::npos) << text;
    EXPECT_EQ(PlayToEnd(), 0);
    EXPECT_EQ(console.Count("DirectX11: Using warp device\n"), 2u);
    // The shorter text also matches a hardware line; the equal counts show that both games logged
    // warp and nothing else.
    EXPECT_EQ(console.Count("DirectX11: Using"), 2u);
}

TEST_F(Device, BothDriversFailingIsReportedAndLaterStepsReportWithoutACrash)
{
    // Both roads are closed before the page opens: no hardware driver, and a warp attempt that
    // returns the failure code seen in the messages below.
    factory.hardware.available = false;
    factory.warp.failure = d3d11::kFail;
    StartGame(StepGame(Say("still playing") + kEnd));
    OpenPage();
    const std::vector<std::string> messages = Shell_BlockingMessages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Win32 function failed: HRESULT: 0x80004005\n\nCall:  at line 1623 in file /game.cpp");
    EXPECT_EQ(messages[1], "Win32 function failed: HRESULT: 0x80004005\n\nCall:  at line 0 in file ");
    EXPECT_EQ(console.Count("DirectX11: Using"), 0u);
    // The game still runs, with nothing drawn; a size change reports again.
    Shell_ClearBlockingMessages();
    window.SetPanelSize(320.0f, 200.0f);
    Sync();
    Tick(3);
    // The list was cleared before the resize, so this one message covers the size change and the
    // three ticks together: frames without a device add no reports of their own.
    EXPECT_EQ(Shell_BlockingMessages().size(), 1u);
    Shell_ClearBlockingMessages();
    EXPECT_EQ(PlayToEnd(), 0);
    EXPECT_EQ(console.Count("still playing"), 1u);
}

TEST_F(Device, TheSwapChainTakesThePanelSizeAtItsScale)
{
    struct Case {
        float width, height, scale;
        uint32_t chainWidth, chainHeight;
    };
    // The panel size is floored before it is scaled: 640.7 becomes 640, where rounding alone would
    // give 641. 800 x 1.5 gives 1200, and an empty panel counts as 1 x 1 because a chain cannot
    // have a zero size here.
    const Case cases[] = {{800.0f, 600.0f, 1.5f, 1200, 900}, {0.0f, 0.0f, 1.0f, 1, 1}, {640.7f, 480.2f, 1.0f, 640, 480}};
    for (const Case& c : cases) {
        window::HeadlessWindow w;
        w.SetCompositionScale(c.scale, c.scale);
        std::string error;
        ASSERT_TRUE(w.Open("t", c.width, c.height, &error));
        d3d11::RecordingDeviceFactory f;
        std::recursive_mutex lock;
        Game g(w, &f, lock);
        g.Initialize();
        g.BeginRunner();
        ASSERT_NE(f.LiveDevice(), nullptr);
        d3d11::RecordingSwapChain* chain = f.LiveDevice()->swapChain;
        ASSERT_NE(chain, nullptr);
        const d3d11::SwapChainDesc desc = chain->GetDesc();
        EXPECT_EQ(desc.width, c.chainWidth) << c.width;
        EXPECT_EQ(desc.height, c.chainHeight) << c.height;
        EXPECT_EQ(desc.bufferCount, 2u);
        EXPECT_EQ(desc.format, d3d11::Format::B8G8R8A8_UNORM);
        EXPECT_EQ(desc.swapEffect, 3u);
        // The inverse scale brings the larger buffer back to panel units: 1200 pixels x 1/1.5
        // cover the 800 of the panel.
        EXPECT_FLOAT_EQ(chain->transformX, 1.0f / c.scale);
        EXPECT_FLOAT_EQ(chain->transformY, 1.0f / c.scale);
        EXPECT_EQ(g.BoundsWidth(), std::max(1.0f, std::floor(c.width)));
        EXPECT_EQ(f.LiveDevice()->CallsStartingWith("SetMaximumFrameLatency 1").size(), 1u);
        // The new back buffer is cleared to opaque black.
        EXPECT_EQ(f.LiveDevice()->CallsStartingWith("ClearRenderTargetView").size(), 1u);
        g.Dispose();
    }
}

// The panel's 0 is raised to 1 for the chain. Comparing the raw 0 with that 1 would find a
// difference at each tick and resize every time.
TEST_F(Device, AnEmptyPanelIsMadeOnceNotAtEveryStep)
{
    StartGame(StepGame(""));
    OpenPage(0.0f, 0.0f);
    Tick(3);
    EXPECT_TRUE(device()->CallsStartingWith("ResizeBuffers").empty());
    EXPECT_EQ(device()->swapChain->GetDesc().width, 1u);
}

TEST_F(Device, AResizeOrAScaleChangeMakesTheSizeResourcesAndTheFrameTexturesAgain)
{
    StartGame(StepGame(""));
    OpenPage(800.0f, 600.0f);
    Tick(3);
    ASSERT_NE(g_D3DDisplay.appSurface, nullptr);
    EXPECT_EQ(g_D3DDisplay.appSurface->width, 800);
    EXPECT_EQ(g_D3DHost.windowWidth, 800);

    // The panel stays 800 x 600; the scale alone takes the buffers to 1200 x 900. The tick after
    // Sync then makes the application surface at the new size.
    window.SetCompositionScale(1.5f, 1.5f);
    Sync();
    Tick();
    EXPECT_EQ(device()->CallsStartingWith("ResizeBuffers 2 1200x900").size(), 1u);
    ASSERT_NE(g_D3DDisplay.appSurface, nullptr);
    EXPECT_EQ(g_D3DHost.windowWidth, 1200);
    EXPECT_EQ(g_D3DHost.windowHeight, 900);
    EXPECT_EQ(g_D3DDisplay.appSurface->width, 1200);
    EXPECT_EQ(g_D3DDisplay.appSurface->height, 900);
    EXPECT_TRUE(g_D3DDisplay.GR_D3D_DeviceReady);

    // The scale is still 1.5, which is where the 144 below comes from (96 x 1.5). The width of
    // 151.5 rounds up to 152, and the height is exactly 75.
    window.SetPanelSize(101.0f, 50.0f);
    Sync();
    Tick();
    // floor(144 x 101 / 96 + 0.5) = 152
    EXPECT_EQ(g_D3DHost.windowWidth, 152);
    EXPECT_EQ(g_D3DHost.windowHeight, 75);
    EXPECT_EQ(g_D3DDisplay.appSurface->width, 152);
    // Nothing changed: nothing is made again.
    GR_Texture* surface = g_D3DDisplay.appSurface;
    Tick();
    EXPECT_EQ(g_D3DDisplay.appSurface, surface);
}

// The display's size reaches the runner with the window's, at every tick.
TEST_F(Device, TheDisplaySizeIsHandedOverWithTheWindows)
{
    StartGame(StepGame(""));
    OpenPage(800.0f, 600.0f);
    Tick(2);
    EXPECT_EQ(g_D3DHost.displayWidth, 800);
    EXPECT_EQ(g_D3DHost.displayHeight, 600);
}

TEST_F(Device, APresentThatFindsTheDeviceResetMakesANewDevice)
{
    StartGame(StepGame(""));
    OpenPage();
    Tick(3);
    // After the failing present this pointer is only compared, not followed, as the old device may
    // be gone by then.
    d3d11::RecordingDevice* first = device();
    const int32_t generation = g_D3DHost.GR_D3D_DeviceGeneration;
    first->FailNext("Present", d3d11::kDeviceReset);
    Tick();
    ASSERT_EQ(factory.devicesMade, 2u);
    EXPECT_NE(device(), first);
    // One step up means one rebuild, and the runner's device pointer must already be the new one
    // when the tick returns.
    EXPECT_EQ(g_D3DHost.GR_D3D_DeviceGeneration, generation + 1);
    EXPECT_EQ(g_D3DHost.GR_D3D_Device, game().Device());
    ASSERT_NE(device()->swapChain, nullptr);
    // The next step makes the application surface again on the new device.
    Tick();
    ASSERT_NE(g_D3DDisplay.appSurface, nullptr);
    // The call log belongs to the device, so an entry here shows that textures were made on the
    // new one.
    EXPECT_FALSE(device()->CallsStartingWith("CreateTexture2D").empty());
    EXPECT_TRUE(g_D3DDisplay.GR_D3D_DeviceReady);
    // A lost device that can be replaced is recovered without a message to the player.
    EXPECT_TRUE(Shell_BlockingMessages().empty());
}

TEST_F(Device, AResizeThatFindsTheDeviceRemovedMakesANewDevice)
{
    StartGame(StepGame(""));
    OpenPage();
    Tick();
    device()->FailNext("ResizeBuffers", d3d11::kDeviceRemoved);
    window.SetPanelSize(300.0f, 200.0f);
    Sync();
    Tick();
    EXPECT_EQ(factory.devicesMade, 2u);
    // The new chain has the size whose resize failed, so the change is not lost with the old
    // device.
    EXPECT_EQ(device()->swapChain->GetDesc().width, 300u);
}

TEST_F(Device, AnAdapterChangeFoundByValidationLeadsToANewDevice)
{
    StartGame(StepGame(""));
    factory.hardware.adapter = d3d11::MakeAdapterDesc("first", "first");
    OpenPage();
    Tick();
    // The same adapter: the device stays.
    window.InvalidateDisplayContents();
    Sync();
    Tick();
    EXPECT_EQ(factory.devicesMade, 1u);
    // Only the factory's adapter changes; the device in use is replaced when the next validation
    // compares the two.
    factory.hardware.adapter = d3d11::MakeAdapterDesc("second", "second");
    window.InvalidateDisplayContents();
    Sync();
    Tick();
    EXPECT_EQ(factory.devicesMade, 2u);
    EXPECT_STREQ(g_ShellDevice.g_AdapterDesc.description, "second");
}

TEST_F(Device, ADeviceThatSaysItWasRemovedIsMadeAgainAfterValidation)
{
    StartGame(StepGame(""));
    OpenPage();
    Tick();
    // The adapter stays the same here, so the removed reason alone must lead to the new device.
    device()->removedReason = d3d11::kDeviceRemoved;
    window.InvalidateDisplayContents();
    Sync();
    Tick();
    EXPECT_EQ(factory.devicesMade, 2u);
}

TEST_F(Device, TheRefreshRateIsMeasuredFromTheFrameStatistics)
{
    StartGame(StepGame(""));
    OpenPage();
    // 60 until measured; two samples 3 refreshes and 50,000 ticks apart:
    // 1 / (0.05 / 3) = 60; then 2 refreshes in 25,000 ticks: 80.
    EXPECT_EQ(g_ShellDevice.g_RefreshRate.load(), 60.0);
    // The sums use the refresh counts and the tick times: 13 - 10 = 3 refreshes in 150,000 -
    // 100,000 ticks, at a million ticks a second.
    device()->frameStatistics.push_back({1, 10, 10, 100'000, 0});
    device()->frameStatistics.push_back({2, 13, 13, 150'000, 0});
    device()->frameStatistics.push_back({3, 15, 15, 175'000, 0});
    // Each tick takes one sample, and a rate needs two. The start value is also 60, so it is the
    // 80 after the third sample that shows a measurement.
    Tick(2);
    EXPECT_DOUBLE_EQ(g_ShellDevice.g_RefreshRate.load(), 60.0);
    Tick();
    // Only the last two samples count: over all three the rate would be 5 / 0.075, about 66.7.
    EXPECT_DOUBLE_EQ(g_ShellDevice.g_RefreshRate.load(), 80.0);
    // Without statistics (off-screen) it stays.
    Tick();
    EXPECT_DOUBLE_EQ(g_ShellDevice.g_RefreshRate.load(), 80.0);
}

} // namespace

namespace {

using namespace shell_test;

class Snapshot : public ShellTest {
protected:
    // The width and height of the PNG file, from its header.
    static std::pair<uint32_t, uint32_t> PngSize(const std::string& path)
    {
        const std::string bytes = StorageSandbox::Read(path);
        // Width and height are the big-endian words at bytes 16 and 20, after the signature and
        // the header chunk's length and type, so 24 bytes are needed. Shorter content gives 0 x 0,
        // which matches no expected size.
        if (bytes.size() < 24) return {0, 0};
        // The cast to uint8_t comes first because char may be signed: 200 is the byte 0xC8, which
        // would widen to 0xFFFFFFC8 and spoil the higher bytes. 300 is read as 1 x 256 + 44.
        auto at = [&](size_t i) {
            return (uint32_t(uint8_t(bytes[i])) << 24) | (uint32_t(uint8_t(bytes[i + 1])) << 16) |
                   (uint32_t(uint8_t(bytes[i + 2])) << 8) | uint32_t(uint8_t(bytes[i + 3]));
        };
        return {at(16), at(20)};
    }
};

TEST_F(Snapshot, AfterAResizeTheSnapshotHasTheNewSize)
{
    // The game takes a snapshot in every step under the same name, so the file shows the latest
    // frame and can be read again after the resize.
    StartGame(StepGame("push.s \"shot.png\"\nconv.s.v\ncall.i action_snapshot, 1\npopz.v\n"));
    OpenPage(200.0f, 100.0f);
    Tick(3);
    const std::string path = sandbox.Save() + "/shot.png";
    EXPECT_EQ(PngSize(path), std::make_pair(200u, 100u));
    window.SetPanelSize(300.0f, 150.0f);
    Sync();
    // One tick is enough: the resize takes effect before that step's snapshot is taken.
    Tick();
    EXPECT_EQ(PngSize(path), std::make_pair(300u, 150u));
}

} // namespace

} // namespace device_test
