#include "platform/d3d11/recording/recording_device.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace d3d11;

TEST(RecordingDevice, RecordsCallsAndKeepsWhatWasMade)
{
    RecordingDevice device;
    Texture2DDesc desc;
    desc.width = 128;
    desc.height = 64;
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
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "CreateTexture2D 128x64 mips=8 format=28 samples=1 usage=0 bind=0x8 data=0",
                                "CreateBuffer bytes=8 usage=0 bind=0x4",
                                "UpdateSubresource buffer=2 bytes=8",
                                "RSSetViewports 0,0,640,480,0,1",
                            }));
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
    EXPECT_EQ(device.CallsStartingWith("CreateBlendState").size(), 3u);
}

} // namespace
