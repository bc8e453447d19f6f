// Stand-in for the audio groups' loader.

#include "runner/audio/audio_assets.h"

// interim: replaced by the audio groups' loader (`AudioGroups_Update`), which
// completes loads and unloads once a tick; until it exists no group other
// than 0 loads.
void AudioGroups_Update() {}
