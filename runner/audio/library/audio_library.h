#pragma once
// What the runner asks of its audio library beyond the library's own calls
// (al.h, alc.h): opening and closing the one output device, buffers made from
// PCM or WAV bytes in memory, the time of the current audio tick, and the
// overlay that lists the sources.

#include <cstdint>

#include "runner/audio/library/alc.h"

// Opens the default output through the installed audio output and starts its
// mixing; when no output opens, prints the fallback line and returns a
// silent device that mixes on the runner's clock, so that sources still
// advance and finish. The caller then makes the context.
ALCdevice* AL_OpenDevice();
// Closes the open device: the current context goes, the mixing stops, the
// device, the context and every source and buffer still in its lists are
// freed (with the samples of buffers that own theirs). False when no device
// is open.
bool Audio_CloseDevice();

// One buffer over the caller's samples (1 or 2 channels of 8 or 16 bits; the
// rate truncated through a float); its name, or 0 when the format is not one
// of those or the library's error code is set.
ALuint AL_BufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, uint32_t rate);
// One buffer over the samples of a PCM RIFF WAVE file in memory (its "data"
// chunk, after a "fmt " chunk); 0 when the file is not one.
ALuint AL_BufferFromWAV(const void* data, int32_t size);

// The time of the current audio tick (microseconds of Timing_Time), which a
// source played during the tick takes as its start.
void AL_SetTickTime(int64_t microseconds);
int64_t AL_TickTime();

// The list of sources with their buffers and queues, drawn by the debug
// overlay while its audio-sources switch is on.
void AL_DrawDebugSources();

// The library as a fresh process has it: the device closed, the context and
// everything in it freed, no error, tick time 0, the mixer's scratch freed.
void AL_ResetState();
