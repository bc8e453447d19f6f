// The file-socket console: the runner's side of the file protocol with the
// game-creation tool. Output goes out in "gamedebug.txt", written under
// "gamedebug.lock" and never while an earlier "gamedebug.txt" is still there
// (or in a pair of the console tool's own name); the tool's input arrives in
// "tooldebug.txt" under "tooldebug.lock".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/storage/storage.h"
#include "runner/foundation/console.h"
#include "runner/foundation/exit_hook.h"
#include "runner/foundation/memory_manager.h"

bool FileConsoleOn = false;
FileConsoleExitRecord FileConsole_Exit;

void FileConsoleExitRecord::Reset()
{
    *this = FileConsoleExitRecord();
}

namespace {

constexpr size_t kMaxPending = 134217728;

struct FileConsole {
    std::string dataPath;
    std::string lockPath;
    char* pending = nullptr;  // zero-terminated, from the memory manager
    int64_t capacity = 0;
    // The pending text's length, kept so that a line is appended without
    // measuring all the text before it: a game played without a tool
    // gathers every line after the first in one pending text.
    size_t length = 0;
    bool dataOutstanding = false;  // a data file of ours the tool has not taken
};

// Lines arrive from worker threads too. The lock is recursive because the
// write's own messages come back through the debug console on the same thread.
std::recursive_mutex& FileConsoleMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Made once and kept until the process ends: worker threads and the exit
// hook may still log after static destructors have begun.
FileConsole* g_console = nullptr;
std::string g_toolDataPath;
std::string g_toolLockPath;
// Set while a write is under way: a message that the write itself logs only
// joins the pending text and goes out with the next write.
bool g_writing = false;

// Whether anything is there under the name. The name itself is looked at,
// never what a link there points to, and nothing is opened: a pipe planted
// in the folder would block an open.
bool Exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

// Opens for writing without following a link at the name: a link planted
// there would send the write to a file of the link's choosing.
FILE* OpenForWrite(const std::string& path, bool mustBeNew)
{
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (mustBeNew ? O_EXCL : O_TRUNC);
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

// Looks whether the tool took the last data file; true when it is still there.
bool DataWaiting(FileConsole& console)
{
    const bool waiting = Exists(console.dataPath);
    if (!waiting && console.dataOutstanding) {
        console.dataOutstanding = false;
        FileConsole_Exit.toolSeen = true;
    }
    return waiting;
}

std::string FolderFile(const std::string& folder, const char* name)
{
    return folder + "/" + name;
}

// No line logged before the process exits is lost: whatever road ends the
// process, the pending text gets one forced write.
void FileConsole_AtExit()
{
    FileConsole_ExitWrite();
}

bool WriteLocked(bool force)
{
    FileConsole& console = *g_console;
    // Looked at on every call, so that a tool taking a file is noticed even
    // while nothing is pending.
    const bool waiting = DataWaiting(console);
    if (console.length == 0) return true;

    if (force) {
        ++FileConsole_Exit.forcedWrites;
        FileConsole_Exit.appendedSinceForced = false;
    }
    if (waiting) {
        // The tool has not yet taken the previous text: it stays pending.
        // A forced write waits for it only while a tool is known to read:
        // one that took a file before, or announced itself. Once a wait has
        // run out, no tool is reading, and later forced writes do not wait.
        if (!force || !FileConsole_Exit.toolSeen || FileConsole_Exit.gaveUp) return false;
        // Counted as the wait begins, through an atomic reference: a tool's
        // thread (a test's) may watch the count to see the writer waiting.
        std::atomic_ref<int32_t>(FileConsole_Exit.waits).fetch_add(1);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(FileConsole_Exit.forcedWaitMs);
        while (DataWaiting(console)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                FileConsole_Exit.gaveUp = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    FILE* lock = OpenForWrite(console.lockPath, false);
    if (lock == nullptr) {
        DebugConsole->Output("File socket: could not create lock file");
        return true;
    }
    static const char kLockBytes[5] = {'l', 'o', 'c', 'k', '\0'};
    fwrite(kLockBytes, 1, sizeof kLockBytes, lock);

    // The name was free a moment ago: whatever appeared there since is
    // not ours and is left alone.
    FILE* data = OpenForWrite(console.dataPath, true);
    if (data != nullptr) {
        fwrite(console.pending, 1, console.length + 1, data);
        fclose(data);
        console.pending[0] = '\0';
        console.length = 0;
        console.dataOutstanding = true;
    } else {
        DebugConsole->Output("File socket: could not create data file");
    }

    fclose(lock);
    if (remove(console.lockPath.c_str()) != 0) DebugConsole->Output("File socket: could not delete lock file");
    return true;
}

// At exit, when no tool takes the data file any more: the text still pending
// joins the text of the file, which stays as the game's last words for
// whoever reads it later. Without a tool to hand texts to, the file is plain
// text: the texts follow one another without their terminators.
void KeepLastTextLocked()
{
    FileConsole& console = *g_console;
    const bool reading = FileConsole_Exit.toolSeen && !FileConsole_Exit.gaveUp;
    if (reading || !DataWaiting(console) || !console.dataOutstanding) return;

    std::string text;
    const int in = open(console.dataPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return;
    char buffer[65536];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(in);
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    text.append(console.pending, console.length);

    FILE* lock = OpenForWrite(console.lockPath, false);
    if (lock == nullptr) {
        DebugConsole->Output("File socket: could not create lock file");
        return;
    }
    static const char kLockBytes[5] = {'l', 'o', 'c', 'k', '\0'};
    fwrite(kLockBytes, 1, sizeof kLockBytes, lock);
    FILE* data = OpenForWrite(console.dataPath, false);
    if (data != nullptr) {
        fwrite(text.data(), 1, text.size(), data);
        fclose(data);
        console.pending[0] = '\0';
        console.length = 0;
    } else {
        DebugConsole->Output("File socket: could not create data file");
    }
    fclose(lock);
    if (remove(console.lockPath.c_str()) != 0) DebugConsole->Output("File socket: could not delete lock file");
}

} // namespace

bool FileConsole_Init()
{
    std::lock_guard<std::recursive_mutex> guard(FileConsoleMutex());
    std::string folder;
    if (Storage_CreateArea(StorageArea::Temp)) folder = Storage_AreaPath(StorageArea::Temp);
    if (folder.empty()) {
        DebugConsole->Output("ERROR - Aborting console output connection\n");
        return false;
    }

    const std::string name = FileConsole_FileName();
    const std::string dataPath = FolderFile(folder, (name + ".txt").c_str());
    const std::string lockPath = FolderFile(folder, (name + ".lock").c_str());
    g_toolDataPath = FolderFile(folder, "tooldebug.txt");
    g_toolLockPath = FolderFile(folder, "tooldebug.lock");

    // Stale files of an earlier run.
    remove(dataPath.c_str());
    remove(lockPath.c_str());
    remove(g_toolDataPath.c_str());
    remove(g_toolLockPath.c_str());
    // The console tool says so when it reads, so that a forced write waits
    // for it even before it has taken its first file.
    if (FileConsole_ToolAnnounced()) FileConsole_Exit.toolSeen = true;

    // A later game of the same process keeps the text still pending from
    // the one before and sends it to the new folder.
    if (g_console == nullptr) {
        g_console = new FileConsole();
        g_console->pending = static_cast<char*>(MemoryManager::AllocCleared(1, true));
        g_console->capacity = 1;
        g_console->length = 0;
    }
    g_console->dataPath = dataPath;
    g_console->dataOutstanding = false;
    g_console->lockPath = lockPath;

    static const ExitHook hook{FileConsole_AtExit};
    return true;
}

bool FileConsole_ToolAnnounced()
{
    const char* reader = std::getenv("ORVANE_CONSOLE_READER");
    return reader != nullptr && reader[0] != '\0' && reader[0] != '0';
}

std::string FileConsole_FileName()
{
    static constexpr char kPrefix[] = "gamedebug-";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    constexpr size_t kMaxTag = 64;
    const char* reader = std::getenv("ORVANE_CONSOLE_READER");
    if (reader == nullptr || strncmp(reader, kPrefix, kPrefixLength) != 0) return "gamedebug";
    // Only a plain name: nothing that leads out of the folder or names
    // another of its files.
    const char* tag = reader + kPrefixLength;
    const size_t length = strlen(tag);
    if (length == 0 || length > kMaxTag) return "gamedebug";
    for (const char* c = tag; *c != '\0'; ++c)
        if (!isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '_') return "gamedebug";
    return reader;
}

bool FileConsole_ToolReads()
{
    std::lock_guard<std::recursive_mutex> guard(FileConsoleMutex());
    return FileConsoleOn && g_console != nullptr && FileConsole_ToolAnnounced();
}

void FileConsole_Append(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(FileConsoleMutex());
    if (g_console == nullptr) return;
    FileConsole& console = *g_console;

    const size_t pendingLength = console.length;
    const size_t textLength = strlen(text);
    const size_t needed = pendingLength + 1 + textLength;
    if (static_cast<int64_t>(needed) > console.capacity) {
        if (needed > kMaxPending) return;
        int64_t capacity = console.capacity;
        while (capacity < static_cast<int64_t>(needed)) capacity *= 2;
        char* grown = static_cast<char*>(MemoryManager::ReAlloc(console.pending, static_cast<uint64_t>(capacity)));
        if (grown == nullptr) return;
        console.pending = grown;
        console.capacity = capacity;
    }
    memcpy(console.pending + pendingLength, text, textLength + 1);
    console.length = pendingLength + textLength;
    FileConsole_Exit.appendedSinceForced = true;

    if (!g_writing) FileConsole_WriteData(false);
}

bool FileConsole_WriteData(bool force)
{
    std::lock_guard<std::recursive_mutex> guard(FileConsoleMutex());
    if (g_console == nullptr || g_writing) return true;
    g_writing = true;
    const bool written = WriteLocked(force);
    g_writing = false;
    return written;
}

void FileConsole_Poll(bool force)
{
    std::lock_guard<std::recursive_mutex> guard(FileConsoleMutex());
    if (!g_toolDataPath.empty() && Exists(g_toolDataPath) && !Exists(g_toolLockPath)) {
        // The tool has finished its input file; its contents are not read.
        if (remove(g_toolDataPath.c_str()) != 0) DebugConsole->Output("Console: Could not remove input data file\n");
    }
    if (g_console != nullptr) FileConsole_WriteData(force);
}

void FileConsole_ExitWrite()
{
    std::lock_guard<std::recursive_mutex> guard(FileConsoleMutex());
    // The shutdown's forced write already had its turn: only text logged
    // after it makes another.
    if (FileConsole_Exit.forcedWrites == 0 || FileConsole_Exit.appendedSinceForced) FileConsole_WriteData(true);
    if (g_console == nullptr || g_writing) return;
    g_writing = true;
    KeepLastTextLocked();
    g_writing = false;
}
