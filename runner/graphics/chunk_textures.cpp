// The texture-page table and the texture chunk: each texture page becomes a
// texture id, and every texture-page entry is re-pointed to that id.

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "runner/graphics/graphics_chunks.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/foundation/console.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"


namespace {
// Byte offset of the page number in a texture-page entry.
constexpr uint32_t kPageField = 20;

// The page-number field of entry i. Entries lie inside the texture-page
// chunk, so that re-pointing them writes nowhere else.
uint8_t* EntryField(const ChunkBody& pages, uint32_t i)
{
    uint32_t entry;
    // Entries are read in place as 16-bit fields: they must be aligned.
    if (!pages.U32(4 + 4 * i, &entry) || entry < pages.fileOffset || entry % 2 != 0) return nullptr;
    const uint32_t pos = entry - pages.fileOffset;
    if (pos > pages.length || !pages.Has(pos, kPageField + 2)) return nullptr;
    return pages.data + pos + kPageField;
}
} // namespace

bool TexturePages_Record(const ChunkBody& body)
{
    GameFileState& g = g_GameFile;
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("TPAG", "entry count");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        body.U32(4 + 4 * i, &at);
        if (at != 0 && EntryField(body, i) == nullptr) {
            GameFile_Damaged("TPAG", "entry offset");
            return false;
        }
    }
    g.texturePageCount = count;
    g.texturePages = body;
    return true;
}

bool TXTR_Load(const ChunkBody& body)
{
    GameFileState& g = g_GameFile;
    uint32_t count;
    if (!body.U32(0, &count) || count > (body.length - 4) / 4) {
        GameFile_Damaged("TXTR", "texture count");
        return false;
    }
    const bool newFormat = g_GameHeader.newFormat;
    std::vector<int32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record, extra = 0, data;
        body.U32(4 + 4 * i, &record);
        const bool ok = newFormat ? GameFile_U32(record + 4ull, &extra) && GameFile_U32(record + 8ull, &data)
                                  : GameFile_U32(record + 4ull, &data);
        if (!ok || data >= g.size) {
            GameFile_Damaged("TXTR", "texture record");
            return false;
        }
        const uint32_t available = std::min<uint32_t>(g.size - data, INT32_MAX);
        ids[i] = Texture_CreateFromData(g.image.get() + data, static_cast<int32_t>(available));
        // A page with mip levels may have mipmaps made when a draw asks for
        // them conditionally.
        if (GR_Texture* texture = Texture_Get(ids[i]); texture != nullptr && extra != 0) {
            texture->mipLimit = static_cast<int32_t>(std::min<uint32_t>(extra, INT32_MAX));
            texture->flags |= 0x10;
        }
    }
    g_TexturePageIds = ids;

    for (uint32_t i = 0; i < g.texturePageCount; ++i) {
        uint32_t at = 0;
        g.texturePages.U32(4 + 4 * i, &at);
        if (at == 0) continue;  // no entry
        // Checked again: an earlier entry's field may overlap the table.
        uint8_t* field = EntryField(g.texturePages, i);
        if (field == nullptr) {
            GameFile_Damaged("TPAG", "entry offset");
            return false;
        }
        int16_t page;
        std::memcpy(&page, field, 2);
        if (page >= 0 && static_cast<uint32_t>(page) < count) {
            const auto id = static_cast<uint16_t>(ids[page] & 0xFFFF);
            std::memcpy(field, &id, 2);
        } else {
            DebugConsole->Output("what!!!!\n");
        }
    }
    return true;
}

void TexturePages_Free()
{
    for (int32_t id : g_TexturePageIds) Texture_Free(id);
    g_TexturePageIds.clear();
    // Embedded images and region handles point into the game data that is
    // being replaced.
    g_TexturePages.embeddedImages.clear();
    TextureHandle_ForgetAll();
}
