#pragma once
// Backgrounds: image resources that rooms tile or stretch behind and in
// front of their instances. Backgrounds made at run time keep their pixels
// (a CBitmap32), a texture of their own and a page region built over that
// whole texture. The table owns the backgrounds and their names; scripts
// name a background by its index, and slots are never reused (a deleted
// slot stays empty). Backgrounds of the game data draw from their region of
// a texture page, shared with the data, and in new-format data may carry a
// tile set for tilemaps.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TPageEntry;
struct ChunkBody;
class CBitmap32;
class IBitmap;

class CBackground {
public:
    CBackground();
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Drops the pixels, the texture and the page region; size and flags 0.
    // Of the tile set only the geometry goes (columns 0): the frames per
    // tile, tile count, frame time and tile ids stay.
    void Reset();
    // Fills the background from its record of the game data at that image
    // offset (checked by the caller): a shared page region, the flags and,
    // with tileSet, the tile set whose ids lie inside the data.
    void LoadFromChunk(uint32_t recordOffset, bool tileSet);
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
    // false when nothing could be read or decoded (the background is then
    // empty).
    bool LoadFromFile(const char* name, bool removeBack, bool smooth, bool preload, bool keepAlpha);
    // JPEG, GIF or PNG by their signatures; undecodable data is logged.
    // True when an image was decoded.
    bool DecodeData(const char* name, const uint8_t* bytes, int32_t size, bool removeBack, bool smooth,
                    bool preload, bool keepAlpha);
    // A copy of the source: its size, flags and pixels (with a texture of
    // its own), or its shared page region.
    void CopyFrom(const CBackground* source);
    // Gives a background that draws from a page region pixels of its own,
    // read back from the page, keeping the size it is drawn at.
    void ReadBackFromPage();

    // The drawing forms, from the page region when there is one, else from
    // the texture; the origin is the top-left corner and angles are degrees.
    void DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // Nothing for a width or height of 0 or less, or a background smaller
    // than a pixel.
    void DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha);
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    // Tiled over the view rectangle (which the texture form reads; the
    // region form tiles over the visible rectangle).
    void DrawTiled(float x, float y, float xscale, float yscale, bool tileH, bool tileV, float viewLeft,
                   float viewTop, float viewWidth, float viewHeight, uint32_t colour, float alpha);

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    bool m_Transparent = false;
    bool m_Smooth = false;
    bool m_Preload = false;
    int32_t m_TextureId = -1;
    std::unique_ptr<CBitmap32> m_pBitmap;
    TPageEntry* m_pTPE = nullptr;
    bool m_OwnsTPE = false;
    // The tile set (new-format data only): tile size, the gap around each
    // tile on the image, tiles per row, animation frames per tile, tiles,
    // microseconds per frame, and tileCount x framesPerTile tile ids inside
    // the loaded data (entry tile x framesPerTile + frame).
    int32_t m_TileWidth = 0;
    int32_t m_TileHeight = 0;
    int32_t m_BorderH = 0;
    int32_t m_BorderV = 0;
    int32_t m_Columns = 0;
    int32_t m_FramesPerTile = 0;
    int32_t m_TileCount = 0;
    int64_t m_FrameTime = 0;
    const uint32_t* m_pTileIds = nullptr;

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
// The table from the game data's background chunk; false, leaving the
// table empty, for a damaged chunk.
bool Background_Load(const ChunkBody& body);
// Game end: every background and its texture go.
void Background_Shutdown();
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
// As the file forms of Background_Add and Background_Replace, keeping the
// image's own alpha while its bottom-left colour becomes transparent.
int32_t Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload);
// True when a background was deleted; the slot stays empty.
bool Background_Delete(int32_t index);
// The index of a new copy, -1 for a missing background.
int32_t Background_Duplicate(int32_t index);
// False unless the source exists and the destination is inside the table.
bool Background_Assign(int32_t destination, int32_t source);
