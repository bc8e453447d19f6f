/*
 * Implements the script builtins for binary files, text files, one legacy text stream, file
 * searches, file names and a few neighbours such as parameters, unzipping and CSV loading. Opening
 * a binary or text file puts a LoadSaveFile into a numbered slot of g_FileBuiltins and gives the
 * script that number. Later calls find the slot again through OpenBinary or TextFile and work on
 * the file's memory buffer, until closing hands the file to LoadSave_fclose and clears the slot.
 * Names to read go through ReadPath, which prefers the save area to the bundle, while text output
 * is mapped to the save area. The legacy builtins use a stdio stream instead and keep their state
 * in text slot 0. InitFileFunctions resets all of this before it registers the names.
 */
#include "runner/builtins/data/file_builtins.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "runner/gamefile/startup_settings.h"
#include "runner/data/buffer.h"
#include "runner/data/csv.h"
#include "runner/data/http_builtins.h"
#include "runner/builtins/data/ini_builtins.h"
#include "runner/data/json_builtins.h"
#include "runner/data/load_save.h"
#include "runner/data/zip_unzip.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/file_utils.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/utf8.h"
#include "runner/foundation/builtin_convert.h"

using builtin::SetReal;

// The handles that scripts hold are indexes into this object's arrays, so a reset makes each
// handle given out earlier stale.
FileBuiltinsState g_FileBuiltins;

void FileBuiltinsState::Reset()
{
    for (BinarySlot& slot : binary) {
        // Cleared before the close, so that the close drops what a script wrote and had not yet
        // saved instead of writing it to disk. After the close it would be too late.
        if (slot.file != nullptr) slot.file->writeBack = false;
        LoadSave_fclose(slot.file);
        MemoryManager::Free(slot.path);
        // A fresh slot also clears the pointers that were just released, so that a second reset or
        // a later open does not release them again.
        slot = BinarySlot{};
    }
    for (TextSlot& slot : text) {
        if (slot.file != nullptr) slot.file->writeBack = false;
        LoadSave_fclose(slot.file);
        MemoryManager::Free(slot.path);
        slot = TextSlot{};
    }
    // The legacy stream writes straight to its file: closing it keeps what
    // the stream library already passed on.
    if (legacy != nullptr) std::fclose(legacy);
    legacy = nullptr;
    findActive = false;
    g_LoadSave.findList.Clear();
    Ini_Discard();
}

namespace {

FileBuiltinsState& S() { return g_FileBuiltins; }

void SetText(RValue& result, const char* text)
{
    // The old value is released first, so the text must not point into the string that the result
    // already holds. A null text becomes the empty string, which lets callers pass on a lookup
    // that may have found nothing.
    RValue_Release(&result);
    ZVCreateString(&result, text != nullptr ? text : "");
}
void SetText(RValue& result, const std::string& text) { SetText(result, text.c_str()); }

void Report(const char* message) { Error_Report(message, false); }

// The path a file is read from: the save area first, then the bundle; empty
// when neither holds it.
std::string ReadPath(const char* name)
{
    if (name == nullptr) return {};
    // Asking the save area first means that a file the game has written hides the bundled file of
    // the same name. Callers test for the empty string before they open anything.
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
    return {};
}

// --- binary files -------------------------------------------------------------------

FileBuiltinsState::BinarySlot* OpenBinary(RValue* args)
{
    const int32_t handle = Arg_GetInt32(args, 0);
    // Handles start at 1, and the range is tested before the array is indexed. A slot returned
    // here can still have a null file, when file_bin_rewrite could not open its path again, so
    // callers that need the file go through BinaryBuffer.
    if (handle < 1 || handle >= FileBuiltinsState::kSlots || !S().binary[handle].inUse) return nullptr;
    return &S().binary[handle];
}

void FreeBinary(FileBuiltinsState::BinarySlot& slot)
{
    // The file is closed while the slot still holds its pointer, as nothing else does. The fresh
    // slot at the end makes the handle free for the next file_bin_open.
    LoadSave_fclose(slot.file);
    MemoryManager::Free(slot.path);
    slot = FileBuiltinsState::BinarySlot{};
}

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The failure answer is set first, so each early return below gives -1.
    SetReal(&result, -1);
    const char* name = Arg_GetString(args, 0);
    int32_t mode = Arg_GetInt32(args, 1);
    // Any mode but reading or writing alone reads and writes.
    if (mode != 0 && mode != 1) mode = 2;
    // Takes the lowest free handle: with 1 and 3 in use, the next file gets 2. Closed handles are
    // therefore given out again.
    int32_t handle = 1;
    while (handle < FileBuiltinsState::kSlots && S().binary[handle].inUse) ++handle;
    if (handle >= FileBuiltinsState::kSlots) {
        Report("Cannot open another file (maximum exceeded).");
        return;
    }
    FileBuiltinsState::BinarySlot& slot = S().binary[handle];
    FreeBinary(slot);  // a stale entry
    std::string path = ReadPath(name);
    // A name found in neither area is mapped to the save area, which is where a new file belongs.
    if (path.empty() && name != nullptr) path = LoadSave_SavePath(name);
    // Folders are made only when the file may be written, so that a failed read leaves no empty
    // folders behind.
    if (mode != 0 && !path.empty()) File_CreatePathDirs(path.c_str());
    // A name outside both areas still opens for writing; what is written
    // there is refused at close.
    if (path.empty() && mode != 0 && name != nullptr) path = name;
    LoadSaveFile* file = path.empty() ? nullptr : LoadSave_fopen(path.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rb+");
    if (file == nullptr) {
        DebugConsole->Output("Error opening binary file %s\n", name != nullptr ? name : "");
        return;
    }
    // The slot is filled only after the open succeeded, so a failure leaves the handle free. The
    // path is kept because file_bin_rewrite opens it again.
    slot.path = ZVStrDup(path.c_str());
    slot.mode = mode;
    slot.file = file;
    slot.inUse = true;
    SetReal(&result, handle);
}

void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    FileBuiltinsState::BinarySlot* slot = OpenBinary(args);
    if (slot == nullptr) {
        Report("Trying to rewrite unopened file.");
        return;
    }
    // The old file is closed before the same path is opened again, so that two open files do not
    // stand for one path. The slot keeps its path and stays in use even if the second open fails;
    // later calls then find a null file and report it.
    LoadSave_fclose(slot->file);
    slot->file = LoadSave_fopen(slot->path, "wb+");
    if (slot->file != nullptr) slot->file->buffer->Seek(eBuffer_SeekStart, 0);
    // From here on the handle only writes, whatever mode it was opened with, since
    // file_bin_read_byte refuses mode 1.
    slot->mode = 1;
}

