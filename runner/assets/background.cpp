/*
 * Loads backgrounds from the game file's chunk, from image files and from URL downloads, and
 * draws, copies and replaces them by table index. A background draws through a page region when it
 * has one, otherwise through its own texture. The region either points into the game file's image
 * or is allocated here, and m_OwnsTPE tells which, so that memory of the file is not freed as an
 * entry. A new image is made in a fixed order, bitmap, texture, region, because the region records
 * the texture's number. Deleting empties a slot and adding appends one, so the other backgrounds
 * keep their indices.
 */
#include "runner/assets/background.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/data/http_builtins.h"
#include "runner/data/load_save.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"

BackgroundTable g_BackgroundTable;

void BackgroundTable::Reset()
{
    // Destroying the backgrounds frees their textures and owned regions too; both lists are
    // emptied together because they share one index.
    backgrounds.clear();
    names.clear();
}

// --- CBackground ---

CBackground::CBackground() { Reset(); }

CBackground::~CBackground() { Reset(); }

void CBackground::FreeTexture()
{
    // -1 stands for no texture while 0 is a valid number, and setting it back to -1 makes a second
    // call harmless.
    if (m_TextureId >= 0) Texture_Free(m_TextureId);
    m_TextureId = -1;
}

void CBackground::TextureFromBitmap()
{
    // The old texture goes first, so a missing or invalid bitmap leaves the background with none.
    // A region made earlier still names the old number until BuildTPageEntry runs, which is why
    // callers that go on to draw from the bitmap call that next.
    FreeTexture();
    if (m_pBitmap == nullptr || !m_pBitmap->IsValid()) return;
    m_TextureId = Texture_CreateFromRGBA(m_pBitmap->GetWidth(), m_pBitmap->GetHeight(),
                                         reinterpret_cast<const uint8_t*>(m_pBitmap->GetPixels()),
                                         m_pBitmap->GetByteCount());
}

// Also serves the constructor and the destructor. It reads m_OwnsTPE and m_TextureId before
// writing them, so both must hold initial values before the constructor's body runs.
void CBackground::Reset()
{
    m_pBitmap.reset();
    m_Width = m_Height = 0;
    m_Transparent = m_Smooth = m_Preload = false;
    // Only an entry made by BuildTPageEntry is freed; one from the game file is just let go.
    if (m_OwnsTPE) TextureHandle_FreeEntry(m_pTPE);
    m_pTPE = nullptr;
    m_OwnsTPE = false;
    FreeTexture();
    m_TileWidth = m_TileHeight = 0;
    m_BorderH = m_BorderV = 0;
    m_Columns = 0;
}

namespace {

constexpr uint32_t kRecordHead = 20;     // name to page region
// The tile ids follow the head directly, so this is also their distance from the record's start.
constexpr uint32_t kTileSetHead = 64;    // up to the tile ids
constexpr uint32_t kPageEntrySize = 22;

int32_t WordAt(uint64_t offset)
{
    // The bits are copied unchanged into a signed word: 0xFFFFFFFF becomes -1, which lets
    // RecordFits turn away negative counts. Callers check the range beforehand, as the read's own
    // result is not looked at.
    uint32_t v = 0;
    GameFile_U32(offset, &v);
    int32_t out;
    std::memcpy(&out, &v, 4);
    return out;
}

bool Damaged(const char* what)
{
    // Reports the damage and gives false, so that a failed check can report and return in one
    // statement.
    GameFile_Damaged("BGND", what);
    return false;
}

// Whether the record at that offset lies inside the data with everything it
// names; tileSet says whether its tile set is read.
bool RecordFits(uint32_t offset, bool* tileSet)
{
    const bool newFormat = g_GameHeader.newFormat;
    // New-format data needs 4 bytes more, 24 in all, because the word at 20 is read below to
    // decide whether a tile set follows.
    if (!GameFile_Has(offset, newFormat ? kRecordHead + 4 : kRecordHead)) return Damaged("background entry");
    uint32_t page = 0;
    // The 64-bit constant widens the sum, so an offset near the top of 32 bits cannot wrap round
    // to a small one.
    GameFile_U32(offset + 16ull, &page);
    // Regions are read in place as 16-bit fields.
    if (page != 0 && ((page & 1) != 0 || !GameFile_Has(page, kPageEntrySize))) return Damaged("background page entry");
    *tileSet = newFormat && WordAt(offset + 20ull) >= 2;
    // Without a tile set nothing past the head is read, and the alignment of the record does not
    // matter.
    if (!*tileSet) return true;
    // The tile ids are read in place as 32-bit words.
    if ((offset & 3) != 0 || !GameFile_Has(offset, kTileSetHead)) return Damaged("background tile set");
    const int32_t frames = WordAt(offset + 44ull), tiles = WordAt(offset + 48ull);
    // Negative counts must go before the casts below, which would turn them into huge unsigned
    // numbers.
    if (frames < 0 || tiles < 0) return Damaged("background tile set");
    // Two counts below 2^31 multiplied together and by 4 stay below 2^64, so the size cannot wrap.
    // With 2 frames and 100 tiles it is 800 bytes, and the record takes 864 with its head.
    const uint64_t ids = static_cast<uint64_t>(frames) * static_cast<uint64_t>(tiles) * 4;
    if (!GameFile_Has(offset + kTileSetHead, ids)) return Damaged("background tile ids");
    return true;
}

} // namespace

