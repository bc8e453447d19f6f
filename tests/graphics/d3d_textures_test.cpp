/*
 * Runs the Direct3D 11 texture functions against a recording device and checks what they leave
 * behind. A texture starts as a record holding a size, flags and either pixel memory or undecoded
 * source data; its device objects come later, when pixels are written or when
 * GR_D3D_EnsureTextureObjects asks for them. The tests read both sides: the record's fields, and
 * the text lines, pixels and mip levels the device kept. They share g_D3DDisplay, g_D3DTextures
 * and the device's call list, so a test that looks at one step's calls clears the list just before
 * that step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/image_decode.h"
#include "tests/graphics/image_samples.h"
#include "tests/graphics/d3d_fixture.h"
#include "tests/support/console_capture.h"

namespace d3d_textures_test {

namespace {

using namespace d3d11;

using BackendTextures = RecordingDeviceTest;

// Flag 0x2 marks a render target, which keeps its exact size even beyond the cap and gets no pixel
// memory. For other textures each side is rounded up to a power of two and then capped.
TEST_F(BackendTextures, SizesRoundUpToPowersOfTwoExceptForRenderTargets)
{
    // Sides are capped at the device's largest (a small cap here: pixel
    // memory is allocated at once).
    g_D3DDisplay.GR_D3D_MaxTextureSize = 256;
    struct Case {
        int32_t w, h, flags;
        int32_t width, height;
        bool pixels;
    };
    // 100 x 60 becomes 128 x 64. With the cap at 256, 300 would round up to 512 and is cut to 256,
    // as is 20000. A zero on one side makes both sides zero, so 0 x 60 ends as 0 x 0 without
    // pixels.
    const Case cases[] = {
        {100, 60, 0, 128, 64, true},
        {100, 60, 0x2, 100, 60, false},
        {20000, 300, 0, 256, 256, true},
        {20000, 300, 0x2, 20000, 300, false},
        {1, 1, 0, 1, 1, true},
        {0, 60, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        GR_Texture* t = GR_D3D_CreateTexture(c.w, c.h, 3, c.flags, 6);
        EXPECT_EQ(t->width, c.width) << c.w;
        EXPECT_EQ(t->height, c.height) << c.w;
        EXPECT_EQ(t->format, 6);
        EXPECT_EQ(!t->pixels.empty(), c.pixels) << c.w;
        if (c.pixels) {
            // Four bytes a pixel and 16 more at the end: 128 x 64 gives 32768 + 16 = 32784 bytes.
            EXPECT_EQ(t->pixels.size(), size_t(c.width) * size_t(c.height) * 4 + 16);
        }
        // A limit of 3 is passed for each case, yet a render target must come out with 0.
        if (c.flags & 0x2) {
            EXPECT_EQ(t->mipLimit, 0);
        }
        EXPECT_EQ(g_D3DTextures.all, t);  // newest first
        GR_D3D_FreeTexture(t);
    }
    GR_Texture* t = GR_D3D_CreateTexture(8, 8, 0, 0x20 | 0x40, 6);
    // The flags are not stored as given: 0x20 goes in and 0x10 comes out, while 0x40 is kept.
    EXPECT_EQ(t->flags, 0x10 | 0x40);
}

// The 100 x 60 image lands in a 128 x 64 texture. The 28 spare columns and 4 spare rows must hold
// copies of the image's edge.
TEST_F(BackendTextures, SmallerImagesRepeatTheirLastColumnAndRow)
{
    GR_Texture* t = GR_D3D_CreateTexture(100, 60, 0, 0, 6);
    std::vector<uint32_t> image(100 * 60);
    // Each pixel encodes its own place, so a wrong read shows where it came from: (99, 10) holds
    // 10 * 256 + 99 = 2659.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) image[size_t(y) * 100 + size_t(x)] = uint32_t(y << 8 | x);
    GR_D3D_SetPixels(t, 100, 60, reinterpret_cast<const uint8_t*>(image.data()));
    // Rows are 128 pixels apart, the texture's width and not the image's 100. The pixels are a
    // byte vector, hence the copy into a 32-bit value.
    auto at = [&](int x, int y) {
        uint32_t p;
        std::memcpy(&p, &t->pixels[(size_t(y) * 128 + size_t(x)) * 4], 4);
        return p;
    };
    // In order: the last pixel of the image's own row, the first spare column, the first spare
    // row, and the corner where both repeat.
    EXPECT_EQ(at(99, 10), uint32_t(10 << 8 | 99));
    EXPECT_EQ(at(100, 10), uint32_t(10 << 8 | 99));
    EXPECT_EQ(at(20, 60), uint32_t(59 << 8 | 20));
    EXPECT_EQ(at(100, 60), uint32_t(59 << 8 | 99));
    // The device texture is made from the pixels; a later write uploads
    // them whole, with the texture's row pitch.
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D 128x64 mips=1 format=28 samples=1 usage=0 bind=0x8 data=1").size(),
              1u);
    // The first write reached the device as the initial data of the new texture, so no update call
    // may have been made yet.
    EXPECT_TRUE(device.CallsStartingWith("UpdateSubresource texture=").empty());
    GR_D3D_SetPixels(t, 100, 60, reinterpret_cast<const uint8_t*>(image.data()));
    ASSERT_FALSE(device.CallsStartingWith("UpdateSubresource texture=").empty());
    // A row is 128 pixels of 4 bytes, 512 in all.
    EXPECT_NE(device.CallsStartingWith("UpdateSubresource texture=").back().find("box=all pitch=512"),
              std::string::npos);
}

// A texture made from pixels builds its pixel memory from the image without
// clearing it first: byte for byte what clearing and then writing the image
// gives, for images narrower, shorter, exactly as large as and larger than
// the texture (cropped at the largest side), with the same device calls.
TEST_F(BackendTextures, MadeFromPixelsAsMadeClearedThenWritten)
{
    g_D3DDisplay.GR_D3D_MaxTextureSize = 64;
    struct Case {
        int32_t w, h;
    };
    // With the cap at 64, 3 x 5 fills a 4 x 8 texture by repeating edges, 70 x 70 is only cropped,
    // and 100 x 20 needs both: its width is cropped to 64 and its 20 rows are extended to 32.
    const Case cases[] = {{1, 1}, {3, 5}, {4, 4}, {5, 8}, {8, 3}, {100, 20}, {20, 100}, {64, 64}, {70, 70}, {33, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::vector<uint32_t> image(size_t(c.w) * size_t(c.h));
        // The low bit is set so that no pixel is zero; a spot left cleared by mistake can't pass
        // for image data.
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint32_t(i * 2654435761u) | 1u;
        const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());

        // The list is emptied before each of the two ways, so that the counts compared below cover
        // one texture each.
        device.calls.clear();
        GR_Texture* plain = GR_D3D_CreateTexture(c.w, c.h, 0, 0, 6);
        GR_D3D_SetPixels(plain, c.w, c.h, bytes);
        const std::vector<std::string> plainCalls = device.calls;

        device.calls.clear();
        GR_TextureDescription description;
        GR_Texture* made = GR_D3D_CreateTextureFromPixels(bytes, c.w, c.h, &description);
        EXPECT_EQ(device.calls.size(), plainCalls.size());
        EXPECT_EQ(made->width, plain->width);
        EXPECT_EQ(made->height, plain->height);
        EXPECT_EQ(made->mipLimit, plain->mipLimit);
        EXPECT_EQ(description.width, plain->width);
        ASSERT_EQ(made->pixels.size(), plain->pixels.size());
        // The whole vectors are compared, so the 16 bytes after the last pixel must agree too.
        EXPECT_TRUE(made->pixels == plain->pixels);
        GR_D3D_FreeTexture(made);
        GR_D3D_FreeTexture(plain);
    }
}

TEST_F(BackendTextures, MipChainsAreBuiltOnRequest)
{
    GR_Texture* t = GR_D3D_CreateTexture(256, 64, 0, 0, 6);
    // The longer side decides: 256, 128, 64, 32, 16, 8, 4, 2, 1 makes 9 levels, the short side
    // staying at 1 once it gets there.
    EXPECT_EQ(GR_D3D_FullMipLevels(256, 64), 9);
    // The last argument is the mipmap request: 0 here gives a single level, 1 the chain, and 2
    // depends on the texture's flags.
    GR_D3D_EnsureTextureObjects(t, false, 0);
    ASSERT_NE(t->objects, nullptr);
    EXPECT_EQ(t->objects->desc.mipLevels, 1u);
    EXPECT_EQ(t->objects->flags, 0x4);
    // Asking for mipmaps remakes the objects with the whole chain.
    GR_D3D_EnsureTextureObjects(t, false, 1);
    EXPECT_EQ(t->objects->desc.mipLevels, 9u);
    EXPECT_EQ(t->objects->flags, 0x4 | 0x8);
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D").back(),
              "CreateTexture2D 256x64 mips=9 format=28 samples=1 usage=0 bind=0x8 data=1");
    // A mip limit caps the chain; conditional requests need texture flag 0x10.
    GR_Texture* limited = GR_D3D_CreateTexture(256, 64, 2, 0, 6);
    GR_D3D_EnsureTextureObjects(limited, false, 1);
    // The limit counts the levels below the top one: 2 allows 256 x 64, 128 x 32 and 64 x 16.
    EXPECT_EQ(limited->objects->desc.mipLevels, 3u);
    GR_Texture* conditional = GR_D3D_CreateTexture(16, 16, 0, 0, 6);
    GR_D3D_EnsureTextureObjects(conditional, false, 2);
    // Created with flags 0, so the request is passed over; a full chain for 16 x 16 would have 5
    // levels.
    EXPECT_EQ(conditional->objects->desc.mipLevels, 1u);
}

TEST_F(BackendTextures, RenderTargetsGetViewsAndADepthBuffer)
{
    GR_Texture* t = GR_D3D_CreateTexture(100, 60, 0, 0x2, 6);
    GR_D3D_EnsureTextureObjects(t, false, -1);
    ASSERT_NE(t->objects, nullptr);
    EXPECT_NE(t->objects->targetView, RenderTargetView::None);
    EXPECT_NE(t->objects->depthView, DepthStencilView::None);
    // The whole list is compared, which fixes the order, colour before depth, and rules out a
    // third texture. The colour texture adds 0x20 to the bind value 0x8 of a plain one, and
    // neither starts with data.
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D"),
              (std::vector<std::string>{"CreateTexture2D 100x60 mips=1 format=28 samples=1 usage=0 bind=0x28 data=0",
                                        "CreateTexture2D 100x60 mips=1 format=45 samples=1 usage=0 bind=0x40 data=0"}));
}

TEST_F(BackendTextures, NewDeviceGenerationRemakesTheObjectsFromTheSamePixels)
{
    GR_Texture* t = GR_D3D_CreateTexture(4, 4, 0, 0, 6);
    std::vector<uint8_t> image(4 * 4 * 4, 0x7F);
    GR_D3D_SetPixels(t, 4, 4, image.data());
    // Writing the pixels has already made the objects, so there is a generation to remember.
    int32_t generation = t->objects->generation;
    GR_D3D_SetDevice(&device, &device);  // a new device
    // Leaves only the calls of the remake below in the list.
    device.ClearCalls();
    GR_D3D_EnsureTextureObjects(t, false, -1);
    EXPECT_EQ(t->objects->generation, generation + 1);
    // The old device's objects went with it: nothing is released on the new one.
    EXPECT_TRUE(device.CallsStartingWith("Release").empty());
    // The remade texture is filled at creation from the pixel memory the record still holds;
    // nobody writes the image again.
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D").back().find("data=1") != std::string::npos, true);
}

TEST_F(BackendTextures, FailedCreationIsReportedAndLeavesNoObject)
{
    GR_Texture* t = GR_D3D_CreateTexture(8, 8, 0, 0, 7);  // no device format
    GR_D3D_EnsureTextureObjects(t, false, -1);
    // The objects record exists even after a failure. Callers have to look at the handle inside
    // it, not just at the pointer.
    ASSERT_NE(t->objects, nullptr);
    EXPECT_EQ(t->objects->texture, Texture2D::None);
    ASSERT_EQ(Shell_BlockingMessages().size(), 1u);
    // The text is matched only up to the line number, so moving the call in its source does not
    // break the test.
    EXPECT_NE(Shell_BlockingMessages()[0].find("Call: GR_D3D_Device->CreateTexture2D at line "), std::string::npos);
}

TEST_F(BackendTextures, EighthPushFails)
{
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(GR_D3D_PushRenderTarget()) << i;
    EXPECT_FALSE(GR_D3D_PushRenderTarget());
    // The refused push must leave the level where the seventh one put it.
    EXPECT_EQ(g_D3DTextures.currentLevel, 7);
}

TEST_F(BackendTextures, FreeingReleasesEverything)
{
    GR_Texture* a = GR_D3D_CreateTexture(8, 8, 0, 0, 6);
    GR_Texture* b = GR_D3D_CreateTexture(8, 8, 0, 0x2, 6);
    GR_D3D_EnsureTextureObjects(a, false, 1);
    GR_D3D_EnsureTextureObjects(b, false, -1);
    // Only a colour slot keeps a texture from being freed.
    g_D3DTextures.levels[0].depth = b;
    // b was made last and so heads the list; freeing it must make a the head again.
    GR_D3D_FreeTexture(b);
    EXPECT_EQ(g_D3DTextures.levels[0].depth, nullptr);
    EXPECT_EQ(g_D3DTextures.all, a);
    GR_D3D_FreeTexture(a);
    // Covers the objects of both textures, b's depth buffer included.
    EXPECT_EQ(device.liveObjects, 0);
    EXPECT_EQ(g_D3DTextures.all, nullptr);
}

} // namespace

namespace {

using namespace d3d11;

// Builds a page of a 16-byte header, four 32-bit words, followed by filler. pixelBytes is
// independent of w and h, so a page can claim a size that it does not hold; a negative side is
// stored as its unsigned bit pattern.
std::vector<uint8_t> RawPage(int32_t w, int32_t h, uint32_t kind, size_t pixelBytes)
{
    std::vector<uint8_t> data(16 + pixelBytes, 0x5A);
    const uint32_t header[4] = {0x20574152, uint32_t(w), uint32_t(h), kind};
    std::memcpy(data.data(), header, 16);
    return data;
}

TEST_F(BackendTextures, RawDataGivesItsFormatAndIsUploadedWithItsPitch)
{
    // Kind 1 takes two bytes a pixel, 36 for 6 x 3; kind 0, further down, takes four.
    std::vector<uint8_t> page = RawPage(6, 3, 1, 6 * 3 * 2);
    GR_TextureDescription desc;
    GR_Texture* t = GR_D3D_CreateTextureFromData(page.data(), int32_t(page.size()), &desc);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(desc.width, 6);
    EXPECT_EQ(desc.height, 3);
    EXPECT_EQ(desc.bitsPerPixel, 16);
    EXPECT_EQ(desc.format, 11);
    EXPECT_TRUE(t->pixels.empty());
    // Mipmaps are requested, but a texture from raw data still gets one level, and its 6 x 3 size
    // is not rounded up.
    GR_D3D_EnsureTextureObjects(t, false, 1);
    EXPECT_EQ(device.CallsStartingWith("CreateTexture2D").back(),
              "CreateTexture2D 6x3 mips=1 format=85 samples=1 usage=0 bind=0x8 data=1");

    std::vector<uint8_t> rgba = RawPage(2, 2, 0, 16);
    t = GR_D3D_CreateTextureFromData(rgba.data(), int32_t(rgba.size()), &desc);
    EXPECT_EQ(desc.format, 6);
    EXPECT_EQ(desc.bitsPerPixel, 32);
    const uint8_t other[8] = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    // Data that starts with neither the raw header's first word nor a PNG signature gives no
    // texture at all.
    EXPECT_EQ(GR_D3D_CreateTextureFromData(other, 8, &desc), nullptr);
}

// A damaged page whose header claims more pixels than it holds is never
// read past its end: it makes no device texture.
TEST_F(BackendTextures, DamagedRawPageGivesNoPixels)
{
    struct Case {
        int32_t w, h;
        size_t bytes;
    };
    // At four bytes a pixel 64 x 64 needs 16384 bytes and the page has 100. The last case claims
    // 2^32 pixels, whose byte count wraps to 0 in 32 bits, so a check done in that width would let
    // it through.
    for (const Case& c : {Case{64, 64, 100}, Case{-4, 4, 64}, Case{0, 4, 64}, Case{0x10000, 0x10000, 64}}) {
        std::vector<uint8_t> page = RawPage(c.w, c.h, 0, c.bytes);
        GR_TextureDescription desc;
        GR_Texture* t = GR_D3D_CreateTextureFromData(page.data(), int32_t(page.size()), &desc);
        // The damage does not stop the record from being made; it shows only when the device
        // objects are wanted.
        ASSERT_NE(t, nullptr);
        device.ClearCalls();
        GR_D3D_EnsureTextureObjects(t, false, -1);
        EXPECT_TRUE(device.CallsStartingWith("CreateTexture2D").empty()) << c.w;
        EXPECT_TRUE(!t->objects || t->objects->view == ShaderResourceView::None) << c.w;
        GR_D3D_FreeTexture(t);
    }
}

TEST_F(BackendTextures, UnreadablePngHeaderGivesOnePixel)
{
    // The eight signature bytes and then four zeros: enough to be taken for a PNG, with no header
    // to read a size from.
    const uint8_t png[12] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
    GR_TextureDescription desc;
    ConsoleCapture capture;
    GR_Texture* t = GR_D3D_CreateTextureFromData(png, 12, &desc);
    ASSERT_NE(t, nullptr);
    // After the PNG reader's own line.
    EXPECT_EQ(capture.Lines().back(), "an error occured");
    // The caller gets a usable 1 x 1 record instead of null, described as format 0 with 16 bits.
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(t->height, 1);
    EXPECT_EQ(desc.format, 0);
    EXPECT_EQ(desc.bitsPerPixel, 16);
}

TEST_F(BackendTextures, MipLevelsAverageTheirBlocksRoundingDown)
{
    GR_Texture* t = GR_D3D_CreateTexture(4, 2, 0, 0, 6);
    // Channel c of pixel (x, y) holds 10 * (y * 4 + x) + c, and pixel (1, 1)
    // holds 255 so that the sums carry over a byte.
    std::vector<uint8_t> image(4 * 2 * 4);
    for (size_t i = 0; i < 8; ++i)
        for (size_t c = 0; c < 4; ++c) image[i * 4 + c] = uint8_t(10 * i + c);
    // Pixel (1, 1) is index 1 * 4 + 1 = 5; it would otherwise hold 50 + c.
    for (size_t c = 0; c < 4; ++c) image[5 * 4 + c] = 255;
    GR_D3D_SetPixels(t, 4, 2, image.data());
    GR_D3D_EnsureTextureObjects(t, false, 1);
    const auto& levels = device.initialLevels.at(uint32_t(t->objects->texture));
    // 4 x 2, 2 x 1 and 1 x 1.
    ASSERT_EQ(levels.size(), 3u);
    // 2 x 1: the 2 x 2 blocks.
    for (size_t c = 0; c < 4; ++c) {
        // For c = 0 the sum is 0 + 10 + 40 + 255 = 305, more than a byte holds, and 305 / 4 gives
        // 76. The right block gives 180 / 4 = 45, and the last level (76 + 45) / 2 = 60, the half
        // dropped.
        EXPECT_EQ(levels[1][c], uint8_t((0 + c + 10 + c + 40 + c + 255) / 4)) << c;
        EXPECT_EQ(levels[1][4 + c], uint8_t((20 + c + 30 + c + 60 + c + 70 + c) / 4)) << c;
        // 1 x 1: the two pixels of the row.
        EXPECT_EQ(levels[2][c], uint8_t((uint32_t(levels[1][c]) + levels[1][4 + c]) / 2)) << c;
    }
}

TEST_F(BackendTextures, PngDataIsDecodedWhenTheObjectsAreMade)
{
    const image_samples::Bytes png = image_samples::RgbPng(5, 3);
    GR_TextureDescription desc;
    GR_Texture* t = GR_D3D_CreateTextureFromData(png.data(), int32_t(png.size()), &desc);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 5);
    EXPECT_EQ(t->height, 3);
    EXPECT_EQ(desc.format, 6);
    EXPECT_EQ(desc.bitsPerPixel, 32);
    EXPECT_TRUE(t->pixels.empty()) << "nothing is decoded at creation";
    // The second round shows that the source data survives the first decoding and can be used
    // again after a release.
    for (int round = 0; round < 2; ++round) {
        // Decoded again every time the objects are made.
        GR_D3D_ReleaseTextureObjects(t);
        GR_D3D_EnsureTextureObjects(t, false, -1);
        ASSERT_NE(t->objects, nullptr);
        ASSERT_NE(t->objects->texture, Texture2D::None);
        const std::vector<uint8_t>& stored = device.texturePixels[uint32_t(t->objects->texture)];
        ASSERT_EQ(stored.size(), 5u * 3u * 4u);
        // Pixel (x, y) is (x, y, x + y), opaque.
        EXPECT_EQ(stored[(2 * 5 + 4) * 4 + 0], 4);
        EXPECT_EQ(stored[(2 * 5 + 4) * 4 + 1], 2);
        EXPECT_EQ(stored[(2 * 5 + 4) * 4 + 2], 6);
        EXPECT_EQ(stored[(2 * 5 + 4) * 4 + 3], 255);
    }
    EXPECT_TRUE(g_ImageDecode.heldImages.empty()) << "the decoded image is not kept";

    // Damaged data after a good header makes empty objects: the default
    // texture shows.
    image_samples::Bytes damaged(png.begin(), png.begin() + 40);
    // The PNG signature and header chunk take 33 bytes, so the 40 kept give a readable size and
    // then break off inside the next chunk. Creation therefore succeeds and only the decoding
    // fails.
    GR_Texture* broken = GR_D3D_CreateTextureFromData(damaged.data(), int32_t(damaged.size()), &desc);
    ASSERT_NE(broken, nullptr);
    GR_D3D_EnsureTextureObjects(broken, false, -1);
    ASSERT_NE(broken->objects, nullptr);
    EXPECT_EQ(broken->objects->texture, Texture2D::None);
}

} // namespace

} // namespace d3d_textures_test
