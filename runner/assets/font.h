#pragma once
// Fonts: character codes to glyph rectangles. A font is one of the game
// data's (glyphs pre-rendered on a texture page, read from the FONT chunk),
// a file font (glyphs rendered from a font file through FreeType into a
// glyph cache on first use), a sprite font (each glyph a frame of a sprite)
// or the built-in debug font. The font table owns the fonts and their
// names; scripts name a font by its index, and a deleted slot stays empty.
// The glyph runs (`Font_DrawLine` and its siblings) draw one line of 16-bit
// text with a font.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/graphics/texture_page.h"

struct ChunkBody;
struct GR_Texture;
struct FT_FaceRec_;
struct FT_LibraryRec_;

// One glyph, 16 bytes as the game data stores it (its kerning pairs follow
// it there and are never read). x and y: the glyph's top left within the
// font's page region, or its cell on the glyph cache (-1, -1 while not
// cached). For sprite fonts the width holds the frame number.
struct FontGlyph {
    uint16_t code = 0;
    int16_t x = 0, y = 0;
    int16_t width = 0, height = 0;
    int16_t shift = 0;
    int16_t offset = 0;
    int16_t kerningCount = 0;
};
static_assert(sizeof(FontGlyph) == 16, "glyph records are used in place in the game data");

// A cell of a glyph cache: a node of the use-ordered list.
struct GlyphCell {
    GlyphCell* next = nullptr;
    GlyphCell* prev = nullptr;
    FontGlyph* glyph = nullptr;
    int32_t x = 0, y = 0;
    int32_t stamp = -1;  // frame counter of the last use
};

// The texture a file font renders its glyphs into, cut into cells of one
// size that are reused oldest first.
struct GlyphCache {
    GlyphCell* head = nullptr;  // newest
    GlyphCell* tail = nullptr;  // oldest
    GR_Texture* texture = nullptr;
    int32_t textureId = -1;
    int32_t cellCount = 0;
    FT_FaceRec_* face = nullptr;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t gapX = 2, gapY = 2;
    std::vector<std::unique_ptr<GlyphCell>> cells;
    // Renders since the cache was made, and batch flushes forced by a cell
    // reused in the frame that still draws from it.
    int32_t renders = 0, flushes = 0;
};

// Makes the cache texture (white, alpha 0) and lays out the cells.
void GlyphCache_Init(GlyphCache* cache, int32_t width, int32_t height, FT_FaceRec_* face, int32_t wanted);
// Renders the glyph into the oldest cell and returns that cell.
GlyphCell* GlyphCache_AddGlyph(GlyphCache* cache, FontGlyph* glyph, bool antialiased);
// Forgets the texture and the cells (the texture goes with the font's id).
void GlyphCache_Free(GlyphCache* cache);
// The cache's sizing rules: the cells a font wants, the texture edge halved
// from start until it holds at most four times them, and how many cells of
// that size fit.
int32_t GlyphCache_WantedCells(int32_t glyphCount, int32_t first, int32_t last);
int32_t GlyphCache_TextureSize(int32_t start, int32_t wanted, int32_t cw, int32_t ch);
int32_t GlyphCache_CellCount(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight, int32_t wanted);

class CFontQL {
public:
    CFontQL() { Reset(); }
    ~CFontQL();
    CFontQL(const CFontQL&) = delete;
    CFontQL& operator=(const CFontQL&) = delete;

    // Back to an empty font: size 12, range 32 to 128, no sprite, scales 1;
    // frees the file data, the face, the cache and the texture.
    void Reset();
    // Reads a FONT entry of the game data; false (the load fails) when the
    // entry, its page region or a glyph record lies outside the file.
    bool LoadFromData(uint32_t entryOffset);
    // Loads the font file named by the font's name; on failure the font
    // stays without glyphs.
    void LoadFreeType();
    // Loads a font file by its path, outside the game's areas (the packaged
    // face the app shell draws its own panels with); false, and no glyphs,
    // on failure.
    bool LoadFreeTypeFile(const std::string& path);
    // A sprite font of the sprite's frames, frame i drawing the i-th
    // character of the UTF-8 text; an empty font when the sprite is missing.
    void CreateFromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation);
    // The built-in debug font over that texture id.
    void CreateDebugFont(int32_t textureId);
    // The glyph of the code, U+25AF's when the font lacks it, else null. A
    // file font renders an uncached glyph now.
    FontGlyph* GetGlyph(uint16_t code);
    // The one-font form of the start-up texture pass.
    void RebuildTexture();
    // Lets go of the texture id and own region without freeing them (the
    // tables behind them are gone at process exit).
    void ForgetTextures();

    std::string m_Name;  // face name, font file name, or "debug"
    int32_t m_Size = 12;
    bool m_Bold = false, m_Italic = false;
    int32_t m_Charset = 0;
    int32_t m_Antialias = 0;
    int32_t m_First = 32, m_Last = 128;
    int32_t m_SpriteIndex = -1;
    int32_t m_TextureWidth = 0, m_TextureHeight = 0;
    int32_t m_LineHeight = 0;
    std::vector<uint8_t> m_Coverage;  // texture width x height alpha bytes
    int32_t m_TextureId = -1;
    TPageEntry* m_Entry = nullptr;  // game data's (in place) or m_OwnEntry
    std::vector<FontGlyph*> m_Glyphs;  // sorted by code
    float m_XScale = 1.0f, m_YScale = 1.0f;
    float m_EdgeExtension = 0.0f;
    std::vector<uint8_t> m_FileData;
    GlyphCache m_Cache;
    std::vector<GlyphCell*> m_Cells;  // file fonts: parallel to m_Glyphs

    // Glyph records the font made itself (file, sprite and debug fonts);
    // m_Glyphs points into it. Game-data fonts point into the file.
    std::vector<FontGlyph> m_OwnGlyphs;
    std::unique_ptr<TPageEntry> m_OwnEntry;

