// Maps and lists beside the standard library: each case runs its container
// operation and the same work on std::unordered_map or std::vector in one
// process, and main prints the ratio of the two times (processor time).
//
//   ds_map: add, find, replace and delete (in a random order) of 100,000
//           number keys and of 100,000 text keys, and a walk from the
//           first key through each next one over 10,000 keys, against
//           std::unordered_map; and add and find of 1,000 and of 10,000
//           number keys that all share one hash (numbers forged for it,
//           far apart from one another), where the map's chains give no
//           help: main also prints their nanoseconds per key; and, under
//           a coarse precision that puts about 20 keys within reach of
//           each, find of 1,000 and of 10,000 numbers of one hash (16
//           apart, precision 160) and next of each of 10,000 numbers of
//           many hashes (1.5 apart, precision 15), in nanoseconds per key;
//           and the last two under a precision (1e9) that puts every key
//           within reach of every other ("-all") and under a NaN one,
//           under which only integers and truncations compare equal
//           ("-nan"); and keys that compare equal from any distance (a
//           boolean whose truncation leaves 32 bits, a 32-bit 0): find of
//           each of 10,000 reals of one hash by its boolean, of a 32-bit 0
//           among 10,000 reals of its hash, and next of every key of 5,000
//           reals and 5,000 such booleans ("far"), in nanoseconds per key;
//   ds_list: add and find_value of 100,000 values, insert at the front and
//            find_index over 10,000 values, against std::vector.
//   slots: 100,000 lists made one by one, then every other one destroyed
//          and made again (each takes the lowest empty slot of the table),
//          against the same objects held in a std::vector;
//   ds_grid: get and set of every cell of a 256 x 256 grid through the
//            checked builtins, the unchecked ones (release mode, which keep
//            one bounds test), the unchecked ones without that test, and the
//            cell itself; main prints the ratios.
//
// Each map operation takes the data-structure lock, as the builtins do.
// Under callgrind each case runs once: count the timed loops alone with
// --toggle-collect='*DsMapTimed*' (and *StdMapTimed*, *DsMapWalk*, *StdMapWalk*).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runner/data/ds_compare.h"
#include "runner/data/ds_grid.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "tests/support/crc_forge.h"

// Whether an instruction counter runs the program (valgrind's header, where
// it is installed).
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

constexpr int kMapKeys = 100000;
constexpr int kListValues = 100000;
constexpr int kFrontInserts = 10000;
constexpr int kSearchedList = 10000;
constexpr int kSearches = 200;

// The process's processor time: a busy machine that takes the processor
// away does not count against either side.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Nanoseconds per iteration of each case, by name.
std::map<std::string, double> g_times;

void Record(benchmark::State& state, const std::string& name, double seconds)
{
    g_times[name] = seconds / static_cast<double>(state.iterations()) * 1e9;
}

// The keys as values: numbers, or texts "key<i>".
std::vector<RValue> Keys(bool text)
{
    std::vector<RValue> keys(kMapKeys);
    for (int i = 0; i < kMapKeys; ++i) {
        keys[static_cast<size_t>(i)] = RValue_Undefined();
        if (text)
            ZVCreateString(&keys[static_cast<size_t>(i)], ("key" + std::to_string(i)).c_str());
        else
            keys[static_cast<size_t>(i)] = RValue_Real(i * 1.5);
    }
    return keys;
}

void FreeKeys(std::vector<RValue>& keys)
{
    for (RValue& k : keys) RValue_Release(&k);
}

enum class MapOp { kAdd, kFind, kReplace, kDelete, kNext };

// The timed loops stand in functions of their own, so that an instruction
// counter can count them alone (see the head of the file).
__attribute__((noinline)) void DsMapTimed(CDS_Map* map, const std::vector<RValue>& order, MapOp op, const RValue& value,
                                          const RValue& other)
{
    for (const RValue& k : order) {
        DS_AutoMutex lock;
        switch (op) {
        case MapOp::kAdd: map->Add(&k, &value); break;
        case MapOp::kFind: benchmark::DoNotOptimize(map->FindElement(&k)); break;
        case MapOp::kReplace: map->Set(&k, &other); break;
        case MapOp::kDelete: map->Remove(&k); break;
        case MapOp::kNext: benchmark::DoNotOptimize(map->FindNext(&k)); break;
        }
    }
}

