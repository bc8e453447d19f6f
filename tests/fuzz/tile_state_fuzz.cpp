// Feeds arbitrary bytes to the tiles' reader as the tile state file of a
// game's save area (the application tile's notifications and badge, the
// pinned secondary tiles), then uses what it read as the Windows family's
// builtins do: a damaged file must leave no tiles; a file read whole must be
// written back as text that reads back the same; the tiles read can be
// found, badged and unpinned, each change saving the file again.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/storage/storage.h"
#include "runner/builtins/win8/tile_state.h"

namespace {

void WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char root[] = "/tmp/tile-state-fuzz-XXXXXX";
        if (mkdtemp(root) == nullptr) abort();
        setenv("XDG_DATA_HOME", (std::string(root) + "/data").c_str(), 1);
        setenv("TMPDIR", (std::string(root) + "/tmp").c_str(), 1);
        Storage_SetGameFile((std::string(root) + "/game.win").c_str());
        if (!Storage_CreateArea(StorageArea::Save)) abort();
        return Storage_AreaPath(StorageArea::Save) + "/" + kShellTilesFile;
    }();
    WriteFile(path, data, size);
    g_TileState.Reset();
    ShellTiles_Load();

    // What was read, written as the file holds it, reads back the same.
    const std::string text = ShellTiles_Serialize();
    WriteFile(path, text.data(), text.size());
    g_TileState.Reset();
    ShellTiles_Load();
    if (ShellTiles_Serialize() != text) abort();

    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> guard(g_TileState.mutex);
        for (const ShellSecondaryTile& tile : g_TileState.secondaryTiles) ids.push_back(tile.id);
    }
    Tile_SetBadgeNumber(7, "");
    for (const std::string& id : ids) {
        ShellSecondaryTile tile;
        if (!ShellTiles_FindSecondary(id, &tile)) abort();
        Tile_SetBadgeGlyph("alert", id);
        Tile_DeleteSecondary(id);
    }
    g_TileState.Reset();
    return 0;
}