// Expects an offset that RecordFits accepted, and the tileSet value it gave: nothing is checked
// again here.
void CBackground::LoadFromChunk(uint32_t recordOffset, bool tileSet)
{
    Reset();
    const uint64_t r = recordOffset;
    uint32_t page = 0;
    GameFile_U32(r + 16, &page);
    if (page != 0) {
        // The region is used in place and m_OwnsTPE stays false from Reset, so the game file's
        // image has to outlive this background.
        m_pTPE = reinterpret_cast<TPageEntry*>(g_GameFile.image.get() + page);
        // The background's size is the region's full size, which can differ from the w and h
        // stored on the page.
        m_Width = m_pTPE->fullWidth;
        m_Height = m_pTPE->fullHeight;
    }
    m_Transparent = WordAt(r + 4) != 0;
    m_Smooth = WordAt(r + 8) != 0;
    m_Preload = WordAt(r + 12) != 0;
    if (!tileSet) return;
    m_TileWidth = WordAt(r + 24);
    m_TileHeight = WordAt(r + 28);
    m_BorderH = WordAt(r + 32);
    m_BorderV = WordAt(r + 36);
    m_Columns = WordAt(r + 40);
    m_FramesPerTile = WordAt(r + 44);
    m_TileCount = WordAt(r + 48);
    uint32_t low = 0, high = 0;
    GameFile_U32(r + 56, &low);
    GameFile_U32(r + 60, &high);
    // The 64-bit value is stored low word first: low 5 and high 1 give 4294967301.
    m_FrameTime = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    // The ids are not copied either; RecordFits has checked their alignment and their extent.
    m_pTileIds = reinterpret_cast<const uint32_t*>(g_GameFile.image.get() + r + kTileSetHead);
}

void CBackground::BuildTPageEntry()
{
    // A region from the game file stays as it is. An owned one is replaced, so this can run again
    // whenever the texture has changed.
    if (m_pTPE != nullptr && !m_OwnsTPE) return;
    if (m_OwnsTPE) TextureHandle_FreeEntry(m_pTPE);
    // Cleared before the bitmap is looked at, so that returning without one leaves no pointer to
    // the freed entry.
    m_pTPE = nullptr;
    m_OwnsTPE = false;
    if (m_pBitmap == nullptr) return;
    // Position and offsets are not set below: they keep the zeros of the cleared allocation, so
    // the region starts at the texture's corner and covers the whole bitmap.
    auto* entry = static_cast<TPageEntry*>(MemoryManager::AllocCleared(sizeof(TPageEntry), true));
    const auto w = static_cast<int16_t>(m_pBitmap->GetWidth());
    const auto h = static_cast<int16_t>(m_pBitmap->GetHeight());
    entry->w = entry->cropWidth = entry->fullWidth = w;
    entry->h = entry->cropHeight = entry->fullHeight = h;
    // Copies the texture's number as it is now, so the texture must already have been made.
    entry->texture = static_cast<int16_t>(m_TextureId);
    m_pTPE = entry;
    m_OwnsTPE = true;
}

void CBackground::RebuildTexture() { TextureFromBitmap(); }

