#pragma once
// Small encoded images made in memory for the decoder tests and the image
// fuzzer's seeds: PNG through libpng, JPEG through libjpeg, GIF through
// giflib's encoder, bitmap files byte by byte. The specs are always valid:
// the encoders are run without error traps.

#include <gif_lib.h>
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace image_samples {

using Bytes = std::vector<uint8_t>;

struct PngSpec {
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    Bytes pixels;                  // rows as libpng takes them, packed
    std::vector<png_color> palette;
    Bytes transparency;            // palette alphas (tRNS)
    bool greyKey = false;          // tRNS of a grey or RGB image
    png_color_16 key{};
    bool interlace = false;
};

inline void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline void NoFlush(png_structp) {}

inline Bytes EncodePng(const PngSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height),
                 spec.bitDepth, spec.colourType, spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    if (spec.greyKey) png_set_tRNS(png, info, nullptr, 0, &spec.key);
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<size_t>(spec.height));
    for (int y = 0; y < spec.height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(spec.pixels.data()) + static_cast<size_t>(y) * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGB PNG whose pixel (x, y) is (x, y, x + y).
inline Bytes RgbPng(int width, int height)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            spec.pixels.push_back(static_cast<uint8_t>(x));
            spec.pixels.push_back(static_cast<uint8_t>(y));
            spec.pixels.push_back(static_cast<uint8_t>(x + y));
        }
    return EncodePng(spec);
}

// Greyscale (1 component) or RGB (3) JPEG of the given samples; a
// progressive one keeps every component at full resolution.
inline Bytes EncodeJpeg(int width, int height, int components, const Bytes& samples, int quality = 100,
                        bool progressive = false)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
        for (int c = 0; c < info.num_components; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                       static_cast<size_t>(info.next_scanline) * static_cast<size_t>(width) * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The JPEG with the size in its frame header changed: a small file that
// declares a large image.
inline Bytes DeclareJpegSize(Bytes jpeg, int width, int height)
{
    // Marker segments from the one after the start of image: FF, the
    // marker, a big-endian length that counts itself.
    for (size_t i = 2; i + 9 <= jpeg.size() && jpeg[i] == 0xFF;) {
        if (jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
        i += 2 + (static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return jpeg;
}

struct GifSpec {
    int screenWidth = 1;
    int screenHeight = 1;
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<GifColorType> globalColours;  // a power of two entries, or none
    std::vector<GifColorType> localColours;
    bool control = false;  // a graphic control block before the image
    uint8_t controlFlags = 0;
    uint8_t controlIndex = 0;
    bool interlace = false;
    Bytes indices;  // width x height
};

inline int AppendGif(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

inline Bytes EncodeGif(const GifSpec& spec)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    if (gif == nullptr) return {};
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = nullptr;
    ColorMapObject* local = nullptr;
    if (!spec.globalColours.empty())
        global = GifMakeMapObject(static_cast<int>(spec.globalColours.size()), spec.globalColours.data());
    if (!spec.localColours.empty())
        local = GifMakeMapObject(static_cast<int>(spec.localColours.size()), spec.localColours.data());
    EGifPutScreenDesc(gif, spec.screenWidth, spec.screenHeight, 8, 0, global);
    if (spec.control) {
        const uint8_t block[4] = {spec.controlFlags, 0, 0, spec.controlIndex};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block);
    }
    EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, spec.interlace, local);
    // Lines go out in the file's order: for an interlaced image, the four
    // passes.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    const int passes = spec.interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = spec.interlace ? kStart[pass] : 0; y < spec.height; y += spec.interlace ? kStep[pass] : 1)
            EGifPutLine(gif, const_cast<GifPixelType*>(spec.indices.data()) + static_cast<size_t>(y) * spec.width,
                        spec.width);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return out;
}

inline void PutU16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A bitmap file: 14-byte file header, 40-byte info header, the palette, then
// the rows as given (already in the file's order and padding).
inline Bytes BitmapFile(int32_t width, int32_t height, uint16_t bits, const Bytes& palette, const Bytes& rows,
                        uint32_t compression = 0)
{
    Bytes b(54 + palette.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 2, static_cast<uint32_t>(54 + palette.size() + rows.size()));
    PutU32(b, 10, static_cast<uint32_t>(54 + palette.size()));
    PutU32(b, 14, 40);
    PutU32(b, 18, static_cast<uint32_t>(width));
    PutU32(b, 22, static_cast<uint32_t>(height));
    PutU16(b, 26, 1);
    PutU16(b, 28, bits);
    PutU32(b, 30, compression);
    PutU32(b, 46, static_cast<uint32_t>(palette.size() / 4));
    if (!palette.empty()) std::memcpy(b.data() + 54, palette.data(), palette.size());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

} // namespace image_samples
