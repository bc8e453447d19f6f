#include "runner/core/chunk_readers.h"

// interim: replaced by the path loader.
bool Path_LoadChunk(const ChunkBody&) { return true; }
