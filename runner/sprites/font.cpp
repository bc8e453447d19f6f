/*
 * Builds fonts and keeps them in one table where an index stays valid until the whole table is
 * cleared. A file font keeps the raw bytes of its file, while a sprite font turns characters into
 * glyphs, pairing the i-th character with frame i. The variants that take a first code spell the
 * run out as UTF-8 text and hand it to the variants that take text, so both share one decoding
 * path. A finished font is then appended under a generated name or put into an existing slot.
 * Fonts and names are two parallel vectors that must grow and be cleared together.
 */
#include "runner/sprites/font.h"

#include <algorithm>
#include <cstdio>

#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/interpreter/builtin_variables.h"
#include "runner/sprites/sprite.h"
#include "runner/graphics/texture_page.h"

FontTable g_FontTable;

// Unlike Font_Init, this also restores the anti-aliasing switch, which a script may have changed.
void FontTable::Reset()
{
    fonts.clear();
    names.clear();
    addEnableAA = true;
}

// The constructor runs this after the member initialisers, so these values are the ones that hold;
// a changed default belongs here as well as in the class.
void CFontQL::Reset()
{
    m_Name.clear();
    m_FileData.clear();
    m_Glyphs.clear();
    m_Size = 12;
    m_Bold = m_Italic = false;
    m_Charset = 0;
    m_Antialias = 0;
    m_First = 32;
    m_Last = 128;
    m_SpriteIndex = -1;
    m_XScale = m_YScale = 1.0f;
    m_TextureId = -1;
    m_LineHeight = 0;
}

// interim: replaced by the font file's glyphs and glyph cache
// (`CFontQL::GetGlyph`: the face's glyph metrics, a cache texture sized from
// the dynamic texture size); until they exist the file is found and kept, and
// the font has no glyphs.
void CFontQL::LoadFreeType()
{
    const char* name = m_Name.c_str();
    std::string path;
    // The save area is asked first, so a file there hides one of the same name in the bundle.
    if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
    if (path.empty()) {
        DebugConsole->Output("FreeType :: unable to find font file %s\n", name);
        return;
    }
    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (bytes == nullptr) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", 1u, 1, name);
        return;
    }
    // The bytes are copied into the font because the read buffer belongs to this function and must
    // be freed through the memory manager.
    const auto* begin = static_cast<const uint8_t*>(bytes);
    m_FileData.assign(begin, begin + size);
    MemoryManager::Free(bytes);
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
            // The checks run left to right, so p[2] is read only when p[1] is not the terminator.
            // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC.
            if (p[1] == 0 || p[2] == 0) break;
            codes.push_back(static_cast<uint16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        } else {
            // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
            if (p[1] == 0) break;
            codes.push_back(static_cast<uint16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        }
    }
    return codes;
}

// The inverse of DecodeCharacters: 0xE9 becomes C3 A9. Three bytes are the longest form written,
// so a code must not exceed 0xFFFF; RunOfCharacters stops there.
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
    // The entry array has its own length when the sprite owns its entries, otherwise one entry a
    // frame; the test keeps the index inside whichever applies.
    const bool hasEntries = sprite->m_Kind == SPRITE_KIND_BITMAP && sprite->m_ppEntries != nullptr &&
                            frame < (sprite->m_OwnEntries ? sprite->m_OwnEntryCount : sprite->m_NumFrames);
    if (hasEntries && sprite->m_ppEntries[frame] != nullptr) {
        const TPageEntry* entry = sprite->m_ppEntries[frame];
        *left = entry->xOffset;
        *right = entry->xOffset + entry->cropWidth;
        return;
    }
    int32_t* bounds = sprite->GetFrameBounds(frame);
    *left = bounds[0];
    *right = bounds[2];
    // The caller owns the bounds array, so it is freed once both edges are copied out.
    MemoryManager::Free(bounds);
}

} // namespace

