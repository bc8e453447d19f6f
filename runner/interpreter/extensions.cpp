#include "runner/interpreter/extensions.h"

#include "runner/core/chunk_readers.h"

// interim: replaced by the extension loader, which reads the chunk and
// defines the extensions' functions and constants.
bool Extension_LoadChunk(const ChunkBody&) { return true; }

int32_t Extension_FindFunction(const char*) { return -1; }
