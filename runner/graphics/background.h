#pragma once
// Backgrounds: image resources that rooms tile or stretch behind and in
// front of their instances. Backgrounds made at run time keep their pixels
// (a CBitmap32), a texture of their own and a page region built over that
// whole texture. The table owns the backgrounds and their names; scripts
// name a background by its index, and slots are never reused (a deleted
// slot stays empty).
//
// interim: the least of the background table that the background builtins call;
// replaced by the background loader (`Background_Load`: the game data's
// backgrounds and their page regions, drawing and the tile sets), which the
// table then serves as well.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TPageEntry;
class CBitmap32;
class IBitmap;

class CBackground {
public:
    CBackground();
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Drops the pixels, the texture and the page region; size and flags 0.
    void Reset();
    // An own page region over the whole texture when there are pixels (a
    // region shared with the game data or another background stays).
    void BuildTPageEntry();
    // The texture made again from the pixels (-1 without them).
    void RebuildTexture();

    // Fills the background from the image (clamped to the largest texture
    // size); keepAlpha keeps the image's own alpha.
    void CreateFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth, bool preload, bool keepAlpha);
    // One colour, or a gradient of the kind; the image is at least 1 x 1.
    void CreateColour(int32_t width, int32_t height, int32_t colour, bool preload);
    void CreateGradient(int32_t width, int32_t height, int32_t colour1, int32_t colour2, int32_t kind,
                        bool preload);
    // Reads the file (save area first, then the bundle) and decodes it;
    // true in every case (an unreadable or undecodable file leaves the
    // background empty).
    bool LoadFromFile(const char* name, bool removeBack, bool smooth, bool preload, bool keepAlpha);
    // JPEG, GIF or PNG by their signatures; undecodable data is logged.
    void DecodeData(const char* name, const uint8_t* bytes, int32_t size, bool removeBack, bool smooth,
                    bool preload, bool keepAlpha);
    // A copy of the source: its size, flags and pixels (with a texture of
    // its own), or its shared page region.
    void CopyFrom(const CBackground* source);
    // Gives a background that draws from a page region pixels of its own.
    void ReadBackFromPage();

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    bool m_Transparent = false;
    bool m_Smooth = false;
    bool m_Preload = false;
    int32_t m_TextureId = -1;
    std::unique_ptr<CBitmap32> m_pBitmap;
    TPageEntry* m_pTPE = nullptr;
    bool m_OwnsTPE = false;

private:
    void FreeTexture();
    void TextureFromBitmap();
};

// The background table.
struct BackgroundTable {
    std::vector<std::unique_ptr<CBackground>> backgrounds;  // a slot may be empty
    std::vector<std::string> names;                         // "" beside an empty slot

    int32_t Count() const { return static_cast<int32_t>(backgrounds.size()); }
    // Deletes every background and name; count 0.
    void Reset();
};
extern BackgroundTable g_BackgroundTable;

// The background of that index; null outside the table or for an empty
// slot.
CBackground* Background_Data(int32_t index);
bool Background_Exists(int32_t index);
// The slot's name; null outside the table, for an empty slot and for a
// background that was put into an emptied slot (which has no name).
const char* Background_GetName(int32_t index);

// Deletes every background (before the game's backgrounds are read).
void Background_Free();
// Once the device exists (graphics start-up): every background's texture is
// made again from its pixels (none without them) and its own page region
// built over it.
void Background_InitTextures();
// Index of the first existing background of exactly that name, else -1.
int Background_Find(const char* name);
// Appends an empty background named "__newbackground<index>"; its index.
int32_t Background_AddNew();

// A new background loaded from a file (save area, then bundle) or, for an
// http:// or https:// name, from the reply to a request (the index is
// answered at once; the background stays empty until the "Image Loaded"
// event). -1 for a missing file or no name.
int32_t Background_Add(const char* name, bool removeBack, bool smooth, bool preload);
// True when a file was loaded into the slot; a URL loads later and answers
// false.
bool Background_Replace(int32_t index, const char* name, bool removeBack, bool smooth, bool preload);
// True when a background was deleted; the slot stays empty.
bool Background_Delete(int32_t index);
// The index of a new copy, -1 for a missing background.
int32_t Background_Duplicate(int32_t index);
// False unless the source exists and the destination is inside the table.
bool Background_Assign(int32_t destination, int32_t source);
