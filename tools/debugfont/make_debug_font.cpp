// Draws the runner's built-in image pack at build time: entries 1 to 14 are
// the particle shapes (64 x 64 "RAW " images, particle_shapes.cpp), entry 16
// the debug font: the characters 32 to 136 of a font file rendered into a
// 256 x 128 "RAW " image (white with the coverage as alpha), with a metrics
// table of x, y, width and height per character. Writes a C++ source
// holding the pack and the table.
//
//   make_debug_font FONT_FILE OUTPUT.cpp

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "particle_shapes.h"

namespace {

constexpr int kWidth = 256, kHeight = 128;
constexpr int kFirst = 32, kCount = 105;
constexpr int kPixelSize = 11;
// Glyph boxes start at the ascender line; a box is 13 pixels high, and 15
// for a glyph that reaches below the baseline, so that the line height (the
// tallest box) is the capital A's height plus 2.
constexpr int kBoxMin = 13, kBoxMax = 15;
constexpr int kRowStep = 16;

void Emit(FILE* out, const char* name, const std::vector<uint8_t>& bytes)
{
    std::fprintf(out, "extern const unsigned char %s[%zu];\nconst unsigned char %s[%zu] = {", name, bytes.size(), name,
                 bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 32 == 0 ? "\n" : "", bytes[i]);
    std::fprintf(out, "\n};\n");
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_debug_font FONT_FILE OUTPUT.cpp\n");
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        std::fprintf(stderr, "make_debug_font: cannot use %s\n", argv[1]);
        return 1;
    }
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    std::vector<uint8_t> coverage(kWidth * kHeight, 0);
    std::vector<uint8_t> metrics;
    int x = 0, y = 0;
    for (int code = kFirst; code < kFirst + kCount; ++code) {
        // Codes without a character of their own (DEL and the controls
        // after it) draw the font's missing-glyph box.
        FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL);
        const FT_GlyphSlot g = face->glyph;
        const int advance = std::max(1, static_cast<int>((g->advance.x + 32) >> 6));
        const int top = ascender - g->bitmap_top;
        const int bottom = top + static_cast<int>(g->bitmap.rows);
        const int height = bottom > ascender ? kBoxMax : kBoxMin;
        if (x + advance > kWidth) {
            x = 0;
            y += kRowStep;
        }
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
            for (unsigned c = 0; c < g->bitmap.width; ++c) {
                const int px = x + g->bitmap_left + static_cast<int>(c), py = y + top + static_cast<int>(r);
                if (px < x || px >= x + advance || py < y || py >= y + height || px >= kWidth || py >= kHeight)
                    continue;
                coverage[static_cast<size_t>(py) * kWidth + static_cast<size_t>(px)] =
                    g->bitmap.buffer[static_cast<size_t>(r) * static_cast<size_t>(g->bitmap.pitch) + c];
            }
        for (int v : {x, y, advance, height}) metrics.push_back(static_cast<uint8_t>(v));
        x += advance + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // The images, each "RAW " (a tag, width, height, flags 0 for 32-bit
    // pixels, then the pixels): entries 1 to 14 the shapes, 16 the font.
    std::vector<std::vector<uint8_t>> images(17);
    auto raw = [](int width, int height, const std::vector<uint8_t>& rgba) {
        std::vector<uint8_t> image;
        PutU32(image, 0x20574152);  // "RAW "
        PutU32(image, static_cast<uint32_t>(width));
        PutU32(image, static_cast<uint32_t>(height));
        PutU32(image, 0);
        image.insert(image.end(), rgba.begin(), rgba.end());
        return image;
    };
    for (int shape = 0; shape < 14; ++shape) images[1 + shape] = raw(64, 64, ParticleShapePixels(shape));
    std::vector<uint8_t> font;
    for (uint8_t a : coverage) font.insert(font.end(), {0xFF, 0xFF, 0xFF, a});
    images[16] = raw(kWidth, kHeight, font);

    // The pack: a count, then (size, offset) pairs, then the images; an
    // empty entry has size and offset 0.
    std::vector<uint8_t> pack;
    const uint32_t count = static_cast<uint32_t>(images.size());
    uint32_t offset = 4 + 8 * count;
    PutU32(pack, count);
    for (const std::vector<uint8_t>& image : images) {
        const uint32_t size = static_cast<uint32_t>(image.size());
        PutU32(pack, size);
        PutU32(pack, size != 0 ? offset : 0);
        offset += size;
    }
    for (const std::vector<uint8_t>& image : images) pack.insert(pack.end(), image.begin(), image.end());

    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "// Made at build time by tools/debugfont/make_debug_font.cpp.\n");
    Emit(out, "kBuiltinImagePack", pack);
    std::fprintf(out, "extern const unsigned int kBuiltinImagePackSize;\nconst unsigned int kBuiltinImagePackSize = %zu;\n",
                 pack.size());
    Emit(out, "kDebugFontMetrics", metrics);
    return std::fclose(out) == 0 ? 0 : 1;
}
