#pragma once
// The audio chunks' readers, which the loader's main pass hands their
// bodies to (false: the chunk was found damaged). The option chunk decides
// between the audio engine's readers and the legacy ones.

struct ChunkBody;

bool Sound_LoadChunk(const ChunkBody& body, bool newAudio);
bool Audio_LoadWaveChunk(const ChunkBody& body, bool newAudio);
bool AudioGroup_LoadChunk(const ChunkBody& body);
