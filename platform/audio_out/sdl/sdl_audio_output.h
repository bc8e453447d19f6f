#pragma once
// The audio output over SDL2 audio: the default output device, opened with
// no format change allowed (SDL converts for the hardware), whose audio
// thread pulls each block through the callback.

#include "platform/audio_out/audio_output.h"

// The process's one SDL2 output (SDL's audio is started when it opens and
// stopped when it closes).
AudioOutput& AudioOutput_Sdl();

// Where the messages of ALSA go, which SDL may load to find an output: ALSA
// writes its complaints on standard error (on a machine without a sound
// card, "Unknown PCM default" at every open, before the audio library falls
// back to its silent device anyway), and a host keeps standard error for its
// own start-up failures. From the first open on, each message goes to the
// sink as one line without its end, from any thread; without a sink they
// are dropped.
using AudioOutputLogSink = void (*)(const char* line);
void AudioOutput_SdlSetLogSink(AudioOutputLogSink sink);
