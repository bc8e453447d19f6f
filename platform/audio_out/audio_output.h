#pragma once
// The audio output: the default output device of the system, opened in a
// format the caller asks for, which pulls blocks of frames through a
// callback on a thread of its own once started. An installable service: the
// default backend opens nothing (so the caller falls back to a silent
// clock); a host installs the real one at start-up, tests a memory output
// they pull by hand.

#include <cstdint>

// A block format: interleaved frames of `channels` samples, each
// `bitsPerSample` wide, floating point or integer (8 bits unsigned, wider
// signed), at `frequency` frames per second.
struct AudioOutputFormat {
    int32_t channels = 2;
    int32_t frequency = 48000;
    int32_t bitsPerSample = 32;
    bool isFloat = true;
};

// Fills `out` with `frames` frames in the obtained format. The block holds
// silence when the callback is called.
using AudioOutputCallback = void (*)(void* user, void* out, int32_t frames);

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens the default output asking for `wanted`, with no change allowed
    // (the backend converts for the hardware itself); `obtained` receives
    // the format the callback is to write. False when no output opens (or
    // one is already open); nothing is then called back.
    virtual bool Open(const AudioOutputFormat& wanted, AudioOutputFormat* obtained, AudioOutputCallback callback,
                      void* user) = 0;
    // Blocks start to be pulled. False when the output cannot start.
    virtual bool Start() = 0;
    // No block is pulled after this returns; a callback running when it is
    // called has finished. The caller must hold no lock that its callback
    // takes.
    virtual void Stop() = 0;
    // Stops, then releases the output. The same rule on locks holds.
    virtual void Close() = 0;
};

// The output in force (the default backend's unless one was installed).
AudioOutput& AudioOutput_Service();
// Puts an output in force; null puts the default back. It must outlive its
// use, and no output may be open through the one it replaces.
void AudioOutput_InstallService(AudioOutput* output);
// The default output: defined by the default backend that the program links
// (platform_audio_out_null).
AudioOutput& AudioOutput_DefaultService();
