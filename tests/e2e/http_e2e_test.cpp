// HTTP end to end: a game run by the real Orvane asks a server of the test's
// own on 127.0.0.1 for a text, posts one, and downloads a file; each answer
// arrives as the HTTP asynchronous event, whose map the game's code reads.
// The game ends once the three answers have arrived.

#include <fstream>
#include <sstream>

#include "e2e_support.h"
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

}  // namespace

} // namespace http_e2e_test
