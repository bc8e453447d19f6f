#pragma once
// The readers that the main pass hands chunk bodies to. Each lives with the
// subsystem that owns the chunk and is declared there; a reader returns false
// when it found the chunk damaged (it has then called GameFile_Damaged or a
// fatal load error). This header gathers them for the loader.

#include "runner/assets/asset_chunks.h"
#include "runner/audio/audio_chunks.h"
#include "runner/graphics/graphics_chunks.h"
#include "runner/interpreter/extensions.h"
#include "runner/interpreter/scripts.h"
#include "runner/world/room_table.h"
#include "runner/world/timelines.h"

// The loader's own: code, variables, functions, options and languages.
bool Code_RemapOldOpcodes(const ChunkBody& body);
bool VARI_Load(const ChunkBody& body);
bool FUNC_Load(const ChunkBody& body);
bool Options_Load(const ChunkBody& body);
bool Language_Load(const ChunkBody& body);

// The global-init list (the game file's) and the objects.
bool GlobalInit_Load(const ChunkBody& body);
bool Object_LoadChunk(const ChunkBody& body);

// Backgrounds and sprites (their records' headers declare them too).
bool Background_Load(const ChunkBody& body);
bool Sprite_Load(const ChunkBody& body);