template <typename Key>
__attribute__((noinline)) void StdMapTimed(std::unordered_map<Key, double>& map, const std::vector<Key>& order,
                                           MapOp op)
{
    for (const Key& k : order) {
        switch (op) {
        case MapOp::kAdd: map.emplace(k, 1.0); break;
        case MapOp::kFind: benchmark::DoNotOptimize(map.find(k)); break;
        case MapOp::kReplace: map[k] = 2.0; break;
        case MapOp::kDelete: map.erase(k); break;
        case MapOp::kNext: break;
        }
    }
}

const char* OpName(MapOp op)
{
    switch (op) {
    case MapOp::kAdd: return "add";
    case MapOp::kFind: return "find";
    case MapOp::kReplace: return "replace";
    case MapOp::kDelete: return "delete";
    case MapOp::kNext: return "next";
    }
    return "";
}

// Times one map operation over the keys in `order`; a fresh map filled with
// `keys` for each iteration outside the timing (except for add), then the
// operation under `precision` when one is given. Keeps the map's size when
// `expected` is given and differs. CPU seconds in all.
double TimeDsMapOp(benchmark::State& state, MapOp op, const std::vector<RValue>& keys,
                   const std::vector<RValue>& order, const RValue& value, const RValue& other, int expected = -1,
                   std::optional<double> precision = std::nullopt)
{
    double seconds = 0;
    const double kept = DS_Precision;
    for (auto _ : state) {
        state.PauseTiming();
        auto* map = new CDS_Map();
        if (op != MapOp::kAdd)
            for (const RValue& k : keys) map->Add(&k, &value);
        if (precision) DS_Precision = *precision;
        state.ResumeTiming();
        const double start = CpuSeconds();
        DsMapTimed(map, order, op, value, other);
        seconds += CpuSeconds() - start;
        state.PauseTiming();
        DS_Precision = kept;
        if (expected >= 0 && map->Size() != expected) state.SkipWithError("keys of one hash were lost or merged");
        CDS_Map::Delete(map);
        state.ResumeTiming();
    }
    return seconds;
}

void DsMapCase(benchmark::State& state, MapOp op, bool text)
{
    std::vector<RValue> keys = Keys(text);
    std::vector<RValue> order = keys;
    // Deletes take the keys in a random order, so that they do not always
    // take the first entry of a chain.
    if (op == MapOp::kDelete) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    const RValue value = RValue_Real(1);
    const RValue other = RValue_Real(2);
    const double seconds = TimeDsMapOp(state, op, keys, order, value, other);
    Record(state, std::string("map ") + (text ? "text " : "number ") + OpName(op) + " ds", seconds);
    FreeKeys(keys);
}

template <typename Key>
void StdMapCase(benchmark::State& state, MapOp op, const std::vector<Key>& keys, bool text)
{
    std::vector<Key> order = keys;
    if (op == MapOp::kDelete) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<Key, double> map;
        if (op != MapOp::kAdd)
            for (const Key& k : keys) map.emplace(k, 1.0);
        state.ResumeTiming();
        const double start = CpuSeconds();
        StdMapTimed(map, order, op);
        seconds += CpuSeconds() - start;
        state.PauseTiming();
        map = {};
        state.ResumeTiming();
    }
    Record(state, std::string("map ") + (text ? "text " : "number ") + OpName(op) + " std", seconds);
}

// A whole walk of a map of 10,000 keys the way a game does it: the first
// key, then each next key from the one before, against the same steps on
// std::unordered_map (find the key, step the iterator).
constexpr int kIteratedKeys = 10000;

// Each next key from the first; how many keys the walk met.
__attribute__((noinline)) int DsMapWalk(const CDS_Map* map)
{
    int visited = 0;
    RValue key = RValue_Unset();
    {
        DS_AutoMutex lock;
        const CDS_MapElement* e = map->FindFirst();
        if (e != nullptr) RValue_Copy(&key, &e->m_key);
    }
    while (key.kind != VALUE_UNSET) {
        ++visited;
        DS_AutoMutex lock;
        const CDS_MapElement* e = map->FindNext(&key);
        RValue_Release(&key);
        key = RValue_Unset();
        if (e != nullptr) RValue_Copy(&key, &e->m_key);
    }
    return visited;
}

