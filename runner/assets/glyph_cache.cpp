// File fonts: a font file read through FreeType, whose glyphs are rendered
// only when first drawn, into the cells of one cache texture.

#include <algorithm>
#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/graphics/textures.h"
#include "runner/assets/font.h"

namespace {

constexpr uint32_t kClearPixel = 0x00FFFFFFu;  // white, alpha 0

// 26.6 fixed point rounded up to whole pixels (an arithmetic shift).
int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// The cache's texture while its id still names it; null once the table
// lost it (game end frees every texture).
GR_Texture* CacheTexture(const GlyphCache* cache)
{
    GR_Texture* t = Texture_Get(cache->textureId);
    return t != nullptr && t == cache->texture ? t : nullptr;
}

// Fills the part of the rectangle that lies on the texture.
void ClearRect(GR_Texture* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    const int32_t right = std::min(x + w, t->width), bottom = std::min(y + h, t->height);
    for (int32_t row = top; row < bottom; ++row)
        for (int32_t col = left; col < right; ++col)
            std::memcpy(&t->pixels[(static_cast<size_t>(row) * static_cast<size_t>(t->width) + static_cast<size_t>(col)) * 4],
                        &kClearPixel, 4);
}

uint8_t Coverage(const FT_Bitmap& bitmap, const uint8_t* row, uint32_t col)
{
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return (row[col >> 3] & (0x80 >> (col & 7))) != 0 ? 0xFF : 0;
    case FT_PIXEL_MODE_GRAY2: return static_cast<uint8_t>(((row[col >> 2] >> (6 - 2 * (col & 3))) & 3) * 63);
    case FT_PIXEL_MODE_GRAY4: return static_cast<uint8_t>(((row[col >> 1] >> (4 - 4 * (col & 1))) & 15) * 7);
    default: return row[col];
    }
}

// An outline glyph whose bitmap would be wider or taller than the cache's
// texture (a damaged or hostile face can ask for one of tens of thousands
// of pixels a side: gigabytes, and seconds to fill) is rendered only where
// it can show: the top-left `width` x `height` pixels of the bitmap that
// rendering it whole would give, into `pixels`. False to render it whole.
bool RenderShownPart(FT_GlyphSlot slot, bool antialiased, int64_t textureWidth, int64_t textureHeight,
                     int64_t width, int64_t height, std::vector<uint8_t>* pixels, FT_Bitmap* bitmap)
{
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const int64_t left = box.xMin & ~int64_t{63}, right = (box.xMax + 63) & ~int64_t{63};
    const int64_t bottom = box.yMin & ~int64_t{63}, top = (box.yMax + 63) & ~int64_t{63};
    const int64_t wholeWidth = (right - left) >> 6, wholeHeight = (top - bottom) >> 6;
    if (wholeWidth <= textureWidth && wholeHeight <= textureHeight) return false;
    width = std::clamp<int64_t>(std::min(width, wholeWidth), 0, textureWidth);
    height = std::clamp<int64_t>(std::min(height, wholeHeight), 0, textureHeight);
    FT_Bitmap_Init(bitmap);
    if (width == 0 || height == 0) return true;
    bitmap->width = static_cast<unsigned>(width);
    bitmap->rows = static_cast<unsigned>(height);
    bitmap->pitch = static_cast<int>(antialiased ? width : (width + 7) / 8);
    bitmap->pixel_mode = antialiased ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
    bitmap->num_grays = antialiased ? 256 : 2;
    pixels->assign(static_cast<size_t>(bitmap->pitch) * static_cast<size_t>(height), 0);
    bitmap->buffer = pixels->data();
    // The bitmap's rows count up from its bottom edge: the outline moves so
    // that the whole bitmap's top-left corner lies at the shown part's.
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(-left), static_cast<FT_Pos>(height * 64 - top));
    if (FT_Outline_Get_Bitmap(g_FontTable.freeType, &slot->outline, bitmap) != 0) FT_Bitmap_Init(bitmap);
    return true;
}

} // namespace

int32_t GlyphCache_WantedCells(int32_t glyphCount, int32_t first, int32_t last)
{
    const int64_t range = int64_t{last} - first < 1 ? glyphCount : int64_t{last} - first;
    return static_cast<int32_t>(std::min<int64_t>(glyphCount, range + 1));
}

int32_t GlyphCache_TextureSize(int32_t start, int32_t wanted, int32_t cw, int32_t ch)
{
    int64_t e = start;
    const int64_t cell = std::max<int64_t>(int64_t{cw} * ch, 1);
    while (e > 0 && 4 * int64_t{wanted} < e * e / cell) e /= 2;
    return static_cast<int32_t>(std::clamp<int64_t>(e, 0, INT32_MAX));
}

