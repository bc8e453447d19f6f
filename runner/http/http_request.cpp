/*
 * Carries one HTTP request on a record its caller owns. The record must be set up before it is
 * sent, since a send on an unready record is refused. Sending stores the transport's request in
 * the record, and the wait then blocks on it to fill the answer under the record's limits.
 */
#include "runner/http/http_request.h"

#include <cstring>

namespace {

// The fixed header set of plain gets and posts, in this order. A header line
// of the transport carries no line break of its own.
const std::vector<HttpTransportHeader>& FixedHeaders()
{
    static const std::vector<HttpTransportHeader> headers = {
        {"x-xbl-device-type", "Xbox360"},
        {"x-xbl-client-type", "Console"},
        {"x-xbl-client-version", "1.0"},
        {"User-Agent", "ATG_IXHR2_HTTP"},
        {"Content-Type", "application/json"},
        {"x-xbl-contract-version", "1"},
    };
    return headers;
}

} // namespace

void HttpRequest_Init(HttpRequest* request)
{
    request->transport.reset();
    request->answer = HttpTransportAnswer{};
    request->limits = HttpTransportLimits{};
    request->limits.maxBody = kHttpMaxAnswerInMemory;
    request->limits.idleMilliseconds = kHttpIdleTimeoutMilliseconds;
    request->initialised = true;
}

void HttpRequest_Release(HttpRequest* request)
{
    request->transport.reset();
    request->initialised = false;
}

int32_t HttpRequest_Send(HttpRequest* request, const char* method, const char* url,
                         const std::vector<HttpTransportHeader>& headers, const char* body)
{
    if (request == nullptr || !request->initialised || method == nullptr || url == nullptr) return kHttpSendFailed;
    // The count stops at the first zero byte or at kHttpMaxBody, so a longer text is cut without
    // an error; a null body counts as length 0.
    const size_t length = body != nullptr ? strnlen(body, kHttpMaxBody) : 0;
    request->transport = Http_Service().Send(method, url, headers, body, length);
    return request->transport != nullptr ? 0 : kHttpSendFailed;
}

int32_t HttpRequest_SendXboxLive(HttpRequest* request, const char* method, const char* url, const char* body)
{
    return HttpRequest_Send(request, method, url, FixedHeaders(), body);
}

void HttpRequest_Wait(HttpRequest* request)
{
    // With nothing under way, the answer is cleared before the error is set, so that no status or
    // body of an earlier answer is left beside it.
    if (request->transport == nullptr) {
        request->answer = HttpTransportAnswer{};
        request->answer.error = kHttpSendFailed;
        return;
    }
    request->transport->Wait(&request->answer, request->limits);
}