template <typename Key>
__attribute__((noinline)) Key StdMapWalk(const std::unordered_map<Key, double>& map)
{
    Key key = map.begin()->first;
    for (int i = 1; i < kIteratedKeys; ++i) {
        auto it = map.find(key);
        ++it;
        key = it->first;
    }
    return key;
}

void DsMapIterateCase(benchmark::State& state, bool text)
{
    std::vector<RValue> keys = Keys(text);
    for (size_t i = kIteratedKeys; i < keys.size(); ++i) RValue_Release(&keys[i]);
    keys.resize(kIteratedKeys);
    const RValue value = RValue_Real(1);
    auto* map = new CDS_Map();
    for (const RValue& k : keys) map->Add(&k, &value);
    double seconds = 0;
    int visited = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        visited = DsMapWalk(map);
        seconds += CpuSeconds() - start;
    }
    if (visited != kIteratedKeys) std::fprintf(stderr, "the walk met %d keys\n", visited);
    CDS_Map::Delete(map);
    Record(state, std::string("map ") + (text ? "text " : "number ") + "iterate ds", seconds);
    FreeKeys(keys);
}

template <typename Key>
void StdMapIterateCase(benchmark::State& state, std::vector<Key> keys, bool text)
{
    keys.resize(kIteratedKeys);
    std::unordered_map<Key, double> map;
    for (const Key& k : keys) map.emplace(k, 1.0);
    double seconds = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        benchmark::DoNotOptimize(StdMapWalk(map));
        seconds += CpuSeconds() - start;
    }
    Record(state, std::string("map ") + (text ? "text " : "number ") + "iterate std", seconds);
}

void StdMapNumberCase(benchmark::State& state, MapOp op)
{
    std::vector<double> keys(kMapKeys);
    for (int i = 0; i < kMapKeys; ++i) keys[static_cast<size_t>(i)] = i * 1.5;
    StdMapCase(state, op, keys, false);
}

void StdMapTextCase(benchmark::State& state, MapOp op)
{
    std::vector<std::string> keys(kMapKeys);
    for (int i = 0; i < kMapKeys; ++i) keys[static_cast<size_t>(i)] = "key" + std::to_string(i);
    StdMapCase(state, op, keys, true);
}

// ---------------------------------------------------------------------------
// Numbers of one hash

// `count` numbers that all hash as 3.0 does: high words in 30 binades from
// 2^20 up, their top mantissa bits 16 apart, so no two lie within the
// precision (or what a comparison in single precision loses) of each other.
std::vector<double> NumbersOfOneHash(int count)
{
    const RValue three = RValue_Real(3.0);
    const uint32_t hash = HashRValue(&three);
    std::vector<double> numbers(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto binade = static_cast<uint32_t>(1043 + i % 30);
        const auto slot = static_cast<uint32_t>((i / 30) * 7 % 65536) * 16;
        numbers[static_cast<size_t>(i)] = ForgeCrcDouble(binade << 20 | slot, hash);
    }
    return numbers;
}

void DsMapFloodCase(benchmark::State& state, MapOp op, int count)
{
    std::vector<RValue> keys;
    for (double d : NumbersOfOneHash(count)) keys.push_back(RValue_Real(d));
    const RValue value = RValue_Real(1);
    const double seconds = TimeDsMapOp(state, op, keys, keys, value, value, count);
    Record(state, "map flood " + std::to_string(count) + " " + OpName(op) + " ds", seconds);
}

void StdMapFloodCase(benchmark::State& state, MapOp op, int count)
{
    const std::vector<double> keys = NumbersOfOneHash(count);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<double, double> map;
        if (op != MapOp::kAdd)
            for (double k : keys) map.emplace(k, 1.0);
        state.ResumeTiming();
        const double start = CpuSeconds();
        StdMapTimed(map, keys, op);
        seconds += CpuSeconds() - start;
    }
    Record(state, "map flood " + std::to_string(count) + " " + OpName(op) + " std", seconds);
}

constexpr int kFloodSizes[] = {1000, 10000};

