#include "runner/data/http_builtins.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/shell/shell_services.h"
#include "platform/storage/storage.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/load_save.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/http/http_request.h"
#include "runner/http/http_wait_pool.h"

using builtin::SetReal;

HttpRequestsState g_HttpRequests;

namespace {

constexpr int32_t kHttpEvent = 62;
// The status of a request that nothing could be sent for.
constexpr int32_t kSendFailedStatus = 404;

// The buffer an answer goes into: its slot and the buffer that was there
// when the request started.
struct BufferTarget {
    int32_t index;
    uint64_t serial;
};

// An answer written to its file as it arrives: a new file beside the named
// one, which takes its place once the answer is whole and its event comes.
class HttpFileSink final : public HttpBodySink {
public:
    bool Write(const uint8_t* bytes, size_t length) override { return file->Write(bytes, length); }
    std::unique_ptr<StorageReplacement> file = std::make_unique<StorageReplacement>();
};

// What http_get_file's context holds: the mapped path, and the answer's new
// file once its transfer is over.
struct FileTarget {
    std::string path;
    std::unique_ptr<StorageReplacement> file;
};

struct BackgroundWait {
    HttpRequest* request;
    int32_t id;
    // The file a download goes into; null for an answer kept in memory.
    std::unique_ptr<HttpFileSink> sink;
};

bool HasHttpScheme(const char* url)
{
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// Nothing could be sent: the context completes at once, with why for the
// event's console line.
void CompleteUnsent(int32_t id, const char* why)
{
    AsyncRequestList_AutoLock list;
    HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id);
    if (context == nullptr) return;
    context->m_status = kRequestComplete;
    context->m_httpStatus = kSendFailedStatus;
    context->m_failure = why;
}

// The transfer failed: status 0, no bytes, and the reason kept for the
// event's console line.
void CompleteFailed(int32_t error, const std::string& reason, int32_t id)
{
    // One hold of the list lock, so that the frame's pass sees the request
    // complete only with its reason.
    AsyncRequestList_AutoLock list;
    HTTP_CompleteRequest(nullptr, 0, 0, nullptr, id);
    if (HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id)) {
        context->m_transportError = error;
        context->m_failure = reason;
    }
}

// A download that arrived whole: its file goes to the context (the event
// puts it in place), with the count of its bytes; a context gone meanwhile
// (its game ended) leaves the new file to be dropped.
void CompleteDownload(std::unique_ptr<StorageReplacement> file, HttpTransportAnswer& answer, int32_t id)
{
    AsyncRequestList_AutoLock list;
    HTTP_CompleteRequest(nullptr, 0, answer.statusCode, answer.headers.data(), id);
    HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id);
    if (context == nullptr || context->m_abandoned || context->m_process != HTTP_FileCompletion) return;
    auto* target = static_cast<FileTarget*>(context->m_pUserData);
    if (target == nullptr) return;
    const uint64_t written = file->Written();
    context->m_sizeDownloaded = static_cast<int32_t>(written < INT32_MAX ? written : INT32_MAX);
    target->file = std::move(file);
}

