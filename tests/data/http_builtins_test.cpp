// HTTP requests of a running game against a server of the test's own on
// 127.0.0.1: the creation code of the game's one instance starts requests,
// and its HTTP event (other 62) shows what the event's map carries. Between
// the frames the test waits until every background wait has ended, so the
// next frame delivers every answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/shell/blocking_message.h"
#include "platform/shell/launched_urls.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_state_machine.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_map.h"
#include "runner/data/http_builtins.h"
#include "runner/http/http_request.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/heap_peak.h"
#include "tests/support/http_game.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"

namespace http_builtins_test {

namespace {

using namespace general;
using machine_game::Find;
using machine_game::Show;
// A response header of the event's map.
std::string Header(const std::string& name)
{
    return Str(name) + Find("response_headers") + "call.i ds_map_find_value, 2\n";
}

// The server's answer to every request: "hello" with a header sent twice.
std::string Hello(const LoopbackHttpServer::Request&)
{
    return LoopbackHttpServer::Answer(200, "hello", "X-Twice: first\r\nX-Twice: second\r\n");
}

class HttpBuiltins : public HttpGameTest {
protected:
    // Starts a game whose instance runs `body` as its creation code, then
    // "called"; its HTTP event (other 62) shows "http" and each of `shown`
    // (assembly that pushes one value). Runs until every request has been
    // answered and delivered. All the console received but the start-up's
    // lines.
    std::string Run(const std::string& body, const std::vector<std::string>& shown, const std::string& options = "")
    {
        std::string event = Show(Str("http"));
        for (const std::string& s : shown) event += Show(s);
        const std::string game = "object o\nevent 7 62 h\nroom r0 speed 1000\ninstance 0 0 0 code body\n"
                                 "roomorder 0\n"
                                 "code body\n" +
                                 body + Show(Str("called")) + "exit.i\nend\n" + "code h\n" + event + "exit.i\nend\n";
        const std::string text = RunUntilAnswered(game, options);
        EXPECT_TRUE(g_GameRunning);
        return text;
    }

    // The usual fields of an event.
    static std::vector<std::string> Fields() { return {Find("id"), Find("status"), Find("result"), Find("http_status")}; }
};

TEST_F(HttpBuiltins, GetDeliversTheAnswerAsText)
{
    LoopbackHttpServer server(Hello);
    const std::string url = server.Url("/greeting?x=1");
    std::vector<std::string> shown = Fields();
    shown.push_back(Find("url"));
    shown.push_back(Header("X-Twice"));
    shown.push_back(Header("Content-Length"));
    const std::string out = Run(Show(Call("http_get", {Str(url)})), shown);
    EXPECT_EQ(out, "0\ncalled\nhttp\n0\n0\nhello\n200\n" + url + "\nfirst\n5\n")
        << "the first value of a header sent twice is kept";
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/greeting?x=1");
    EXPECT_TRUE(requests[0].HasHeader("Content-Type: application/json")) << requests[0].headers;
    EXPECT_TRUE(requests[0].HasHeader("x-xbl-contract-version: 1")) << "fixed values carry no line break of their own";
}

TEST_F(HttpBuiltins, OnlyHttpAndHttpsUrlsStartARequest)
{
    LoopbackHttpServer server(Hello);
    const std::string hostPart = server.Url("/").substr(std::string("http://").size());
    const std::vector<std::string> urls = {
        "ftp://" + hostPart, "HTTP://" + hostPart, "Https://" + hostPart, "http:/" + hostPart, "", "127.0.0.1/",
    };
    std::string body;
    for (const std::string& url : urls) {
        body += Show(Call("http_get", {Str(url)}));
        body += Show(Call("http_post_string", {Str(url), Str("x")}));
        body += Show(Call("http_get_file", {Str(url), Str("f.txt")}));
        body += Show(Call("http_request", {Str(url), Str("GET"), Num(-1), Str("")}));
    }
    body += Show(Call("http_get", {Num(5)}));
    std::string expected;
    for (size_t i = 0; i < urls.size() * 4 + 1; ++i) expected += "-1\n";
    EXPECT_EQ(Run(body, Fields()), expected + "called\n") << "no request, no event";
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox.Save() + "/f.txt"));
}

