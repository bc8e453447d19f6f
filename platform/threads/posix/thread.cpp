#include "platform/threads/thread.h"

#include <pthread.h>
#include <sys/resource.h>

namespace {

constexpr size_t kDefaultStack = size_t{8} << 20;

struct StartRecord {
    void (*function)(void*);
    void* argument;
    Thread* thread;
};

} // namespace

void* Thread::Main(void* record)
{
    const StartRecord start = *static_cast<StartRecord*>(record);
    delete static_cast<StartRecord*>(record);
    // The new thread knows itself before its function runs, whenever the
    // thread that started it gets to record it.
    start.thread->m_handle.store(static_cast<unsigned long>(pthread_self()));
    start.thread->m_started.store(true);
    start.function(start.argument);
    return nullptr;
}

size_t Thread_MainStackSize()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur == 0)
        return kDefaultStack;
    return static_cast<size_t>(limit.rlim_cur);
}

Thread::~Thread()
{
    Join();
}

bool Thread::Start(void (*function)(void*), void* argument, size_t stackBytes)
{
    if (function == nullptr || m_started) return false;
    if (stackBytes == 0) stackBytes = Thread_MainStackSize();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // The main thread's stack also carries what the C library put on it
    // before main; a little more keeps the same depth reachable.
    pthread_attr_setstacksize(&attributes, stackBytes + (size_t{256} << 10));
    auto* record = new StartRecord{function, argument, this};
    pthread_t handle{};
    const int failed = pthread_create(&handle, &attributes, &Thread::Main, record);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        delete record;
        return false;
    }
    m_handle.store(static_cast<unsigned long>(handle));
    m_started.store(true);
    return true;
}

void Thread::Join()
{
    if (!m_started.load()) return;
    pthread_join(static_cast<pthread_t>(m_handle.load()), nullptr);
    m_started.store(false);
}

bool Thread::IsCurrent() const
{
    return m_started.load() && pthread_equal(pthread_self(), static_cast<pthread_t>(m_handle.load())) != 0;
}