void F_FileBinClose(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    FileBuiltinsState::BinarySlot* slot = OpenBinary(args);
    if (slot == nullptr) {
        Report("Trying to close unopened file.");
        return;
    }
    FreeBinary(*slot);
}

IBuffer* BinaryBuffer(RValue* args)
{
    FileBuiltinsState::BinarySlot* slot = OpenBinary(args);
    // Both tests are needed: a slot can be in use and still have no file after a rewrite that
    // could not open its path.
    if (slot == nullptr || slot->file == nullptr) {
        Report("File is not opened.");
        return nullptr;
    }
    return slot->file->buffer;
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BinaryBuffer(args)) SetReal(&result, b->m_Position);
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (IBuffer* b = BinaryBuffer(args)) SetReal(&result, b->GetUsedSize());
}

void F_FileBinSeek(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the lower end is held: -5 becomes 0, while a position past the end is kept. Reading a
    // byte there then reports an error.
    if (IBuffer* b = BinaryBuffer(args)) b->m_Position = std::max(Arg_GetInt32(args, 1), 0);
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The slot is looked up a second time because BinaryBuffer returns the buffer alone and the
    // mode is kept in the slot. The null test on the buffer covers the slot too, as BinaryBuffer
    // gives null whenever there is no slot.
    FileBuiltinsState::BinarySlot* slot = OpenBinary(args);
    IBuffer* b = BinaryBuffer(args);
    if (b == nullptr) return;
    // In a file of 4 bytes, positions 0 to 3 can be read and position 4 gives the message. The
    // position moves on only after a successful read.
    if (slot->mode == 1 || b->m_Position < 0 || b->m_Position >= b->GetUsedSize()) {
        Report("Error reading byte.");
        return;
    }
    SetReal(&result, b->m_pData[b->m_Position++]);
}

void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    FileBuiltinsState::BinarySlot* slot = OpenBinary(args);
    IBuffer* b = BinaryBuffer(args);
    // A write to a handle opened for reading alone is ignored without a message.
    if (b == nullptr || slot->mode == 0) return;
    // Only the low eight bits are kept, so 256 writes the byte 0 and -1 writes 255.
    const uint8_t byte = static_cast<uint8_t>(Arg_GetInt32(args, 1) & 0xFF);
    b->WriteBytes(&byte, 1, 1);
}

// --- text files ---------------------------------------------------------------------

int32_t FreeTextHandle()
{
    // The search starts at 1 because slot 0 belongs to the legacy text file. A state of 0 means
    // free, 1 open for reading and 2 open for writing. Nothing is reserved here: the slot stays
    // free until StoreText sets its state, so an open that fails in between needs no clean-up.
    for (int32_t h = 1; h < FileBuiltinsState::kSlots; ++h)
        if (S().text[h].state == 0) return h;
    Report("Cannot open another file (maximum exceeded).");
    return -1;
}

