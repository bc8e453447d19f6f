// The textures of the vector sprites' gradient and bitmap fills. The fill
// records come from sprite data, so every size and length is checked against
// the bytes given before a pixel is read.

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/foundation/byte_stream.h"
#include "runner/foundation/memory_manager.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/textures.h"
#include "runner/assets/sprite.h"

namespace {

// The pixels (width x height words) as a texture; -1 when none was made.
int32_t MakeTexture(const uint32_t* pixels, int32_t width, int32_t height)
{
    // A byte count of 0 is taken as a refused size. The upper bound keeps the cast to int32_t
    // exact: at 4 bytes a pixel, 32768 x 16384 would be 2^31 and is turned away.
    const uint64_t bytes = Image_PixelBytes(width, height);
    if (pixels == nullptr || bytes == 0 || bytes > INT32_MAX) return -1;
    return Texture_CreateFromRGBA(width, height, reinterpret_cast<const uint8_t*>(pixels), static_cast<int32_t>(bytes));
}

// A decoded block (RGBA, width x height x 4) as words; empty when null.
std::vector<uint32_t> TakeBlock(uint8_t* block, int32_t width, int32_t height, bool png)
{
    std::vector<uint32_t> words;
    if (block == nullptr) return words;
    // The product is taken in size_t, so two large sides cannot overflow int32_t. The copy trusts
    // width and height to be the ones the decoder wrote for this block.
    words.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::memcpy(words.data(), block, words.size() * 4);
    // The block must go back the way it came: PNG blocks through PNG_FreeDecoder, JPEG and GIF
    // blocks through MemoryManager.
    if (png) PNG_FreeDecoder(block);
    else MemoryManager::Free(block);
    return words;
}

// Decodes a JPEG whose tables may be kept apart from its image data. Both are then joined in a
// temporary buffer, tables first, because the image data refers back to them. The result is empty
// on failure.
std::vector<uint32_t> DecodeJpeg(const uint8_t* data, int32_t length, const uint8_t* tables, int32_t tablesLength,
                                 int32_t* width, int32_t* height)
{
    if (data == nullptr || length <= 0) return {};
    if (tables != nullptr && tablesLength > 0) {
        std::vector<uint8_t> joined(tables, tables + tablesLength);
        joined.insert(joined.end(), data, data + length);
        // The decoder takes a signed 32-bit length, so a longer sum is refused instead of cut.
        if (joined.size() > INT32_MAX) return {};
        uint8_t* block = JPEG_Decode(joined.data(), static_cast<int32_t>(joined.size()), width, height);
        return TakeBlock(block, *width, *height, false);
    }
    uint8_t* block = JPEG_Decode(data, length, width, height);
    return TakeBlock(block, *width, *height, false);
}

// The zlib-packed alpha bytes become the alpha of each pixel in order.
void ApplyPackedAlpha(std::vector<uint32_t>& pixels, const uint8_t* alpha, int32_t alphaLength)
{
    if (alpha == nullptr || alphaLength <= 0 || pixels.empty()) return;
    CStream packed;
    // The stream handed to ZDecompressStream opens with the packed length, followed by the packed
    // bytes. Position returns to 0 so that reading starts at the length.
    packed.WriteInteger(alphaLength);
    packed.WriteBuffer(alpha, alphaLength);
    packed.size = packed.position;
    packed.position = 0;
    CStream* inflated = ZDecompressStream(&packed);
    if (inflated == nullptr) return;
    // The shorter side wins: with 100 pixels and 60 alpha bytes, the last 40 pixels keep their
    // decoded alpha.
    const int64_t n = std::min<int64_t>(inflated->size, static_cast<int64_t>(pixels.size()));
    for (int64_t i = 0; i < n; ++i)
        pixels[size_t(i)] = (pixels[size_t(i)] & 0x00FFFFFFu) | static_cast<uint32_t>(inflated->data[i]) << 24;
    CStream::Delete(inflated);
}

} // namespace

