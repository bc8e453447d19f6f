#pragma once
// The texture values scripts hold. A texture id is a number up to 16384; a
// page region is handed out as a number above that from a registry of live
// regions, so that no number a script supplies is ever used as an address.

#include <cstdint>
#include <unordered_map>

struct TPageEntry;

struct TextureArg {
    enum Kind { None, Id, Entry, Illegal } kind = None;
    int32_t id = -1;
    TPageEntry* entry = nullptr;
};

struct TextureHandleRecord {
    std::unordered_map<const TPageEntry*, double> numbers;
    std::unordered_map<int64_t, TPageEntry*> entries;
    int64_t next = 16385;
    void Reset() { *this = TextureHandleRecord{}; }
};
extern TextureHandleRecord g_TextureHandles;

// The script value of a region: the same number for the same region while it
// lives; -1 for null.
double TextureHandle_ForEntry(TPageEntry* entry);
// The region is going away: its number no longer resolves, and the
// scripted primitive being built stops mapping into it. Every owner of a
// region calls this before the region goes.
void TextureHandle_Forget(const TPageEntry* entry);
// Forgets a region of the owner's and frees it (a memory-manager block).
void TextureHandle_FreeEntry(TPageEntry* entry);
// Every region goes (game end, new game data): no number resolves any more
// and the scripted primitive maps into none.
void TextureHandle_ForgetAll();
// -1 is none; a whole number 0 to 16384 is a texture id (which the caller
// still checks); a number handed out for a live region is that region;
// anything else is illegal.
TextureArg TextureHandle_Resolve(double value);
