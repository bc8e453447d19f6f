/*
 * Holds images as 32-bit words with alpha in the top byte and turns bitmaps, solid colours and
 * gradients into that form and back. The factories hand back an object in every case; failure
 * shows as an image that is not valid, so callers test the image and not the pointer. Images read
 * from a bitmap can then lose their background colour, which clears alpha, spreads edge colours
 * into the cleared pixels and, if asked, softens the edge, in that order. Pixel memory comes from
 * MemoryManager and is released before an image is allocated or assigned anew.
 */
#include "runner/graphics/bitmap32.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/saturate.h"
#include "runner/graphics/bitmap.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kColourBits = 0x00FFFFFFu;
// Equal to 32 in the alpha byte, so subtracting it leaves the colour bits alone.
constexpr uint32_t kAlphaStep = 0x20000000u;  // 32 steps of alpha

// True only for alpha 0, since any higher alpha makes the word at least 0x01000000.
bool Transparent(uint32_t word) { return word < 0x01000000u; }

// A colour argument as pixel bits: its high byte in bits 0-7.
uint32_t ColourToPixel(int32_t colour)
{
    const auto c = static_cast<uint32_t>(colour);
    return c & 0xFFFFFFu;
}

} // namespace

int32_t Colour_Lerp(int32_t a, int32_t b, double t)
{
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double ca = static_cast<double>(static_cast<uint32_t>(a) >> shift & 0xFFu);
        const double cb = static_cast<double>(static_cast<uint32_t>(b) >> shift & 0xFFu);
        const double v = std::nearbyint(ca * (1.0 - t) + cb * t);
        result |= (static_cast<uint32_t>(SaturateToInt64(v)) & 0xFFu) << shift;
    }
    return static_cast<int32_t>(result);
}

CBitmap32::~CBitmap32()
{
    Free();
}

// Resets the validity and size along with the pixels, so a step that fails after this leaves a
// consistent, invalid image.
void CBitmap32::Free()
{
    MemoryManager::Free(m_Pixels);
    m_Pixels = nullptr;
    m_Valid = false;
    m_Width = m_Height = m_ByteCount = 0;
}

// A width or height of 0 succeeds with a valid image whose pixel pointer is null, so validity
// alone does not mean there are pixels. New pixels are zero, which is transparent black.
bool CBitmap32::Allocate(int32_t width, int32_t height)
{
    Free();
    if (width < 0 || height < 0) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    // The byte count is kept in a signed 32-bit field, so larger images are refused.
    if (bytes > INT32_MAX) return false;
    if (bytes > 0) {
        m_Pixels = static_cast<uint32_t*>(MemoryManager::AllocCleared(bytes, true));
        if (m_Pixels == nullptr) return false;
    }
    m_Valid = true;
    m_Width = width;
    m_Height = height;
    m_ByteCount = static_cast<int32_t>(bytes);
    return true;
}

std::unique_ptr<CBitmap32> CBitmap32::ConstructFilled(int32_t width, int32_t height, int32_t colour)
{
    auto image = std::make_unique<CBitmap32>();
    // Sizes below 1 are raised to 1; if the memory is refused, the image goes back invalid.
    if (!image->Allocate(std::max(1, width), std::max(1, height))) return image;
    const uint32_t word = kOpaque | ColourToPixel(colour);
    std::fill_n(image->m_Pixels, static_cast<size_t>(image->m_Width) * static_cast<size_t>(image->m_Height), word);
    return image;
}

