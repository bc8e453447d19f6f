#include "platform/storage/storage.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_gameLock;
std::string g_gameFile;
std::string g_gameName;
// The save area chosen for the running game; empty: the game's own.
std::string g_saveAreaFolder;

// Lexical absolute form of a path from the command line.
std::string AbsolutePath(const char* path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) p = std::filesystem::path("/") / path;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// 64-bit FNV-1a: a stable digest of a folder name, not a secret.
uint64_t Digest(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The game's identity: the file's stem and a short digest of the folder it
// lies in, so that two games with the same file name never share folders.
// The folder is taken with every link resolved, so that reaching the same
// game through another path keeps its saves.
void SetGameFileLocked(const char* path)
{
    g_gameFile = AbsolutePath(path);
    const std::filesystem::path file(g_gameFile);
    std::string stem = file.stem().string();
    if (stem.empty() || stem == "." || stem == "..") stem = "game";
    std::string folder = file.parent_path().string();
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) != nullptr) folder = resolved;
    char digest[16];
    std::snprintf(digest, sizeof digest, "%012llx",
                  static_cast<unsigned long long>(Digest(folder) & 0xFFFFFFFFFFFFull));
    g_gameName = stem + "-" + digest;
}

void EnsureGameFile()
{
    if (g_gameFile.empty()) SetGameFileLocked("game.win");
}

// An environment variable naming a base folder; relative or empty values are
// ignored, as the base-directory convention asks.
const char* AbsoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] == '/') ? value : nullptr;
}

std::string HomeFolder()
{
    if (const char* home = AbsoluteEnv("HOME")) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/tmp";
}

std::string Trimmed(std::string s)
{
    std::string n = std::filesystem::path(s).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
}

bool IsInside(const std::string& path, const std::string& root)
{
    if (root == "/") return !path.empty() && path[0] == '/';
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The real location of an absolute path without "..": the deepest part that
// exists is resolved with every link followed, the rest is appended as it is
// (it does not exist, so it holds no link). False when an existing link
// dangles, since creating a file through it would land wherever it points.
bool RealLocation(const std::string& path, std::string& out)
{
    std::vector<std::string> parts;
    for (size_t i = 0; i < path.size();) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    std::string existing = "/";
    size_t used = 0;
    for (; used < parts.size(); ++used) {
        std::string next = (existing == "/" ? "" : existing) + "/" + parts[used];
        struct stat st{};
        if (lstat(next.c_str(), &st) != 0) break;
        existing = next;
    }
    char resolved[PATH_MAX];
    if (realpath(existing.c_str(), resolved) == nullptr) return false;
    out = resolved;
    for (size_t i = used; i < parts.size(); ++i) out += (out == "/" ? "" : "/") + parts[i];
    return true;
}

// A folder that only this user can reach: a real folder (not a link),
// owned by the user, with mode 0700. Anything else may have been made by
// someone else to read or redirect what the runner writes there.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == 0700;
}

// Makes a private folder, or checks the one that exists.
bool MakePrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) == 0) {
        // The creation mask may have taken bits away; the folder is ours.
        if (chmod(path.c_str(), 0700) != 0) return false;
    } else if (errno != EEXIST) {
        return false;
    }
    return IsPrivateFolder(path);
}

std::string TempBase()
{
    const char* tmp = AbsoluteEnv("TMPDIR");
    return Trimmed(tmp != nullptr ? std::string(tmp) : std::string("/tmp"));
}

// One folder per user, so that users of a shared /tmp keep apart.
std::string UserTempFolder()
{
    const std::string base = TempBase();
    return (base == "/" ? "" : base) + "/orvane-" + std::to_string(getuid());
}

bool MakeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void Storage_SetGameFile(const char* path)
{
    std::lock_guard<std::mutex> hold(g_gameLock);
    SetGameFileLocked(path != nullptr && path[0] != '\0' ? path : "game.win");
}

std::string Storage_GameFile()
{
    std::lock_guard<std::mutex> hold(g_gameLock);
    EnsureGameFile();
    return g_gameFile;
}

std::string Storage_GameName()
{
    std::lock_guard<std::mutex> hold(g_gameLock);
    EnsureGameFile();
    return g_gameName;
}