void CBackground::CreateFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth, bool preload, bool keepAlpha)
{
    // Reset also clears the flags and the size, so they are set after it.
    Reset();
    m_Transparent = removeBack;
    m_Smooth = smooth;
    m_Preload = preload;
    m_Width = bitmap->GetWidth();
    m_Height = bitmap->GetHeight();
    const int32_t limit = g_D3DDisplay.GR_D3D_MaxTextureSize;
    std::unique_ptr<TBitmap> placeholder;
    // One side over the limit is enough. With a limit of 4096, an image of 5000 x 100 is replaced
    // by a plain one of 4096 x 100; it is not scaled down.
    if (m_Width > limit || m_Height > limit) {
        DebugConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                             limit);
        m_Width = std::min(m_Width, limit);
        m_Height = std::min(m_Height, limit);
        placeholder = CBitmap32::ConstructFilled(m_Width, m_Height, static_cast<int32_t>(0xFF0000FF))->ToTBitmap();
        // Without a placeholder (no memory for it) the background gets no
        // image rather than one larger than a texture.
        bitmap = placeholder.get();
    }
    m_pBitmap = CBitmap32::ConstructFromBitmap(bitmap, removeBack, smooth, keepAlpha);
    // The placeholder is released before the texture is made, because DecodePeakBytes counts the
    // larger of the two and not their sum.
    placeholder.reset();
    TextureFromBitmap();
    BuildTPageEntry();
}

void CBackground::CreateColour(int32_t width, int32_t height, int32_t colour, bool preload)
{
    // Reset leaves the transparent and smooth flags false, and only preload is taken from the
    // caller.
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
    // Goes the same way as CreateColour; the colours and the kind are handed on to the bitmap
    // unchanged.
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
    // A file in the save area hides one of the same name in the bundle.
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
    // An empty path, meaning neither area holds the file, ends as a failed read does: null bytes
    // and a result of false.
    void* bytes = path.empty() ? nullptr : LoadSave_ReadFile(path.c_str(), &size);
    FreeTexture();
    if (bytes == nullptr) return false;
    const bool decoded =
        DecodeData(name, static_cast<const uint8_t*>(bytes), size, removeBack, smooth, preload, keepAlpha);
    // The buffer belongs to this method. DecodeData is finished with it when it returns, whether
    // or not decoding worked.
    MemoryManager::Free(bytes);
    return decoded;
}

namespace {

// The bytes a background made from a decoded w x h image holds at once: the
// decoded image and the loader's frame throughout; with them the kept image
// (clamped to the largest texture), and either the placeholder that stands
// for an image too large or the kept image's texture.
uint64_t DecodePeakBytes(int32_t w, int32_t h)
{
    // A size without pixels counts as 0 bytes, which leaves the decision to the decoder.
    if (w <= 0 || h <= 0) return 0;
    const int32_t limit = g_D3DDisplay.GR_D3D_MaxTextureSize;
    const int32_t kw = std::min(w, limit), kh = std::min(h, limit);
    // Widened before multiplying: 65536 x 65536 pixels would already overflow 32 bits.
    const uint64_t image = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    const uint64_t kept = static_cast<uint64_t>(std::max(kw, 1)) * static_cast<uint64_t>(std::max(kh, 1)) * 4;
    const uint64_t placeholder = w > limit || h > limit ? kept : 0;
    // With a limit of 4096, an image of 5000 x 100 counts 2 x 2,000,000 + 1,638,400 bytes, and
    // then the larger of the 1,638,400 byte placeholder and the texture.
    return 2 * image + kept + std::max(placeholder, GR_D3D_TexturePixelBytes(kw, kh));
}

} // namespace

