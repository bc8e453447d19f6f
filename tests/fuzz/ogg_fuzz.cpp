// Feeds arbitrary bytes as a sound's compressed Ogg Vorbis data: decoded
// whole into a buffer (DecompressOgg), its length read (as a play of a
// streamed sound reads it), and streamed through a channel's 16 KB halves
// (looping, so the wrap is exercised) on an audio-library context that
// nothing mixes. No input may crash, and every buffer made holds whole
// frames of the stereo or mono block it says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_ogg.h"
#include "runner/audio/library/al_internal.h"
#include "runner/audio/ogg_channel.h"
#include "runner/foundation/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ALCdevice_struct* device = [] {
        Console_SetSink([](const char*, void*) {}, nullptr);
        auto* d = new ALCdevice_struct();
        d->format = AL_FORMAT_STEREO_FLOAT32;
        AL_InitChannelLayout(d);
        alcMakeContextCurrent(alcCreateContext(d, nullptr));
        return d;
    }();
    (void)device;
    CSoundAsset asset;
    asset.compressed = true;
    asset.compressedData = data;
    asset.compressedLength = static_cast<uint32_t>(size);

    const ALuint buffer = DecompressOgg(&asset);
    if (buffer != 0) {
        ALint bytes = 0, channels = 0;
        alGetBufferi(buffer, AL_SIZE, &bytes);
        alGetBufferi(buffer, AL_CHANNELS, &channels);
        if (channels != 1 && channels != 2) abort();
        if (bytes % (2 * channels) != 0) abort();
        alBufferOwnsData(buffer);
        alDeleteBuffers(1, &buffer);
    }

    OggWorker worker;
    SOggChannel channel;
    channel.Init(0, 0, &worker, true);
    channel.asset = &asset;
    if (channel.Open()) {
        // At most a few seconds of halves: a looping stream never ends.
        for (int i = 0, half = 0; i < 64; ++i, half ^= 1) {
            const int32_t got = channel.Fill(channel.buffers[half], true);
            if (got < 0 || got > kOggHalfBytes || got % (2 * channel.OutChannels()) != 0) abort();
            if (got == 0) break;
        }
    }
    channel.Free();
    return 0;
}
