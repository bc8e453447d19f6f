#pragma once
// HTTP requests of the scripts: http_get, http_post_string, http_get_file and
// http_request start a request that a thread of the wait pool waits for, in
// its turn (runner/http/http_wait_pool.h); its answer
// completes the request's context, and the next frame performs the HTTP
// asynchronous event (other 62) with async_load naming a map of "id", "url",
// "result", "http_status", "response_headers" and "status" (and, for answers
// received into a buffer, "contentLength" and "sizeDownloaded").
//
// A request the transport refuses (or that no thread could take) completes
// at once with "http_status" 404; one whose transfer fails with
// "http_status" 0; both with "status" -1, and a console line before their
// event that says why ("HTTP request N failed: ...").

#include <cstdint>
#include <string>
#include <vector>

#include "runner/data/async_requests.h"

struct HttpTransportHeader;

// The background waits of the requests in flight.
struct HttpRequestsState {
    // Blocks until no background wait is running.
    void WaitForIdle();
    // Makes every request in flight fail at once and waits for their
    // background waits to end, so that none completes a context of a later
    // game (ids start again after a reset).
    void Reset();
};
extern HttpRequestsState g_HttpRequests;

// Registers the four builtins (http_post_string, http_get, http_get_file,
// http_request) in the family's order.
void InitHttpFunctions();

// Hand a request to the transport; the context of the id is completed by
// the background wait, or at once with 404 when nothing could be sent.
void HTTP_Get(const char* url, int32_t id);
void HTTP_Post(const char* url, const char* body, int32_t id);
void HTTP_Request(const char* url, const char* method, const char* headerText, const char* body, int32_t id);
// Makes the context (pushed at the head of the request list) and sends the
// request; the request id.
int32_t HTTP_RequestWithBody(const char* url, const char* method, const char* headerText, const char* body,
                             AsyncProcessFunction process, void* userData);

// Completes the context of the id: status 7, the status code, a copy of the
// received bytes (bytes null: no answer, no data) and the response headers.
// No context of that id: nothing happens. Any thread.
void HTTP_CompleteRequest(const uint8_t* bytes, int32_t length, int32_t code, char* headers, int32_t id);

// "Name: value" lines each ended by CR LF into headers. A text that is not
// made only of such lines (a second ": " on a line included) logs "Problem
// setting headers for http request - poorly formed input\n" and gives none.
std::vector<HttpTransportHeader> HTTP_ParseHeaderText(const char* text);
// The header text of a ds_map of strings, in the map's iteration order;
// entries whose key or value is not a string are left out, and a number that
// names no map gives the empty text. *contentLength (when given) receives
// the value of a "Content-Length" entry.
std::string HTTP_BuildHeaderText(int32_t map, int32_t* contentLength);

// The process functions of the requests (each returns 62).
int32_t HTTP_TextCompletion(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
int32_t HTTP_BufferCompletion(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
int32_t HTTP_FileCompletion(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);

// Opens a URL with the system's default handler (the app shell's launcher);
// the outcome is not awaited. True only when the platform answered that the
// URL was opened.
bool LaunchURL(const char* url);
