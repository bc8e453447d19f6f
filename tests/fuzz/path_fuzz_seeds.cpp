// path_fuzz_seeds DIR: writes PATH chunk bodies, as the path fuzzer's seed
// corpus: straight and smooth, open and closed paths with an empty slot,
// points that are not numbers or are infinite, a long smooth path, and
// damaged counts, offsets and settings.

#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "tests/fuzz/chunk_seed_writer.h"

namespace {

using chunk_seeds::Body;

struct SeedPath {
    std::string name;  // empty: an empty slot
    int32_t kind = 0, closed = 1, precision = 4;
    std::vector<std::array<float, 3>> points;
    int32_t countOverride = -1;  // >= 0: written as the point count instead
};

Body PathChunk(const std::vector<SeedPath>& paths, int32_t countOverride = -1)
{
    Body b;
    b.Put<uint32_t>(countOverride >= 0 ? static_cast<uint32_t>(countOverride) : static_cast<uint32_t>(paths.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < paths.size(); ++i) slots.push_back(b.Put<uint32_t>(0));
    for (size_t i = 0; i < paths.size(); ++i) {
        const SeedPath& p = paths[i];
        if (p.name.empty()) continue;
        const uint32_t name = b.Text(p.name);
        b.Align(4);
        b.Set(slots[i], Body::At(b.Size()));
        b.Put(name);
        b.Put(p.kind);
        b.Put(p.closed);
        b.Put(p.precision);
        b.Put(p.countOverride >= 0 ? p.countOverride : static_cast<int32_t>(p.points.size()));
        for (const auto& point : p.points)
            for (float v : point) b.Put(v);
    }
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: path_fuzz_seeds DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    SeedPath square{"square", 0, 1, 4, {{0, 0, 100}, {100, 0, 100}, {100, 100, 50}, {0, 100, 100}}};
    SeedPath zigzag{"zigzag", 1, 0, 4, {{0, 0, 100}, {40, 30, 100}, {80, 0, 100}, {120, 30, 100}, {160, 0, 100}}};
    chunk_seeds::Write(dir, "straight_smooth_and_empty", PathChunk({square, zigzag, SeedPath{}}));

    chunk_seeds::Write(dir, "points_not_finite",
                       PathChunk({{"nan", 0, 0, 4, {{0, 0, 100}, {nan, 5, 100}, {10, 10, nan}}},
                                  {"inf", 1, 1, 4, {{0, 0, 100}, {inf, 0, 100}, {5, -inf, 100}}},
                                  {"slow", 0, 1, 4, {{0, 0, 0}, {10, 0, 0}}}}));

    SeedPath wave{"wave", 1, 1, 8, {}};
    for (int i = 0; i < 2000; ++i)
        wave.points.push_back({static_cast<float>(i * 7), 50.0f * std::sin(i * 0.3f), 100.0f});
    chunk_seeds::Write(dir, "long_smooth_wave", PathChunk({wave}));

    chunk_seeds::Write(dir, "far_points_and_settings",
                       PathChunk({{"far", 7, -1, 1000, {{-3e38f, 3e38f, 100}, {3e38f, -3e38f, 1e30f}, {0, 0, -100}}},
                                  {"one", 1, 0, -5, {{8, 8, 100}}}}));

    // Damage: more slots than the body holds, a point count past the body,
    // and an entry offset into the game before the chunk.
    chunk_seeds::Write(dir, "count_past_the_body", PathChunk({square}, 1000));
    SeedPath longer = square;
    longer.countOverride = 1 << 20;
    chunk_seeds::Write(dir, "points_past_the_body", PathChunk({longer}));
    Body outside = PathChunk({square});
    outside.Set(4, 16);
    chunk_seeds::Write(dir, "entry_before_the_chunk", outside);
    return 0;
}