// A coarse precision (a game may set any) brings many keys within reach
// of each: `count` numbers of one hash 16 apart from 2^20 up (each with a
// forged fraction) under the precision 160, every key found; or 10,000
// numbers 1.5 apart (of many hashes) under the precision 15, next asked
// of every key. Each key then compares equal to about 20 others, and the
// answer is the first of them in the map's order.
constexpr double kCoarseSpacing = 16;
constexpr double kCoarsePrecision = 160;

// Which precision a coarse case runs under: the coarse one, one that puts
// every key within reach of every other ("-all"), or NaN, under which no
// two reals compare equal and only integers and truncations match ("-nan").
enum class Coarse { kCoarse, kAll, kNaN };

const char* CoarseName(Coarse under)
{
    switch (under) {
    case Coarse::kCoarse: return "";
    case Coarse::kAll: return "-all";
    case Coarse::kNaN: return "-nan";
    }
    return "";
}

void DsMapCoarseCase(benchmark::State& state, MapOp op, int count, Coarse under)
{
    const RValue three = RValue_Real(3.0);
    const uint32_t hash = HashRValue(&three);
    std::vector<RValue> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(RValue_Real(op == MapOp::kNext ? i * 1.5
                                                      : ForgeCrcDouble(1043u << 20 | static_cast<uint32_t>(i) *
                                                                                          static_cast<uint32_t>(kCoarseSpacing),
                                                                       hash)));
    const RValue value = RValue_Real(1);
    double precision = op == MapOp::kNext ? kCoarsePrecision / kCoarseSpacing * 1.5 : kCoarsePrecision;
    if (under == Coarse::kAll) precision = 1e9;
    if (under == Coarse::kNaN) precision = std::nan("");
    const double seconds = TimeDsMapOp(state, op, keys, keys, value, value, count, precision);
    Record(state, "map coarse " + std::to_string(count) + " " + OpName(op) + CoarseName(under) + " ds", seconds);
}

// Keys that compare equal from any distance. A boolean whose truncation
// leaves 32 bits equals a 32-bit 0 wherever it lies, and a 32-bit 0 equals
// every such boolean:
//   "odd find": 10,000 reals of one hash (all beyond 32 bits, forged for
//     the hash of 3), each found by the boolean of its number;
//   "zero find": 10,000 reals of the hash of 0 and, elsewhere, one such
//     boolean; a 32-bit 0 (which none of them equals) asked 10,000 times;
//   "odd next": 5,000 reals 1.5 apart and 5,000 such booleans 1.5 apart
//     (of many hashes), next asked of every key.
// And a real NaN, which equals no key (so that each add adds it again, all
// of one hash), added 10,000 times under an infinite precision ("nan
// add-all"). Under an infinite precision every real equals every other
// while 64-bit integers still compare exactly: 10,000 64-bit integers of
// one hash (forged), each found ("int64 find-inf"), and 10,000 of many
// hashes with one real, next asked of each ("int64 next-inf").
constexpr int kFarKeys = 10000;

enum class Far { kOddFind, kZeroFind, kOddNext, kNaNAddAll, kInt64FindInf, kInt64NextInf };

const char* FarName(Far kind)
{
    switch (kind) {
    case Far::kOddFind: return "odd find";
    case Far::kZeroFind: return "zero find";
    case Far::kOddNext: return "odd next";
    case Far::kNaNAddAll: return "nan add-all";
    case Far::kInt64FindInf: return "int64 find-inf";
    case Far::kInt64NextInf: return "int64 next-inf";
    }
    return "";
}

RValue BoolOf(double d)
{
    RValue v = RValue_Bool(false);
    v.val = d;
    return v;
}

