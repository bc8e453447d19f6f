#include "runner/core/chunk_readers.h"
#include "runner/core/asset_names.h"

// interim: replaced by the path loader.
bool Path_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the path table.
int Path_Find(const char*) { return -1; }
