#include "runner/core/chunk_readers.h"
#include "runner/core/asset_names.h"
#include "runner/core/game_data.h"
#include "runner/graphics/texture_page.h"

// A chunk of another version is ignored; a damaged one fails the load.
bool EmbeddedImage_LoadChunk(const ChunkBody& body)
{
    bool damaged = false;
    EmbeddedImages_Load(body, &damaged);
    if (damaged) {
        GameFile_Damaged("EMBI", "image entry");
        return false;
    }
    return true;
}
