#pragma once
// A legacy game made by the game-data builder whose one object draws a lit,
// fogged 3D scene in its Draw event: 3D mode on, a perspective projection
// from a field of view, fog, an ambient colour, one directional and one
// point light, a block textured with a game background repeated twice
// across, a closed cylinder of 16 steps and an ellipsoid. In its first Draw
// event it also builds a model of a closed cone, saves it to a file in a
// folder of the save area and loads that file into a second model; every
// Draw event draws the two models at two places, the first in a plain
// colour and the second textured with the background. Then lighting, fog
// and 3D mode go off again, so that every frame draws the same picture.
// The picture tests draw it on the device, and end-to-end tests play it
// through the program and save its screen.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tools/gamedata/builder.h"

namespace lit_scene {

constexpr int kWidth = 128, kHeight = 96;
// Pixels as read back: RGBA bytes in memory, red lowest.
constexpr uint32_t kOrangePx = 0xFF2080FF, kCreamPx = 0xFFC0E0F0;
// The room's colour as a script colour (red lowest).
constexpr uint32_t kRoomColour = 0x301808;
// Where the Draw event saves the model, in the save area.
constexpr const char* kModelFile = "models/cone.d3d";

// Assembly of one argument, and of a call whose result is dropped.
inline std::string N(double d)
{
    char line[64];
    std::snprintf(line, sizeof line, "push.d %.17g\nconv.d.v\n", d);
    return line;
}
inline std::string Do(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}
inline std::string Value(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text = Do(name, args);
    return text.substr(0, text.size() - std::strlen("popz.v\n"));
}

inline std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
inline std::string Self(const std::string& name) { return "push.v self." + name + "\n"; }
inline std::string SetSelf(const std::string& name, const std::string& value)
{
    return value + "pop.v.v self." + name + "\n";
}

// The Create event's code: no model is built yet.
inline std::string CreateScene() { return "push.i.e 0\npop.v.i self.built\nexit.i\n"; }

// Once per instance: a model of a closed cone of 16 steps, saved to the
// model file and loaded from it into a second model.
inline std::string BuildModels()
{
    return Self("built") + "conv.v.b\nbt built\n" + SetSelf("first", Value("d3d_model_create")) +
           Do("d3d_model_cone", {Self("first"), N(-9), N(-9), N(0), N(9), N(9), N(22), N(1), N(1), N(1), N(16)}) +
           Do("d3d_model_save", {Self("first"), Text(kModelFile)}) + SetSelf("second", Value("d3d_model_create")) +
           Do("d3d_model_load", {Self("second"), Text(kModelFile)}) + "push.i.e 1\npop.v.i self.built\nbuilt:\n";
}

// The Draw event's code.
inline std::string DrawScene()
{
    return Do("d3d_start") +
           Do("d3d_set_projection_ext", {N(0), N(-90), N(70), N(0), N(0), N(10), N(0), N(0), N(1), N(60),
                                         N(double(kWidth) / kHeight), N(1), N(400)}) +
           Do("d3d_set_fog", {N(1), N(0x806040), N(60), N(170)}) +
           Do("d3d_light_define_ambient", {N(0x303030)}) +
           Do("d3d_light_define_direction", {N(0), N(1), N(2), N(-2), N(0xE0E0E0)}) +
           Do("d3d_light_define_point", {N(1), N(0), N(-30), N(40), N(90), N(0x40A0FF)}) +
           Do("d3d_light_enable", {N(0), N(1)}) + Do("d3d_light_enable", {N(1), N(1)}) +
           Do("d3d_set_lighting", {N(1)}) +
           Do("draw_set_colour", {N(0xFFFFFF)}) +
           Do("d3d_draw_block", {N(-58), N(-14), N(0), N(-24), N(14), N(28), Value("background_get_texture", {N(0)}),
                                 N(2), N(1)}) +
           Do("draw_set_colour", {N(0x30A0F0)}) +
           Do("d3d_draw_cylinder", {N(-14), N(-12), N(0), N(10), N(12), N(34), N(-1), N(1), N(1), N(1), N(16)}) +
           Do("draw_set_colour", {N(0xF0A040)}) +
           Do("d3d_draw_ellipsoid", {N(20), N(-14), N(0), N(50), N(14), N(30), N(-1), N(1), N(1), N(16)}) +
           BuildModels() + Do("draw_set_colour", {N(0x60E060)}) +
           Do("d3d_model_draw", {Self("first"), N(-36), N(-42), N(0), N(-1)}) +
           Do("draw_set_colour", {N(0xFFFFFF)}) +
           Do("d3d_model_draw", {Self("second"), N(36), N(-42), N(0), Value("background_get_texture", {N(0)})}) +
           Do("d3d_set_lighting", {N(0)}) + Do("d3d_set_fog", {N(0), N(0), N(0), N(0)}) + Do("d3d_end") +
           "exit.i\n";
}

inline void Put(std::vector<uint8_t>& rgba, int width, int x, int y, uint32_t px)
{
    std::memcpy(rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, &px, 4);
}

// The game; `more` adds to the game and the room before the room is added.
inline gamedata::GameDataBuilder Game(
    const std::function<void(gamedata::GameDataBuilder&, gamedata::RoomInfo&)>& more = nullptr)
{
    gamedata::GameDataBuilder b;
    b.Header().major = 1;
    b.Header().width = kWidth;
    b.Header().height = kHeight;
    // Background 0: a 16 x 16 checker of 8-pixel squares, orange and cream.
    std::vector<uint8_t> page(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) Put(page, 16, x, y, ((x / 8 + y / 8) % 2) == 0 ? kOrangePx : kCreamPx);
    b.AddTexture(gamedata::GameDataBuilder::RawImage(16, 16, page));
    gamedata::TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 16;
    e.height = e.cropHeight = e.fullHeight = 16;
    gamedata::BackgroundInfo bg;
    bg.name = "bg_checker";
    bg.pageEntry = b.AddTexturePageEntry(e);
    b.AddBackground(bg);

    gamedata::ObjectInfo o;
    o.name = "o_scene";
    o.events.push_back({0, 0, b.AddCode(gamedata::AssembleCode("scene_create", CreateScene()))});
    o.events.push_back({8, 0, b.AddCode(gamedata::AssembleCode("draw", DrawScene()))});
    b.AddObject(o);
    gamedata::RoomInfo r;
    r.name = "r_scene";
    r.width = kWidth;
    r.height = kHeight;
    r.speed = 1000;
    r.colour = kRoomColour;
    r.showColour = true;
    r.instances.push_back({0, 0, 0});
    if (more) more(b, r);
    b.AddRoom(r);
    b.Header().roomOrder = {0};
    return b;
}

} // namespace lit_scene
