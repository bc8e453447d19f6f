// HTTP end to end: a game run by the real Orvane asks a server of the test's
// own on 127.0.0.1 for a text, posts one, and downloads a file; each answer
// arrives as the HTTP asynchronous event, whose map the game's code reads.
// The game ends once the three answers have arrived.

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "e2e_support.h"
#include "platform/storage/storage.h"
#include "runner/http/http_wait_pool.h"
#include "tests/support/loopback_http_server.h"

namespace http_e2e_test {

namespace {

using namespace e2e;

std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
std::string Fn(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Do(const std::string& value) { return value + "popz.v\n"; }
std::string Field(const std::string& key) { return Fn("ds_map_find_value", {"push.b.v self.async_load\n", Text(key)}); }

TEST_F(Orvane, HttpAnswersArriveAsEvents)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        if (r.method == "POST") return LoopbackHttpServer::Answer(200, "posted " + r.body);
        if (r.target == "/file") return LoopbackHttpServer::Answer(200, "file body");
        return LoopbackHttpServer::Answer(200, "hello", "X-Served-By: loopback\r\n");
    });
    const std::string create = Do(Fn("http_get", {Text(server.Url("/text"))})) +
                               Do(Fn("http_post_string", {Text(server.Url("/post")), Text("abc")})) +
                               Do(Fn("http_get_file", {Text(server.Url("/file")), Text("dl/got.txt")})) +
                               "push.d 0\nconv.d.v\npop.v.v self.n\n";
    // Each event shows its id, status, result and http status; the third
    // one ends the game.
    const std::string event = Say("event") + Show(Field("id")) + Show(Field("status")) + Show(Field("result")) +
                              Show(Field("http_status")) +
                              "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n"
                              "push.v self.n\npush.i.e 3\nset.i.v eq\nbf out\n" +
                              Call("game_end") + "out:\n";
    const std::string game = "object o\nevent 0 0 create\nevent 7 62 http\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("create", create) + Code("http", event);
    const RunResult r = Play(game);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("event\n0\n0\nhello\n200\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("event\n1\n0\nposted abc\n200\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("event\n2\n0\n"), std::string::npos) << r.console;
    bool found = false;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
        if (entry.path().filename() != "got.txt") continue;
        found = true;
        std::ifstream in(entry.path());
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(content.str(), "file body");
        EXPECT_EQ(entry.path().parent_path().filename(), "dl");
    }
    EXPECT_TRUE(found) << "the file lands in the save area";
    EXPECT_EQ(server.Requests().size(), 3u);
}

