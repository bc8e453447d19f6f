#pragma once
// Golden images for the tests that render on the OpenGL device: an image is
// compared with a PNG file in tests/gpu/golden/, one unit per channel of
// tolerance. To rewrite the files after an intended change, run gpu_tests
// with RUNNER_UPDATE_GOLDEN=1 in the environment and review the new images.

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace golden {

inline std::string PathOf(const std::string& name) { return std::string(RUNNER_GOLDEN_DIR) + "/" + name + ".png"; }

// RGBA rows, top row first. Empty when the file cannot be read.
inline std::vector<uint8_t> Read(const std::string& path, uint32_t* w, uint32_t* h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *w = image.width;
    *h = image.height;
    return pixels;
}

inline bool Write(const std::string& path, const uint8_t* rgba, uint32_t w, uint32_t h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr) != 0;
}

// Empty when the image matches the golden file (or the file was rewritten);
// otherwise what differs.
inline std::string Compare(const std::string& name, const uint8_t* rgba, uint32_t w, uint32_t h)
{
    const std::string path = PathOf(name);
    const char* update = std::getenv("RUNNER_UPDATE_GOLDEN");
    if (update && *update && *update != '0') return Write(path, rgba, w, h) ? "" : "cannot write " + path;
    uint32_t gw = 0, gh = 0;
    const std::vector<uint8_t> expected = Read(path, &gw, &gh);
    if (expected.empty()) return "cannot read " + path;
    if (gw != w || gh != h)
        return "size " + std::to_string(w) + "x" + std::to_string(h) + " against " + std::to_string(gw) + "x" +
               std::to_string(gh);
    for (size_t i = 0; i < expected.size(); ++i) {
        const int d = int(expected[i]) - int(rgba[i]);
        if (d > 1 || d < -1) {
            const size_t pixel = i / 4;
            return "pixel " + std::to_string(pixel % w) + "," + std::to_string(pixel / w) + " channel " +
                   std::to_string(i % 4) + ": " + std::to_string(rgba[i]) + " against " + std::to_string(expected[i]);
        }
    }
    return "";
}

} // namespace golden
