/*
 * Sends a request through the HTTP transport and collects its answer in the same record. The
 * record must be initialised before a send; the send stores a transport object in it, and the wait
 * has that object fill the callback. A new send replaces the stored object, so wait for one answer
 * before sending again.
 */
#include "runner/network/http_request.h"

#include <cstring>

namespace {

// The fixed header set of plain gets and posts, in this order. A header line
// of the transport carries no line break of its own.
const HttpHeader kFixedHeaders[] = {
    {"x-xbl-device-type", "Xbox360", 0},
    {"x-xbl-client-type", "Console", 0},
    {"x-xbl-client-version", "1.0", 0},
    {"User-Agent", "ATG_IXHR2_HTTP", 0},
    {"Content-Type", "application/json", 0},
    {"x-xbl-contract-version", "1", 0},
};

} // namespace

void HttpRequest_Init(HttpRequest* request)
{
    request->transport.reset();
    request->callback = HttpCallback{};
    request->initialised = true;
}

void HttpRequest_Release(HttpRequest* request)
{
    request->transport.reset();
    request->initialised = false;
}

int32_t HttpRequest_Send(HttpRequest* request, const char* method, const char* url, const HttpHeader* headers,
                         int32_t count, const char* body)
{
    if (request == nullptr || !request->initialised || method == nullptr || url == nullptr) return kHttpSendFailed;
    std::vector<HttpTransportHeader> lines;
    for (int32_t i = 0; i < count; ++i) lines.push_back({headers[i].name, headers[i].value});
    // The count stops at kHttpMaxBody, so a longer body is cut there without an error; a null body
    // goes out with length 0.
    const size_t length = body != nullptr ? strnlen(body, kHttpMaxBody) : 0;
    request->transport = Http_Transport().Send(method, url, lines, body, length);
    return request->transport != nullptr ? 0 : kHttpSendFailed;
}

int32_t HttpRequest_SendXboxLive(HttpRequest* request, const char* method, const char* url, const char* body)
{
    return HttpRequest_Send(request, method, url, kFixedHeaders, static_cast<int32_t>(std::size(kFixedHeaders)),
                            body);
}

void HttpRequest_Wait(HttpRequest* request)
{
    // Without a transport object (never sent, failed or released) the callback is rebuilt, so no
    // earlier answer shows through.
    if (request->transport == nullptr) {
        request->callback = HttpCallback{};
        request->callback.error = kHttpSendFailed;
        return;
    }
    request->transport->Wait(&request->callback);
}
