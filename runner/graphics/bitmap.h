#pragma once
// Images in memory as a bitmap file without its two-byte tag ("BM"): the
// abstract IBitmap, its one implementation TBitmap, and the loader interface
// through which decoded images reach the sprite and background loaders.
//
// Block layout (little-endian): 8 pixel offset, 12 info header size (40),
// 16 width, 20 height, 24 planes, 26 bits per pixel, 28 compression; the
// runner's own blocks keep their pixels at offset 52. Rows are stored without
// padding, row 0 at the top.

#include <cstdint>
#include <memory>

class CStream;

// Pixel formats by bits per pixel: 1, 4, 8, 15, 16, 24, anything else.
enum : int32_t {
    ePixelFormat_1 = 1,
    ePixelFormat_4 = 2,
    ePixelFormat_8 = 3,
    ePixelFormat_15 = 4,
    ePixelFormat_16 = 5,
    ePixelFormat_24 = 6,
    ePixelFormat_32 = 7,
};

// Where the runner's own blocks keep their pixels.
constexpr uint32_t kBitmap_HeaderBytes = 52;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() = 0;
    virtual void SetPixelFormat(int32_t format) = 0;
    virtual int32_t GetPixelFormat() = 0;
    // Row pointer and stride of a row (either out may be null); the token is
    // handed back to ReleaseScanLine. Null when no block can be had.
    virtual void* GetScanLine(int32_t row, uint8_t** rowPointer, uint32_t* stride) = 0;
    virtual void ReleaseScanLine(void* token) = 0;
    virtual void Assign(IBitmap* source) = 0;
    virtual void FreeData() = 0;
    virtual void* GetExtraData() = 0;
    // Takes a memory-manager block over without copying.
    virtual void AttachData(void* block, uint32_t size) = 0;
};

class TBitmap : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Reads a bitmap file from the stream's position. Files whose header,
    // pixel offset, rows or palette do not fit their bytes, compressed files
    // and unknown bit counts leave the bitmap without data. Rows padded to
    // four bytes are repacked, a negative height is rows stored top-down, and
    // 8-bit files become 32-bit (blue, green, red, 255).
    void LoadFromStream(CStream* stream) override;
    void SetWidth(int32_t width) override;
    int32_t GetWidth() override { return m_Width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() override { return m_Height; }
    void SetPixelFormat(int32_t format) override;
    int32_t GetPixelFormat() override { return static_cast<int32_t>(m_PixelFormat); }
    // An empty bitmap first gets a zero-filled block of stride x height + 52.
    void* GetScanLine(int32_t row, uint8_t** rowPointer, uint32_t* stride) override;
    void ReleaseScanLine(void*) override {}
    void Assign(IBitmap* source) override;
    void FreeData() override;
    void* GetExtraData() override { return m_ExtraData; }
    void AttachData(void* block, uint32_t size) override;

    const uint8_t* Block() const { return m_Block; }
    uint32_t BlockSize() const { return m_BlockSize; }
    uint32_t Stride() const { return m_Stride; }
    int32_t ChangeCount() const { return m_ChangeCount; }

private:
    // Pixels, format and stride from the block's header, as a file's.
    void ReadHeader();
    void FreeBlock();

    uint8_t* m_Block = nullptr;
    void* m_ExtraData = nullptr;
    uint8_t* m_Pixels = nullptr;
    uint32_t m_BlockSize = 0;
    uint32_t m_PixelFormat = ePixelFormat_32;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    uint32_t m_Stride = 0;
    int32_t m_ChangeCount = -1;
};

// A bitmap without data: format 7, 0 x 0.
std::unique_ptr<TBitmap> TBitmap_Create();

// Copies pixels of 4 bytes, rows packed without padding, into a 32-bit
// bitmap whose size is already set; false when it has no block to take them.
bool Bitmap_WriteRows(TBitmap* bitmap, const uint8_t* pixels);

// The pixel format of a bits-per-pixel value, and a format's row stride.
uint32_t Bitmap_FormatOfBits(uint32_t bitsPerPixel);
uint32_t Bitmap_Stride(int32_t width, uint32_t format);

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsMultiFrame() = 0;
    virtual int32_t GetFrameCount() = 0;
    // A new bitmap of the frame, or null for an index at or above the count.
    virtual std::unique_ptr<IBitmap> GetFrame(int32_t index) = 0;
};

// One 32-bit frame of RGBA pixels, handed out as fresh copies.
class BitmapLoader : public IBitmapLoader {
public:
    // The pixels (width x height x 4 bytes) are read as they are each time a
    // frame is handed out, and must outlive the loader: a decoded image is
    // not copied once more only to be copied again. A size whose block would
    // not fit 32 bits gives a loader without frames.
    BitmapLoader(const void* pixels, int32_t width, int32_t height);
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool IsMultiFrame() override { return false; }
    int32_t GetFrameCount() override { return m_FrameCount; }
    std::unique_ptr<IBitmap> GetFrame(int32_t index) override;

private:
    const uint8_t* m_Pixels = nullptr;  // not owned
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    uint32_t m_BlockSize = 0;  // of a frame handed out
    int32_t m_FrameCount = 0;
};
