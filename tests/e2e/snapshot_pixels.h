// The pixels of a picture a game saved (action_snapshot and the like): found
// by its file name anywhere under the run's save area and read as 0xRRGGBB
// words, row by row. The colour channels are taken as stored: a pixel whose
// alpha is below 255 (blending writes alpha too) is not darkened by it.

#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// A PNG file's pixels as RGBA bytes, row by row; empty when the file is
// missing or unreadable (the size is set once its header was read).
inline std::vector<uint8_t> ReadPngRgba(const std::filesystem::path& file, uint32_t* width, uint32_t* height)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) return {};
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
    const bool read = png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr) != 0;
    *width = png.width;
    *height = png.height;
    png_image_free(&png);
    if (!read) bytes.clear();
    return bytes;
}

struct SnapshotPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;  // empty when the file is missing or unreadable

    uint32_t At(uint32_t x, uint32_t y) const { return rgb[size_t(y) * width + x]; }

    static SnapshotPixels Find(const std::filesystem::path& root, const std::string& name)
    {
        SnapshotPixels out;
        std::filesystem::path file;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
            if (e.path().filename() == name) file = e.path();
        if (file.empty()) return out;
        const std::vector<uint8_t> bytes = ReadPngRgba(file, &out.width, &out.height);
        out.rgb.resize(bytes.size() / 4);
        for (size_t i = 0; i < out.rgb.size(); ++i)
            out.rgb[i] = uint32_t(bytes[4 * i]) << 16 | uint32_t(bytes[4 * i + 1]) << 8 | bytes[4 * i + 2];
        return out;
    }
};

} // namespace e2e