// The last step of each text open. The slot takes over the file and keeps its own copy of the
// path, and the state stored here is what TextFile later compares with.
void StoreText(RValue& result, int32_t handle, LoadSaveFile* file, const char* path, int32_t state)
{
    FileBuiltinsState::TextSlot& slot = S().text[handle];
    LoadSave_fclose(slot.file);  // a stale entry
    MemoryManager::Free(slot.path);
    slot.file = file;
    slot.path = ZVStrDup(path);
    slot.state = state;
    SetReal(&result, handle);
}

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    if (RValue_Kind(&args[0]) != VALUE_STRING) {
        DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    // A handle is looked for before the text is copied, so that a full table costs no memory.
    const int32_t handle = FreeTextHandle();
    if (handle < 0) return;
    const char* text = Arg_GetString(args, 0);
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // The file is a copy of the text, which may not fit beside it.
    auto* buffer = new Buffer_Standard(length, eBuffer_Grow, 1);
    if (buffer->GetData() == nullptr) {
        delete buffer;
        DebugConsole->Output("file_text_open_from_string: a text of %d bytes does not fit in memory\n", length);
        return;
    }
    buffer->WriteBytes(text, 1, length);
    // Writing left the position behind the text, so it is moved back for the first read to start
    // at the beginning.
    buffer->Seek(eBuffer_SeekStart, 0);
    auto* file = new LoadSaveFile;
    file->buffer = buffer;
    file->textMode = true;
    // The path is only a label, as no file of that name is opened. The state is 1, so the write
    // builtins refuse this handle.
    StoreText(result, handle, file, "FileFromString", 1);
}

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    const int32_t handle = FreeTextHandle();
    if (handle < 0) return;
    const char* name = Arg_GetString(args, 0);
    const std::string path = ReadPath(name);
    if (path.empty()) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
        return;
    }
    LoadSaveFile* file = LoadSave_fopen(path.c_str(), "rt");
    if (file == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    StoreText(result, handle, file, path.c_str(), 1);
}

void OpenTextForWriting(RValue& result, RValue* args, bool append)
{
    SetReal(&result, -1);
    const int32_t handle = FreeTextHandle();
    if (handle < 0) return;
    const char* name = Arg_GetString(args, 0);
    // The name is mapped with LoadSave_SavePath and not with ReadPath, because output belongs to
    // the save area even when the bundle holds a file of the same name.
    std::string path = name != nullptr ? LoadSave_SavePath(name) : std::string();
    if (!path.empty()) File_CreatePathDirs(path.c_str());
    // A name outside both areas still opens; what is written there is
    // refused at close.
    if (path.empty() && name != nullptr) path = name;
    if (path.empty()) return;
    LoadSaveFile* file = nullptr;
    if (append) {
        // A bundle-only file continues from the bundle's content; the bundle
        // itself is never written.
        std::string from = path;
        // The null test on the name has already been done: a null name leaves the path empty and
        // returns above.
        if (!LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) from = LoadSave_BundlePath(name);
        file = LoadSave_fopen(from.c_str(), "a+");
        if (file != nullptr) {
            // A file opened from the bundle would otherwise carry the bundle's path as the place
            // to write back to. For a file that came from the save area the two paths are equal,
            // and this changes nothing.
            MemoryManager::Free(file->writeBackPath);
            file->writeBackPath = ZVStrDup(path.c_str());
        }
    } else {
        file = LoadSave_fopen(path.c_str(), "w");
    }
    if (file == nullptr) return;
    // Reached only with an open file; a failed open returned above with -1 and left the slot free.
    StoreText(result, handle, file, path.c_str(), 2);
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int, RValue* args) { OpenTextForWriting(result, args, false); }
void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int, RValue* args) { OpenTextForWriting(result, args, true); }

void F_FileTextClose(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t handle = Arg_GetInt32(args, 0);
    if (handle < 1 || handle >= FileBuiltinsState::kSlots) {
        Report("Trying to close text file that has not been opened.");
        return;
    }
    FileBuiltinsState::TextSlot& slot = S().text[handle];
    // Only a number outside the table is reported. Closing handle 3 twice is silent the second
    // time, because its state is then 0.
    if (slot.state == 0) return;
    MemoryManager::Free(slot.path);
    LoadSave_fclose(slot.file);
    slot = FileBuiltinsState::TextSlot{};
}