// An answer kept in memory, made ready for its event here, where it
// arrived, before the request list is locked (the frame's pass waits for that
// lock): a text's event gets the text itself, every other event a block of
// the bytes. The frame that delivers a text copies nothing of it.
void CompleteAnswer(HttpTransportAnswer& answer, int32_t id)
{
    AsyncProcessFunction process = nullptr;
    {
        AsyncRequestList_AutoLock list;
        const HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id);
        if (context == nullptr) return;
        process = context->m_process;
    }
    const auto length = static_cast<int32_t>(answer.body.size());
    if (process != HTTP_TextCompletion) {
        static const uint8_t kNoBytes = 0;
        HTTP_CompleteRequest(answer.body.empty() ? &kNoBytes : answer.body.data(), length, answer.statusCode,
                             answer.headers.data(), id);
        return;
    }
    // The text ends at the answer's first zero byte.
    const void* zero = answer.body.empty() ? nullptr : std::memchr(answer.body.data(), 0, answer.body.size());
    const auto textLength =
        zero != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - answer.body.data()) : length;
    RValue text = RValue_Unset();
    text.kind = VALUE_STRING;
    text.flags = 0;
    text.pRefString = RefString::WithLength(textLength);
    if (textLength > 0 && text.pRefString->m_thing == nullptr) {
        // The answer arrived, but its text does not fit beside it.
        RValue_Release(&text);
        CompleteFailed(kHttpErrorNoMemory, {}, id);
        return;
    }
    if (textLength > 0)
        std::memcpy(const_cast<char*>(text.pRefString->m_thing), answer.body.data(), static_cast<size_t>(textLength));
    AsyncRequestList_AutoLock list;
    HTTP_CompleteRequest(nullptr, 0, answer.statusCode, answer.headers.data(), id);
    HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id);
    if (context == nullptr) {
        RValue_Release(&text);
        return;
    }
    RValue_Release(&context->m_text);
    context->m_text = text;
    context->m_dataLength = context->m_sizeDownloaded = length;
}

void HTTP_WaitForResponse(void* argument)
{
    auto* wait = static_cast<BackgroundWait*>(argument);
    HttpRequest_Wait(wait->request);
    HttpTransportAnswer& answer = wait->request->answer;
    if (answer.error != 0) {
        CompleteFailed(answer.error, answer.reason, wait->id);
    } else if (wait->sink != nullptr) {
        CompleteDownload(std::move(wait->sink->file), answer, wait->id);
    } else {
        CompleteAnswer(answer, wait->id);
    }
    HttpRequest_Release(wait->request);
    delete wait->request;
    delete wait;
}

// A request record with the limits of an answer kept in memory and the idle
// time of the command line, if it gives one.
HttpRequest* NewRequest()
{
    auto* request = new HttpRequest;
    HttpRequest_Init(request);
    if (g_Startup.httpTimeoutMs > 0) request->limits.idleMilliseconds = g_Startup.httpTimeoutMs;
    return request;
}

// Queues the background wait of a request that was sent (behind the waits
// of earlier ones, for a thread of the pool), or completes the context at
// once when nothing was sent or no thread could take it.
void Dispatch(HttpRequest* request, int32_t sent, int32_t id, std::unique_ptr<HttpFileSink> sink = nullptr)
{
    const char* why = "the transport refused to send it";
    if (sent >= 0) {
        auto* wait = new BackgroundWait{request, id, std::move(sink)};
        if (HttpWaitPool_Queue(HTTP_WaitForResponse, wait)) return;
        delete wait;
        why = "no thread could be started to wait for its answer";
    }
    HttpRequest_Release(request);
    delete request;
    CompleteUnsent(id, why);
}

// http_get_file's GET: the answer goes into a new file beside the mapped
// path as it arrives, up to the files' limit.
void HTTP_GetFile(const char* url, const std::string& path, int32_t id)
{
    // A host that carries the requests itself hands the answer back whole.
    if (Shell_Service().HttpGet(url, id)) return;
    HttpRequest* request = NewRequest();
    auto sink = std::make_unique<HttpFileSink>();
    if (!sink->file->Open(path)) {
        HttpRequest_Release(request);
        delete request;
        CompleteUnsent(id, "its file could not be made in the save area");
        return;
    }
    request->limits.maxBody = kHttpMaxAnswerToFile;
    request->limits.sink = sink.get();
    Dispatch(request, HttpRequest_SendXboxLive(request, "GET", url, nullptr), id, std::move(sink));
}

