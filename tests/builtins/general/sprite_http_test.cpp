// Sprites loaded from URLs by a running game against a server of the test's
// own on 127.0.0.1: sprite_add returns the new index at once, and the Image
// Loaded event (other 60) carries the URL, the index and the statuses once
// the reply has filled the sprite, or left it empty.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/data/http_builtins.h"
#include "runner/graphics/png_write.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/http_game.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/storage_sandbox.h"

namespace sprite_http_test {

namespace {

using namespace general;

using machine_game::Find;
using machine_game::Show;

class SpriteHttp : public HttpGameTest {
protected:
    // Starts a game whose instance runs `body` as its creation code, then
    // "called"; its Image Loaded event shows "loaded" and each of `shown`.
    // Runs until every request has been answered and delivered; what the
    // console received but the start-up's lines.
    std::string Run(const std::string& body, const std::vector<std::string>& shown)
    {
        std::string event = Show(Str("loaded"));
        for (const std::string& s : shown) event += Show(s);
        const std::string game = "object o\nevent 7 60 h\nroom r0 speed 1000\ninstance 0 0 0 code body\n"
                                 "roomorder 0\n"
                                 "code body\n" +
                                 body + Show(Str("called")) + "exit.i\nend\n" + "code h\n" + event + "exit.i\nend\n";
        return RunUntilAnswered(game);
    }

    // A 6 x 2 PNG image.
    std::string Png()
    {
        std::vector<uint32_t> pixels(12, 0xFF336699u);
        EXPECT_TRUE(write_png_file("image.png", reinterpret_cast<const uint8_t*>(pixels.data()), 6, 2));
        return StorageSandbox::Read(sandbox.Save() + "/image.png");
    }
};

std::string AddUrl(const std::string& url)
{
    return Call("sprite_add", {Str(url), Int32(2), Int32(0), Int32(0), Int32(1), Int32(1)});
}

const std::vector<std::string> kShown = {
    Find("id"), Find("status"), Find("http_status"), Find("filename"),
    Call("sprite_get_number", {Find("id")}), Call("sprite_get_width", {Find("id")}),
};

TEST_F(SpriteHttp, AddReturnsTheIndexAtOnceAndTheReplyFillsTheSprite)
{
    const std::string png = Png();
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Answer(200, png); });
    const std::string url = server.Url("/s.png");
    const std::string out = Run(Show(AddUrl(url)) + Show(Call("sprite_get_number", {Int32(0)})), kShown);
    // Empty until the reply: no frames yet.
    EXPECT_EQ(out, "0\n0\ncalled\nloaded\n0\n0\n200\n" + url + "\n2\n3\n");
}

TEST_F(SpriteHttp, FailedRepliesLeaveTheSpriteEmpty)
{
    struct Case {
        std::string answer;
        std::string shown;  // status, http_status, then the frame count and width
        bool decodeMessage;
    };
    const Case cases[] = {
        {LoopbackHttpServer::Answer(404, "nope"), "0\n404\n", false},
        {LoopbackHttpServer::Answer(200, ""), "-1\n200\n", false},
        {LoopbackHttpServer::Answer(200, "not an image"), "0\n200\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return c.answer; });
        const std::string url = server.Url("/x");
        const std::string out = Run(Do("sprite_add", {Str(url), Int32(1), Int32(0), Int32(0), Int32(0), Int32(0)}), kShown);
        const std::string decode = c.decodeMessage ? "Failed to decode data in Sprite_Add " + url + "\n" : "";
        // A PNG that fails to decode also writes the decoder's line.
        EXPECT_NE(out.find("called\n"), std::string::npos);
        EXPECT_NE(out.find("loaded\n0\n" + c.shown + url + "\n0\n1\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Failed to decode data") != std::string::npos, c.decodeMessage) << out;
        if (c.decodeMessage) {
            EXPECT_NE(out.find(decode), std::string::npos) << out;
        }
        EndGame();
    }
}

} // namespace

} // namespace sprite_http_test
