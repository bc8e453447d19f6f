#pragma once
// The audio output over SDL2 audio: the default output device, opened with
// no format change allowed (SDL converts for the hardware), whose audio
// thread pulls each block through the callback.

#include "platform/audio_out/audio_output.h"

// The process's one SDL2 output (SDL's audio is started when it opens and
// stopped when it closes).
AudioOutput& AudioOutput_Sdl();
