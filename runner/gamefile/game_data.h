#pragma once
// The game data file: the whole file image, kept in memory for the run, and
// the checked reads of it (the loader, runner/run/loader.h, takes the image
// and walks its chunks). The image is untrusted input: every offset, count
// and length taken from it is checked against the image before use, and a
// damaged file fails the load.

#include <cstdint>
#include <memory>
#include <string>

// One chunk's body inside the image, with reads that fail instead of
// leaving it.
struct ChunkBody {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t fileOffset = 0;  // offset of data in the image

    bool Has(uint32_t pos, uint32_t bytes) const { return pos <= length && bytes <= length - pos; }
    bool U32(uint32_t pos, uint32_t* out) const;
    bool I32(uint32_t pos, int32_t* out) const;
    bool U64(uint32_t pos, uint64_t* out) const;
    bool F32(uint32_t pos, float* out) const;
    // A string reference stored at pos; false when the field or the text it
    // names is not a valid text of the image. A zero reference gives null.
    bool String(uint32_t pos, const char** out) const;
};

// Loader state: the image and what the first pass found in it.
struct GameFileState {
    std::unique_ptr<uint8_t[]> image;
    uint32_t size = 0;
    bool frameValid = false;     // the frame length matches the size and every chunk fits
    bool damaged = false;        // a reader found the file damaged
    bool codeChunkPresent = false;
    ChunkBody code;              // the CODE chunk, for the occurrence chains
    uint32_t stringCount = 0;
    uint32_t stringTable = 0;    // image offset of the STRG offsets
    uint32_t codeCount = 0;
    uint32_t codeTable = 0;      // image offset of the CODE entry offsets
    uint32_t texturePageCount = 0;
    ChunkBody texturePages;      // the TPAG chunk, once met
    uint32_t globalInitCount = 0;
    uint32_t globalInitTable = 0;   // image offset of the GLOB code indices
    int64_t chainBudget = 0;     // reference-chain links the code chunk can still hold
    // The first fault the loader met, as it logged it (without the line
    // end): a failed load shows it to the player, who may have no console.
    std::string fault;
};
extern GameFileState g_GameFile;

// Checked reads at image offsets.
bool GameFile_Has(uint64_t offset, uint64_t bytes);
bool GameFile_U32(uint64_t offset, uint32_t* out);
// The text whose first byte lies at offset (its length word precedes it and
// a NUL follows it); 0 gives null. False when the offset names no such text.
bool GameFile_String(uint32_t offset, const char** out);

// Logs what was found damaged and makes the load fail.
void GameFile_Damaged(const char* chunk, const char* what);
// Keeps the first fault of a load, as logged, for the player.
void GameFile_NoteFault(const std::string& text);

// A fatal load error ("Error on load\n..."): shown as an aborting error, then
// the process ends with code 1 unless a handler was installed (a game started
// by a game change goes on; the fuzzing harness goes on). viaZVError reports
// through ZVError instead of the error box. The load fails either way.
using FatalLoadHandler = void (*)(const char* text);
void GameFile_SetFatalLoadHandler(FatalLoadHandler handler);
void GameFile_FatalLoadError(bool viaZVError, const char* format, const char* name);

// Code entry n of the code chunk, checked against the image when the first
// pass took it. Version 15 and up carry locals, arguments, flags and start
// offset; older entries have zeros there.
struct CodeChunkEntry {
    const char* name;
    uint8_t* bytecode;  // 4-byte aligned, inside the code chunk
    uint32_t length;
    uint16_t locals;
    uint16_t arguments;
    uint16_t flags;
    uint32_t startOffset;
};
bool Code_GetEntry(int32_t index, CodeChunkEntry* out);
// String constant n of the string table; null when n is out of range.
const char* Code_GetString(int32_t index);
// Global-init code index n; -1 when n is out of range.
int32_t GlobalInit_Get(int32_t index);

// Debug-information image and the parts that the debugger link reads. DBGI
// and SCPT each hold a count and then, per code index, the image offset of
// that code's line table (a word count, then the words) or source text (NUL
// ended); an offset of 0 means none.
struct DebugInfoState {
    std::unique_ptr<uint8_t[]> image;
    uint32_t size = 0;
    ChunkBody dbgi, scpt, inst;  // bodies after their first word
    uint32_t dbgiCount = 0, scptCount = 0, instCount = 0;
};
extern DebugInfoState g_DebugInfo;

// The source text of code index n, or null when the debug information has
// none (or names a text that does not lie inside its image).
const char* DebugInfo_GetSource(int32_t index);
// The line table words of code index n with their count, or null (count 0)
// when there is none or it does not lie inside the image.
const uint8_t* DebugInfo_GetLineTable(int32_t index, uint32_t* wordCount);

// Takes the debug-information file's image (before the game file's): its
// line tables and source texts. A file whose frame does not hold together
// is ignored.
bool DebugInfo_Load(std::unique_ptr<uint8_t[]> image, uint64_t size);
