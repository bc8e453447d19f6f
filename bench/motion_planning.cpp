// Grid search: mp_grid_path's search (CGrid::ComputePath, with its path)
// across a 256 x 256 grid whose walls make a winding maze, diagonals off and
// on, beside a plain breadth-first search over the same cells written here
// (an int32_t distance array and an index queue, the same neighbour order,
// the way back to the start as points). Its own main prints the ratios
// (goal: at most 1.3 times the plain search).

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runner/assets/path.h"
#include "runner/world/mp_grid.h"

namespace {

constexpr int32_t kSize = 256;
constexpr int32_t kCell = 4;

// Nanoseconds per search by case (the fastest round).
std::map<std::string, double> g_times;

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

void Record(benchmark::State& state, const std::string& name, double start)
{
    const double per = (Now() - start) / static_cast<double>(state.iterations());
    auto it = g_times.find(name);
    if (it == g_times.end() || per < it->second) g_times[name] = per;
}

// Walls down every fourth column, open at the bottom and at the top in
// turn, and a post every 8 cells between them: the way from the top left to
// the bottom right winds through every corridor.
bool Wall(int32_t x, int32_t y)
{
    if (x % 4 == 2) return (x / 4) % 2 == 0 ? y != kSize - 1 : y != 0;
    return x % 4 == 0 && y % 8 == 4 && y > 0 && y < kSize - 1;
}

// The plain search: distances + 1 in a copy of the walls (-1), a queue of
// indices, the same neighbour order and the same way back.
class PlainSearch {
public:
    PlainSearch() : m_walls(static_cast<size_t>(kSize) * kSize), m_dist(m_walls.size()), m_queue(m_walls.size())
    {
        for (int32_t x = 0; x < kSize; ++x)
            for (int32_t y = 0; y < kSize; ++y) m_walls[static_cast<size_t>(y + x * kSize)] = Wall(x, y) ? -1 : 0;
    }

