#pragma once
// The HTTP transport: sends one request and waits for its answer. An
// installable service: the default backend sends nothing (every send is
// refused, so every request fails at once); a host installs the real one at
// start-up.
//
// Sending only checks and prepares the request; the transfer itself happens
// in Wait, which blocks the calling (background) thread until the answer is
// complete or the transfer failed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HttpTransportHeader {
    std::string name;
    std::string value;
};

// Why a transfer failed, beside the backend's own negative codes.
constexpr int32_t kHttpErrorBodyTooLarge = -1001;  // the body passed its limit (or said it would)
constexpr int32_t kHttpErrorIdle = -1002;          // nothing came or went for the idle time
constexpr int32_t kHttpErrorBodySink = -1003;      // the sink refused a piece of the body
constexpr int32_t kHttpErrorNoMemory = -1004;      // the answer did not fit in memory

// Where a body goes instead of the answer: each piece as it arrives, on the
// waiting thread.
class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    // False fails the transfer.
    virtual bool Write(const uint8_t* bytes, size_t length) = 0;
};

// What one transfer may take.
struct HttpTransportLimits {
    // The most body bytes taken: a longer body, or one whose announced
    // length is longer, fails the transfer (kHttpErrorBodyTooLarge).
    uint64_t maxBody = UINT64_MAX;
    // A transfer during which no byte arrives or leaves for this long fails
    // (kHttpErrorIdle); 0: never. Checked about once a second.
    int64_t idleMilliseconds = 0;
    // Non-null: the body goes here, and the answer's body stays empty.
    HttpBodySink* sink = nullptr;
};

// What one request brought back.
struct HttpTransportAnswer {
    // 0, or negative when the transfer failed (no answer: the status code is
    // then 0 and nothing else is kept).
    int32_t error = 0;
    // The final response's status code.
    int32_t statusCode = 0;
    // The final response's header lines ("Name: value" each ended by CR LF,
    // without the status line); the headers of redirects are dropped.
    std::string headers;
    std::vector<uint8_t> body;
    // Why the transfer failed, in the transport's words; empty when it
    // failed for one of the reasons above, or did not fail.
    std::string reason;
};

class HttpTransportRequest {
public:
    virtual ~HttpTransportRequest() = default;
    // Performs the transfer within the limits and fills the answer. Once
    // only.
    virtual void Wait(HttpTransportAnswer* answer, const HttpTransportLimits& limits) = 0;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Checks and prepares a request: any method that is a plain token, an
    // http or https URL, headers whose names are tokens and whose values hold
    // no line break, and an optional body of bodyLength bytes. Null when the
    // request is refused and nothing is sent.
    virtual std::unique_ptr<HttpTransportRequest> Send(const char* method, const char* url,
                                                       const std::vector<HttpTransportHeader>& headers,
                                                       const char* body, size_t bodyLength) = 0;
    // Makes every request sent so far end soon as a failed transfer, so that
    // nothing waits on a peer that never answers.
    virtual void AbortAll() {}
};

// The transport in force (the default backend's unless a host installed
// another).
HttpTransport& Http_Service();
// Puts a transport in force; null puts the default back. It must outlive its
// use.
void Http_InstallService(HttpTransport* transport);
// The default transport: defined by the default backend that the program
// links (platform_http_null).
HttpTransport& Http_DefaultService();
