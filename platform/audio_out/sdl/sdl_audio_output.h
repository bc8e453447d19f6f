#pragma once
// The audio output over SDL2 audio: the default output device, opened with
// no format change allowed (SDL converts for the hardware), whose audio
// thread pulls each block through the callback.

#include "platform/audio_out/audio_output.h"

// The process's one SDL2 output (SDL's audio is started when it opens and
// stopped when it closes).
AudioOutput& AudioOutput_Sdl();

// Where the output says that it found no sound device. ALSA, which SDL may
// load to find an output, writes its complaints on standard error (on a
// machine without a sound card some twenty lines of its configuration
// files, at every open), and a host keeps standard error for its own
// start-up failures: they are withheld. An open that finds no device gives
// the sink one line without its end instead, with SDL's reason (ALSA's last
// complaint where SDL gives none); the audio library then falls back to its
// silent device. Without a sink nothing is said.
using AudioOutputLogSink = void (*)(const char* line);
void AudioOutput_SdlSetLogSink(AudioOutputLogSink sink);
