// HTTP requests through the runner's request glue (HttpRequest_Send, here
// through HttpRequest_SendXboxLive, and HttpRequest_Wait on the libcurl
// transport) beside a bare libcurl easy handle that makes the same request
// (the same six fixed headers, no "100 Continue" wait, one handle per
// request as the transport makes), both against one loopback server in this
// process: small GETs, and a 4 MB upload. Then the frame that delivers an
// answer of the largest size kept in memory (64 MB less a little) to a game
// (made by the builder, loaded and started in this process, its HTTP event
// empty): the request is made by http_get (a text) or http_request (into a
// buffer) and awaited untimed; the time is that of the frame's asynchronous
// pass (AsyncRequests_ProcessPass) alone, beside a plain copy of the body
// into a new block. Times are wall-clock, the medians of rounds in which
// every case runs once, in turn (bench/rounds.h). Its own main prints the
// ratios (goals: at most 1.2 times the bare handle per small request, 1.1
// times for the upload; the delivering frame, as a text or into a buffer, at
// most 0.1 times the plain copy and never above 300 ms).

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/curl/curl_transport.h"
#include "runner/data/async_requests.h"
#include "runner/data/http_builtins.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/run_state.h"
#include "runner/http/http_request.h"
#include "runner/interpreter/code.h"
#include "runner/run/async_dispatch.h"
#include "runner/run/loader.h"
#include "runner/run/startup.h"
#include "tests/support/loopback_http_server.h"
#include "tools/gamedata/builder.h"
#include "bench/rounds.h"

namespace {

// An answer just below the largest kept in memory: text without a zero
// byte.
const std::string& LargeAnswer()
{
    static const std::string body = [] {
        std::string text((64u << 20) - 4096, 'x');
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
        return text;
    }();
    return body;
}

LoopbackHttpServer& Server()
{
    // A small answer to a GET; the size of what was posted to a POST; the
    // large answer at /large.
    static LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        if (r.method == "POST") return LoopbackHttpServer::Answer(200, std::to_string(r.body.size()));
        if (r.target == "/large") return LoopbackHttpServer::Answer(200, LargeAnswer());
        return LoopbackHttpServer::Answer(200, "{\"score\":12345,\"name\":\"player\"}");
    });
    return server;
}

const std::string& Upload()
{
    static const std::string body = [] {
        std::string text(kHttpMaxBody, 'x');
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        return text;
    }();
    return body;
}

void Glue(benchmark::State& state, const char* method, const char* body)
{
    Http_InstallService(&Http_CurlTransport());
    const std::string url = Server().Url("/bench");
    for (auto _ : state) {
        HttpRequest request;
        HttpRequest_Init(&request);
        if (HttpRequest_SendXboxLive(&request, method, url.c_str(), body) != 0) state.SkipWithError("refused");
        HttpRequest_Wait(&request);
        if (request.answer.statusCode != 200) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(request.answer.body.data());
        HttpRequest_Release(&request);
    }
    Http_InstallService(nullptr);
}

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void Bare(benchmark::State& state, const char* body)
{
    const std::string url = Server().Url("/bench");
    curl_slist* headers = nullptr;
    for (const char* line : {"x-xbl-device-type: Xbox360", "x-xbl-client-type: Console", "x-xbl-client-version: 1.0",
                             "User-Agent: ATG_IXHR2_HTTP", "Content-Type: application/json",
                             "x-xbl-contract-version: 1", "Expect:"})
        headers = curl_slist_append(headers, line);
    for (auto _ : state) {
        std::string answer;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
        if (body != nullptr) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Upload().size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
        }
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK ||
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            state.SkipWithError("no answer");
        benchmark::DoNotOptimize(answer.data());
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
}

// A game of one instance whose HTTP event does nothing, started as
// start-up starts it, with the libcurl transport.
struct DeliveryGame {
    DeliveryGame()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!gamedata::BuildFromDescription("object o\nevent 7 62 e\nroom r speed 1000\ninstance 0 0 0\n"
                                            "roomorder 0\ncode e\nexit.i\nend\n",
                                            &bytes, &error))
            std::fprintf(stderr, "%s\n", error.c_str());
        Http_InstallService(&Http_CurlTransport());
        Runner_InitGlobals();
        Code_Function_FreeAll();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData() || !PrepareGame()) std::fprintf(stderr, "the game did not start\n");
        Run_Start();
    }
    ~DeliveryGame()
    {
        Run_StopGame();
        Runner_UnloadGame();
        Http_InstallService(nullptr);
    }
    DeliveryGame(const DeliveryGame&) = delete;
    DeliveryGame& operator=(const DeliveryGame&) = delete;

    // A builtin called as the game's code calls it; its number result.
    static double Call(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        if (!Code_Function_Find(name, &id)) return -1;
        RValue result = RValue_Unset();
        Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        const double value = RValue_Kind(&result) == VALUE_REAL ? result.val : -1;
        RValue_Release(&result);
        for (RValue& arg : args) RValue_Release(&arg);
        return value;
    }
    static RValue Text(const std::string& text)
    {
        RValue value = RValue_Unset();
        builtin::SetText(&value, text.c_str());
        return value;
    }
};

