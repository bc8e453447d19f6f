/*
 * Builds fonts from game data records, from sprite frames, from files through FreeType, or from a
 * fixed debug texture, and keeps them in a table indexed by number. Whatever the source, a lookup
 * works on one list of glyph pointers: data glyphs point into the loaded game image, the others
 * into storage of the font itself. That list must be in ascending code order, because lookup is a
 * binary search with a small table in front of it for codes below 256. Fonts and names are
 * parallel arrays, and a deleted font leaves its slot behind so that later indices hold.
 */
#include "runner/assets/font.h"

#include <algorithm>
#include <cstdio>

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "runner/gamefile/game_data.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/debug_font.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/assets/sprite.h"

FontTable g_FontTable;
FontSettings g_FontSettings;

namespace {

// Reports the damage and answers false, so a loader can report and fail in one return statement.
bool Damaged(const char* what)
{
    GameFile_Damaged("FONT", what);
    return false;
}

// Eleven 32-bit fields, the last of them the glyph count at offset 40; the list of glyph offsets
// starts right behind, at 44.
constexpr uint32_t kEntryHead = 44;  // fields up to the glyph count
constexpr uint32_t kPageEntrySize = 22;
constexpr uint32_t kGlyphSize = 16;

} // namespace

// Clearing the fonts runs their destructors, which free textures and faces, so the texture table
// and the FreeType library must still be alive here. The library itself is kept for the next game.
void FontTable::Reset()
{
    fonts.clear();
    names.clear();
    addEnableAA = true;
}

// After ForgetTextures a font has texture id -1 and no region of its own, so the Reset run by its
// destructor skips both Texture_Free and TextureHandle_Forget.
FontTable::~FontTable()
{
    // At process exit the texture table and the handle registry may be gone
    // already: the fonts let go of their textures without telling them.
    for (auto& font : fonts)
        if (font != nullptr) font->ForgetTextures();
    // Their faces go before the library they came from, which goes with the
    // table (a library that holds the runner may be unloaded).
    fonts.clear();
    if (freeType != nullptr) FT_Done_FreeType(freeType);
}

CFontQL::~CFontQL() { Reset(); }

// Lets go of the ids without freeing anything, and deletes the font's own region without telling
// the handle registry. While those tables are alive, use Reset instead.
void CFontQL::ForgetTextures()
{
    m_TextureId = -1;
    m_Cache.textureId = -1;
    m_OwnEntry.reset();
    m_Entry = nullptr;
}

// Brings the font back to its defaults and releases what it owns. The loaders call it first, so a
// font can be filled again, and the destructor relies on it for the whole cleanup.
void CFontQL::Reset()
{
    m_Name.clear();
    m_FileData.clear();
    m_Glyphs.clear();
    ForgetLowIndex();
    m_OwnGlyphs.clear();
    m_Cells.clear();
    // The face is remembered here because the cache that holds it is overwritten by a blank one
    // before the face is released.
    FT_FaceRec_* face = m_Cache.face;
    GlyphCache_Free(&m_Cache);
    m_Cache = GlyphCache{};
    if (face != nullptr) FT_Done_Face(face);
    // The cache texture and any other texture the font made go with its id,
    // unless the table lost it already (game end frees every texture).
    if (m_TextureId != -1) Texture_Free(m_TextureId);
    m_TextureId = -1;
    if (m_OwnEntry != nullptr) {
        // A script may hold the region as a texture value.
        TextureHandle_Forget(m_OwnEntry.get());
        m_OwnEntry.reset();
    }
    // The region may lie in the game image, which the font does not own, so the pointer is dropped
    // and nothing is freed through it.
    m_Entry = nullptr;
    m_Coverage.clear();
    m_Size = 12;
    m_Bold = m_Italic = false;
    m_Charset = 0;
    m_Antialias = 0;
    m_First = 32;
    m_Last = 128;
    m_SpriteIndex = -1;
    m_XScale = m_YScale = 1.0f;
    m_EdgeExtension = 0.0f;
    m_TextureWidth = m_TextureHeight = 0;
    m_LineHeight = 0;
}