// The console line of a request that failed: why, in our words or the
// transport's.
void LogTransportError(const HTTP_REQ_CONTEXT* context, bool toFile)
{
    const int32_t id = context->m_id;
    switch (context->m_transportError) {
    case kHttpErrorBodyTooLarge:
        DebugConsole->Output("HTTP request %d failed: its answer is above the limit of %llu bytes\n", id,
                             static_cast<unsigned long long>(toFile ? kHttpMaxAnswerToFile : kHttpMaxAnswerInMemory));
        return;
    case kHttpErrorIdle:
        DebugConsole->Output("HTTP request %d failed: nothing arrived for %d ms\n", id,
                             g_Startup.httpTimeoutMs > 0 ? g_Startup.httpTimeoutMs
                                                         : static_cast<int32_t>(kHttpIdleTimeoutMilliseconds));
        return;
    case kHttpErrorNoMemory:
        DebugConsole->Output("HTTP request %d failed: its answer does not fit in memory\n", id);
        return;
    case kHttpErrorBodySink:
        DebugConsole->Output("HTTP request %d failed: its file could not be written\n", id);
        return;
    default: break;
    }
    if (!context->m_failure.empty())
        DebugConsole->Output("HTTP request %d failed: %s\n", id, context->m_failure.c_str());
    else if (context->m_transportError != 0)
        DebugConsole->Output("HTTP request %d failed: transfer error %d\n", id, context->m_transportError);
}

int32_t StatusOf(const HTTP_REQ_CONTEXT* context) { return context->m_sizeDownloaded > 0 ? 0 : -1; }

// The clean-up of every HTTP context: what the user data holds (also when
// a context left over from an ended game goes without its event).
void CleanUpText(HTTP_REQ_CONTEXT* context)
{
    MemoryManager::Free(context->m_pUserData);
    context->m_pUserData = nullptr;
}
// A download's new file not put in place (its event never came) goes here.
void CleanUpFile(HTTP_REQ_CONTEXT* context)
{
    delete static_cast<FileTarget*>(context->m_pUserData);
    context->m_pUserData = nullptr;
}
void CleanUpBuffer(HTTP_REQ_CONTEXT* context)
{
    delete static_cast<BufferTarget*>(context->m_pUserData);
    context->m_pUserData = nullptr;
}

int32_t NewContext(const char* url, AsyncProcessFunction process, AsyncCleanupFunction cleanup, void* userData)
{
    // The list owns it; the per-frame pass deletes it after its event.
    auto* context = new HTTP_REQ_CONTEXT(url, process, cleanup, userData, false);
    return context->m_id;
}

void F_HttpGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* url = Arg_GetString(args, 0);
    if (!HasHttpScheme(url)) return;
    const int32_t id = NewContext(url, HTTP_TextCompletion, CleanUpText, nullptr);
    HTTP_Get(url, id);
    SetReal(&result, id);
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* url = Arg_GetString(args, 0);
    const char* body = Arg_GetString(args, 1);
    if (!HasHttpScheme(url)) return;
    const int32_t id = NewContext(url, HTTP_TextCompletion, CleanUpText, nullptr);
    HTTP_Post(url, body != nullptr ? body : "", id);
    SetReal(&result, id);
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* url = Arg_GetString(args, 0);
    const char* name = Arg_GetString(args, 1);
    if (!HasHttpScheme(url)) return;
    // A name outside the save area has nowhere to go: nothing starts.
    const std::string path = LoadSave_SavePath(name);
    if (path.empty()) return;
    File_CreatePathDirs(path.c_str());
    const int32_t id = NewContext(url, HTTP_FileCompletion, CleanUpFile, new FileTarget{path, nullptr});
    HTTP_GetFile(url, path, id);
    SetReal(&result, id);
}