TEST_F(HttpBuiltins, StatusSaysWhetherBytesArrivedWhateverTheHttpStatus)
{
    struct Case {
        std::string path;
        std::string answer;
        std::string shown;  // status, result, http_status
    };
    const Case cases[] = {
        {"/empty", LoopbackHttpServer::Answer(200, ""), "-1\n\n200\n"},
        {"/missing", LoopbackHttpServer::Answer(404, "nope"), "0\nnope\n404\n"},
        {"/created", LoopbackHttpServer::Answer(201, "made"), "0\nmade\n201\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return c.answer; });
        const std::string out = Run(Do("http_get", {Str(server.Url(c.path))}),
                                    {Find("status"), Find("result"), Find("http_status")});
        EXPECT_EQ(out, "called\nhttp\n" + c.shown);
        EndGame();
    }
}

TEST_F(HttpBuiltins, RequestsThatGetNoAnswerFail)
{
    // A refused send (the transport refuses the URL or the method): 404 at
    // once. A refused connection or one closed without a word: 0.
    LoopbackHttpServer silent([](const LoopbackHttpServer::Request&) { return std::string(); });
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/";
    const std::string body = Do("http_get", {Str("http://bad host/")}) +
                             Do("http_request", {Str(silent.Url("/")), Str("BAD METHOD"), Num(-1), Str("x")}) +
                             Do("http_get", {Str(closed)}) + Do("http_post_string", {Str(silent.Url("/p")), Str("b")});
    const std::string out = Run(body, {Find("id"), Find("status"), Find("result"), Find("http_status")});
    for (const char* expected : {"http\n0\n-1\n\n404\n", "http\n1\n-1\n\n404\n", "http\n2\n-1\n\n0\n",
                                 "http\n3\n-1\n\n0\n"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
    // Each says why before its event: the refused ones in our words, the
    // others in the transport's.
    for (const char* expected : {"HTTP request 0 failed: the transport refused to send it\nhttp\n0\n",
                                 "HTTP request 1 failed: the transport refused to send it\nhttp\n1\n"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
    for (const std::string id : {"2", "3"}) {
        const size_t line = out.find("HTTP request " + id + " failed: ");
        EXPECT_LT(line, out.find("http\n" + id + "\n")) << out;
    }
    ASSERT_EQ(silent.Requests().size(), 1u) << "the refused method never reached the server";
    EXPECT_EQ(silent.Requests()[0].method, "POST");
    EXPECT_EQ(silent.Requests()[0].body, "b");
}

TEST_F(HttpBuiltins, WithoutATransportEveryRequestFailsAtOnce)
{
    // The default transport of a program that installs none sends nothing.
    Http_InstallService(nullptr);
    LoopbackHttpServer server(Hello);
    const std::string out = Run(Show(Call("http_get", {Str(server.Url("/"))})), Fields());
    EXPECT_EQ(out, "0\ncalled\nHTTP request 0 failed: the transport refused to send it\nhttp\n0\n-1\n\n404\n");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpBuiltins, TwoRequestsGetConsecutiveIds)
{
    LoopbackHttpServer server(Hello);
    const std::string body = Show(Call("http_get", {Str(server.Url("/a"))})) +
                             Show(Call("http_get", {Str(server.Url("/b"))}));
    const std::string out = Run(body, {Find("id")});
    EXPECT_EQ(out.substr(0, 11), "0\n1\ncalled\n");
    EXPECT_NE(out.find("http\n0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("http\n1\n"), std::string::npos) << out;
}

TEST_F(HttpBuiltins, RedirectsKeepTheFinalResponsesHeaders)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        if (r.target == "/start")
            return std::string("HTTP/1.1 302 Found\r\nLocation: /final\r\nX-Hop: 1\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n");
        return LoopbackHttpServer::Answer(200, "arrived", "X-Final: yes\r\n");
    });
    const std::string out = Run(Do("http_get", {Str(server.Url("/start"))}),
                                {Find("result"), Find("http_status"), Header("X-Final"), Header("X-Hop")});
    EXPECT_EQ(out, "called\nhttp\narrived\n200\nyes\nundefined\n");
}

// http_request: the script's headers, the body as text, from a buffer, or
// the answer into a buffer.
TEST_F(HttpBuiltins, RequestSendsTheMapsHeadersAndTheBody)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        return LoopbackHttpServer::Answer(200, r.method + ":" + r.body);
    });
    const std::string headers = Call("ds_map_create") + SetLocal("m") +
                                Do("ds_map_add", {Local("m"), Str("X-One"), Str("1")}) +
                                Do("ds_map_add", {Local("m"), Str("X-Num"), Num(7)}) +
                                Do("ds_map_add", {Local("m"), Num(3), Str("three")});
    const std::string body = headers + Do("http_request", {Str(server.Url("/t")), Str("PUT"), Local("m"), Str("abc")});
    EXPECT_EQ(Run(body, {Find("status"), Find("result")}), "called\nhttp\n0\nPUT:abc\n");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].HasHeader("X-One: 1")) << requests[0].headers;
    EXPECT_EQ(requests[0].headers.find("X-Num"), std::string::npos) << "entries that are not texts are left out";
    EXPECT_EQ(requests[0].headers.find("three"), std::string::npos);
    EXPECT_EQ(requests[0].headers.find("x-xbl"), std::string::npos) << "no fixed header set here";
}

