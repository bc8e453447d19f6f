/*
 * Passes the font chunk's body on to the font reader.
 */
#include "runner/assets/asset_chunks.h"
#include "runner/assets/font.h"

bool Font_LoadChunk(const ChunkBody& body) { return Font_Load(body); }
