#pragma once
// The simulation's files in the save area: whole-file reads, replacement by
// rename, the lock that two runner processes of one game share, and what is
// done with a file the simulation cannot make sense of: it is never written
// over (it may hold what other users flushed), but kept beside as
// "<name>.damaged" and a fresh one started.

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

struct json_object;

// Where the simulation says what it did with its files (a damaged one set
// aside); may be empty.
using OnlineSimLog = std::function<void(const std::string& line)>;

// Every file of the simulation is opened without following a link in its
// place (Storage_OpenFile): whatever stands there, nothing is read, made or
// written outside the save area.
enum class OnlineSimRead {
    Missing,     // no such file: an empty store
    Read,        // the text was read whole
    Unreadable,  // the file is there but cannot be read (left alone)
    Link,        // a link in its place (not followed): damage
};
OnlineSimRead OnlineSim_ReadFile(const std::string& path, std::string* text);
// Replaces the file whole by rename (a reader sees the old file or the new
// one, and a link in its place is replaced, not written through); false
// when it could not be written.
bool OnlineSim_ReplaceFile(const std::string& path, const std::string& text);

// One JSON text and nothing after it but blanks; null when it is not.
json_object* OnlineSim_ParseJson(const std::string& text);

// Moves a file the simulation could not read as its own to "<path>.damaged"
// ("<path>.damaged.1" and on when that name is taken) and says so through
// the log; the caller holds the file's lock. False when it could not be
// moved (the file then stays, and is not written over).
bool OnlineSim_SetAside(const std::string& path, const OnlineSimLog& log);

// Whether a store's "users" (absent, or an object of users) holds only
// objects whose listed members, where present, are of their kinds.
bool OnlineSim_ValidUsers(json_object* root, std::initializer_list<std::pair<const char*, int>> members);

// The document of a JSON store file (an object), checked by `valid`: an
// empty object when the file is missing, or when it was damaged or a link
// (then set aside); null when it cannot be read, or was damaged and could not be set
// aside, so that nothing is written over it. The caller holds the file's
// lock and releases the document.
json_object* OnlineSim_LoadDocument(const std::string& path, const std::function<bool(json_object*)>& valid,
                                    const OnlineSimLog& log);

// Holds an exclusive lock on a file while it lives (shared between
// processes; the kernel lets it go when the process ends). A link in the
// lock file's place is not followed: the lock is then not held.
class OnlineSimFileLock {
public:
    explicit OnlineSimFileLock(const std::string& path);
    ~OnlineSimFileLock();
    OnlineSimFileLock(const OnlineSimFileLock&) = delete;
    OnlineSimFileLock& operator=(const OnlineSimFileLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