// Call this after the last glyph has been added: the list holds pointers into m_OwnGlyphs, which
// sorting or growing that vector would leave pointing at the wrong glyphs. The sort is stable, so
// glyphs with equal codes keep the order they were added in.
void CFontQL::IndexOwnGlyphs()
{
    std::stable_sort(m_OwnGlyphs.begin(), m_OwnGlyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
    m_Glyphs.clear();
    for (FontGlyph& g : m_OwnGlyphs) m_Glyphs.push_back(&g);
    ForgetLowIndex();
}

// Fills the font from its record in the game image. A false answer can leave it half filled, so
// the caller has to discard it. Glyphs and region are used in place, which means the image must
// outlive the font.
bool CFontQL::LoadFromData(uint32_t entryOffset)
{
    Reset();
    const uint64_t e = entryOffset;
    if (!GameFile_Has(e, kEntryHead)) return Damaged("font entry");
    uint32_t f[11];
    // The results need no test, since the range check above covers all eleven fields. Field 0 is
    // the asset name, which Font_Load reads for itself.
    for (int k = 0; k < 11; ++k) GameFile_U32(e + 4ull * k, &f[k]);
    const char* face = nullptr;
    if (!GameFile_String(f[1], &face)) return Damaged("font face name");
    m_Name = face != nullptr ? face : "";
    m_Size = static_cast<int32_t>(f[2]);
    m_Bold = f[3] != 0;
    m_Italic = f[4] != 0;
    // Field 5 packs three values: the low 16 bits are the first character, the next 8 the charset,
    // and the top 8 the antialias level plus one. For example 0x04010020 gives first 32, charset 1
    // and antialias 3. A zero charset or antialias byte leaves the 0 set by Reset.
    m_First = static_cast<int32_t>(f[5] & 0xFFFF);
    if (((f[5] >> 16) & 0xFF) != 0) m_Charset = static_cast<int32_t>((f[5] >> 16) & 0xFF);
    if ((f[5] >> 24) != 0) m_Antialias = static_cast<int32_t>(f[5] >> 24) - 1;
    m_Last = static_cast<int32_t>(f[6]);
    if (f[7] != 0) {
        // Regions are read in place as 16-bit fields.
        if ((f[7] & 1) != 0 || !GameFile_Has(f[7], kPageEntrySize)) return Damaged("font page entry");
        m_Entry = reinterpret_cast<TPageEntry*>(g_GameFile.image.get() + f[7]);
        m_TextureWidth = m_Entry->w;
        m_TextureHeight = m_Entry->h;
    }
    // These two fields hold float bits, so they are copied as they are and not converted from
    // integers.
    std::memcpy(&m_XScale, &f[8], 4);
    std::memcpy(&m_YScale, &f[9], 4);
    const uint32_t count = f[10];
    // The product is taken in 64 bits so that a huge count cannot wrap and pass; checking before
    // the reserve also keeps a damaged count from asking for a huge allocation.
    if (!GameFile_Has(e + kEntryHead, 4ull * count)) return Damaged("font glyph count");
    m_Glyphs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        GameFile_U32(e + kEntryHead + 4ull * i, &at);
        if (at == 0 || (at & 1) != 0 || !GameFile_Has(at, kGlyphSize)) return Damaged("font glyph");
        auto* glyph = reinterpret_cast<FontGlyph*>(g_GameFile.image.get() + at);
        // The order of the data is kept, without a sort, so the records themselves must be in
        // ascending code order for FindIndex to work.
        m_Glyphs.push_back(glyph);
        m_LineHeight = std::max<int32_t>(m_LineHeight, glyph->height);
    }
    ForgetLowIndex();
    return true;
}

