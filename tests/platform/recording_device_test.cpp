#include "platform/d3d11/recording/recording_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace recording_device_test {

namespace {

using namespace d3d11;

TEST(RecordingDevice, RecordsCallsAndKeepsWhatWasMade)
{
    RecordingDevice device;
    Texture2DDesc desc;
    desc.width = 128;
    desc.height = 64;
    // A full chain for 128x64 halves the longer side down to 1: 128, 64, 32, 16, 8, 4, 2, 1, which
    // makes 8 levels.
    desc.mipLevels = 8;
    Texture2D texture{};
    ASSERT_EQ(device.CreateTexture2D(desc, nullptr, &texture), kOk);
    ASSERT_NE(texture, Texture2D::None);
    EXPECT_EQ(device.textures.at(static_cast<uint32_t>(texture)).mipLevels, 8u);

    BufferDesc constants;
    constants.byteWidth = 8;
    constants.bindFlags = kBindConstantBuffer;
    Buffer buffer{};
    ASSERT_EQ(device.CreateBuffer(constants, nullptr, &buffer), kOk);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    device.UpdateSubresource(buffer, bytes);
    EXPECT_EQ(device.bufferBytes.at(static_cast<uint32_t>(buffer)), std::vector<uint8_t>(bytes, bytes + 8));

    Viewport vp{0, 0, 640, 480, 0, 1};
    device.RSSetViewports(1, &vp);
    // The buffer is logged as 2 although it is the first buffer: the texture made before it used
    // up a number, so handles count across kinds of object.
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "CreateTexture2D 128x64 mips=8 format=28 samples=1 usage=0 bind=0x8 data=0",
                                "CreateBuffer bytes=8 usage=0 bind=0x4",
                                "UpdateSubresource buffer=2 bytes=8",
                                "RSSetViewports 0,0,640,480,0,1",
                            }));
    // Both objects are live until released. Releasing None below is neither counted nor logged, so
    // the log gains two Release lines and the count ends at 0, not below it.
    EXPECT_EQ(device.liveObjects, 2);
    device.Release(texture);
    device.Release(buffer);
    device.Release(Buffer::None);
    EXPECT_EQ(device.liveObjects, 0);
    EXPECT_EQ(device.CallsStartingWith("Release").size(), 2u);
}

TEST(RecordingDevice, AnswersFromItsScript)
{
    RecordingDevice device;
    device.featureLevel = FeatureLevel::L9_3;
    device.multisampleLevels[{Format::R8G8B8A8_UNORM, 4}] = 1;
    EXPECT_EQ(device.GetFeatureLevel(), FeatureLevel::L9_3);
    // Starts at 7 so that the answer has to be written: the scripted pair gives 1, and a pair
    // missing from the script gives 0 with kOk rather than an error.
    uint32_t levels = 7;
    EXPECT_EQ(device.CheckMultisampleQualityLevels(Format::R8G8B8A8_UNORM, 4, &levels), kOk);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(device.CheckMultisampleQualityLevels(Format::D24_UNORM_S8_UINT, 4, &levels), kOk);
    EXPECT_EQ(levels, 0u);

    // A failure on demand, for as many calls as asked, then success again.
    device.FailNext("CreateBlendState", kOutOfMemory, 2);
    BlendState state{};
    EXPECT_EQ(device.CreateBlendState(BlendDesc{}, &state), kOutOfMemory);
    EXPECT_EQ(state, BlendState::None);
    EXPECT_EQ(device.CreateBlendState(BlendDesc{}, &state), kOutOfMemory);
    EXPECT_EQ(device.CreateBlendState(BlendDesc{}, &state), kOk);
    EXPECT_NE(state, BlendState::None);
    // Failed calls are logged as well: two scripted failures and one success make 3 lines.
    EXPECT_EQ(device.CallsStartingWith("CreateBlendState").size(), 3u);
}

// Ordered from highest to lowest, since the factory serves the first entry it can; the order
// decides which level a device gets.
const FeatureLevel kHostLevels[] = {FeatureLevel::L10_0, FeatureLevel::L9_3, FeatureLevel::L9_2, FeatureLevel::L9_1};
// The same list without 10_0, for a second try after a driver has refused the whole first list.
const FeatureLevel kNineLevels[] = {FeatureLevel::L9_3, FeatureLevel::L9_2, FeatureLevel::L9_1};

