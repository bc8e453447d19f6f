#include "platform/http/curl/curl_transport.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// Requests sent before the latest AbortAll end at their next progress call.
std::atomic<uint64_t> g_abortGeneration{0};

// libcurl is opened at the first request instead of being linked: it and the
// TLS, compression and name libraries it pulls in cost every start a tenth
// of its instructions in the dynamic linker, and most games send nothing.
// The calls are written once, before any request can read them, and never
// change after.
struct CurlCalls {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
    decltype(&curl_url) url;
    decltype(&curl_url_set) urlSet;
    decltype(&curl_url_get) urlGet;
    decltype(&curl_url_cleanup) urlCleanup;
    decltype(&curl_free) free;
    decltype(&curl_easy_strerror) easyStrerror;
};
CurlCalls g_curl{};

template <typename T>
bool Resolve(void* library, const char* name, T* call)
{
    *call = reinterpret_cast<T>(dlsym(library, name));
    return *call != nullptr;
}

// The library's ABI name: version 4 since 2006. It stays open for the
// process's life.
bool LoadCurl()
{
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    CurlCalls calls{};
    const bool ok = Resolve(library, "curl_global_init", &calls.globalInit) &&
                    Resolve(library, "curl_easy_init", &calls.easyInit) &&
                    Resolve(library, "curl_easy_setopt", &calls.easySetopt) &&
                    Resolve(library, "curl_easy_perform", &calls.easyPerform) &&
                    Resolve(library, "curl_easy_getinfo", &calls.easyGetinfo) &&
                    Resolve(library, "curl_easy_cleanup", &calls.easyCleanup) &&
                    Resolve(library, "curl_slist_append", &calls.slistAppend) &&
                    Resolve(library, "curl_slist_free_all", &calls.slistFreeAll) &&
                    Resolve(library, "curl_url", &calls.url) && Resolve(library, "curl_url_set", &calls.urlSet) &&
                    Resolve(library, "curl_url_get", &calls.urlGet) &&
                    Resolve(library, "curl_url_cleanup", &calls.urlCleanup) &&
                    Resolve(library, "curl_free", &calls.free) &&
                    Resolve(library, "curl_easy_strerror", &calls.easyStrerror);
    if (!ok) return false;
    g_curl = calls;
    return true;
}

// Without libcurl every request is refused, as one libcurl cannot set up.
bool GlobalInit()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = LoadCurl() && g_curl.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// A token of the request line and of header names: visible characters but
// separators.
bool IsToken(const char* text)
{
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= 32 || c >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", c) != nullptr) return false;
    }
    return true;
}

