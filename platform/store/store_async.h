#pragma once
// The store layer's asynchronous plumbing: a file of the bundle handed to the
// store simulator, and the operations that end later on the store's worker
// thread (the file's lookup, the simulator's reload).
//
// Both are reference counted with atomic counts: whoever holds a pointer
// holds a reference, and the last release frees the object. The layer is a
// shared library that the host program and the store provider library link
// alike, so both see one worker and one simulator.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Error codes of the store layer: 0 is success. A failed system call with
// error number e gives 0x80070000 | e (a missing file 0x80070002), the form
// the platform's store reports failures in.
constexpr int32_t StoreError_FromErrno(int error)
{
    return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}
// An object asked for an interface it does not have.
constexpr int32_t kStoreErrorNoInterface = static_cast<int32_t>(0x80004002u);

// A file the store reads: its absolute path.
class StorageFile {
public:
    explicit StorageFile(std::string path) : m_path(std::move(path)) {}
    StorageFile(const StorageFile&) = delete;
    StorageFile& operator=(const StorageFile&) = delete;

    void AddRef();
    void Release();
    const std::string& Path() const { return m_path; }

private:
    ~StorageFile() = default;
    std::atomic<uint32_t> m_references{1};
    std::string m_path;
};

// An operation that ends once, on the store's worker thread, with an error
// code and, for a file's lookup, the file. Made with one reference, which
// its maker hands on.
class AsyncOperation {
public:
    using Handler = void (*)(AsyncOperation* operation, void* context);

    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    void AddRef();
    void Release();
    // The one completion handler: called on the worker thread as the
    // operation ends, or at once on this thread when it has ended already.
    void SetCompleted(Handler handler, void* context);
    // Once ended: the error code (0 success) and the file a lookup found
    // (null otherwise; a reference the caller owns).
    int32_t ErrorCode() const;
    StorageFile* GetResults() const;

    // Ends the operation (the worker): keeps a reference to the file, then
    // calls the handler when one is set.
    void Complete(int32_t error, StorageFile* file = nullptr);

private:
    ~AsyncOperation();
    std::atomic<uint32_t> m_references{1};
    mutable std::mutex m_mutex;
    bool m_ended = false;
    int32_t m_error = 0;
    StorageFile* m_file = nullptr;
    Handler m_handler = nullptr;
    void* m_context = nullptr;
};

// Looks the file `name` up in the folder, on the worker: the operation ends
// with the file, or with the error of the failed look-up (a missing file,
// or one that is not a regular file).
AsyncOperation* StorageFolder_GetFileAsync(const std::string& folder, const std::string& name);

// Waits for an operation's end on a condition variable (the thread sleeps);
// its error code. The operation keeps its reference; *file (when given)
// receives the file it found, with a reference the caller owns.
int32_t AsyncOperation_Wait(AsyncOperation* operation, StorageFile** file = nullptr);