void DsMapFarCase(benchmark::State& state, Far kind)
{
    std::vector<RValue> keys, order;
    const RValue three = RValue_Real(3.0), zero = RValue_Real(0.0);
    const uint32_t hash = HashRValue(kind == Far::kZeroFind ? &zero : &three);
    for (int i = 0; i < kFarKeys; ++i) {
        switch (kind) {
        case Far::kOddFind:
        case Far::kZeroFind: {
            const auto binade = static_cast<uint32_t>(1056 + i % 30);  // 2^33 up
            const auto slot = static_cast<uint32_t>((i / 30) * 7 % 65536) * 16;
            const double d = ForgeCrcDouble(binade << 20 | slot, hash);
            keys.push_back(RValue_Real(d));
            order.push_back(kind == Far::kOddFind ? BoolOf(d) : RValue_Int32(0));
            break;
        }
        case Far::kOddNext:
            keys.push_back(i % 2 == 0 ? RValue_Real(i * 1.5) : BoolOf(3e9 + i * 1.5));
            break;
        case Far::kNaNAddAll: keys.push_back(RValue_Real(std::nan(""))); break;
        case Far::kInt64FindInf: {
            const auto binade = static_cast<uint32_t>(1075 + i % 10);  // 2^52 up: integers
            const auto slot = static_cast<uint32_t>(i / 10) * 16;
            keys.push_back(RValue_Int64(static_cast<int64_t>(ForgeCrcDouble(binade << 20 | slot, hash))));
            break;
        }
        case Far::kInt64NextInf: keys.push_back(RValue_Int64(static_cast<int64_t>(i) * 3)); break;
        }
    }
    if (kind == Far::kZeroFind) keys.push_back(BoolOf(3e9));
    if (kind == Far::kOddNext || kind == Far::kNaNAddAll || kind == Far::kInt64FindInf || kind == Far::kInt64NextInf)
        order = keys;
    if (kind == Far::kInt64NextInf) keys.push_back(RValue_Real(0.5));
    const RValue value = RValue_Real(1);
    MapOp op = MapOp::kFind;
    if (kind == Far::kOddNext || kind == Far::kInt64NextInf) op = MapOp::kNext;
    if (kind == Far::kNaNAddAll) op = MapOp::kAdd;
    std::optional<double> precision;
    if (kind == Far::kNaNAddAll || kind == Far::kInt64FindInf || kind == Far::kInt64NextInf) precision = HUGE_VAL;
    const double seconds =
        TimeDsMapOp(state, op, keys, order, value, value, static_cast<int>(keys.size()), precision);
    Record(state, std::string("map far ") + FarName(kind) + " ds", seconds);
}

void PrintFloodPerKey()
{
    std::printf("\nnumbers of one hash     ds ns/key   std ns/key\n");
    for (int count : kFloodSizes)
        for (MapOp op : {MapOp::kAdd, MapOp::kFind}) {
            const std::string base = "map flood " + std::to_string(count) + " " + OpName(op);
            const auto ds = g_times.find(base + " ds"), std = g_times.find(base + " std");
            if (ds == g_times.end() || std == g_times.end()) continue;
            std::printf("%-22s %10.1f %12.1f\n", base.substr(10).c_str(), ds->second / count, std->second / count);
        }
    std::printf("\nkeys equal from any distance ds ns/key\n");
    for (Far kind : {Far::kOddFind, Far::kZeroFind, Far::kOddNext, Far::kNaNAddAll, Far::kInt64FindInf,
                      Far::kInt64NextInf}) {
        const auto ds = g_times.find(std::string("map far ") + FarName(kind) + " ds");
        if (ds != g_times.end()) std::printf("%-22s %10.1f\n", FarName(kind), ds->second / kFarKeys);
    }
    std::printf("\nunder a coarse precision ds ns/key\n");
    for (const auto& [name, ns] : g_times) {
        if (name.compare(0, 11, "map coarse ") != 0) continue;
        const int count = std::stoi(name.substr(11));
        std::printf("%-22s %10.1f\n", name.substr(11, name.size() - 14).c_str(), ns / count);
    }
}

// ---------------------------------------------------------------------------
// Lists

enum class ListOp { kAdd, kFindValue, kInsertFront, kFindIndex };

const char* OpName(ListOp op)
{
    switch (op) {
    case ListOp::kAdd: return "add";
    case ListOp::kFindValue: return "find_value";
    case ListOp::kInsertFront: return "insert front";
    case ListOp::kFindIndex: return "find_index";
    }
    return "";
}

