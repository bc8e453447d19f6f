#pragma once
// The "Sound.." builtin family: the legacy sound builtins, the stubs kept
// for old games (sound effects, 3D sound, the CD and MCI builtins, the
// deprecated music builtins) and the audio engine's builtins: plays, voices,
// emitters, the listener, audio groups, buffer sounds, play queues,
// recording, streams, sync groups and the audio debug pages.

#include <cstdint>

// Registers the family's 135 builtins in their order.
void InitSoundFunctions();

// Typed entries for compiled game code: sound_play and sound_stop of the
// legacy sounds, with the sound index as the argument.
extern "C" {
void ZVTESL_sound_play(int32_t sound);
void ZVTESL_sound_stop(int32_t sound);
}
