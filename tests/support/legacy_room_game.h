#pragma once
// A tiny legacy room made by the game-data builder, drawn whole by the room
// drawing: its colour, a background drawn once, a tiled foreground, three
// instances of a red sprite and two tiles at several depths. The picture
// tests draw it on the device, and end-to-end tests play it through the
// program and save its screen.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/gamedata/builder.h"

namespace legacy_room {

constexpr int kWidth = 96, kHeight = 64;

// Pixels as read back: RGBA bytes in memory, red lowest.
constexpr uint32_t kRedPx = 0xFF0000FF, kGreenPx = 0xFF00FF00, kBluePx = 0xFFFF0000, kYellowPx = 0xFF00FFFF;
constexpr uint32_t kLightPx = 0xFFA0A0A0, kDarkPx = 0xFF505050;
// The room's colour as a script colour (red lowest) and as a pixel.
constexpr uint32_t kRoomColour = 0x602010, kRoomPx = 0xFF602010;

inline void Put(std::vector<uint8_t>& rgba, int width, int x, int y, uint32_t px)
{
    std::memcpy(rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, &px, 4);
}

// Page 0, 64 x 16: a checker of 8-pixel squares, a green and a blue tile,
// and a see-through square with a yellow top row (the foreground). Page 1:
// the red 12 x 12 sprite.
inline void AddImages(gamedata::GameDataBuilder& b)
{
    std::vector<uint8_t> page(64 * 16 * 4, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t px = 0;
            if (x < 16) px = ((x / 8 + y / 8) % 2) == 0 ? kLightPx : kDarkPx;
            else if (x < 32) px = kGreenPx;
            else if (x < 48) px = kBluePx;
            else if (y == 0) px = kYellowPx;
            Put(page, 64, x, y, px);
        }
    b.AddTexture(gamedata::GameDataBuilder::RawImage(64, 16, page));
    std::vector<uint8_t> red(12 * 12 * 4);
    for (int i = 0; i < 12 * 12; ++i) Put(red, 12, i % 12, i / 12, kRedPx);
    b.AddTexture(gamedata::GameDataBuilder::RawImage(12, 12, red));

    auto entry = [&](int16_t page, int16_t x, int16_t w, int16_t h) {
        gamedata::TexturePageEntryInfo e;
        e.x = x;
        e.width = e.cropWidth = e.fullWidth = w;
        e.height = e.cropHeight = e.fullHeight = h;
        e.page = page;
        return b.AddTexturePageEntry(e);
    };
    const char* names[] = {"bg_checker", "bg_tiles", "bg_fore"};
    const int16_t xs[] = {0, 16, 48}, ws[] = {16, 32, 16};
    for (int i = 0; i < 3; ++i) {
        gamedata::BackgroundInfo bg;
        bg.name = names[i];
        bg.pageEntry = entry(0, xs[i], ws[i], 16);
        b.AddBackground(bg);
    }
    gamedata::SpriteInfo s;
    s.name = "spr_red";
    s.width = s.height = 12;
    s.bboxRight = s.bboxBottom = 11;
    s.frames.push_back(entry(1, 0, 12, 12));
    b.AddSprite(s);
}

// Objects 0 to 2 show the red sprite at depths 100, 0 and 200; the room
// (index 0) holds one instance of each, the checker once at (4, 4), the
// foreground tiled, a green tile at depth 100 over the depth-100 instance
// (an instance draws before a tile of its depth) and a blue tile at depth
// -50 over the depth-0 instance.
inline void AddRoom(gamedata::GameDataBuilder& b, gamedata::RoomInfo& r)
{
    const int32_t depths[] = {100, 0, 200};
    for (int i = 0; i < 3; ++i) {
        gamedata::ObjectInfo o;
        o.name = "o_red" + std::to_string(i);
        o.sprite = 0;
        o.depth = depths[i];
        b.AddObject(o);
    }
    r.name = "r_legacy";
    r.width = kWidth;
    r.height = kHeight;
    r.speed = 1000;
    r.colour = kRoomColour;
    r.showColour = true;
    gamedata::RoomBackgroundInfo back;
    back.index = 0;
    back.x = back.y = 4;
    back.tileH = back.tileV = false;
    gamedata::RoomBackgroundInfo fore;
    fore.index = 2;
    fore.foreground = true;
    r.backgrounds = {back, fore};
    gamedata::RoomTileInfo green;
    green.background = 1;
    green.x = green.y = 20;
    green.depth = 100;
    gamedata::RoomTileInfo blue = green;
    blue.left = 16;
    blue.x = 50;
    blue.depth = -50;
    r.tiles = {green, blue};
    r.instances.push_back({28, 28, 0});
    r.instances.push_back({58, 28, 1});
    r.instances.push_back({4, 40, 2});
}

// The game of that room; `more` adds to the game and the room before the
// room is added.
inline gamedata::GameDataBuilder Game(
    const std::function<void(gamedata::GameDataBuilder&, gamedata::RoomInfo&)>& more = nullptr)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 1;
    b.Header().width = kWidth;
    b.Header().height = kHeight;
    AddImages(b);
    gamedata::RoomInfo r;
    AddRoom(b, r);
    if (more) more(b, r);
    b.AddRoom(r);
    b.Header().roomOrder = {0};
    return b;
}

} // namespace legacy_room
