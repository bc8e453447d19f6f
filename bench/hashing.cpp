// The hashing and encoding builtins called from game code beside the routines
// they run, in one process, on the same 64 KiB text:
//   md5, sha1, base64:   assembled game code (run by the interpreter) that
//                        calls md5_string_utf8, sha1_string_utf8 or
//                        base64_encode with the text and returns the result;
//   md5_ref, sha1_ref, base64_ref: the anchors: MD5_Init, MD5_Update and
//                        MD5_Final, SHA1_Init, SHA1_Update and SHA1_Final, and
//                        Base64_Encode into a buffer of its own, on the same
//                        bytes.
// The builtins are registered by loading a game (every family, as at a game
// start). main prints each ratio of builtin to anchor (goal: at most 1.1):
// of the medians of rounds in which every case runs once, in turn
// (bench/rounds.h). Times are processor time: the machine may be shared.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/assembled_code.h"
#include "bench/best_times.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/digest.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/text_encoding.h"
#include "runner/gamefile/game_data.h"
#include "runner/objects/builtin_variables.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr size_t kTextBytes = 64 * 1024;

std::string Text()
{
    std::string text(kTextBytes, ' ');
    uint32_t x = 12345;
    for (char& c : text) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(' ' + (x >> 16) % 95);
    }
    return text;
}

// The code that calls one builtin with argument 0 and returns its result.
const char* const kCall = R"(
    push.v -13.0
    call.i FUNCTION, 1
    ret.v
)";

struct Setup {
    Setup()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!gamedata::BuildFromDescription("object o\nroom r speed 1000\nroomorder 0\n", &bytes, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        text = Text();
        ZVCreateString(&argument, text.c_str());
        for (const char* name : {"md5_string_utf8", "sha1_string_utf8", "base64_encode"}) {
            int32_t id = -1;
            if (!Code_Function_Find(name, &id)) {
                std::fprintf(stderr, "no builtin %s\n", name);
                std::exit(1);
            }
            std::string source = kCall;
            source.replace(source.find("FUNCTION"), 8, std::to_string(id));
            codes.push_back(Bench_AssembleCode(source, name, {}));
        }
    }
    // Runs the code of builtin i once; the result's length.
    size_t Run(size_t i)
    {
        RValue result = RValue_Unset();
        VM::Exec(codes[i].get(), nullptr, nullptr, &result, nullptr, 1, &argument, nullptr);
        const size_t length = RValue_Kind(&result) == VALUE_STRING ? std::strlen(result.pRefString->Text()) : 0;
        RValue_Release(&result);
        return length;
    }
    std::string text;
    RValue argument = RValue_Unset();
    std::vector<std::unique_ptr<CCode>> codes;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

void BM_Builtin(benchmark::State& state, size_t which, const char* name, size_t length)
{
    Setup& s = TheSetup();
    if (s.Run(which) != length) {
        state.SkipWithError("the builtin's result has the wrong length");
        return;
    }
    const double start = bench::ProcessSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(s.Run(which));
    bench::Record(state, name, bench::ProcessSeconds() - start);
}

void BM_MD5(benchmark::State& state) { BM_Builtin(state, 0, "md5", 32); }
void BM_SHA1(benchmark::State& state) { BM_Builtin(state, 1, "sha1", 40); }
void BM_Base64(benchmark::State& state) { BM_Builtin(state, 2, "base64", (kTextBytes + 2) / 3 * 4); }

void BM_MD5Ref(benchmark::State& state)
{
    const std::string& text = TheSetup().text;
    const double start = bench::ProcessSeconds();
    for (auto _ : state) {
        MD5Context c;
        MD5_Init(&c);
        MD5_Update(&c, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
        MD5_Final(&c);
        benchmark::DoNotOptimize(c.digest);
    }
    bench::Record(state, "md5_ref", bench::ProcessSeconds() - start);
}

void BM_SHA1Ref(benchmark::State& state)
{
    const std::string& text = TheSetup().text;
    const double start = bench::ProcessSeconds();
    for (auto _ : state) {
        SHA1Context c;
        SHA1_Init(&c);
        SHA1_Update(&c, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        SHA1_Final(&c);
        benchmark::DoNotOptimize(c.state);
    }
    bench::Record(state, "sha1_ref", bench::ProcessSeconds() - start);
}

void BM_Base64Ref(benchmark::State& state)
{
    const std::string& text = TheSetup().text;
    std::vector<char> out((text.size() + 2) / 3 * 4 + 1);
    const double start = bench::ProcessSeconds();
    for (auto _ : state) {
        Base64_Encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    bench::Record(state, "base64_ref", bench::ProcessSeconds() - start);
}

} // namespace

int main(int argc, char** argv)
{
    // Builtin and anchor each once a round, in turn.
    const int rounds = bench::TakeRounds(&argc, argv, 7);
    benchmark::RegisterBenchmark("BM_Hashing/md5", BM_MD5)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Hashing/md5_ref", BM_MD5Ref)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Hashing/sha1", BM_SHA1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Hashing/sha1_ref", BM_SHA1Ref)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Hashing/base64", BM_Base64)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Hashing/base64_ref", BM_Base64Ref)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RunRecordedInRounds(rounds, {"BM_Hashing/md5", "BM_Hashing/md5_ref", "BM_Hashing/sha1", "BM_Hashing/sha1_ref",
                                "BM_Hashing/base64", "BM_Hashing/base64_ref"});
    benchmark::Shutdown();
    std::map<std::string, double> t = bench::RecordedMedians();
    for (const char* name : {"md5", "sha1", "base64"}) {
        const double anchor = t[std::string(name) + "_ref"];
        std::printf("%s from game code / the routine on the same bytes: %.3f (goal at most 1.1)\n", name,
                    anchor > 0 ? t[name] / anchor : 0.0);
    }
    return 0;
}
