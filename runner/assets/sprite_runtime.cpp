// Run-time sprites: the sprite table's adding, replacing, duplicating and
// deleting, and the CSprite operations that make frames from images. Frames
// made here are CBitmap32 images of the sprite's own, each with its texture
// and a whole-texture page entry.

#include "runner/assets/sprite_runtime.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "runner/assets/asset_hooks.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/data/http_builtins.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/d3d/d3d_functions.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"

namespace {

constexpr int32_t kImageLoadedEvent = 60;

void SetIndexAndName(SpriteTable& t, int32_t index)
{
    CSprite* s = t.sprites[index];
    if (s == nullptr) return;
    s->m_Index = index;
    s->m_pName = t.names[index];
}

bool IsUrl(const char* text)
{
    return std::strncmp(text, "http://", 7) == 0 || std::strncmp(text, "https://", 8) == 0;
}

bool EndsWithNoCase(const char* text, const char* tail)
{
    const size_t n = std::strlen(text), m = std::strlen(tail);
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i)
        if (std::tolower(static_cast<unsigned char>(text[n - m + i])) != tail[i]) return false;
    return true;
}

// The file's path in the save area when it exists there, else in the bundle
// when it exists there; empty when neither holds it.
std::string MapExisting(const char* name)
{
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
    return {};
}

char* CopyText(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n, false));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Appends a slot with its "__newsprite%d" name and an empty sprite; the new
// index, or -1 when the table cannot grow.
int32_t AppendSlot()
{
    SpriteTable& t = g_SpriteTable;
    const int32_t index = t.count;
    if (index == 0x7FFFFFFF || !t.Grow(index + 1)) return -1;
    char name[256];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    t.names[index] = CopyText(name);
    if (t.names[index] == nullptr) {
        t.count = index;
        return -1;
    }
    t.sprites[index] = new CSprite();
    t.sprites[index]->m_Index = index;
    t.sprites[index]->m_pName = t.names[index];
    return index;
}

// Takes the slot appended last back: the next add takes it again.
void DropLastSlot()
{
    SpriteTable& t = g_SpriteTable;
    if (t.count <= 0) return;
    const int32_t index = t.count - 1;
    t.RemoveName(index);
    delete t.sprites[index];
    t.sprites[index] = nullptr;
    MemoryManager::Free(t.names[index]);
    t.names[index] = nullptr;
    t.count = index;
}

// A fresh sprite in the slot (the old one, if any, goes), keeping the slot's
// name; null for an index outside the table.
CSprite* FreshSprite(int32_t index)
{
    SpriteTable& t = g_SpriteTable;
    if (index < 0 || index >= t.count) return nullptr;
    delete t.sprites[index];
    t.sprites[index] = new CSprite();
    SetIndexAndName(t, index);
    return t.sprites[index];
}

void StartHttpLoad(const char* url, int32_t index, int32_t frames, bool precise, bool transparent, bool smooth,
                   bool preload, int32_t xorigin, int32_t yorigin)
{
    auto* record = static_cast<SpriteHttpRequest*>(MemoryManager::Alloc(sizeof(SpriteHttpRequest), true));
    record->index = index;
    record->frames = frames;
    record->xorigin = xorigin;
    record->yorigin = yorigin;
    record->flags = (precise ? 1 : 0) | (transparent ? 2 : 0) | (smooth ? 4 : 0) | (preload ? 8 : 0);
    // The request list owns the context; its clean-up frees the record.
    auto* context = new HTTP_REQ_CONTEXT(url, Sprite_OnHttpLoaded, Sprite_FreeHttpRequest, record, false);
    HTTP_Get(url, context->m_id);
}

// The frames a strip is cut into: at least one, and no more than the image
// has columns, so that every frame keeps at least one.
int32_t StripFrames(int32_t frames, int32_t imageWidth) { return std::clamp(frames, 1, std::max(imageWidth, 1)); }

// The bytes a load from image bytes holds at once for a w x h image cut
// into frames. The decoded image and the frames are held throughout; with
// them, first the loader's copy of the image and its conversion (from which
// the frames are cut), then the frames' textures and masks.
uint64_t LoadPeakBytes(int32_t w, int32_t h, int32_t frames, bool precise)
{
    if (w <= 0 || h <= 0) return 0;
    const uint64_t image = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    const int32_t n = StripFrames(frames, w);
    const int32_t fw = w / n;
    const uint64_t textures = static_cast<uint64_t>(n) * GR_D3D_TexturePixelBytes(fw, h);
    const uint64_t masks = precise ? static_cast<uint64_t>(n) * static_cast<uint64_t>(fw) * static_cast<uint64_t>(h) : 0;
    return 2 * image + std::max(image, textures + masks);
}