// The open text file of a handle in the given state, else the message.
LoadSaveFile* TextFile(RValue* args, int32_t state, const char* message)
{
    const int32_t handle = Arg_GetInt32(args, 0);
    // The state must match exactly, so a handle opened for appending cannot be read and one opened
    // for reading cannot be written. Handle 0 is refused as well, which keeps the legacy file's
    // slot out of reach of the file_text builtins.
    if (handle < 1 || handle >= FileBuiltinsState::kSlots || S().text[handle].state != state ||
        S().text[handle].file == nullptr) {
        Report(message);
        return nullptr;
    }
    return S().text[handle].file;
}
constexpr const char* kNotReading = "File is not opened for reading.";
constexpr const char* kNotWriting = "File not opened for writing.";

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The test is for at or past the end, since ReadText moves the position one further when it is
    // called there. In a file of 10 bytes, a read at position 10 leaves it at 11, which still
    // counts as the end.
    if (LoadSaveFile* f = TextFile(args, 1, kNotReading))
        SetReal(&result, f->buffer->m_Position >= f->buffer->GetUsedSize() ? 1 : 0);
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (LoadSaveFile* f = TextFile(args, 1, kNotReading)) SetReal(&result, LoadSave_TextEoln(f) ? 1 : 0);
}

// Reads up to (not including) CR or LF, or with `line` up to and including
// LF, into the result; at the end of the file the position moves one byte
// on. A text too long for memory is not read: the result is the empty text,
// the position stays, and the console says why.
void ReadText(RValue& result, IBuffer& b, bool line, const char* builtin)
{
    const int32_t size = b.GetUsedSize();
    if (b.m_Position < 0 || b.m_Position >= size) {
        ++b.m_Position;
        SetText(result, "");
        return;
    }
    const uint8_t* start = b.m_pData + b.m_Position;
    const uint8_t* end = start;
    const uint8_t* const last = b.m_pData + size;
    size_t dropped = 0;
    if (line) {
        // A line keeps its LF, and with it a CR before it. When no LF follows, the rest of the
        // file is the line.
        const void* lf = std::memchr(start, '\n', static_cast<size_t>(last - start));
        end = lf != nullptr ? static_cast<const uint8_t*>(lf) + 1 : last;
    } else {
        // Bytes of 0xFF are counted only in this form, so a whole line keeps them. The count is
        // taken during the scan because the string is made with its exact length before anything
        // is copied.
        for (; end < last && *end != '\r' && *end != '\n'; ++end)
            if (*end == 0xFF) ++dropped;
    }
    const auto span = static_cast<int32_t>(end - start);
    // For the bytes A, B, 0xFF, C followed by CR LF, the span is 4 and one byte is dropped, so the
    // string gets 3 bytes.
    RefString* record = RefString::WithLength(span - static_cast<int32_t>(dropped));
    auto* text = const_cast<char*>(record->m_thing);
    // An empty span is not taken for a failure, even when its record has no bytes to point at.
    if (text == nullptr && span > 0) {
        RefString_Release(record);
        DebugConsole->Output("%s: a text of %d bytes does not fit in memory\n", builtin, span);
        SetText(result, "");
        return;
    }
    if (dropped == 0) {
        if (span > 0) std::memcpy(text, start, static_cast<size_t>(span));
    } else {
        // Bytes 0xFF are left out of a string read.
        for (const uint8_t* c = start; c < end; ++c)
            if (*c != 0xFF) *text++ = static_cast<char>(*c);
    }
    // Moves by the bytes passed in the file and not by the length of the string, so dropped bytes
    // are not met again. A string read stops in front of the CR or LF, so another one gives the
    // empty text until file_text_readln passes the line end.
    b.m_Position += span;
    // The record is placed into the result by hand, which hands over the reference made above. It
    // must not be released here as well.
    RValue_Release(&result);
    result.kind = VALUE_STRING;
    result.flags = 0;
    result.pRefString = record;
}

void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (LoadSaveFile* f = TextFile(args, 1, kNotReading)) ReadText(result, *f->buffer, false, "file_text_read_string");
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (LoadSaveFile* f = TextFile(args, 1, kNotReading)) ReadText(result, *f->buffer, true, "file_text_readln");
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    LoadSaveFile* f = TextFile(args, 1, kNotReading);
    if (f == nullptr) return;
    // Starts at 0, so that a read which stores no number still gives one.
    double value = 0;
    LoadSave_TextReadReal(f, &value);
    SetReal(&result, value);
}

void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (LoadSaveFile* f = TextFile(args, 2, kNotWriting)) LoadSave_TextWrite(f, Arg_GetString(args, 1));
}

void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    LoadSaveFile* f = TextFile(args, 2, kNotWriting);
    if (f == nullptr) return;
    char text[64];
    // %g keeps six significant digits, so 3.14159265 is written as 3.14159 and 1234567 as
    // 1.23457e+06. The blank at the end keeps numbers written one after another apart.
    std::snprintf(text, sizeof text, "%g ", Arg_GetReal(args, 1));
    LoadSave_TextWrite(f, text);
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (LoadSaveFile* f = TextFile(args, 2, kNotWriting)) LoadSave_TextWrite(f, "\r\n");
}

