/*
 * Keeps an image in one heap block, a 52-byte header followed by its rows, and lets other code
 * reach the pixels through a row pointer and a stride. The block is made on the first row request,
 * copied from another bitmap, taken over ready-made, or read from a bitmap file. Width, height and
 * pixel format fix the stride and the block's size, so they have to be set before rows are first
 * asked for. Loading a file checks the header first, then packs the rows, puts the top row first
 * and expands 8-bit indices, each step relying on the one before.
 */
#include "runner/graphics/bitmap.h"

#include <climits>
#include <cstring>
#include <utility>

#include "runner/foundation/byte_stream.h"
#include "runner/foundation/memory_manager.h"

namespace {

// Built byte by byte, so it needs no alignment and gives the same value on either byte order. Each
// byte is widened first because a byte of 128 or more shifted left by 24 would not fit a signed
// int.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void WriteU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The stride without the 32-bit wrap, for the size checks.
uint64_t Stride64(int32_t width, uint32_t format)
{
    if (width <= 0) return 0;
    const uint64_t w = static_cast<uint64_t>(width);
    switch (format) {
    case ePixelFormat_1: return w / 8;
    case ePixelFormat_4: return w / 2;
    case ePixelFormat_8: return w;
    // A 15-bit pixel occupies two bytes, just like a 16-bit one.
    case ePixelFormat_15:
    case ePixelFormat_16: return 2 * w;
    case ePixelFormat_24: return 3 * w;
    default: return 4 * w;
    }
}


// Block offsets of the header fields (a file's offsets less the tag).
constexpr uint32_t kOffPixels = 8;
constexpr uint32_t kOffInfoSize = 12;
constexpr uint32_t kOffWidth = 16;
constexpr uint32_t kOffHeight = 20;
constexpr uint32_t kOffPlanes = 24;
constexpr uint32_t kOffBits = 26;
constexpr uint32_t kOffCompression = 28;
constexpr uint32_t kOffColoursUsed = 44;

// Compression values whose rows are stored as they are.
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;

// What a file's header says of its rows, once checked against its bytes.
struct FileLayout {
    uint64_t pixelOffset = 0;  // in the block
    int32_t width = 0;
    int32_t height = 0;        // rows, positive
    bool topDown = false;
    uint32_t format = ePixelFormat_32;
    uint64_t stride = 0;       // unpadded, as the bitmap keeps its rows
    uint64_t fileStride = 0;   // as the file stores them, padded to 4 bytes
    uint32_t paletteEntries = 0;
};

// Checks a file's header (block = the file without its tag) before any row
// is touched; false when the file cannot be read safely.
bool CheckFileHeader(const uint8_t* block, uint64_t blockSize, FileLayout* out)
{
    // The header fields read below all lie within the first 52 bytes, so this one test covers
    // them.
    if (blockSize < kBitmap_HeaderBytes) return false;
    const uint32_t infoSize = ReadU32(block + kOffInfoSize);
    const uint32_t bits = ReadU16(block + kOffBits);
    const uint32_t compression = ReadU32(block + kOffCompression);
    const int32_t width = ReadI32(block + kOffWidth);
    const int32_t height = ReadI32(block + kOffHeight);
    // INT32_MIN is refused because negating it for a top-down file would overflow.
    if (infoSize < 40 || width <= 0 || height == 0 || height == INT32_MIN) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    // Run-length and embedded encodings are not read; bit-field masks are
    // only meaningful (and the rows plain) at 16 and 32 bits.
    if (compression != kCompressionNone &&
        !(compression == kCompressionBitFields && (bits == 16 || bits == 32)))
        return false;
    const uint32_t fileOffset = ReadU32(block + kOffPixels);
    // The file's offset counts the two tag bytes, so 54 is the smallest value that keeps the
    // pixels clear of the header; in the block the same pixels start at 52.
    if (fileOffset < 2 + kBitmap_HeaderBytes) return false;

    FileLayout l;
    l.pixelOffset = fileOffset - 2u;
    l.width = width;
    l.height = height < 0 ? -height : height;
    l.topDown = height < 0;
    l.format = Bitmap_FormatOfBits(bits);
    l.stride = Stride64(width, l.format);
    // Padding must be worked out from the bits actually stored, which are 16 for a 15-bit pixel.
    const uint64_t storedBits = bits == 15 ? 16 : bits;
    // Rounds a row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes in the file against 15 kept.
    l.fileStride = (static_cast<uint64_t>(width) * storedBits + 31) / 32 * 4;
    // Every row's kept bytes lie in the block (the last row may lack its
    // padding).
    const uint64_t end = l.pixelOffset + l.fileStride * static_cast<uint64_t>(l.height - 1) + l.stride;
    // The sum is done in 64 bits and cannot wrap even at the largest width and height, so a huge
    // claimed size fails here.
    if (end > blockSize) return false;
    if (l.format == ePixelFormat_8) {
        const uint32_t used = ReadU32(block + kOffColoursUsed);
        // A count of 0 means the full 256 colours, and larger counts are cut to 256 because an
        // index is one byte. A full palette therefore needs a block of at least 52 + 1024 = 1076
        // bytes.
        l.paletteEntries = used == 0 || used > 256 ? 256 : used;
        if (kBitmap_HeaderBytes + uint64_t{l.paletteEntries} * 4 > blockSize) return false;
        // The 32-bit copy's block must fit its 32-bit size.
        if (static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height) * 4 + kBitmap_HeaderBytes > INT32_MAX)
            return false;
    }
    *out = l;
    // The caller's layout is written only on success.
    return true;
}

} // namespace