// Decodes image bytes by their signature into the sprite. A PNG is the
// fallback for anything that is not a JPEG or GIF, or failed as one. An
// image whose copies would not fit the largest decoded image is refused
// from its header, before anything is decoded: a few bytes may declare an
// image of gigabytes.
bool LoadFromImageBytes(CSprite* sprite, const uint8_t* bytes, int32_t size, int32_t frames, bool precise,
                        bool transparent, bool smooth, int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    using ReadSize = bool (*)(const void*, int32_t, int32_t*, int32_t*);
    const auto refused = [&](ReadSize readSize) {
        int32_t w = 0, h = 0;
        return readSize(bytes, size, &w, &h) && !Image_HeldBytesFit(LoadPeakBytes(w, h, frames, precise));
    };
    int32_t w = 0, h = 0;
    const bool jpeg = size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    const bool gif = size >= 4 && std::memcmp(bytes, "GIF8", 4) == 0;
    if ((jpeg || gif) && !refused(jpeg ? JPEG_ReadSize : GIF_ReadSize)) {
        uint8_t* pixels = jpeg ? JPEG_Decode(bytes, size, &w, &h) : GIF_Decode(bytes, size, &w, &h);
        if (pixels != nullptr) {
            const bool loaded =
                sprite->LoadFromPixels(pixels, w, h, frames, precise, transparent, smooth, xorigin, yorigin, keepAlpha);
            MemoryManager::Free(pixels);
            return loaded;
        }
    }
    if (refused(PNG_ReadSize)) return false;
    uint8_t* pixels = PNG_Decode(bytes, size, &w, &h, false);
    if (pixels == nullptr) return false;
    const bool loaded =
        sprite->LoadFromPixels(pixels, w, h, frames, precise, transparent, smooth, xorigin, yorigin, keepAlpha);
    PNG_FreeDecoder(pixels);
    return loaded;
}

// Frame images of the sprite: the array sized for count frames; false (the
// array as it was) when it cannot grow.
[[nodiscard]] bool ResizeBitmapArray(CSprite* s, int32_t count)
{
    auto* bitmaps = static_cast<CBitmap32**>(
        MemoryManager::ReAlloc(s->m_ppBitmaps, sizeof(CBitmap32*) * static_cast<uint64_t>(std::max(count, 1))));
    if (bitmaps == nullptr) return false;
    s->m_ppBitmaps = bitmaps;
    for (int32_t i = s->m_NumBitmaps; i < count; ++i) s->m_ppBitmaps[i] = nullptr;
    s->m_NumBitmaps = count;
    return true;
}

// Forgets the sprite's page entries: its own are freed, lent ones of the
// game data only forgotten.
void DropEntries(CSprite* s)
{
    if (s->m_OwnEntries && s->m_ppEntries != nullptr)
        for (int32_t i = 0; i < s->m_OwnEntryCount; ++i) TextureHandle_FreeEntry(s->m_ppEntries[i]);
    MemoryManager::Free(s->m_ppEntries);
    s->m_ppEntries = nullptr;
    s->m_OwnEntries = 0;
    s->m_OwnEntryCount = 0;
}

void RebuildAll(CSprite* s)
{
    s->InitTexture();
    s->BuildTexturePageEntries();
    s->ComputeBoundingBox();
    s->InitMasks();
}

bool HoldsBitmaps(const CSprite* s) { return s->m_NumBitmaps > 0 && s->m_ppBitmaps != nullptr; }

} // namespace

// ---------------------------------------------------------------------------
// The sprite table

int32_t Sprite_AddEmpty() { return AppendSlot(); }