// --- the legacy text file -----------------------------------------------------------
// Its names are mapped like every other file name, so a script reaches no
// path outside the two areas; a failed open leaves it closed.

void CloseLegacy()
{
    // The stream and text slot 0 describe one file and are cleared together. There is room for one
    // legacy file only, so both ways of opening call this first, and a second open ends the first
    // file.
    FileBuiltinsState::TextSlot& slot = S().text[0];
    if (S().legacy != nullptr) std::fclose(S().legacy);
    S().legacy = nullptr;
    MemoryManager::Free(slot.path);
    slot = FileBuiltinsState::TextSlot{};
}

void OpenLegacy(const std::string& path, const char* name, const char* mode, int32_t state)
{
    // This return also keeps a null name away from ZVStrDup below, because ReadPath gives an empty
    // path for it.
    if (path.empty()) return;
    if (state == 2) File_CreatePathDirs(path.c_str());
    FILE* stream = LoadSave_fopenUTF8(path.c_str(), mode);
    if (stream == nullptr) return;
    // The stream and the state are stored only after the open succeeded, and LegacyStream asks for
    // both.
    S().legacy = stream;
    S().text[0].path = ZVStrDup(name);
    S().text[0].state = state;
}

void F_FileOpenRead(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    CloseLegacy();
    OpenLegacy(ReadPath(name), name, "r", 1);
}

void OpenLegacyForWriting(RValue* args, const char* mode, const char* message)
{
    const char* name = Arg_GetString(args, 0);
    // A null name is refused before CloseLegacy runs, so a file that is already open stays open.
    if (name == nullptr) {
        Report(message);
        return;
    }
    CloseLegacy();
    OpenLegacy(LoadSave_SavePath(name), name, mode, 2);
}

void F_FileOpenWrite(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    OpenLegacyForWriting(args, "w+", "Error opening file for writing.");
}
void F_FileOpenAppend(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    OpenLegacyForWriting(args, "a+", "Error opening file for appending.");
}
void F_FileClose(RValue&, CInstance*, CInstance*, int, RValue*) { CloseLegacy(); }

FILE* LegacyStream(int32_t state, const char* message)
{
    // The stream is given out only for the use it was opened for. The modes w+ and a+ would let
    // stdio read as well, but state 2 keeps the read builtins away.
    if (S().text[0].state != state || S().legacy == nullptr) {
        Report(message);
        return nullptr;
    }
    return S().legacy;
}

void F_FileEof(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    FILE* stream = LegacyStream(1, "File is not opened for reading.");
    if (stream == nullptr) return;
    // Looks one character ahead and puts it back. feof turns true only after a read has failed, so
    // asking it here would send a script round its loop once too often.
    const int c = std::fgetc(stream);
    if (c != EOF) std::ungetc(c, stream);
    SetReal(&result, c == EOF ? 1 : 0);
}