// Binary search for the list position of a code, -1 when absent or when the list is empty. With
// codes 32, 65, 66, a search for 66 probes position 1, moves low to 2 and answers 2. Among equal
// codes it answers whichever one it probes first.
int32_t CFontQL::FindIndex(uint16_t code) const
{
    int32_t low = 0, high = static_cast<int32_t>(m_Glyphs.size()) - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const FontGlyph* glyph = m_Glyphs[static_cast<size_t>(middle)];
        if (glyph->code == code) return middle;
        if (glyph->code < code) low = middle + 1;
        else high = middle - 1;
    }
    return -1;
}

// Finds the glyph of a code, falling back to the hollow rectangle U+25AF, and to null when the
// font lacks that too. For a font with cells the lookup also places the glyph in the cache
// texture, so it is not a pure query.
FontGlyph* CFontQL::GetGlyph(uint16_t code)
{
    // The table holds what the search answers (list order included); a
    // list beyond the 16-bit index is searched each time.
    const bool fromTable = code < 256 && m_Glyphs.size() <= 0x7FFF;
    // Built on the first low lookup after a change. Code that alters the glyph list must call
    // ForgetLowIndex, or old positions would be used. Entries are 16-bit with -1 for a missing
    // code, hence the size limit above.
    if (fromTable && !m_LowIndexValid) {
        m_LowIndex.resize(256);
        for (uint16_t c = 0; c < 256; ++c) m_LowIndex[c] = static_cast<int16_t>(FindIndex(c));
        m_LowIndexValid = true;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const uint16_t wanted = pass == 0 ? code : uint16_t{0x25AF};
        const int32_t found = pass == 0 && fromTable ? m_LowIndex[code] : FindIndex(wanted);
        if (found >= 0) {
            FontGlyph* glyph = m_Glyphs[static_cast<size_t>(found)];
            // Cells run parallel to the glyph list; fonts without a cache have none and skip this
            // step.
            if (m_Cells.size() == m_Glyphs.size() && !m_Cells.empty()) {
                GlyphCell*& cell = m_Cells[static_cast<size_t>(found)];
                // A glyph with both x and y at -1 has no place in the cache texture yet and is
                // added now. The stamp below then records the frame in which the cell was last
                // asked for.
                if (glyph->x == -1 && glyph->y == -1) cell = GlyphCache_AddGlyph(&m_Cache, glyph, m_Antialias != 0);
                if (cell != nullptr) cell->stamp = DebugOverlay_FrameCounter();
            }
            return glyph;
        }
        // When the rectangle itself was asked for, a second pass would repeat the same search.
        if (code == 0x25AF) break;
    }
    return nullptr;
}

// Makes the texture again from the kept coverage bytes. Sprite fonts and fonts without coverage,
// such as those just read from game data, end with id -1.
void CFontQL::RebuildTexture()
{
    Texture_Free(m_TextureId);
    m_TextureId = -1;
    if (m_SpriteIndex >= 0 || m_Name.empty() || m_Coverage.empty()) return;
    // The coverage must hold exactly one byte per texel, or the upload would read outside it; the
    // 64-bit product cannot overflow.
    if (int64_t{m_TextureWidth} * m_TextureHeight != static_cast<int64_t>(m_Coverage.size())) return;
    m_TextureId = Texture_CreateFromAlpha8(m_TextureWidth, m_TextureHeight, m_Coverage.data());
}

void CFontQL::CreateDebugFont(int32_t textureId)
{
    Reset();
    m_Name = "debug";
    m_Size = 10;
    m_First = 32;
    m_Last = 136;
    m_Antialias = 3;
    const uint8_t* metrics = Graphics_DebugFontMetrics();
    // Four metric bytes per glyph: x, y, width and height. Code 65 is entry 33 and reads bytes 132
    // to 135. The advance equals the width.
    for (int32_t i = 0; i < 105; ++i) {
        FontGlyph g;
        g.code = static_cast<uint16_t>(32 + i);
        g.x = metrics[4 * i];
        g.y = metrics[4 * i + 1];
        g.width = metrics[4 * i + 2];
        g.height = metrics[4 * i + 3];
        g.shift = g.width;
        m_OwnGlyphs.push_back(g);
        m_LineHeight = std::max<int32_t>(m_LineHeight, g.height);
    }
    IndexOwnGlyphs();
    // The given texture is named in the region while m_TextureId stays -1, so resetting this font
    // does not free a texture it was only lent.
    m_OwnEntry = std::make_unique<TPageEntry>();
    *m_OwnEntry = TPageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, static_cast<int16_t>(textureId)};
    m_Entry = m_OwnEntry.get();
    m_TextureWidth = 256;
    m_TextureHeight = 128;
    m_EdgeExtension = 0.5f;
}

