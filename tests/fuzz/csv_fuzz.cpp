// Feeds arbitrary bytes to load_csv as a file of the game's bundle, called
// by a running game as its code calls it, then reads the grid it made: its
// size and its cells (the first 4096), and writes it as ds_grid_write does.
//
// Run it with a memory limit (libFuzzer's default -rss_limit_mb=2048 and
// -malloc_limit_mb): a small file that asks for a huge grid shows as an
// out-of-memory report.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_game.h"

namespace {

using fuzz_game::Call;
using fuzz_game::CallReal;
using fuzz_game::CallText;
using fuzz_game::Do;
using fuzz_game::Real;
using fuzz_game::Text;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path =
        fuzz_game::Start("csv-fuzz", "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n").bundle +
        "/fuzz.csv";
    if (size > (1u << 20)) return 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size)) abort();
    std::fclose(f);

    const double grid = CallReal("load_csv", {Text("fuzz.csv")});
    if (grid >= 0) {
        const double width = CallReal("ds_grid_width", {Real(grid)});
        const double height = CallReal("ds_grid_height", {Real(grid)});
        if (width < 0 || height < 0) abort();
        int cells = 0;
        for (double y = 0; y < height && cells < 4096; ++y) {
            for (double x = 0; x < width && cells < 4096; ++x, ++cells) {
                RValue cell = Call("ds_grid_get", {Real(grid), Real(x), Real(y)});
                RValue_Release(&cell);
            }
        }
        if (width * height <= 4096) CallText("ds_grid_write", {Real(grid)});
        Do("ds_grid_destroy", {Real(grid)});
    }
    ErrorFlag = false;
    return 0;
}