std::string Storage_AreaPath(StorageArea area)
{
    switch (area) {
    case StorageArea::Bundle:
        return Trimmed(std::filesystem::path(Storage_GameFile()).parent_path().string());
    case StorageArea::Save: {
        {
            std::lock_guard<std::mutex> hold(g_gameLock);
            if (!g_saveAreaFolder.empty()) return g_saveAreaFolder;
        }
        const char* data = AbsoluteEnv("XDG_DATA_HOME");
        std::string base = data != nullptr ? std::string(data) : HomeFolder() + "/.local/share";
        return Trimmed(base + "/orvane/" + Storage_GameName());
    }
    case StorageArea::Temp:
        return UserTempFolder() + "/" + Storage_GameName();
    }
    return {};
}

void Storage_SetSaveAreaFolder(const char* folder)
{
    std::lock_guard<std::mutex> hold(g_gameLock);
    g_saveAreaFolder = folder != nullptr && folder[0] == '/' ? Trimmed(folder) : std::string();
}

bool Storage_CreateArea(StorageArea area)
{
    if (area == StorageArea::Bundle) return false;
    if (area == StorageArea::Save) return MakeFolders(Storage_AreaPath(area));
    // The temporary folder lies in a place every user can write to: the
    // user's folder and the game's folder in it are checked, never trusted.
    return MakeFolders(TempBase()) && MakePrivateFolder(UserTempFolder()) &&
           MakePrivateFolder(Storage_AreaPath(StorageArea::Temp));
}

std::string Storage_MapName(StorageArea area, const char* name)
{
    if (name == nullptr || name[0] == '\0') return {};
    const bool absolute = name[0] == '/' || name[0] == '\\';

    std::vector<std::string> segments;
    std::string segment;
    for (const char* c = name;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (segment == "..") return {};
            if (!segment.empty() && segment != ".") segments.push_back(segment);
            segment.clear();
            if (*c == '\0') break;
        } else {
            segment += *c;
        }
    }
    // A drive names a place on another system's disk, never inside an area.
    if (!absolute && !segments.empty()) {
        const std::string& first = segments.front();
        if (first.size() >= 2 && first[1] == ':') return {};
    }

    const std::string root = Storage_AreaPath(area);
    std::string path = absolute ? std::string() : root;
    for (const std::string& s : segments) path += (path == "/" ? "" : "/") + s;
    if (path.empty()) path = "/";
    // A game builds names from the working directory, the bundle's folder: a
    // file written under such a name goes to the same place in the save area.
    if (absolute && area == StorageArea::Save && !IsInside(path, root)) {
        const std::string bundle = Storage_AreaPath(StorageArea::Bundle);
        if (IsInside(path, bundle) && path != bundle) path = root + path.substr(bundle == "/" ? 0 : bundle.size());
    }

    std::string realRoot;
    std::string realPath;
    if (!RealLocation(root, realRoot) || !RealLocation(path, realPath)) return {};
    if (!IsInside(realPath, realRoot)) return {};
    return path;
}