// The header text is one walk over the map in its order: keys equal within
// the precision and a NaN key neither loop nor hide the headers after them.
TEST_F(HttpBuiltins, EveryHeaderOfTheMapIsSentWhateverTheOtherKeys)
{
    struct Case {
        const char* what;
        double precision;
        std::vector<double> keys;
    };
    const Case cases[] = {
        {"0.3 and 0.1 + 0.2", 1e-08, {0.3, 0.1 + 0.2}},
        {"1 and 2 at precision 1", 1, {1, 2}},
        {"NaN", 1e-08, {std::nan("")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server(Hello);
        std::string body = Do("ds_set_precision", {Num(c.precision)}) + Call("ds_map_create") + SetLocal("m");
        for (double key : c.keys) body += Do("ds_map_add", {Local("m"), Num(key), Str("number")});
        for (int i = 0; i < 20; ++i)
            body += Do("ds_map_add", {Local("m"), Str("X-H" + std::to_string(i)), Str(std::to_string(i))});
        body += Do("http_request", {Str(server.Url("/h")), Str("GET"), Local("m"), Str("")}) +
                Do("ds_set_precision", {Num(1e-08)});
        EXPECT_EQ(Run(body, {Find("result")}), "called\nhttp\nhello\n");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        for (int i = 0; i < 20; ++i) {
            const std::string header = "X-H" + std::to_string(i) + ": " + std::to_string(i);
            EXPECT_TRUE(requests[0].HasHeader(header)) << header << " in\n" << requests[0].headers;
        }
        EndGame();
    }
}

// The event's map and the response-header map are freed after the event
// only while their slots still hold them: maps the event's code made in
// slots it emptied stay.
TEST_F(HttpBuiltins, MapsTheEventMadeInFreedSlotsOutliveIt)
{
    LoopbackHttpServer server(Hello);
    const std::string event =
        Find("response_headers") + SetLocal("h") + Do("ds_map_destroy", {Local("h")}) +
        Do("ds_map_destroy", {"push.b.v self.async_load\n"}) + Call("ds_map_create") + "pop.v.v self.a\n" +
        Call("ds_map_create") + "pop.v.v self.b\n" + Do("ds_map_add", {"push.v self.a\n", Str("mine"), Str("a")}) +
        Do("ds_map_add", {"push.v self.b\n", Str("mine"), Str("b")}) +
        machine_game::Show("push.v self.a\n") + machine_game::Show("push.v self.b\n");
    const std::string game = "object o\nevent 7 62 h\nroom r0 speed 1000\ninstance 0 0 0 code body\nroomorder 0\n"
                             "code body\n" +
                             Do("http_get", {Str(server.Url("/"))}) + "exit.i\nend\ncode h\n" + event +
                             "exit.i\nend\n";
    const std::string out = RunUntilAnswered(game);
    const size_t split = out.find('\n');
    ASSERT_NE(split, std::string::npos) << out;
    const int32_t a = std::stoi(out.substr(0, split));
    const int32_t b = std::stoi(out.substr(split + 1));
    for (const auto& [index, value] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
        SCOPED_TRACE(value);
        CDS_Map* map = DsMap_Get(index);
        ASSERT_NE(map, nullptr);
        RValue key = RValue_Undefined();
        ZVCreateString(&key, "mine");
        ASSERT_NE(map->FindElement(&key), nullptr);
        EXPECT_STREQ(map->FindElement(&key)->m_value.pRefString->Text(), value);
        RValue_Release(&key);
    }
}

TEST_F(HttpBuiltins, PoorlyFormedHeadersAreDroppedAndTheRequestStillGoes)
{
    LoopbackHttpServer server(Hello);
    const std::string body = Call("ds_map_create") + SetLocal("m") +
                             Do("ds_map_add", {Local("m"), Str("X-Good"), Str("1")}) +
                             Do("ds_map_add", {Local("m"), Str("X-Bad"), Str("a: b")}) +
                             Do("http_request", {Str(server.Url("/h")), Str("GET"), Local("m"), Str("")}) +
                             // a number that names no map: no headers, no message
                             Do("http_request", {Str(server.Url("/n")), Str("GET"), Num(99), Str("")});
    const std::string out = Run(body, {Find("result")});
    EXPECT_EQ(out, "Problem setting headers for http request - poorly formed input\ncalled\nhttp\nhello\nhttp\nhello\n");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.headers.find("X-Good"), std::string::npos) << r.headers;
        EXPECT_EQ(r.headers.find("X-Bad"), std::string::npos) << r.headers;
    }
}

