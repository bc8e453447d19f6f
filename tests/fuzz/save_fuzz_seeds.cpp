// save_fuzz_seeds DIR: writes saves of the saved-game fuzzer's game, as its
// seed corpus: at the start of the first room, and after a frame in the
// second.

#include <fstream>
#include <iostream>
#include <string>

#include "tests/fuzz/save_game_game.h"

namespace {

void Write(const std::string& path, int32_t index)
{
    const IBuffer* b = Buffer_Get(index);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b->m_pData), b->m_UsedSize);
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
    return 0;
}
