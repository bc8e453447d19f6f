#pragma once
// Ogg Vorbis data of the sound assets: decoding a whole stream into one
// audio-library buffer, and reading compressed bytes held in memory.

#include <cstddef>
#include <cstdint>

#include "runner/audio/library/al.h"
#include "runner/audio/ogg_decoder.h"

class CSoundAsset;

// The decoder's view of an asset's compressed bytes: a read position over
// them (the decoder's memory callbacks).
struct OggMemoryReader {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t position = 0;
};

// Decodes the asset's whole compressed stream into a new buffer of 16-bit
// samples at the stream's rate (streams of more than two channels mixed
// down to stereo); its name, or 0 when there is no data or it does not
// decode. The caller marks the buffer as the owner of its samples.
ALuint DecompressOgg(CSoundAsset* asset);

// The name of an asset for messages ("" when it is in no slot).
const char* Audio_AssetName(const CSoundAsset* asset);

// Opens a decoder over the reader's bytes (from its start): the decoder's
// result code, 0 when it opened.
int Ogg_OpenMemory(OggMemoryReader* reader, OggDecoder** decoder);

// Frames of `from` channels to `to` (1 or 2): copied, mono doubled, stereo
// averaged, or more channels averaged onto each side.
void Ogg_Downmix(const int16_t* in, int from, int16_t* out, int to, size_t frames);