int32_t Sprite_Add(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xorigin, int32_t yorigin)
{
    if (path == nullptr) return -1;
    const int32_t index = AppendSlot();
    if (index < 0) return -1;
    SpriteTable& t = g_SpriteTable;
    if (IsUrl(path)) {
        t.InsertName(index);
        StartHttpLoad(path, index, frames, precise, transparent, smooth, preload, xorigin, yorigin);
        return index;
    }
    const std::string mapped = MapExisting(path);
    bool loaded = false;
    if (!mapped.empty()) {
        const char* dot = std::strrchr(path, '.');
        if (dot != nullptr && EndsWithNoCase(dot, ".zvs") && std::strlen(dot) == 4) {
            loaded = t.sprites[index]->LoadVectorFile(path, xorigin, yorigin);
        } else {
            loaded = t.sprites[index]->LoadFromFile(path, frames, precise, transparent, smooth, xorigin, yorigin,
                                                    !transparent);
        }
    }
    if (!loaded) {
        DropLastSlot();
        return -1;
    }
    SetIndexAndName(t, index);
    t.InsertName(index);
    return index;
}

bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xorigin, int32_t yorigin)
{
    SpriteTable& t = g_SpriteTable;
    if (path == nullptr || index < 0 || index >= t.count) return false;
    if (IsUrl(path)) {
        FreshSprite(index);
        StartHttpLoad(path, index, frames, precise, transparent, smooth, preload, xorigin, yorigin);
        return false;
    }
    if (MapExisting(path).empty()) return false;
    CSprite* s = FreshSprite(index);
    const bool ok = s->LoadFromFile(path, frames, precise, transparent, smooth, xorigin, yorigin, !transparent);
    SetIndexAndName(t, index);
    t.InsertName(index);
    Sprite_Changed(index);
    return ok;
}

int32_t Sprite_AddAlpha(const char* path, int32_t frames, bool precise, int32_t xorigin, int32_t yorigin)
{
    if (path == nullptr || MapExisting(path).empty()) return -1;
    const int32_t index = AppendSlot();
    if (index < 0) return -1;
    SpriteTable& t = g_SpriteTable;
    t.InsertName(index);
    if (!t.sprites[index]->LoadFromFile(path, frames, precise, true, false, xorigin, yorigin, true)) {
        DropLastSlot();
        return -1;
    }
    SetIndexAndName(t, index);
    return index;
}

bool Sprite_ReplaceAlpha(int32_t index, const char* path, int32_t frames, bool precise, int32_t xorigin,
                         int32_t yorigin)
{
    SpriteTable& t = g_SpriteTable;
    if (path == nullptr || index < 0 || index >= t.count || MapExisting(path).empty()) return false;
    CSprite* s = FreshSprite(index);
    const bool ok = s->LoadFromFile(path, frames, precise, true, false, xorigin, yorigin, true);
    SetIndexAndName(t, index);
    return ok;
}

bool Sprite_Delete(int32_t index)
{
    SpriteTable& t = g_SpriteTable;
    if (index < 0 || index >= t.count || t.sprites[index] == nullptr) return false;
    t.RemoveName(index);
    delete t.sprites[index];
    t.sprites[index] = nullptr;
    MemoryManager::Free(t.names[index]);
    t.names[index] = nullptr;
    return true;
}

int32_t Sprite_Duplicate(int32_t index)
{
    const CSprite* source = Sprite_Data(index);
    if (source == nullptr) return -1;
    const int32_t copyIndex = AppendSlot();
    if (copyIndex < 0) return -1;
    SpriteTable& t = g_SpriteTable;
    t.InsertName(copyIndex);
    CSprite* copy = t.sprites[copyIndex];
    copy->CopyFrom(source);
    if (!HoldsBitmaps(copy) && copy->m_NumFrames > 0 && copy->ReadBackFrames()) {
        // The copy draws its own textures from now on; each entry keeps the
        // page's reduction factor of the region it was read from.
        const int32_t n = copy->m_NumBitmaps;
        std::unique_ptr<TPageEntry[]> old(new TPageEntry[static_cast<size_t>(n)]());
        for (int32_t i = 0; i < n; ++i)
            if (copy->m_ppEntries != nullptr && copy->m_ppEntries[i] != nullptr) old[size_t(i)] = *copy->m_ppEntries[i];
        DropEntries(copy);
        copy->InitTexture();
        copy->BuildTexturePageEntries();
        for (int32_t i = 0; i < n && copy->m_ppEntries != nullptr; ++i) {
            TPageEntry* e = copy->m_ppEntries[i];
            const TPageEntry& o = old[size_t(i)];
            if (e == nullptr || o.w <= 0) continue;
            // A region drawn smaller than its source keeps a factor of 1.
            const int32_t k = std::max(1, o.cropWidth / o.w);
            e->cropWidth = static_cast<int16_t>(k * e->w);
            e->cropHeight = static_cast<int16_t>(k * e->h);
            e->fullWidth = e->cropWidth;
            e->fullHeight = e->cropHeight;
        }
    }
    SetIndexAndName(t, copyIndex);
    return copyIndex;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    CSprite* d = Sprite_Data(destination);
    const CSprite* s = Sprite_Data(source);
    if (d == nullptr || s == nullptr) return false;
    if (d == s) return true;
    d->CopyFrom(s);
    SetIndexAndName(g_SpriteTable, destination);
    return true;
}

