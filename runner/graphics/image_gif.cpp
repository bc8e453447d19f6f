// GIF decoding over giflib: the first image of the file, read record by
// record so that its size is checked against the screen before any pixel is
// stored. Later frames are ignored.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/image_decode.h"

namespace {

// The canvas is the file's screen, whatever its image holds: 35 bytes may
// ask for 8192 x 8192 pixels. Compressed pixels cost some bits each, and a
// code of up to 12 bits stands for at most 4096 of them, so no GIF makes
// more than about 2,700 pixels per byte of itself: the canvas may have
// 4,096 pixels per byte of the file, and never less than a million, so that
// a small image on a larger screen still decodes.
constexpr uint64_t kPixelsPerByte = 4096;
constexpr uint64_t kPixelsAtLeast = uint64_t{1} << 20;

struct GifSource {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
};

// Copies what is left of the request; a short count at the end of the data
// makes the library fail the read.
int ReadData(GifFileType* gif, GifByteType* out, int length)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    if (length <= 0) return 0;
    const int n = std::min(length, src->size - src->position);
    std::memcpy(out, src->data + src->position, static_cast<size_t>(n));
    src->position += n;
    return n;
}

struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser()
    {
        int error = 0;
        if (gif != nullptr) DGifCloseFile(gif, &error);
    }
};

// Skips an extension's remaining sub-blocks; false on a read failure.
bool SkipSubBlocks(GifFileType* gif, GifByteType* block)
{
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    return true;
}

} // namespace

uint8_t* GIF_Decode(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    GifSource source{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GifCloser file{DGifOpen(&source, ReadData, &error)};
    GifFileType* gif = file.gif;
    if (gif == nullptr) return nullptr;
    const int32_t sw = gif->SWidth, sh = gif->SHeight;
    const uint64_t bytes = Image_PixelBytes(sw, sh);
    if (bytes == 0) return nullptr;
    if (bytes / 4 > std::max(kPixelsAtLeast, static_cast<uint64_t>(size) * kPixelsPerByte)) {
        DebugConsole->Output("GIF_Decode :: a screen of %d x %d is too large for a file of %d bytes\n", sw, sh, size);
        return nullptr;
    }

    // Graphic control blocks before the first image name its transparent
    // index (the last one wins).
    int transparent = -1;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    for (;;) {
        if (DGifGetRecordType(gif, &record) != GIF_OK) return nullptr;
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        if (record == TERMINATE_RECORD_TYPE) return nullptr;  // no image
        if (record != EXTENSION_RECORD_TYPE) return nullptr;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return nullptr;
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4) {
            if ((block[1] & 1) != 0) transparent = block[4];
        }
        if (!SkipSubBlocks(gif, block)) return nullptr;
    }
    if (DGifGetImageDesc(gif) != GIF_OK) return nullptr;

    const GifImageDesc& image = gif->Image;
    const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    const int colours = map != nullptr && map->Colors != nullptr ? map->ColorCount : 0;
    const int32_t iw = image.Width, ih = image.Height, left = image.Left, top = image.Top;
    if (iw < 0 || ih < 0) return nullptr;

    // The canvas is cleared only once every line has been read: a damaged
    // file gives up before the bulk of a large canvas is touched.
    auto* canvas = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, false));
    if (canvas == nullptr) return nullptr;
    std::vector<GifPixelType> line(static_cast<size_t>(std::max(iw, 1)));
    static constexpr int kPassStart[4] = {0, 4, 2, 1};
    static constexpr int kPassStep[4] = {8, 8, 4, 2};
    const int passes = image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = image.Interlace ? kPassStart[pass] : 0;
        const int step = image.Interlace ? kPassStep[pass] : 1;
        for (int32_t y = start; y < ih; y += step) {
            if (DGifGetLine(gif, line.data(), iw) != GIF_OK) {
                MemoryManager::Free(canvas);
                return nullptr;
            }
            const int64_t cy = static_cast<int64_t>(top) + y;
            if (cy < 0 || cy >= sh) continue;
            for (int32_t x = 0; x < iw; ++x) {
                const int64_t cx = static_cast<int64_t>(left) + x;
                if (cx < 0 || cx >= sw) continue;
                uint8_t* p = canvas + (cy * sw + cx) * 4;
                const int index = line[static_cast<size_t>(x)];
                if (index >= colours) {
                    std::memset(p, 0, 4);
                    continue;
                }
                const GifColorType& c = map->Colors[index];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
                p[3] = index == transparent ? 0 : 255;
            }
        }
    }
    // Outside the image the canvas is transparent.
    const int64_t x0 = std::clamp<int64_t>(left, 0, sw), x1 = std::clamp<int64_t>(int64_t{left} + iw, x0, sw);
    const int64_t y0 = std::clamp<int64_t>(top, 0, sh), y1 = std::clamp<int64_t>(int64_t{top} + ih, y0, sh);
    for (int64_t y = 0; y < sh; ++y) {
        uint8_t* row = canvas + y * sw * 4;
        if (y < y0 || y >= y1 || x0 == x1) {
            std::memset(row, 0, static_cast<size_t>(sw) * 4);
            continue;
        }
        std::memset(row, 0, static_cast<size_t>(x0) * 4);
        std::memset(row + x1 * 4, 0, static_cast<size_t>(sw - x1) * 4);
    }
    if (width != nullptr) *width = sw;
    if (height != nullptr) *height = sh;
    return canvas;
}
