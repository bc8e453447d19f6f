// The sprite table and the sprite chunk of the game data. The chunk is
// untrusted: every offset, count and length in it is checked against the
// file before the sprite keeps a pointer into it.

#include <algorithm>
#include <cstring>

#include "runner/gamefile/asset_names.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/memory_manager.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"
#include "runner/graphics/texture_page.h"

// Holds the global sprite table and fills it from the sprite chunk. Sprite_Load checks the
// offsets, clears the table, grows it and lets CSprite::LoadFromData parse each entry;
// Sprite_InitTextures is a separate pass over the loaded sprites. The table owns the sprites, the
// copies of their names and the name map. Sprites loaded from the chunk point into the game data
// image for their page regions and stored masks, so the image must outlive them. An entry that
// fails to load empties the whole table.
SpriteTable g_SpriteTable;

namespace {

using NameMap = CNameHashMap<int32_t>;

// The 4-byte name offset and fourteen 4-byte fields, the frame count at byte 56 being the last.
constexpr uint32_t kEntryHead = 60;       // fields up to the frame count
// The bytes that must lie inside the file behind an offset before it becomes a region pointer.
constexpr uint32_t kPageEntrySize = 22;
// Frames larger than a texture page's 16-bit sizes are not stored by any
// game; the limit keeps the mask arithmetic far from overflow.
constexpr int32_t kMaxSide = 32767;

// Reports the damage and yields false, so that a loader can report and fail in one return
// statement.
bool Damaged(const char* what)
{
    GameFile_Damaged("SPRT", what);
    return false;
}

// Copies the bits unchanged, so a stored 0xFFFFFFFF arrives as -1. On a failed read *out is not
// written: a caller that ignores the result needs a range check beforehand or a default value.
bool ReadI32(uint64_t offset, int32_t* out)
{
    uint32_t v;
    if (!GameFile_U32(offset, &v)) return false;
    std::memcpy(out, &v, 4);
    return true;
}

// The map was made by placement new in MemoryManager memory, so its destructor is called by hand
// before the memory is freed. The null pointer lets Names() build a fresh map later.
void FreeNameMap()
{
    SpriteTable& t = g_SpriteTable;
    if (t.nameMap == nullptr) return;
    t.nameMap->~NameMap();
    MemoryManager::Free(t.nameMap);
    t.nameMap = nullptr;
}

// Makes the map on first use. A table without names therefore has none, which is why lookups and
// removals test nameMap for null.
NameMap& Names()
{
    SpriteTable& t = g_SpriteTable;
    if (t.nameMap == nullptr) t.nameMap = new (MemoryManager::Alloc(sizeof(NameMap), true)) NameMap(64);
    return *t.nameMap;
}

// Grows both arrays to hold count slots, new slots empty.
bool GrowTo(int32_t count)
{
    SpriteTable& t = g_SpriteTable;
    // The table never shrinks here: a count at or below the present one succeeds with nothing
    // done.
    if (count <= t.count) return true;
    auto* sprites = static_cast<CSprite**>(MemoryManager::ReAlloc(t.sprites, sizeof(CSprite*) * static_cast<uint64_t>(count)));
    if (sprites == nullptr) return false;
    // Each pointer is stored as soon as its ReAlloc succeeds, because the old block may be gone by
    // then. If the second call fails, count still has its old value and the added slots stay out
    // of reach.
    t.sprites = sprites;
    auto* names = static_cast<char**>(MemoryManager::ReAlloc(t.names, sizeof(char*) * static_cast<uint64_t>(count)));
    if (names == nullptr) return false;
    t.names = names;
    // New slots are nulled before count exposes them, since Reset and Sprite_Set delete whatever a
    // slot holds.
    for (int32_t i = t.count; i < count; ++i) {
        t.sprites[i] = nullptr;
        t.names[i] = nullptr;
    }
    t.count = count;
    return true;
}

// The copy belongs to the caller and is released with MemoryManager::Free. Null text and a failed
// allocation both give null.
char* CopyText(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(n, false));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

} // namespace

// Frees the names first, then the textures of all sprites, and deletes the sprites only after
// that. From the first loop on, m_pName of a loaded sprite points at freed text, so FreeTextures
// and the destructor must not read it.
void SpriteTable::Reset()
{
    for (int32_t i = 0; i < count; ++i) {
        MemoryManager::Free(names[i]);
        names[i] = nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (sprites[i] != nullptr) sprites[i]->FreeTextures();
    }
    for (int32_t i = 0; i < count; ++i) delete sprites[i];
    MemoryManager::Free(sprites);
    MemoryManager::Free(names);
    sprites = nullptr;
    names = nullptr;
    count = 0;
    FreeNameMap();
}

