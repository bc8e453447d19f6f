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

    void Reset() { *this = GameOptionsState{}; }
};
extern GameOptionsState g_Options;

// Option flag bits (new layout).
constexpr int kOptionNewAudio = 2;
constexpr int kOptionShowCursor = 4;
constexpr int kOptionAbortOnError = 21;
constexpr int kOptionCollisionIndex = 26;
constexpr int kOptionRoundBoundingBoxes = 27;

// Abort on error: every error shown aborts the game (read by the error
// reporter).
extern bool Option_AbortOnError;

// The loader's reset of the option settings to their defaults: interpolation
// off, cursor shown, window colour 0xFFFFFF, error dialogs on, abort on error
// off, no option constants.
void Loader_ResetOptions();

// The sleep margin in milliseconds ("-sleepmargin", the "@@SleepMargin"
// option constant); stored for the display builtins.
extern int32_t g_SleepMargin;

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
extern LanguageTables g_Languages;
void Language_Free();

// Texture id of each texture page of the texture chunk.
extern std::vector<int32_t> g_TexturePageIds;
