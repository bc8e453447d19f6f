#pragma once
// The readers that the main pass hands chunk bodies to. Each lives with the
// subsystem that owns the chunk; a reader returns false when it found the
// chunk damaged (it has then called GameFile_Damaged or a fatal load error).

struct ChunkBody;

// Game runtime core.
bool Code_RemapOldOpcodes(const ChunkBody& body);
bool VARI_Load(const ChunkBody& body);
bool FUNC_Load(const ChunkBody& body);
bool GlobalInit_Load(const ChunkBody& body);
bool Options_Load(const ChunkBody& body);
bool Language_Load(const ChunkBody& body);
bool TexturePages_Record(const ChunkBody& body);
bool TXTR_Load(const ChunkBody& body);
// Frees the texture ids the last TXTR chunk made (a new game's data replaces them).
void TexturePages_Free();
bool Room_LoadChunk(const ChunkBody& body);
bool Object_LoadChunk(const ChunkBody& body);
bool TimeLine_LoadChunk(const ChunkBody& body);

// Bytecode interpreter.
bool Script_Load(const ChunkBody& body);
bool Extension_LoadChunk(const ChunkBody& body);

// Graphics core.
bool Background_Load(const ChunkBody& body);
bool EmbeddedImage_LoadChunk(const ChunkBody& body);
bool Shader_LoadChunk(const ChunkBody& body);

// Sprites and fonts.
bool Sprite_Load(const ChunkBody& body);
bool Font_LoadChunk(const ChunkBody& body);

// Audio: the option chunk decides between the audio engine's readers and the
// legacy ones.
bool Sound_LoadChunk(const ChunkBody& body, bool newAudio);
bool Audio_LoadWaveChunk(const ChunkBody& body, bool newAudio);
bool AudioGroup_LoadChunk(const ChunkBody& body);

// Paths.
bool Path_LoadChunk(const ChunkBody& body);
