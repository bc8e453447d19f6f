#include "runner/core/chunk_readers.h"

// interim: replaced by the sprite loader.
bool Sprite_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the font loader.
bool Font_LoadChunk(const ChunkBody&) { return true; }
