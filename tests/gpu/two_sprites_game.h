#pragma once
// The two sprites that the sprite drawing tests draw, directly and through
// the drawing builtins, against the same golden images; and a font of block
// letters that the drawing builtins' pictures write with.

#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/gamedata/builder.h"

namespace two_sprites {

using gamedata::GameDataBuilder;
using gamedata::SpriteInfo;
using gamedata::TexturePageEntryInfo;

// Script colours (blue in the high byte) and pixels as read back (RGBA bytes
// in memory, red lowest).
constexpr uint32_t kWhite = 0xFFFFFF, kYellowTint = 0x00FFFF, kMagentaTint = 0xFF00FF, kCyanTint = 0xFFFF00;
constexpr uint32_t kRedPx = 0xFF0000FF, kGreenPx = 0xFF00FF00, kBluePx = 0xFFFF0000, kYellowPx = 0xFF00FFFF;
constexpr uint32_t kWhitePx = 0xFFFFFFFF, kBlackPx = 0xFF000000;

inline void Put(std::vector<uint8_t>& rgba, int width, int x, int y, uint32_t px)
{
    std::memcpy(rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, &px, 4);
}

// Sprite 0 "spr_frames": four 8 x 8 frames side by side on a "RAW " page,
// red, green, blue and yellow, each with a white 3 x 3 mark at its top left
// (to show turns and mirrors) and a see-through 2 x 2 at its bottom right.
// Sprite 1 "spr_card": one 16 x 12 frame with its origin in the middle, whose
// 12 x 8 region on a PNG page sits at (2, 2) of the frame: white, with a
// magenta top row and a cyan left column.
inline GameDataBuilder TwoSprites()
{
    GameDataBuilder b;
    std::vector<uint8_t> strip(32 * 8 * 4);
    const uint32_t colours[4] = {kRedPx, kGreenPx, kBluePx, kYellowPx};
    for (int f = 0; f < 4; ++f)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint32_t px = colours[f];
                if (x < 3 && y < 3) px = kWhitePx;
                if (x >= 6 && y >= 6) px = 0;
                Put(strip, 32, f * 8 + x, y, px);
            }
    b.AddTexture(GameDataBuilder::RawImage(32, 8, strip));

    std::vector<uint8_t> card(16 * 16 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) Put(card, 16, x, y, y == 0 ? 0xFFFF00FFu : x == 0 ? 0xFFFFFF00u : kWhitePx);
    b.AddTexture(GameDataBuilder::PngImage(16, 16, card));

    SpriteInfo frames;
    frames.name = "spr_frames";
    frames.width = frames.height = 8;
    for (int f = 0; f < 4; ++f) {
        TexturePageEntryInfo e;
        e.x = static_cast<int16_t>(8 * f);
        e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 8;
        e.page = 0;
        frames.frames.push_back(b.AddTexturePageEntry(e));
    }
    b.AddSprite(frames);

    SpriteInfo cardSprite;
    cardSprite.name = "spr_card";
    cardSprite.width = 16;
    cardSprite.height = 12;
    cardSprite.xOrigin = 8;
    cardSprite.yOrigin = 6;
    TexturePageEntryInfo e;
    e.width = e.cropWidth = 12;
    e.height = e.cropHeight = 8;
    e.xOffset = e.yOffset = 2;
    e.fullWidth = 16;
    e.fullHeight = 12;
    e.page = 1;
    cardSprite.frames.push_back(b.AddTexturePageEntry(e));
    b.AddSprite(cardSprite);
    return b;
}

// Font 0 "fnt_blocks" on a page of its own (the next page index, given):
// 5 x 7 white block letters H, I and T, six pixels apart, and a space of
// four.
inline void AddBlockFont(GameDataBuilder& b, int16_t pageIndex = 2)
{
    static const char* const kLetters[3][7] = {
        {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"},
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},
    };
    std::vector<uint8_t> page(32 * 8 * 4, 0);
    for (int l = 0; l < 3; ++l)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (kLetters[l][y][x] == '#') Put(page, 32, 6 * l + x, y, kWhitePx);
    b.AddTexture(GameDataBuilder::RawImage(32, 8, page));
    TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 18;
    e.height = e.cropHeight = e.fullHeight = 7;
    e.page = pageIndex;
    gamedata::FontInfo f;
    f.name = "fnt_blocks";
    f.pageEntry = b.AddTexturePageEntry(e);
    gamedata::GlyphInfo space;
    space.code = ' ';
    space.shift = 4;
    space.height = 7;
    f.glyphs.push_back(space);
    const uint16_t codes[3] = {'H', 'I', 'T'};
    for (int l = 0; l < 3; ++l) {
        gamedata::GlyphInfo g;
        g.code = codes[l];
        g.x = static_cast<int16_t>(6 * l);
        g.width = 5;
        g.height = 7;
        g.shift = 6;
        f.glyphs.push_back(g);
    }
    b.AddFont(f);
}

} // namespace two_sprites