// Whether a text key or value of the header map holds CR or LF.
bool HeaderMapBreaksLines(int32_t map)
{
    DS_AutoMutex ds;
    CDS_Map* headers = DsMap_Get(map);
    if (headers == nullptr) return false;
    bool breaks = false;
    auto holdsBreak = [](const RValue& v) {
        if (RValue_Kind(&v) != VALUE_STRING || v.pRefString == nullptr || v.pRefString->m_thing == nullptr)
            return false;
        return std::strpbrk(v.pRefString->m_thing, "\r\n") != nullptr;
    };
    headers->ForEach([&](const CDS_MapElement* e) {
        breaks = breaks || holdsBreak(e->m_key) || holdsBreak(e->m_value);
    });
    return breaks;
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const char* url = Arg_GetString(args, 0);
    const char* method = Arg_GetString(args, 1);
    const int32_t headerMap = Arg_GetInt32(args, 2);
    if (!HasHttpScheme(url) || method == nullptr) return;
    if (HeaderMapBreaksLines(headerMap)) {
        // A line break inside a key or a value would add header lines that
        // the game never named: the request is refused before anything is
        // sent, as the transport refuses such a header.
        const int32_t id = NewContext(url, HTTP_TextCompletion, CleanUpText, nullptr);
        CompleteUnsent(id, "a header of its map holds a line break");
        SetReal(&result, id);
        return;
    }
    const std::string headerText = HTTP_BuildHeaderText(headerMap, nullptr);
    if (RValue_Kind(&args[3]) == VALUE_STRING) {
        // A text is the body, the empty text too: only a number names a
        // buffer.
        const char* body = Arg_GetString(args, 3);
        const int32_t id = NewContext(url, HTTP_TextCompletion, CleanUpText, nullptr);
        HTTP_Request(url, method, headerText.c_str(), body != nullptr ? body : "", id);
        SetReal(&result, id);
        return;
    }
    const int32_t index = Arg_GetInt32(args, 3);
    IBuffer* buffer = Buffer_Get(index);
    int32_t id = -1;
    if (buffer != nullptr && buffer->m_Position != 0) {
        // The buffer's content up to its first zero byte is the body.
        const std::string body(reinterpret_cast<const char*>(buffer->GetData()),
                               strnlen(reinterpret_cast<const char*>(buffer->GetData()),
                                       static_cast<size_t>(buffer->m_Size)));
        id = HTTP_RequestWithBody(url, method, headerText.c_str(), body.c_str(), HTTP_TextCompletion, nullptr);
    } else if (buffer != nullptr) {
        id = NewContext(url, HTTP_BufferCompletion, CleanUpBuffer, new BufferTarget{index, buffer->m_Serial});
        HTTP_Request(url, method, headerText.c_str(), nullptr, id);
    } else {
        // A number that names no buffer: the request goes without a body and
        // its answer arrives as text.
        id = NewContext(url, HTTP_TextCompletion, CleanUpText, nullptr);
        HTTP_Request(url, method, headerText.c_str(), nullptr, id);
    }
    SetReal(&result, id);
}

} // namespace

void HttpRequestsState::WaitForIdle()
{
    HttpWaitPool_WaitForIdle();
}

void HttpRequestsState::Reset()
{
    Http_Service().AbortAll();
    WaitForIdle();
}

void InitHttpFunctions()
{
    Code_Function_Add("http_post_string", F_HttpPostString, 2, false);
    Code_Function_Add("http_get", F_HttpGet, 1, false);
    Code_Function_Add("http_get_file", F_HttpGetFile, 2, false);
    Code_Function_Add("http_request", F_HttpRequest, 4, false);
}

void HTTP_Get(const char* url, int32_t id)
{
    if (Shell_Service().HttpGet(url, id)) return;
    HttpRequest* request = NewRequest();
    Dispatch(request, HttpRequest_SendXboxLive(request, "GET", url, nullptr), id);
}

void HTTP_Post(const char* url, const char* body, int32_t id)
{
    if (Shell_Service().HttpPost(url, body, id)) return;
    HttpRequest* request = NewRequest();
    Dispatch(request, HttpRequest_SendXboxLive(request, "POST", url, body), id);
}

void HTTP_Request(const char* url, const char* method, const char* headerText, const char* body, int32_t id)
{
    // A host that carries the requests itself gets the header text as it is.
    if (Shell_Service().HttpRequest(url, method, headerText, body, id)) return;
    const std::vector<HttpTransportHeader> headers = HTTP_ParseHeaderText(headerText);
    HttpRequest* request = NewRequest();
    Dispatch(request, HttpRequest_Send(request, method, url, headers, body), id);
}