int32_t GlyphCache_CellCount(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight, int32_t wanted)
{
    // A damaged font's metrics may make a cell of no size or less: it takes
    // its gap at least.
    const int64_t rows = (int64_t{height} - 4) / (std::max<int64_t>(cellHeight, 0) + 2);
    const int64_t columns = (int64_t{width} - 4) / (std::max<int64_t>(cellWidth, 0) + 2);
    const int64_t fit = std::max<int64_t>(rows, 0) * std::max<int64_t>(columns, 0);
    return static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(wanted, fit), 1, INT32_MAX));
}

void GlyphCache_Init(GlyphCache* cache, int32_t width, int32_t height, FT_FaceRec_* face, int32_t wanted)
{
    GlyphCache_Free(cache);
    cache->face = face;
    cache->gapX = cache->gapY = 2;
    cache->cellWidth = Ceil26(face->size->metrics.max_advance);
    cache->cellHeight = Ceil26(face->size->metrics.height);
    cache->textureWidth = width;
    cache->textureHeight = height;
    cache->cellCount = GlyphCache_CellCount(width, height, cache->cellWidth, cache->cellHeight, wanted);

    // The pixels stay in memory: each glyph is drawn into them and only its
    // cell is uploaded again.
    GR_Texture* texture = GR_D3D_CreateTexture(width, height, 1, 0x40, 6);
    const int32_t id = Texture_AllocSlot();
    cache->textureId = id;
    cache->texture = texture;
    CTextureEntry* entry = g_TextureTable.entries[static_cast<size_t>(id)].get();
    entry->texture = texture;
    entry->width = static_cast<int16_t>(std::min(width, 32767));
    entry->height = static_cast<int16_t>(std::min(height, 32767));
    entry->inverseWidth = texture->width > 0 ? 1.0f / static_cast<float>(texture->width) : 1.0f;
    entry->inverseHeight = texture->height > 0 ? 1.0f / static_cast<float>(texture->height) : 1.0f;
    entry->inUse = 1;
    ClearRect(texture, 0, 0, texture->width, texture->height);

    int32_t x = 2, y = 2;
    for (int32_t i = 0; i < cache->cellCount; ++i) {
        auto cell = std::make_unique<GlyphCell>();
        cell->x = x;
        cell->y = y;
        cell->prev = cache->tail;
        if (cache->tail != nullptr) cache->tail->next = cell.get();
        else cache->head = cell.get();
        cache->tail = cell.get();
        cache->cells.push_back(std::move(cell));
        x += cache->cellWidth + 2;
        if (x > width - cache->cellWidth) {
            x = 2;
            y += cache->cellHeight + 2;
        }
    }
}

GlyphCell* GlyphCache_AddGlyph(GlyphCache* cache, FontGlyph* glyph, bool antialiased)
{
    GlyphCell* cell = cache->tail;
    if (cell == nullptr || cache->face == nullptr) return nullptr;
    // The oldest cell becomes the newest.
    if (cell != cache->head) {
        cache->tail = cell->prev;
        cache->tail->next = nullptr;
        cell->prev = nullptr;
        cell->next = cache->head;
        cache->head->prev = cell;
        cache->head = cell;
    }
    if (cell->glyph != nullptr) {
        // Quads already queued this frame still read the old glyph's pixels.
        if (cell->stamp == DebugOverlay_FrameCounter()) {
            GR_D3D_FlushBatch();
            ++cache->flushes;
        }
        cell->glyph->x = cell->glyph->y = -1;
    }
    cell->glyph = glyph;
    glyph->x = static_cast<int16_t>(cell->x);
    glyph->y = static_cast<int16_t>(cell->y);
    ++cache->renders;

    GR_Texture* t = CacheTexture(cache);
    if (t == nullptr || t->pixels.empty()) return cell;
    ClearRect(t, cell->x, cell->y, cache->cellWidth, cache->cellHeight);

    FT_Face face = cache->face;
    const FT_UInt index = FT_Get_Char_Index(face, glyph->code);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) {
        const int32_t drop = std::max(Ceil26(face->size->metrics.ascender - face->glyph->metrics.horiBearingY), 0);
        // Every row and column is clipped to the cell and to the texture:
        // an overhanging or oversized glyph, or a cell larger than the
        // texture, never writes into a neighbour or past the pixels.
        const int32_t right = std::min(cell->x + cache->cellWidth, t->width);
        const int32_t bottom = std::min(cell->y + cache->cellHeight, t->height);
        std::vector<uint8_t> shownPixels;
        FT_Bitmap shown;
        bool useShown = RenderShownPart(face->glyph, antialiased, t->width, t->height, int64_t{right} - cell->x,
                                        int64_t{bottom} - cell->y - drop, &shownPixels, &shown);
        if (!useShown && FT_Render_Glyph(face->glyph, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
            // Nothing rendered: the cell stays clear.
            FT_Bitmap_Init(&shown);
            useShown = true;
        }
        const FT_Bitmap& bitmap = useShown ? shown : face->glyph->bitmap;
        for (uint32_t r = 0; r < bitmap.rows; ++r) {
            const int64_t ty = int64_t{cell->y} + drop + r;
            if (ty >= bottom) break;
            const uint8_t* row = bitmap.pitch >= 0 ? bitmap.buffer + static_cast<size_t>(r) * static_cast<size_t>(bitmap.pitch)
                                                   : bitmap.buffer + (static_cast<int64_t>(bitmap.rows) - 1 - r) * -bitmap.pitch;
            for (uint32_t c = 0; c < bitmap.width; ++c) {
                const int64_t tx = int64_t{cell->x} + c;
                if (tx >= right) break;
                const uint32_t px = 0x00FFFFFFu | (uint32_t{Coverage(bitmap, row, c)} << 24);
                std::memcpy(&t->pixels[(static_cast<size_t>(ty) * static_cast<size_t>(t->width) + static_cast<size_t>(tx)) * 4],
                            &px, 4);
            }
        }
    }
    GR_D3D_UpdateTextureRect(t, cell->x, cell->y, cache->cellWidth, cache->cellHeight);
    return cell;
}