TEST(RecordingDeviceFactory, ScriptedDrivers)
{
    struct Case {
        const char* name;
        RecordingDeviceFactory::Driver driver;
        const FeatureLevel* levels;
        uint32_t count;
        Result result;
        FeatureLevel level;
    };
    // Each of the other scripts differs from plain in one field, so a case's result can be put
    // down to that field.
    RecordingDeviceFactory::Driver plain, refusing, missing, broken, nineOnly;
    refusing.refuses10_0 = true;
    missing.available = false;
    broken.failure = kOutOfMemory;
    nineOnly.maxLevel = FeatureLevel::L9_2;
    // With maxLevel 9_2, the host list passes over 10_0 and 9_3 and settles on 9_2; cut to its
    // first entry it holds only 10_0, so nothing fits and the answer is kInvalidArg. A driver with
    // refuses10_0 differs: one 10_0 entry sinks the whole list, even though 9_3 follows. Failing
    // cases leave the level empty because it is not compared.
    const Case cases[] = {
        {"serves the first level of the list", plain, kHostLevels, 4, kOk, FeatureLevel::L10_0},
        {"refuses any list with 10_0", refusing, kHostLevels, 4, kInvalidArg, {}},
        {"serves the 9.x list after refusing", refusing, kNineLevels, 3, kOk, FeatureLevel::L9_3},
        {"takes the first level it can serve", nineOnly, kHostLevels, 4, kOk, FeatureLevel::L9_2},
        {"a list it cannot serve at all", nineOnly, kHostLevels, 1, kInvalidArg, {}},
        {"no driver", missing, kHostLevels, 4, kUnsupported, {}},
        {"a failing driver", broken, kHostLevels, 4, kOutOfMemory, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDeviceFactory factory;
        factory.hardware = c.driver;
        factory.hardware.adapter = MakeAdapterDesc("Adapter", "adapter");
        std::unique_ptr<DeviceWithContext> device;
        // Neither list holds 11_1, so a successful call that did not write the level would show.
        FeatureLevel level = FeatureLevel::L11_1;
        EXPECT_EQ(factory.CreateDevice(DriverType::Hardware, c.levels, c.count, &device, &level), c.result);
        // A device comes back exactly when the result is not a failure, and the factory's live
        // pointer matches it, null included.
        EXPECT_EQ(device != nullptr, !Failed(c.result));
        EXPECT_EQ(factory.LiveDevice(), device.get());
        if (device) {
            EXPECT_EQ(level, c.level);
            EXPECT_EQ(device->GetFeatureLevel(), c.level);
        }
        // The other driver is untouched by the hardware one's script.
        std::unique_ptr<DeviceWithContext> software;
        EXPECT_EQ(factory.CreateDevice(DriverType::Warp, kHostLevels, 4, &software, &level), kOk);
        EXPECT_EQ(level, FeatureLevel::L10_0);
    }
}

TEST(RecordingDeviceFactory, RecordsAttemptsAndFollowsTheAdapter)
{
    RecordingDeviceFactory factory;
    factory.hardware.refuses10_0 = true;
    // Runs as the factory makes a device; the failure planted here surfaces at the first Present
    // further down.
    factory.onCreate = [](RecordingDevice& device) { device.FailNext("Present", kDeviceReset); };
    std::unique_ptr<DeviceWithContext> device;
    FeatureLevel level{};
    ASSERT_EQ(factory.CreateDevice(DriverType::Hardware, kHostLevels, 4, &device, &level), kInvalidArg);
    ASSERT_EQ(factory.CreateDevice(DriverType::Hardware, kNineLevels, 3, &device, &level), kOk);
    // The refused attempt is logged too, with level=0, while devicesMade counts only the success.
    // Levels are written in hex without a prefix: 10_0 is a000 and 9_3 is 9300.
    EXPECT_EQ(factory.calls, (std::vector<std::string>{
                                 "CreateDevice hardware levels=a000,9300,9200,9100 -> 0x80070057 level=0",
                                 "CreateDevice hardware levels=9300,9200,9100 -> 0x0 level=9300",
                             }));
    EXPECT_EQ(factory.devicesMade, 1u);

    // The device runs on the adapter the factory names now; a change of the
    // system's adapter shows in the factory's answer, not in the device's.
    AdapterDesc before, now;
    ASSERT_EQ(device->GetAdapterDesc(&before), kOk);
    ASSERT_EQ(factory.GetCurrentAdapter(&now), kOk);
    EXPECT_STREQ(before.identity, now.identity);
    EXPECT_STREQ(before.description, "Recording hardware adapter");
    // The device keeps the adapter it was made with, so this change reaches only the factory;
    // before is read again to show that the device still reports the old identity.
    factory.hardware.adapter = MakeAdapterDesc("Another adapter", "another");
    ASSERT_EQ(factory.GetCurrentAdapter(&now), kOk);
    EXPECT_STRNE(before.identity, now.identity);
    ASSERT_EQ(device->GetAdapterDesc(&before), kOk);
    EXPECT_STREQ(before.identity, "recording hardware");

    // Without a hardware driver the current adapter is the software one's.
    factory.hardware.available = false;
    ASSERT_EQ(factory.GetCurrentAdapter(&now), kOk);
    EXPECT_STREQ(now.identity, "recording software");

    // The script given at creation is the device's.
    std::unique_ptr<SwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(SwapChainDesc{4, 4}, &chain), kOk);
    // The planted failure covers a single call, since FailNext was given no count, and the next
    // Present succeeds.
    EXPECT_EQ(chain->Present(1, 0), kDeviceReset);
    EXPECT_EQ(chain->Present(1, 0), kOk);

    // The factory forgets a device that ended, whichever ends first.
    chain.reset();
    device.reset();
    EXPECT_EQ(factory.LiveDevice(), nullptr);
    // Here the factory goes first. The device's own end must then not reach back into the factory,
    // or the last reset would touch freed memory.
    auto early = std::make_unique<RecordingDeviceFactory>();
    ASSERT_EQ(early->CreateDevice(DriverType::Warp, kHostLevels, 4, &device, &level), kOk);
    early.reset();
    device.reset();
}

