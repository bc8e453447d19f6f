#pragma once
// Fonts: character codes to glyph rectangles. A font is one of the game
// data's (glyphs on a texture page), a file font (glyphs rendered from a
// font file on demand) or a sprite font (each glyph a frame of a sprite).
// The font table owns the fonts and their names; scripts name a font by its
// index, and a deleted slot stays empty.
//
// interim: the least of the font table that the font resource builtins call;
// replaced by the font loader (`Font_Load`: the game data's fonts), the font
// file's glyphs and glyph cache (`CFontQL::GetGlyph`), and the glyph runs that
// draw text (`Font_DrawLine`).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One glyph: for sprite fonts the width holds the frame number.
struct FontGlyph {
    uint16_t code = 0;
    int16_t x = 0, y = 0;
    int16_t width = 0, height = 0;
    int16_t shift = 0;
    int16_t offset = 0;
    int16_t kerningCount = 0;
};

class CFontQL {
public:
    CFontQL() { Reset(); }

    // Back to an empty font: size 12, range 32 to 128, no sprite, scales 1.
    void Reset();
    // Loads the font file named by the font's name.
    void LoadFreeType();
    // A sprite font of the sprite's frames, frame i drawing the i-th
    // character of the UTF-8 text; an empty font when the sprite is missing.
    void CreateFromSprite(int32_t sprite, const char* characters, bool proportional, int32_t separation);

    std::string m_Name;  // face name, font file name, or "debug"
    int32_t m_Size = 12;
    bool m_Bold = false, m_Italic = false;
    int32_t m_Charset = 0;
    int32_t m_Antialias = 0;
    int32_t m_First = 32, m_Last = 128;
    int32_t m_SpriteIndex = -1;
    int32_t m_LineHeight = 0;
    int32_t m_TextureId = -1;
    float m_XScale = 1.0f, m_YScale = 1.0f;
    std::vector<uint8_t> m_FileData;
    std::vector<FontGlyph> m_Glyphs;  // sorted by code
};

// The font table and the two settings of fonts made at run time.
struct FontTable {
    std::vector<std::unique_ptr<CFontQL>> fonts;  // a slot may be empty
    std::vector<std::string> names;               // "" beside an empty slot
    // File fonts are anti-aliased (level 3) while this is on, else not.
    bool addEnableAA = true;

    int32_t Count() const { return static_cast<int32_t>(fonts.size()); }
    // Deletes every font and name and turns anti-aliasing for added fonts
    // back on.
    void Reset();
};
extern FontTable g_FontTable;

// The font of that index; null outside the table or for an empty slot.
CFontQL* Font_Data(int32_t index);
// The slot's name; null outside the table or for an empty slot.
const char* Font_GetName(int32_t index);

// Deletes every font and name (before the game's fonts are read).
void Font_Init();
// Index of the first font of exactly that name, else -1.
int Font_Find(const char* name);

// The edge length a file font's glyph-cache texture starts from (the
// variable `font_texture_page_size` reads and writes the same setting).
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
