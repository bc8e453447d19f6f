#include "runner/audio/audio_chunks.h"

#include "runner/audio/audio_assets.h"
#include "runner/gamefile/asset_names.h"
#include "runner/gamefile/game_data.h"

// interim: the legacy half is replaced by the legacy sound engine's reader
// (`Sound_Init`).
bool Sound_LoadChunk(const ChunkBody& body, bool newAudio) { return newAudio ? Audio_Load(body) : true; }

// interim: the legacy half is replaced by the legacy sounds' data pointers
// (the legacy sound engine's embedded files).
bool Audio_LoadWaveChunk(const ChunkBody& body, bool newAudio)
{
    if (!newAudio) return true;
    // The data file's offsets count from the start of its image.
    if (!Audio_WAVs(body.data, body.length, g_GameFile.image.get(), g_GameFile.size, 0)) {
        GameFile_Damaged("AUDO", "audio file entry");
        return false;
    }
    return true;
}

bool AudioGroup_LoadChunk(const ChunkBody& body) { return AudioGroup_Load(body); }
