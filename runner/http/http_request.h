#pragma once
// HTTP requests over the platform's transport: one record per request, made,
// sent, waited for on a background thread, read and released by its owner
// (the HTTP builtins). The transport's own types are the request's header
// lines and the answer it gathers (status, response headers, body).
//
// The transport keeps the rest of a request's machinery itself. On libcurl
// (platform/http/curl/) the object that collects the answer is the easy
// handle's header and data callbacks: the header callback keeps the final
// response's header lines (a redirect's are dropped) and the data callback
// appends each piece of the body as it arrives, on the thread that waits.
// The upload's body stream is libcurl's own copy of the post fields, taken
// when the request is sent, so the caller's text may go at once. The answer
// is complete when the wait returns: a failed transfer leaves status 0 and
// no body.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/http/http_transport.h"

// The most bytes of an answer kept in memory (a text, or a buffer's
// content); a longer answer fails its request.
constexpr uint64_t kHttpMaxAnswerInMemory = 64ull << 20;
// The most bytes of an answer written to a file as it arrives (http_get_file).
constexpr uint64_t kHttpMaxAnswerToFile = 1ull << 30;
// A request during which no byte arrives or leaves for this long fails
// (unless the command line sets another time).
constexpr int64_t kHttpIdleTimeoutMilliseconds = 30'000;

struct HttpRequest {
    bool initialised = false;
    std::unique_ptr<HttpTransportRequest> transport;  // null until sent, or when the send failed
    // What the answer may take: the in-memory limit and the idle time until
    // the owner says otherwise (a file's limit and its sink).
    HttpTransportLimits limits;
    // What the transport gathered: the error (0, or negative when the
    // transfer failed), the status code (0 until a response arrived), the
    // response-header text and the body.
    HttpTransportAnswer answer;
};

// The longest body a request carries; a longer text is cut.
constexpr size_t kHttpMaxBody = 0x400000;
// The result of a send the transport refused (nothing was sent).
constexpr int32_t kHttpSendFailed = -1;

void HttpRequest_Init(HttpRequest* request);
// Lets go of the transport's request (the record is deleted by its owner).
void HttpRequest_Release(HttpRequest* request);
// Sends the method with the headers and the body (its text up to the zero
// byte, at most kHttpMaxBody bytes; null for none). 0, or kHttpSendFailed.
int32_t HttpRequest_Send(HttpRequest* request, const char* method, const char* url,
                         const std::vector<HttpTransportHeader>& headers, const char* body);
// As HttpRequest_Send with the transport's fixed header set.
int32_t HttpRequest_SendXboxLive(HttpRequest* request, const char* method, const char* url, const char* body);
// Blocks until the answer of a sent request is in the record.
void HttpRequest_Wait(HttpRequest* request);