// ---------------------------------------------------------------------------
// HTTP loads

int32_t Sprite_OnHttpLoaded(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut)
{
    const auto* record = static_cast<const SpriteHttpRequest*>(userData);
    const int32_t index = record != nullptr ? record->index : -1;
    const bool empty = context->m_pData == nullptr || context->m_dataLength <= 0;
    const DsMapPair pairs[] = {
        {"filename", 0, context->m_pURL != nullptr ? context->m_pURL : ""},
        {"id", static_cast<double>(index), nullptr},
        {"http_status", static_cast<double>(context->m_httpStatus), nullptr},
        {"status", empty ? -1.0 : 0.0, nullptr},
    };
    *mapOut = DsMap_CreateFromPairs(4, pairs);
    CSprite* sprite = Sprite_Data(index);
    if (context->m_httpStatus != 200 || empty || sprite == nullptr) return kImageLoadedEvent;
    const bool precise = (record->flags & 1) != 0, transparent = (record->flags & 2) != 0,
               smooth = (record->flags & 4) != 0;
    if (!LoadFromImageBytes(sprite, context->m_pData, context->m_dataLength, record->frames, precise, transparent,
                            smooth, record->xorigin, record->yorigin, !transparent))
        DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", context->m_pURL != nullptr ? context->m_pURL : "");
    SetIndexAndName(g_SpriteTable, index);
    Sprite_Changed(index);
    return kImageLoadedEvent;
}

void Sprite_FreeHttpRequest(HTTP_REQ_CONTEXT* context)
{
    MemoryManager::Free(context->m_pUserData);
    context->m_pUserData = nullptr;
}

// ---------------------------------------------------------------------------
// CSprite: frames from images

bool CSprite::LoadVectorFile(const char* name, int32_t xorigin, int32_t yorigin)
{
    if (name == nullptr) return false;
    const std::string mapped = MapExisting(name);
    if (mapped.empty()) return false;
    int size = 0;
    void* bytes = LoadSave_ReadFile(mapped.c_str(), &size);
    if (bytes == nullptr) return false;
    FreeVectorData();
    m_VectorData = 0;
    const bool ok = LoadVectorData(static_cast<const uint8_t*>(bytes), static_cast<uint64_t>(std::max(size, 0)),
                                   xorigin, yorigin);
    MemoryManager::Free(bytes);
    if (ok) m_Kind = SPRITE_KIND_VECTOR;
    return ok;
}

bool CSprite::LoadFromFile(const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                           int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    if (path == nullptr) return false;
    // A path ending in ".json" may name a skeleton (with its ".atlas" beside
    // it); a file that holds none is read as an image.
    if (EndsWithNoCase(path, ".json")) {
        auto* skeleton = new CSkeletonSprite();
        skeleton->LoadFromFile(path);
        if (skeleton->m_pJson != nullptr && skeleton->m_pSkeletonData != nullptr && skeleton->m_pAtlas != nullptr) {
            m_pSkeleton = skeleton;
            m_NumFrames = SPRITE_SKELETON_FRAMES;
            m_Kind = SPRITE_KIND_SKELETON;
            m_XOrigin = xorigin;
            m_YOrigin = yorigin;
            return true;
        }
        skeleton->Free();
        delete skeleton;
    }
    const std::string mapped = MapExisting(path);
    if (mapped.empty()) return false;
    int size = 0;
    void* bytes = LoadSave_ReadFile(mapped.c_str(), &size);
    if (bytes == nullptr) return false;
    const bool ok = LoadFromImageBytes(this, static_cast<const uint8_t*>(bytes), size, frames, precise, transparent,
                                       smooth, xorigin, yorigin, keepAlpha);
    MemoryManager::Free(bytes);
    return ok;
}