// Paints into a 24-bit bitmap and converts it, which is what makes the pixels opaque. The bitmap
// starts zeroed, so a kind outside 0 to 5 gives a black image, as does a size below 1, where the
// painting loops do not run.
std::unique_ptr<CBitmap32> CBitmap32::ConstructGradient(int32_t width, int32_t height, int32_t colour1,
                                                        int32_t colour2, int32_t kind)
{
    auto image = std::make_unique<CBitmap32>();
    std::unique_ptr<TBitmap> bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(ePixelFormat_24);
    bitmap->SetWidth(std::max(1, width));
    bitmap->SetHeight(std::max(1, height));
    uint8_t* rows = nullptr;
    uint32_t stride = 0;
    void* token = bitmap->GetScanLine(0, &rows, &stride);
    if (token == nullptr) return image;

    const double W = width, H = height;
    // The colour's low byte goes first, and the conversion reads that byte back into bits 0-7, so
    // a gradient places its channels as a solid fill does.
    auto paint = [&](int32_t x, int32_t y, int32_t colour) {
        uint8_t* p = rows + static_cast<uint64_t>(y) * stride + static_cast<uint64_t>(x) * 3;
        const auto c = static_cast<uint32_t>(colour);
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
    };
    if (kind == 3) {
        // Corners outside the largest ellipse keep this first colour.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) paint(x, y, colour1);
        // Rings from the rim inwards, each painting over the last.
        const double e = std::min(W, H) * 0.5;
        // For 8 x 8, e is 4 and the rings blend at 0, 0.25, 0.5 and 0.75. As j stays below e, both
        // half axes stay above 0 and the divisions below are sound.
        for (int32_t j = 0; j < e; ++j) {
            const int32_t ring = Colour_Lerp(colour1, colour2, j / e);
            const double a = W * 0.5 - j, b = H * 0.5 - j;
            for (int32_t y = j; y < height - j; ++y) {
                for (int32_t x = j; x < width - j; ++x) {
                    const double dx = x - W * 0.5, dy = y - H * 0.5;
                    if (dx * dx / (a * a) + dy * dy / (b * b) <= 1.0) paint(x, y, ring);
                }
            }
        }
    } else if (kind >= 0 && kind <= 5) {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const double X = x, Y = y;
                double t = 0.0;
                switch (kind) {
                // Across 4 columns t runs 0, 0.25, 0.5, 0.75, so the second colour itself is not
                // reached.
                case 0: t = X / W; break;
                case 1: t = Y / H; break;
                // Grows with the distance to the nearest edge, giving nested rectangles: in an 8 x
                // 8 image the rim has t = 0 and the middle pixels 3 / 4 = 0.75. Kinds 4 and 5 do
                // the same with columns only and rows only.
                case 2: t = std::min(std::min(X, W - 1 - X), std::min(Y, H - 1 - Y)) / (std::min(W, H) * 0.5); break;
                case 4: t = std::min(X, W - 1 - X) / (W * 0.5); break;
                default: t = std::min(Y, H - 1 - Y) / (H * 0.5); break;
                }
                paint(x, y, Colour_Lerp(colour1, colour2, t));
            }
        }
    }
    bitmap->ReleaseScanLine(token);
    std::unique_ptr<CBitmap32> painted = ConstructFromAnyBitmap(bitmap.get(), false, false);
    image->Assign(painted.get());
    return image;
}

// Cuts a block of columns that starts at the source's top row. The slice must lie wholly inside
// the source; it is refused, not clipped, when it does not.
std::unique_ptr<CBitmap32> CBitmap32::ConstructSlice(const CBitmap32* source, int32_t left, int32_t width,
                                                     int32_t height)
{
    auto image = std::make_unique<CBitmap32>();
    if (source == nullptr || !source->m_Valid || left < 0 || width < 0 || height < 0) return image;
    // Widened before adding, since left + width could overflow 32 bits.
    if (static_cast<int64_t>(left) + width > source->m_Width || height > source->m_Height) return image;
    if (!image->Allocate(width, height)) return image;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(image->m_Pixels + static_cast<size_t>(y) * width,
                    source->m_Pixels + static_cast<size_t>(y) * source->m_Width + left,
                    static_cast<size_t>(width) * 4);
    return image;
}

// A null source gives an invalid image, because Assign frees and then stops.
std::unique_ptr<CBitmap32> CBitmap32::CopyConstruct(const CBitmap32* source)
{
    auto image = std::make_unique<CBitmap32>();
    image->Assign(source);
    return image;
}