// Lines of any length are read whole.
std::string ReadLegacy(FILE* stream, bool line)
{
    // Both forms consume the line end they stop at, while file_text_read_string leaves it in
    // place. At the end of the file the text read so far is returned, which may be empty.
    std::string text;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        if (line) {
            text += static_cast<char>(c);
            if (c == '\n') break;
        } else if (c == '\r' || c == '\n') {
            // A CR LF pair is one line end.
            if (c == '\r') {
                // The character after a CR is taken to see whether it is an LF. Reading "ab", CR,
                // LF, "cd" gives "ab" and then "cd", with no empty text between. After a lone CR
                // the "c" is put back, so it is not lost.
                const int next = std::fgetc(stream);
                if (next != '\n' && next != EOF) std::ungetc(next, stream);
            }
            break;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

void F_FileReadString(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (FILE* s = LegacyStream(1, "File not opened for reading.")) SetText(result, ReadLegacy(s, false));
}
void F_FileReadln(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (FILE* s = LegacyStream(1, "File not opened for reading.")) SetText(result, ReadLegacy(s, true));
}
void F_FileReadReal(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    FILE* s = LegacyStream(1, "File not opened for reading.");
    if (s == nullptr) return;
    double value = 0;
    // The scan skips blanks and line ends in front of the number. Text that is not a number gives
    // 0.
    if (std::fscanf(s, "%lf", &value) != 1) value = 0;
    SetReal(&result, value);
}
void F_FileWriteString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    FILE* s = LegacyStream(2, kNotWriting);
    const char* text = Arg_GetString(args, 0);
    // The text is passed through %s and not used as the format, so a percent sign in it is written
    // as it stands.
    if (s != nullptr && text != nullptr) std::fprintf(s, "%s", text);
}
void F_FileWriteReal(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Pads to ten characters with four decimals: 3.14159 is written as four blanks and 3.1416.
    if (FILE* s = LegacyStream(2, kNotWriting)) std::fprintf(s, "%10.4f", Arg_GetReal(args, 0));
}
void F_FileWriteln(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Text files of this system end their lines with CR LF.
    if (FILE* s = LegacyStream(2, kNotWriting)) std::fputs("\r\n", s);
}

// --- files and folders --------------------------------------------------------------

void F_FileExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    SetReal(&result, name != nullptr && (LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name)) ? 1 : 0);
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    SetReal(&result, 0);
    // Only a file in the save area can be deleted. If the bundle holds one of the same name,
    // ReadPath finds that one afterwards, and file_exists still answers 1.
    if (name == nullptr || !LoadSave_SaveFileExists(name)) return;
    SetReal(&result, std::remove(LoadSave_SavePath(name).c_str()) == 0 ? 1 : 0);
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* from = Arg_GetString(args, 0);
    const char* to = Arg_GetString(args, 1);
    SetReal(&result, 0);
    // The file to rename must be in the save area, so a bundled file gives 0.
    if (from == nullptr || to == nullptr || !LoadSave_SaveFileExists(from)) return;
    const std::string target = LoadSave_SavePath(to);
    // An empty target means that the new name cannot be mapped, and the old file is then left
    // where it is.
    if (target.empty()) return;
    SetReal(&result, std::rename(LoadSave_SavePath(from).c_str(), target.c_str()) == 0 ? 1 : 0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Success is 0 and failure -1 here, unlike file_delete and file_rename, where success is 1.
    SetReal(&result, -1);
    const char* source = Arg_GetString(args, 0);
    const char* destination = Arg_GetString(args, 1);
    // The source may come from either area, so this can bring a bundled file into the save area.
    const std::string from = ReadPath(source);
    int size = 0;
    void* block = from.empty() ? nullptr : LoadSave_ReadFile(from.c_str(), &size);
    if (block == nullptr) {
        DebugConsole->Output("Unable to open source file %s\n", source != nullptr ? source : "");
        return;
    }
    // The whole copy is replaced at once, never left half-written.
    const bool ok = destination != nullptr && LoadSave_WriteFile(destination, block, size);
    // Released before the outcome is tested, so that both ways out free the block.
    MemoryManager::Free(block);
    if (!ok) {
        DebugConsole->Output("Unable to open destination file %s\n", destination != nullptr ? destination : "");
        return;
    }
    SetReal(&result, 0);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    bool found = false;
    if (name != nullptr) {
        const std::string save = LoadSave_SavePath(name);
        const std::string bundle = LoadSave_BundlePath(name);
        // A folder in either area is enough. An empty path means that the name could not be
        // mapped, and it is not asked about.
        found = (!save.empty() && Directory_Exists(save.c_str())) || (!bundle.empty() && Directory_Exists(bundle.c_str()));
    }
    SetReal(&result, found ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const std::string path = name != nullptr ? LoadSave_SavePath(name) : std::string();
    SetReal(&result, !path.empty() && Directory_CreateAll(path.c_str()) ? 1 : 0);
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, 0);
    const std::string path = ReadPath(Arg_GetString(args, 0));
    if (path.empty()) return;
    // The answer when stat fails for a path that was found; a name in neither area has already
    // returned 0.
    uint32_t attributes = eFileAttr_Archive;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        attributes = S_ISDIR(info.st_mode) ? eFileAttr_Folder : S_ISREG(info.st_mode) ? eFileAttr_Archive : eFileAttr_System;
        // Only the owner's write permission is looked at, not that of the group or of others.
        if ((info.st_mode & S_IWUSR) == 0) attributes |= eFileAttr_ReadOnly;
        // A file counts as hidden when its last path component starts with a dot, as is the custom
        // on Unix systems.
        const char* base = std::strrchr(path.c_str(), '/');
        if (base != nullptr && base[1] == '.') attributes |= eFileAttr_Hidden;
    }
    SetReal(&result, attributes & 0x37);
}

