// Buffers over PCM samples in memory, and the RIFF WAVE reader in front of
// them. The samples are never copied: the buffer points into the caller's
// bytes.

#include "runner/audio/library/al_internal.h"
#include "runner/foundation/wav_pcm.h"

ALuint AL_BufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, uint32_t rate)
{
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (g_AudioLibrary.error.load(std::memory_order_relaxed) != AL_NO_ERROR) return 0;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return 0;
    const ALenum format = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                        : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    // The rate goes through a float; a rate no int holds stays the largest.
    const float asFloat = static_cast<float>(rate);
    const ALsizei frequency = asFloat >= 2147483647.0f ? 2147483647 : static_cast<ALsizei>(asFloat);
    alBufferData(name, format, data, size, frequency);
    if (g_AudioLibrary.error.load(std::memory_order_relaxed) != AL_NO_ERROR) return 0;
    return name;
}

ALuint AL_BufferFromWAV(const void* data, int32_t size)
{
    WavPcm pcm;
    if (!Wav_FindPcm(data, size, &pcm)) return 0;
    return AL_BufferFromPCM(pcm.samples, pcm.size, pcm.channels, pcm.bits, pcm.rate);
}
