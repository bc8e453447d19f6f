#include "runner/audio/audio_engine.h"

#include "runner/audio/audio_assets.h"

// interim: replaced by the audio engine (`Audio_Init`).
void Audio_Tick() {}
void Audio_StopAll() {}
void Audio_Quit() { g_AudioAssets.Reset(); }