namespace {

// The characters of a UTF-8 text as 16-bit codes: a byte below 0x80 is one
// character, a byte with the top bit set starts a 3-byte sequence when its
// bit 5 is set, else a 2-byte one. A sequence cut short by the end stops
// the decoding.
std::vector<uint16_t> DecodeCharacters(const char* text)
{
    std::vector<uint16_t> codes;
    if (text == nullptr) return codes;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        if (*p < 0x80) {
            codes.push_back(*p++);
        } else if (*p & 0x20) {
            // The bytes are tested in order, so a terminator in the second place stops the test
            // before the third is read.
            if (p[1] == 0 || p[2] == 0) break;
            // For example the bytes E2 96 AF give 0x2000, 0x580 and 0x2F, together 0x25AF.
            codes.push_back(static_cast<uint16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        } else {
            if (p[1] == 0) break;
            codes.push_back(static_cast<uint16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        }
    }
    return codes;
}

// The counterpart of DecodeCharacters. It writes at most three bytes, so the code must not exceed
// 0xFFFF; 0xE9, for instance, becomes C3 A9.
void AppendUtf8(std::string* out, uint32_t code)
{
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Left and right of a frame's drawn part: the page region's place in the
// frame for sprites with regions, else the frame's bounds.
void FrameSpan(const CSprite* sprite, int32_t frame, int32_t* left, int32_t* right)
{
    // The length of the entry list depends on who owns it, so the frame is checked against the
    // matching count before the list is indexed.
    const bool hasEntries = sprite->m_Kind == SPRITE_KIND_BITMAP && sprite->m_ppEntries != nullptr &&
                            frame < (sprite->m_OwnEntries ? sprite->m_OwnEntryCount : sprite->m_NumFrames);
    if (hasEntries && sprite->m_ppEntries[frame] != nullptr) {
        const TPageEntry* entry = sprite->m_ppEntries[frame];
        *left = entry->xOffset;
        *right = entry->xOffset + entry->cropWidth;
        return;
    }
    // The bounds come back as an allocated array that is released here once left and right have
    // been copied out.
    int32_t* bounds = sprite->GetFrameBounds(frame);
    *left = bounds[0];
    *right = bounds[2];
    MemoryManager::Free(bounds);
}

} // namespace

// Pairs the characters with the sprite's frames in order, the first character with frame 0. A
// missing sprite leaves an empty font, which the callers still put in the table.
void CFontQL::CreateFromSprite(int32_t spriteIndex, const char* characters, bool proportional, int32_t separation)
{
    Reset();
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) return;
    m_SpriteIndex = spriteIndex;
    const std::vector<uint16_t> codes = DecodeCharacters(characters);
    // The shorter of the two lists decides: characters beyond the last frame get no glyph, and
    // surplus frames get no character.
    const size_t n = std::min(codes.size(), static_cast<size_t>(std::max(sprite->m_NumFrames, 0)));
    const bool hasSpace = std::find(codes.begin(), codes.end(), uint16_t{' '}) != codes.end();
    int16_t widest = 0;
    for (size_t k = 0; k < n; ++k) {
        FontGlyph glyph;
        glyph.code = codes[k];
        // In a sprite font the width field carries the frame number, not a width in pixels.
        glyph.width = static_cast<int16_t>(k);
        glyph.height = static_cast<int16_t>(sprite->m_Height);
        int32_t left = 0, right = sprite->m_Width;
        if (proportional && static_cast<int32_t>(k) < sprite->m_NumFrames)
            FrameSpan(sprite, static_cast<int32_t>(k), &left, &right);
        // A frame drawn from 3 to 11 with separation 2 gets shift 2 + 11 - 3 = 10 and offset -3,
        // which cancels the empty margin on its left. Without proportional spacing the full sprite
        // width counts and the offset is 0.
        glyph.shift = static_cast<int16_t>(separation + right - left);
        glyph.offset = static_cast<int16_t>(-left);
        if (glyph.code != ' ') widest = std::max(widest, glyph.shift);
        m_LineHeight = std::max<int32_t>(m_LineHeight, glyph.height);
        m_OwnGlyphs.push_back(glyph);
    }
    // Text without a space character gets a space glyph that advances as far as the widest
    // character. Its frame number is one past those given to the characters.
    if (!hasSpace) {
        FontGlyph space;
        space.code = ' ';
        space.width = static_cast<int16_t>(n);
        space.height = static_cast<int16_t>(sprite->m_Height);
        space.shift = widest;
        m_OwnGlyphs.push_back(space);
    }
    IndexOwnGlyphs();
    if (!m_Glyphs.empty()) {
        // The end of the range is counted from the number of glyphs, not read from the last code:
        // A, B and C with an added space give 32 and 36.
        m_First = m_Glyphs.front()->code;
        m_Last = m_First + static_cast<int32_t>(m_Glyphs.size());
    }
}

// --- the table ---

CFontQL* Font_Data(int32_t index)
{
    // Null stands for an index outside the table as well as for an emptied slot, so callers need
    // just one test. The pointer dies when the slot is replaced or deleted.
    if (index < 0 || index >= g_FontTable.Count()) return nullptr;
    return g_FontTable.fonts[static_cast<size_t>(index)].get();
}

const char* Font_GetName(int32_t index)
{
    // The text belongs to the table; adding a font may move it, so it should not be held across
    // such calls.
    return Font_Data(index) != nullptr ? g_FontTable.names[static_cast<size_t>(index)].c_str() : nullptr;
}

void Font_Init()
{
    // The library is created once and survives later calls. A failure is logged and leaves it
    // null, so the next call tries again.
    if (g_FontTable.freeType == nullptr) {
        FT_Library library = nullptr;
        const FT_Error error = FT_Init_FreeType(&library);
        if (error != 0) DebugConsole->Output("Error while initialising FreeType %d\n", error);
        else g_FontTable.freeType = library;
    }
    g_FontTable.fonts.clear();
    g_FontTable.names.clear();
}

// The chunk is a count followed by that many record offsets. One bad record empties the whole
// table, so a failed load never leaves part of the fonts behind.
bool Font_Load(const ChunkBody& body)
{
    uint32_t n;
    // The count itself takes 4 bytes, so a 20-byte chunk can hold at most 4 offsets. The
    // successful read comes first and guards the subtraction.
    if (!body.U32(0, &n) || n > (body.length - 4) / 4) return Damaged("font count");
    g_FontTable.fonts.clear();
    g_FontTable.names.clear();
    g_FontTable.fonts.resize(n);
    g_FontTable.names.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset = 0;
        body.U32(4 + 4 * i, &offset);
        // A zero offset leaves an empty slot, which keeps the indices of the fonts behind it in
        // step with the data.
        if (offset == 0) continue;
        auto font = std::make_unique<CFontQL>();
        if (!font->LoadFromData(offset)) {
            g_FontTable.fonts.clear();
            g_FontTable.names.clear();
            return false;
        }
        uint32_t nameOffset = 0;
        const char* name = nullptr;
        // LoadFromData has already checked that the record is inside the image, so this read
        // cannot fail.
        GameFile_U32(offset, &nameOffset);
        if (!GameFile_String(nameOffset, &name)) {
            g_FontTable.fonts.clear();
            g_FontTable.names.clear();
            return Damaged("font name");
        }
        g_FontTable.names[i] = name != nullptr ? name : "";
        g_FontTable.fonts[i] = std::move(font);
    }
    return true;
}