    // Not inlined, so that an instruction count (callgrind's
    // --toggle-collect) can tell a search from the set-up round it.
    __attribute__((noinline)) size_t Run(int32_t start, int32_t goal, bool diagonal)
    {
        std::memcpy(m_dist.data(), m_walls.data(), m_walls.size() * sizeof(int32_t));
        int32_t* d = m_dist.data();
        size_t head = 0, tail = 0;
        d[start] = 1;
        m_queue[tail++] = start;
        bool found = false;
        while (head < tail) {
            const int32_t c = m_queue[head++];
            if (c == goal) {
                found = true;
                break;
            }
            const int32_t x = c / kSize, y = c - x * kSize, v = d[c] + 1;
            const bool l = x > 0 && d[c - kSize] == 0, r = x < kSize - 1 && d[c + kSize] == 0;
            const bool u = y > 0 && d[c - 1] == 0, dn = y < kSize - 1 && d[c + 1] == 0;
            const bool dl = diagonal && dn && l && d[c - kSize + 1] == 0;
            const bool ul = diagonal && u && l && d[c - kSize - 1] == 0;
            const bool dr = diagonal && dn && r && d[c + kSize + 1] == 0;
            const bool ur = diagonal && u && r && d[c + kSize - 1] == 0;
            if (l) d[c - kSize] = v, m_queue[tail++] = c - kSize;
            if (r) d[c + kSize] = v, m_queue[tail++] = c + kSize;
            if (u) d[c - 1] = v, m_queue[tail++] = c - 1;
            if (dn) d[c + 1] = v, m_queue[tail++] = c + 1;
            if (dl) d[c - kSize + 1] = v, m_queue[tail++] = c - kSize + 1;
            if (ul) d[c - kSize - 1] = v, m_queue[tail++] = c - kSize - 1;
            if (dr) d[c + kSize + 1] = v, m_queue[tail++] = c + kSize + 1;
            if (ur) d[c + kSize - 1] = v, m_queue[tail++] = c + kSize - 1;
        }
        if (!found) return 0;
        m_points.clear();
        for (int32_t c = goal; c != start;) {
            const int32_t x = c / kSize, y = c - x * kSize, w = d[c] - 1;
            int32_t n = -1;
            if (x > 0 && d[c - kSize] == w) n = c - kSize;
            else if (x < kSize - 1 && d[c + kSize] == w) n = c + kSize;
            else if (y > 0 && d[c - 1] == w) n = c - 1;
            else if (y < kSize - 1 && d[c + 1] == w) n = c + 1;
            else if (diagonal && x > 0 && y < kSize - 1 && d[c - kSize + 1] == w) n = c - kSize + 1;
            else if (diagonal && x < kSize - 1 && y < kSize - 1 && d[c + kSize + 1] == w) n = c + kSize + 1;
            else if (diagonal && x > 0 && y > 0 && d[c - kSize - 1] == w) n = c - kSize - 1;
            else if (diagonal && x < kSize - 1 && y > 0 && d[c + kSize - 1] == w) n = c + kSize - 1;
            if (n < 0) return 0;
            c = n;
            m_points.emplace_back(static_cast<float>((c / kSize) * kCell + kCell / 2),
                                  static_cast<float>((c % kSize) * kCell + kCell / 2));
        }
        std::reverse(m_points.begin(), m_points.end());
        return m_points.size();
    }

private:
    std::vector<int32_t> m_walls, m_dist, m_queue;
    std::vector<std::pair<float, float>> m_points;
};

constexpr float kStart = kCell / 2.0f, kGoal = kSize * kCell - kCell / 2.0f;

void BM_Grid(benchmark::State& state, bool diagonal)
{
    const int32_t index = MPGrid_Create(0, 0, kSize, kSize, kCell, kCell);
    CGrid* grid = MPGrid_Get(index);
    for (int32_t x = 0; x < kSize; ++x)
        for (int32_t y = 0; y < kSize; ++y)
            if (Wall(x, y)) grid->Cell(x, y) = -1;
    CPath* path = Path_Get(Path_Add());
    const double start = Now();
    for (auto _ : state) {
        const bool found = grid->ComputePath(path, kStart, kStart, kGoal, kGoal, diagonal);
        benchmark::DoNotOptimize(found);
        if (!found) state.SkipWithError("no way found");
    }
    Record(state, diagonal ? "grid diagonal" : "grid", start);
    state.counters["points"] = path->Count();
    MPGrid_Destroy(index);
}

void BM_Plain(benchmark::State& state, bool diagonal)
{
    PlainSearch plain;
    const int32_t goal = kSize * kSize - 1;
    size_t points = 0;
    const double start = Now();
    for (auto _ : state) {
        points = plain.Run(0, goal, diagonal);
        benchmark::DoNotOptimize(points);
    }
    Record(state, diagonal ? "plain diagonal" : "plain", start);
    state.counters["points"] = static_cast<double>(points);
}

void PrintRatios()
{
    auto ratio = [](const char* a, const char* b) {
        const auto x = g_times.find(a), y = g_times.find(b);
        return x != g_times.end() && y != g_times.end() && y->second > 0 ? x->second / y->second : 0.0;
    };
    std::printf("\ncase             us per search\n");
    for (const auto& [name, ns] : g_times) std::printf("%-16s %13.1f\n", name.c_str(), ns / 1000.0);
    std::printf("\nmp_grid_path / plain search: %.2f (goal at most 1.3)\n", ratio("grid", "plain"));
    std::printf("mp_grid_path with diagonals / plain search: %.2f (goal at most 1.3)\n",
                ratio("grid diagonal", "plain diagonal"));
}

} // namespace

int main(int argc, char** argv)
{
    for (int round = 0; round < 3; ++round) {
        for (const bool diagonal : {false, true}) {
            benchmark::RegisterBenchmark(diagonal ? "BM_MotionPlanning/grid_diagonal" : "BM_MotionPlanning/grid",
                                         BM_Grid, diagonal)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(diagonal ? "BM_MotionPlanning/plain_diagonal" : "BM_MotionPlanning/plain",
                                         BM_Plain, diagonal)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
