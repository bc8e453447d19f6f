// image_fuzz_seeds DIR: writes small images of every kind the image fuzzer
// reads (PNG colour types and depths, JPEG grey and colour, GIF with and
// without transparency and interlacing, bitmap files of 8, 24 and 32 bits)
// as its seed corpus.

#include <fstream>
#include <iostream>
#include <string>

#include "tests/graphics/image_samples.h"

namespace {

using namespace image_samples;

// DIR must already exist, as opening the stream creates a file but no directory. The temporary
// stream closes at the end of the statement, so the file is written out before the next seed.
void Write(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: image_fuzz_seeds DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    Write(dir, "rgb.png", RgbPng(4, 3));
    PngSpec palette;
    palette.width = 3;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{10, 20, 30}, {40, 50, 60}};
    // One alpha for two colours: index 0 is fully transparent, and index 1, having no entry, stays
    // opaque.
    palette.transparency = {0};
    palette.pixels = {0, 1, 0};
    Write(dir, "palette.png", EncodePng(palette));
    PngSpec grey;
    grey.width = 8;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.bitDepth = 2;
    // Four 2-bit pixels to a byte, high bits first: 0x1B is 0, 1, 2, 3 and 0xE4 is 3, 2, 1, 0, so
    // the key of 3 matches the two middle pixels.
    grey.pixels = {0x1B, 0xE4};
    grey.greyKey = true;
    grey.key.gray = 3;
    Write(dir, "grey2.png", EncodePng(grey));
    PngSpec deep;
    deep.width = 2;
    deep.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    deep.bitDepth = 16;
    // Two pixels of four 2-byte channels take 16 bytes.
    deep.pixels = Bytes(16, 0x80);
    Write(dir, "rgba16.png", EncodePng(deep));

    Write(dir, "grey.jpg", EncodeJpeg(8, 8, 1, Bytes(64, 128)));
    Bytes colour;
    for (int i = 0; i < 16 * 16; ++i) colour.insert(colour.end(), {static_cast<uint8_t>(i), 90, 200});
    Write(dir, "colour.jpg", EncodeJpeg(16, 16, 3, colour, 80));

    GifSpec gif;
    gif.screenWidth = 4;
    gif.screenHeight = 3;
    gif.left = 1;
    gif.width = 2;
    gif.height = 3;
    gif.globalColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    gif.control = true;
    gif.controlFlags = 1;
    gif.controlIndex = 2;
    // Six indices fill the 2 by 3 frame; the third pixel has the transparent index 2.
    gif.indices = {0, 1, 2, 3, 1, 0};
    Write(dir, "placed.gif", EncodeGif(gif));
    // The spec is reused, so placement and transparency carry over.
    gif.interlace = true;
    gif.localColours = {{1, 2, 3}, {4, 5, 6}};
    Write(dir, "interlaced.gif", EncodeGif(gif));

    Write(dir, "bgra32.bmp", BitmapFile(2, 2, 32, {}, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // The negative height stores rows top-down; each 9-byte row is padded to 12, giving 24 bytes.
    Write(dir, "bgr24.bmp", BitmapFile(3, -2, 24, {}, Bytes(24, 7)));
    Write(dir, "palette8.bmp", BitmapFile(3, 2, 8, Bytes{10, 20, 30, 0, 40, 50, 60, 0}, Bytes{0, 1, 0, 0, 1, 1, 0, 0}));
    return 0;
}
