// HTTP requests through the runner's request glue (HttpRequest_Send, here
// through HttpRequest_SendXboxLive, and HttpRequest_Wait on the libcurl
// transport) beside a bare libcurl easy handle that makes the same request
// (the same six fixed headers, no "100 Continue" wait, one handle per
// request as the transport makes), both against one loopback server in this
// process: small GETs, and a 4 MB upload. Times are wall-clock, the fastest
// repetition of each case. Its own main prints the ratios (goals: at most
// 1.2 times the bare handle per small request, 1.1 times for the upload).

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/curl/curl_transport.h"
#include "runner/network/http_request.h"
#include "tests/support/loopback_http_server.h"

namespace {

// Nanoseconds per request by case (the fastest repetition).
std::map<std::string, double> g_times;

using Clock = std::chrono::steady_clock;

void Record(benchmark::State& state, const std::string& name, Clock::time_point start)
{
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    auto found = g_times.find(name);
    if (found == g_times.end() || ns < found->second) g_times[name] = ns;
}

LoopbackHttpServer& Server()
{
    // A small answer to a GET; the size of what was posted to a POST.
    static LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        if (r.method == "POST") return LoopbackHttpServer::Answer(200, std::to_string(r.body.size()));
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

void Glue(benchmark::State& state, const char* method, const char* body, const std::string& name)
{
    Http_InstallService(&Http_CurlTransport());
    const std::string url = Server().Url("/bench");
    const auto start = Clock::now();
    for (auto _ : state) {
        HttpRequest request;
        HttpRequest_Init(&request);
        if (HttpRequest_SendXboxLive(&request, method, url.c_str(), body) != 0) state.SkipWithError("refused");
        HttpRequest_Wait(&request);
        if (request.answer.statusCode != 200) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(request.answer.body.data());
        HttpRequest_Release(&request);
    }
    Record(state, name, start);
    Http_InstallService(nullptr);
}

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void Bare(benchmark::State& state, const char* body, const std::string& name)
{
    const std::string url = Server().Url("/bench");
    curl_slist* headers = nullptr;
    for (const char* line : {"x-xbl-device-type: Xbox360", "x-xbl-client-type: Console", "x-xbl-client-version: 1.0",
                             "User-Agent: ATG_IXHR2_HTTP", "Content-Type: application/json",
                             "x-xbl-contract-version: 1", "Expect:"})
        headers = curl_slist_append(headers, line);
    const auto start = Clock::now();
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
    Record(state, name, start);
    curl_slist_free_all(headers);
}

void Configure(benchmark::internal::Benchmark* b) { b->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true); }

void RegisterAll()
{
    benchmark::RegisterBenchmark("get/glue", [](benchmark::State& s) { Glue(s, "GET", nullptr, "get glue"); })
        ->Apply(Configure);
    benchmark::RegisterBenchmark("get/bare", [](benchmark::State& s) { Bare(s, nullptr, "get bare"); })
        ->Apply(Configure);
    benchmark::RegisterBenchmark("upload 4 MB/glue",
                                 [](benchmark::State& s) { Glue(s, "POST", Upload().c_str(), "upload glue"); })
        ->Apply(Configure);
    benchmark::RegisterBenchmark("upload 4 MB/bare",
                                 [](benchmark::State& s) { Bare(s, Upload().c_str(), "upload bare"); })
        ->Apply(Configure);
}

void PrintRatios()
{
    std::printf("\ncase           glue us    bare us   ratio   goal   requests/s (glue)\n");
    for (const auto& [label, goal] : {std::pair{"get", 1.2}, std::pair{"upload", 1.1}}) {
        const auto glue = g_times.find(std::string(label) + " glue");
        const auto bare = g_times.find(std::string(label) + " bare");
        if (glue == g_times.end() || bare == g_times.end() || bare->second <= 0) continue;
        std::printf("%-12s %9.1f  %9.1f  %6.2f  %5.2f   %10.0f\n", label, glue->second / 1e3, bare->second / 1e3,
                    glue->second / bare->second, goal, 1e9 / glue->second);
    }
}

} // namespace

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    curl_global_cleanup();
    return 0;
}
