#pragma once
// The audio engine as the run loop and shutdown call it.
//
// interim: replaced by the audio engine (`Audio_Init`, `Audio_PrepareSounds`);
// until it exists nothing plays and these calls do nothing.

void Audio_Tick();
void Audio_StopAll();
void Audio_Quit();
