/*
 * Manages what a sprite owns and derives from its frames: textures, page entries, bounding box,
 * cull radius and collision masks, with two numeric helpers for wrapping and gradient colours. For
 * a sprite with its own bitmaps, textures are made first and page entries second, because the
 * entries copy the texture ids. Sprites of the game data use entries that point into the loaded
 * file, so those are neither rebuilt nor freed one by one. Counts and arrays must change together,
 * since the release loops rely on the counts.
 */
#include "runner/assets/sprite.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite_vector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/texture_handles.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"

CSprite::CSprite() = default;

CSprite::~CSprite() { Clear(); }

// Releases everything and puts the fields back to an empty 1 by 1 bitmap sprite, so the object can
// be filled again. The counts are zeroed only after the loops that need them.
void CSprite::Clear()
{
    // Tested before m_Kind is reset below; after that the vector data would no longer be
    // recognised.
    if (m_Kind == SPRITE_KIND_VECTOR) FreeVectorData();
    if (m_pSkeleton != nullptr) {
        m_pSkeleton->Free();
        delete m_pSkeleton;
    }
    m_pSkeleton = nullptr;

    if (m_OwnEntries && m_ppEntries != nullptr) {
        for (int32_t i = 0; i < m_OwnEntryCount; ++i) TextureHandle_FreeEntry(m_ppEntries[i]);
        MemoryManager::Free(m_ppEntries);
    } else {
        // Entries of the game data point into the loaded file; only the
        // array is the sprite's.
        MemoryManager::Free(m_ppEntries);
    }
    m_ppEntries = nullptr;
    m_OwnEntries = 0;
    m_NumVectorEntries = 0;

    for (int32_t i = 0; i < m_NumBitmaps && m_ppBitmaps != nullptr; ++i) delete m_ppBitmaps[i];
    MemoryManager::Free(m_ppBitmaps);
    m_ppBitmaps = nullptr;
    // Needs both the id array and m_NumTextures, so it runs before the array is freed and the
    // count cleared.
    FreeTextures();
    MemoryManager::Free(m_pTextures);
    m_pTextures = nullptr;

    m_NumBitmaps = 0;
    m_NumFrames = 0;
    m_NumTextures = 0;
    FreeMasks();
    m_StoredMaskCount = 0;
    m_pStoredMaskBits = nullptr;
    m_pName = nullptr;
    m_Index = 0;
    m_Kind = SPRITE_KIND_BITMAP;
    m_Width = 1;
    m_Height = 1;
    m_XOrigin = m_YOrigin = 0;
    m_BBoxLeft = m_BBoxTop = m_BBoxRight = m_BBoxBottom = 0;
    m_BBoxMode = 0;
    m_CullRadius = 0;
    m_Transparent = 1;
    m_Smooth = 0;
    m_Preload = 1;
    m_Precise = 1;
}

// The radius is the distance from the origin to the farthest corner of the frame, rounded up. A 64
// by 32 sprite with its origin at 32, 16 has four sums of 1280, whose root 35.78 gives 36.
void CSprite::ComputeCullRadius()
{
    // Squares in wide integers (an origin far outside the frame must not
    // overflow), summed as floats.
    const int64_t w = m_Width, h = m_Height, ox = m_XOrigin, oy = m_YOrigin;
    const auto sq = [](int64_t v) { return static_cast<float>(v * v); };
    const float sums[4] = {sq(ox) + sq(oy), sq(w - ox) + sq(oy), sq(ox) + sq(h - oy), sq(w - ox) + sq(h - oy)};
    int32_t radius = 0;
    for (float s : sums) {
        const double r = std::ceil(std::sqrt(static_cast<double>(s)));
        // Clamped while still a double, because converting a value beyond the 32-bit range would
        // be undefined.
        radius = std::max(radius, static_cast<int32_t>(std::min(r, 2147483647.0)));
    }
    m_CullRadius = radius;
}