// Keeping alpha demands a 32-bit bitmap: a 24-bit one yields an invalid image on that path,
// although the other path accepts it.
std::unique_ptr<CBitmap32> CBitmap32::ConstructFromBitmap(IBitmap* bitmap, bool removeBack, bool smooth,
                                                          bool keepAlpha)
{
    return keepAlpha ? ConstructFromBitmap32(bitmap, removeBack, smooth)
                     : ConstructFromAnyBitmap(bitmap, removeBack, smooth);
}

std::unique_ptr<CBitmap32> CBitmap32::ConstructFromBitmap32(IBitmap* bitmap, bool removeBack, bool smooth)
{
    auto image = std::make_unique<CBitmap32>();
    if (bitmap == nullptr || bitmap->GetPixelFormat() != ePixelFormat_32) return image;
    if (!image->Allocate(bitmap->GetWidth(), bitmap->GetHeight())) return image;
    uint8_t* rows = nullptr;
    uint32_t stride = 0;
    void* token = bitmap->GetScanLine(0, &rows, &stride);
    if (token == nullptr) {
        // Without this the image would stay valid and show blank pixels for a bitmap that could
        // not be read.
        image->Free();
        return image;
    }
    const size_t rowBytes = static_cast<size_t>(image->m_Width) * 4;
    // Copied row by row because the bitmap's stride is its own; the bytes go over unchanged, alpha
    // included.
    for (int32_t y = 0; y < image->m_Height; ++y)
        std::memcpy(image->m_Pixels + static_cast<size_t>(y) * image->m_Width, rows + static_cast<uint64_t>(y) * stride,
                    rowBytes);
    bitmap->ReleaseScanLine(token);
    image->AfterRead(removeBack, smooth);
    return image;
}

// Reads 24-bit and 32-bit bitmaps and refuses other formats. The fourth byte of a 32-bit pixel is
// skipped and alpha set to 255.
std::unique_ptr<CBitmap32> CBitmap32::ConstructFromAnyBitmap(IBitmap* bitmap, bool removeBack, bool smooth)
{
    auto image = std::make_unique<CBitmap32>();
    if (bitmap == nullptr) return image;
    const int32_t format = bitmap->GetPixelFormat();
    if (format != ePixelFormat_24 && format != ePixelFormat_32) return image;
    if (!image->Allocate(bitmap->GetWidth(), bitmap->GetHeight())) return image;
    uint8_t* rows = nullptr;
    uint32_t stride = 0;
    void* token = bitmap->GetScanLine(0, &rows, &stride);
    if (token == nullptr) {
        image->Free();
        return image;
    }
    const uint32_t step = format == ePixelFormat_24 ? 3 : 4;
    for (int32_t y = 0; y < image->m_Height; ++y) {
        const uint8_t* row = rows + static_cast<uint64_t>(y) * stride;
        uint32_t* out = image->m_Pixels + static_cast<size_t>(y) * image->m_Width;
        for (int32_t x = 0; x < image->m_Width; ++x) {
            const uint8_t* p = row + static_cast<size_t>(x) * step;
            out[x] = kOpaque | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
        }
    }
    bitmap->ReleaseScanLine(token);
    image->AfterRead(removeBack, smooth);
    return image;
}

// Smoothing depends on removing the background: asking for it alone changes nothing.
void CBitmap32::AfterRead(bool removeBack, bool smooth)
{
    if (!removeBack) return;
    RemoveBack();
    if (smooth) Smooth();
}

// Takes a deep copy. The size and validity are set only after the memory is had, so a refused
// allocation leaves this image invalid.
void CBitmap32::Assign(const CBitmap32* source)
{
    Free();
    if (source == nullptr) return;
    if (source->m_Valid && source->m_ByteCount > 0) {
        m_Pixels = static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<uint64_t>(source->m_ByteCount), false));
        if (m_Pixels == nullptr) return;
        std::memcpy(m_Pixels, source->m_Pixels, static_cast<size_t>(source->m_ByteCount));
    }
    m_Valid = source->m_Valid;
    m_Width = source->m_Width;
    m_Height = source->m_Height;
    m_ByteCount = source->m_ByteCount;
}