// The frame that delivers the large answer, as text or into a buffer.
void Deliver(benchmark::State& state, bool intoBuffer)
{
    DeliveryGame game;
    const std::string url = Server().Url("/large");
    for (auto _ : state) {
        state.PauseTiming();
        double buffer = -1;
        if (intoBuffer) {
            buffer = DeliveryGame::Call("buffer_create", {RValue_Real(1), RValue_Real(1), RValue_Real(1)});
            DeliveryGame::Call("http_request", {DeliveryGame::Text(url), DeliveryGame::Text("GET"), RValue_Real(-1),
                                                RValue_Real(buffer)});
        } else {
            DeliveryGame::Call("http_get", {DeliveryGame::Text(url)});
        }
        g_HttpRequests.WaitForIdle();
        state.ResumeTiming();
        AsyncRequests_ProcessPass();
        state.PauseTiming();
        if (g_AsyncRequests.head != nullptr) state.SkipWithError("the answer was not delivered");
        if (intoBuffer) DeliveryGame::Call("buffer_delete", {RValue_Real(buffer)});
        state.ResumeTiming();
    }
}

// The anchor: the body copied into a new block.
void PlainCopy(benchmark::State& state)
{
    const std::string& body = LargeAnswer();
    for (auto _ : state) {
        auto* block = static_cast<char*>(std::malloc(body.size() + 1));
        std::memcpy(block, body.data(), body.size() + 1);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

const char* const kNames[] = {"get/glue",          "get/bare",          "upload 4 MB/glue",
                              "upload 4 MB/bare",  "answer 64 MB/text", "answer 64 MB/buffer",
                              "answer 64 MB/copy"};

void RegisterAll()
{
    benchmark::RegisterBenchmark(kNames[0], [](benchmark::State& s) { Glue(s, "GET", nullptr); })->UseRealTime();
    benchmark::RegisterBenchmark(kNames[1], [](benchmark::State& s) { Bare(s, nullptr); })->UseRealTime();
    benchmark::RegisterBenchmark(kNames[2], [](benchmark::State& s) { Glue(s, "POST", Upload().c_str()); })
        ->UseRealTime();
    benchmark::RegisterBenchmark(kNames[3], [](benchmark::State& s) { Bare(s, Upload().c_str()); })->UseRealTime();
    // Each delivery waits for a transfer of 64 MB first: a few are enough.
    benchmark::RegisterBenchmark(kNames[4], [](benchmark::State& s) { Deliver(s, false); })
        ->UseRealTime()
        ->Iterations(4);
    benchmark::RegisterBenchmark(kNames[5], [](benchmark::State& s) { Deliver(s, true); })
        ->UseRealTime()
        ->Iterations(4);
    benchmark::RegisterBenchmark(kNames[6], PlainCopy)->UseRealTime()->Iterations(4);
}

void PrintRatios(const std::map<std::string, bench::RoundTimes>& times)
{
    bench::PrintRounds(times, std::vector<std::string>(std::begin(kNames), std::end(kNames)));
    std::printf("\ncase           glue us    bare us   ratio   goal   requests/s (glue)\n");
    for (const auto& [label, goal] : {std::pair{"get", 1.2}, std::pair{"upload 4 MB", 1.1}}) {
        const double glue = bench::MedianReal(times, std::string(label) + "/glue");
        const double bare = bench::MedianReal(times, std::string(label) + "/bare");
        if (glue <= 0 || bare <= 0) continue;
        std::printf("%-12s %9.1f  %9.1f  %6.2f  %5.2f   %10.0f\n", label, glue / 1e3, bare / 1e3, glue / bare, goal,
                    1e9 / glue);
    }
    const double copy = bench::MedianReal(times, "answer 64 MB/copy");
    std::printf("\ndelivering frame    ms    plain copy ms   ratio   goal\n");
    for (const auto& [label, goal] : {std::pair{"text", 0.1}, std::pair{"buffer", 0.1}}) {
        const double frame = bench::MedianReal(times, std::string("answer 64 MB/") + label);
        if (frame <= 0 || copy <= 0) continue;
        std::printf("%-12s %9.1f  %12.1f  %8.2f  %5.2f\n", label, frame / 1e6, copy / 1e6, frame / copy, goal);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = bench::TakeRounds(&argc, argv, 7);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    const auto times =
        bench::RunInRounds(rounds, std::vector<std::string>(std::begin(kNames), std::end(kNames)));
    benchmark::Shutdown();
    PrintRatios(times);
    curl_global_cleanup();
    return 0;
}
