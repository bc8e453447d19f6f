// loader_fuzz_seeds DIR: writes small game files, one per layout the loader
// reads, as the loader fuzzer's seed corpus.

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/gamedata/builder.h"
#include "tools/gamedata/skeleton_writer.h"

namespace {

// A vector sprite of every record kind the version allows.
gamedata::SpriteInfo VectorSeed(const char* name, int32_t version)
{
    gamedata::VectorSpriteData d;
    d.version = version;
    d.jpegTables = {1, 2, 3};
    gamedata::VectorShapeInfo bitmap;
    bitmap.kind = 2;
    bitmap.id = 5;
    bitmap.imageType = 6;
    bitmap.width = bitmap.height = 1;
    bitmap.entry = version >= 8 ? 0 : -1;
    if (version < 8) bitmap.image = {0xFF, 0, 0, 0xFF};
    d.shapes.push_back(bitmap);
    gamedata::VectorShapeInfo shape;
    shape.id = 1;
    gamedata::VectorSubShapeInfo sub;
    sub.fills.resize(4);
    sub.fills[0].colour = 0xFF00FF00u;
    sub.fills[1].kind = 2;
    sub.fills[1].entry = version >= 8 ? 1 : -1;
    sub.fills[1].stops = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
    sub.fills[2].kind = 3;
    sub.fills[2].bitmapId = 5;
    sub.fills[3].kind = 7;
    sub.lineColours = {0xFFFFFFFFu};
    for (int32_t style = 0; style < 4; ++style) {
        gamedata::VectorPartInfo p;
        p.fillStyle = style;
        p.lineStyle = 0;
        p.fillVerts = {0, 0, 200, 0, 200, 200};
        p.edges = {0, 1};
        p.fillTris = {0, 1, 2};
        p.lineVerts = {0, 0, 10, 0, 10, 10};
        p.lineTris = {0, 1, 2};
        p.fillAAEdges = {0, 1};
        p.fillAAVecs = {0, -1, 0, -1};
        p.lineAAEdges = {1, 2};
        p.lineAAVecs = {0, 1, 0, 1, 1, 1};
        sub.parts.push_back(p);
    }
    shape.subShapes.push_back(sub);
    d.shapes.push_back(shape);
    d.bounds = {0, 200, 0, 200};
    gamedata::VectorFrameInfo f;
    f.box = d.bounds;
    gamedata::VectorInstanceInfo clip;
    clip.shape = 1;
    clip.clipDepth = 3;
    gamedata::VectorInstanceInfo inside = clip;
    inside.clipDepth = 0;
    inside.depth = 2;
    f.instances = {clip, inside};
    d.frames = {f, f};
    d.maskWidth = d.maskHeight = 2;
    d.masks = {gamedata::VectorMaskRuns({1, 0, 0, 1}), gamedata::VectorMaskRuns({0, 0, 0, 1})};
    gamedata::SpriteInfo s;
    s.name = name;
    s.extended = true;
    s.kind = 1;
    s.vector = std::make_shared<gamedata::VectorSpriteData>(d);
    if (version >= 8) s.vectorEntries = {0, 1};
    return s;
}

// A whole skeleton sprite: a two-bone skeleton with a region, a mesh and a
// bounding box, an animation with an event, its atlas and image, on the
// head of the skeleton sprite `head`.
gamedata::SpriteInfo SkeletonSeed(const gamedata::SpriteInfo& head)
{
    gamedata::SkeletonInfo figure;
    figure.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"arm", "root", 4, 8, 0, 15, 1, 1}};
    figure.slots = {{"body", "root", "body", {}}, {"cloth", "arm", "cloth", {}}, {"hit", "root", "box", {}}};
    gamedata::SkeletonAttachmentInfo body, cloth, box;
    body.slot = "body", body.name = "body";
    cloth.slot = "cloth", cloth.name = "cloth", cloth.type = "mesh";
    cloth.vertices = {0, 0, 4, 0, 4, 4}, cloth.uvs = {0, 0, 1, 0, 1, 1}, cloth.triangles = {0, 1, 2};
    box.slot = "hit", box.name = "box", box.type = "boundingbox", box.vertices = {-4, -4, 4, -4, 4, 4};
    figure.skins = {{"default", {body, cloth, box}}};
    figure.events = {{"step", 1, 0.5f, std::string("s")}};
    gamedata::SkeletonAnimationInfo walk;
    walk.name = "walk";
    walk.bones = {{"arm", "rotate", {{0, 0}, {0.5f, 45}}, {}}};
    walk.events = {{0.25f, "step", std::nullopt, std::nullopt, std::nullopt}};
    figure.animations = {walk};
    figure.pages = {{"figure.png", 8, 8, {{"body", 0, 0, 4, 4}, {"cloth", 4, 0, 4, 4}}}};
    figure.image = gamedata::GameDataBuilder::PngImage(2, 2, std::vector<uint8_t>(16, 0xFF));
    figure.imageWidth = figure.imageHeight = 8;
    gamedata::SpriteInfo posed = head;
    posed.name = "spr_figure";
    posed.kindData = gamedata::SkeletonPayload(figure);
    return posed;
}