void CFontQL::CreateFromSprite(int32_t spriteIndex, const char* characters, bool proportional, int32_t separation)
{
    // Clearing first means a missing sprite leaves an empty font, not the previous glyphs.
    Reset();
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) return;
    m_SpriteIndex = spriteIndex;
    const std::vector<uint16_t> codes = DecodeCharacters(characters);
    // Surplus characters or frames are ignored: 5 characters on 3 frames give 3 glyphs. A negative
    // frame count is raised to 0 first, as the cast to size_t would make it huge.
    const size_t n = std::min(codes.size(), static_cast<size_t>(std::max(sprite->m_NumFrames, 0)));
    const bool hasSpace = std::find(codes.begin(), codes.end(), uint16_t{' '}) != codes.end();
    int16_t widest = 0;
    for (size_t k = 0; k < n; ++k) {
        FontGlyph glyph;
        glyph.code = codes[k];
        // The frame number travels inside the glyph because the sort below breaks the match
        // between position and frame.
        glyph.width = static_cast<int16_t>(k);
        glyph.height = static_cast<int16_t>(sprite->m_Height);
        // Without proportional spacing the full sprite width counts, so the offset is 0.
        int32_t left = 0, right = sprite->m_Width;
        if (proportional && static_cast<int32_t>(k) < sprite->m_NumFrames)
            FrameSpan(sprite, static_cast<int32_t>(k), &left, &right);
        // With separation 2 and a drawn part from 3 to 11, the shift is 2 + 11 - 3 = 10 and the
        // offset -3, which cancels the empty columns on the left.
        glyph.shift = static_cast<int16_t>(separation + right - left);
        glyph.offset = static_cast<int16_t>(-left);
        if (glyph.code != ' ') widest = std::max(widest, glyph.shift);
        m_LineHeight = std::max<int32_t>(m_LineHeight, glyph.height);
        m_Glyphs.push_back(glyph);
    }
    // A text without a space gets one as wide as the widest glyph: shifts of 10 and 7 give a space
    // of 10.
    if (!hasSpace) {
        FontGlyph space;
        space.code = ' ';
        space.width = static_cast<int16_t>(n);
        space.height = static_cast<int16_t>(sprite->m_Height);
        space.shift = widest;
        m_Glyphs.push_back(space);
    }
    // Glyphs are made in frame order but kept sorted by code. The stable sort leaves repeated
    // characters in frame order.
    std::stable_sort(m_Glyphs.begin(), m_Glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
    if (!m_Glyphs.empty()) {
        m_First = m_Glyphs.front().code;
        m_Last = m_First + static_cast<int32_t>(m_Glyphs.size());
    }
}

// --- the table ---

CFontQL* Font_Data(int32_t index)
{
    if (index < 0 || index >= g_FontTable.Count()) return nullptr;
    return g_FontTable.fonts[static_cast<size_t>(index)].get();
}

const char* Font_GetName(int32_t index)
{
    // Going through Font_Data makes a deleted slot give null instead of its empty name.
    return Font_Data(index) != nullptr ? g_FontTable.names[static_cast<size_t>(index)].c_str() : nullptr;
}

void Font_Init()
{
    g_FontTable.fonts.clear();
    g_FontTable.names.clear();
}

int Font_Find(const char* name)
{
    if (name == nullptr) return -1;
    // Empty slots are skipped, so the "" left beside a deleted font never matches.
    for (int32_t i = 0; i < g_FontTable.Count(); ++i)
        if (Font_Data(i) != nullptr && g_FontTable.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

int32_t Font_GetDynamicTextureSize() { return g_GlobalVariables.fontTexturePageSize; }

void Font_SetDynamicTextureSize(int32_t size) { g_GlobalVariables.fontTexturePageSize = size; }

namespace {

int32_t AppendFont(std::unique_ptr<CFontQL> font)
{
    // Taken before the push, so the number in the name equals the slot: the third font is
    // "__newfont2". Deleted slots are counted too and not reused here.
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
    // With first 48 and 10 frames the text is "0123456789"; a missing sprite gives an empty text.
    if (data == nullptr) return text;
    // Codes are 16 bits: a run never goes past the last of them (skeleton
    // sprites report a frame count far beyond it).
    for (int64_t code = first; code < int64_t{first} + data->m_NumFrames && code <= 0xFFFF; ++code)
        if (code >= 0) AppendUtf8(&text, static_cast<uint32_t>(code));
    return text;
}

} // namespace

int32_t Font_AddFile(const char* file, int32_t size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto font = std::make_unique<CFontQL>();
    // A std::string must not be built from a null pointer, so null becomes an empty name.
    font->m_Name = file != nullptr ? file : "";
    font->m_Size = size;
    font->m_Bold = bold;
    font->m_Italic = italic;
    // The range is cut to 0 to 255: a request for -5 to 300 is stored as 0 to 255.
    font->m_First = std::max(first, 0);
    font->m_Last = std::min(last, 255);
    font->m_Charset = 0;
    font->m_Antialias = g_FontTable.addEnableAA ? 3 : 0;
    font->LoadFreeType();
    return AppendFont(std::move(font));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    // The temporary string lives until the full call ends, so its pointer stays valid while the
    // characters are decoded.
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
    // Only the range is checked, so a deleted slot can be filled again.
    if (font < 0 || font >= g_FontTable.Count()) return false;
    auto replacement = std::make_unique<CFontQL>();
    replacement->CreateFromSprite(sprite, characters, proportional, separation);
    // The assignment destroys the old font, so pointers taken earlier from Font_Data for this slot
    // must not be used afterwards.
    g_FontTable.fonts[static_cast<size_t>(font)] = std::move(replacement);
    return true;
}

bool Font_Delete(int32_t font)
{
    if (Font_Data(font) == nullptr) return false;
    // The slot is emptied, not erased, so the indices of later fonts do not shift. Deleting the
    // same index again gives false.
    g_FontTable.fonts[static_cast<size_t>(font)].reset();
    g_FontTable.names[static_cast<size_t>(font)].clear();
    return true;
}
