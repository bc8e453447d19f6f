#pragma once
// The audio groups' loader: a group's sounds come from its own file,
// "audiogroup<n>.dat" in the bundle, read and prepared by the group's worker
// thread while the game plays on; the tick completes loads (posting the
// game's "audiogroup_load" event) and unloads once the group is silent.
// Group 0 is the game's own and is always loaded.

#include <cstdint>

// The other-event subtype of a finished group load.
constexpr int32_t kAudioGroupLoadEvent = 72;

struct CAudioGroup;

// The group's record, or null for an index outside the table.
CAudioGroup* AudioGroup_Find(int32_t group);
// Starts loading a group: false for group 0, an unknown group, a group
// without sounds or one that is not unloaded (no message), and for a file
// that is missing or not a regular file ("Failed to load %s\n") or damaged
// ("Format error loading %s\n").
bool AudioGroup_StartLoad(int32_t group);
// Starts unloading a loaded group other than 0: its voices stop softly and
// the tick frees it once none of them plays. False otherwise.
bool AudioGroup_Unload(int32_t group);
// Group 0 always; otherwise whether the group's load completed.
bool AudioGroup_IsLoaded(int32_t group);
// 100 once loaded, the worker's percent while loading, 0 otherwise.
int32_t AudioGroup_GetProgress(int32_t group);
// The group's state (CAudioGroup::State); 0 for a group that does not exist.
int32_t AudioGroup_GetState(int32_t group);
// Sets the gain of every sound of the group, over that many milliseconds.
void AudioGroup_SetGain(int32_t group, float gain, int32_t milliseconds);
