#pragma once
// The PCM block of a RIFF WAVE file held in memory: found by walking the
// chunks, never reading past the bytes given. Both audio libraries (the
// runner's own and the phone's OpenAL Soft) make their buffers from it.

#include <cstdint>

struct WavPcm {
    const uint8_t* samples = nullptr;  // into the caller's bytes
    int32_t size = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    uint32_t rate = 0;
};

// False when the bytes are not a WAVE file with an integer PCM format chunk
// before its data chunk, or a chunk runs past the end.
bool Wav_FindPcm(const void* data, int32_t size, WavPcm* pcm);
