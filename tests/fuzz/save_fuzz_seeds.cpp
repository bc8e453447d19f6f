// save_fuzz_seeds DIR: writes saves of the saved-game fuzzer's game, as its
// seed corpus: at the start of the first room, after a frame in the second,
// and with a layer of every element group made by the layer builtins
// (tilemaps with cells, of width 0 and of height 0).

#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "tests/fuzz/save_game_game.h"

namespace {

void Write(const std::string& path, int32_t index)
{
    const IBuffer* b = Buffer_Get(index);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b->m_pData), b->m_UsedSize);
}

// A layer builtin's number result.
double Layer(const char* name, std::initializer_list<double> numbers)
{
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) abort();
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(RValue_Real(d));
    RValue result = RValue_Real(-1);
    Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    const double value = result.val;
    RValue_Release(&result);
    return value;
}

// A layer with a background, a sprite, a tile element, a tilemap with cells
// and tilemaps of width 0 and height 0, and a begin script.
void MakeLayers()
{
    const double layer = Layer("layer_create", {50});
    Layer("layer_x", {layer, 3});
    Layer("layer_script_begin", {layer, 0});
    Layer("layer_background_create", {layer, 0});
    Layer("layer_sprite_create", {layer, 10, 20, 0});
    Layer("layer_tile_create", {layer, 5, 6, 0, 1, 2, 16, 16});
    const double map = Layer("layer_tilemap_create", {layer, 0, 0, 0, 3, 2});
    Layer("tilemap_set", {map, 0x20000001, 2, 1});
    Layer("layer_tilemap_create", {layer, 0, 0, 0, 0, 4});
    Layer("layer_tilemap_create", {layer, 0, 0, 0, 4, 0});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: save_fuzz_seeds DIR\n";
        return 2;
    }
    StartSaveFuzzGame();
    Write(std::string(argv[1]) + "/seed0", SaveFuzzGame_Save());
    int exitCode = 0;
    Runner_StateMachine(&exitCode);
    Write(std::string(argv[1]) + "/seed1", SaveFuzzGame_Save());
    MakeLayers();
    Write(std::string(argv[1]) + "/seed2", SaveFuzzGame_Save());
    return 0;
}