TEST(RecordingSwapChain, RecordsItsCallsAndRemakesTheBackBuffer)
{
    RecordingDevice device;
    SwapChainDesc desc;
    desc.width = 1200;
    desc.height = 900;
    std::unique_ptr<SwapChain> chain;
    ASSERT_EQ(device.CreateSwapChain(desc, &chain), kOk);
    // The device only points at the chain, which the caller owns, so the chain's end has to clear
    // this pointer; the end of the test checks that it does.
    ASSERT_EQ(device.swapChain, chain.get());
    EXPECT_EQ(device.SetMaximumFrameLatency(1), kOk);
    EXPECT_EQ(chain->SetMatrixTransform(1 / 1.5f, 1 / 1.5f), kOk);
    Texture2D first{};
    ASSERT_EQ(chain->GetBuffer(0, &first), kOk);
    // Refers to the entry in the device's own table, while the staging description further down is
    // a copy because it gets changed.
    const Texture2DDesc& buffer = device.textures.at(static_cast<uint32_t>(first));
    EXPECT_EQ(buffer.width, 1200u);
    EXPECT_EQ(buffer.height, 900u);
    EXPECT_EQ(buffer.format, Format::R8G8B8A8_UNORM);
    EXPECT_TRUE(buffer.bindFlags & kBindRenderTarget);
    RenderTargetView view{};
    EXPECT_EQ(device.CreateRenderTargetView(first, &view), kOk);
    device.Release(view);
    // Making the back buffer adds no CreateTexture2D line; only GetBuffer shows. The chain keeps
    // ownership of the texture behind that handle, which is why the test does not release first
    // itself.
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{
                  "CreateSwapChain 1200x900 format=87 buffers=2 samples=1,0 usage=0x20 scaling=0 effect=3 alpha=0 "
                  "flags=0",
                  "SetMaximumFrameLatency 1",
                  "SetMatrixTransform 0.666667,0.666667",
                  "GetBuffer 0",
                  "CreateRenderTargetView texture=" + std::to_string(static_cast<uint32_t>(first)),
                  "Release RenderTargetView " + std::to_string(static_cast<uint32_t>(view)),
              }));

    // What a test puts in the back buffer is what a read-back copy gets.
    device.texturePixels[static_cast<uint32_t>(first)] = std::vector<uint8_t>(1200 * 900 * 4, 7);
    // A staging texture may carry no bind flags in Direct3D 11, so the render target flag copied
    // from the back buffer has to be cleared. Size and format stay, since CopyResource needs them
    // to match.
    Texture2DDesc stagingDesc = buffer;
    stagingDesc.usage = Usage::Staging;
    stagingDesc.bindFlags = 0;
    Texture2D staging{};
    ASSERT_EQ(device.CreateTexture2D(stagingDesc, nullptr, &staging), kOk);
    device.CopyResource(staging, first);
    MappedSubresource mapped;
    ASSERT_EQ(device.Map(staging, MapKind::Read, &mapped), kOk);
    // The last of 1200 * 900 * 4 = 4,320,000 bytes is looked at, so a copy that stopped short
    // would show.
    EXPECT_EQ(static_cast<uint8_t*>(mapped.data)[1200 * 900 * 4 - 1], 7);
    device.Unmap(staging);
    device.Release(staging);
    device.ClearCalls();

    // The sizes are logged as asked, 0x0, but the chain's width then reads 1. The resize also
    // releases the old back buffer and makes another under a new handle, so whoever holds first
    // must fetch the buffer again.
    ASSERT_EQ(chain->ResizeBuffers(2, 0, 0, Format::B8G8R8A8_UNORM, 0), kOk);
    Texture2D second{};
    ASSERT_EQ(chain->GetBuffer(0, &second), kOk);
    EXPECT_NE(second, first);
    EXPECT_EQ(chain->GetDesc().width, 1u);
    EXPECT_EQ(chain->Present(0, 0), kOk);
    device.Trim();
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{
                  "ResizeBuffers 2 0x0 format=87 flags=0",
                  "Release Texture2D " + std::to_string(static_cast<uint32_t>(first)),
                  "GetBuffer 0",
                  "Present 0 0",
                  "Trim",
              }));
    // Ending the chain releases its current back buffer. With the view and the staging texture
    // released earlier, nothing stays live.
    chain.reset();
    EXPECT_EQ(device.swapChain, nullptr);
    EXPECT_EQ(device.liveObjects, 0);
    EXPECT_EQ(device.calls.back(), "Release Texture2D " + std::to_string(static_cast<uint32_t>(second)));
}