bool SpriteTable::Grow(int32_t newCount) { return GrowTo(newCount); }

// Enters the slot's present name in the map. When a slot is renamed, RemoveName has to run while
// the old text is still in names[index], because it looks up the key there.
void SpriteTable::InsertName(int32_t index)
{
    if (index >= 0 && index < count && names[index] != nullptr) Names().Insert(names[index], index);
}

void SpriteTable::RemoveName(int32_t index)
{
    if (index < 0 || index >= count || names[index] == nullptr || nameMap == nullptr) return;
    const int slot = nameMap->FindIndex(names[index]);
    // Only this slot's own entry goes: another sprite may carry the same name.
    if (slot >= 0 && nameMap->At(slot).value == index) nameMap->DeleteAt(slot);
}

void Sprite_ClearTable() { g_SpriteTable.Reset(); }

void Sprite_FreeAll() { g_SpriteTable.Reset(); }

// Takes ownership of sprite in every case: it is stored, or deleted when the index is refused or
// the table cannot grow. The slot's former sprite is deleted, so the pointer passed must not be
// the one already there. Null empties the slot.
void Sprite_Set(int32_t index, CSprite* sprite)
{
    // 0x7FFFFFFF is refused because index + 1 would overflow.
    if (index < 0 || index == 0x7FFFFFFF || !GrowTo(index + 1)) {
        delete sprite;
        return;
    }
    SpriteTable& t = g_SpriteTable;
    delete t.sprites[index];
    t.sprites[index] = sprite;
    if (sprite != nullptr) {
        sprite->m_Index = index;
        // The name is borrowed from the slot, and is null for a slot that was never named.
        sprite->m_pName = t.names[index];
    }
}

// A null name, a missing map and an unknown name all give -1.
int Sprite_FindByName(const char* name)
{
    if (name == nullptr || g_SpriteTable.nameMap == nullptr) return -1;
    const int32_t* index = g_SpriteTable.nameMap->Find(name);
    return index != nullptr ? *index : -1;
}

// Runs after loading. Empty slots, left by zero offsets in the chunk or by growth, are skipped.
void Sprite_InitTextures()
{
    const SpriteTable& t = g_SpriteTable;
    for (int32_t i = 0; i < t.count; ++i) {
        if (t.sprites[i] == nullptr) continue;
        t.sprites[i]->InitTexture();
        t.sprites[i]->BuildTexturePageEntries();
    }
}

// Reads a count and that many file offsets, in two passes: the first checks, the second builds. A
// failure in the first pass leaves the previous table as it was; a later one leaves an empty
// table.
bool Sprite_Load(const ChunkBody& body)
{
    uint32_t n;
    // The count is read first, so length - 4 is evaluated only once those 4 bytes are known to
    // exist. A body of 20 bytes can hold (20 - 4) / 4 = 4 offsets.
    if (!body.U32(0, &n) || n > (body.length - 4) / 4) return Damaged("sprite count");
    // Each slot's offset is checked before anything is made, so that a
    // damaged chunk leaves no half-filled table behind.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset;
        // The count check has put each of these words inside the body, so the result needs no
        // test.
        body.U32(4 + 4 * i, &offset);
        if (offset != 0 && !GameFile_Has(offset, kEntryHead)) return Damaged("sprite offset");
    }
    Sprite_ClearTable();
    if (n > 0 && !GrowTo(static_cast<int32_t>(n))) return Damaged("sprite count");
    SpriteTable& t = g_SpriteTable;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset;
        body.U32(4 + 4 * i, &offset);
        // A zero offset is an empty slot. It still uses up its index, so the sprites after it keep
        // theirs.
        if (offset == 0) continue;
        auto* sprite = new CSprite();
        if (!sprite->LoadFromData(offset, static_cast<uint64_t>(body.fileOffset) + body.length)) {
            delete sprite;
            Sprite_ClearTable();
            return false;
        }
        // Masks of a sprite without width or height take no bytes, so their
        // count is bounded by the chunk itself: no more masks than it has
        // bytes, whatever the sprite's size.
        if (static_cast<uint32_t>(sprite->m_StoredMaskCount) > body.length) {
            delete sprite;
            Sprite_ClearTable();
            return Damaged("sprite mask count");
        }
        const char* name;
        uint32_t nameOffset;
        // LoadFromData has already found the entry's head inside the file, so its first word can
        // be read without a test.
        GameFile_U32(offset, &nameOffset);
        if (!GameFile_String(nameOffset, &name)) {
            delete sprite;
            Sprite_ClearTable();
            return Damaged("sprite name");
        }
        MemoryManager::Free(t.names[i]);
        t.names[i] = CopyText(name);
        // A failed copy does not fail the load: the sprite stays in the table but cannot be found
        // by name.
        if (t.names[i] != nullptr) Names().Insert(t.names[i], static_cast<int32_t>(i));
        // From here the table owns the sprite. The failing paths above delete it themselves, and
        // Sprite_ClearTable takes care of those stored earlier.
        t.sprites[i] = sprite;
        sprite->m_Index = static_cast<int32_t>(i);
        sprite->m_pName = t.names[i];
    }
    return true;
}