int32_t HTTP_RequestWithBody(const char* url, const char* method, const char* headerText, const char* body,
                             AsyncProcessFunction process, void* userData)
{
    const int32_t id = NewContext(url, process, CleanUpText, userData);
    HTTP_Request(url, method, headerText, body, id);
    return id;
}

void HTTP_CompleteRequest(const uint8_t* bytes, int32_t length, int32_t code, char* headers, int32_t id)
{
    // The copy is made before the list is locked: the frame's pass waits for
    // that lock.
    uint8_t* block = nullptr;
    if (bytes != nullptr) {
        length = length > 0 ? length : 0;
        block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(length) + 1, false));
        if (block != nullptr) {
            if (length > 0) std::memcpy(block, bytes, static_cast<size_t>(length));
            block[length] = 0;
        }
    }
    AsyncRequestList_AutoLock list;
    HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id);
    if (context == nullptr) {
        MemoryManager::Free(block);
        return;
    }
    context->m_status = kRequestComplete;
    context->m_httpStatus = code;
    // An answer whose copy does not fit arrives as none, and says why.
    if (bytes != nullptr && block == nullptr) context->m_transportError = kHttpErrorNoMemory;
    if (block != nullptr) {
        MemoryManager::Free(context->m_pData);
        context->m_pData = block;
        context->m_dataLength = length;
        context->m_sizeDownloaded = length;
    }
    if (headers != nullptr) context->ParseResponseHeaders(headers);
}

std::vector<HttpTransportHeader> HTTP_ParseHeaderText(const char* text)
{
    std::vector<HttpTransportHeader> headers;
    if (text == nullptr || *text == '\0') return headers;
    for (const char* p = text; *p != '\0';) {
        const char* end = std::strstr(p, "\r\n");
        const char* separator = std::strstr(p, ": ");
        const char* second = separator != nullptr ? std::strstr(separator + 2, ": ") : nullptr;
        if (end == nullptr || separator == nullptr || separator > end || (second != nullptr && second < end)) {
            DebugConsole->Output("Problem setting headers for http request - poorly formed input\n");
            return {};
        }
        headers.push_back({std::string(p, separator), std::string(separator + 2, end)});
        p = end + 2;
    }
    return headers;
}

std::string HTTP_BuildHeaderText(int32_t map, int32_t* contentLength)
{
    std::string text;
    DS_AutoMutex ds;
    CDS_Map* headers = DsMap_Get(map);
    if (headers == nullptr) return text;
    // One pass in the map's iteration order.
    headers->ForEach([&](const CDS_MapElement* e) {
        if (RValue_Kind(&e->m_key) != VALUE_STRING || RValue_Kind(&e->m_value) != VALUE_STRING) return;
        const RefString* key = e->m_key.pRefString;
        const RefString* value = e->m_value.pRefString;
        const char* k = key != nullptr && key->m_thing != nullptr ? key->m_thing : "";
        const char* v = value != nullptr && value->m_thing != nullptr ? value->m_thing : "";
        if (contentLength != nullptr && std::strcmp(k, "Content-Length") == 0) *contentLength = std::atoi(v);
        text += k;
        text += ": ";
        text += v;
        text += "\r\n";
    });
    return text;
}

int32_t HTTP_TextCompletion(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut)
{
    LogTransportError(context, false);
    const char* text = context->m_pData != nullptr ? reinterpret_cast<const char*>(context->m_pData) : "";
    // A text made where the answer arrived goes to the map as it is.
    const RValue* made = RValue_Kind(&context->m_text) == VALUE_STRING ? &context->m_text : nullptr;
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(context->m_id), nullptr},
        {"url", 0, context->m_pURL != nullptr ? context->m_pURL : ""},
        {"result", 0, text, made},
        {"http_status", static_cast<double>(context->m_httpStatus), nullptr},
        {"response_headers", static_cast<double>(context->m_headerMap), nullptr},
        {"status", static_cast<double>(StatusOf(context)), nullptr},
    };
    *mapOut = DsMap_CreateFromPairs(static_cast<int32_t>(std::size(pairs)), pairs);
    // The user data goes with the context's clean-up.
    (void)userData;
    return kHttpEvent;
}

