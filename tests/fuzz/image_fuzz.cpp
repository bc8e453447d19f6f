// Feeds arbitrary bytes to the three image decoders and the bitmap file
// reader, then takes what they give through the 32-bit image operations.
// Damaged images must give no pixels without reading outside the bytes
// (libFuzzer hands each input over in a block of exactly its size).

#include <cstddef>
#include <cstdint>

#include "runner/foundation/byte_stream.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/bitmap.h"
#include "runner/graphics/bitmap32.h"
#include "runner/graphics/image_decode.h"

namespace {

// Checks the decoded size and touches the first and last pixel.
void Touch(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (pixels == nullptr) return;
    if (width < 1 || height < 1) __builtin_trap();
    volatile uint8_t sink = pixels[0];
    sink = sink + pixels[static_cast<size_t>(width) * static_cast<size_t>(height) * 4 - 1];
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24)) return 0;
    const auto n = static_cast<int32_t>(size);
    int32_t w = -1, h = -1;

    // Images of up to 64 MiB: larger ones cost time, not coverage.
    g_ImageDecode.maxPixelBytes = uint64_t{1} << 26;
    // The reduction runs on every other input.
    g_ImageDecode.textureGlobalScale = (size & 1) != 0 ? 2 : 1;
    const uint8_t* png = PNG_Decode(data, n, &w, &h, true);
    Touch(png, w, h);
    PNG_FreeDecoder(png);
    PNG_GetSize(data, n, &w, &h);

    uint8_t* jpeg = JPEG_Decode(data, n, &w, &h);
    Touch(jpeg, w, h);
    MemoryManager::Free(jpeg);

    uint8_t* gif = GIF_Decode(data, n, &w, &h);
    Touch(gif, w, h);
    MemoryManager::Free(gif);

    // The header readers that loaders consult before decoding.
    JPEG_ReadSize(data, n, &w, &h);
    GIF_ReadSize(data, n, &w, &h);
    PNG_ReadSize(data, n, &w, &h);

    CStream stream;
    stream.external = true;
    stream.data = const_cast<uint8_t*>(data);
    stream.size = static_cast<int64_t>(size);
    TBitmap bitmap;
    bitmap.LoadFromStream(&stream);
    stream.data = nullptr;
    if (bitmap.Block() != nullptr && static_cast<int64_t>(bitmap.GetWidth()) * bitmap.GetHeight() <= (1 << 20)) {
        std::unique_ptr<CBitmap32> image = CBitmap32::ConstructFromBitmap(&bitmap, true, true, (size & 2) != 0);
        int32_t* bounds = image->GetOpaqueBounds();
        MemoryManager::Free(bounds);
        std::unique_ptr<TBitmap> back = image->ToTBitmap();
        TBitmap copy;
        copy.Assign(&bitmap);
    }
    g_ImageDecode.Reset();
    return 0;
}
