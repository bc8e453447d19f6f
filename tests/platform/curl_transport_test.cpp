// The libcurl transport's limits on one answer, against a server of the
// test's own on 127.0.0.1 that sends too much, forever, too slowly or
// nothing: the most body bytes taken (kept in the answer or handed to a
// sink), a length announced past them, and the idle time after which a
// silent transfer fails.

#include <gtest/gtest.h>

#include <string>

#include "platform/http/curl/curl_transport.h"
#include "tests/support/loopback_http_server.h"

namespace curl_transport_test {

namespace {

// A sink that keeps the count of what it took, and refuses once it took
// `refuseAfter` bytes.
class CountingSink final : public HttpBodySink {
public:
    explicit CountingSink(uint64_t refuse = UINT64_MAX) : refuseAfter(refuse) {}
    bool Write(const uint8_t*, size_t length) override
    {
        if (taken + length > refuseAfter) return false;
        taken += length;
        return true;
    }
    uint64_t taken = 0;
    uint64_t refuseAfter;
};

HttpTransportAnswer Get(const std::string& url, const HttpTransportLimits& limits)
{
    std::unique_ptr<HttpTransportRequest> request = Http_CurlTransport().Send("GET", url.c_str(), {}, nullptr, 0);
    HttpTransportAnswer answer;
    if (request == nullptr) {
        ADD_FAILURE() << "refused: " << url;
        return answer;
    }
    request->Wait(&answer, limits);
    return answer;
}

void Streams(LoopbackHttpServer::Connection& c, const LoopbackHttpServer::Request& r)
{
    if (r.target == "/endless") LoopbackHttpServer::EndlessChunks(c);
    if (r.target == "/huge") LoopbackHttpServer::HugeBody(c, 1ull << 30);
    if (r.target == "/silent") c.Hold();
    if (r.target == "/trickle") {
        // Ten bytes, one every 150 ms: slow, never silent for long.
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n")) return;
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (!c.Send("t")) return;
        }
    }
    if (r.target == "/exact") c.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'e'));
}

TEST(CurlTransport, AnAnswerPastItsLimitOrSilentFailsAndKeepsNothing)
{
    LoopbackHttpServer server(&Streams);
    CountingSink sink;
    CountingSink refusing(4096);
    struct Case {
        const char* target;
        uint64_t maxBody;
        int64_t idleMs;
        CountingSink* sink;
        int32_t error;
        uint64_t taken;  // what the sink took
    } cases[] = {
        {"/endless", 1 << 20, 0, nullptr, kHttpErrorBodyTooLarge, 0},
        {"/endless", 2 << 20, 0, &sink, kHttpErrorBodyTooLarge, 2 << 20},
        {"/huge", 1 << 20, 0, nullptr, kHttpErrorBodyTooLarge, 0},
        {"/silent", 1 << 20, 300, nullptr, kHttpErrorIdle, 0},
        {"/endless", 1 << 20, 0, &refusing, kHttpErrorBodySink, 0},
        {"/exact", 999, 0, nullptr, kHttpErrorBodyTooLarge, 0},
    };
    for (const Case& c : cases) {
        if (c.sink != nullptr) c.sink->taken = 0;
        HttpTransportLimits limits;
        limits.maxBody = c.maxBody;
        limits.idleMilliseconds = c.idleMs;
        limits.sink = c.sink;
        const HttpTransportAnswer answer = Get(server.Url(c.target), limits);
        EXPECT_EQ(answer.error, c.error) << c.target;
        EXPECT_EQ(answer.statusCode, 0) << c.target;
        EXPECT_TRUE(answer.body.empty()) << c.target;
        EXPECT_TRUE(answer.headers.empty()) << c.target;
        if (c.sink != nullptr && c.error == kHttpErrorBodyTooLarge) {
            EXPECT_EQ(c.sink->taken, c.taken) << c.target;
        }
    }
    // A length announced past the limit is refused before the body comes:
    // the server got no further than what the system's queues hold.
    EXPECT_LT(server.BytesStreamed("/huge"), 64ull << 20);
}

TEST(CurlTransport, AnswersWithinTheirLimitsArriveWhole)
{
    LoopbackHttpServer server(&Streams);
    HttpTransportLimits limits;
    limits.maxBody = 1000;
    limits.idleMilliseconds = 600;
    HttpTransportAnswer answer = Get(server.Url("/exact"), limits);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(answer.body, std::vector<uint8_t>(1000, 'e'));
    // Slow but never silent for the idle time.
    answer = Get(server.Url("/trickle"), limits);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "tttttttttt");
    CountingSink sink;
    limits.sink = &sink;
    answer = Get(server.Url("/exact"), limits);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_TRUE(answer.body.empty()) << "a sink's body stays out of the answer";
    EXPECT_EQ(sink.taken, 1000u);
}

} // namespace

} // namespace curl_transport_test
