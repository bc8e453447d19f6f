/*
 * Keeps the table of background images and makes them from local files, downloads, plain colours,
 * gradients or copies of one another. Making one runs in a fixed order: the pixels are stored as a
 * bitmap, a texture is created from them, and a page entry is built that records the texture's
 * number. File and URL loads meet in one decoding step, but a URL's image arrives later through a
 * request callback that finds its background again by table index. An index stays valid as a
 * position after a deletion, because the slot is emptied and not removed.
 */
#include "runner/graphics/background.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/data/http_builtins.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"

// Two parallel arrays, the backgrounds and their names. Code that adds or empties a slot must do
// so in both, since one index is used for the two.
BackgroundTable g_BackgroundTable;

void BackgroundTable::Reset()
{
    backgrounds.clear();
    names.clear();
}

// --- CBackground ---

CBackground::CBackground() { Reset(); }

// Dropping a table slot is enough to release the texture and an owned page entry, because Reset
// gives up both.
CBackground::~CBackground() { Reset(); }

// An id of -1 means no texture, so a second call does nothing. An owned page entry still holds the
// old number until BuildTPageEntry runs again.
void CBackground::FreeTexture()
{
    if (m_TextureId >= 0) Texture_Free(m_TextureId);
    m_TextureId = -1;
}

// The old texture goes first, so a missing or invalid bitmap leaves the background with no texture
// at all.
void CBackground::TextureFromBitmap()
{
    FreeTexture();
    if (m_pBitmap == nullptr || !m_pBitmap->IsValid()) return;
    m_TextureId = Texture_CreateFromRGBA(m_pBitmap->GetWidth(), m_pBitmap->GetHeight(),
                                         reinterpret_cast<const uint8_t*>(m_pBitmap->GetPixels()),
                                         m_pBitmap->GetByteCount());
}

// Safe to repeat, as each resource is cleared once released. The constructor runs it too, so
// m_OwnsTPE and m_TextureId need initial values in the class definition before this reads them.
void CBackground::Reset()
{
    m_pBitmap.reset();
    m_Width = m_Height = 0;
    m_Transparent = m_Smooth = m_Preload = false;
    // An entry taken over from another background is only forgotten here; freeing it would pull it
    // from under its other users.
    if (m_OwnsTPE) TextureHandle_FreeEntry(m_pTPE);
    m_pTPE = nullptr;
    m_OwnsTPE = false;
    FreeTexture();
}

// Makes an entry that covers the whole bitmap, replacing one made earlier. A borrowed entry is
// left alone, and without a bitmap there is none. Call it after the texture is created, because it
// copies m_TextureId.
void CBackground::BuildTPageEntry()
{
    if (m_pTPE != nullptr && !m_OwnsTPE) return;
    if (m_OwnsTPE) TextureHandle_FreeEntry(m_pTPE);
    m_pTPE = nullptr;
    m_OwnsTPE = false;
    if (m_pBitmap == nullptr) return;
    auto* entry = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), true));
    // The entry's fields are 16 bits wide, so width, height and texture number must each be at
    // most 32767.
    const auto w = static_cast<int16_t>(m_pBitmap->GetWidth());
    const auto h = static_cast<int16_t>(m_pBitmap->GetHeight());
    entry->w = entry->cropWidth = entry->fullWidth = w;
    entry->h = entry->cropHeight = entry->fullHeight = h;
    entry->texture = static_cast<int16_t>(m_TextureId);
    m_pTPE = entry;
    m_OwnsTPE = true;
}

void CBackground::RebuildTexture() { TextureFromBitmap(); }

// Takes a copy of the given bitmap, which must not be this background's own, since Reset releases
// that one before the size is read.
void CBackground::CreateFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth, bool preload, bool keepAlpha)
{
    Reset();
    m_Transparent = removeBack;
    m_Smooth = smooth;
    m_Preload = preload;
    m_Width = bitmap->GetWidth();
    m_Height = bitmap->GetHeight();
    const int32_t limit = g_D3DDisplay.GR_D3D_MaxTextureSize;
    // Declared outside the branch because bitmap may point into it until the copy below is made.
    std::unique_ptr<TBitmap> placeholder;
    if (m_Width > limit || m_Height > limit) {
        DebugConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                             limit);
        // Each side is clamped by itself, so proportions may change: with a limit of 4096, a 5000
        // x 100 image becomes a 4096 x 100 filled placeholder.
        m_Width = std::min(m_Width, limit);
        m_Height = std::min(m_Height, limit);
        placeholder = CBitmap32::ConstructFilled(m_Width, m_Height, static_cast<int32_t>(0xFF0000FF))->ToTBitmap();
        // Without a placeholder (no memory for it) the background gets no
        // image rather than one larger than a texture.
        bitmap = placeholder.get();
    }
    m_pBitmap = CBitmap32::ConstructFromBitmap(bitmap, removeBack, smooth, keepAlpha);
    // Released before the texture is made, so the two are not held together. DecodePeakBytes
    // counts only the larger of them and relies on this order.
    placeholder.reset();
    TextureFromBitmap();
    BuildTPageEntry();
}

