#include "runner/core/chunk_readers.h"

// interim: replaced by the object definitions' loader.
bool Object_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the timeline loader.
bool TimeLine_LoadChunk(const ChunkBody&) { return true; }
