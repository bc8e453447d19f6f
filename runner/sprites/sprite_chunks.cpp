#include "runner/core/chunk_readers.h"
#include "runner/core/asset_names.h"

// interim: replaced by the font loader (`Font_Load`).
bool Font_LoadChunk(const ChunkBody&) { return true; }