TEST_F(HttpBuiltins, AnswerGoesIntoABufferAtPositionZero)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        return LoopbackHttpServer::Answer(200, r.body.empty() ? "0123456789" : "got " + r.body);
    });
    // Buffer 0: a 4-byte fixed buffer at position 0 takes the answer and
    // grows. Buffer 1 holds "payload" (position 8): its text is the body.
    const std::string body = Call("buffer_create", {Num(4), Num(0), Num(1)}) + SetLocal("a") +
                             Call("buffer_create", {Num(16), Num(0), Num(1)}) + SetLocal("b") +
                             Do("buffer_write", {Local("b"), Num(11), Str("payload")}) +
                             Show(Call("http_request", {Str(server.Url("/buf")), Str("GET"), Num(-1), Local("a")})) +
                             Show(Call("http_request", {Str(server.Url("/txt")), Str("POST"), Num(-1), Local("b")}));
    const std::string out = Run(body, {Find("id"), Find("result"), Find("status"), Find("contentLength"),
                                       Find("sizeDownloaded")});
    EXPECT_NE(out.find("http\n0\n10\n0\n10\n10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("http\n1\ngot payload\n0\nundefined\nundefined\n"), std::string::npos) << out;
    IBuffer* buffer = Buffer_Get(0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_Position, 10);
    ASSERT_GE(buffer->m_Size, 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->GetData()), 10), "0123456789");
}

TEST_F(HttpBuiltins, AnEmptyTextBodyIsATextBodyAndLeavesBufferZeroAlone)
{
    // The empty text is not the number 0: buffer 0 neither receives the
    // answer (at position 0) nor lends its text as the body (past it).
    struct Case {
        const char* method;
        std::string buffer;  // makes buffer 0
        int32_t position;
        std::string bytes;   // its first bytes, before and after
    };
    const Case cases[] = {
        {"GET", Call("buffer_create", {Num(4), Num(0), Num(1)}) + SetLocal("a"), 0, std::string(4, '\0')},
        {"POST",
         Call("buffer_create", {Num(8), Num(0), Num(1)}) + SetLocal("a") +
             Do("buffer_write", {Local("a"), Num(11), Str("secret")}),
         7, std::string("secret\0\0", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
            return LoopbackHttpServer::Answer(200, r.method + ":" + r.body + ".");
        });
        const std::string body =
            c.buffer + Do("http_request", {Str(server.Url("/e")), Str(c.method), Num(-1), Str("")});
        EXPECT_EQ(Run(body, {Find("status"), Find("result"), Find("sizeDownloaded")}),
                  "called\nhttp\n0\n" + std::string(c.method) + ":.\nundefined\n")
            << "a text answer";
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].body, "");
        IBuffer* buffer = Buffer_Get(0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->m_Size, static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(buffer->m_Position, c.position);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->GetData()), c.bytes.size()), c.bytes);
        EndGame();
    }
}

TEST_F(HttpBuiltins, ABufferDeletedWhilePendingIsNeverWritten)
{
    LoopbackHttpServer server(Hello);
    // The request's buffer is deleted and a new one takes its slot before
    // the answer is delivered; a number naming no buffer gets a text answer.
    const std::string body = Call("buffer_create", {Num(8), Num(0), Num(1)}) + SetLocal("a") +
                             Do("http_request", {Str(server.Url("/x")), Str("GET"), Num(-1), Local("a")}) +
                             Do("buffer_delete", {Local("a")}) +
                             Call("buffer_create", {Num(8), Num(0), Num(1)}) + SetLocal("c") +
                             Do("http_request", {Str(server.Url("/y")), Str("GET"), Num(-1), Num(7)});
    const std::string out = Run(body, {Find("id"), Find("result"), Find("status")});
    EXPECT_NE(out.find("http\n0\n-1\n-1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("http\n1\nhello\n0\n"), std::string::npos) << out;
    IBuffer* replacement = Buffer_Get(0);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement->m_Position, 0);
    EXPECT_EQ(replacement->m_Size, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(replacement->GetData()), 8), std::string(8, '\0'));
}