// --- file search --------------------------------------------------------------------

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetText(result, "");
    // The previous search is ended before anything can return, so a failed call leaves no old
    // names for file_find_next to go on with.
    S().findActive = false;
    FileFindList& list = g_LoadSave.findList;
    list.Clear();
    const char* mask = Arg_GetString(args, 0);
    const int32_t attributes = Arg_GetInt32(args, 1);
    if (mask == nullptr) return;
    const std::string save = LoadSave_SavePath(mask);
    const std::string bundle = LoadSave_BundlePath(mask);
    if (save.size() >= 1024 || bundle.size() >= 1024) return;
    // Both areas are searched at once and the names are kept in the shared list. file_find_next
    // only walks that list, so files made after this call do not appear in the search.
    File_FindAll(&list, save.c_str(), bundle.c_str(), attributes);
    if (list.count == 0) return;
    S().findActive = true;
    list.index = 0;
    SetText(result, list.names[0]);
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetText(result, "");
    FileFindList& list = g_LoadSave.findList;
    if (!S().findActive) return;
    // The index moves before it is used, because file_find_first has already given name 0. With 3
    // names, the next calls give names 1 and 2, and after that the empty text.
    ++list.index;
    if (list.index >= 0 && list.index < list.count) SetText(result, list.names[list.index]);
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (S().findActive) g_LoadSave.findList.Clear();
    S().findActive = false;
}

// --- file names ---------------------------------------------------------------------

// The start of the last path component.
const char* LastComponent(const char* name)
{
    // Either separator ends the folder part, so "a\b/c.txt" gives "c.txt", and a name that ends in
    // a separator gives the empty text. The result points into the name and lives only as long as
    // it does.
    const char* separator = UTF8_FindLastOfEither(name, '\\', '/');
    return separator != nullptr ? separator + 1 : name;
}

void F_FilenameName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    SetText(result, name != nullptr ? LastComponent(name) : "");
}

// The folder part of a name, or the folder of its mapped path when it has
// none; `missing` when the file is in neither area.
bool FolderOf(const char* name, std::string* folder)
{
    // The name must not be null; both callers test that first. The separator itself is left out,
    // so "data/x.txt" gives "data".
    const char* separator = UTF8_FindLastOfEither(name, '\\', '/');
    if (separator != nullptr) {
        *folder = std::string(name, separator);
        return true;
    }
    const std::string path = ReadPath(name);
    if (path.empty()) return false;
    char* dir = Path_GetDirectory(path.c_str());
    *folder = dir != nullptr ? dir : "";
    // The folder was copied into the string above, so the allocated text can be released here.
    MemoryManager::Free(dir);
    return true;
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    if (name == nullptr) {
        Error_Report("null string passed to filename_path", true);
        return;
    }
    std::string folder;
    // A backslash is added whichever separator the name used: "data/x.txt" gives "data\". A name
    // without a folder that is in neither area gives the empty text and not a lone backslash.
    SetText(result, FolderOf(name, &folder) ? folder + "\\" : std::string());
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    if (name == nullptr) {
        Error_Report("null string passed to filename_dir", true);
        return;
    }
    std::string folder;
    if (!FolderOf(name, &folder)) {
        SetText(result, "");
        return;
    }
    // One separator is taken off the end. FolderOf turns "a//x" into "a/", and this makes it "a".
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    SetText(result, folder);
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char* drive = Path_GetDrive(Arg_GetString(args, 0));
    // The drive text is copied into the result before it is released on the next step.
    SetText(result, drive != nullptr ? drive : "");
    MemoryManager::Free(drive);
}

// The last "." of the last path component, so that a dot in a folder name is
// never taken for the extension.
const char* ExtensionDot(const char* name) { return std::strrchr(LastComponent(name), '.'); }

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    // The dot belongs to the extension: "x.tar.gz" gives ".gz", and a name without a dot gives the
    // empty text.
    const char* dot = name != nullptr ? ExtensionDot(name) : nullptr;
    SetText(result, dot != nullptr ? dot : "");
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const char* ext = Arg_GetString(args, 1);
    if (name == nullptr) name = "";
    if (ext == nullptr) ext = "";
    const char* dot = ExtensionDot(name);
    if (dot != nullptr) {
        // The cut is at the last dot only, so "a.b.txt" with ".png" gives "a.b.png".
        SetText(result, std::string(name, dot) + ext);
    } else if (ext[0] != '\0' && ext[0] != '.') {
        // A name without an extension gets a dot when the new one brings none: "a" with "png"
        // gives "a.png". An empty extension falls to the last case and leaves the name as it was.
        SetText(result, std::string(name) + "." + ext);
    } else {
        SetText(result, std::string(name) + ext);
    }
}

// --- programs, parameters, environment ----------------------------------------------

void F_ExecuteProgram(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* program = Arg_GetString(args, 0);
    DebugConsole->Output("Cannot execute %s\n", program != nullptr ? program : "");
    SetReal(&result, -1);
}

void F_ExecuteShell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* program = Arg_GetString(args, 0);
    // A null program leaves the result untouched, while execute_program answers -1 for that as
    // well.
    if (program == nullptr) return;
    DebugConsole->Output("Cannot execute %s\n", program);
    SetReal(&result, -1);
}

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(&result, CommandLine_ArgCount()); }