void GlyphCache_Free(GlyphCache* cache)
{
    cache->textureId = -1;
    cache->texture = nullptr;
    cache->cells.clear();
    cache->head = cache->tail = nullptr;
    cache->cellCount = 0;
}

void CFontQL::LoadFreeType()
{
    const std::string name = m_Name;
    std::string path;
    if (LoadSave_SaveFileExists(name.c_str())) path = LoadSave_SavePath(name.c_str());
    else if (LoadSave_BundleFileExists(name.c_str())) path = LoadSave_BundlePath(name.c_str());
    if (path.empty()) {
        DebugConsole->Output("FreeType :: unable to find font file %s\n", name.c_str());
        return;
    }
    LoadFreeTypeFrom(path, name);
}

bool CFontQL::LoadFreeTypeFile(const std::string& path)
{
    LoadFreeTypeFrom(path, path);
    return m_Cache.face != nullptr;
}

void CFontQL::LoadFreeTypeFrom(const std::string& path, const std::string& name)
{
    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    FT_Error error = FT_Err_Cannot_Open_Resource;
    FT_Face face = nullptr;
    if (bytes != nullptr) {
        const auto* begin = static_cast<const uint8_t*>(bytes);
        m_FileData.assign(begin, begin + std::max(size, 0));
        MemoryManager::Free(bytes);
        error = g_FontTable.freeType == nullptr
                    ? FT_Err_Invalid_Library_Handle
                    : FT_New_Memory_Face(g_FontTable.freeType, m_FileData.data(),
                                         static_cast<FT_Long>(m_FileData.size()), 0, &face);
    }
    if (error != 0 || face == nullptr) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error,
                             name.c_str());
        m_FileData.clear();
        return;
    }
    const FT_F26Dot6 nominal = m_Size < 1 ? 64 : static_cast<FT_F26Dot6>(m_Size) * 64;
    error = FT_Set_Char_Size(face, nominal, nominal, 96, 96);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        FT_Done_Face(face);
        m_FileData.clear();
        return;
    }
    error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                             error);
        FT_Done_Face(face);
        m_FileData.clear();
        return;
    }

    FontGlyph space;
    space.code = 32;
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) space.shift = static_cast<int16_t>(Ceil26(face->glyph->advance.x));
    m_OwnGlyphs.push_back(space);
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        // Codes are 16 bits: a character beyond them would stand in for
        // another one.
        if (code > 0xFFFF) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        FontGlyph g;
        g.code = static_cast<uint16_t>(code);
        g.x = g.y = -1;
        g.width = static_cast<int16_t>(Ceil26(m.width));
        g.height = static_cast<int16_t>(Ceil26(face->size->metrics.ascender + m.height - m.horiBearingY));
        g.shift = static_cast<int16_t>(Ceil26(face->glyph->advance.x));
        g.offset = static_cast<int16_t>(Ceil26(m.horiBearingX));
        m_OwnGlyphs.push_back(g);
    }
    IndexOwnGlyphs();
    m_LineHeight = Ceil26(face->size->metrics.height);

    const int32_t cw = Ceil26(face->size->metrics.max_advance) + 4;
    const int32_t ch = Ceil26(face->size->metrics.height) + 4;
    const int32_t wanted = GlyphCache_WantedCells(static_cast<int32_t>(m_Glyphs.size()), m_First, m_Last);
    const int32_t edge = GlyphCache_TextureSize(Font_GetDynamicTextureSize(), wanted, cw, ch);
    GlyphCache_Init(&m_Cache, edge, edge, face, wanted);
    m_Cells.assign(m_Glyphs.size(), nullptr);
    m_TextureId = m_Cache.textureId;
    m_EdgeExtension = 0.0f;
}