int32_t HTTP_BufferCompletion(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut)
{
    LogTransportError(context, false);
    const auto* target = static_cast<const BufferTarget*>(userData);
    IBuffer* buffer = target != nullptr ? Buffer_Get(target->index) : nullptr;
    int32_t position = -1;
    int32_t status = -1;
    // A buffer deleted while the request was pending (its slot empty, or
    // taken by another buffer) is never written to.
    if (buffer != nullptr && buffer->m_Serial == target->serial) {
        const int32_t length = context->m_pData != nullptr ? context->m_dataLength : 0;
        const int64_t start = length > 0 ? std::max(buffer->m_Position, 0) : 0;
        bool fits = start + length <= buffer->m_Size;
        bool taken = false;
        if (!fits && start == 0 && buffer->TakeMemory(context->m_pData, length)) {
            // An answer that replaces the whole content becomes the buffer's
            // memory as it is: a copy into new memory would cost the frame a
            // page fault for each of its pages.
            context->m_pData = nullptr;
            fits = taken = true;
        }
        if (!fits && start + length < INT32_MAX) fits = buffer->Resize(static_cast<int32_t>(start + length));
        if (fits) {
            if (length > 0 && !taken)
                std::memcpy(buffer->GetData() + start, context->m_pData, static_cast<size_t>(length));
            buffer->m_Position = static_cast<int32_t>(start + length);
            buffer->m_UsedSize = std::max(buffer->m_UsedSize, buffer->m_Position);
            position = buffer->m_Position;
            status = StatusOf(context);
        }
    }
    const double received = static_cast<double>(context->m_sizeDownloaded);
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(context->m_id), nullptr},
        {"url", 0, context->m_pURL != nullptr ? context->m_pURL : ""},
        {"result", static_cast<double>(position), nullptr},
        {"http_status", static_cast<double>(context->m_httpStatus), nullptr},
        {"response_headers", static_cast<double>(context->m_headerMap), nullptr},
        {"contentLength", received, nullptr},
        {"sizeDownloaded", received, nullptr},
        {"status", static_cast<double>(status), nullptr},
    };
    *mapOut = DsMap_CreateFromPairs(static_cast<int32_t>(std::size(pairs)), pairs);
    return kHttpEvent;
}

int32_t HTTP_FileCompletion(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut)
{
    LogTransportError(context, true);
    auto* target = static_cast<FileTarget*>(userData);
    const char* path = target != nullptr ? target->path.c_str() : nullptr;
    // Only an answer is written (an empty body as an empty file): a request
    // that got none leaves an existing file as it was. A download takes the
    // old file's place now; an answer a host handed back whole is written.
    bool written = false;
    if (target != nullptr && target->file != nullptr)
        written = target->file->Commit();
    else if (context->m_pData != nullptr && path != nullptr)
        written = LoadSave_WriteFile(path, context->m_pData, context->m_dataLength);
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(context->m_id), nullptr},
        {"url", 0, context->m_pURL != nullptr ? context->m_pURL : ""},
        {"result", 0, path != nullptr ? path : ""},
        {"http_status", static_cast<double>(context->m_httpStatus), nullptr},
        {"response_headers", static_cast<double>(context->m_headerMap), nullptr},
        {"status", written ? 0.0 : -1.0, nullptr},
    };
    *mapOut = DsMap_CreateFromPairs(static_cast<int32_t>(std::size(pairs)), pairs);
    return kHttpEvent;
}

bool LaunchURL(const char* url) { return Shell_LaunchURL(url != nullptr ? url : ""); }