TEST_F(HttpBuiltins, GetFileWritesTheAnswerIntoTheSaveArea)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Answer(200, std::string("bin\0ary", 7));
    });
    const std::string out = Run(Do("http_get_file", {Str(server.Url("/f")), Str("downloads/sub/file.bin")}),
                                {Find("status"), Find("result"), Find("http_status")});
    const std::string path = sandbox.Save() + "/downloads/sub/file.bin";
    EXPECT_EQ(out, "called\nhttp\n0\n" + path + "\n200\n") << "the result is the full save-area path";
    EXPECT_EQ(StorageSandbox::Read(path), std::string("bin\0ary", 7));
}

TEST_F(HttpBuiltins, GetFileWithoutAnAnswerLeavesTheFileAlone)
{
    // A refused send and a refused connection bring no answer: the old file
    // stays and the status is -1. An empty answer is written as it is.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Answer(200, ""); });
    StorageSandbox::Write(sandbox.Save() + "/a.txt", "old a");
    StorageSandbox::Write(sandbox.Save() + "/b.txt", "old b");
    StorageSandbox::Write(sandbox.Save() + "/c.txt", "old c");
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/";
    const std::string body = Do("http_get_file", {Str("http://bad host/"), Str("a.txt")}) +
                             Do("http_get_file", {Str(closed), Str("b.txt")}) +
                             Do("http_get_file", {Str(server.Url("/empty")), Str("c.txt")});
    const std::string out = Run(body, {Find("id"), Find("status"), Find("http_status")});
    EXPECT_NE(out.find("http\n0\n-1\n404\n"), std::string::npos) << out;
    EXPECT_NE(out.find("http\n1\n-1\n0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("http\n2\n0\n200\n"), std::string::npos) << out;
    EXPECT_EQ(StorageSandbox::Read(sandbox.Save() + "/a.txt"), "old a");
    EXPECT_EQ(StorageSandbox::Read(sandbox.Save() + "/b.txt"), "old b");
    EXPECT_EQ(StorageSandbox::Read(sandbox.Save() + "/c.txt"), "");
}

// Answers past the in-memory limit (64 MB: announced, or sent without end)
// and one that never comes (idle for 0.3 s, from the command line) fail
// their requests as a failed transfer does: status -1, http_status 0, no
// bytes. The console says why; the endless answer was read no further than
// the limit. The answers past the limit stream in a game of the default idle
// time: a loaded machine may stall them for longer than 0.3 s.
TEST_F(HttpBuiltins, AnswersPastTheLimitOrNeverComingFailTheirRequests)
{
    LoopbackHttpServer server([](LoopbackHttpServer::Connection& c, const LoopbackHttpServer::Request& r) {
        if (r.target == "/huge")
            LoopbackHttpServer::HugeBody(c, 1ull << 30);
        else if (r.target == "/endless")
            LoopbackHttpServer::EndlessChunks(c);
        else
            c.Hold();
    });
    const std::vector<std::string> shown = {Find("id"), Find("status"), Find("http_status"), Find("result")};
    const std::string past =
        Run(Do("http_get", {Str(server.Url("/huge"))}) + Do("http_get", {Str(server.Url("/endless"))}), shown);
    EndGame();
    const std::string never =
        Run(Do("http_post_string", {Str(server.Url("/silent")), Str("x")}), shown, "-httptimeout 0.3");
    for (const char* id : {"0", "1"})
        EXPECT_NE(past.find(std::string("http\n") + id + "\n-1\n0\n\n"), std::string::npos) << id << past;
    EXPECT_NE(past.find("HTTP request 0 failed: its answer is above the limit of 67108864 bytes\n"), std::string::npos)
        << past;
    EXPECT_NE(past.find("HTTP request 1 failed: its answer is above the limit of 67108864 bytes\n"), std::string::npos)
        << past;
    EXPECT_NE(never.find("http\n2\n-1\n0\n\n"), std::string::npos) << never;
    EXPECT_NE(never.find("HTTP request 2 failed: nothing arrived for 300 ms\n"), std::string::npos) << never;
    EXPECT_GE(server.BytesStreamed("/endless"), 64ull << 20);
    EXPECT_LT(server.BytesStreamed("/endless"), 96ull << 20);
}

// http_get_file writes its answer into a new file beside the named one as it
// arrives, which takes the old one's place once whole: an answer larger than
// one kept in memory may be arrives whole; one that stops half way (idle for
// 0.3 s) fails and leaves the old file as it was, with no part file beside.
// The large answer streams in a game of the default idle time: a loaded
// machine may stall it for longer than 0.3 s.
TEST_F(HttpBuiltins, GetFileWritesItsAnswerAsItArrives)
{
    const size_t size = static_cast<size_t>(kHttpMaxAnswerInMemory) + 4096;
    std::string big;
    big.reserve(size + 23);
    while (big.size() < size) big += "abcdefghijklmnopqrstuvw";
    big.resize(size);
    LoopbackHttpServer server([&big](LoopbackHttpServer::Connection& c, const LoopbackHttpServer::Request& r) {
        if (r.target == "/big") {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n");
            for (size_t at = 0; at < big.size(); at += 1 << 20)
                if (!c.Send(big.substr(at, 1 << 20))) return;
        } else {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(1000, 'h'));
            c.Hold();
        }
    });
    StorageSandbox::Write(sandbox.Save() + "/kept.txt", "old");
    const std::vector<std::string> shown = {Find("id"), Find("status"), Find("http_status")};
    const std::string whole = Run(Do("http_get_file", {Str(server.Url("/big")), Str("dl/big.bin")}), shown);
    EndGame();
    const std::string half =
        Run(Do("http_get_file", {Str(server.Url("/half")), Str("kept.txt")}), shown, "-httptimeout 0.3");
    EXPECT_NE(whole.find("http\n0\n0\n200\n"), std::string::npos) << whole;
    EXPECT_NE(half.find("http\n1\n-1\n0\n"), std::string::npos) << half;
    EXPECT_NE(half.find("HTTP request 1 failed: nothing arrived for 300 ms\n"), std::string::npos) << half;
    std::ifstream in(sandbox.Save() + "/dl/big.bin", std::ios::binary | std::ios::ate);
    std::string got(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_TRUE(got == big) << "the download arrived whole (" << got.size() << " bytes)";
    EXPECT_EQ(StorageSandbox::Read(sandbox.Save() + "/kept.txt"), "old");
    // A new file is named after the old one: ".kept.txt.XXXXXX".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.Save())) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind(".kept.txt.", 0), 0u) << name;
        EXPECT_NE(name.rfind(".big.bin.", 0), 0u) << name;
    }
}

TEST_F(HttpBuiltins, GetFileOutsideTheSaveAreaStartsNothing)
{
    LoopbackHttpServer server(Hello);
    const std::string out = Run(Show(Call("http_get_file", {Str(server.Url("/f")), Str("../../escape.txt")})),
                                Fields());
    EXPECT_EQ(out, "-1\ncalled\n");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpBuiltins, AGameThatEndsWhileARequestIsPendingGetsNoEvent)
{
    // The server answers only once the game has ended.
    std::atomic<bool> release{false};
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        while (!release.load()) std::this_thread::yield();
        return LoopbackHttpServer::Answer(200, "late");
    });
    // The first game starts the request; the second, started after the
    // first has ended, starts none and has the same HTTP event.
    auto write = [&](const std::string& name, const std::string& body) {
        const std::string game = "object o\nevent 7 62 h\nroom r0 speed 1000\ninstance 0 0 0 code body\n"
                                 "roomorder 0\ncode body\n" +
                                 body + "exit.i\nend\ncode h\n" + Show(Str("http")) + "exit.i\nend\n";
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(gamedata::BuildFromDescription(game, &bytes, &error)) << error;
        const std::string path = sandbox.Bundle() + "/" + name;
        StorageSandbox::Write(path, std::string(bytes.begin(), bytes.end()));
        return "-game \"" + path + "\"";
    };
    const std::string first = write("first.win", Do("http_get", {Str(server.Url("/late"))}));
    const std::string second = write("second.win", "");
    CommandLine_SetText(first.c_str());
    g_RunnerState = RUNNER_STATE_START;
    int exitCode = 0;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Runner_StateMachine(&exitCode));
    EndGame();
    release = true;
    g_HttpRequests.WaitForIdle();
    CommandLine_SetText(second.c_str());
    g_RunnerState = RUNNER_STATE_START;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Runner_StateMachine(&exitCode));
    EXPECT_EQ(g_AsyncRequests.head, nullptr) << "the abandoned request went once it was complete";
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(console.Text().find("http\n"), std::string::npos) << console.Text();
}