bool Storage_IsFile(const std::string& path)
{
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Whether an entry of the folder is one of the temporary files that a
// replacement of the named file makes: "." + name + "." + six characters.
bool IsTemporaryOf(const char* entry, const std::string& name)
{
    const size_t length = std::strlen(entry);
    if (length != name.size() + 8 || entry[0] != '.' || entry[name.size() + 1] != '.') return false;
    if (std::memcmp(entry + 1, name.data(), name.size()) != 0) return false;
    for (size_t i = name.size() + 2; i < length; ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// A process killed in the middle of a replacement leaves its temporary file
// (as large as what it was writing) behind, and nothing else would ever
// remove it. A writer holds a lock on its temporary file from its creation to
// its rename, so a file that can be locked here belongs to no live writer.
void RemoveAbandonedTemporaries(const std::string& folder, const std::string& name)
{
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        close(dirFd);
        return;
    }
    for (const dirent* entry; (entry = readdir(dir)) != nullptr;) {
        if (!IsTemporaryOf(entry->d_name, name)) continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened{};
        struct stat named{};
        // Only a file of ours that is still the one under the name goes.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            unlinkat(dirFd, entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

// A new temporary file beside the target, locked for as long as it is open.
// A cleaner of another process may have taken the file in the moment
// between its creation and the lock: then another name is tried.
int MakeLockedTemporary(const std::string& folder, const std::string& name, std::string* temp)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Made with O_EXCL, so that no link or file planted under that name
        // is ever written through.
        *temp = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
        const int fd = mkostemp(temp->data(), O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat st{};
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        close(fd);
    }
    return -1;
}

} // namespace

int Storage_OpenFile(const std::string& path, int flags, unsigned mode)
{
    // Without O_NONBLOCK, a FIFO in the file's place would hold the open
    // until someone wrote to it; it is refused below anyway.
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // A regular file never blocks: the flag only goes so that it means
    // nothing to the descriptor's later users.
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

int Storage_ReadFile(const std::string& path, std::string* bytes)
{
    bytes->clear();
    const int fd = Storage_OpenFile(path, O_RDONLY);
    if (fd < 0) return errno;
    char block[8192];
    int error = 0;
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        bytes->append(block, static_cast<size_t>(n));
    }
    close(fd);
    return error;
}

bool Storage_ReplaceFile(const std::string& path, const void* bytes, size_t length, int* error)
{
    if (error != nullptr) *error = 0;
    if (bytes == nullptr && length > 0) {
        if (error != nullptr) *error = EINVAL;
        return false;
    }
    StorageReplacement replacement;
    const bool ok = replacement.Open(path) && replacement.Write(bytes, length) && replacement.Commit();
    if (!ok && error != nullptr) *error = replacement.Error() != 0 ? replacement.Error() : EIO;
    return ok;
}

StorageReplacement::~StorageReplacement() { Discard(); }

bool StorageReplacement::Open(const std::string& path)
{
    Discard();
    m_failed = true;
    m_written = 0;
    m_error = 0;
    if (path.empty() || path.back() == '/') {
        Failed(EINVAL);
        return false;
    }
    const size_t slash = path.rfind('/');
    m_folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    m_path = path;
    RemoveAbandonedTemporaries(m_folder, name);
    // A new file of our own beside the old one.
    m_fd = MakeLockedTemporary(m_folder, name, &m_temp);
    m_failed = m_fd < 0;
    if (m_failed) Failed(errno);
    // It takes the old file's place, and its permissions: a file that others
    // sharing the folder could read stays readable to them. Its group goes
    // first (a change of owner clears bits that fchmod then sets).
    struct stat old{};
    if (!m_failed && lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (old.st_gid != getegid() && fchown(m_fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Not a group of this user's: the permissions still apply.
        }
        if (fchmod(m_fd, old.st_mode & 0777) != 0) {
            Failed(errno);
            Discard();
        }
        m_failed = m_fd < 0;
    }
    return !m_failed;
}

bool StorageReplacement::Write(const void* bytes, size_t length)
{
    if (m_failed || m_fd < 0) return false;
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const ssize_t n = write(m_fd, at, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Failed(n < 0 ? errno : ENOSPC);
            m_failed = true;
            return false;
        }
        at += n;
        length -= static_cast<size_t>(n);
        m_written += static_cast<uint64_t>(n);
    }
    return true;
}

bool StorageReplacement::Commit()
{
    if (m_failed || m_fd < 0) {
        Discard();
        return false;
    }
    // The bytes are on the disk before the name points at them; the file
    // is renamed while its lock is held, so that no cleaner takes it first.
    const bool ok = fsync(m_fd) == 0 && rename(m_temp.c_str(), m_path.c_str()) == 0;
    if (!ok) {
        Failed(errno);
        Discard();
        return false;
    }
    close(m_fd);
    m_fd = -1;
    m_temp.clear();
    // The rename itself survives a crash once the folder is written.
    const int dir = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void StorageReplacement::Failed(int error)
{
    if (m_error == 0) m_error = error != 0 ? error : EIO;
}

void StorageReplacement::Discard()
{
    if (m_fd < 0) return;
    unlink(m_temp.c_str());
    close(m_fd);
    m_fd = -1;
    m_temp.clear();
    m_failed = true;
}