void Font_InitTextures()
{
    for (auto& font : g_FontTable.fonts)
        if (font != nullptr) font->RebuildTexture();
}

int Font_Find(const char* name)
{
    if (name == nullptr) return -1;
    // Asking Font_Data first skips empty slots, whose empty names would otherwise match a search
    // for "". The lowest index wins among equal names.
    for (int32_t i = 0; i < g_FontTable.Count(); ++i)
        if (Font_Data(i) != nullptr && g_FontTable.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

int32_t Font_GetDynamicTextureSize() { return g_FontSettings.dynamicTextureSize; }

void Font_SetDynamicTextureSize(int32_t size) { g_FontSettings.dynamicTextureSize = size; }

namespace {

// Takes ownership of the font and grows both arrays together. The name carries the new index, and
// since deleted slots remain in the count, no two appended fonts share a number.
int32_t AppendFont(std::unique_ptr<CFontQL> font)
{
    const int32_t index = g_FontTable.Count();
    char name[64];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_FontTable.fonts.push_back(std::move(font));
    g_FontTable.names.emplace_back(name);
    return index;
}

// The characters first, first + 1, ... one for each frame of the sprite.
std::string RunOfCharacters(int32_t sprite, int32_t first)
{
    std::string text;
    const CSprite* data = Sprite_Data(sprite);
    if (data == nullptr) return text;
    // Codes are 16 bits: a run never goes past the last of them (skeleton
    // sprites report a frame count far beyond it).
    for (int64_t code = first; code < int64_t{first} + data->m_NumFrames && code <= 0xFFFF; ++code)
        if (code >= 0) AppendUtf8(&text, static_cast<uint32_t>(code));
    return text;
}

} // namespace

// Answers a new index even when the file gave no usable font. The character range is clamped to 0
// to 255.
int32_t Font_AddFile(const char* file, int32_t size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto font = std::make_unique<CFontQL>();
    font->m_Name = file != nullptr ? file : "";
    font->m_Size = size;
    font->m_Bold = bold;
    font->m_Italic = italic;
    font->m_First = std::max(first, 0);
    font->m_Last = std::min(last, 255);
    font->m_Charset = 0;
    font->m_Antialias = g_FontTable.addEnableAA ? 3 : 0;
    // The fields above must be set before this call, as they describe the font to load. If it
    // leaves no texture, the next line makes one from the coverage, when there is any.
    font->LoadFreeType();
    if (font->m_TextureId == -1) font->RebuildTexture();
    return AppendFont(std::move(font));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    // The temporary string lives until the whole call has returned, so the pointer stays valid
    // while the font is built.
    return Font_AddSpriteExt(sprite, RunOfCharacters(sprite, first).c_str(), proportional, separation);
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation)
{
    auto font = std::make_unique<CFontQL>();
    font->CreateFromSprite(sprite, characters, proportional, separation);
    return AppendFont(std::move(font));
}

bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    return Font_ReplaceSpriteExt(font, sprite, RunOfCharacters(sprite, first).c_str(), proportional, separation);
}

bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation)
{
    // The range alone is tested, so an emptied slot can be filled again. The name is not touched,
    // and such a slot keeps its empty one.
    if (font < 0 || font >= g_FontTable.Count()) return false;
    auto replacement = std::make_unique<CFontQL>();
    replacement->CreateFromSprite(sprite, characters, proportional, separation);
    // The new font is complete before this assignment destroys the old one along with its texture.
    g_FontTable.fonts[static_cast<size_t>(font)] = std::move(replacement);
    return true;
}

bool Font_Delete(int32_t font)
{
    if (Font_Data(font) == nullptr) return false;
    // Destroying the font releases its texture and face; the slot itself stays, so other fonts
    // keep their indices.
    g_FontTable.fonts[static_cast<size_t>(font)].reset();
    g_FontTable.names[static_cast<size_t>(font)].clear();
    return true;
}