// A body is its text up to the limit: one of exactly 4 MB goes whole, a
// longer one is cut to its first 4 MB, whichever builtin sends it.
TEST_F(HttpBuiltins, BodiesGoWholeUpToTheLimitAndAreCutThere)
{
    static_assert(kHttpMaxBody == 0x400000);
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        return LoopbackHttpServer::Answer(200, std::to_string(r.body.size()));
    });
    const std::string whole = Call("string_repeat", {Str("0123456789abcdef"), Num(0x40000)});
    const std::string longer = whole + Str("tail") + "add.v.v\n";
    const std::string body = Do("http_post_string", {Str(server.Url("/whole")), whole}) +
                             Do("http_post_string", {Str(server.Url("/longer")), longer}) +
                             Do("http_request", {Str(server.Url("/request")), Str("PUT"), Num(-1), longer});
    const std::string out = Run(body, {Find("result")});
    EXPECT_EQ(out, "called\nhttp\n4194304\nhttp\n4194304\nhttp\n4194304\n");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    std::string expected;
    for (int i = 0; i < 0x40000; ++i) expected += "0123456789abcdef";
    for (const auto& r : requests) {
        SCOPED_TRACE(r.target);
        EXPECT_TRUE(r.HasHeader("Content-Length: 4194304")) << r.headers;
        EXPECT_TRUE(r.body == expected) << "the first 4 MB, in order";
    }
}

