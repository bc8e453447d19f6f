#pragma once
// The graphics chunks' readers, which the loader's main pass hands their
// bodies to (false: the chunk was found damaged).

struct ChunkBody;

bool TexturePages_Record(const ChunkBody& body);
bool TXTR_Load(const ChunkBody& body);
// Frees the texture ids the last TXTR chunk made (a new game's data replaces them).
void TexturePages_Free();
bool EmbeddedImage_LoadChunk(const ChunkBody& body);
bool Shader_LoadChunk(const ChunkBody& body);
