/*
 * Reads the game image and the separate debug-information image through bounds checks, so that a
 * bad offset gives a failure result instead of a read outside the buffer. Chunk reads and image
 * reads share one field reader, and strings, code entries and global-init indices are built on top
 * of it. Lookups by index rest on the counts and table offsets in the shared loader state, so
 * loading the global-init table needs the code count to be set first. Damage met while loading is
 * logged, the first fault is kept, and the load is marked as failed.
 */
#include "runner/gamefile/game_data.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/shell/shell_services.h"
#include "runner/foundation/game_hooks.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/gamefile/chunk_frame.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"

using chunk_frame::TagIs;
using chunk_frame::TagText;
using chunk_frame::WalkChunks;

GameFileState g_GameFile;
DebugInfoState g_DebugInfo;

namespace {

FatalLoadHandler g_fatalHandler = nullptr;

// The one checked read of a fixed-size field: false when the field does not
// lie wholly inside the size bytes at base. Fields are stored little-endian,
// the machine's own order.
template <typename T>
bool ReadField(const uint8_t* base, uint64_t size, uint64_t pos, T* out)
{
    static_assert(std::is_trivially_copyable_v<T>);
    // Subtracting after the first test avoids a sum that could wrap: with size 10 and pos 8, a
    // 4-byte read finds 2 bytes left and fails.
    if (pos > size || sizeof(T) > size - pos) return false;
    // Copying bytes works at an unaligned position, where reading through a cast pointer would not
    // be allowed.
    std::memcpy(out, base + pos, sizeof(T));
    return true;
}

} // namespace

void GameFile_NoteFault(const std::string& text)
{
    if (g_GameFile.fault.empty()) g_GameFile.fault = text;
}

// ---------------------------------------------------------------------------
// Checked reads

bool ChunkBody::U32(uint32_t pos, uint32_t* out) const { return ReadField(data, length, pos, out); }
bool ChunkBody::I32(uint32_t pos, int32_t* out) const { return ReadField(data, length, pos, out); }
bool ChunkBody::U64(uint32_t pos, uint64_t* out) const { return ReadField(data, length, pos, out); }
bool ChunkBody::F32(uint32_t pos, float* out) const { return ReadField(data, length, pos, out); }

bool ChunkBody::String(uint32_t pos, const char** out) const
{
    uint32_t offset;
    // When the field itself cannot be read, *out stays as it was; GameFile_String sets it to null
    // before its own checks.
    return U32(pos, &offset) && GameFile_String(offset, out);
}

bool GameFile_Has(uint64_t offset, uint64_t bytes)
{
    // An offset equal to the size passes for zero bytes only.
    return offset <= g_GameFile.size && bytes <= g_GameFile.size - offset;
}

bool GameFile_U32(uint64_t offset, uint32_t* out)
{
    return ReadField(g_GameFile.image.get(), g_GameFile.size, offset, out);
}

bool GameFile_String(uint32_t offset, const char** out)
{
    *out = nullptr;
    // A zero reference succeeds with a null text, so a caller must be ready for null even when the
    // result is true.
    if (offset == 0) return true;
    uint32_t length = 0;
    // The length word fills the four bytes before the text; offsets 1 to 3 leave no room for it,
    // and subtracting 4 from them would wrap.
    if (offset < 4 || !GameFile_U32(offset - 4, &length)) return false;
    // The extra byte is the closing NUL. Widening first keeps a stored length of 0xFFFFFFFF from
    // wrapping to 0.
    if (!GameFile_Has(offset, static_cast<uint64_t>(length) + 1)) return false;
    const char* text = reinterpret_cast<const char*>(g_GameFile.image.get() + offset);
    if (text[length] != 0) return false;
    *out = text;
    return true;
}

// Control returns to the caller, which must stop reading by itself; only the flag carries the
// failure further.
void GameFile_Damaged(const char* chunk, const char* what)
{
    DebugConsole->Output("Game data damaged: %s chunk, %s\n", chunk, what);
    GameFile_NoteFault(std::string("Game data damaged: ") + chunk + " chunk, " + what);
    g_GameFile.damaged = true;
}

void GameFile_SetFatalLoadHandler(FatalLoadHandler handler) { g_fatalHandler = handler; }

