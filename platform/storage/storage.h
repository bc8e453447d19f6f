#pragma once
// The game's three folders and the one mapper that every file name coming
// from a game goes through.
//
// - The bundle area: the folder of the game file (read-only game data).
// - The save area: a per-game folder under $XDG_DATA_HOME (default
//   ~/.local/share), where the game's files are written.
// - The temporary folder: a per-game folder in the user's own folder
//   "orvane-<uid>" under $TMPDIR (default /tmp).
//
// The per-game folders are named by the game's identity: the game file's
// stem and a short digest of its canonical folder ("game-0123456789ab"), so
// that two games both named game.win never share saves or consoles.
//
// The areas follow the environment at the time of each call, so that tests
// can point them at folders of their own.

#include <cstddef>
#include <cstdint>
#include <string>

enum class StorageArea { Bundle, Save, Temp };

// Start-up names the game file. Its folder becomes the bundle area and its
// identity names the per-game folders. Until this is called the game file is
// "game.win" in the current directory.
void Storage_SetGameFile(const char* path);

// The absolute path of the game file, and the per-game folder name (the
// file's stem, '-', 12 hex digits of the digest of its canonical folder).
std::string Storage_GameFile();
std::string Storage_GameName();

// The absolute folder of an area, without a trailing '/'.
std::string Storage_AreaPath(StorageArea area);

// Puts the save area of the games that start from now on in a folder of its
// own: a game that hosts other games starts one with its files kept in a
// folder the host chose (an absolute path the mapper gave). Null or empty
// returns the save area to the game's own per-game folder. The bundle and
// the temporary folder do not change.
void Storage_SetSaveAreaFolder(const char* folder);

// Creates the folder of the save area or the temporary folder with its
// parents (private to the user); the bundle area is never created. True when
// the folder exists afterwards. The temporary folder and the user's folder
// above it must be real folders owned by the user with mode 0700: one made
// by someone else, opened to others or replaced by a link is refused (false)
// and left as it is.
bool Storage_CreateArea(StorageArea area);

// Resolves a name from the game into an area. Both '/' and '\' separate
// folders. A relative name is taken inside the area; an absolute name is
// accepted only when it already lies inside the area, except that a name in
// the bundle maps to the same relative path in the save area. Refused (empty
// result):
// a null or empty name, any ".." segment, a drive ("C:"), an absolute path
// outside the area, and a name whose existing part leads out of the area
// through a symbolic link (a dangling link included). The result is the
// absolute path to open.
std::string Storage_MapName(StorageArea area, const char* name);

// True when the path names an existing regular file (links followed).
bool Storage_IsFile(const std::string& path);

// Opens a file the runner keeps in one of its folders (a lock, a file it
// writes in place or reads back) as open(2) does with `flags` (and `mode`
// for one O_CREAT makes), close-on-exec, but never through a link in its
// place: a link there is refused with ELOOP, and anything else that is not
// a regular file (a folder, a FIFO) with EINVAL, so that nothing is created
// or written outside the folder and no open waits on a FIFO. -1 with errno
// on failure.
int Storage_OpenFile(const std::string& path, int flags, unsigned mode = 0600);

// The whole file at path, opened as Storage_OpenFile does: 0, or the errno
// that refused it (ENOENT: there is none; ELOOP or EINVAL: something else
// than a file stands in its place).
int Storage_ReadFile(const std::string& path, std::string* bytes);

// Replaces the whole file at path (a mapped name) with the bytes: they go to
// a new file in the same folder, which then takes the old one's place by
// rename, so that the file is always either the old one or the new one,
// whenever the process stops. A link at path is replaced, never written
// through. The new file keeps the old one's permissions (and its group,
// where the user may give it that group), so that those who could read the
// old file can read the new one; a file made new is the user's alone (0600).
// False, with the old file untouched, when anything fails; *error (when
// given) then receives the errno of the step that failed (EISDIR: a folder
// stands at path).
bool Storage_ReplaceFile(const std::string& path, const void* bytes, size_t length, int* error = nullptr);

// A replacement written piece by piece (a download): the pieces go to a new
// file beside the one at path, locked while it is written, which Commit
// renames over the old one as Storage_ReplaceFile does. Dropped uncommitted
// (or after a failure), the new file goes and the old one stays as it was.
// One thread at a time.
class StorageReplacement {
public:
    StorageReplacement() = default;
    ~StorageReplacement();
    StorageReplacement(const StorageReplacement&) = delete;
    StorageReplacement& operator=(const StorageReplacement&) = delete;

    // Starts the new file beside path (a mapped name); false when it cannot.
    bool Open(const std::string& path);
    // Appends the bytes; false (and every later call false) when they cannot
    // be written.
    bool Write(const void* bytes, size_t length);
    // Puts the new file in the old one's place; false, with the old file
    // untouched, when anything failed.
    bool Commit();
    uint64_t Written() const { return m_written; }
    // The errno of the first step that failed (0 while none did).
    int Error() const { return m_error; }

private:
    void Discard();
    // Keeps the errno of the first failure.
    void Failed(int error);

    std::string m_path;
    std::string m_folder;
    std::string m_temp;
    int m_fd = -1;
    uint64_t m_written = 0;
    bool m_failed = false;
    int m_error = 0;
};