bool CSprite::LoadFromPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                             bool transparent, bool smooth, int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    {
        BitmapLoader loader(pixels, width, height);
        LoadStrip(&loader, transparent, smooth, frames, keepAlpha);
    }
    m_BBoxMode = 0;
    m_Preload = 1;
    m_Precise = precise;
    m_XOrigin = xorigin;
    m_YOrigin = yorigin;
    RebuildAll(this);
    // Without frames the image could not be held: the load failed.
    return m_NumFrames > 0;
}

void CSprite::LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int32_t frames, bool keepAlpha)
{
    std::unique_ptr<IBitmap> image = loader != nullptr ? loader->GetFrame(0) : nullptr;
    const char* name = m_pName;
    const int32_t index = m_Index;
    Clear();
    m_pName = name;
    m_Index = index;
    m_Transparent = transparent;
    m_Smooth = smooth;
    const auto unable = [] { DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n"); };
    if (image == nullptr) {
        unable();
        return;
    }
    frames = StripFrames(frames, image->GetWidth());
    const int32_t width = image->GetWidth() / frames;
    const int32_t height = image->GetHeight();
    std::unique_ptr<CBitmap32> whole = CBitmap32::ConstructFromBitmap(
        image.get(), keepAlpha ? false : transparent, keepAlpha ? false : smooth, keepAlpha);
    // The loader's copy has served: it goes before the frames are cut.
    image.reset();
    // An image or frame array that cannot be had leaves the sprite without
    // frames, as an image that cannot be read does.
    if (!whole->IsValid() || !ResizeBitmapArray(this, frames)) {
        unable();
        return;
    }
    m_NumFrames = frames;
    m_Width = width;
    m_Height = height;
    if (frames == 1) {
        // The one frame is the whole image: it is taken, not copied.
        m_ppBitmaps[0] = whole.release();
        return;
    }
    bool cut = true;
    for (int32_t i = 0; i < frames && cut; ++i) {
        m_ppBitmaps[i] = CBitmap32::ConstructSlice(whole.get(), i * width, width, height).release();
        cut = m_ppBitmaps[i]->IsValid();
    }
    if (!cut) {
        unable();
        Clear();
        m_pName = name;
        m_Index = index;
        m_Transparent = transparent;
        m_Smooth = smooth;
    }
}

void CSprite::CreateFromBitmap(IBitmap* image, bool precise, bool transparent, bool smooth, bool preload,
                               int32_t xorigin, int32_t yorigin, bool keepAlpha)
{
    const char* name = m_pName;
    const int32_t index = m_Index;
    Clear();
    m_pName = name;
    m_Index = index;
    if (image == nullptr) return;
    m_NumFrames = 1;
    m_Width = image->GetWidth();
    m_Height = image->GetHeight();
    m_BBoxMode = 0;
    m_Precise = precise;
    m_Transparent = transparent;
    m_Smooth = smooth;
    m_Preload = preload;
    m_XOrigin = xorigin;
    m_YOrigin = yorigin;
    if (!ResizeBitmapArray(this, 1)) {
        m_NumFrames = 0;
        return;
    }
    m_ppBitmaps[0] = CBitmap32::ConstructFromBitmap(image, transparent, smooth, keepAlpha).release();
    RebuildAll(this);
}

void CSprite::AddFrameFromBitmap(IBitmap* image, bool transparent, bool smooth, bool keepAlpha)
{
    if (image == nullptr) return;
    if (m_NumFrames <= 0) {
        m_Width = image->GetWidth();
        m_Height = image->GetHeight();
    }
    std::unique_ptr<CBitmap32> frame = CBitmap32::ConstructFromBitmap(image, transparent, smooth, keepAlpha);
    frame->Resize(m_Width, m_Height);
    // The new frame follows the others; frames without an image of their
    // own (those of the game data) stay without one.
    const int32_t at = std::max(m_NumFrames, m_NumBitmaps);
    if (at == INT32_MAX || !ResizeBitmapArray(this, at + 1)) return;
    m_ppBitmaps[at] = frame.release();
    m_NumFrames = at + 1;
    DropEntries(this);
    RebuildAll(this);
}

void CSprite::Merge(CSprite* other)
{
    if (other == nullptr) return;
    if (m_NumFrames <= 0) {
        m_Width = other->m_Width;
        m_Height = other->m_Height;
    }
    if (!HoldsBitmaps(this)) {
        Error_Report("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (!HoldsBitmaps(other)) {
        Error_Report("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    const int32_t n = std::max(m_NumFrames, m_NumBitmaps), add = other->m_NumBitmaps;
    // Frames that no array can hold leave the sprite as it was.
    if (int64_t{n} + add > INT32_MAX || !ResizeBitmapArray(this, n + add)) return;
    for (int32_t i = 0; i < add; ++i) {
        std::unique_ptr<CBitmap32> copy = CBitmap32::CopyConstruct(other->m_ppBitmaps[i]);
        copy->Resize(m_Width, m_Height);
        m_ppBitmaps[n + i] = copy.release();
    }
    m_NumFrames = n + add;
    DropEntries(this);
    RebuildAll(this);
}

void CSprite::SetAlphaFromSprite(CSprite* other)
{
    if (other == nullptr || other->m_NumFrames <= 0) return;
    if (UsesDataEntries() || !HoldsBitmaps(this)) {
        Error_Report("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (other->UsesDataEntries() || !HoldsBitmaps(other)) {
        Error_Report("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
        return;
    }
    for (int32_t i = 0; i < m_NumBitmaps; ++i)
        if (m_ppBitmaps[i] != nullptr)
            m_ppBitmaps[i]->SetAlphaFromBitmap(other->m_ppBitmaps[i % other->m_NumBitmaps]);
    InitTexture();
    BuildTexturePageEntries();
}

void CSprite::CopyFrom(const CSprite* source)
{
    if (source == nullptr || source == this || source->m_Kind != SPRITE_KIND_BITMAP) return;
    const char* name = m_pName;
    const int32_t index = m_Index;
    Clear();
    m_pName = name;
    m_Index = index;
    m_Width = source->m_Width;
    m_Height = source->m_Height;
    m_BBoxLeft = source->m_BBoxLeft;
    m_BBoxTop = source->m_BBoxTop;
    m_BBoxRight = source->m_BBoxRight;
    m_BBoxBottom = source->m_BBoxBottom;
    m_Transparent = source->m_Transparent;
    m_Smooth = source->m_Smooth;
    m_Preload = source->m_Preload;
    m_BBoxMode = source->m_BBoxMode;
    m_Precise = source->m_Precise;
    m_XOrigin = source->m_XOrigin;
    m_YOrigin = source->m_YOrigin;
    m_NumFrames = source->m_NumFrames;
    m_CullRadius = source->m_CullRadius;
    m_PlaybackSpeed = source->m_PlaybackSpeed;
    m_PlaybackSpeedType = source->m_PlaybackSpeedType;
    m_SeparateMasks = source->m_SeparateMasks;
    const bool lent = source->UsesDataEntries();
    if (lent && source->m_NumFrames > 0) {
        // The regions lie in the loaded game data; the copy gets its own
        // array of pointers to them.
        const uint64_t n = static_cast<uint64_t>(source->m_NumFrames) + 1;
        m_ppEntries = static_cast<TPageEntry**>(MemoryManager::AllocCleared(sizeof(TPageEntry*) * n, true));
        if (m_ppEntries != nullptr)
            std::memcpy(m_ppEntries, source->m_ppEntries,
                        sizeof(TPageEntry*) * static_cast<uint64_t>(source->m_NumFrames));
        else
            m_NumFrames = 0;
        m_OwnEntries = 0;
    }
    if (HoldsBitmaps(source) && !ResizeBitmapArray(this, source->m_NumBitmaps)) m_NumFrames = 0;
    if (HoldsBitmaps(source) && HoldsBitmaps(this)) {
        for (int32_t i = 0; i < source->m_NumBitmaps; ++i)
            m_ppBitmaps[i] = source->m_ppBitmaps[i] != nullptr
                                 ? CBitmap32::CopyConstruct(source->m_ppBitmaps[i]).release()
                                 : nullptr;
    }
    InitTexture();
    if (!lent) BuildTexturePageEntries();
    if (source->m_MasksBuilt && source->m_NumMasks > 0 && source->m_pMasks != nullptr) {
        // The copy collides as its source does, whether the source's masks
        // came from the game data, its frames or a collision-mask call.
        m_pMasks = static_cast<CMask*>(
            MemoryManager::AllocCleared(sizeof(CMask) * static_cast<uint64_t>(source->m_NumMasks), true));
        m_NumMasks = m_pMasks != nullptr ? source->m_NumMasks : 0;
        bool copied = m_pMasks != nullptr;
        for (int32_t i = 0; i < m_NumMasks; ++i) {
            const CMask& from = source->m_pMasks[i];
            m_pMasks[i].m_pCells =
                static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(std::max(from.m_Size, 1)), true));
            copied = m_pMasks[i].m_pCells != nullptr;
            if (!copied) break;
            m_pMasks[i].m_Size = from.m_Size;
            if (from.m_pCells != nullptr && from.m_Size > 0)
                std::memcpy(m_pMasks[i].m_pCells, from.m_pCells, static_cast<size_t>(from.m_Size));
        }
        // Masks that cannot be had leave the copy without masks: its tests
        // fall back to its box.
        if (copied) m_MasksBuilt = 1;
        else FreeMasks();
    } else if (source->m_pStoredMaskBits != nullptr) {
        // Stored masks of the game data are expanded on first use.
        m_StoredMaskCount = source->m_StoredMaskCount;
        m_pStoredMaskBits = source->m_pStoredMaskBits;
    } else {
        InitMasks();
    }
}

bool CSprite::ReadBackFrames()
{
    if (m_ppEntries == nullptr || m_NumFrames <= 0) return false;
    const int32_t n = m_NumFrames;
    std::unique_ptr<CBitmap32*[]> frames(new CBitmap32*[static_cast<size_t>(n)]());
    bool ok = true;
    for (int32_t i = 0; i < n && ok; ++i) {
        const TPageEntry* e = m_ppEntries[i];
        GR_Texture* page = e != nullptr ? Texture_Get(e->texture) : nullptr;
        uint8_t* read = page != nullptr ? GR_D3D_ReadPixels(page, e->x, e->y, e->w, e->h) : nullptr;
        if (read == nullptr) {
            ok = false;
            break;
        }
        const int32_t k = std::max(1, e->w > 0 ? e->cropWidth / e->w : 1);
        const int32_t fw = std::max(1, e->fullWidth / k), fh = std::max(1, e->fullHeight / k);
        std::unique_ptr<TBitmap> canvas = TBitmap_Create();
        canvas->SetPixelFormat(ePixelFormat_32);
        canvas->SetWidth(fw);
        canvas->SetHeight(fh);
        uint8_t* rows = nullptr;
        uint32_t stride = 0;
        void* token = canvas->GetScanLine(0, &rows, &stride);
        if (token != nullptr) {
            const int32_t ox = e->xOffset / k, oy = e->yOffset / k;
            for (int32_t y = 0; y < e->h; ++y) {
                const int32_t ty = oy + y;
                if (ty < 0 || ty >= fh) continue;
                for (int32_t x = 0; x < e->w; ++x) {
                    const int32_t tx = ox + x;
                    if (tx < 0 || tx >= fw) continue;
                    std::memcpy(rows + static_cast<size_t>(ty) * stride + static_cast<size_t>(tx) * 4,
                                read + (static_cast<size_t>(y) * e->w + x) * 4, 4);
                }
            }
            canvas->ReleaseScanLine(token);
        }
        MemoryManager::Free(read);
        // The frame keeps its alpha: a duplicate draws as its source does.
        frames[size_t(i)] = CBitmap32::ConstructFromBitmap32(canvas.get(), false, false).release();
    }
    if (!ok) {
        for (int32_t i = 0; i < n; ++i) delete frames[size_t(i)];
        return false;
    }
    for (int32_t i = 0; i < m_NumBitmaps && m_ppBitmaps != nullptr; ++i) delete m_ppBitmaps[i];
    m_NumBitmaps = 0;
    if (!ResizeBitmapArray(this, n)) {
        for (int32_t i = 0; i < n; ++i) delete frames[size_t(i)];
        return false;
    }
    for (int32_t i = 0; i < n; ++i) m_ppBitmaps[i] = frames[size_t(i)];
    return true;
}