// Answers the runner will not hold, or wait for, for ever: a body announced
// at 1 GB and one that never ends fail at the in-memory limit (64 MB), a
// server that never answers fails at the idle time (3 s here, from
// -httptimeout: longer than a loaded machine stalls the big download), a
// download larger than the in-memory limit arrives whole in its file, and a
// download that stops half way fails and leaves the old file as it was. The
// endless body was read no further than the limit.
TEST_F(Orvane, HttpAnswersPastTheLimitsOrNeverComingFailTheirRequests)
{
    const size_t size = (64u << 20) + 4096;
    std::string big;
    big.reserve(size + 23);
    while (big.size() < size) big += "abcdefghijklmnopqrstuvw";
    big.resize(size);
    LoopbackHttpServer server([&big](LoopbackHttpServer::Connection& c, const LoopbackHttpServer::Request& r) {
        if (r.target == "/huge") {
            LoopbackHttpServer::HugeBody(c, 1ull << 30);
        } else if (r.target == "/endless") {
            LoopbackHttpServer::EndlessChunks(c);
        } else if (r.target == "/big") {
            if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n")) return;
            for (size_t at = 0; at < big.size(); at += 1 << 20)
                if (!c.Send(big.substr(at, 1 << 20))) return;
        } else if (r.target == "/half") {
            if (c.Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(1000, 'h'))) c.Hold();
        } else {
            c.Hold();
        }
    });
    const std::string create =
        "push.s \"kept.txt\"\nconv.s.v\ncall.i file_text_open_write, 1\npop.v.v self.f\n" +
        Do(Fn("file_text_write_string", {"push.v self.f\n", Text("old")})) + Do(Fn("file_text_close", {"push.v self.f\n"})) +
        Do(Fn("http_get", {Text(server.Url("/huge"))})) + Do(Fn("http_get", {Text(server.Url("/endless"))})) +
        Do(Fn("http_get", {Text(server.Url("/silent"))})) +
        Do(Fn("http_get_file", {Text(server.Url("/big")), Text("big.bin")})) +
        Do(Fn("http_get_file", {Text(server.Url("/half")), Text("kept.txt")})) + "push.d 0\nconv.d.v\npop.v.v self.n\n";
    const std::string event = Say("event") + Show(Field("id")) + Show(Field("status")) + Show(Field("http_status")) +
                              "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n"
                              "push.v self.n\npush.i.e 5\nset.i.v eq\nbf out\n" +
                              Call("game_end") + "out:\n";
    const std::string game = "object o\nevent 0 0 create\nevent 7 62 http\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("create", create) + Code("http", event);
    const RunResult r = Play(game, {"-httptimeout", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    for (const char* seen : {"event\n0\n-1\n0\n", "event\n1\n-1\n0\n", "event\n2\n-1\n0\n", "event\n3\n0\n200\n",
                             "event\n4\n-1\n0\n", "HTTP request 0 failed: its answer is above the limit of 67108864 bytes\n",
                             "HTTP request 1 failed: its answer is above the limit of 67108864 bytes\n",
                             "HTTP request 2 failed: nothing arrived for 3000 ms\n",
                             "HTTP request 4 failed: nothing arrived for 3000 ms\n"})
        EXPECT_NE(r.console.find(seen), std::string::npos) << seen << r.console;
    EXPECT_GE(server.BytesStreamed("/endless"), 64ull << 20);
    EXPECT_LT(server.BytesStreamed("/endless"), 96ull << 20);
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind(".kept.txt.", 0), 0u) << "no part file is left: " << name;
        EXPECT_NE(name.rfind(".big.bin.", 0), 0u) << "no part file is left: " << name;
        if (name != "big.bin" && name != "kept.txt") continue;
        ++found;
        std::ifstream in(entry.path(), std::ios::binary | std::ios::ate);
        std::string content(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0);
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        if (name == "kept.txt")
            EXPECT_EQ(content, "old");
        else
            EXPECT_TRUE(content == big) << "the download arrived whole (" << content.size() << " bytes)";
    }
    EXPECT_EQ(found, 2);
}

// A game in JavaScript: `create` runs in its one instance's Create event,
// `event` in its HTTP event (other 62).
std::string JsGame(const std::string& create, const std::string& event)
{
    return "header flags 32768\nobject o\nevent 0 0 c\nevent 7 62 h\nroom r0 speed 1000\ninstance 0 0 0\n"
           "roomorder 0\ncode c js {\n" +
           create + "\n}\ncode h js {\n" + event + "\n}\n";
}

