#include "runner/core/chunk_readers.h"
#include "runner/core/asset_names.h"

// interim: replaced by the background loader.
bool Background_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the embedded-image loader (and the particle shape
// sprites looked up after it).
bool EmbeddedImage_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the shader loader.
bool Shader_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the shader table.
int Shader_Find(const char*) { return -1; }
