#pragma once
// The audio engine's answers about its sound assets and voices.
//
// interim: replaced by the audio engine's sound assets and voices
// (`Audio_Load`, `Audio_PlaySimpleSound`); until they exist no asset or voice
// is known, and only the ids of the play queues and streams are taken as
// existing.

#include <cstdint>

// True for the id of an existing asset or playing voice, and for any id of
// the play-queue (200000 to 299999) and stream (300000 to 399999) ranges.
bool Audio_Exists(int32_t id);
// The name of an asset or of the sound a voice plays; "<undefined>" for
// anything else.
const char* Audio_GetName(int32_t id);
