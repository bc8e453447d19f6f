#include "runner/audio/audio_assets.h"

bool Audio_Exists(int32_t id) { return id >= 200000 && id <= 399999; }

const char* Audio_GetName(int32_t) { return "<undefined>"; }
