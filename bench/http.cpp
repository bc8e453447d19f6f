// HTTP requests through the runner's request glue (HttpRequest_Send, here
// through HttpRequest_SendXboxLive, and HttpRequest_Wait on the libcurl
// transport) beside a bare libcurl easy handle that makes the same request
// (the same six fixed headers, no "100 Continue" wait, one handle per
// request as the transport makes), both against one loopback server in this
// process: small GETs, and a 4 MB upload. Times are wall-clock, the medians
// of rounds in which every case runs once, in turn (bench/rounds.h). Its own
// main prints the ratios (goals: at most 1.2 times the bare handle per small
// request, 1.1 times for the upload).

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/curl/curl_transport.h"
#include "runner/http/http_request.h"
#include "tests/support/loopback_http_server.h"
#include "bench/rounds.h"

namespace {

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

const char* const kNames[] = {"get/glue", "get/bare", "upload 4 MB/glue", "upload 4 MB/bare"};

void RegisterAll()
{
    benchmark::RegisterBenchmark(kNames[0], [](benchmark::State& s) { Glue(s, "GET", nullptr); })->UseRealTime();
    benchmark::RegisterBenchmark(kNames[1], [](benchmark::State& s) { Bare(s, nullptr); })->UseRealTime();
    benchmark::RegisterBenchmark(kNames[2], [](benchmark::State& s) { Glue(s, "POST", Upload().c_str()); })
        ->UseRealTime();
    benchmark::RegisterBenchmark(kNames[3], [](benchmark::State& s) { Bare(s, Upload().c_str()); })->UseRealTime();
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