// An answer without a body leaves the buffer at position 0; a large one
// arrives whole and in order.
TEST_F(HttpBuiltins, AnswersIntoABufferEmptyOrLarge)
{
    std::string large(9 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7 + i / 65536) % 251);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) {
        return LoopbackHttpServer::Answer(200, r.target == "/large" ? large : "");
    });
    const std::string body = Call("buffer_create", {Num(16), Num(1), Num(1)}) + SetLocal("a") +
                             Call("buffer_create", {Num(16), Num(1), Num(1)}) + SetLocal("b") +
                             Do("http_request", {Str(server.Url("/empty")), Str("GET"), Num(-1), Local("a")}) +
                             Do("http_request", {Str(server.Url("/large")), Str("GET"), Num(-1), Local("b")});
    const std::string out = Run(body, {Find("id"), Find("result"), Find("sizeDownloaded"), Find("http_status")});
    EXPECT_NE(out.find("http\n0\n0\n0\n200\n"), std::string::npos) << out;
    EXPECT_NE(out.find("http\n1\n" + std::to_string(large.size()) + "\n" + std::to_string(large.size()) + "\n200\n"),
              std::string::npos)
        << out;
    IBuffer* empty = Buffer_Get(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_Position, 0);
    EXPECT_EQ(empty->m_Size, 16);
    IBuffer* got = Buffer_Get(1);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->m_Position, static_cast<int32_t>(large.size()));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(got->GetData()), large.size()) == large);
}

// The largest answer kept in memory reaches its event whole, as a text or
// into a buffer, and the frame that delivers it makes no copy of it: the
// text was made where the answer arrived and the event's "result" is that
// text itself; the buffer takes the answer's memory as its own.
class HttpLargeAnswer : public HttpBuiltins {
protected:
    void Deliver(bool intoBuffer)
    {
        std::string large((64u << 20) - 4096, '\0');
        for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
        LoopbackHttpServer server(
            [&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Answer(200, large); });
        const std::string result = Find("result");
        const std::string url = Str(server.Url("/large"));
        // A buffer's event shows its position; the buffer is read here.
        const std::string request =
            intoBuffer
                ? Do("http_request", {url, Str("GET"), Num(-1), Call("buffer_create", {Num(16), Num(1), Num(1)})})
                : Do("http_get", {url});
        const std::string shown =
            intoBuffer ? Show(result)
                       : Show(Call("string_length", {result})) + Show(Call("string_copy", {result, Num(1), Num(8)})) +
                             Show(Call("string_copy", {result, Num(static_cast<double>(large.size()) - 7), Num(8)}));
        const std::string game = "object o\nevent 7 62 h\nroom r0 speed 1000\ninstance 0 0 0 code body\nroomorder 0\n"
                                 "code body\n" +
                                 request + "exit.i\nend\ncode h\n" + shown + "exit.i\nend\n";
        const size_t seen = console.Lines().size();
        machine_game::StartGame(sandbox, game, "");
        int exitCode = 0;
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(Runner_StateMachine(&exitCode));
        g_HttpRequests.WaitForIdle();
        HeapPeak heap;
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(Runner_StateMachine(&exitCode));
        const int64_t delivering = heap.Bytes();
        ASSERT_EQ(g_AsyncRequests.head, nullptr) << "the answer was delivered";
        const std::string lines = machine_game::WithoutStartupLines(console.Lines(), seen);
        if (intoBuffer) {
            EXPECT_EQ(lines, std::to_string(large.size()) + "\n");
            IBuffer* got = Buffer_Get(0);
            ASSERT_NE(got, nullptr);
            ASSERT_EQ(got->m_Size, static_cast<int32_t>(large.size()));
            EXPECT_EQ(got->m_Position, got->m_Size);
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(got->GetData()), large.size()) == large);
        } else {
            EXPECT_EQ(lines, std::to_string(large.size()) + "\n" + large.substr(0, 8) + "\n" +
                                 large.substr(large.size() - 8) + "\n");
        }
        if (heap.Counting()) {
            EXPECT_LT(delivering, int64_t{1} << 20) << "the delivering frame copied the answer";
        }
    }
};