TEST(RecordingSwapChain, ScriptedFailuresAndStatistics)
{
    RecordingDevice device;
    std::unique_ptr<SwapChain> chain;
    ASSERT_EQ(device.CreateSwapChain(SwapChainDesc{8, 8}, &chain), kOk);
    Texture2D before{};
    ASSERT_EQ(chain->GetBuffer(0, &before), kOk);

    // A lost device keeps the buffers as they were.
    device.FailNext("ResizeBuffers", kDeviceRemoved);
    // On failure neither the handle nor the size moves: GetBuffer gives the same texture and the
    // width is still 8, not 16.
    EXPECT_EQ(chain->ResizeBuffers(2, 16, 16, Format::B8G8R8A8_UNORM, 0), kDeviceRemoved);
    Texture2D after{};
    ASSERT_EQ(chain->GetBuffer(0, &after), kOk);
    EXPECT_EQ(after, before);
    EXPECT_EQ(chain->GetDesc().width, 8u);
    device.FailNext("Present", kDeviceReset);
    EXPECT_EQ(chain->Present(1, 0), kDeviceReset);
    device.removedReason = kDeviceRemoved;
    EXPECT_EQ(device.GetDeviceRemovedReason(), kDeviceRemoved);

    // Statistics come from the script, one per call; none left: unsupported.
    FrameStatistics stats;
    EXPECT_EQ(chain->GetFrameStatistics(&stats), kUnsupported);
    // Entries are used up from the front: the first call gets the one with time 1000, the second
    // the one with refresh count 11, and a third finds none.
    device.frameStatistics.push_back({1, 10, 10, 1000, 0});
    device.frameStatistics.push_back({2, 11, 11, 2000, 0});
    ASSERT_EQ(chain->GetFrameStatistics(&stats), kOk);
    EXPECT_EQ(stats.syncQPCTime, 1000);
    ASSERT_EQ(chain->GetFrameStatistics(&stats), kOk);
    EXPECT_EQ(stats.presentRefreshCount, 11u);
    EXPECT_EQ(chain->GetFrameStatistics(&stats), kUnsupported);

    // A device that ends before its swap chain leaves it answering
    // kDeviceRemoved, without touching the device.
    auto alone = std::make_unique<RecordingDevice>();
    std::unique_ptr<SwapChain> orphan;
    ASSERT_EQ(alone->CreateSwapChain(SwapChainDesc{2, 2}, &orphan), kOk);
    alone.reset();
    EXPECT_EQ(orphan->Present(0, 0), kDeviceRemoved);
    EXPECT_EQ(orphan->ResizeBuffers(2, 4, 4, Format::B8G8R8A8_UNORM, 0), kDeviceRemoved);
}

} // namespace

} // namespace recording_device_test
