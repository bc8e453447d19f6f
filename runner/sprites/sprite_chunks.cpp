/*
 * Passes a font chunk's body to Font_Load and returns its result.
 */
#include "runner/core/chunk_readers.h"
#include "runner/sprites/font.h"

bool Font_LoadChunk(const ChunkBody& body) { return Font_Load(body); }