// Unlisted bit counts fall through to the 32-bit format, so the file check keeps a list of its own
// and refuses them before converting.
uint32_t Bitmap_FormatOfBits(uint32_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return ePixelFormat_1;
    case 4: return ePixelFormat_4;
    case 8: return ePixelFormat_8;
    case 15: return ePixelFormat_15;
    case 16: return ePixelFormat_16;
    case 24: return ePixelFormat_24;
    default: return ePixelFormat_32;
    }
}


// The result is cut to 32 bits, so at four bytes per pixel a width of 2^30 wraps to 0. GetScanLine
// sizes its block with the uncut value and refuses such a bitmap once it has a row.
uint32_t Bitmap_Stride(int32_t width, uint32_t format)
{
    return static_cast<uint32_t>(Stride64(width, format));
}

std::unique_ptr<TBitmap> TBitmap_Create()
{
    return std::make_unique<TBitmap>();
}

bool Bitmap_WriteRows(TBitmap* bitmap, const uint8_t* pixels)
{
    uint8_t* rows = nullptr;
    uint32_t stride = 0;
    void* token = bitmap->GetScanLine(0, &rows, &stride);
    // A width of 0 gives a stride of 0 and counts as failure, while a height of 0 with a real
    // width succeeds and copies nothing.
    if (token == nullptr || rows == nullptr || stride == 0) return false;
    const size_t width = static_cast<size_t>(bitmap->GetWidth()) * 4;
    // Source rows lie width x 4 bytes apart and destination rows one stride apart; the bitmap has
    // to be in the 32-bit format for a row to hold what is copied.
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
        std::memcpy(rows + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y) * width, width);
    bitmap->ReleaseScanLine(token);
    return true;
}

TBitmap::~TBitmap()
{
    FreeBlock();
    ++m_ChangeCount;
}

// Drops the storage only. Size, format and stride stay, so a later GetScanLine can allocate a
// fresh cleared block from them.
void TBitmap::FreeBlock()
{
    MemoryManager::Free(m_Block);
    m_Block = nullptr;
    m_Pixels = nullptr;
    m_BlockSize = 0;
}

// Changes the description but never the block, which is neither resized nor moved. The three
// setters each recompute the stride, so their order among themselves does not matter, only that
// they come before the first GetScanLine.
void TBitmap::SetWidth(int32_t width)
{
    m_Width = width;
    m_Stride = Bitmap_Stride(m_Width, m_PixelFormat);
    ++m_ChangeCount;
}

void TBitmap::SetHeight(int32_t height)
{
    m_Height = height;
    m_Stride = Bitmap_Stride(m_Width, m_PixelFormat);
    ++m_ChangeCount;
}

void TBitmap::SetPixelFormat(int32_t format)
{
    m_PixelFormat = static_cast<uint32_t>(format);
    m_Stride = Bitmap_Stride(m_Width, m_PixelFormat);
    ++m_ChangeCount;
}

// Allocates on first use and afterwards hands out the same block. The token is the start of the
// pixels whatever row was asked for, and the row is not checked against the height.
void* TBitmap::GetScanLine(int32_t row, uint8_t** rowPointer, uint32_t* stride)
{
    if (m_Block == nullptr) {
        const uint64_t rows = m_Height > 0 ? static_cast<uint64_t>(m_Height) : 0;
        // A 10 x 10 bitmap of 32 bits takes 40 x 10 + 52 = 452 bytes; a height of 0 or less leaves
        // just the header, which still gives a token that is not null.
        const uint64_t size = Stride64(m_Width, m_PixelFormat) * rows + kBitmap_HeaderBytes;
        if (size > INT32_MAX) return nullptr;
        m_Block = static_cast<uint8_t*>(MemoryManager::AllocCleared(size, true));
        if (m_Block == nullptr) return nullptr;
        WriteU32(m_Block + kOffPixels, kBitmap_HeaderBytes);
        m_Pixels = m_Block + kBitmap_HeaderBytes;
        m_BlockSize = static_cast<uint32_t>(size);
    }
    if (rowPointer != nullptr) *rowPointer = m_Pixels + static_cast<int64_t>(row) * m_Stride;
    if (stride != nullptr) *stride = m_Stride;
    return m_Pixels;
}