// The key colour is that of the bottom-left pixel, since row 0 is the top. Every pixel of that
// colour becomes transparent wherever it lies, not just those joined to the corner, and alpha
// plays no part in the comparison.
void CBitmap32::RemoveBack()
{
    if (IsEmpty()) return;
    const uint32_t key = m_Pixels[static_cast<size_t>(m_Height - 1) * m_Width] & kColourBits;
    const size_t count = static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height);
    for (size_t i = 0; i < count; ++i)
        if ((m_Pixels[i] & kColourBits) == key) m_Pixels[i] &= kColourBits;
    BleedEdges();
}

// Gives a transparent pixel the colour of its first non-transparent neighbour, trying left, right,
// above, then below. This replaces the key colour along the edge, where filtered drawing would
// otherwise blend it in.
void CBitmap32::BleedEdges()
{
    if (IsEmpty()) return;
    const int32_t w = m_Width, h = m_Height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = m_Pixels[static_cast<size_t>(y) * w + x];
            if (!Transparent(p)) continue;
            const uint32_t* from = nullptr;
            if (x > 0 && !Transparent((&p)[-1])) from = &p - 1;
            else if (x + 1 < w && !Transparent((&p)[1])) from = &p + 1;
            else if (y > 0 && !Transparent(*(&p - w))) from = &p - w;
            else if (y + 1 < h && !Transparent(*(&p + w))) from = &p + w;
            // Alpha stays 0, so a pixel filled here still counts as transparent for the next one.
            // That keeps the spread to one pixel even though the pass works in place.
            if (from != nullptr) p = (p & ~kColourBits) | (*from & kColourBits);
        }
    }
}

// Each transparent pixel takes 32 off the alpha of its neighbours in the surrounding 3 x 3, so a
// pixel loses more the more transparent ones it touches. Along a straight edge an opaque pixel
// touches three and drops from 255 to 159.
void CBitmap32::Smooth()
{
    if (IsEmpty()) return;
    const int32_t w = m_Width, h = m_Height;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if ((m_Pixels[static_cast<size_t>(y) * w + x] >> 24) != 0) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny) {
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                    uint32_t& q = m_Pixels[static_cast<size_t>(ny) * w + nx];
                    // Alpha below 32 is left alone, which avoids a wrap. An opaque pixel therefore
                    // stops at 31 after seven steps and never becomes transparent itself during
                    // the scan.
                    if (q >= kAlphaStep) q -= kAlphaStep;
                }
            }
        }
    }
}

// Uses the other image's brightness as a mask and can only lower alpha. Just the area the two
// images share is changed, and the other image's own alpha is ignored.
void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other)
{
    if (IsEmpty() || other == nullptr || other->IsEmpty()) return;
    const int32_t rows = std::min(m_Height, other->m_Height);
    const int32_t cols = std::min(m_Width, other->m_Width);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < cols; ++x) {
            const uint32_t o = other->m_Pixels[static_cast<size_t>(y) * other->m_Width + x];
            // A mask pixel with channels 255, 0 and 0 gives 85: an alpha of 255 drops to 85, while
            // one of 40 stays.
            const uint32_t v = ((o & 0xFFu) + (o >> 8 & 0xFFu) + (o >> 16 & 0xFFu)) / 3;
            uint32_t& p = m_Pixels[static_cast<size_t>(y) * m_Width + x];
            const uint32_t alpha = std::min(p >> 24, v);
            p = (p & kColourBits) | alpha << 24;
        }
    }
}

