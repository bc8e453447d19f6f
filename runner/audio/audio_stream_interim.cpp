// Stand-ins for what the audio engine asks of the Ogg player.

#include "runner/audio/audio_assets.h"
#include "runner/audio/ogg_player.h"

// interim: replaced by the Ogg player's streaming threads (`COggAudio`):
// until they exist no streamed or compressed sound plays (its play answers
// -1, so the voice does not start), and a stream's length stays unknown.
void COggAudio::Init(int32_t) {}
int32_t COggAudio::PlaySound(int32_t, CSoundAsset*, bool, float, int32_t, int32_t) { return -1; }
void COggAudio::StopSound(int32_t) {}
void COggAudio::PauseSound(int32_t) {}
void COggAudio::ResumeSound(int32_t) {}
void COggAudio::SetPosition(int32_t, float) {}
bool COggAudio::ChannelBusy(int32_t) { return false; }
bool COggAudio::ChannelProgress(int32_t, int32_t, int32_t*, float*) { return false; }
void COggAudio::Update() {}
void COggAudio::GetSoundInfo(CSoundAsset*) {}
void COggAudio::Shutdown() {}
