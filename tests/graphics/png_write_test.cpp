/*
 * Writes small RGBA images with write_png_file into a temporary storage area and reads them back
 * through PNG_Decode to compare pixels and size. Names are relative to the sandbox's save folder.
 * The failure cases check that a refused name or a failed step returns false, and that it leaves
 * neither a new file nor a changed old one.
 */
#include "runner/graphics/png_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/graphics/image_decode.h"
#include "tests/support/console_capture.h"
#include "tests/support/storage_sandbox.h"

namespace png_write_test {

namespace {

// Returns an empty vector if the file does not decode. Reduction is off, so the pixels come back
// at full size whatever the texture scale is.
std::vector<uint8_t> ReadBack(const std::string& path, int32_t* width, int32_t* height)
{
    const std::string bytes = StorageSandbox::Read(path);
    const uint8_t* p = PNG_Decode(bytes.data(), static_cast<int32_t>(bytes.size()), width, height, false);
    if (p == nullptr) return {};
    std::vector<uint8_t> pixels(p, p + static_cast<size_t>(*width) * *height * 4);
    PNG_FreeDecoder(p);
    return pixels;
}

TEST(WritePngFile, OnePixelReadsBackEqual)
{
    StorageSandbox box;
    // An alpha below 255 shows that it is stored and that the colours are not multiplied by it.
    const uint8_t pixel[4] = {10, 20, 30, 40};
    EXPECT_TRUE(write_png_file("shot.png", pixel, 1, 1));
    int32_t w = 0, h = 0;
    EXPECT_EQ(ReadBack(box.Save() + "/shot.png", &w, &h), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    const std::string file = StorageSandbox::Read(box.Save() + "/shot.png");
    // Guards the two reads below; both bytes follow the signature, the chunk's length and type,
    // and the 4-byte width and height.
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(static_cast<uint8_t>(file[24]), 8);  // bit depth
    EXPECT_EQ(static_cast<uint8_t>(file[25]), 6);  // RGBA
}

TEST(WritePngFile, RowsFromTheTopAndMissingFoldersMade)
{
    StorageSandbox box;
    std::vector<uint8_t> pixels;
    // All 24 bytes differ, so swapped rows, pixels or channels would show in the comparison.
    for (uint8_t i = 0; i < 3 * 2 * 4; ++i) pixels.push_back(i);
    // The backslash counts as a folder separator too, and neither folder exists beforehand.
    EXPECT_TRUE(write_png_file("shots/today\\one.png", pixels.data(), 3, 2));
    int32_t w = 0, h = 0;
    EXPECT_EQ(ReadBack(box.Save() + "/shots/today/one.png", &w, &h), pixels);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
}

TEST(WritePngFile, NamesOutsideTheSaveAreaStoreNothing)
{
    StorageSandbox box;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_FALSE(write_png_file("../escape.png", pixel, 1, 1));
    EXPECT_FALSE(write_png_file((box.Root() + "/elsewhere.png").c_str(), pixel, 1, 1));
    EXPECT_FALSE(write_png_file(nullptr, pixel, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/escape.png"));
    EXPECT_FALSE(std::filesystem::exists(box.Root() + "/elsewhere.png"));
}

TEST(WritePngFile, FailedStepsReportAndStoreNothing)
{
    StorageSandbox box;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    {
        ConsoleCapture console;
        // A PNG may not have a width of 0, so this already fails at the header.
        EXPECT_FALSE(write_png_file("empty.png", pixel, 0, 1));
        EXPECT_EQ(console.Text(), "[write_png_file] Error during writing header\n");
    }
    {
        ConsoleCapture console;
        // The size is valid here, so the header step passes and the missing pixels stop the next
        // one.
        EXPECT_FALSE(write_png_file("none.png", nullptr, 1, 1));
        EXPECT_EQ(console.Text(), "[write_png_file] Error during writing bytes");
    }
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/empty.png"));
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/none.png"));

    // A failure leaves an older file of the name as it was.
    ASSERT_TRUE(write_png_file("kept.png", pixel, 1, 1));
    const std::string before = StorageSandbox::Read(box.Save() + "/kept.png");
    // Fails after the header step, so the old file would be lost if the new one were written
    // straight over it.
    EXPECT_FALSE(write_png_file("kept.png", nullptr, 1, 1));
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/kept.png"), before);
}

} // namespace

} // namespace png_write_test