// Chooses the decoder by the data's first bytes; the name is used only in the message. The caller
// keeps the bytes. When no decoder succeeds, the background is not touched, since Reset runs only
// inside CreateFromBitmap.
bool CBackground::DecodeData(const char* name, const uint8_t* bytes, int32_t size, bool removeBack, bool smooth,
                             bool preload, bool keepAlpha)
{
    auto begins = [&](const char* signature, int32_t length) {
        // The length is compared first, so that data shorter than the signature is not read past
        // its end.
        return size >= length && std::memcmp(bytes, signature, static_cast<size_t>(length)) == 0;
    };
    // An image whose copies would not fit the largest decoded image fails
    // as one that cannot be decoded, judged from its header before anything
    // is decoded: a few bytes may declare an image of gigabytes.
    using ReadSize = bool (*)(const void*, int32_t, int32_t*, int32_t*);
    const auto fits = [&](ReadSize readSize) {
        int32_t w = 0, h = 0;
        // A header whose size cannot be read passes, and the decoder itself then accepts or
        // rejects the data.
        return !readSize(bytes, size, &w, &h) || Image_HeldBytesFit(DecodePeakBytes(w, h));
    };
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
    bool fromPng = false;
    if (begins("\xFF\xD8\xFF", 3) && fits(JPEG_ReadSize)) pixels = JPEG_Decode(bytes, size, &width, &height);
    if (pixels == nullptr && begins("GIF8", 4) && fits(GIF_ReadSize)) pixels = GIF_Decode(bytes, size, &width, &height);
    if (pixels == nullptr && begins("\x89PNG", 4) && fits(PNG_ReadSize)) {
        pixels = PNG_Decode(bytes, size, &width, &height, false);
        // Remembered because PNG pixels are released by a different function than those of the
        // other two decoders.
        fromPng = pixels != nullptr;
    }
    if (pixels == nullptr) {
        DebugConsole->Output("Failed to decode background data in %s\n", name);
        return false;
    }
    {
        // The inner scope ends the loader and its frame before the pixels they were made from are
        // released.
        BitmapLoader loader(pixels, width, height);
        std::unique_ptr<IBitmap> frame = loader.GetFrame(0);
        if (frame != nullptr) CreateFromBitmap(frame.get(), removeBack, smooth, preload, keepAlpha);
    }
    if (fromPng) PNG_FreeDecoder(pixels);
    else MemoryManager::Free(pixels);
    return true;
}

void CBackground::CopyFrom(const CBackground* source)
{
    // This empties the destination, so the source must be another background; Background_Assign
    // checks for that.
    Reset();
    m_Width = source->m_Width;
    m_Height = source->m_Height;
    m_Transparent = source->m_Transparent;
    m_Smooth = source->m_Smooth;
    m_Preload = source->m_Preload;
    // A region in the game file can be shared. An owned one must not be, as both backgrounds would
    // free it; the copy gets its own at the end, from the copied bitmap.
    if (!source->m_OwnsTPE) m_pTPE = source->m_pTPE;
    if (source->m_pBitmap != nullptr) {
        m_pBitmap = CBitmap32::CopyConstruct(source->m_pBitmap.get());
        TextureFromBitmap();
    }
    if (source->m_pTPE != nullptr && !source->m_OwnsTPE) return;
    BuildTPageEntry();
}

