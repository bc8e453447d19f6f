// Stand-ins for the audio groups' loader.

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"

// interim: replaced by the audio groups' loader (`audio_groups`): until it
// exists no group other than 0 starts loading, a loaded group answers 100
// and any other 0, and a group's gain goes to each of its assets at once
// through the engine's own gain change.
bool AudioGroup_StartLoad(int32_t) { return false; }

int32_t AudioGroup_GetProgress(int32_t group)
{
    const auto& groups = g_AudioAssets.groups;
    if (group < 0 || static_cast<size_t>(group) >= groups.size() || groups[static_cast<size_t>(group)] == nullptr)
        return 0;
    return groups[static_cast<size_t>(group)]->state == CAudioGroup::kLoaded ? 100 : 0;
}

void AudioGroup_SetGain(int32_t group, float gain, int32_t milliseconds)
{
    const auto& assets = g_AudioAssets.assets;
    for (size_t i = 0; i < assets.size(); ++i)
        if (assets[i] != nullptr && assets[i]->group == group)
            Audio_SetSoundGain(static_cast<int32_t>(i), gain, milliseconds);
}
