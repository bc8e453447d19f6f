// The skeleton resource of a sprite and the hooks the kit calls: page
// textures, their release and reading errors.

#include "runner/assets/skeleton_sprite.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runner/assets/asset_hooks.h"
#include "runner/foundation/console.h"
#include "runner/data/load_save.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/textures.h"

// Loads the atlas, the reader and the skeleton data behind a skeleton sprite, from one packed
// payload or from a pair of text files, and supplies the callbacks the kit uses meanwhile. Both
// loaders install the hooks and set the pending image before the atlas is read, because the
// page-texture hook uses that image to choose between embedded PNG bytes and a named file.
// Disposal raises the release flag just around the atlas, which is when the release hook frees
// textures. Image and flag are shared state, so loads and disposals must not overlap.
SkeletonState g_SkeletonState;

namespace {

// With the flag down the page keeps its texture id, so a texture can outlive the atlas that names
// it. Otherwise -1 marks the page as having no texture.
void ReleasePageTexture(SpineAtlasPage* page)
{
    if (!SkeletonAtlas_ReleaseTextures) return;
    Texture_Free(page->texture);
    page->texture = -1;
}

// The whole file named, from the save area when it is there, else from the
// bundle; null when neither holds it.
void* ReadNamedFile(const char* name, int* size)
{
    std::string mapped;
    if (LoadSave_SaveFileExists(name)) mapped = LoadSave_SavePath(name);
    else if (LoadSave_BundleFileExists(name)) mapped = LoadSave_BundlePath(name);
    // An empty path means neither place has the file. A buffer that is returned belongs to the
    // caller, who gives it back with MemoryManager::Free.
    if (mapped.empty()) return nullptr;
    return LoadSave_ReadFile(mapped.c_str(), size);
}

// Leaves the page as it was when the PNG cannot be decoded. The texture is made at the decoded
// size in either mode; storedSize only decides which size the page reports.
void MakePageTexture(SpineAtlasPage* page, const uint8_t* bytes, int32_t length, bool storedSize)
{
    int32_t w = 0, h = 0;
    uint8_t* pixels = PNG_Decode(bytes, length, &w, &h, false);
    if (pixels == nullptr) return;
    if (storedSize) {
        page->width = SkeletonAtlas_PendingImage.width;
        page->height = SkeletonAtlas_PendingImage.height;
    } else {
        page->width = w;
        page->height = h;
    }
    // The byte count 4 * w * h must fit 32 bits, so the product is checked in 64 bits first: 16384
    // by 16384 passes, 32768 by 32768 leaves the page without a new texture.
    if (int64_t{w} * h <= INT32_MAX / 4) page->texture = Texture_CreateFromRGBA(w, h, pixels, 4 * w * h);
    PNG_FreeDecoder(pixels);
}

}  // namespace

void SkeletonState::Reset()
{
    // Has to precede the assignment below, which empties the list and would lose the pointers.
    // That assignment refills the same object, so the header's references into it stay valid.
    for (CSkeletonInstance* state : retired) delete state;
    *this = SkeletonState{};
    Skeleton_InstallKitHooks();
}

void Skeleton_InstallKitHooks()
{
    SpineKitHooks hooks;
    hooks.createPageTexture = SkeletonAtlas_CreatePageTexture;
    hooks.releasePageTexture = ReleasePageTexture;
    hooks.setError = SpineSkeletonJson_SetError;
    Spine_SetHooks(hooks);
    // Turned on before anything is posed, so that collision queries and
    // bounding boxes taken before the first draw agree with what is drawn.
    Spine_SetYDown(true);
}

void SkeletonAtlas_CreatePageTexture(SpineAtlasPage* page, const char* name)
{
    // Embedded bytes win over the name, so every page of such an atlas gets the same image.
    if (SkeletonAtlas_PendingImage.bytes != nullptr) {
        MakePageTexture(page, SkeletonAtlas_PendingImage.bytes, SkeletonAtlas_PendingImage.length, true);
        return;
    }
    int size = 0;
    void* bytes = ReadNamedFile(name, &size);
    if (bytes == nullptr) return;
    MakePageTexture(page, static_cast<const uint8_t*>(bytes), size, false);
    MemoryManager::Free(bytes);
}

// Joins both parts into one message, cut at 255 characters, and hands it to the reader and the
// console. The caller's reference to root is given up here, so the caller must not release it
// again.
void SpineSkeletonJson_SetError(SpineSkeletonJson* reader, json_object* root, const char* first, const char* second)
{
    char message[256];
    std::snprintf(message, sizeof message, "%s", first != nullptr ? first : "");
    if (second != nullptr) {
        // At most 255 characters are used by now, so the remaining size is at least 1 and the
        // terminator always fits.
        const size_t used = std::strlen(message);
        std::snprintf(message + used, sizeof message - used, "%s", second);
    }
    SpineSkeletonJson_StoreError(reader, message);
    DebugConsole->Output("Spine Error:%s\n", message);
    // Released last, since the message parts may point to text inside this tree.
    if (root != nullptr) json_object_put(root);
}

int32_t Skeleton_FrameRate()
{
    return SaturateToInt32(g_AssetHooks.frameRate != nullptr ? g_AssetHooks.frameRate() : 30.0);
}

// ---------------------------------------------------------------------------
// CSkeletonSprite