// The game's code: an event that reads and writes variables and calls a
// script, the script, a global initializer and a code's local names.
void AddCode(gamedata::GameDataBuilder& b)
{
    gamedata::CodeEntry code = gamedata::AssembleCode("tesl_main", R"(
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
    b.AddCode(gamedata::AssembleCode("tesl_helper", "push.v self.arguments\npopz.v\nexit.i\n"));
    b.AddScript("helper", 1);
    b.AddGlobalInit(0);
    b.AddCodeLocals("tesl_main", {"i"});
}

// Rooms: plain ones, an empty slot, and one with every list of its entry,
// and the order of two of them.
void AddRooms(gamedata::GameDataBuilder& b)
{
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
}

// The audio engine's sounds (option flag 4): groups, sounds of several
// kinds in two groups, an empty slot, and embedded files, one of them a
// tone and one left out.
void AddSounds(gamedata::GameDataBuilder& b)
{
    b.Options().flags |= 4;
    b.AddAudioGroup("audiogroup_default");
    b.AddAudioGroup("music");
    b.AddAudioGroup("");
    for (int32_t kind : {0, 50, 102, 103}) {
        gamedata::SoundInfo sound;
        sound.name = "snd_" + std::to_string(kind);
        sound.kind = kind;
        sound.fileName = sound.name + ".wav";
        sound.volume = 0.5f;
        sound.group = kind == 102 ? 1 : 0;
        sound.audioFile = kind == 103 ? 1 : 0;
        b.AddSound(sound);
    }
    b.AddSound(gamedata::SoundInfo{});
    b.AddAudioFile(gamedata::GameDataBuilder::WavTone(22050, 1, 16, 8, 440));
    b.AddAudioFile({});
}

// A language, texture pages in three forms, their page entries and the
// embedded images.
void AddTexturesAndImages(gamedata::GameDataBuilder& b)
{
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
}

// Sprites: plain and extended forms, with masks, and the head of a
// skeleton sprite.
void AddSprites(gamedata::GameDataBuilder& b)
{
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
    b.AddSprite(SkeletonSeed(skeleton));
    // Vector sprites: version 8 with page entries, a gradient, a fringe, a
    // clip layer and masks; version 5 with an inline bitmap fill.
    b.AddSprite(VectorSeed("spr_vector8", 8));
    b.AddSprite(VectorSeed("spr_vector5", 5));
}

// Fonts: one on a region with glyphs and kerning pairs, one without a
// region, and an empty slot.
void AddFonts(gamedata::GameDataBuilder& b)
{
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
}

// Shaders: a compiled pair with every table, a compile error, an entry
// without code, an empty slot, and one with the extension block.
void AddShaders(gamedata::GameDataBuilder& b)
{
    gamedata::CompiledShaderInfo vertex;
    vertex.buffers = {{"Values", 0, 64}};
    vertex.variables = {{"u_colour", 0, 0, 16, 3, 4, 1, 0}, {"u_array", 0, 16, 36, 3, 1, 1, 3}};
    vertex.samplers = {{"sampler__ql_BaseTexture", 0}};
    vertex.inputs = {{"POSITION", 0}, {"TEXCOORD", 0}};
    vertex.bytecode = {0x03, 0x02, 0x23, 0x07};
    gamedata::ShaderInfo pair;
    pair.name = "sh_pair";
    pair.vertex = gamedata::CompiledShader(vertex);
    pair.pixel = gamedata::CompiledShader(gamedata::CompiledShaderInfo{{}, {}, {}, {}, {1, 2, 3, 4}});
    pair.attributes = {"in_Position", "in_TextureCoord"};
    b.AddShader(pair);
    gamedata::ShaderInfo failed;
    failed.name = "sh_failed";
    const char text[] = "line 1: error";
    failed.pixel.assign(text, text + sizeof text);
    b.AddShader(failed);
    gamedata::ShaderInfo none;
    none.name = "sh_none";
    none.extended = true;
    b.AddShader(none);
    b.AddShader(gamedata::ShaderInfo{});
}

// Backgrounds: a tile set on a region (read in new-format data), a
// plain one without a region, and an empty slot.
void AddBackgrounds(gamedata::GameDataBuilder& b)
{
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
}

// A room of layers, one of each type.
void AddLayeredRoom(gamedata::GameDataBuilder& b)
{
    gamedata::RoomInfo layered;
    layered.name = "room_layers";
    layered.layerLevel = 2;
    layered.showColour = false;  // a room that draws no colour of its own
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
}

gamedata::GameDataBuilder Game(int version, bool newOptions)
{
    gamedata::GameDataBuilder b;
    b.Header().bytecodeVersion = static_cast<uint8_t>(version);
    b.Header().major = version >= 15 ? 2 : 1;
    AddCode(b);
    AddRooms(b);
    b.Options().newLayout = newOptions;
    b.Options().constants = {{"@@SleepMargin", "3"}, {"Level", "1"}};
    AddSounds(b);
    AddTexturesAndImages(b);
    AddSprites(b);
    AddFonts(b);
    AddShaders(b);
    AddBackgrounds(b);
    AddLayeredRoom(b);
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