// Two hundred requests started in one frame all get their answers: their
// waits take turns on the pool's threads, so the server never has more of
// them at once than the pool holds. The first answers are held until the
// pool is full, then for two seconds more, in which no further request may
// arrive (one that does ends the hold at once, and the test fails); those
// seconds are the proof's only cost and never a reason to fail.
TEST_F(Orvane, HundredsOfRequestsAtOnceAllArriveTakingTurns)
{
    using Clock = std::chrono::steady_clock;
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        int waiting = 0;  // requests read whose answer is not yet sent
        int most = 0;
        Clock::time_point full{};  // when `waiting` first reached the pool's size
        bool released = false;
    } gate;
    LoopbackHttpServer server([&gate](LoopbackHttpServer::Connection& c, const LoopbackHttpServer::Request& r) {
        {
            std::unique_lock<std::mutex> hold(gate.lock);
            gate.most = std::max(gate.most, ++gate.waiting);
            if (gate.waiting == kHttpWaitThreads && gate.full == Clock::time_point{}) gate.full = Clock::now();
            gate.changed.notify_all();
            if (!gate.released) {
                // The cap only lets a run whose pool could not start all its
                // threads go on (and fail below).
                gate.changed.wait_for(hold, std::chrono::seconds(60),
                                      [&] { return gate.released || gate.full != Clock::time_point{}; });
                gate.changed.wait_until(hold, gate.full + std::chrono::seconds(2),
                                        [&] { return gate.released || gate.waiting > kHttpWaitThreads; });
                gate.released = true;
                gate.changed.notify_all();
            }
            // Counted out before the answer goes: a thread takes its next
            // request only once this one is answered.
            --gate.waiting;
        }
        c.Send(LoopbackHttpServer::Answer(200, r.target));
    });
    const RunResult r = Play(JsGame("global.answers = 0; global.right = 0;\n"
                                    "for (var i = 0; i < 200; i++) http_get(\"" +
                                        server.Url("/r") + "\" + i);",
                                    "global.answers++;\n"
                                    "if (ds_map_find_value(async_load, \"status\") == 0 &&\n"
                                    "    ds_map_find_value(async_load, \"http_status\") == 200 &&\n"
                                    "    ds_map_find_value(async_load, \"result\") == \"/r\" + "
                                    "ds_map_find_value(async_load, \"id\")) global.right++;\n"
                                    "if (global.answers == 200) {\n"
                                    "    show_debug_message(\"right \" + global.right + \" of \" + global.answers);\n"
                                    "    game_end();\n"
                                    "}"));
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_TRUE(HasLine(WithoutKeyboardLines(r.console), "right 200 of 200")) << r.console;
    EXPECT_EQ(r.console.find(" failed: "), std::string::npos) << r.console;
    EXPECT_EQ(server.Requests().size(), 200u);
    std::lock_guard<std::mutex> hold(gate.lock);
    EXPECT_EQ(gate.most, kHttpWaitThreads) << "never more at once than the pool holds, and that many";
}

// A request that fails says why on the debug console before its event: a
// connection refused (in the transport's words, which name the address), a
// URL the transport will not send to, a download whose file cannot be made
// (a file stands where its folder should be).
TEST_F(Orvane, AFailedHttpRequestSaysWhyOnTheConsole)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Answer(200, "x"); });
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/";
    const std::string game =
        WriteDescription("game", JsGame("global.answers = 0;\n"
                                        "http_get(\"" + closed + "\");\n"
                                        "http_get(\"http://bad host/\");\n"
                                        "http_get_file(\"" + server.Url("/f") + "\", \"dl/x.txt\");",
                                        "show_debug_message(\"event \" + ds_map_find_value(async_load, \"id\") + \" \" +\n"
                                        "    ds_map_find_value(async_load, \"status\") + \" \" +\n"
                                        "    ds_map_find_value(async_load, \"http_status\"));\n"
                                        "if (++global.answers == 3) game_end();"));
    Storage_SetGameFile(game.c_str());
    const fs::path save = root / "data" / "orvane" / Storage_GameName();
    fs::create_directories(save);
    std::ofstream(save / "dl") << "a file where the download's folder would be";
    const RunResult r = Run({"-game", game});
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const std::string lines = WithoutKeyboardLines(r.console);
    const std::string refused = From(lines, "HTTP request 0 failed: ");
    EXPECT_NE(refused.substr(0, refused.find('\n')).find("127.0.0.1"), std::string::npos) << lines;
    for (const char* line : {"event 0 -1 0", "HTTP request 1 failed: the transport refused to send it", "event 1 -1 404",
                             "HTTP request 2 failed: its file could not be made in the save area", "event 2 -1 404"})
        EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << lines;
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace

} // namespace http_e2e_test
