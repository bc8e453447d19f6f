#include "runner/audio/audio_chunks.h"
#include "runner/gamefile/asset_names.h"

// interim: replaced by the audio engine's sound reader (`Audio_Load`) and the
// legacy one (`Sound_Init`).
bool Sound_LoadChunk(const ChunkBody&, bool) { return true; }

// interim: replaced by the audio engine's wave data reader (`Audio_WAVs`) and
// the legacy sounds' data pointers.
bool Audio_LoadWaveChunk(const ChunkBody&, bool) { return true; }

// interim: replaced by the audio group loader (`AudioGroup_Load`).
bool AudioGroup_LoadChunk(const ChunkBody&) { return true; }

// interim: replaced by the audio engine's sound table (`Audio_Load`).
int Audio_FindByName(const char*) { return -1; }
