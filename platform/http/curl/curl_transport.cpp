#include "platform/http/curl/curl_transport.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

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
                    Resolve(library, "curl_free", &calls.free);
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
                  Set(CURLOPT_XFERINFODATA, this);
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

    void Wait(HttpTransportAnswer* answer) override
    {
        m_answer = answer;
        *answer = HttpTransportAnswer{};
        const CURLcode code = g_curl.easyPerform(m_easy);
        long status = 0;
        if (code == CURLE_OK && g_curl.easyGetinfo(m_easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
            status > 0 && status <= INT32_MAX) {
            answer->statusCode = static_cast<int32_t>(status);
        } else {
            // No answer: nothing half-received is kept.
            *answer = HttpTransportAnswer{};
            answer->error = code != CURLE_OK ? -static_cast<int32_t>(code) : -1;
        }
        m_answer = nullptr;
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

    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* request = static_cast<CurlRequest*>(self);
        const size_t n = size * count;
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // Each response (a redirect's, an interim one's) starts with its
        // status line: only the last response's headers are kept.
        if (line.rfind("HTTP/", 0) == 0) request->m_answer->headers.clear();
        else if (!line.empty()) request->m_answer->headers += line + "\r\n";
        return n;
    }
    static size_t OnData(char* data, size_t size, size_t count, void* self)
    {
        auto* request = static_cast<CurlRequest*>(self);
        const size_t n = size * count;
        std::vector<uint8_t>& body = request->m_answer->body;
        // Lengths are 32-bit further on: a larger body fails the transfer.
        if (body.size() + n >= static_cast<size_t>(INT32_MAX)) return 0;
        body.insert(body.end(), data, data + n);
        return n;
    }
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* request = static_cast<CurlRequest*>(self);
        return g_abortGeneration.load() != request->m_generation ? 1 : 0;
    }

    CURL* m_easy = nullptr;
    curl_slist* m_headers = nullptr;
    HttpTransportAnswer* m_answer = nullptr;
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