private:
    // The file's face at the font's size; `name` is what the failure lines
    // call it.
    void LoadFreeTypeFrom(const std::string& path, const std::string& name);
    // Points m_Glyphs at m_OwnGlyphs, sorted by code.
    void IndexOwnGlyphs();
    // The index in m_Glyphs the search finds for each code below 256 (-1
    // none), made on the first lookup after the list changed: text is
    // nearly all such codes, and each character is looked up twice a draw.
    int32_t FindIndex(uint16_t code) const;
    void ForgetLowIndex() { m_LowIndexValid = false; }
    std::vector<int16_t> m_LowIndex;
    bool m_LowIndexValid = false;
};

// The font table and the two settings of fonts made at run time.
struct FontTable {
    std::vector<std::unique_ptr<CFontQL>> fonts;  // a slot may be empty
    std::vector<std::string> names;               // "" beside an empty slot
    // File fonts are anti-aliased (level 3) while this is on, else not.
    bool addEnableAA = true;
    // FreeType, made by the first Font_Init and kept for the process (done
    // with by the table's destructor): the faces of file fonts come from it.
    FT_LibraryRec_* freeType = nullptr;

    FontTable() = default;
    FontTable(const FontTable&) = delete;
    FontTable& operator=(const FontTable&) = delete;
    ~FontTable();
    int32_t Count() const { return static_cast<int32_t>(fonts.size()); }
    // Deletes every font and name and turns anti-aliasing for added fonts
    // back on (the FreeType library stays).
    void Reset();
};
extern FontTable g_FontTable;

// The font of that index; null outside the table or for an empty slot.
CFontQL* Font_Data(int32_t index);
// The slot's name; null outside the table or for an empty slot.
const char* Font_GetName(int32_t index);

// Initialises FreeType (once), then deletes every font and name (before the
// game's fonts are read, and at game end).
void Font_Init();
// Reads the FONT chunk: one font per non-zero entry offset. False when the
// chunk is damaged (the load fails).
bool Font_Load(const ChunkBody& body);
// Graphics start-up: each font's texture made again from its coverage image.
void Font_InitTextures();
// Index of the first font of exactly that name, else -1.
int Font_Find(const char* name);

// The edge length a file font's glyph-cache texture starts from (the
// variable `font_texture_page_size` reads and writes the same setting). It
// returns to 1024 with the game's global variables.
struct FontSettings {
    int32_t dynamicTextureSize = 1024;
};
extern FontSettings g_FontSettings;
int32_t Font_GetDynamicTextureSize();
void Font_SetDynamicTextureSize(int32_t size);

// A new file font named "__newfont<index>"; a file that fails to load
// still gives an (empty) font. Its index.
int32_t Font_AddFile(const char* file, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
// A new sprite font of the characters first, first + 1, ... (one a frame),
// or of the UTF-8 characters given; its index.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// A new sprite font in the slot (its name stays); false outside the table.
bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
// True when a font was deleted; the slot stays empty.
bool Font_Delete(int32_t font);

// Glyph runs: one zero-terminated line of 16-bit text at (x, y) with the
// font, in a 24-bit colour and alpha 0..1; angles in degrees. Colour forms
// take the whole line's corners: top-left, top-right, bottom-right,
// bottom-left.
void Font_DrawLine(CFontQL* font, float x, float y, const uint16_t* text, uint32_t colour, float alpha);
void Font_DrawLineTransformed(CFontQL* font, float x, float y, const uint16_t* text, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha);
void Font_DrawLineColour(CFontQL* font, float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2,
                         uint32_t c3, uint32_t c4, float alpha);
void Font_DrawLineTransformedColour(CFontQL* font, float x, float y, const uint16_t* text, float xscale,
                                    float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                    float alpha);
