/*
 * Reads INI text into linked lists of sections and keys, answers lookups and edits on them, and
 * turns them back into text. Parse walks m_text with the shared cursor m_position: ReadSection
 * takes a bracketed name, ReadKey a name and, through ReadValue, its value. The text is then
 * freed, since the nodes own copies. Edits set m_dirty, and Serialise hands the text to the game
 * hooks only while that flag is set. The destructor saves nothing, so pending changes need a
 * Serialise call before the delete.
 */
#include "runner/foundation/ini_file.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "runner/foundation/console.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/memory_manager.h"

OpenIniState g_OpenIni;

// Deletes the file object without calling Serialise, so changes not yet written go with it.
void OpenIniState::Reset()
{
    delete file;
    file = nullptr;
}

namespace {

// Comment marks count as blanks here, so ReadKey's trimming of a name's end removes them too;
// SkipSpace treats them apart and drops the rest of their line.
bool IsBlankOrComment(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ';';
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The copy belongs to the caller and gets its own terminator, so the source may be a slice of the
// file text. Null means that the allocation failed.
char* CopyText(const char* bytes, size_t length)
{
    char* text = static_cast<char*>(MemoryManager::Alloc(length + 1, false));
    if (text == nullptr) return nullptr;
    if (length > 0) std::memcpy(text, bytes, length);
    text[length] = '\0';
    return text;
}

// A null text gives an allocated empty text, so a null result still means only a failed
// allocation.
char* CopyText(const char* text)
{
    return text != nullptr ? CopyText(text, std::strlen(text)) : CopyText("", 0);
}

// Compares case-sensitively; a null on either side matches nothing, not even another null.
bool SameText(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

void FreeKey(IniKey* key)
{
    MemoryManager::Free(key->key);
    MemoryManager::Free(key->value);
    delete key;
}

// The section must be unlinked first, or its whole list be on the way out: its neighbours are not
// touched here.
void FreeSection(IniSection* section)
{
    for (IniKey* key = section->keys; key != nullptr;) {
        IniKey* next = key->next;
        FreeKey(key);
        key = next;
    }
    MemoryManager::Free(section->name);
    delete section;
}

void FreeSections(IniSection* section)
{
    while (section != nullptr) {
        IniSection* next = section->next;
        FreeSection(section);
        section = next;
    }
}

// A value is written inside double quotes, which reads it back unchanged as
// long as it holds no double quote and no line end. Such a value is written
// as @"..." instead, with '\', '"', CR and LF escaped by a backslash.
bool NeedsEscape(const char* value)
{
    return std::strpbrk(value, "\"\r\n") != nullptr;
}

// Must count exactly what WriteValueField writes, because the buffer is sized from it. The plain
// form adds two quotes; the escaped form adds '@' and two quotes, plus one byte for each escaped
// character. The three characters a"b need 3 + 1 + 2 + 1 = 7 bytes: @"a\"b".
size_t ValueFieldLength(const char* value)
{
    if (!NeedsEscape(value)) return std::strlen(value) + 2;
    size_t length = 3;
    for (const char* c = value; *c != '\0'; ++c)
        length += (*c == '\\' || *c == '"' || *c == '\r' || *c == '\n') ? 2 : 1;
    return length;
}

// Writes no terminator and checks no bounds; it returns the position after the field so that the
// calls can be chained.
char* WriteValueField(char* out, const char* value)
{
    if (!NeedsEscape(value)) {
        *out++ = '"';
        const size_t length = std::strlen(value);
        std::memcpy(out, value, length);
        out += length;
        *out++ = '"';
        return out;
    }
    *out++ = '@';
    *out++ = '"';
    for (const char* c = value; *c != '\0'; ++c) {
        switch (*c) {
        case '\\': *out++ = '\\'; *out++ = '\\'; break;
        case '"': *out++ = '\\'; *out++ = '"'; break;
        case '\r': *out++ = '\\'; *out++ = 'r'; break;
        case '\n': *out++ = '\\'; *out++ = 'n'; break;
        default: *out++ = *c; break;
        }
    }
    *out++ = '"';
    return out;
}

char* Append(char* out, const char* text)
{
    const size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

} // namespace

// A null name stays null instead of becoming an empty text, because a null m_fileName is what
// marks an INI without a file behind it.
IniFile::IniFile(const char* name, bool read)
    : m_fileName(name != nullptr ? CopyText(name) : nullptr)
{
    // A file read here is not looked for again by the parse.
    if (!read || ReadFile()) Parse();
}

IniFile::~IniFile()
{
    FreeSections(m_sections);
    MemoryManager::Free(m_fileName);
    MemoryManager::Free(m_text);
}

bool IniFile::ReadFile()
{
    if (m_fileName == nullptr) return false;
    int size = 0;
    // The hook's block becomes m_text and is owned here until Parse or the destructor frees it.
    m_text = static_cast<char*>(Game_Hooks().ReadGameFile(m_fileName, &size, kIniMaxFileBytes));
    m_textLength = m_text != nullptr ? size : 0;
    if (m_text == nullptr && size < 0) {
        // There, but too large to read: it opens empty, and the file stays
        // as it is.
        m_unreadable = true;
        DebugConsole->Output("INI file %s was not read: it is larger than %d bytes or does not fit in memory\n",
                             m_fileName, kIniMaxFileBytes);
    }
    return m_text != nullptr;
}

// Counts CR, LF and the pair CR LF as one line end each. ReadKey compares m_lineCount before and
// after to see whether a value is on the key's own line, so a pair must not count twice.
void IniFile::SkipLineEnd()
{
    if (m_position >= m_textLength) return;
    if (m_text[m_position] == '\r') {
        ++m_position;
        if (m_position < m_textLength && m_text[m_position] == '\n') ++m_position;
        ++m_lineCount;
    } else if (m_text[m_position] == '\n') {
        ++m_position;
        ++m_lineCount;
    }
}

// Stops at the first character that is neither blank nor part of a comment, or at the end of the
// text. It may cross many lines, and each one crossed raises m_lineCount.
void IniFile::SkipSpace()
{
    while (m_position < m_textLength) {
        const char c = m_text[m_position];
        if (!IsBlankOrComment(c)) return;
        if (c == '#' || c == ';') {
            while (m_position < m_textLength && !IsLineEnd(m_text[m_position])) ++m_position;
            SkipLineEnd();
        } else if (IsLineEnd(c)) {
            SkipLineEnd();
        } else {
            ++m_position;
        }
    }
}

// Null means either that no complete [name] is left, with the cursor at the end of the text, or
// that memory ran out, with m_outOfMemory set.
IniSection* IniFile::ReadSection()
{
    SkipSpace();
    while (m_position < m_textLength && m_text[m_position] != '[') ++m_position;
    int32_t end = m_position + 1;
    while (end < m_textLength && m_text[end] != ']') ++end;
    // This also covers a text with no '[' left: the cursor is then at the end, and end lies one
    // past it.
    if (end >= m_textLength) {
        m_position = m_textLength;
        return nullptr;
    }
    const int32_t start = m_position + 1;
    m_position = end + 1;
    char* name = CopyText(m_text + start, static_cast<size_t>(end - start));
    auto* section = name != nullptr ? new (std::nothrow) IniSection{nullptr, nullptr, name} : nullptr;
    if (section == nullptr) {
        MemoryManager::Free(name);
        m_outOfMemory = true;
    }
    return section;
}

// Reads one of three forms from the cursor: @"..." with escapes, text in single or double quotes
// taken as it stands, or bare text. None of them crosses a line end. The caller owns the result;
// null means that memory ran out.
char* IniFile::ReadValue()
{
    const char* text = m_text;
    if (m_position + 1 < m_textLength && text[m_position] == '@' && text[m_position + 1] == '"') {
        m_position += 2;
        // The decoded value is never longer than the rest of its line.
        int32_t lineEnd = m_position;
        while (lineEnd < m_textLength && !IsLineEnd(text[lineEnd])) ++lineEnd;
        auto* value = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(lineEnd - m_position) + 1, false));
        if (value == nullptr) {
            m_outOfMemory = true;
            m_position = lineEnd;
            return nullptr;
        }
        char* out = value;
        bool closed = false;
        while (m_position < lineEnd) {
            const char c = text[m_position++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\' && m_position < lineEnd) {
                const char e = text[m_position];
                const char decoded = e == 'r' ? '\r' : e == 'n' ? '\n' : (e == '\\' || e == '"') ? e : 0;
                if (decoded != 0) {
                    *out++ = decoded;
                    ++m_position;
                    continue;
                }
            }
            *out++ = c;
        }
        *out = '\0';
        // Whatever follows the closing quote on the line is ignored, so it is not taken for the
        // next key.
        if (closed) m_position = lineEnd;
        return value;
    }

    const char quote = m_position < m_textLength ? text[m_position] : '\0';
    // Inside quotes '#', ';' and outer blanks belong to the value, and backslashes are not
    // decoded. That is why WriteValueField can leave a backslash alone in a plain quoted value. A
    // missing closing quote ends the value at the line end.
    if (quote == '"' || quote == '\'') {
        const int32_t start = ++m_position;
        while (m_position < m_textLength && text[m_position] != quote && !IsLineEnd(text[m_position]))
            ++m_position;
        char* value = CopyText(text + start, static_cast<size_t>(m_position - start));
        if (m_position < m_textLength && text[m_position] == quote)
            while (m_position < m_textLength && !IsLineEnd(text[m_position])) ++m_position;
        if (value == nullptr) m_outOfMemory = true;
        return value;
    }

    // Bare text ends at a comment mark and loses its trailing blanks: for "a = 5 ; note" the
    // cursor starts at 5, stops at ';', and the value is "5".
    const int32_t start = m_position;
    while (m_position < m_textLength && !IsLineEnd(text[m_position]) && text[m_position] != '#' &&
           text[m_position] != ';')
        ++m_position;
    int32_t end = m_position;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    char* value = CopyText(text + start, static_cast<size_t>(end - start));
    if (value == nullptr) m_outOfMemory = true;
    return value;
}

// Null does not always mean the end: it also stands for a section start, a key without a value, or
// lack of memory. Parse tells these apart by the cursor and m_outOfMemory.
IniKey* IniFile::ReadKey()
{
    SkipSpace();
    // The cursor stays on the '[' so that Parse can hand it to ReadSection.
    if (m_position >= m_textLength || m_text[m_position] == '[') return nullptr;
    const int32_t start = m_position;
    int32_t equals = start;
    while (equals < m_textLength && m_text[equals] != '=') ++equals;
    if (equals >= m_textLength) {
        m_position = m_textLength;
        return nullptr;
    }
    int32_t end = equals;
    while (end > start && IsBlankOrComment(m_text[end - 1])) --end;

    m_position = equals + 1;
    const int32_t line = m_lineCount;
    // This can run past a comment and the line end, which raises m_lineCount. For "a=" at the very
    // end of the text the count stays the same, and the key gets an empty value.
    SkipSpace();
    // A value that would start on a later line: the key has no value.
    if (m_lineCount != line) return nullptr;
    char* value = ReadValue();
    char* name = value != nullptr ? CopyText(m_text + start, static_cast<size_t>(end - start)) : nullptr;
    auto* key = name != nullptr ? new (std::nothrow) IniKey{nullptr, name, value} : nullptr;
    // Once the key exists it owns both texts; until then they must be freed here.
    if (key == nullptr) {
        MemoryManager::Free(name);
        MemoryManager::Free(value);
        m_outOfMemory = true;
    }
    return key;
}

// Returns false only when there is no text to parse; running out of memory still returns true,
// with the section list emptied.
bool IniFile::Parse()
{
    if (m_text == nullptr && !ReadFile()) return false;
    m_position = 0;
    m_lineCount = 0;
    m_outOfMemory = false;
    // Steps over a UTF-8 byte order mark.
    if (m_textLength > 2 && static_cast<unsigned char>(m_text[0]) == 0xEF &&
        static_cast<unsigned char>(m_text[1]) == 0xBB && static_cast<unsigned char>(m_text[2]) == 0xBF)
        m_position = 3;

    // Keys need a section to belong to, so whatever precedes the first '[' is skipped, and a text
    // without any section yields an empty list.
    IniSection* current = ReadSection();
    if (current != nullptr) {
        // Sections and keys are put at the front, so the lists run from last read to first. Of two
        // keys with one name in a section, a lookup therefore meets the later one.
        current->next = m_sections;
        m_sections = current;
    }
    // Each pass moves the cursor forward, even when ReadKey returns null for a key without a
    // value, so the loop ends.
    while (current != nullptr && m_position < m_textLength && !m_outOfMemory) {
        if (IniKey* key = ReadKey()) {
            key->next = current->keys;
            current->keys = key;
        } else if (m_position < m_textLength && m_text[m_position] == '[') {
            current = ReadSection();
            if (current == nullptr) break;
            current->next = m_sections;
            m_sections = current;
        }
    }
    if (m_outOfMemory) {
        // Half a file is no file: what was read goes, and a file it came
        // from stays as it is.
        DebugConsole->Output("INI %s was not read: its %d bytes do not fit in memory as keys\n",
                             m_fileName != nullptr ? m_fileName : "text", m_textLength);
        FreeSections(m_sections);
        m_sections = nullptr;
        if (m_fileName != nullptr) m_unreadable = true;
    }
    MemoryManager::Free(m_text);
    m_text = nullptr;
    m_textLength = 0;
    return true;
}

IniSection* IniFile::FindSection(const char* name)
{
    for (IniSection* section = m_sections; section != nullptr; section = section->next)
        if (SameText(section->name, name)) return section;
    return nullptr;
}

// Searches only the first section that matches the name.
IniKey* IniFile::FindKey(const char* section, const char* key)
{
    IniSection* found = FindSection(section);
    if (found == nullptr) return nullptr;
    for (IniKey* k = found->keys; k != nullptr; k = k->next)
        if (SameText(k->key, key)) return k;
    return nullptr;
}

bool IniFile::WriteKey(const char* section, const char* key, const char* value)
{
    // Set before the command check, because Serialise writes the file only when the flag is set: a
    // flush command thus writes even when no key has changed.
    m_dirty = true;
    if (SameText(section, "SYSTEM_COMMAND")) {
        // The flush needs only the write that Serialise does on the way; the text it returns is
        // freed at once.
        if (SameText(key, "INI_FILE_FLUSH") && SameText(value, "NOW")) MemoryManager::Free(Serialise());
        return true;
    }
    if (section == nullptr || key == nullptr) return false;

    // The script's texts are copied first: one that does not fit changes
    // nothing.
    char* copy = CopyText(value);
    IniKey* found = copy != nullptr ? FindKey(section, key) : nullptr;
    if (copy != nullptr && found == nullptr) {
        IniSection* owner = FindSection(section);
        char* sectionName = owner == nullptr ? CopyText(section) : nullptr;
        if (owner == nullptr && sectionName != nullptr) {
            owner = new (std::nothrow) IniSection{m_sections, nullptr, sectionName};
            if (owner != nullptr) m_sections = owner;
            else MemoryManager::Free(sectionName);
        }
        char* keyName = owner != nullptr ? CopyText(key) : nullptr;
        found = keyName != nullptr ? new (std::nothrow) IniKey{owner->keys, keyName, nullptr} : nullptr;
        if (found != nullptr) owner->keys = found;
        else MemoryManager::Free(keyName);
    }
    if (found == nullptr) {
        MemoryManager::Free(copy);
        DebugConsole->Output("INI key %s of section %s was not written: it does not fit in memory\n", key, section);
        return false;
    }
    // The old value goes only after the new copy exists, so the caller may pass the key's present
    // value as the new one. A key just created holds null here.
    MemoryManager::Free(found->value);
    found->value = copy;
    return true;
}

// Adds up the bytes Serialise writes, terminator excluded. A section takes its name plus 4 for the
// brackets and CR LF; a key takes its name and value field plus 3 for '=' and CR LF. A change to
// the written format must be made in both places.
size_t IniFile::TextLength()
{
    size_t length = 0;
    for (const IniSection* section = m_sections; section != nullptr; section = section->next) {
        length += std::strlen(section->name) + 4;
        for (const IniKey* key = section->keys; key != nullptr; key = key->next)
            length += std::strlen(key->key) + ValueFieldLength(key->value) + 3;
    }
    return length;
}

// Returns the whole text, which the caller must free, or null when it cannot be built; in that
// case m_dirty stays set. As a side effect it writes a changed file.
char* IniFile::Serialise()
{
    const size_t length = TextLength();
    // Texts and files are 32-bit long further on.
    char* text = length < static_cast<size_t>(INT32_MAX)
                     ? static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(length) + 1, false))
                     : nullptr;
    if (text == nullptr) {
        if (m_dirty && m_fileName != nullptr)
            DebugConsole->Output("INI file %s was not written: its text of %zu bytes does not fit in memory\n",
                                 m_fileName, length);
        return nullptr;
    }
    char* out = text;
    for (const IniSection* section = m_sections; section != nullptr; section = section->next) {
        *out++ = '[';
        out = Append(out, section->name);
        out = Append(out, "]\r\n");
        for (const IniKey* key = section->keys; key != nullptr; key = key->next) {
            out = Append(out, key->key);
            *out++ = '=';
            out = WriteValueField(out, key->value);
            out = Append(out, "\r\n");
        }
    }
    *out = '\0';
    if (m_dirty) {
        if (m_fileName != nullptr && m_unreadable)
            DebugConsole->Output("INI file %s was not written: it could not be read when it was opened\n",
                                 m_fileName);
        else if (m_fileName != nullptr)
            Game_Hooks().WriteGameFile(m_fileName, text, static_cast<int>(length));
        // Cleared whether or not a file was written, so further calls only build the text until
        // the next edit.
        m_dirty = false;
    }
    return text;
}