void GameFile_FatalLoadError(bool viaZVError, const char* format, const char* name)
{
    // Set before anything is shown, so the load counts as failed on each path that returns.
    g_GameFile.damaged = true;
    char text[1024];
    // A longer message is cut to 1023 characters and its NUL, and a null name prints as empty
    // text.
    snprintf(text, sizeof text, format, name != nullptr ? name : "");
    GameFile_NoteFault(text);
    // An installed handler takes the place of both the error display and the process exit.
    if (g_fatalHandler != nullptr) {
        g_fatalHandler(text);
        return;
    }
    if (viaZVError) {
        // Returns only in a game started by a game change, which it ended.
        ZVError("%s", text);
        return;
    }
    Error_Show(text, true);
    // A game started by a game change (or any game of a host that must go
    // on) ends instead of the process.
    if (Game_Hooks().EndGameInPlaceOfProcess()) return;
    Shell_Services().ExitApplication(1);
}

// ---------------------------------------------------------------------------
// The code entries, strings and global-init indices


bool Code_GetEntry(int32_t index, CodeChunkEntry* out)
{
    // Goes from the index through the offset table to the entry, then to its bytecode. The fields
    // of *out are filled along the way, so after a false result they may be partly written and
    // must not be used.
    const GameFileState& g = g_GameFile;
    if (!g.codeChunkPresent || index < 0 || static_cast<uint32_t>(index) >= g.codeCount) return false;
    uint32_t entry;
    if (!GameFile_U32(g.codeTable + 4ull * static_cast<uint32_t>(index), &entry)) return false;
    const ChunkBody& code = g.code;
    // Entries and their bytecode lie inside the code chunk.
    if (entry < code.fileOffset) return false;
    // The table holds image offsets, while the chunk's reads count from the chunk's start. The
    // test above keeps this subtraction from wrapping.
    const uint32_t pos = entry - code.fileOffset;
    uint32_t nameRef, length;
    if (!code.U32(pos, &nameRef) || !code.U32(pos + 4, &length) || !GameFile_String(nameRef, &out->name)) return false;
    uint64_t bytecode;
    if (g_GameHeader.version15) {
        uint32_t counts, start;
        int32_t distance;
        if (!code.U32(pos + 8, &counts) || !code.I32(pos + 12, &distance) || !code.U32(pos + 16, &start)) return false;
        // The distance is signed and counts from its own field at pos + 12: with pos 100 and
        // distance -40, the bytecode starts at chunk position 72.
        bytecode = static_cast<uint64_t>(static_cast<int64_t>(pos) + 12 + distance);
        // One word packs three values: 16 bits of locals, 13 of arguments and 3 of flags.
        // 0x20030005 gives 5 locals, 3 arguments and flags 1.
        out->locals = static_cast<uint16_t>(counts & 0xFFFF);
        out->arguments = static_cast<uint16_t>((counts >> 16) & 0x1FFF);
        out->flags = static_cast<uint16_t>(counts >> 29);
        out->startOffset = start;
        // The start must fall on an instruction word; a start equal to the length still passes.
        if (start > length || start % 4 != 0) return false;
    } else {
        // The older entry is only the name and length words, so the bytecode follows them
        // directly.
        bytecode = static_cast<uint64_t>(pos) + 8;
        out->locals = out->arguments = out->flags = 0;
        out->startOffset = 0;
    }
    // A sum below zero became a huge unsigned value above, so this test also refuses bytecode that
    // would start before the chunk.
    if (bytecode > 0xFFFFFFFFull || !code.Has(static_cast<uint32_t>(bytecode), length)) return false;
    // The interpreter reads instruction words in place.
    if ((code.fileOffset + bytecode) % 4 != 0) return false;
    out->bytecode = code.data + bytecode;
    out->length = length;
    return true;
}

const char* Code_GetString(int32_t index)
{
    const GameFileState& g = g_GameFile;
    if (index < 0 || static_cast<uint32_t>(index) >= g.stringCount) return nullptr;
    uint32_t offset;
    const char* text = nullptr;
    // Checked when the string table was taken.
    if (!GameFile_U32(g.stringTable + 4ull * static_cast<uint32_t>(index), &offset)) return nullptr;
    // The table names the length word, and the text begins four bytes later. A failed check leaves
    // text null.
    GameFile_String(offset + 4, &text);
    return text;
}

int32_t GlobalInit_Get(int32_t index)
{
    const GameFileState& g = g_GameFile;
    if (index < 0 || static_cast<uint32_t>(index) >= g.globalInitCount) return -1;
    uint32_t code;
    if (!GameFile_U32(g.globalInitTable + 4ull * static_cast<uint32_t>(index), &code)) return -1;
    return static_cast<int32_t>(code);
}