void CBackground::ReadBackFromPage()
{
    // Gives a background that only has a page region a bitmap, texture and region of its own. One
    // that already has a bitmap needs nothing, and when the page cannot be read the shared region
    // stays in use.
    if (m_pBitmap != nullptr || m_pTPE == nullptr) return;
    const TPageEntry* e = m_pTPE;
    GR_Texture* page = Texture_Get(e->texture);
    uint8_t* read = page != nullptr && e->w > 0 && e->h > 0 ? GR_D3D_ReadPixels(page, e->x, e->y, e->w, e->h) : nullptr;
    if (read == nullptr) return;
    // A page stored reduced draws its region larger than it is stored, by a
    // whole factor; a region drawn smaller than stored counts as full size,
    // so that nothing is divided by zero.
    const int32_t g = std::max(1, static_cast<int32_t>(static_cast<float>(e->cropWidth) / static_cast<float>(e->w)));
    // The canvas has the full size at stored resolution: a full width of 130 with a factor of 2
    // makes it 65 wide.
    const int32_t fw = e->fullWidth / g, fh = e->fullHeight / g;
    if (fw <= 0 || fh <= 0) {
        MemoryManager::Free(read);
        return;
    }
    std::unique_ptr<TBitmap> canvas = TBitmap_Create();
    canvas->SetPixelFormat(ePixelFormat_32);
    canvas->SetWidth(fw);
    canvas->SetHeight(fh);
    uint8_t* rows = nullptr;
    uint32_t stride = 0;
    void* token = canvas->GetScanLine(0, &rows, &stride);
    if (token != nullptr) {
        // The offsets count in drawn pixels as well, so they shrink by the same factor to place
        // the region inside its margins.
        const int32_t ox = e->xOffset / g, oy = e->yOffset / g;
        for (int32_t y = 0; y < e->h; ++y) {
            const int32_t ty = oy + y;
            // Rows, and below columns, that fall outside the canvas are dropped rather than
            // written beyond its memory.
            if (ty < 0 || ty >= fh) continue;
            for (int32_t x = 0; x < e->w; ++x) {
                const int32_t tx = ox + x;
                if (tx < 0 || tx >= fw) continue;
                // The canvas advances by its own stride, while the pixels read back are packed at
                // w x 4 bytes a row.
                std::memcpy(rows + static_cast<size_t>(ty) * stride + static_cast<size_t>(tx) * 4,
                            read + (static_cast<size_t>(y) * static_cast<size_t>(e->w) + static_cast<size_t>(x)) * 4,
                            4);
            }
        }
        canvas->ReleaseScanLine(token);
    }
    MemoryManager::Free(read);
    m_pBitmap = CBitmap32::ConstructFromBitmap32(canvas.get(), false, false);
    canvas.reset();
    // The shared region has to be dropped first: BuildTPageEntry returns at once when it finds one
    // that is not owned.
    m_pTPE = nullptr;
    m_OwnsTPE = false;
    TextureFromBitmap();
    BuildTPageEntry();
    if (m_pTPE == nullptr) return;
    // Undoes the reduction when drawing: a canvas 65 wide with a factor of 2 is drawn 130 wide, as
    // before.
    m_pTPE->cropWidth = static_cast<int16_t>(m_pTPE->cropWidth * g);
    m_pTPE->cropHeight = static_cast<int16_t>(m_pTPE->cropHeight * g);
    // Full and drawn size are equal now, because the margins have become part of the canvas.
    m_pTPE->fullWidth = m_pTPE->cropWidth;
    m_pTPE->fullHeight = m_pTPE->cropHeight;
}

// --- drawing ---

namespace {

float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

} // namespace

void CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    if (m_pTPE != nullptr)
        TPageEntry_DrawExt(m_pTPE, 0.0f, 0.0f, x, y, xscale, yscale, Radians(angle), colour, alpha);
    else
        Texture_DrawExt(m_TextureId, 0.0f, 0.0f, x, y, xscale, yscale, Radians(angle), colour, alpha);
}

void CBackground::DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha)
{
    // Written as negated comparisons so that NaN is turned away too; the size checks keep the
    // divisions below from dividing by zero.
    if (!(width > 0.0f) || !(height > 0.0f) || m_Width < 1 || m_Height < 1) return;
    // A background 64 wide drawn 160 wide gets a scale of 2.5.
    DrawExt(x, y, width / static_cast<float>(m_Width), height / static_cast<float>(m_Height), 0.0f, colour, alpha);
}