// Parses one entry: the fixed head, an optional extension, then a body that depends on the kind.
// dataEnd is a file offset that limits the vector shapes, or 0 for no limit but the file's end. On
// failure the sprite may be half filled and should be deleted by the caller.
bool CSprite::LoadFromData(uint32_t entryOffset, uint64_t dataEnd)
{
    Clear();
    const uint64_t e = entryOffset;
    if (!GameFile_Has(e, kEntryHead)) return Damaged("sprite entry");
    int32_t f[15];
    // Field k lies at byte 4 + 4k, behind the name offset: the width at 4, the frame count f[13]
    // at 56.
    for (int k = 0; k < 15; ++k) ReadI32(e + 4 + 4ull * k, &f[k]);
    m_Width = f[0];
    m_Height = f[1];
    m_BBoxLeft = f[2];
    m_BBoxRight = f[3];
    m_BBoxBottom = f[4];
    m_BBoxTop = f[5];
    m_Transparent = f[6] != 0;
    m_Smooth = f[7] != 0;
    m_Preload = f[8] != 0;
    m_BBoxMode = f[9];
    // One stored choice becomes two flags, so at most one of them is set.
    m_Precise = f[10] == 1;
    m_RotatedBounds = f[10] == 2;
    m_XOrigin = f[11];
    m_YOrigin = f[12];
    int32_t frames = f[13];
    if (m_Width < 0 || m_Height < 0 || m_Width > kMaxSide || m_Height > kMaxSide) return Damaged("sprite size");
    if (frames < -1) return Damaged("sprite frame count");

    const bool newFormat = g_GameHeader.newFormat;
    uint64_t pos = e + kEntryHead;
    m_Kind = SPRITE_KIND_BITMAP;
    // A frame count of -1 announces an extension with the kind at its second word. It takes 8
    // bytes, or 16 in the new format, which adds the playback speed and its type.
    if (frames == -1) {
        int32_t kind = 0;
        if (!GameFile_Has(pos, newFormat ? 16 : 8)) return Damaged("sprite entry");
        ReadI32(pos + 4, &kind);
        m_Kind = kind;
        if (newFormat) {
            uint32_t speed;
            GameFile_U32(pos + 8, &speed);
            std::memcpy(&m_PlaybackSpeed, &speed, 4);
            ReadI32(pos + 12, &m_PlaybackSpeedType);
        }
        pos += newFormat ? 16 : 8;
        frames = 0;
    }

    if (m_Kind == SPRITE_KIND_BITMAP) {
        if (newFormat && frames == 0) {
            if (!ReadI32(pos, &frames) || frames < 0) return Damaged("sprite frame count");
            pos += 4;
        }
        // The list of offsets and the mask count behind it are checked together: 3 frames need 4 x
        // 3 + 4 = 16 bytes. frames cannot be negative here, so the cast is exact.
        if (!GameFile_Has(pos, 4ull * static_cast<uint32_t>(frames) + 4)) return Damaged("sprite frame count");
        m_ppEntries = static_cast<TPageEntry**>(
            MemoryManager::AllocCleared(sizeof(TPageEntry*) * (static_cast<uint64_t>(frames) + 1), true));
        if (m_ppEntries == nullptr) return Damaged("sprite frame count");
        for (int32_t i = 0; i < frames; ++i) {
            uint32_t at = 0;
            GameFile_U32(pos + 4ull * static_cast<uint32_t>(i), &at);
            // The array was cleared, so a frame without a region keeps a null pointer, and readers
            // have to test for it.
            if (at == 0) continue;
            // Regions are read in place as 16-bit fields.
            if ((at & 1) != 0 || !GameFile_Has(at, kPageEntrySize)) return Damaged("sprite frame entry");
            m_ppEntries[i] = reinterpret_cast<TPageEntry*>(g_GameFile.image.get() + at);
        }
        m_NumFrames = frames;
        pos += 4ull * static_cast<uint32_t>(frames);
        int32_t masks = 0;
        ReadI32(pos, &masks);
        pos += 4;
        if (masks < 0) return Damaged("sprite mask count");
        // Masks hold one bit a pixel, with each row filled up to whole bytes: 2 masks of 10 x 4
        // pixels take 2 x 4 x 2 = 16 bytes.
        const uint64_t bytes = static_cast<uint64_t>(masks) * static_cast<uint64_t>(m_Height) *
                               ((static_cast<uint64_t>(m_Width) + 7) / 8);
        if (!GameFile_Has(pos, bytes)) return Damaged("sprite masks");
        m_StoredMaskCount = masks;
        // The bits stay packed in the image until ExpandStoredMasks needs them.
        m_pStoredMaskBits = masks >= 1 ? g_GameFile.image.get() + pos : nullptr;
        if (masks >= 1) m_SeparateMasks = masks == frames;
        // The box stays as stored: the frames of a sprite of the game data
        // lie on texture pages, not in memory, to be measured again.
        ComputeCullRadius();
        return true;
    }

    if (m_Kind == SPRITE_KIND_VECTOR) {
        int32_t version;
        if (!ReadI32(pos, &version)) return Damaged("sprite vector data");
        pos += 4;
        // From version 8 on, a counted list of page regions stands before the shapes; earlier data
        // begins with the shapes at once.
        if (version >= 8) {
            int32_t count;
            if (!ReadI32(pos, &count) || count < 0 || !GameFile_Has(pos + 4, 4ull * static_cast<uint32_t>(count)))
                return Damaged("sprite vector data");
            pos += 4;
            m_NumVectorEntries = count;
            m_ppEntries = static_cast<TPageEntry**>(
                MemoryManager::AllocCleared(sizeof(TPageEntry*) * (static_cast<uint64_t>(count) + 1), true));
            if (m_ppEntries == nullptr) return Damaged("sprite vector data");
            for (int32_t i = 0; i < count; ++i) {
                uint32_t at;
                GameFile_U32(pos + 4ull * static_cast<uint32_t>(i), &at);
                if (at == 0) continue;
                if ((at & 1) != 0 || !GameFile_Has(at, kPageEntrySize)) return Damaged("sprite frame entry");
                m_ppEntries[i] = reinterpret_cast<TPageEntry*>(g_GameFile.image.get() + at);
            }
            pos += 4ull * static_cast<uint32_t>(count);
        }
        m_VectorData = 1;
        // The shapes have no length of their own: the chunk's end bounds them.
        const uint64_t end = dataEnd != 0 ? std::min<uint64_t>(dataEnd, g_GameFile.size) : g_GameFile.size;
        // pos is compared first, because end - pos would wrap to a huge length if pos lay beyond
        // the end.
        if (pos > end ||
            !LoadVectorData(g_GameFile.image.get() + pos, end - pos, m_XOrigin, m_YOrigin))
            return Damaged("sprite vector data");
        return true;
    }

    if (m_Kind == SPRITE_KIND_SKELETON) {
        int32_t words[6];
        if (!GameFile_Has(pos, 24)) return Damaged("sprite skeleton data");
        for (int k = 0; k < 6; ++k) ReadI32(pos + 4ull * k, &words[k]);
        const int32_t json = words[1], atlas = words[2], image = words[3];
        // The signs are tested before the casts, since a negative length widened to uint64_t would
        // spoil the sum.
        if (json < 0 || atlas < 0 || image < 0 ||
            !GameFile_Has(pos + 24, static_cast<uint64_t>(json) + static_cast<uint64_t>(atlas) + static_cast<uint64_t>(image)))
            return Damaged("sprite skeleton data");
        // The texts are unscrambled in place in the loaded image, which the
        // runner owns for as long as the sprite lives.
        m_pSkeleton = new CSkeletonSprite();
        // The address passed is that of the six words, not of the blocks 24 bytes further on.
        m_pSkeleton->LoadFromData(g_GameFile.image.get() + pos, json, atlas, image, words[4], words[5]);
        m_NumFrames = SPRITE_SKELETON_FRAMES;
        ComputeCullRadius();
        return true;
    }
    // Another kind: its head is kept, it has no frames.
    ComputeCullRadius();
    return true;
}
