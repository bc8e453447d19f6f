#pragma once
// A legacy game's draw code that builds a 3D model with the model builtins
// (a textured square, a triangle of its own colours and a block), saves it to
// a file in the save area, loads that file into a second model and draws the
// two at two positions with the page regions of two backgrounds. The GPU
// tests draw it in process; the end-to-end test plays it through the program
// and finds the same picture.

#include <string>
#include <vector>

#include "tests/gpu/two_sprites_game.h"
#include "tools/gamedata/builder.h"

namespace model_scene {

constexpr int kWidth = 64, kHeight = 48;
// Where the draw code saves the model, in the save area.
constexpr const char* kModelFile = "models/scene.d3d";

namespace detail {
inline std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
inline std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
// A call whose arguments (each the assembly of one push) are given in the
// call's order; its result stays on the stack.
inline std::string Call(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
inline std::string Do(const std::string& name, const std::vector<std::string>& args = {})
{
    return Call(name, args) + "popz.v\n";
}
} // namespace detail

// The two sprites of the drawing tests in a legacy game (major version 1),
// with background 0 the strip's first two frames (red and green, 16 x 8) and
// background 1 the card's region (12 x 8).
inline gamedata::GameDataBuilder Game()
{
    gamedata::GameDataBuilder b = two_sprites::TwoSprites();
    b.Header().major = 1;
    gamedata::TexturePageEntryInfo strip;
    strip.width = strip.cropWidth = strip.fullWidth = 16;
    strip.height = strip.cropHeight = strip.fullHeight = 8;
    gamedata::BackgroundInfo two;
    two.name = "bg_two_frames";
    two.pageEntry = b.AddTexturePageEntry(strip);
    b.AddBackground(two);
    gamedata::TexturePageEntryInfo card;
    card.width = card.cropWidth = card.fullWidth = 12;
    card.height = card.cropHeight = card.fullHeight = 8;
    card.page = 1;
    gamedata::BackgroundInfo cardBack;
    cardBack.name = "bg_card";
    cardBack.pageEntry = b.AddTexturePageEntry(card);
    b.AddBackground(cardBack);
    return b;
}

// The draw code (assembly without its exit). The models are destroyed at the
// end, so that every frame builds models 0 and 1 again.
inline std::string Draw()
{
    using namespace detail;
    const std::string m = Int(0);
    auto vertexTexture = [&](int x, int y, int u, int v) {
        return Do("d3d_model_vertex_texture", {m, Int(x), Int(y), Int(0), Int(u), Int(v)});
    };
    auto vertexColour = [&](int x, int y, int colour) {
        return Do("d3d_model_vertex_colour", {m, Int(x), Int(y), Int(0), Int(colour), Int(1)});
    };
    // The frame is cleared to opaque black first, as a room of no colour of
    // its own leaves it see-through.
    return Do("draw_clear", {Int(0)}) + Do("texture_set_interpolation", {Int(0)}) + Do("draw_set_colour", {Int(0xFFFFFF)}) +
           Do("d3d_model_create") +
           // A square of the whole texture, as two triangles.
           Do("d3d_model_primitive_begin", {m, Int(4)}) + vertexTexture(0, 0, 0, 0) + vertexTexture(16, 0, 1, 0) +
           vertexTexture(0, 16, 0, 1) + vertexTexture(16, 0, 1, 0) + vertexTexture(16, 16, 1, 1) +
           vertexTexture(0, 16, 0, 1) + Do("d3d_model_primitive_end", {m}) +
           // A triangle of its own colours (red, green, blue).
           Do("d3d_model_primitive_begin", {m, Int(4)}) + vertexColour(18, 0, 0x0000FF) +
           vertexColour(30, 0, 0x00FF00) + vertexColour(18, 12, 0xFF0000) + Do("d3d_model_primitive_end", {m}) +
           // A block, the texture once across each face.
           Do("d3d_model_block", {m, Int(18), Int(14), Int(0), Int(30), Int(22), Int(1), Int(1), Int(1)}) +
           Do("d3d_model_save", {m, Text(kModelFile)}) + Do("d3d_model_create") +
           Do("d3d_model_load", {Int(1), Text(kModelFile)}) +
           Do("d3d_model_draw", {m, Int(2), Int(2), Int(0), Call("background_get_texture", {Int(0)})}) +
           Do("d3d_model_draw", {Int(1), Int(32), Int(24), Int(0), Call("background_get_texture", {Int(1)})}) +
           Do("d3d_model_destroy", {m}) + Do("d3d_model_destroy", {Int(1)});
}

} // namespace model_scene