// Reset has cleared the transparent and smooth flags, and they stay false for a filled image. The
// size is not clamped to the texture limit here.
void CBackground::CreateColour(int32_t width, int32_t height, int32_t colour, bool preload)
{
    Reset();
    m_Preload = preload;
    m_Width = width;
    m_Height = height;
    m_pBitmap = CBitmap32::ConstructFilled(width, height, colour);
    TextureFromBitmap();
    BuildTPageEntry();
}

void CBackground::CreateGradient(int32_t width, int32_t height, int32_t colour1, int32_t colour2, int32_t kind,
                                 bool preload)
{
    Reset();
    m_Preload = preload;
    m_Width = width;
    m_Height = height;
    m_pBitmap = CBitmap32::ConstructGradient(width, height, colour1, colour2, kind);
    TextureFromBitmap();
    BuildTPageEntry();
}

namespace {

// The mapped path of a file a game may have written: the save area first,
// then the bundle; empty when neither holds it.
std::string FindReadable(const char* name)
{
    // A file in the save area hides one of the same name in the bundle, so a game can override its
    // own images.
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
    return {};
}

bool IsUrl(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

} // namespace

bool CBackground::LoadFromFile(const char* name, bool removeBack, bool smooth, bool preload, bool keepAlpha)
{
    const std::string path = FindReadable(name);
    int size = 0;
    void* bytes = path.empty() ? nullptr : LoadSave_ReadFile(path.c_str(), &size);
    FreeTexture();
    if (bytes != nullptr) {
        DecodeData(name, static_cast<const uint8_t*>(bytes), size, removeBack, smooth, preload, keepAlpha);
        // The decoders produce pixels of their own, so the file's bytes are finished with once
        // DecodeData returns.
        MemoryManager::Free(bytes);
    }
    return true;
}

namespace {

// The bytes a background made from a decoded w x h image holds at once: the
// decoded image and the loader's frame throughout; with them the kept image
// (clamped to the largest texture), and either the placeholder that stands
// for an image too large or the kept image's texture.
uint64_t DecodePeakBytes(int32_t w, int32_t h)
{
    // A size without pixels has nothing to count.
    if (w <= 0 || h <= 0) return 0;
    const int32_t limit = g_D3DDisplay.GR_D3D_MaxTextureSize;
    const int32_t kw = std::min(w, limit), kh = std::min(h, limit);
    // Widened before multiplying: 50000 x 50000 x 4 is 10,000,000,000, beyond 32 bits.
    const uint64_t image = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    const uint64_t kept = static_cast<uint64_t>(std::max(kw, 1)) * static_cast<uint64_t>(std::max(kh, 1)) * 4;
    const uint64_t placeholder = w > limit || h > limit ? kept : 0;
    // With a limit of 4096, a 5000 x 1000 image counts 2 x 20,000,000 for the decoded copies,
    // 16,384,000 for the kept image, and at least another 16,384,000 for the placeholder.
    return 2 * image + kept + std::max(placeholder, GR_D3D_TexturePixelBytes(kw, kh));
}

} // namespace

// Chooses the decoder by the leading bytes and not by the file name's extension. When no decoder
// delivers pixels it returns before CreateFromBitmap, so it has changed nothing in the background
// itself.
void CBackground::DecodeData(const char* name, const uint8_t* bytes, int32_t size, bool removeBack, bool smooth,
                             bool preload, bool keepAlpha)
{
    auto begins = [&](const char* signature, int32_t length) {
        // The length test comes first, so a buffer shorter than the signature is not read past its
        // end.
        return size >= length && std::memcmp(bytes, signature, static_cast<size_t>(length)) == 0;
    };
    // An image whose copies would not fit the largest decoded image fails
    // as one that cannot be decoded, judged from its header before anything
    // is decoded: a few bytes may declare an image of gigabytes.
    using ReadSize = bool (*)(const void*, int32_t, int32_t*, int32_t*);
    const auto fits = [&](ReadSize readSize) {
        int32_t w = 0, h = 0;
        // A header whose size cannot be read passes this test; the decoder then gives the verdict.
        return !readSize(bytes, size, &w, &h) || Image_HeldBytesFit(DecodePeakBytes(w, h));
    };
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
    bool fromPng = false;
    if (begins("\xFF\xD8\xFF", 3) && fits(JPEG_ReadSize)) pixels = JPEG_Decode(bytes, size, &width, &height);
    // Four bytes are enough to match both GIF87a and GIF89a.
    if (pixels == nullptr && begins("GIF8", 4) && fits(GIF_ReadSize)) pixels = GIF_Decode(bytes, size, &width, &height);
    if (pixels == nullptr && begins("\x89PNG", 4) && fits(PNG_ReadSize)) {
        pixels = PNG_Decode(bytes, size, &width, &height, false);
        fromPng = pixels != nullptr;
    }
    if (pixels == nullptr) {
        DebugConsole->Output("Failed to decode background data in %s\n", name);
        return;
    }
    {
        // The inner block ends the loader and its frame before the pixels they were built from are
        // freed below.
        BitmapLoader loader(pixels, width, height);
        std::unique_ptr<IBitmap> frame = loader.GetFrame(0);
        if (frame != nullptr) CreateFromBitmap(frame.get(), removeBack, smooth, preload, keepAlpha);
    }
    // PNG pixels go back through the PNG decoder's own function, the others to the memory manager,
    // so the origin has to be remembered.
    if (fromPng) PNG_FreeDecoder(pixels);
    else MemoryManager::Free(pixels);
}

// Pixels are duplicated and get a texture of their own. A page entry the source merely borrows is
// shared, while one it owns is not, because the source will free it; the copy then builds its own.
void CBackground::CopyFrom(const CBackground* source)
{
    Reset();
    m_Width = source->m_Width;
    m_Height = source->m_Height;
    m_Transparent = source->m_Transparent;
    m_Smooth = source->m_Smooth;
    m_Preload = source->m_Preload;
    if (!source->m_OwnsTPE) m_pTPE = source->m_pTPE;
    if (source->m_pBitmap != nullptr) {
        m_pBitmap = CBitmap32::CopyConstruct(source->m_pBitmap.get());
        TextureFromBitmap();
    }
    if (source->m_pTPE != nullptr && !source->m_OwnsTPE) return;
    BuildTPageEntry();
}

// interim: only backgrounds of the game data draw from a shared page region,
// and they arrive with the background loader (`Background_Load`), which brings
// the read-back of that region; until then every background that has a region
// has its pixels already, and nothing is read back.
void CBackground::ReadBackFromPage() {}

// --- the table ---

CBackground* Background_Data(int32_t index)
{
    // Null covers both an index outside the table and a deleted slot.
    if (index < 0 || index >= g_BackgroundTable.Count()) return nullptr;
    return g_BackgroundTable.backgrounds[static_cast<size_t>(index)].get();
}

bool Background_Exists(int32_t index) { return Background_Data(index) != nullptr; }

// Null for a missing or unnamed background. The text belongs to the table, so don't hold the
// pointer across a call that adds or deletes backgrounds.
const char* Background_GetName(int32_t index)
{
    if (!Background_Exists(index)) return nullptr;
    const std::string& name = g_BackgroundTable.names[static_cast<size_t>(index)];
    return name.empty() ? nullptr : name.c_str();
}

void Background_Free() { g_BackgroundTable.Reset(); }

// Recreates the textures from the kept bitmaps. The entries follow because a new texture may have
// another number.
void Background_InitTextures()
{
    for (const std::unique_ptr<CBackground>& background : g_BackgroundTable.backgrounds) {
        if (background == nullptr) continue;
        background->RebuildTexture();
        background->BuildTPageEntry();
    }
}

// Exact, case-sensitive match; with duplicate names the lowest index wins.
int Background_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_BackgroundTable.Count(); ++i)
        if (Background_Exists(i) && g_BackgroundTable.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

// Appends and does not reuse deleted slots, so an old index cannot come to mean a new background.
// Index 7 gets the name "__newbackground7".
int32_t Background_AddNew()
{
    const int32_t index = g_BackgroundTable.Count();
    char name[256];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    g_BackgroundTable.backgrounds.push_back(std::make_unique<CBackground>());
    g_BackgroundTable.names.emplace_back(name);
    return index;
}

namespace {

// What a URL request remembers of its background.
struct BackgroundRequest {
    // An index and not a pointer, because the background may be deleted while the download runs.
    int32_t index;
    int32_t flags;  // bit 0 remove-back, bit 1 smooth, bit 2 preload
};

// Fills the result map, then decodes. "status" tells only whether bytes arrived: a 404 with a body
// gives status 0 and http_status 404, and its body is not decoded. The map is built before
// decoding, so a failed decode does not show in it.
int32_t Background_URLLoaded(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut)
{
    const auto* request = static_cast<const BackgroundRequest*>(userData);
    const DsMapPair pairs[] = {
        {"filename", 0.0, context->m_pURL != nullptr ? context->m_pURL : ""},
        {"id", static_cast<double>(request->index), nullptr},
        {"http_status", static_cast<double>(context->m_httpStatus), nullptr},
        {"status", context->m_dataLength > 0 ? 0.0 : -1.0, nullptr},
    };
    *mapOut = DsMap_CreateFromPairs(4, pairs);
    // Null when the slot was emptied in the meantime; the data is then dropped.
    CBackground* background = Background_Data(request->index);
    if (context->m_httpStatus == 200 && context->m_dataLength > 0 && background != nullptr) {
        const bool removeBack = (request->flags & 1) != 0;
        background->DecodeData(context->m_pURL, context->m_pData, context->m_dataLength, removeBack,
                               (request->flags & 2) != 0, (request->flags & 4) != 0, !removeBack);
    }
    return 60;
}

void Background_URLCleanup(HTTP_REQ_CONTEXT* context)
{
    MemoryManager::Free(context->m_pUserData);
    // Cleared so that the context keeps no pointer to freed memory.
    context->m_pUserData = nullptr;
}

void RequestUrl(const char* url, int32_t index, bool removeBack, bool smooth, bool preload)
{
    auto* request = static_cast<BackgroundRequest*>(MemoryManager::Alloc(sizeof(BackgroundRequest), true));
    request->index = index;
    // Smooth and preload without remove-back give 6; Background_URLLoaded unpacks the same bits.
    request->flags = (removeBack ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0);
    // The request list owns the context; the per-frame pass deletes it.
    auto* context = new HTTP_REQ_CONTEXT(url, Background_URLLoaded, Background_URLCleanup, request, false);
    HTTP_Get(url, context->m_id);
}

bool InEitherArea(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

} // namespace

// A URL gets its index at once, with an empty background until the download is decoded. A missing
// local file gives -1 before a slot is added. An index does not promise an image, as decoding may
// still fail.
int32_t Background_Add(const char* name, bool removeBack, bool smooth, bool preload)
{
    if (name == nullptr) return -1;
    if (IsUrl(name)) {
        const int32_t index = Background_AddNew();
        RequestUrl(name, index, removeBack, smooth, preload);
        return index;
    }
    if (!InEitherArea(name)) return -1;
    const int32_t index = Background_AddNew();
    Background_Data(index)->LoadFromFile(name, removeBack, smooth, preload, !removeBack);
    return index;
}

// The index must lie in the table but may name a deleted slot, which is filled again without
// regaining a name. A URL returns false although its request has started, and the present image
// stays until the new one is decoded.
bool Background_Replace(int32_t index, const char* name, bool removeBack, bool smooth, bool preload)
{
    if (index < 0 || index >= g_BackgroundTable.Count() || name == nullptr) return false;
    auto& slot = g_BackgroundTable.backgrounds[static_cast<size_t>(index)];
    if (IsUrl(name)) {
        if (slot == nullptr) slot = std::make_unique<CBackground>();
        RequestUrl(name, index, removeBack, smooth, preload);
        return false;
    }
    if (!InEitherArea(name)) return false;
    if (slot == nullptr) slot = std::make_unique<CBackground>();
    return slot->LoadFromFile(name, removeBack, smooth, preload, !removeBack);
}

bool Background_Delete(int32_t index)
{
    if (!Background_Exists(index)) return false;
    // Only the contents go; erasing the slot would shift the later indices.
    g_BackgroundTable.backgrounds[static_cast<size_t>(index)].reset();
    g_BackgroundTable.names[static_cast<size_t>(index)].clear();
    return true;
}

// The copy keeps the generated name from Background_AddNew, since CopyFrom carries no name.
int32_t Background_Duplicate(int32_t index)
{
    if (!Background_Exists(index)) return -1;
    const int32_t copy = Background_AddNew();
    CBackground* background = Background_Data(copy);
    background->CopyFrom(Background_Data(index));
    background->ReadBackFromPage();
    return copy;
}

// The source must exist, but the destination may be a deleted slot. The destination's name is left
// as it is.
bool Background_Assign(int32_t destination, int32_t source)
{
    if (!Background_Exists(source) || destination < 0 || destination >= g_BackgroundTable.Count()) return false;
    auto& slot = g_BackgroundTable.backgrounds[static_cast<size_t>(destination)];
    if (slot == nullptr) slot = std::make_unique<CBackground>();
    // Copying starts by emptying the destination: a background assigned to
    // itself stays as it is.
    if (slot.get() != Background_Data(source)) slot->CopyFrom(Background_Data(source));
    return true;
}
