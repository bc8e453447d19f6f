#pragma once
// The audio engine as the run loop and shutdown call it.
//
// interim: replaced by the audio engine (`Audio_Init`, `Audio_Tick`,
// `Audio_Quit`); until it exists no voice plays, the tick only completes
// the audio groups' loads and unloads, and the quit frees the sounds.

void Audio_Tick();
void Audio_StopAll();
// Stops the group loaders, then frees every sound asset and group.
void Audio_Quit();