void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha)
{
    // The part is drawn without rotation, as the fixed 0 angle shows; DrawGeneral takes an angle
    // and four colours.
    if (m_pTPE != nullptr)
        TPageEntry_DrawPart(m_pTPE, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
    else
        Texture_DrawPart(m_TextureId, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha)
{
    if (m_pTPE != nullptr)
        TPageEntry_DrawGeneral(m_pTPE, left, top, width, height, x, y, xscale, yscale, Radians(angle), c1, c2, c3,
                               c4, alpha);
    else
        Texture_DrawGeneral(m_TextureId, left, top, width, height, x, y, xscale, yscale, Radians(angle), c1, c2, c3,
                            c4, alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool tileH, bool tileV, float viewLeft,
                            float viewTop, float viewWidth, float viewHeight, uint32_t colour, float alpha)
{
    // The view rectangle is passed on only when drawing from the plain texture; the page region's
    // tiling does not receive it.
    if (m_pTPE != nullptr)
        TPageEntry_DrawTiled(m_pTPE, 0.0f, 0.0f, x, y, xscale, yscale, tileH, tileV, colour, alpha);
    else
        Texture_DrawTiled(m_TextureId, 0.0f, 0.0f, x, y, xscale, yscale, tileH, tileV, viewLeft, viewTop, viewWidth,
                          viewHeight, colour, alpha);
}

// --- the table ---

CBackground* Background_Data(int32_t index)
{
    // Null covers both an index outside the table and an empty slot, so callers need one check for
    // the two.
    if (index < 0 || index >= g_BackgroundTable.Count()) return nullptr;
    return g_BackgroundTable.backgrounds[static_cast<size_t>(index)].get();
}

bool Background_Exists(int32_t index) { return Background_Data(index) != nullptr; }

const char* Background_GetName(int32_t index)
{
    if (!Background_Exists(index)) return nullptr;
    const std::string& name = g_BackgroundTable.names[static_cast<size_t>(index)];
    // The pointer leads into the table's own string: adding, deleting or resetting backgrounds may
    // end it. An empty name is reported as null.
    return name.empty() ? nullptr : name.c_str();
}

void Background_Free() { g_BackgroundTable.Reset(); }

void Background_Shutdown() { g_BackgroundTable.Reset(); }

bool Background_Load(const ChunkBody& body)
{
    Background_Free();
    uint32_t n = 0;
    // The offsets follow the count's 4 bytes, so a body of 20 bytes holds at most (20 - 4) / 4 = 4
    // of them. This bounds the allocations below.
    if (!body.U32(0, &n) || n > (body.length - 4) / 4) return Damaged("background count");
    // Every record is checked before anything is made, so that a damaged
    // chunk leaves no half-filled table behind.
    std::vector<uint8_t> tileSets(n, 0);
    std::vector<const char*> names(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset = 0;
        body.U32(4 + 4 * i, &offset);
        // A zero offset leaves an empty slot, so that later records keep their indices.
        if (offset == 0) continue;
        bool tileSet = false;
        if (!RecordFits(offset, &tileSet)) return false;
        tileSets[i] = tileSet ? 1 : 0;
        uint32_t nameOffset = 0;
        GameFile_U32(offset, &nameOffset);
        if (!GameFile_String(nameOffset, &names[i])) return Damaged("background name");
    }
    BackgroundTable& t = g_BackgroundTable;
    t.backgrounds.resize(n);
    t.names.resize(n);
    // The second pass builds from what the first one accepted and has no failure of its own.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset = 0;
        body.U32(4 + 4 * i, &offset);
        if (offset == 0) continue;
        auto background = std::make_unique<CBackground>();
        background->LoadFromChunk(offset, tileSets[i] != 0);
        t.backgrounds[i] = std::move(background);
        t.names[i] = names[i] != nullptr ? names[i] : "";
    }
    return true;
}

void Background_InitTextures()
{
    for (const std::unique_ptr<CBackground>& background : g_BackgroundTable.backgrounds) {
        if (background == nullptr) continue;
        // The texture comes first, as the new region copies its number. A background with only a
        // region from the game file passes through both calls with that region unchanged.
        background->RebuildTexture();
        background->BuildTPageEntry();
    }
}

int Background_Find(const char* name)
{
    if (name == nullptr) return -1;
    // Searches upwards, so the lowest index wins when names repeat; the comparison is
    // case-sensitive.
    for (int32_t i = 0; i < g_BackgroundTable.Count(); ++i)
        if (Background_Exists(i) && g_BackgroundTable.names[static_cast<size_t>(i)] == name) return i;
    return -1;
}

int32_t Background_AddNew()
{
    // The new slot goes at the end even when earlier ones are empty: a table of 12 slots gives
    // index 12 and the name "__newbackground12".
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
    // An index and not a pointer, since the background may be deleted before the answer arrives.
    int32_t index;
    int32_t flags;  // bit 0 remove-back, bit 1 smooth, bit 2 preload
};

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
    // Looked up only now; a background deleted in the meantime gives null and the data is not
    // decoded.
    CBackground* background = Background_Data(request->index);
    if (context->m_httpStatus == 200 && context->m_dataLength > 0 && background != nullptr) {
        const bool removeBack = (request->flags & 1) != 0;
        // The flags are unpacked as RequestUrl packed them, and alpha is kept exactly when the
        // back is not removed, as for files.
        background->DecodeData(context->m_pURL, context->m_pData, context->m_dataLength, removeBack,
                               (request->flags & 2) != 0, (request->flags & 4) != 0, !removeBack);
    }
    return 60;
}

void Background_URLCleanup(HTTP_REQ_CONTEXT* context)
{
    // Releases the request that RequestUrl allocated and clears the pointer, so that the context
    // does not keep a stale one.
    MemoryManager::Free(context->m_pUserData);
    context->m_pUserData = nullptr;
}

void RequestUrl(const char* url, int32_t index, bool removeBack, bool smooth, bool preload)
{
    auto* request = static_cast<BackgroundRequest*>(MemoryManager::Alloc(sizeof(BackgroundRequest), true));
    request->index = index;
    // Smooth and preload without removing the back give 2 + 4 = 6.
    request->flags = (removeBack ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0);
    // The request list owns the context; the per-frame pass deletes it.
    auto* context = new HTTP_REQ_CONTEXT(url, Background_URLLoaded, Background_URLCleanup, request, false);
    HTTP_Get(url, context->m_id);
}

bool InEitherArea(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

} // namespace

int32_t Background_Add(const char* name, bool removeBack, bool smooth, bool preload)
{
    if (name == nullptr) return -1;
    if (IsUrl(name)) {
        // The index is returned at once, and its background has no image until
        // Background_URLLoaded decodes the answer.
        const int32_t index = Background_AddNew();
        RequestUrl(name, index, removeBack, smooth, preload);
        return index;
    }
    // Checked before a slot is added, so a missing file does not make the table grow.
    if (!InEitherArea(name)) return -1;
    const int32_t index = Background_AddNew();
    Background_Data(index)->LoadFromFile(name, removeBack, smooth, preload, !removeBack);
    return index;
}

bool Background_Replace(int32_t index, const char* name, bool removeBack, bool smooth, bool preload)
{
    if (index < 0 || index >= g_BackgroundTable.Count() || name == nullptr) return false;
    auto& slot = g_BackgroundTable.backgrounds[static_cast<size_t>(index)];
    if (IsUrl(name)) {
        // An empty slot is filled before the request starts, because the answer is dropped when
        // its index has no background.
        if (slot == nullptr) slot = std::make_unique<CBackground>();
        RequestUrl(name, index, removeBack, smooth, preload);
        // False here means that no image has been loaded yet; the old one stays until the answer
        // is decoded.
        return false;
    }
    if (!InEitherArea(name)) return false;
    if (slot == nullptr) slot = std::make_unique<CBackground>();
    return slot->LoadFromFile(name, removeBack, smooth, preload, !removeBack);
}

int32_t Background_AddAlpha(const char* name, bool preload)
{
    if (name == nullptr || !InEitherArea(name)) return -1;
    const int32_t index = Background_AddNew();
    // Removes the back and keeps alpha together, which Background_Add never does, as it passes one
    // as the opposite of the other.
    Background_Data(index)->LoadFromFile(name, true, false, preload, true);
    return index;
}

bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload)
{
    if (index < 0 || index >= g_BackgroundTable.Count() || name == nullptr || !InEitherArea(name)) return false;
    auto& slot = g_BackgroundTable.backgrounds[static_cast<size_t>(index)];
    if (slot == nullptr) slot = std::make_unique<CBackground>();
    return slot->LoadFromFile(name, true, false, preload, true);
}