void F_ParameterString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t n = Arg_GetInt32(args, 0);
    // With 2 arguments on the command line, 0 and 1 are valid, and any other number gives the
    // empty text.
    SetText(result, n >= 0 && n < CommandLine_ArgCount() ? CommandLine_Arg(n) : "");
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, ""); }

// --- archives and CSV ---------------------------------------------------------------

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Entries land in the save area only, never outside the folder.
    SetReal(&result, Command_Unzip(Arg_GetString(args, 0), Arg_GetString(args, 1)));
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(&result, -1);
    if (RValue_Kind(&args[0]) != VALUE_STRING) {
        Report("load_csv - parameter should be a filename");
        return;
    }
    SetReal(&result, CSV_Load(Arg_GetString(args, 0)));
}

} // namespace

void InitFileFunctions()
{
    // Comes before the registration, so that calling this again starts with no open files, no
    // search and all handles free. Contents that were not yet written back are dropped.
    g_FileBuiltins.Reset();
    struct Entry {
        const char* name;
        TRoutine function;
        int32_t argumentCount;
    };
    // These functions do not look at argc and read their arguments by position. A count given here
    // must therefore be at least one more than the highest index its function reads.
    static constexpr Entry kEntries[] = {
        {"file_bin_open", F_FileBinOpen, 2},
        {"file_bin_rewrite", F_FileBinRewrite, 1},
        {"file_bin_close", F_FileBinClose, 1},
        {"file_bin_position", F_FileBinPosition, 1},
        {"file_bin_size", F_FileBinSize, 1},
        {"file_bin_seek", F_FileBinSeek, 2},
        {"file_bin_read_byte", F_FileBinReadByte, 1},
        {"file_bin_write_byte", F_FileBinWriteByte, 2},
        {"file_text_open_from_string", F_FileTextOpenFromString, 1},
        {"file_text_open_read", F_FileTextOpenRead, 1},
        {"file_text_open_write", F_FileTextOpenWrite, 1},
        {"file_text_open_append", F_FileTextOpenAppend, 1},
        {"file_text_close", F_FileTextClose, 1},
        {"file_text_read_string", F_FileTextReadString, 1},
        {"file_text_read_real", F_FileTextReadReal, 1},
        {"file_text_readln", F_FileTextReadln, 1},
        {"file_text_eof", F_FileTextEof, 1},
        {"file_text_eoln", F_FileTextEoln, 1},
        {"file_text_write_string", F_FileTextWriteString, 2},
        {"file_text_write_real", F_FileTextWriteReal, 2},
        {"file_text_writeln", F_FileTextWriteln, 1},
        {"file_open_read", F_FileOpenRead, 1},
        {"file_open_write", F_FileOpenWrite, 1},
        {"file_open_append", F_FileOpenAppend, 1},
        {"file_close", F_FileClose, 0},
        {"file_read_string", F_FileReadString, 0},
        {"file_read_real", F_FileReadReal, 0},
        {"file_readln", F_FileReadln, 0},
        {"file_eof", F_FileEof, 0},
        {"file_write_string", F_FileWriteString, 1},
        {"file_write_real", F_FileWriteReal, 1},
        {"file_writeln", F_FileWriteln, 0},
        {"file_exists", F_FileExists, 1},
        {"file_delete", F_FileDelete, 1},
        {"file_rename", F_FileRename, 2},
        {"file_copy", F_FileCopy, 2},
        {"directory_exists", F_DirectoryExists, 1},
        {"directory_create", F_DirectoryCreate, 1},
        {"directory_destroy", F_DirectoryDestroy, 1},
        {"file_find_first", F_FileFindFirst, 2},
        {"file_find_next", F_FileFindNext, 0},
        {"file_find_close", F_FileFindClose, 0},
        {"file_attributes", F_FileAttributes, 2},
        {"filename_name", F_FilenameName, 1},
        {"filename_path", F_FilenamePath, 1},
        {"filename_dir", F_FilenameDir, 1},
        {"filename_drive", F_FilenameDrive, 1},
        {"filename_ext", F_FilenameExt, 1},
        {"filename_change_ext", F_FilenameChangeExt, 2},
        {"execute_program", F_ExecuteProgram, 3},
        {"execute_shell", F_ExecuteShell, 2},
        {"parameter_count", F_ParameterCount, 0},
        {"parameter_string", F_ParameterString, 1},
        {"environment_get_variable", F_EnvironmentGetVariable, 1},
    };
    for (const Entry& e : kEntries) Code_Function_Add(e.name, e.function, e.argumentCount, false);
    InitIniFunctions();
    InitHttpFunctions();
    InitJsonFunctions();
    // These two are registered on their own because the ini, HTTP and JSON builtins come between
    // them and the table.
    Code_Function_Add("zip_unzip", F_ZipUnzip, 2, false);
    Code_Function_Add("load_csv", F_LoadCsv, 1, true);
}