void TBitmap::FreeData()
{
    FreeBlock();
    ++m_ChangeCount;
}

void TBitmap::ReadHeader()
{
    m_Pixels = m_Block + ReadU32(m_Block + kOffPixels) - 2;
    m_Width = ReadI32(m_Block + kOffWidth);
    m_Height = ReadI32(m_Block + kOffHeight);
    m_PixelFormat = Bitmap_FormatOfBits(ReadU16(m_Block + kOffBits));
    m_Stride = Bitmap_Stride(m_Width, m_PixelFormat);
}

// A deep copy when the source is a TBitmap with a block. From any other source only the width and
// height come over, and this bitmap is left without pixels.
void TBitmap::Assign(IBitmap* source)
{
    FreeBlock();
    ++m_ChangeCount;
    if (source == nullptr) return;
    m_Width = source->GetWidth();
    m_Height = source->GetHeight();
    auto* other = dynamic_cast<TBitmap*>(source);
    if (other == nullptr || other->m_Block == nullptr) return;
    m_Block = static_cast<uint8_t*>(MemoryManager::Alloc(other->m_BlockSize, false));
    if (m_Block == nullptr) return;
    std::memcpy(m_Block, other->m_Block, other->m_BlockSize);
    m_BlockSize = other->m_BlockSize;
    // The copy keeps the source's layout: the runner's own blocks (pixels at
    // 52, header sizes left 0) and files whose rows were repacked or turned
    // over do not say it in their header.
    m_Pixels = m_Block + (other->m_Pixels - other->m_Block);
    m_PixelFormat = other->m_PixelFormat;
    m_Stride = other->m_Stride;
}

// The bitmap owns the block from here on and frees it through MemoryManager. The pixels are taken
// to be 32-bit with unpadded rows; the header's bit count is not consulted.
void TBitmap::AttachData(void* block, uint32_t size)
{
    FreeBlock();
    m_Block = static_cast<uint8_t*>(block);
    m_BlockSize = size;
    // A block too small for a header is still kept, so that it gets freed, but the bitmap reads as
    // 0 x 0.
    if (m_Block == nullptr || size < kBitmap_HeaderBytes) {
        m_Pixels = m_Block;
        m_Width = m_Height = 0;
        m_Stride = 0;
        return;
    }
    // Here the offset counts from the block's start, without the 2 that a file's offset has to
    // lose for its tag.
    const uint32_t offset = ReadU32(m_Block + kOffPixels);
    m_Pixels = m_Block + (offset <= size ? offset : kBitmap_HeaderBytes);
    m_Width = ReadI32(m_Block + kOffWidth);
    m_Height = ReadI32(m_Block + kOffHeight);
    m_Stride = m_Width > 0 ? static_cast<uint32_t>(m_Width) * 4 : 0;
    m_PixelFormat = ePixelFormat_32;
}

