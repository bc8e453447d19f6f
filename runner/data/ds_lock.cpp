#include "runner/data/ds_lock.h"

#include <mutex>

namespace {

// Made once and never destroyed: threads may still release it while the
// process exits. The function-local static makes the first creation safe
// when two threads reach it together.
std::recursive_mutex& Lock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

} // namespace

void DS_CreateLock() { Lock(); }

void DS_LockMutex() { Lock().lock(); }

void DS_UnlockMutex() { Lock().unlock(); }
