#include "runner/core/chunk_readers.h"
#include "runner/foundation/asset_names.h"

// interim: replaced by the timeline loader.
bool TimeLine_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the timeline table.
int TimeLine_FindByName(const char*) { return -1; }