// The old block goes before the stream is examined, so a failed load leaves no pixels behind.
void TBitmap::LoadFromStream(CStream* stream)
{
    FreeBlock();
    if (stream == nullptr || stream->data == nullptr) return;
    const int64_t size = stream->size;
    int64_t& position = stream->position;
    if (position < 0 || position >= size) return;
    const int64_t tagBytes = size - position < 2 ? size - position : 2;
    // The tag's bytes "B" (0x42) and "M" (0x4D) read as 0x4D42 with the low byte first.
    const bool tagged = tagBytes == 2 && ReadU16(stream->data + position) == 0x4D42;
    position += tagBytes;
    if (!tagged || size - 2 > INT32_MAX) return;

    // The block is the whole stream without its first two bytes.
    const uint8_t* file = stream->data + 2;
    const uint64_t blockSize = static_cast<uint64_t>(size - 2);
    // A tagged stream counts as fully read even when its header is then refused.
    position = size;
    FileLayout l;
    if (!CheckFileHeader(file, blockSize, &l)) return;
    m_Block = static_cast<uint8_t*>(MemoryManager::AllocCleared(static_cast<uint64_t>(size), true));
    if (m_Block == nullptr) return;
    std::memcpy(m_Block, file, blockSize);
    m_BlockSize = static_cast<uint32_t>(blockSize);
    m_Pixels = m_Block + l.pixelOffset;
    m_Width = l.width;
    m_Height = l.height;
    m_PixelFormat = l.format;
    m_Stride = static_cast<uint32_t>(l.stride);

    // Rows padded to four bytes move up into the unpadded stride.
    if (l.fileStride != l.stride)
        for (int32_t row = 1; row < m_Height; ++row)
            std::memmove(m_Pixels + row * l.stride, m_Pixels + row * l.fileStride, l.stride);

    // A file stores its bottom row first unless its height is negative.
    if (!l.topDown) {
        // Swaps rows from both ends towards the middle: with 5 rows, 0 with 4 and 1 with 3, while
        // row 2 stays where it is.
        for (int32_t i = 0; i < m_Height - 1 - i; ++i) {
            uint8_t* a = m_Pixels + static_cast<uint64_t>(i) * m_Stride;
            uint8_t* b = m_Pixels + static_cast<uint64_t>(m_Height - 1 - i) * m_Stride;
            for (uint32_t k = 0; k < m_Stride; ++k) std::swap(a[k], b[k]);
        }
    }

    // Only 8-bit images go on to be expanded; other formats keep the pixels they have now.
    if (m_PixelFormat != ePixelFormat_8) return;
    const uint64_t count = static_cast<uint64_t>(m_Width) * static_cast<uint64_t>(m_Height);
    const uint64_t newSize = count * 4 + kBitmap_HeaderBytes;
    // Each index grows into four bytes, so the result needs a second block, and the old one must
    // live until its indices and palette have been read.
    auto* converted = static_cast<uint8_t*>(MemoryManager::AllocCleared(newSize, true));
    if (converted == nullptr) {
        // Without room for the 32-bit copy the indices are dropped too, so no 8-bit bitmap is ever
        // left by a load.
        FreeBlock();
        return;
    }
    std::memcpy(converted, m_Block, kBitmap_HeaderBytes);
    // The copied header still describes the file, so its bit count and pixel offset are rewritten
    // to match the new block.
    WriteU16(converted + kOffBits, 32);
    WriteU32(converted + kOffPixels, kBitmap_HeaderBytes);
    const uint8_t* palette = m_Block + kBitmap_HeaderBytes;
    uint8_t* out = converted + kBitmap_HeaderBytes;
    for (uint64_t i = 0; i < count; ++i) {
        // One running index is enough because the rows are already packed, with a stride equal to
        // the width.
        const uint8_t index = m_Pixels[i];
        // An index past the file's palette is opaque black.
        if (index < l.paletteEntries) std::memcpy(out + i * 4, palette + index * 4u, 3);
        out[i * 4 + 3] = 255;
    }
    MemoryManager::Free(m_Block);
    m_Block = converted;
    m_Pixels = converted + kBitmap_HeaderBytes;
    m_PixelFormat = ePixelFormat_32;
    m_Stride = static_cast<uint32_t>(m_Width) * 4;
    m_BlockSize = static_cast<uint32_t>(newSize);
}

// Any refused argument leaves the frame count at 0, which is how failure shows. An image of 23170
// x 23170 still fits the 32-bit limit and 23171 x 23171 does not. Null pixels are accepted only
// for an image of no area.
BitmapLoader::BitmapLoader(const void* pixels, int32_t width, int32_t height)
{
    if (width < 0 || height < 0) return;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (bytes + kBitmap_HeaderBytes > INT32_MAX || (bytes > 0 && pixels == nullptr)) return;
    m_Pixels = static_cast<const uint8_t*>(pixels);
    m_Width = width;
    m_Height = height;
    m_BlockSize = static_cast<uint32_t>(bytes + kBitmap_HeaderBytes);
    m_FrameCount = 1;
}

BitmapLoader::~BitmapLoader() = default;

// Builds a complete block, header and pixels, and gives it to a new bitmap, so the caller may
// change or keep the frame without touching the loader's source pixels.
std::unique_ptr<IBitmap> BitmapLoader::GetFrame(int32_t index)
{
    if (index < 0 || index >= m_FrameCount) return nullptr;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(m_BlockSize, false));
    if (block == nullptr) return nullptr;
    // The block comes uncleared, so the header is zeroed here; the pixel copy then covers all the
    // rest.
    std::memset(block, 0, kBitmap_HeaderBytes);
    WriteU32(block + kOffPixels, kBitmap_HeaderBytes);
    WriteU32(block + kOffInfoSize, 40);
    WriteU32(block + kOffWidth, static_cast<uint32_t>(m_Width));
    WriteU32(block + kOffHeight, static_cast<uint32_t>(m_Height));
    WriteU16(block + kOffPlanes, 1);
    WriteU16(block + kOffBits, 32);
    WriteU32(block + kOffCompression, 0);
    // Skipped for an image of no area, whose source pointer may be null.
    if (m_BlockSize > kBitmap_HeaderBytes) std::memcpy(block + kBitmap_HeaderBytes, m_Pixels, m_BlockSize - kBitmap_HeaderBytes);
    std::unique_ptr<TBitmap> frame = TBitmap_Create();
    frame->AttachData(block, m_BlockSize);
    return frame;
}
