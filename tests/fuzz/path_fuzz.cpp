// Feeds arbitrary bytes to the game file's path reader as the body of its
// PATH chunk (at file offset played_fuzz::kChunkBodyAt, so that its entries'
// offsets can name places in it), then uses each path it loaded as a game
// does: its length, time and positions, draw_path, an instance that follows
// it for a few frames, and a copy made smooth and precise, appended to
// itself, turned, scaled, reversed and drawn.
//
// The seeds are written by path_fuzz_seeds DIR.

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/assets/path.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/played_fuzz_game.h"

namespace {

// Paths used of those the chunk gives.
constexpr int32_t kMaxPaths = 8;

void UsePath(int32_t p)
{
    using namespace fuzz_game;
    Do("path_get_length", {Real(p)});
    Do("path_get_time", {Real(p), Real(1)});
    for (const double f : {0.0, 0.3, 0.5, 1.0}) {
        Do("path_get_x", {Real(p), Real(f)});
        Do("path_get_y", {Real(p), Real(f)});
        Do("path_get_speed", {Real(p), Real(f)});
    }
    Do("path_get_point_x", {Real(p), Real(0)});
    Do("draw_path", {Real(p), Real(10), Real(10), Real(0)});
    Do("draw_path", {Real(p), Real(0), Real(0), Real(1)});
    // Followed to the end and back again.
    Do("path_start", {Real(p), Real(7), Real(2), Real(0)});
    played_fuzz::Frames(3);
    Do("path_end", {});

    const double q = CallReal("path_duplicate", {Real(p)});
    Do("path_set_kind", {Real(q), Real(1)});
    Do("path_set_precision", {Real(q), Real(8)});
    for (int i = 0; i < 3; ++i) Do("path_append", {Real(q), Real(q)});
    Do("path_rotate", {Real(q), Real(33)});
    Do("path_rescale", {Real(q), Real(2), Real(-1)});
    Do("path_mirror", {Real(q)});
    Do("path_reverse", {Real(q)});
    Do("path_add_point", {Real(q), Real(1), Real(2), Real(50)});
    Do("path_get_length", {Real(q)});
    Do("draw_path", {Real(q), Real(0), Real(0), Real(1)});
    Do("path_delete", {Real(q)});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = (played_fuzz::Once("path_fuzz"), true);
    (void)once;
    static const std::vector<uint8_t> game =
        played_fuzz::Build("object o\nroom r0 speed 1000\ninstance 0 40 40\nroomorder 0\n");
    if (size > (1u << 20)) return 0;
    if (played_fuzz::Start(played_fuzz::WithChunk(game, "PATH", data, size))) {
        const int32_t count = Path_Count() < kMaxPaths ? Path_Count() : kMaxPaths;
        for (int32_t p = 0; p < count && GameStateCode == GAME_STATE_RUNNING; ++p)
            if (Path_Get(p) != nullptr) UsePath(p);
    }
    played_fuzz::End();
    return 0;
}