// Nearest-pixel scaling without blending. A size below 1, one too large or a refused allocation
// leaves the image as it was, because the old pixels are freed only once the new ones are
// complete.
void CBitmap32::Resize(int32_t newWidth, int32_t newHeight)
{
    if (!m_Valid || (newWidth == m_Width && newHeight == m_Height)) return;
    if (newWidth < 1 || newHeight < 1) return;
    const uint64_t bytes = static_cast<uint64_t>(newWidth) * static_cast<uint64_t>(newHeight) * 4;
    if (bytes > INT32_MAX) return;
    auto* pixels = static_cast<uint32_t*>(MemoryManager::AllocCleared(bytes, true));
    if (pixels == nullptr) return;
    for (int32_t y = 0; y < newHeight; ++y) {
        const int64_t sy = static_cast<int64_t>(y) * m_Height / newHeight;
        for (int32_t x = 0; x < newWidth; ++x) {
            // Rounds down: shrinking 4 columns to 2 takes columns 0 and 2, and growing 2 to 4
            // takes 0, 0, 1, 1. The product is done in 64 bits so that it cannot overflow.
            const int64_t sx = static_cast<int64_t>(x) * m_Width / newWidth;
            if (sx < m_Width && sy < m_Height)
                pixels[static_cast<size_t>(y) * newWidth + x] = m_Pixels[sy * m_Width + sx];
        }
    }
    MemoryManager::Free(m_Pixels);
    m_Pixels = pixels;
    m_Width = newWidth;
    m_Height = newHeight;
    m_ByteCount = static_cast<int32_t>(bytes);
}

// Returns left, top, right and bottom, with the last two inclusive, in a MemoryManager block that
// passes to the caller. Any alpha above 0 counts. An empty image gives four zeros, and a refused
// allocation gives null.
int32_t* CBitmap32::GetOpaqueBounds() const
{
    auto* r = static_cast<int32_t*>(MemoryManager::AllocCleared(4 * sizeof(int32_t), true));
    if (r == nullptr || IsEmpty()) return r;
    // Starts inside out so that the first pixel found sets all four. If none is found these values
    // remain: 3, 2, 0, 0 for a fully transparent 4 x 3 image, so right below left means nothing
    // was there.
    r[0] = m_Width - 1;
    r[1] = m_Height - 1;
    r[2] = 0;
    r[3] = 0;
    for (int32_t y = 0; y < m_Height; ++y) {
        for (int32_t x = 0; x < m_Width; ++x) {
            if ((m_Pixels[static_cast<size_t>(y) * m_Width + x] >> 24) == 0) continue;
            r[0] = std::min(r[0], x);
            r[2] = std::max(r[2], x);
            r[1] = std::min(r[1], y);
            r[3] = std::max(r[3], y);
        }
    }
    return r;
}

// The way back to a bitmap, with alpha kept as the fourth byte, so ConstructFromBitmap32 can
// restore the same pixels. Unlike the factories above, it returns null on failure.
std::unique_ptr<TBitmap> CBitmap32::ToTBitmap() const
{
    if (!m_Valid) return nullptr;
    std::unique_ptr<TBitmap> bitmap = TBitmap_Create();
    // Format and size come before GetScanLine, which allocates from them.
    bitmap->SetPixelFormat(ePixelFormat_32);
    bitmap->SetWidth(m_Width);
    bitmap->SetHeight(m_Height);
    uint8_t* rows = nullptr;
    uint32_t stride = 0;
    void* token = bitmap->GetScanLine(0, &rows, &stride);
    if (token == nullptr) return nullptr;
    for (int32_t y = 0; y < m_Height; ++y) {
        uint8_t* row = rows + static_cast<uint64_t>(y) * stride;
        const uint32_t* in = m_Pixels + static_cast<size_t>(y) * m_Width;
        for (int32_t x = 0; x < m_Width; ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(in[x]);
            row[x * 4 + 1] = static_cast<uint8_t>(in[x] >> 8);
            row[x * 4 + 2] = static_cast<uint8_t>(in[x] >> 16);
            row[x * 4 + 3] = static_cast<uint8_t>(in[x] >> 24);
        }
    }
    bitmap->ReleaseScanLine(token);
    return bitmap;
}
