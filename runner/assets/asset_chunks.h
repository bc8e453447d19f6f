#pragma once
// The asset chunks' readers that have no header of their own, which the
// loader's main pass hands their bodies to (false: the chunk was found
// damaged). Backgrounds and sprites declare theirs beside their records.

struct ChunkBody;

bool Font_LoadChunk(const ChunkBody& body);
bool Path_LoadChunk(const ChunkBody& body);