// The cull radius is refreshed in every mode. Mode 2 then keeps the box it has, mode 1 or an
// opaque sprite takes the whole frame, and other sprites get a box from their contents.
void CSprite::ComputeBoundingBox()
{
    ComputeCullRadius();
    if (m_BBoxMode == 2) return;
    if (m_NumFrames <= 0) {
        m_BBoxLeft = m_BBoxTop = m_BBoxRight = m_BBoxBottom = 0;
        return;
    }
    if (m_BBoxMode == 1 || !m_Transparent) {
        m_BBoxLeft = 0;
        m_BBoxTop = 0;
        // Edges are inclusive: a width of 64 gives a right edge of 63.
        m_BBoxRight = m_Width - 1;
        m_BBoxBottom = m_Height - 1;
        return;
    }
    // Vector sprites take the bounds of their shapes (one without shapes
    // keeps its box).
    if (m_Kind == SPRITE_KIND_VECTOR) {
        const auto* set = static_cast<const VectorFrameSet*>(m_pVectorFrames);
        if (set == nullptr) return;
        // Drops the fraction, so 12.9 becomes 12 and -3.5 becomes -3. Values outside the 32-bit
        // range become 0, and so does NaN, which fails both comparisons.
        const auto whole = [](float v) {
            return v > -2147483520.0f && v < 2147483520.0f ? static_cast<int32_t>(v) : 0;
        };
        m_BBoxLeft = whole(set->xmin);
        m_BBoxTop = whole(set->ymin);
        m_BBoxRight = whole(set->xmax);
        m_BBoxBottom = whole(set->ymax);
        return;
    }
    // The automatic box comes from the frames' images. A sprite of the game
    // data keeps its own: its frames lie on texture pages, not in memory,
    // and the box stored with it was made from them.
    if (m_Kind != SPRITE_KIND_BITMAP || m_NumBitmaps <= 0 || m_ppBitmaps == nullptr) return;
    // Starts inside out so that the first real bounds replace it, then grows to the union: columns
    // 4 to 20 and 2 to 15 give 2 to 20. If no frame yields bounds, these starting values become
    // the box.
    int32_t left = m_Width - 1, top = m_Height - 1, right = 0, bottom = 0;
    for (int32_t i = 0; i < m_NumBitmaps; ++i) {
        if (m_ppBitmaps[i] == nullptr) continue;
        int32_t* r = m_ppBitmaps[i]->GetOpaqueBounds();
        if (r == nullptr) continue;
        left = std::min(left, r[0]);
        top = std::min(top, r[1]);
        right = std::max(right, r[2]);
        bottom = std::max(bottom, r[3]);
        MemoryManager::Free(r);
    }
    m_BBoxLeft = left;
    m_BBoxTop = top;
    m_BBoxRight = right;
    m_BBoxBottom = bottom;
}

// Frees the textures but keeps the array and its count, with each slot at -1, so a repeated call
// finds no old ids.
void CSprite::FreeTextures()
{
    for (int32_t i = 0; i < m_NumTextures && m_pTextures != nullptr; ++i) {
        if (Texture_Valid(m_pTextures[i])) Texture_Free(m_pTextures[i]);
        m_pTextures[i] = -1;
    }
}

// Makes one texture per bitmap, replacing the previous ones. A sprite drawn from game data entries
// gets none.
void CSprite::InitTexture()
{
    // Comes first, while m_NumTextures still matches the old array.
    FreeTextures();
    if (UsesDataEntries()) return;
    MemoryManager::Free(m_pTextures);
    m_pTextures = nullptr;
    m_NumTextures = m_NumBitmaps;
    if (m_NumTextures <= 0) return;
    m_pTextures = static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * static_cast<uint64_t>(m_NumTextures), false));
    if (m_pTextures == nullptr) {
        // A count left above zero without an array would mislead code that trusts the count.
        m_NumTextures = 0;
        return;
    }
    // A frame without an image keeps -1.
    for (int32_t i = 0; i < m_NumTextures; ++i) {
        const CBitmap32* b = m_ppBitmaps != nullptr ? m_ppBitmaps[i] : nullptr;
        m_pTextures[i] = b != nullptr && b->IsValid()
                             ? Texture_CreateFromRGBA(b->GetWidth(), b->GetHeight(),
                                                      reinterpret_cast<const uint8_t*>(b->GetPixels()),
                                                      b->GetByteCount())
                             : -1;
    }
}