bool Background_Delete(int32_t index)
{
    if (!Background_Exists(index)) return false;
    // The slot is emptied, not erased, so the indices after it do not shift.
    g_BackgroundTable.backgrounds[static_cast<size_t>(index)].reset();
    g_BackgroundTable.names[static_cast<size_t>(index)].clear();
    return true;
}

int32_t Background_Duplicate(int32_t index)
{
    if (!Background_Exists(index)) return -1;
    const int32_t copy = Background_AddNew();
    CBackground* background = Background_Data(copy);
    // The source is looked up after the table has grown; the backgrounds are held by pointer, so
    // growth does not move them.
    background->CopyFrom(Background_Data(index));
    // Gives the copy pixels of its own where it would otherwise share the source's page region.
    background->ReadBackFromPage();
    return copy;
}

bool Background_Assign(int32_t destination, int32_t source)
{
    // The destination may be an empty slot but must lie inside the table; unlike
    // Background_Duplicate, this adds no slot and leaves a page region shared.
    if (!Background_Exists(source) || destination < 0 || destination >= g_BackgroundTable.Count()) return false;
    auto& slot = g_BackgroundTable.backgrounds[static_cast<size_t>(destination)];
    if (slot == nullptr) slot = std::make_unique<CBackground>();
    // Copying starts by emptying the destination: a background assigned to
    // itself stays as it is.
    if (slot.get() != Background_Data(source)) slot->CopyFrom(Background_Data(source));
    return true;
}
