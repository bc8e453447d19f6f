// Feeds arbitrary bytes to the particles' outside data, the game file's
// embedded images that replace the particle shapes (the body of its EMBI
// chunk, at file offset played_fuzz::kChunkBodyAt, so that its names and
// regions can lie in it), and arbitrary numbers to the particle builtins'
// settings: a system bursts particles of a type of every shape and runs
// every ready-made effect, and both are stepped and drawn by the builtins
// and by a few frames.
//
// Input: 16 floats (little-endian) for the settings, then the chunk body.
// The seeds are written by particle_fuzz_seeds DIR.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/played_fuzz_game.h"

namespace {

constexpr size_t kSettings = 16;
constexpr int32_t kShapes = 14;
constexpr int32_t kEffects = 12;

void Burst(const float* s)
{
    using namespace fuzz_game;
    auto v = [s](size_t i) { return Real(s[i]); };
    const double system = CallReal("part_system_create", {});
    const double type = CallReal("part_type_create", {});
    Do("part_type_size", {Real(type), v(0), v(1), v(2), v(3)});
    Do("part_type_scale", {Real(type), v(4), v(5)});
    Do("part_type_orientation", {Real(type), v(6), v(7), v(8), v(9), Real(1)});
    Do("part_type_speed", {Real(type), v(10), v(11), v(12), v(13)});
    Do("part_type_direction", {Real(type), v(6), v(7), v(8), v(9)});
    Do("part_type_gravity", {Real(type), v(12), v(13)});
    Do("part_type_life", {Real(type), v(14), v(15)});
    Do("part_type_alpha3", {Real(type), v(0), v(5), v(10)});
    Do("part_type_colour_hsv", {Real(type), v(1), v(2), v(3), v(4), v(5), v(6)});
    Do("part_system_position", {Real(system), v(14), v(15)});
    for (int32_t shape = 0; shape < kShapes; ++shape) {
        Do("part_type_shape", {Real(type), Real(shape)});
        Do("part_particles_create", {Real(system), v(8), v(9), Real(type), Real(3)});
        Do("part_system_update", {Real(system)});
        Do("part_system_drawit", {Real(system)});
    }
    for (int32_t kind = 0; kind < kEffects; ++kind)
        Do("effect_create_above", {Real(kind), v(8), v(9), Real(kind % 3), Real(0x3080F0)});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = (played_fuzz::Once("particle_fuzz"), true);
    (void)once;
    // A sprite gives the file a texture page for the images' regions.
    static const std::vector<uint8_t> game =
        played_fuzz::Build("sprite s size 16 16\nobject o\nroom r0 speed 60\ninstance 0 40 40\nroomorder 0\n");
    if (size < kSettings * 4 || size > (1u << 20)) return 0;
    float settings[kSettings];
    std::memcpy(settings, data, sizeof settings);
    if (played_fuzz::Start(played_fuzz::WithChunk(game, "EMBI", data + sizeof settings, size - sizeof settings))) {
        Burst(settings);
        played_fuzz::Frames(3);
    }
    played_fuzz::End();
    return 0;
}
