/*
 * Runs a file lookup as a posted job and delivers its outcome through a counted operation.
 * Complete stores the error and file once under the mutex, then calls the handler; SetCompleted
 * calls it directly if the operation has already ended. AsyncOperation_Wait turns this into a
 * blocking call.
 */
#include "platform/store/store_async.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>

#include "platform/store/store_worker.h"

void StorageFile::AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }

void StorageFile::Release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

AsyncOperation::~AsyncOperation()
{
    if (m_file != nullptr) m_file->Release();
}

void AsyncOperation::AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }

void AsyncOperation::Release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void AsyncOperation::SetCompleted(Handler handler, void* context)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_ended) {
            m_handler = handler;
            m_context = context;
            return;
        }
    }
    // Called without the mutex, because a handler that asks for ErrorCode or GetResults locks it
    // again.
    if (handler != nullptr) handler(this, context);
}

int32_t AsyncOperation::ErrorCode() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_error;
}

StorageFile* AsyncOperation::GetResults() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The caller gets a reference of its own to release; null means still pending or ended without
    // a file.
    if (m_file != nullptr) m_file->AddRef();
    return m_file;
}

void AsyncOperation::Complete(int32_t error, StorageFile* file)
{
    Handler handler = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The first completion stands; a later one changes nothing and calls no handler.
        if (m_ended) return;
        if (file != nullptr) file->AddRef();
        m_file = file;
        m_error = error;
        m_ended = true;
        handler = m_handler;
        context = m_context;
    }
    // The handler may release the caller's last reference but ours.
    AddRef();
    if (handler != nullptr) handler(this, context);
    Release();
}

AsyncOperation* StorageFolder_GetFileAsync(const std::string& folder, const std::string& name)
{
    auto* operation = new AsyncOperation();
    operation->AddRef();  // the job's
    StoreWorker_Post([operation, path = folder + "/" + name] {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            operation->Complete(StoreError_FromErrno(errno != 0 ? errno : ENOENT));
        } else if (!S_ISREG(info.st_mode)) {
            operation->Complete(StoreError_FromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
        } else {
            auto* file = new StorageFile(path);
            operation->Complete(0, file);
            // Complete took its own reference, so the job drops the one it created.
            file->Release();
        }
        operation->Release();
    });
    return operation;
}

int32_t AsyncOperation_Wait(AsyncOperation* operation, StorageFile** file)
{
    struct Waiting {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    } waiting;
    // This replaces a handler set earlier that has not run yet.
    operation->SetCompleted(
        [](AsyncOperation*, void* context) {
            auto* w = static_cast<Waiting*>(context);
            std::lock_guard<std::mutex> guard(w->mutex);
            w->done = true;
            // Notified under the lock, so the waiter cannot return and destroy this stack object
            // while it is still in use.
            w->ended.notify_all();
        },
        &waiting);
    {
        std::unique_lock<std::mutex> lock(waiting.mutex);
        // The done flag covers an operation that ended before the wait began.
        waiting.ended.wait(lock, [&] { return waiting.done; });
    }
    if (file != nullptr) *file = operation->GetResults();
    return operation->ErrorCode();
}
