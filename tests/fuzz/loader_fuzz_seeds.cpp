// loader_fuzz_seeds DIR: writes small game files, one per layout the loader
// reads, as the loader fuzzer's seed corpus.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/gamedata/builder.h"

namespace {

gamedata::GameDataBuilder Game(int version, bool newOptions)
{
    gamedata::GameDataBuilder b;
    b.Header().bytecodeVersion = static_cast<uint8_t>(version);
    b.Header().major = version >= 15 ? 2 : 1;
    gamedata::CodeEntry code = gamedata::AssembleCode("gml_main", R"(
        push.v self.hp
        push.g.v global.score
        add.v.v
        pop.v.v self.hp
        push.s "hello"
        call.i helper, 1
        popz.v
        push.d 1.5
        push.i.e 2
        set.d.i lt
        exit.i
    )");
    b.AddCode(code);
    b.AddCode(gamedata::AssembleCode("gml_helper", "push.v self.arguments\npopz.v\nexit.i\n"));
    b.AddScript("helper", 1);
    b.AddGlobalInit(0);
    b.AddCodeLocals("gml_main", {"i"});
    b.AddRoom("rm_a");
    b.AddRoom("");
    b.AddRoom("rm_c");
    // A room with every list of its entry: background slots and views past
    // the eighth, tiles and the physics words.
    gamedata::RoomInfo full;
    full.name = "rm_full";
    full.caption = "Full";
    full.viewsEnabled = full.clearBeforeViews = full.clearDisplayOff = true;
    full.backgrounds.resize(9);
    full.backgrounds[0].stretch = true;
    full.backgrounds[0].index = 0;
    full.views.resize(9);
    full.views[0].object = 0;
    full.tiles.resize(2);
    full.tiles[1].xScale = -1.0f;
    full.physics = true;
    full.gravityX = 9.8f;
    full.instances.push_back({});
    b.AddRoom(full);
    b.Header().roomOrder = {2, 0};
    b.Options().newLayout = newOptions;
    b.Options().constants = {{"@@SleepMargin", "3"}, {"Level", "1"}};
    b.AddLanguageKey("hi");
    b.AddLanguage({"English", "GB", {"Hello"}});
    b.AddTexture({0x89, 'P', 'N', 'G'}, 1);
    b.AddTexture(gamedata::GameDataBuilder::RawImage(2, 2, std::vector<uint8_t>(16, 0xFF)));
    b.AddTexture(gamedata::GameDataBuilder::PngImage(2, 1, std::vector<uint8_t>(8, 0x80)));
    b.AddTexturePageEntry(0);
    b.AddTexturePageEntry(3);
    b.AddTexturePageEntry(2);
    // Embedded images: one on a region, one without.
    b.AddEmbeddedImage("shape_disk", 2);
    b.AddEmbeddedImage("shape_none", -1);
    // Sprites: plain and extended forms, with masks, and the head of a
    // skeleton sprite.
    gamedata::SpriteInfo plain;
    plain.name = "spr_plain";
    plain.width = 9;
    plain.height = 3;
    plain.frames = {0, 1, -1};
    plain.masks = {std::vector<uint8_t>(27, 1), std::vector<uint8_t>(27, 0), std::vector<uint8_t>(27, 1)};
    b.AddSprite(plain);
    gamedata::SpriteInfo extended = plain;
    extended.name = "spr_extended";
    extended.extended = true;
    if (b.Header().major < 2) extended.frames.clear();
    extended.masks.resize(1);
    b.AddSprite(extended);
    gamedata::SpriteInfo skeleton;
    skeleton.name = "spr_skeleton";
    skeleton.extended = true;
    skeleton.kind = 2;
    skeleton.kindData = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, '{', '}', 'a'};
    b.AddSprite(skeleton);
    // Fonts: one on a region with glyphs and kerning pairs, one without a
    // region, and an empty slot.
    gamedata::FontInfo font;
    font.name = "fnt_main";
    font.faceName = "Sans";
    font.first = 32;
    font.charset = 1;
    font.antialiasByte = 2;
    font.pageEntry = 0;
    for (uint16_t code : {uint16_t{' '}, uint16_t{'A'}, uint16_t{'B'}, uint16_t{0x25AF}}) {
        gamedata::GlyphInfo g;
        g.code = code;
        g.x = static_cast<int16_t>(code & 7);
        g.width = g.height = g.shift = 3;
        if (code == 'A') g.kerning = {{'B', -1}};
        font.glyphs.push_back(g);
    }
    b.AddFont(font);
    b.AddFont(gamedata::FontInfo{});
    gamedata::FontInfo bare;
    bare.name = "fnt_bare";
    b.AddFont(bare);
    // Backgrounds: a tile set on a region (read in new-format data), a
    // plain one without a region, and an empty slot.
    gamedata::BackgroundInfo tiles;
    tiles.name = "bg_tiles";
    tiles.pageEntry = 1;
    tiles.tileSetFormat = 2;
    tiles.tileWidth = tiles.tileHeight = 1;
    tiles.columns = tiles.framesPerTile = 2;
    tiles.tileCount = 2;
    tiles.frameTime = 1000;
    tiles.tileIds = {0, 1, 2, 3};
    b.AddBackground(tiles);
    b.AddBackground(gamedata::BackgroundInfo{});
    gamedata::BackgroundInfo plainBackground;
    plainBackground.name = "bg_plain";
    b.AddBackground(plainBackground);
    // A room of layers, one of each type.
    gamedata::RoomInfo layered;
    layered.name = "room_layers";
    layered.layerLevel = 2;
    gamedata::RoomLayerInfo layer;
    layer.name = "Background";
    layer.id = 1;
    layer.type = 1;
    layered.layers.push_back(layer);
    layer.name = "Instances";
    layer.id = 2;
    layer.type = 2;
    layer.instances = {100001};
    layered.layers.push_back(layer);
    layer.name = "Assets";
    layer.id = 3;
    layer.type = 3;
    layer.tiles = {gamedata::RoomTileInfo{}};
    layer.sprites = {gamedata::RoomLayerSpriteInfo{}};
    layered.layers.push_back(layer);
    layer.name = "Tiles";
    layer.id = 4;
    layer.type = 4;
    layer.tileSet = 0;
    layer.width = 2;
    layer.height = 2;
    layer.cells = {1, 2, 3, 4};
    layered.layers.push_back(layer);
    b.AddRoom(layered);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: loader_fuzz_seeds DIR\n";
        return 2;
    }
    int n = 0;
    for (int version : {17, 14, 10, 7}) {
        for (bool newOptions : {true, false}) {
            const auto bytes = Game(version, newOptions).Build();
            std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    return 0;
}
