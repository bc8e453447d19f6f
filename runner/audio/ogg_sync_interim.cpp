// Stand-ins for the Ogg player's sync groups.

#include "runner/audio/ogg_player.h"

// interim: replaced by the Ogg player's sync groups (`ogg_sync`): until they
// exist no group is made (-1), none plays and a group's position is -1.
int32_t COggAudio::CreateSyncGroup(bool) { return -1; }
void COggAudio::DestroySyncGroup(int32_t) {}
void COggAudio::StartSyncGroup(int32_t) {}
void COggAudio::StopSyncGroup(int32_t) {}
void COggAudio::PauseSyncGroup(int32_t) {}
void COggAudio::ResumeSyncGroup(int32_t) {}
bool COggAudio::IsSyncGroupPlaying(int32_t) { return false; }
double COggAudio::GetSyncGroupPosition(int32_t) { return -1.0; }
void COggAudio::SetDebugSyncGroup(int32_t) {}
