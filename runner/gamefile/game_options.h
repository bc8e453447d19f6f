#pragma once
// Game-wide options from the option chunk, the language tables, and the
// texture ids of the game's texture pages.

#include <cstdint>
#include <string>
#include <vector>

struct GameOptionsState {
    bool newAudio = false;
    bool showCursor = true;
    uint32_t windowColour = 0xFFFFFF;
    bool collisionIndex = false;
    bool roundBoundingBoxes = false;
    // Named option constants, copied out of the image, in file order.
    std::vector<std::string> constantNames;
    std::vector<std::string> constantValues;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    // Abort on error: every error shown aborts the game (read by the error
    // reporter).
    bool abortOnError = false;
    // The "@@DrawColour" option: the drawing colour a new-format game's start
    // returns to.

    void Reset() { *this = GameOptionsState{}; }
};
extern GameOptionsState g_Options;

class IniFile;
// The options file in force (null: none read); start-up reads it and a game
// change replaces it.
extern IniFile* g_GameOptionsIni;
inline bool& Option_AbortOnError = g_Options.abortOnError;

// Option flag bits (new layout).
constexpr int kOptionNewAudio = 2;
constexpr int kOptionShowCursor = 4;
constexpr int kOptionAbortOnError = 21;
constexpr int kOptionCollisionIndex = 26;
constexpr int kOptionRoundBoundingBoxes = 27;

// Language tables: keys and per-language texts point into the image.
struct LanguageRecord {
    const char* name;
    const char* region;
    std::vector<const char*> texts;
};
struct LanguageTables {
    std::vector<const char*> keys;
    std::vector<LanguageRecord> languages;
};
void Language_Free();

// What the option, language and texture chunks leave beside the options.
struct GameTablesState {
    LanguageTables languages;
    // Texture id of each texture page of the texture chunk.
    std::vector<int32_t> texturePageIds;
    // The sleep margin in milliseconds ("-sleepmargin", the "@@SleepMargin"
    // option constant); stored for the display builtins.
    int32_t sleepMargin = 10;

    void Reset() { *this = GameTablesState{}; }
};
extern GameTablesState g_GameTables;
inline LanguageTables& g_Languages = g_GameTables.languages;
inline std::vector<int32_t>& g_TexturePageIds = g_GameTables.texturePageIds;
inline int32_t& g_SleepMargin = g_GameTables.sleepMargin;