// Gives each bitmap an entry covering its whole image, with the offsets left at zero. Run
// InitTexture first: the ids are copied here, and an entry does not follow later changes to
// m_pTextures.
void CSprite::BuildTexturePageEntries()
{
    // Entries that are not the sprite's own belong to the loaded game data and stay as they are.
    if (m_ppEntries != nullptr && !m_OwnEntries) return;
    if (m_ppEntries != nullptr) {
        // Uses the old count, which must not be overwritten before this loop is done.
        for (int32_t i = 0; i < m_OwnEntryCount; ++i) TextureHandle_FreeEntry(m_ppEntries[i]);
        MemoryManager::Free(m_ppEntries);
        m_ppEntries = nullptr;
    }
    m_OwnEntryCount = m_NumBitmaps;
    m_OwnEntries = 1;
    if (m_NumBitmaps <= 0) return;
    m_ppEntries = static_cast<TPageEntry**>(
        MemoryManager::AllocCleared(sizeof(TPageEntry*) * static_cast<uint64_t>(m_NumBitmaps), true));
    // Entries that cannot be had stay missing: such frames draw nothing.
    if (m_ppEntries == nullptr) {
        m_OwnEntryCount = 0;
        return;
    }
    for (int32_t i = 0; i < m_NumBitmaps; ++i) {
        auto* e = static_cast<TPageEntry*>(MemoryManager::AllocCleared(sizeof(TPageEntry), true));
        // The array was cleared, so a skipped slot stays null; GetFrameBounds tests for that.
        if (e == nullptr) continue;
        const CBitmap32* b = m_ppBitmaps != nullptr ? m_ppBitmaps[i] : nullptr;
        const int32_t bw = b != nullptr ? b->GetWidth() : 0, bh = b != nullptr ? b->GetHeight() : 0;
        e->w = e->cropWidth = e->fullWidth = static_cast<int16_t>(bw);
        e->h = e->cropHeight = e->fullHeight = static_cast<int16_t>(bh);
        e->texture = static_cast<int16_t>(m_pTextures != nullptr && i < m_NumTextures ? m_pTextures[i] : -1);
        m_ppEntries[i] = e;
    }
}

// The result has two meanings: the address of a page entry for a sprite using game data entries,
// otherwise a texture id. -1 means there is nothing to draw with, which includes vector sprites.
intptr_t CSprite::GetTexture(int32_t frame) const
{
    if (m_Kind == SPRITE_KIND_VECTOR || m_NumFrames <= 0) return -1;
    const int32_t f = Wrap(frame, m_NumFrames);
    if (UsesDataEntries()) return reinterpret_cast<intptr_t>(m_ppEntries[f]);
    // There may be fewer textures than frames, so the wrapped frame is checked again.
    if (m_pTextures == nullptr || f >= m_NumTextures) return -1;
    return m_pTextures[f];
}

// Returns left, top, right and bottom in a new array that the caller frees. The four values stay
// zero for a frame out of range or without an image.
int32_t* CSprite::GetFrameBounds(int32_t frame) const
{
    auto* rect = static_cast<int32_t*>(MemoryManager::AllocCleared(sizeof(int32_t) * 4, true));
    if (frame < 0 || frame >= m_NumFrames) return rect;
    if (m_Kind == SPRITE_KIND_VECTOR) {
        const auto* set = static_cast<const VectorFrameSet*>(m_pVectorFrames);
        if (set == nullptr || frame >= set->numFrames) return rect;
        const float* box = set->frames[frame].box;  // xmin, xmax, ymin, ymax
        const auto whole = [](float v) {
            return v > -2147483520.0f && v < 2147483520.0f ? static_cast<int32_t>(v) : 0;
        };
        // The middle two change places: a box of 2, 30, 5, 40 becomes 2, 5, 30, 40.
        rect[0] = whole(box[0]);
        rect[1] = whole(box[2]);
        rect[2] = whole(box[1]);
        rect[3] = whole(box[3]);
        return rect;
    }
    // A sprite with bitmaps is answered here even when this frame's image is missing; it does not
    // go on to the page entries.
    if (m_NumBitmaps > 0 && m_ppBitmaps != nullptr && !UsesDataEntries()) {
        if (frame < m_NumBitmaps && m_ppBitmaps[frame] != nullptr) {
            int32_t* opaque = m_ppBitmaps[frame]->GetOpaqueBounds();
            if (opaque != nullptr) {
                for (int k = 0; k < 4; ++k) rect[k] = opaque[k];
                MemoryManager::Free(opaque);
            }
        }
        return rect;
    }
    // The array's length depends on its owner: m_OwnEntryCount for the sprite's own entries,
    // m_NumFrames for those of the game data.
    if (m_ppEntries != nullptr && frame < (m_OwnEntries ? m_OwnEntryCount : m_NumFrames) &&
        m_ppEntries[frame] != nullptr) {
        const TPageEntry* e = m_ppEntries[frame];
        rect[0] = e->xOffset;
        rect[1] = e->yOffset;
        rect[2] = e->xOffset + e->w;
        rect[3] = e->yOffset + e->h;
    }
    return rect;
}