// Samples the gradient into a 256 x 1 strip for kind 0 or a 64 x 64 square for kind 1. Another
// kind leaves the fill unchanged.
void Gradient_CreateTexture(GradientFill* gradient)
{
    if (gradient == nullptr) return;
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    if (gradient->kind == 0) {
        width = 256;
        height = 1;
        for (int32_t i = 0; i < 256; ++i) pixels.push_back(Gradient_ColourAt(gradient, i));
    } else if (gradient->kind == 1) {
        width = height = 64;
        for (int32_t r = 0; r < 64; ++r)
            for (int32_t c = 0; c < 64; ++c) {
                // The distance from cell (31, 31) is scaled so that 31 cells make 255. Cell (62,
                // 31) asks for position 255, while the corner (63, 63) has d = 45.25 and asks for
                // 372.
                const double d = std::sqrt(static_cast<double>((c - 31) * (c - 31) + (r - 31) * (r - 31)));
                pixels.push_back(Gradient_ColourAt(gradient, static_cast<int32_t>(d / 31.0 * 255.0)));
            }
    } else {
        return;
    }
    gradient->textureId = MakeTexture(pixels.data(), width, height);
    gradient->texture = Texture_Valid(gradient->textureId) ? Texture_Get(gradient->textureId) : nullptr;
}

// Unpacks one bitmap record to RGBA words by its type, then uploads them. Types 0 to 4 take their
// size from the decoder, which replaces the one passed in. Refused data leaves pixels empty, and
// the fill is then not touched.
void BitmapFill_CreateTexture(BitmapFill* fill, int32_t type, int32_t width, int32_t height, const uint8_t* data,
                              int32_t length, const uint8_t* alpha, int32_t alphaLength, const uint32_t* palette,
                              int32_t paletteCount, const uint8_t* tables, int32_t tablesLength)
{
    if (fill == nullptr || type < 0 || type > 9) return;
    std::vector<uint32_t> pixels;
    switch (type) {
    case 0:
    case 1:
    case 2:
        pixels = DecodeJpeg(data, length, type == 0 ? tables : nullptr, type == 0 ? tablesLength : 0, &width,
                            &height);
        if (type == 2) ApplyPackedAlpha(pixels, alpha, alphaLength);
        break;
    case 3:
    case 4: {
        if (data == nullptr || length <= 0) break;
        uint8_t* block = type == 3 ? PNG_Decode(data, length, &width, &height, false)
                                   : GIF_Decode(data, length, &width, &height);
        pixels = TakeBlock(block, width, height, type == 3);
        break;
    }
    case 5:
    case 8: {
        // One index byte a pixel, rows padded to a multiple of 4 bytes.
        if (data == nullptr || width <= 0 || height <= 0 || Image_PixelBytes(width, height) == 0) break;
        // A width of 5 gives (5 + 3) & ~3 = 8, so pixel (2, 1) is read at byte 10.
        const int64_t stride = (static_cast<int64_t>(width) + 3) & ~int64_t{3};
        if (length < 0 || stride * height > length) break;
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t index = data[y * stride + x];
                // An index beyond the palette, or a missing palette, gives 0, a fully transparent
                // pixel.
                pixels[static_cast<size_t>(y) * width + x] =
                    palette != nullptr && index < paletteCount ? palette[index] : 0u;
            }
        break;
    }
    default: {  // 6, 7 and 9: 32-bit pixels as they are
        const uint64_t bytes = Image_PixelBytes(width, height);
        // The sign of length is tested before the cast, which would turn -1 into a huge size and
        // let the copy run past the data.
        if (data == nullptr || bytes == 0 || length < 0 || bytes > static_cast<uint64_t>(length)) break;
        pixels.resize(bytes / 4);
        std::memcpy(pixels.data(), data, bytes);
        break;
    }
    }
    if (pixels.empty()) return;
    fill->textureId = MakeTexture(pixels.data(), width, height);
    fill->texture = Texture_Valid(fill->textureId) ? Texture_Get(fill->textureId) : nullptr;
    // The size is stored even when the upload gave no valid texture, so it does not prove that one
    // exists.
    fill->width = width;
    fill->height = height;
}