// Replaces the open INI, and the new one stays owned by g_OpenIniFile: the returned pointer is
// valid only until that object is deleted. Null is read as an empty text.
IniFile* IniFile_OpenFromString(const char* text)
{
    if (g_OpenIniFile != nullptr) {
        // Serialise must come before the delete, since it is what writes pending changes.
        MemoryManager::Free(g_OpenIniFile->Serialise());
        delete g_OpenIniFile;
    }
    auto* ini = new IniFile();
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    ini->m_text = length < static_cast<size_t>(INT32_MAX) ? CopyText(text) : nullptr;
    ini->m_textLength = ini->m_text != nullptr ? static_cast<int32_t>(length) : 0;
    if (ini->m_text == nullptr)
        DebugConsole->Output("INI text of %zu bytes was not read: it does not fit in memory\n", length);
    ini->Parse();
    g_OpenIniFile = ini;
    return ini;
}

// Removes the first key of that name and returns true, or false when no INI is open or nothing
// matches. The file itself changes only at the next Serialise.
bool IniFile_DeleteKey(const char* section, const char* key)
{
    if (g_OpenIniFile == nullptr) return false;
    IniSection* owner = g_OpenIniFile->FindSection(section);
    if (owner == nullptr) return false;
    // Walking the address of each link lets the first key be unlinked in the same way as a later
    // one.
    for (IniKey** link = &owner->keys; *link != nullptr; link = &(*link)->next) {
        if (SameText((*link)->key, key)) {
            IniKey* found = *link;
            *link = found->next;
            g_OpenIniFile->m_dirty = true;
            FreeKey(found);
            return true;
        }
    }
    return false;
}

bool IniFile_DeleteSection(const char* section)
{
    if (g_OpenIniFile == nullptr) return false;
    for (IniSection** link = &g_OpenIniFile->m_sections; *link != nullptr; link = &(*link)->next) {
        if (SameText((*link)->name, section)) {
            IniSection* found = *link;
            *link = found->next;
            g_OpenIniFile->m_dirty = true;
            // Frees the section's keys with it, after the list has been joined around it.
            FreeSection(found);
            return true;
        }
    }
    return false;
}
