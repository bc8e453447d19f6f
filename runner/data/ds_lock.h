#pragma once
// The data-structure lock: one process-wide re-entrant lock that guards the
// map table, every map's content, the clearing of lists and every event map
// that another thread builds. A thread that holds it may take it again; each
// take is matched by one release. Code that also needs the request-list lock
// takes that one first.

// Creates the lock; start-up calls it before any other thread runs. Taking
// the lock creates it too, so that tests need no start-up.
void DS_CreateLock();

void DS_LockMutex();
void DS_UnlockMutex();
// Lets go of every take that the calling thread holds (none when it holds
// none): for an exit road that never returns to the code that took it.
void DS_ReleaseHeld();

// Holds the lock for a scope.
class DS_AutoMutex {
public:
    DS_AutoMutex() { DS_LockMutex(); }
    ~DS_AutoMutex() { DS_UnlockMutex(); }
    DS_AutoMutex(const DS_AutoMutex&) = delete;
    DS_AutoMutex& operator=(const DS_AutoMutex&) = delete;
};
