// Backgrounds loaded from http:// URLs by a running game, against a server
// of the test's own on 127.0.0.1: the index comes back at once, the
// background stays empty until the "Image Loaded" event (other 60), whose
// map names the background, and a failed reply leaves it empty.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/data/http_builtins.h"
#include "runner/graphics/png_write.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/http_game.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/storage_sandbox.h"

namespace resource_background_url_test {

namespace {

using namespace general;

using machine_game::Find;
using machine_game::Show;

class BackgroundUrls : public HttpGameTest {
protected:
    // The bytes of a w x h PNG file of opaque red.
    std::string PngBytes(int32_t w, int32_t h)
    {
        std::vector<uint8_t> pixels;
        for (int32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
        EXPECT_TRUE(write_png_file("made.png", pixels.data(), w, h));
        const std::string bytes = StorageSandbox::Read(sandbox.Save() + "/made.png");
        std::filesystem::remove(sandbox.Save() + "/made.png");
        return bytes;
    }

    // Starts a game whose instance runs `body` as its creation code; its
    // "Image Loaded" event shows "image", the map's id, status, http_status
    // and filename, and the width of the background it names. Runs until
    // every request was answered and delivered; the console's lines after
    // the start-up.
    std::string Run(const std::string& body)
    {
        const std::string event = Show(Str("image")) + Show(Find("id")) + Show(Find("status")) +
                                  Show(Find("http_status")) + Show(Find("filename")) +
                                  Show(Call("background_get_width", {Find("id")}));
        const std::string game = "object o\nevent 7 60 h\nroom r0 speed 1000\ninstance 0 0 0 code body\n"
                                 "roomorder 0\n"
                                 "code body\n" +
                                 body + "exit.i\nend\ncode h\n" + event + "exit.i\nend\n";
        return RunUntilAnswered(game);
    }
};

TEST_F(BackgroundUrls, AddAnswersAtOnceAndTheEventFillsTheBackground)
{
    const std::string png = PngBytes(3, 2);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Answer(200, png); });
    const std::string url = server.Url("/pic.png");
    const std::string out = Run(Show(Call("background_add", {Str(url), Bool(false), Bool(false)})) +
                                Show(Call("background_get_width", {Int32(0)})));
    EXPECT_EQ(out, "0\n0\nimage\n0\n0\n200\n" + url + "\n3\n");
}

TEST_F(BackgroundUrls, AFailedReplyLeavesTheBackgroundEmpty)
{
    LoopbackHttpServer server(
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Answer(404, "nope"); });
    const std::string url = server.Url("/missing.png");
    const std::string out = Run(Show(Call("background_add", {Str(url), Bool(false), Bool(false)})));
    EXPECT_EQ(out, "0\nimage\n0\n0\n404\n" + url + "\n0\n") << "bytes arrived: status 0";
}

TEST_F(BackgroundUrls, ReplaceAnswersFalseButLoadsWhenTheReplyArrives)
{
    const std::string png = PngBytes(5, 4);
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Answer(200, png); });
    const std::string url = server.Url("/other.png");
    const std::string out =
        Run(Do("background_create_colour", {Int32(1), Int32(1), Int32(0)}) +
            Show(Call("background_replace", {Int32(0), Str(url), Bool(false), Bool(false)})) +
            Show(Call("background_get_width", {Int32(0)})));
    EXPECT_EQ(out, "0\n1\nimage\n0\n0\n200\n" + url + "\n5\n");
}

} // namespace

} // namespace resource_background_url_test