void DsListCase(benchmark::State& state, ListOp op)
{
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CDS_List list;
        const int filled = op == ListOp::kFindValue ? kListValues : (op == ListOp::kFindIndex ? kSearchedList : 0);
        for (int i = 0; i < filled; ++i) {
            const RValue v = RValue_Real(i);
            list.Add(&v);
        }
        state.ResumeTiming();
        const double start = CpuSeconds();
        switch (op) {
        case ListOp::kAdd:
            for (int i = 0; i < kListValues; ++i) {
                const RValue v = RValue_Real(i);
                list.Add(&v);
            }
            break;
        case ListOp::kFindValue: {
            double sum = 0;
            for (int i = 0; i < kListValues; ++i) sum += list.Get(i)->val;
            benchmark::DoNotOptimize(sum);
            break;
        }
        case ListOp::kInsertFront:
            for (int i = 0; i < kFrontInserts; ++i) {
                const RValue v = RValue_Real(i);
                list.Insert(0, &v);
            }
            break;
        case ListOp::kFindIndex:
            for (int i = 0; i < kSearches; ++i) {
                const RValue v = RValue_Real(kSearchedList - 1 - i * (kSearchedList / kSearches));
                benchmark::DoNotOptimize(list.FindIndex(&v));
            }
            break;
        }
        seconds += CpuSeconds() - start;
    }
    Record(state, std::string("list ") + OpName(op) + " ds", seconds);
}

void StdListCase(benchmark::State& state, ListOp op)
{
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> list;
        const int filled = op == ListOp::kFindValue ? kListValues : (op == ListOp::kFindIndex ? kSearchedList : 0);
        for (int i = 0; i < filled; ++i) list.push_back(i);
        state.ResumeTiming();
        const double start = CpuSeconds();
        switch (op) {
        case ListOp::kAdd:
            for (int i = 0; i < kListValues; ++i) list.push_back(i);
            break;
        case ListOp::kFindValue: {
            double sum = 0;
            for (int i = 0; i < kListValues; ++i) sum += list[static_cast<size_t>(i)];
            benchmark::DoNotOptimize(sum);
            break;
        }
        case ListOp::kInsertFront:
            for (int i = 0; i < kFrontInserts; ++i) list.insert(list.begin(), double(i));
            break;
        case ListOp::kFindIndex:
            for (int i = 0; i < kSearches; ++i) {
                const double v = kSearchedList - 1 - i * (kSearchedList / kSearches);
                benchmark::DoNotOptimize(std::find(list.begin(), list.end(), v));
            }
            break;
        }
        seconds += CpuSeconds() - start;
        benchmark::DoNotOptimize(list.data());
    }
    Record(state, std::string("list ") + OpName(op) + " std", seconds);
}

// ---------------------------------------------------------------------------
// Table slots

constexpr int kSlotContainers = 100000;

// 100,000 lists made one by one (each takes the lowest empty slot), then
// every other one destroyed and made again in the emptied slots; against
// the same objects held in a std::vector by position.
void DsSlotsCase(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        for (int i = 0; i < kSlotContainers; ++i) benchmark::DoNotOptimize(DsList_Create());
        for (int i = 0; i < kSlotContainers; i += 2) delete g_DsTables.lists.Take(i);
        for (int i = 0; i < kSlotContainers; i += 2) benchmark::DoNotOptimize(DsList_Create());
        seconds += CpuSeconds() - start;
        state.PauseTiming();
        g_DsTables.Reset();
        state.ResumeTiming();
    }
    Record(state, "slots create ds", seconds);
}

void StdSlotsCase(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        std::vector<CDS_List*> lists;
        const double start = CpuSeconds();
        for (int i = 0; i < kSlotContainers; ++i) lists.push_back(new CDS_List());
        for (int i = 0; i < kSlotContainers; i += 2) {
            delete lists[static_cast<size_t>(i)];
            lists[static_cast<size_t>(i)] = nullptr;
        }
        for (int i = 0; i < kSlotContainers; i += 2) lists[static_cast<size_t>(i)] = new CDS_List();
        seconds += CpuSeconds() - start;
        benchmark::DoNotOptimize(lists.data());
        state.PauseTiming();
        for (CDS_List* list : lists) delete list;
        state.ResumeTiming();
    }
    Record(state, "slots create std", seconds);
}

// ---------------------------------------------------------------------------
// Grids

constexpr int kGridSide = 256;

enum class GridForm { kChecked, kUnchecked, kUntested, kRaw };

// The unchecked builtins as they would be without their kept bounds test:
// the same argument reading and lookup, then the cell.
void GetUntested(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = g_DsTables.grids.Get(Arg_GetInt32(args, 0));
    RValue_Assign(&result, grid->Cell(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)));
}