bool IsHeaderValue(const std::string& value)
{
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Only absolute http and https URLs that libcurl can parse.
bool IsHttpUrl(const char* url)
{
    if (url == nullptr) return false;
    CURLU* parsed = g_curl.url();
    if (parsed == nullptr) return false;
    bool ok = false;
    if (g_curl.urlSet(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
        char* scheme = nullptr;
        if (g_curl.urlGet(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr)
            ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
        g_curl.free(scheme);
    }
    g_curl.urlCleanup(parsed);
    return ok;
}

class CurlRequest final : public HttpTransportRequest {
public:
    CurlRequest() : m_generation(g_abortGeneration.load()) {}
    ~CurlRequest() override
    {
        if (m_easy != nullptr) g_curl.easyCleanup(m_easy);
        g_curl.slistFreeAll(m_headers);
    }
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    bool Prepare(const char* method, const char* url, const std::vector<HttpTransportHeader>& headers,
                 const char* body, size_t bodyLength)
    {
        m_easy = g_curl.easyInit();
        if (m_easy == nullptr) return false;
        for (const HttpTransportHeader& h : headers) {
            if (!IsToken(h.name.c_str()) || !IsHeaderValue(h.value)) return false;
            // "Name;" is libcurl's form of a header with an empty value.
            const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
            if (!Append(line.c_str())) return false;
        }
        // The transport sends a body at once instead of waiting for a
        // "100 Continue" that many servers never send.
        if (!Append("Expect:")) return false;
        bool ok = Set(CURLOPT_URL, url) && Set(CURLOPT_PROTOCOLS_STR, "http,https") &&
                  Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") && Set(CURLOPT_FOLLOWLOCATION, 1L) &&
                  Set(CURLOPT_MAXREDIRS, 20L) && Set(CURLOPT_NOSIGNAL, 1L) && Set(CURLOPT_SSL_VERIFYPEER, 1L) &&
                  Set(CURLOPT_SSL_VERIFYHOST, 2L) && Set(CURLOPT_HTTPHEADER, m_headers) &&
                  Set(CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader) && Set(CURLOPT_HEADERDATA, this) &&
                  Set(CURLOPT_WRITEFUNCTION, &CurlRequest::OnData) && Set(CURLOPT_WRITEDATA, this) &&
                  Set(CURLOPT_NOPROGRESS, 0L) && Set(CURLOPT_XFERINFOFUNCTION, &CurlRequest::OnProgress) &&
                  Set(CURLOPT_XFERINFODATA, this) && Set(CURLOPT_ERRORBUFFER, m_errorText);
        if (!ok) return false;
        const bool post = std::strcmp(method, "POST") == 0;
        if (body != nullptr) {
            ok = Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength)) &&
                 Set(CURLOPT_COPYPOSTFIELDS, body);
            if (ok && !post) ok = Set(CURLOPT_CUSTOMREQUEST, method);
        } else if (std::strcmp(method, "GET") == 0) {
            ok = Set(CURLOPT_HTTPGET, 1L);
        } else if (std::strcmp(method, "HEAD") == 0) {
            ok = Set(CURLOPT_NOBODY, 1L);
        } else if (post) {
            ok = Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)) && Set(CURLOPT_COPYPOSTFIELDS, "");
        } else {
            ok = Set(CURLOPT_CUSTOMREQUEST, method);
        }
        return ok;
    }

    void Wait(HttpTransportAnswer* answer, const HttpTransportLimits& limits) override
    {
        m_answer = answer;
        m_limits = &limits;
        m_received = 0;
        m_failure = 0;
        m_lastActivity = Now();
        m_errorText[0] = '\0';
        *answer = HttpTransportAnswer{};
        const CURLcode code = g_curl.easyPerform(m_easy);
        long status = 0;
        if (code == CURLE_OK && g_curl.easyGetinfo(m_easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
            status > 0 && status <= INT32_MAX) {
            answer->statusCode = static_cast<int32_t>(status);
        } else {
            // No answer: nothing half-received is kept.
            *answer = HttpTransportAnswer{};
            answer->error = m_failure != 0 ? m_failure : code != CURLE_OK ? -static_cast<int32_t>(code) : -1;
            // libcurl's own words for a failure of its own.
            if (m_failure == 0)
                answer->reason = m_errorText[0] != '\0' ? m_errorText : g_curl.easyStrerror(code);
        }
        m_answer = nullptr;
        m_limits = nullptr;
    }

private:
    template <typename T>
    bool Set(CURLoption option, T value)
    {
        return g_curl.easySetopt(m_easy, option, value) == CURLE_OK;
    }
    bool Append(const char* line)
    {
        curl_slist* list = g_curl.slistAppend(m_headers, line);
        if (list == nullptr) return false;
        m_headers = list;
        return true;
    }

    using Clock = std::chrono::steady_clock;
    static Clock::time_point Now() { return Clock::now(); }

    // Ends the transfer for a reason of its own: the callbacks' way to stop
    // it is their result, and this is the answer's error.
    size_t Fail(int32_t failure)
    {
        m_failure = failure;
        return 0;
    }

    // The callbacks run inside libcurl's C code: nothing may be thrown
    // through it, so an answer that does not fit in memory fails the
    // transfer.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* request = static_cast<CurlRequest*>(self);
        const size_t n = size * count;
        request->m_lastActivity = Now();
        size_t length = n;
        while (length > 0 && (data[length - 1] == '\r' || data[length - 1] == '\n')) --length;
        std::string& headers = request->m_answer->headers;
        // Each response (a redirect's, an interim one's) starts with its
        // status line: only the last response's headers are kept.
        try {
            if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
                headers.clear();
            } else if (length > 0) {
                headers.append(data, length);
                headers += "\r\n";
            }
        } catch (const std::bad_alloc&) {
            return request->Fail(kHttpErrorNoMemory);
        }
        return n;
    }
    static size_t OnData(char* data, size_t size, size_t count, void* self)
    {
        auto* request = static_cast<CurlRequest*>(self);
        const size_t n = size * count;
        const HttpTransportLimits& limits = *request->m_limits;
        request->m_lastActivity = Now();
        if (request->m_received == 0) {
            // A body announced longer than the limit is refused before any of
            // it is kept.
            curl_off_t announced = -1;
            if (g_curl.easyGetinfo(request->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
                announced = -1;
            if (announced > 0 && static_cast<uint64_t>(announced) > limits.maxBody)
                return request->Fail(kHttpErrorBodyTooLarge);
            request->m_announced = announced > 0 && announced < INT32_MAX ? static_cast<size_t>(announced) : 0;
        }
        if (n > limits.maxBody - request->m_received) return request->Fail(kHttpErrorBodyTooLarge);
        request->m_received += n;
        if (limits.sink != nullptr)
            return limits.sink->Write(reinterpret_cast<const uint8_t*>(data), n) ? n : request->Fail(kHttpErrorBodySink);
        std::vector<uint8_t>& body = request->m_answer->body;
        // Lengths are 32-bit further on: a larger body fails the transfer.
        if (body.size() + n >= static_cast<size_t>(INT32_MAX)) return request->Fail(kHttpErrorBodyTooLarge);
        try {
            if (body.size() + n > body.capacity()) {
                // Room grows with what arrived, never ahead of it on the
                // peer's word alone: twice what is held, but no more than
                // the announced length once that is what it takes.
                size_t room = std::max(body.size() + n, 2 * body.capacity());
                if (request->m_announced >= body.size() + n) room = std::min(room, request->m_announced);
                body.reserve(room);
            }
            body.insert(body.end(), data, data + n);
        } catch (const std::bad_alloc&) {
            return request->Fail(kHttpErrorNoMemory);
        }
        return n;
    }
    static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
    {
        auto* request = static_cast<CurlRequest*>(self);
        if (g_abortGeneration.load() != request->m_generation) return 1;
        // Any byte either way is a sign of life; the idle time counts from
        // the last one (or from the start).
        const Clock::time_point now = Now();
        if (received != request->m_progressReceived || sent != request->m_progressSent) {
            request->m_progressReceived = received;
            request->m_progressSent = sent;
            request->m_lastActivity = now;
        }
        const int64_t idle = request->m_limits->idleMilliseconds;
        if (idle > 0 && now - request->m_lastActivity > std::chrono::milliseconds(idle)) {
            request->m_failure = kHttpErrorIdle;
            return 1;
        }
        return 0;
    }

    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    HttpTransportAnswer* m_answer = nullptr;
    const HttpTransportLimits* m_limits = nullptr;
    // Body bytes taken so far, and the reason the transfer was ended (0:
    // none of ours).
    uint64_t m_received = 0;
    int32_t m_failure = 0;
    Clock::time_point m_lastActivity{};
    curl_off_t m_progressReceived = 0;
    curl_off_t m_progressSent = 0;
    // The body's length as the answer announced it (0: not announced).
    size_t m_announced = 0;
    char m_errorText[CURL_ERROR_SIZE] = {};
    const uint64_t m_generation;
};

class CurlTransport final : public HttpTransport {
public:
    std::unique_ptr<HttpTransportRequest> Send(const char* method, const char* url,
                                               const std::vector<HttpTransportHeader>& headers, const char* body,
                                               size_t bodyLength) override
    {
        if (!GlobalInit() || !IsToken(method) || !IsHttpUrl(url)) return nullptr;
        auto request = std::make_unique<CurlRequest>();
        if (!request->Prepare(method, url, headers, body, bodyLength)) return nullptr;
        return request;
    }
    void AbortAll() override { g_abortGeneration.fetch_add(1); }
};

} // namespace

HttpTransport& Http_CurlTransport()
{
    static CurlTransport transport;
    return transport;
}
