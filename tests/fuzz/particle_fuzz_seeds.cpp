// particle_fuzz_seeds DIR: writes the particle fuzzer's seed corpus: the
// particle settings (16 floats), then an EMBI chunk body of images named
// after particle shapes, with regions on the game's texture page, regions
// of pages that do not exist or of no size, an image without a region, and
// damaged counts and offsets.

#include <array>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "tests/fuzz/chunk_seed_writer.h"

namespace {

using chunk_seeds::Body;

struct SeedImage {
    std::string name;
    bool region = true;
    std::array<int16_t, 11> entry{};  // source x, y, w, h; target x, y, w, h; full w, h; page
};

Body ImageChunk(const std::vector<SeedImage>& images, uint32_t version = 1, int32_t countOverride = -1)
{
    Body b;
    b.Put(version);
    b.Put<uint32_t>(countOverride >= 0 ? static_cast<uint32_t>(countOverride) : static_cast<uint32_t>(images.size()));
    std::vector<size_t> pairs;
    for (size_t i = 0; i < images.size(); ++i) {
        pairs.push_back(b.Put<uint32_t>(0));
        b.Put<uint32_t>(0);
    }
    for (size_t i = 0; i < images.size(); ++i) {
        b.Set(pairs[i], b.Text(images[i].name));
        if (!images[i].region) continue;
        b.Align(4);
        b.Set(pairs[i] + 4, Body::At(b.Size()));
        for (int16_t v : images[i].entry) b.Put(v);
    }
    return b;
}

std::vector<uint8_t> Settings(const std::array<float, 16>& values)
{
    std::vector<uint8_t> bytes(sizeof values);
    std::memcpy(bytes.data(), values.data(), sizeof values);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: particle_fuzz_seeds DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Size, scale, orientation and direction, speed, life and places of an
    // ordinary burst.
    const auto plain = Settings({0.5f, 1.0f, 0.01f, 0.1f, 1, 1, 0, 360, 2, 1, 2, 4, -0.1f, 0.2f, 20, 40});
    const std::array<int16_t, 11> page = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};

    chunk_seeds::Write(dir, "shape_images",
                       ImageChunk({{"pt_shape_disk", true, page}, {"pt_shape_star", true, page},
                                   {"my_pt_shape_snow_image", true, {2, 2, 4, 4, 1, 1, 4, 4, 8, 8, 0}}}),
                       plain);
    chunk_seeds::Write(dir, "regions_of_nothing",
                       ImageChunk({{"pt_shape_pixel", true, {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 77}},
                                   {"pt_shape_square", true, {-5, -5, -16, 0, 3, 3, 0, -2, 0, 0, -1}},
                                   {"pt_shape_ring", false, {}}}),
                       plain);
    chunk_seeds::Write(dir, "another_version", ImageChunk({{"pt_shape_disk", true, page}}, 2), plain);
    chunk_seeds::Write(dir, "count_past_the_body", ImageChunk({{"pt_shape_disk", true, page}}, 1, 5000), plain);
    Body outside = ImageChunk({{"pt_shape_flare", true, page}});
    outside.Set(8, 3);   // a name at the third byte of the file
    outside.Set(12, 9);  // a region out of line
    chunk_seeds::Write(dir, "offsets_out_of_place", outside, plain);
    chunk_seeds::Write(dir, "settings_not_finite", ImageChunk({{"pt_shape_cloud", true, page}}),
                       Settings({nan, inf, -inf, nan, inf, -1e30f, nan, inf, 1e30f, -1e30f, inf, nan, 1e38f, -1e38f,
                                 inf, nan}));
    chunk_seeds::Write(dir, "settings_huge", ImageChunk({{"pt_shape_explosion", true, page}}),
                       Settings({1e6f, 1e7f, 1e3f, 1e4f, 1e5f, -1e5f, -720, 7200, 1e4f, 1e4f, 1e9f, 1e9f, 1e3f, 1e3f,
                                 2e9f, 3e9f}));
    return 0;
}