void SetUntested(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CDS_Grid* grid = g_DsTables.grids.Get(Arg_GetInt32(args, 0));
    grid->SetCell(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), &args[3]);
}

const char* FormName(GridForm form)
{
    switch (form) {
    case GridForm::kChecked: return "checked";
    case GridForm::kUnchecked: return "unchecked";
    case GridForm::kUntested: return "untested";
    case GridForm::kRaw: return "raw";
    }
    return "";
}

void GridCase(benchmark::State& state, GridForm form, bool set)
{
    const int id = ZVTESL_ds_grid_create(kGridSide, kGridSide);
    CDS_Grid* grid = g_DsTables.grids.Get(id);
    TRoutine function = set ? F_DS_Grid_Set_Unchecked : F_DS_Grid_Get_Unchecked;
    if (form == GridForm::kChecked) function = set ? F_DS_Grid_Set : F_DS_Grid_Get;
    if (form == GridForm::kUntested) function = set ? SetUntested : GetUntested;
    double seconds = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        double sum = 0;
        RValue args[4] = {RValue_Real(id), RValue_Real(0), RValue_Real(0), RValue_Real(1.5)};
        RValue result = RValue_Real(0);
        for (int y = 0; y < kGridSide; ++y) {
            for (int x = 0; x < kGridSide; ++x) {
                if (form == GridForm::kRaw) {
                    if (set)
                        grid->SetCell(x, y, &args[3]);
                    else
                        sum += grid->Cell(x, y)->val;
                    continue;
                }
                args[1].val = x;
                args[2].val = y;
                function(result, nullptr, nullptr, set ? 4 : 3, args);
                sum += result.val;
            }
        }
        benchmark::DoNotOptimize(sum);
        seconds += CpuSeconds() - start;
    }
    Record(state, std::string("grid ") + (set ? "set " : "get ") + FormName(form), seconds);
    delete g_DsTables.grids.Take(id);
}

void PrintGridRatios()
{
    std::printf("\ncase        checked/unchecked   unchecked/untested (the kept bounds test)   untested/raw\n");
    for (const char* op : {"get", "set"}) {
        const std::string base = std::string("grid ") + op + " ";
        const double checked = g_times[base + "checked"], unchecked = g_times[base + "unchecked"],
                     untested = g_times[base + "untested"], raw = g_times[base + "raw"];
        if (unchecked <= 0 || untested <= 0 || raw <= 0) continue;
        std::printf("grid %s    %8.2f            %8.2f                                 %8.2f\n", op,
                    checked / unchecked, unchecked / untested, untested / raw);
    }
}

// Milliseconds; under an instruction counter one iteration of each case,
// so that the counts of the two sides compare.
void Configure(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond);
    if (RUNNING_ON_VALGRIND) b->Iterations(1);
}

