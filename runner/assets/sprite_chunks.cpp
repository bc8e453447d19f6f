#include "runner/run/chunk_readers.h"
#include "runner/assets/font.h"

bool Font_LoadChunk(const ChunkBody& body) { return Font_Load(body); }
