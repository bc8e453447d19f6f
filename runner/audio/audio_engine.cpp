#include "runner/audio/audio_engine.h"

// interim: replaced by the audio engine (`Audio_Init`).
void Audio_Tick() {}
void Audio_StopAll() {}
void Audio_Quit() {}
