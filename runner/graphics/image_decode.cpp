/*
 * Holds the size limits for decoded images and the header checks that let a loader judge an image
 * without decoding it. The GIF and PNG readers test the length and signature first and write the
 * size only on success, while Image_PixelBytes and Image_HeldBytesFit apply the limit in
 * g_ImageDecode. The box filter stands apart and works on pixels already decoded.
 */
#include "runner/graphics/image_decode.h"

#include <algorithm>
#include <climits>
#include <cstring>

uint64_t Image_PixelBytes(int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return 0;
    // The product cannot overflow: two sides of 2^31 - 1 give just under 2^64. With the default
    // limit 23170 x 23170 passes at 2,147,395,600 bytes, and 23171 x 23171 gives 0.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    return bytes > INT32_MAX || bytes > g_ImageDecode.maxPixelBytes ? 0 : bytes;
}

bool Image_HeldBytesFit(uint64_t bytes) { return bytes <= std::min<uint64_t>(INT32_MAX, g_ImageDecode.maxPixelBytes); }

namespace {

uint32_t BigEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

bool GIF_ReadSize(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    // The logical screen, which is the decoded canvas.
    const auto* b = static_cast<const uint8_t*>(data);
    if (b == nullptr || size < 10 || std::memcmp(b, "GIF8", 4) != 0) return false;
    *width = b[6] | b[7] << 8;
    *height = b[8] | b[9] << 8;
    return true;
}

bool PNG_ReadSize(const void* data, int32_t size, int32_t* width, int32_t* height)
{
    // The first chunk is the image header: length 13, "IHDR", then the
    // width and height as big-endian words.
    static constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const auto* b = static_cast<const uint8_t*>(data);
    if (b == nullptr || size < 24 || std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t w = BigEndian32(b + 16), h = BigEndian32(b + 20);
    // A side past INT32_MAX would turn negative in the signed results.
    if (w > INT32_MAX || h > INT32_MAX) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

void Image_BoxDownscale(int32_t nw, int32_t nh, uint8_t* out, int32_t ow, int32_t oh, const uint8_t* in)
{
    if (nw < 1 || nh < 1 || ow < 1 || oh < 1 || out == nullptr || in == nullptr) return;
    // 16.16 steps; 64-bit so that wide images do not overflow.
    const int64_t sy = (static_cast<int64_t>(oh) << 16) / nh;
    const int64_t sx = (static_cast<int64_t>(ow) << 16) / nw;
    for (int32_t i = 0; i < nh; ++i) {
        const int64_t r = std::min<int64_t>((i * sy) >> 16, oh - 1);
        const int64_t r1 = std::min<int64_t>(r + 1, oh - 1);
        for (int32_t j = 0; j < nw; ++j) {
            // From 5 columns to 2 the step is 2.5, so the blocks start at columns 0 and 2; the
            // clamps repeat the last column or row where a block would pass the edge.
            const int64_t c = std::min<int64_t>((j * sx) >> 16, ow - 1);
            const int64_t c1 = std::min<int64_t>(c + 1, ow - 1);
            const uint8_t* p00 = in + (r * ow + c) * 4;
            const uint8_t* p10 = in + (r * ow + c1) * 4;
            const uint8_t* p01 = in + (r1 * ow + c) * 4;
            const uint8_t* p11 = in + (r1 * ow + c1) * 4;
            uint8_t pixel[4];
            for (int k = 0; k < 4; ++k) pixel[k] = static_cast<uint8_t>((p00[k] + p10[k] + p01[k] + p11[k]) >> 2);
            // When halving in place, this position is never beyond the block just read, so input
            // still to be read stays intact.
            uint8_t* o = out + (static_cast<int64_t>(i) * nw + j) * 4;
            for (int k = 0; k < 4; ++k) o[k] = pixel[k];
        }
    }
}