// Expands each run list into one byte per pixel, 0 or 1. Null lists leave the present masks alone;
// any other call drops them first, even if the sprite is not precise and gets no new ones.
void CSprite::LoadRunLengthMasks(const uint8_t* const* runs, const int32_t* runCounts, int32_t count)
{
    if (runs == nullptr || runCounts == nullptr) return;
    FreeMasks();
    if (!m_Precise || count <= 0 || m_Width <= 0 || m_Height <= 0) return;
    const int64_t cells = static_cast<int64_t>(m_Width) * m_Height;
    // The cell count is stored in the 32-bit m_Size.
    if (cells > INT32_MAX) return;
    m_pMasks = static_cast<CMask*>(MemoryManager::AllocCleared(sizeof(CMask) * static_cast<uint64_t>(count), true));
    if (m_pMasks == nullptr) return;
    // Set before the cells are allocated, so that FreeMasks can clean up a half-filled array;
    // masks not reached yet hold null from the cleared allocation.
    m_NumMasks = count;
    for (int32_t i = 0; i < count; ++i) {
        CMask& m = m_pMasks[i];
        m.m_pCells = static_cast<uint8_t*>(MemoryManager::AllocCleared(static_cast<uint64_t>(cells), true));
        // Masks that cannot be had leave the sprite without them.
        if (m.m_pCells == nullptr) {
            FreeMasks();
            return;
        }
        m.m_Size = static_cast<int32_t>(cells);
        int64_t at = 0;
        for (int32_t k = 0; k < runCounts[i] && runs[i] != nullptr; ++k) {
            const uint8_t b = runs[i][k];
            // The top bit is the cell value and the low seven bits are the length less one: 0x83
            // writes four ones, 0x05 six zeros. Runs past the end are cut off, and cells no run
            // reaches stay 0.
            const int64_t n = (b & 0x7F) + 1;
            for (int64_t j = 0; j < n && at < cells; ++j) m.m_pCells[at++] = static_cast<uint8_t>(b >> 7);
        }
    }
    // Set last, so the flag is up only when every mask has its cells.
    m_MasksBuilt = 1;
}

// Frees the cells before the array that holds their pointers, then clears the count and the flag
// so the masks count as not built.
void CSprite::FreeMasks()
{
    for (int32_t i = 0; i < m_NumMasks && m_pMasks != nullptr; ++i) MemoryManager::Free(m_pMasks[i].m_pCells);
    MemoryManager::Free(m_pMasks);
    m_pMasks = nullptr;
    m_NumMasks = 0;
    m_MasksBuilt = 0;
}

// Brings a into the range from 0 up to period. Rounding down instead of towards zero makes
// negatives wrap upwards: with a period of 100, 250 gives 50 and -30 gives 70. A period of zero or
// less returns a unchanged.
float Sprite_WrapFloat(float a, float period)
{
    if (period <= 0.0f) return a;
    const float q = a / period;
    return (q - std::floor(q)) * period;
}

// Expects stops in rising order of ratio and blends the two around the given one. Outside the
// stops the nearest end colour is used, which also covers a gradient of one stop; a gradient
// without stops gives 0.
uint32_t Gradient_ColourAt(const GradientFill* gradient, int32_t ratio)
{
    if (gradient == nullptr || gradient->stopCount <= 0 || gradient->stops == nullptr) return 0;
    const GradientStop* stops = gradient->stops;
    const int32_t n = gradient->stopCount;
    ratio = std::clamp(ratio, 0, 255);
    if (ratio < stops[0].ratio) return stops[0].colour;
    int32_t i = 1;
    while (i < n && stops[i].ratio < ratio) ++i;
    if (i >= n) return stops[n - 1].colour;
    // Stops come from outside data and may lie anywhere in 32 bits: their
    // differences are taken in 64.
    const int64_t r0 = stops[i - 1].ratio, r1 = stops[i].ratio;
    const uint32_t c0 = stops[i - 1].colour, c1 = stops[i].colour;
    // A weight from 0 to 256, where 256 gives exactly the second colour. Stops with equal ratios
    // would divide by zero, so they take the first colour.
    const int64_t t = r0 == r1 ? 0 : ((ratio - r0) * 256) / (r1 - r0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t b0 = (c0 >> shift) & 0xFF, b1 = (c1 >> shift) & 0xFF;
        // Each of the four bytes is blended by itself. For ratio 51 between stops at 0 and 255, t
        // is 51, and bytes 100 and 200 give 39 + 80 = 119. Both divisions round down, so the
        // result can fall just below the exact 120.
        const int64_t v = (t * b1) / 256 + ((256 - t) * b0) / 256;
        out |= static_cast<uint32_t>(v & 0xFF) << shift;
    }
    return out;
}
