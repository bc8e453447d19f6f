#pragma once
// The file layer: every file name of a game maps into the bundle (the game
// file's folder, read-only) or the save area (the only writable place), whole
// files are read and written, in-memory files are opened and written back at
// close, and the two areas are searched for names matching a pattern.
//
// Readers of files a game may have written look in the save area first and
// the bundle second; LoadSave_fopen reads the bundle first; writers write to
// the save area only. Names longer than 2047 bytes, and names whose mapped
// path would be, are refused like names outside both areas. The scripts'
// numbered files live in the file builtins (file_builtins.h).

#include <cstdint>
#include <cstdio>
#include <string>

class IBuffer;

// The longest name or mapped path, its terminating zero included.
constexpr size_t kLoadSave_MaxPath = 2048;

// The name mapped into the save area or the bundle area; empty when the name
// points elsewhere (see Storage_MapName). The bundle's own absolute path of a
// name maps to the same relative path in the save area.
std::string LoadSave_SavePath(const char* name);
std::string LoadSave_BundlePath(const char* name);
// A folder's name mapped into the save area as LoadSave_SavePath maps it,
// except that the empty name is the save area itself (a name the game
// joins file names to with "/").
std::string LoadSave_SaveFolder(const char* name);

// Whether the name maps to an existing file in the save area / the bundle.
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);

// Reads a whole file (a mapped path) into a new memory-manager block of its
// size and one zero byte more, zero-filled first. Null when the file cannot
// be opened or is not a regular file, and when it is 2 GB or more or does
// not fit in memory (the console says so then). A short read logs "read
// underflow detected". The caller frees the block.
void* LoadSave_ReadFile(const char* path, int* size);

// Writes the bytes as the whole file of that name in the save area, creating
// its folders; the old file is replaced by rename (Storage_ReplaceFile), so
// it is never left half-written. False when the name is refused or the file
// cannot be written; the console then names the file and says why.
bool LoadSave_WriteFile(const char* name, const void* bytes, int length);

// Creates the folders leading to a file path (cut at the last '\' or '/').
bool File_CreatePathDirs(const char* path);

// Opens a path as it is (already mapped); null for an empty path.
FILE* LoadSave_fopenUTF8(const char* path, const char* mode);

// An in-memory file: its buffer (grow type, alignment 1) holds the whole
// content, its position is the file position, and its used size is what is
// written back at close.
struct LoadSaveFile {
    IBuffer* buffer = nullptr;
    bool textMode = false;
    char* writeBackPath = nullptr;  // the name as opened; null: never written back
    bool writeBack = false;
};

// Opens a name: "r" or "a" read the bundle copy, else the save-area copy,
// which the file's buffer then holds (the file is in memory once); "w", "a"
// or "+" write the content back to the save area at close ("a" starts at
// the end); "t" skips a leading byte order mark. Null for a reading mode and
// a file in neither area, and for a file that is there but cannot be read
// (too large for memory): it is never opened empty, to be written back over
// it.
LoadSaveFile* LoadSave_fopen(const char* name, const char* mode);
// Writes back when asked (a failure says so on the console), then frees the
// file.
void LoadSave_fclose(LoadSaveFile* file);
// True at the end of the file or on CR or LF.
bool LoadSave_TextEoln(LoadSaveFile* file);
// Skips blanks and reads a decimal number; the bytes consumed.
int32_t LoadSave_TextReadReal(LoadSaveFile* file, double* out);
// Writes the text at the position, each LF not preceded by CR written as
// CR LF; the bytes written.
int32_t LoadSave_TextWrite(LoadSaveFile* file, const char* text);

// The names of one file search.
struct FileFindList {
    int32_t index = 0;
    int32_t count = 0;
    char** names = nullptr;  // owned copies (memory manager)

    void Clear();
};

// The file search list that the file builtins share, in a record of the
// file layer's state.
struct LoadSaveState {
    FileFindList findList;
    void Reset() { findList.Clear(); }
};
extern LoadSaveState g_LoadSave;

// Adds a copy of the name; null for "." and "..", and for a name already
// listed (the stored copy is returned then).
const char* FileFindList_Add(FileFindList* list, const char* name);

// Attribute bits of a search entry: read-only (not writable by the user),
// hidden (a name beginning with "."), system (neither a file nor a folder),
// folder, archive (every regular file).
enum : uint32_t {
    eFileAttr_ReadOnly = 0x01,
    eFileAttr_Hidden = 0x02,
    eFileAttr_System = 0x04,
    eFileAttr_Folder = 0x10,
    eFileAttr_Archive = 0x20,
};

// Searches the save-area pattern, then the bundle pattern (mapped paths whose
// last part may hold the wildcards "*" and "?"; "*.*" matches every name),
// not recursively, and adds the names that the attribute bits select: folders
// only when asked for (0x10); other entries when no bit but 0x10 is asked
// for, else when they have one of the asked bits. Each folder's names are
// taken in byte order.
void File_FindAll(FileFindList* list, const char* savePattern, const char* bundlePattern, int32_t attributes);

// Whether a name matches a search pattern ("*" any run, "?" one byte, "*.*"
// everything); case-sensitive, as names are.
bool File_MatchPattern(const char* pattern, const char* name);

// A line for the process's standard output: it goes to the debug console,
// where every diagnostic line of the runner goes.
void Printf_Stdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