void RegisterAll()
{
    for (bool set : {false, true})
        for (GridForm form : {GridForm::kChecked, GridForm::kUnchecked, GridForm::kUntested, GridForm::kRaw})
            benchmark::RegisterBenchmark(
                (std::string("grid/") + (set ? "set/" : "get/") + FormName(form)).c_str(),
                [form, set](benchmark::State& s) { GridCase(s, form, set); })
                ->Apply(Configure);
    for (MapOp op : {MapOp::kAdd, MapOp::kFind, MapOp::kReplace, MapOp::kDelete}) {
        for (bool text : {false, true}) {
            const std::string name = std::string("map/") + (text ? "text/" : "number/") + OpName(op);
            benchmark::RegisterBenchmark((name + "/ds").c_str(), [op, text](benchmark::State& s) {
                DsMapCase(s, op, text);
            })->Apply(Configure);
            if (text)
                benchmark::RegisterBenchmark((name + "/std").c_str(),
                                             [op](benchmark::State& s) { StdMapTextCase(s, op); })
                    ->Apply(Configure);
            else
                benchmark::RegisterBenchmark((name + "/std").c_str(),
                                             [op](benchmark::State& s) { StdMapNumberCase(s, op); })
                    ->Apply(Configure);
        }
    }
    for (bool text : {false, true}) {
        const std::string name = std::string("map/") + (text ? "text/" : "number/") + "iterate";
        benchmark::RegisterBenchmark((name + "/ds").c_str(), [text](benchmark::State& s) {
            DsMapIterateCase(s, text);
        })->Apply(Configure);
        benchmark::RegisterBenchmark((name + "/std").c_str(), [text](benchmark::State& s) {
            if (text) {
                std::vector<std::string> keys(kIteratedKeys);
                for (int i = 0; i < kIteratedKeys; ++i) keys[static_cast<size_t>(i)] = "key" + std::to_string(i);
                StdMapIterateCase(s, keys, true);
            } else {
                std::vector<double> keys(kIteratedKeys);
                for (int i = 0; i < kIteratedKeys; ++i) keys[static_cast<size_t>(i)] = i * 1.5;
                StdMapIterateCase(s, keys, false);
            }
        })->Apply(Configure);
    }
    for (int count : kFloodSizes)
        for (MapOp op : {MapOp::kAdd, MapOp::kFind}) {
            const std::string name = "map/flood/" + std::to_string(count) + "/" + OpName(op);
            benchmark::RegisterBenchmark((name + "/ds").c_str(), [op, count](benchmark::State& s) {
                DsMapFloodCase(s, op, count);
            })->Apply(Configure);
            benchmark::RegisterBenchmark((name + "/std").c_str(), [op, count](benchmark::State& s) {
                StdMapFloodCase(s, op, count);
            })->Apply(Configure);
        }
    for (const auto& [op, count, under] :
         {std::tuple{MapOp::kFind, 1000, Coarse::kCoarse}, std::tuple{MapOp::kFind, 10000, Coarse::kCoarse},
          std::tuple{MapOp::kNext, 10000, Coarse::kCoarse}, std::tuple{MapOp::kFind, 10000, Coarse::kAll},
          std::tuple{MapOp::kNext, 10000, Coarse::kAll}, std::tuple{MapOp::kFind, 10000, Coarse::kNaN},
          std::tuple{MapOp::kNext, 10000, Coarse::kNaN}}) {
        const std::string name = "map/coarse/" + std::to_string(count) + "/" + OpName(op) + CoarseName(under) + "/ds";
        benchmark::RegisterBenchmark(name.c_str(), [op, count, under](benchmark::State& s) {
            DsMapCoarseCase(s, op, count, under);
        })->Apply(Configure);
    }
    for (Far kind : {Far::kOddFind, Far::kZeroFind, Far::kOddNext, Far::kNaNAddAll, Far::kInt64FindInf,
                      Far::kInt64NextInf}) {
        std::string name = std::string("map/far/") + FarName(kind) + "/ds";
        std::replace(name.begin(), name.end(), ' ', '/');
        benchmark::RegisterBenchmark(name.c_str(), [kind](benchmark::State& s) { DsMapFarCase(s, kind); })
            ->Apply(Configure);
    }
    benchmark::RegisterBenchmark("slots/create/ds", DsSlotsCase)->Apply(Configure);
    benchmark::RegisterBenchmark("slots/create/std", StdSlotsCase)->Apply(Configure);
    for (ListOp op : {ListOp::kAdd, ListOp::kFindValue, ListOp::kInsertFront, ListOp::kFindIndex}) {
        const std::string name = std::string("list/") + OpName(op);
        benchmark::RegisterBenchmark((name + "/ds").c_str(), [op](benchmark::State& s) { DsListCase(s, op); })
            ->Apply(Configure);
        benchmark::RegisterBenchmark((name + "/std").c_str(), [op](benchmark::State& s) { StdListCase(s, op); })
            ->Apply(Configure);
    }
}

void PrintRatios()
{
    std::printf("\ncase                        ds ms     std ms    ratio\n");
    for (const auto& [name, ns] : g_times) {
        if (name.size() < 3 || name.compare(name.size() - 3, 3, " ds") != 0) continue;
        const std::string base = name.substr(0, name.size() - 3);
        const auto reference = g_times.find(base + " std");
        if (reference == g_times.end() || reference->second <= 0) continue;
        std::printf("%-26s %8.3f  %8.3f  %7.2f\n", base.c_str(), ns / 1e6, reference->second / 1e6,
                    ns / reference->second);
    }
}

} // namespace

int main(int argc, char** argv)
{
    DS_CreateLock();
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    PrintFloodPerKey();
    PrintGridRatios();
    return 0;
}
