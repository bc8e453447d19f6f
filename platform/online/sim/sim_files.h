#pragma once
// The simulation's files in the save area: whole-file reads, replacement by
// rename, and the lock that two runner processes of one game share.

#include <string>

// The whole file, or "" when it cannot be read.
std::string OnlineSim_ReadFile(const std::string& path);
// Replaces the file whole (a reader sees the old file or the new one);
// false when it could not be written.
bool OnlineSim_ReplaceFile(const std::string& path, const std::string& text);

// Holds an exclusive lock on a file while it lives (shared between
// processes; the kernel lets it go when the process ends).
class OnlineSimFileLock {
public:
    explicit OnlineSimFileLock(const std::string& path);
    ~OnlineSimFileLock();
    OnlineSimFileLock(const OnlineSimFileLock&) = delete;
    OnlineSimFileLock& operator=(const OnlineSimFileLock&) = delete;

private:
    int m_fd = -1;
};
