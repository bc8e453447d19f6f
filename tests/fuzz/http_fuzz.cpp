// Feeds arbitrary answers to the HTTP requests of a running game: a stand-in
// transport answers every request with the input's status code, header text
// and body, and the next frame delivers the answer as the game's HTTP event
// (other 62), whose code reads async_load ("result", "http_status", the
// "response_headers" map) and writes the whole map with json_encode. Images
// asked for by URL (sprite_add, background_add) are made from the body.
//
// Input: a selector byte (bits 0-2: which request, see kRequests; bit 3: the
// transfer fails), two bytes of status code (big-endian), then the header
// text up to the first empty line ("\r\n\r\n") and the body after it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/http_transport.h"
#include "runner/data/http_builtins.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

using fuzz_game::CallReal;
using fuzz_game::Do;
using fuzz_game::Real;
using fuzz_game::Text;

constexpr const char* kUrl = "http://fuzz.invalid/answer";

// The answer of the input in hand; the background waits read it while the
// input runs.
HttpTransportAnswer g_answer;

// Within the request's limits, as a transport keeps them: a body past its
// limit fails the transfer, and a download's body goes to its sink.
class AnswerRequest final : public HttpTransportRequest {
public:
    void Wait(HttpTransportAnswer* answer, const HttpTransportLimits& limits) override
    {
        *answer = g_answer;
        if (answer->error != 0) return;
        if (answer->body.size() > limits.maxBody) {
            *answer = HttpTransportAnswer();
            answer->error = kHttpErrorBodyTooLarge;
        } else if (limits.sink != nullptr) {
            if (!limits.sink->Write(answer->body.data(), answer->body.size())) {
                *answer = HttpTransportAnswer();
                answer->error = kHttpErrorBodySink;
            }
            answer->body.clear();
        }
    }
};

class AnswerTransport final : public HttpTransport {
public:
    std::unique_ptr<HttpTransportRequest> Send(const char*, const char*, const std::vector<HttpTransportHeader>&,
                                               const char*, size_t) override
    {
        return std::make_unique<AnswerRequest>();
    }
};

// The game's HTTP event reads what a game reads of async_load.
constexpr const char* kGame = R"(object o
event 7 62 h
room r0 speed 1000
instance 0 0 0
roomorder 0
code h
push.b.v self.async_load
call.i json_encode, 1
popz.v
push.s "result"
conv.s.v
push.b.v self.async_load
call.i ds_map_find_value, 2
popz.v
push.s "http_status"
conv.s.v
push.b.v self.async_load
call.i ds_map_find_value, 2
popz.v
push.s "response_headers"
conv.s.v
push.b.v self.async_load
call.i ds_map_find_value, 2
call.i json_encode, 1
popz.v
exit.i
end
)";

// Makes the request of the kind; what it made that the input frees after
// the answer: {builtin that frees it, its index}.
struct Made {
    const char* free = nullptr;
    double index = -1;
};

Made Request(int kind)
{
    switch (kind) {
    case 0:
        CallReal("http_get", {Text(kUrl)});
        return {};
    case 1:
        CallReal("http_get_file", {Text(kUrl), Text("fuzz/answer.dat")});
        return {};
    case 2:
        CallReal("http_post_string", {Text(kUrl), Text("a=1")});
        return {};
    case 3: {
        // The answer goes into a buffer.
        const double buffer = CallReal("buffer_create", {Real(16), Real(1), Real(1)});
        CallReal("http_request", {Text(kUrl), Text("GET"), Real(-1), Real(buffer)});
        return {"buffer_delete", buffer};
    }
    case 4:
    case 5:
        return {"sprite_delete",
                CallReal("sprite_add", {Text(kUrl), Real(kind == 4 ? 1 : 3), Real(0), Real(kind & 1), Real(0), Real(0)})};
    default:
        return {"background_delete", CallReal("background_add", {Text(kUrl), Real(kind & 1), Real(0)})};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AnswerTransport transport;
    static const bool once = [] {
        fuzz_game::Start("http-fuzz", kGame);
        Http_InstallService(&transport);
        return true;
    }();
    (void)once;
    if (size < 3 || size > (1u << 20)) return 0;
    const int kind = data[0] & 7;
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t split = rest.find("\r\n\r\n");
    g_answer = HttpTransportAnswer();
    g_answer.error = (data[0] & 8) != 0 ? -1 : 0;
    g_answer.statusCode = data[1] << 8 | data[2];
    g_answer.headers = split == std::string::npos ? rest : rest.substr(0, split + 2);
    if (split != std::string::npos) g_answer.body.assign(rest.begin() + static_cast<ptrdiff_t>(split) + 4, rest.end());

    const Made made = Request(kind);
    g_HttpRequests.WaitForIdle();
    fuzz_game::RunFrames(2);
    if (made.free != nullptr && made.index >= 0) Do(made.free, {Real(made.index)});
    ErrorFlag = false;
    return 0;
}
