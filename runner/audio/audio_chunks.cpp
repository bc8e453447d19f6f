#include "runner/core/chunk_readers.h"
#include "runner/core/asset_names.h"

// interim: replaced by the audio engine's sound reader and the legacy one.
bool Sound_LoadChunk(const ChunkBody&, bool) { return true; }

// interim: replaced by the audio engine's wave data reader and the legacy
// sounds' data pointers.
bool Audio_LoadWaveChunk(const ChunkBody&, bool) { return true; }

// interim: replaced by the audio group loader.
bool AudioGroup_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the audio engine's sound table.
int Audio_FindByName(const char*) { return -1; }
