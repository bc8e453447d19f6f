/*
 * Routes the sound and wave chunks to the audio engine's readers or the legacy ones, as newAudio
 * says, and hands their verdict back to the caller.
 */
#include "runner/audio/audio_chunks.h"

#include "runner/audio/audio_assets.h"
#include "runner/audio/legacy_sound.h"
#include "runner/gamefile/asset_names.h"
#include "runner/gamefile/game_data.h"

bool Sound_LoadChunk(const ChunkBody& body, bool newAudio) { return newAudio ? Audio_Load(body) : Sound_Init(body); }

bool Audio_LoadWaveChunk(const ChunkBody& body, bool newAudio)
{
    // The data file's offsets count from the start of its image.
    const bool ok = newAudio ? Audio_WAVs(body.data, body.length, g_GameFile.image.get(), g_GameFile.size, 0)
                             : Sound_AttachEmbeddedFiles(body.data, body.length, g_GameFile.image.get(), g_GameFile.size);
    if (!ok) GameFile_Damaged("AUDO", "audio file entry");
    return ok;
}

// Takes no newAudio flag: group chunks go to the audio engine either way.
bool AudioGroup_LoadChunk(const ChunkBody& body) { return AudioGroup_Load(body); }