// Checks the whole table before storing its count and offset, so a damaged table leaves the
// earlier values in place.
bool GlobalInit_Load(const ChunkBody& body)
{
    GameFileState& g = g_GameFile;
    uint32_t count;
    // Reading the count proves that the body has at least 4 bytes, so the subtraction cannot wrap.
    // A 12-byte body holds at most (12 - 4) / 4 = 2 indices.
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("GLOB", "count");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t code;
        if (!body.U32(4 + 4 * i, &code) || code >= g.codeCount) {
            GameFile_Damaged("GLOB", "code index");
            return false;
        }
    }
    g.globalInitCount = count;
    g.globalInitTable = body.fileOffset + 4;
    return true;
}

// ---------------------------------------------------------------------------
// The debug information


bool DebugInfo_Load(std::unique_ptr<uint8_t[]> image, uint64_t size)
{
    // The old information is dropped first, so a missing or refused file leaves none. The result
    // is true on every path: debug information cannot fail a load.
    g_DebugInfo = DebugInfoState{};
    if (image == nullptr || size > 0xFFFFFFFFull) return true;
    // Filled aside and moved over only after the whole walk succeeded, so a broken file leaves no
    // half-taken tables.
    DebugInfoState taken;
    const bool valid = WalkChunks(image.get(), size, [&](const uint8_t* tagBytes, const ChunkBody& body) {
        TagText tag(tagBytes);
        LoadLogConsole->Output("Process Chunk: %s   %d\n", tag.text, static_cast<int>(body.length));
        // A chunk too short for its first word is passed over, and the walk goes on.
        if (body.length < 4) return true;
        // The table starts after the count word, which puts entry n at position 4 * n.
        ChunkBody rest = body;
        rest.data += 4;
        rest.length -= 4;
        rest.fileOffset += 4;
        if (TagIs(tagBytes, "DBGI")) {
            std::memcpy(&taken.dbgiCount, body.data, 4);
            taken.dbgi = rest;
        } else if (TagIs(tagBytes, "SCPT")) {
            std::memcpy(&taken.scptCount, body.data, 4);
            taken.scpt = rest;
        } else if (TagIs(tagBytes, "INST")) {
            std::memcpy(&taken.instCount, body.data, 4);
            taken.inst = rest;
        }
        return true;
    });
    // A file whose frame does not hold together is ignored.
    if (!valid) return true;
    g_DebugInfo = std::move(taken);
    // Moving the pointer does not move the buffer, so the chunk pointers taken during the walk
    // stay valid.
    g_DebugInfo.image = std::move(image);
    g_DebugInfo.size = static_cast<uint32_t>(size);
    return true;
}

namespace {

// The image offset that entry n of a per-code-index table names; 0 when the
// table has no such entry.
uint32_t DebugInfoOffset(const ChunkBody& table, uint32_t count, int32_t index)
{
    uint32_t offset = 0;
    if (index < 0 || static_cast<uint32_t>(index) >= count) return 0;
    // The count was copied from the file without being compared with the table's length, so this
    // checked read still decides.
    if (!table.U32(4 * static_cast<uint32_t>(index), &offset)) return 0;
    return offset;
}

} // namespace

const char* DebugInfo_GetSource(int32_t index)
{
    const DebugInfoState& d = g_DebugInfo;
    const uint32_t offset = DebugInfoOffset(d.scpt, d.scptCount, index);
    // Entries are offsets from the start of the debug image, not of their chunk.
    if (offset == 0 || offset >= d.size) return nullptr;
    const auto* text = reinterpret_cast<const char*>(d.image.get() + offset);
    // The text must end inside the image.
    if (std::memchr(text, 0, d.size - offset) == nullptr) return nullptr;
    return text;
}

const uint8_t* DebugInfo_GetLineTable(int32_t index, uint32_t* wordCount)
{
    const DebugInfoState& d = g_DebugInfo;
    *wordCount = 0;
    const uint32_t offset = DebugInfoOffset(d.dbgi, d.dbgiCount, index);
    if (offset == 0 || offset % 4 != 0 || offset > d.size || d.size - offset < 4) return nullptr;
    uint32_t count;
    // The test above left at least 4 bytes for this word. With 24 bytes from offset to the end, 20
    // follow the count, so at most 5 words fit, and the pair rule lowers that to 4.
    std::memcpy(&count, d.image.get() + offset, 4);
    // The entries are read in place as pairs of words.
    if (count % 2 != 0 || count > (d.size - offset - 4) / 4) return nullptr;
    if (count == 0) return nullptr;
    *wordCount = count;
    return d.image.get() + offset + 4;
}
