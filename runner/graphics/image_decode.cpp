#include "runner/graphics/image_decode.h"

#include <algorithm>
#include <climits>

uint64_t Image_PixelBytes(int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return 0;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    return bytes > INT32_MAX || bytes > g_ImageDecode.maxPixelBytes ? 0 : bytes;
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
            const int64_t c = std::min<int64_t>((j * sx) >> 16, ow - 1);
            const int64_t c1 = std::min<int64_t>(c + 1, ow - 1);
            const uint8_t* p00 = in + (r * ow + c) * 4;
            const uint8_t* p10 = in + (r * ow + c1) * 4;
            const uint8_t* p01 = in + (r1 * ow + c) * 4;
            const uint8_t* p11 = in + (r1 * ow + c1) * 4;
            uint8_t pixel[4];
            for (int k = 0; k < 4; ++k) pixel[k] = static_cast<uint8_t>((p00[k] + p10[k] + p01[k] + p11[k]) >> 2);
            uint8_t* o = out + (static_cast<int64_t>(i) * nw + j) * 4;
            for (int k = 0; k < 4; ++k) o[k] = pixel[k];
        }
    }
}
