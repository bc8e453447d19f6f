#pragma once
// INI texts: sections of key/value pairs read into linked lists, looked up,
// changed and written back whole. Lists are newest first, so a write puts
// sections and keys in the reverse order of their reading.

#include <cstddef>
#include <cstdint>

// The longest INI file read: a longer one opens as an empty INI (as one that
// cannot be read) and is never written over. Its keys would take many times
// its size in memory, and its parse one frame's time.
constexpr int32_t kIniMaxFileBytes = 16 << 20;

struct IniKey {
    IniKey* next;
    char* key;
    char* value;
};

struct IniSection {
    IniSection* next;
    IniKey* keys;
    char* name;
};

class IniFile {
public:
    // Copies the name and reads the file (save area first, then the bundle)
    // and parses it. The read flag only chooses whether the text is read
    // before the parse starts or by it.
    IniFile(const char* name, bool read);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses the text (reading the file first when there is none) into
    // sections and keys; false when there is no text and no file. A text
    // whose keys do not fit in memory leaves the INI empty (the console says
    // so), and a file it came from is then never written over.
    bool Parse();
    IniSection* FindSection(const char* name);
    IniKey* FindKey(const char* section, const char* key);
    // Sets a value, creating section and key as needed; section
    // "SYSTEM_COMMAND" with key "INI_FILE_FLUSH" and value "NOW" writes the
    // file at once instead. False when section or key is null, or when the
    // copies do not fit in memory (nothing changes then).
    bool WriteKey(const char* section, const char* key, const char* value);
    size_t TextLength();
    // The whole text (memory manager, terminated; the caller frees it),
    // written to the file in the save area first when there were changes;
    // null when it does not fit in memory. A file that was there but could
    // not be read is not written over: the console says so.
    char* Serialise();

    IniSection* Sections() const { return m_sections; }
    bool Dirty() const { return m_dirty; }

private:
    friend IniFile* IniFile_OpenFromString(const char* text);
    friend bool IniFile_DeleteKey(const char* section, const char* key);
    friend bool IniFile_DeleteSection(const char* section);
    IniFile() = default;

    bool ReadFile();
    void SkipSpace();
    void SkipLineEnd();
    IniSection* ReadSection();
    IniKey* ReadKey();
    char* ReadValue();

    char* m_fileName = nullptr;
    int32_t m_textLength = 0;
    IniSection* m_sections = nullptr;
    int32_t m_position = 0;
    char* m_text = nullptr;
    int32_t m_lineCount = 0;
    bool m_dirty = false;
    // The file was there but not read (too large), or its keys did not fit:
    // writing this INI over it would lose it.
    bool m_unreadable = false;
    // The parse ran out of memory.
    bool m_outOfMemory = false;
};

// The INI object the ini_* builtins keep open (one at a time), or null.
struct OpenIniState {
    IniFile* file = nullptr;

    // Deletes the open object without writing its changes back.
    void Reset();
};
extern OpenIniState g_OpenIni;

inline constexpr IniFile*& g_OpenIniFile = g_OpenIni.file;

// Gives the open INI object a copy of the text and parses it. An object that
// was open is closed first, its changes written.
IniFile* IniFile_OpenFromString(const char* text);
// Remove a key or a whole section of the open INI object; true when something
// was removed.
bool IniFile_DeleteKey(const char* section, const char* key);
bool IniFile_DeleteSection(const char* section);