void CSkeletonSprite::LoadFromData(uint8_t* payload, int32_t jsonLength, int32_t atlasLength, int32_t imageLength,
                                   int32_t width, int32_t height)
{
    // Old pointers are overwritten, not disposed: an object that is already loaded needs Free
    // first.
    m_pJson = nullptr;
    m_pSkeletonData = nullptr;
    m_pAtlas = nullptr;
    Skeleton_InstallKitHooks();
    // Texts and image lie back to back after 24 bytes. With jsonLength 100 and atlasLength 40, the
    // JSON starts at 24, the atlas at 124 and the image at 164.
    uint8_t* json = payload + 24;
    uint8_t* atlas = json + jsonLength;
    SkeletonAtlas_PendingImage = {atlas + atlasLength, imageLength, width, height};
    // The key index starts again at 0 for each text. The XOR changes the payload itself, so
    // running it twice over the same bytes would scramble them again.
    for (int32_t i = 0; i < jsonLength; ++i) json[i] ^= Skeleton_KeyByte(static_cast<uint32_t>(i));
    for (int32_t i = 0; i < atlasLength; ++i) atlas[i] ^= Skeleton_KeyByte(static_cast<uint32_t>(i));
    m_pAtlas = SpineAtlas_Load(reinterpret_cast<const char*>(atlas), atlasLength);
    // An unreadable atlas gives a reader without regions: its attachments
    // fail to bind and the skeleton data is not read.
    m_pJson = SpineSkeletonJson_Create(m_pAtlas);
    m_pSkeletonData = SpineSkeletonJson_ReadSkeletonData(m_pJson, reinterpret_cast<const char*>(json), jsonLength);
}

void CSkeletonSprite::LoadFromFile(const char* path)
{
    m_pJson = nullptr;
    m_pSkeletonData = nullptr;
    m_pAtlas = nullptr;
    if (path == nullptr) return;
    Skeleton_InstallKitHooks();
    const size_t n = std::strlen(path);
    size_t end = n, start = 0;
    bool dotSeen = false;
    // Scans backwards to the last separator, noting only the last dot, so dots in folder names do
    // not count. "a/b/hero.idle.png" gives the folder "a/b/" and the base "hero.idle".
    for (size_t i = n; i-- > 0;) {
        if (path[i] == '\\' || path[i] == '/') {
            start = i + 1;
            break;
        }
        if (path[i] == '.' && !dotSeen) {
            end = i;
            dotSeen = true;
        }
    }
    // Without a separator the folder is empty: both files are looked up by
    // their bare names in the save area, then the bundle.
    const std::string folder(path, start);
    const std::string base(path + start, end - start);
    // LoadFromData leaves its image set; clearing it makes the pages load from the files they
    // name.
    SkeletonAtlas_PendingImage.bytes = nullptr;
    LoadTextFiles(base.c_str(), folder.c_str());
}

// Returns true only when atlas and skeleton data were both read. After a failure the atlas and
// reader made so far stay in the members until Free disposes them.
bool CSkeletonSprite::LoadTextFiles(const char* base, const char* folder)
{
    const std::string atlasName = std::string(folder) + base + ".atlas";
    const std::string jsonName = std::string(folder) + base + ".json";
    int atlasSize = 0, jsonSize = 0;
    void* atlasText = ReadNamedFile(atlasName.c_str(), &atlasSize);
    void* jsonText = ReadNamedFile(jsonName.c_str(), &jsonSize);
    bool ok = false;
    if (atlasText != nullptr && jsonText != nullptr) {
        m_pAtlas = SpineAtlas_Load(static_cast<const char*>(atlasText), atlasSize);
        if (m_pAtlas == nullptr) {
            DebugConsole->Output("Error: %s\n", "the atlas file could not be read");
        } else {
            const SpineAtlasRegion* region = m_pAtlas->regions;
            const SpineAtlasPage* page = m_pAtlas->pages;
            if (region != nullptr)
                DebugConsole->Output("First region name: %s, x: %d, y: %d\n", region->name.c_str(), region->x, region->y);
            if (page != nullptr)
                DebugConsole->Output("First page name: %s, size: %d, %d\n", page->name.c_str(), page->width,
                                     page->height);
            m_pJson = SpineSkeletonJson_Create(m_pAtlas);
            m_pSkeletonData =
                SpineSkeletonJson_ReadSkeletonData(m_pJson, static_cast<const char*>(jsonText), jsonSize);
            if (m_pSkeletonData != nullptr) {
                const SpineSkin* skin = m_pSkeletonData->defaultSkin;
                DebugConsole->Output("Default skin name: %s\n", skin != nullptr ? skin->name.c_str() : "(none)");
                ok = true;
            } else {
                DebugConsole->Output("Error: %s\n", m_pJson->error != nullptr ? m_pJson->error : "");
            }
        }
    }
    // Both texts are released on every path, including when just one of the files was found.
    MemoryManager::Free(atlasText);
    MemoryManager::Free(jsonText);
    return ok;
}

// Goes from user to used: the data, then the reader that was created over the atlas, then the
// atlas itself.
void CSkeletonSprite::Free()
{
    SpineSkeletonData_Dispose(m_pSkeletonData);
    m_pSkeletonData = nullptr;
    SpineSkeletonJson_Dispose(m_pJson);
    m_pJson = nullptr;
    // Raised only for this one disposal, so that the release hook frees the page textures; lowered
    // again so that other atlas disposals leave theirs alone.
    SkeletonAtlas_ReleaseTextures = true;
    SpineAtlas_Dispose(m_pAtlas);
    SkeletonAtlas_ReleaseTextures = false;
    m_pAtlas = nullptr;
}