TEST_F(HttpLargeAnswer, ReachesItsTextEventWithoutACopyInTheFrame)
{
    Deliver(false);
}

TEST_F(HttpLargeAnswer, ReachesItsBufferWithoutACopyInTheFrame)
{
    Deliver(true);
}

// http_get and http_post_string send the six fixed headers in their order,
// each value as it is, without a line break of its own.
TEST_F(HttpBuiltins, TheFixedHeadersGoInTheirOrder)
{
    LoopbackHttpServer server(Hello);
    const std::string body = Do("http_get", {Str(server.Url("/get"))}) +
                             Do("http_post_string", {Str(server.Url("/post")), Str("x")});
    Run(body, {Find("result")});
    const std::vector<std::string> fixed = {
        "x-xbl-device-type: Xbox360", "x-xbl-client-type: Console",  "x-xbl-client-version: 1.0",
        "User-Agent: ATG_IXHR2_HTTP", "Content-Type: application/json", "x-xbl-contract-version: 1",
    };
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        SCOPED_TRACE(r.method);
        std::vector<std::string> sent;
        for (size_t at = 0; at < r.headers.size();) {
            const size_t end = r.headers.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            const std::string line = r.headers.substr(at, end - at);
            at = end + 2;
            for (const std::string& f : fixed)
                if (line.compare(0, f.find(':') + 1, f, 0, f.find(':') + 1) == 0) sent.push_back(line);
        }
        EXPECT_EQ(sent, fixed) << r.headers;
    }
}

// A key or value of the header map that holds a line break, or a key that
// is no header name, refuses the whole request before anything is sent: a
// game's map cannot add header lines of its own.
TEST_F(HttpBuiltins, HeadersThatBreakLinesOrNameNothingRefuseTheRequest)
{
    LoopbackHttpServer server(Hello);
    const std::pair<const char*, const char*> headers[] = {
        {"X-Evil", "1\r\nX-Injected: yes"},
        {"X-Evil", "1\nX-Injected"},
        {"X-Evil", "1\rX"},
        {"X-Evil\r\nX-Injected", "yes"},
        {"Bad Name", "1"},
    };
    std::string body;
    for (const auto& [key, value] : headers) {
        body += Call("ds_map_create") + SetLocal("m") + Do("ds_map_add", {Local("m"), Str(key), Str(value)}) +
                Do("http_request", {Str(server.Url("/h")), Str("GET"), Local("m"), Str("")}) +
                Do("http_request", {Str(server.Url("/h")), Str("POST"), Local("m"), Num(-1)});
    }
    const std::string out = Run(body, {Find("http_status"), Find("result")});
    // Newest first; each says why it failed: a line break inside the map's
    // texts, or a name the transport refuses.
    std::string expected = "called\n";
    for (size_t id = 2 * std::size(headers); id-- > 0;)
        expected += "HTTP request " + std::to_string(id) + " failed: " +
                    (id < 8 ? "a header of its map holds a line break" : "the transport refused to send it") +
                    "\nhttp\n404\n\n";
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpHeaderText, ParsesOnlyWellFormedLines)
{
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> headers;
        bool message;
    };
    const Case cases[] = {
        {"", {}, false},
        {"A: b\r\n", {{"A", "b"}}, false},
        {"A: b\r\nLong-Name: some value\r\n", {{"A", "b"}, {"Long-Name", "some value"}}, false},
        {"A: \r\n", {{"A", ""}}, false},
        {"A: b", {}, true},
        {"A: b: c\r\n", {}, true},
        {"Ab\r\nC: d\r\n", {}, true},
        {"A: b\r\nC\r\n", {}, true},
        {"A:b\r\n", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConsoleCapture console;
        const auto headers = HTTP_ParseHeaderText(c.text);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& h : headers) got.emplace_back(h.name, h.value);
        EXPECT_EQ(got, c.headers);
        EXPECT_EQ(console.Text(), c.message ? "Problem setting headers for http request - poorly formed input\n" : "");
    }
}

TEST(HttpLaunch, LaunchURLGoesToTheShellsLauncher)
{
    Shell_ClearLaunchedURLs();
    LaunchURL("https://example.invalid/page?a=1&b=$(x)");
    LaunchURL("mailto:someone@example.invalid");
    EXPECT_EQ(Shell_LaunchedURLs(),
              (std::vector<std::string>{"https://example.invalid/page?a=1&b=$(x)", "mailto:someone@example.invalid"}));
    Shell_ClearLaunchedURLs();
}

} // namespace

} // namespace http_builtins_test
