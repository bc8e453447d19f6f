#pragma once
// What a host's runner thread does for the online services around its
// frames. The host calls these at the points of its own loop (the online
// family's records and tasks stay the runner's); each does nothing while
// the services are off.

// The runner thread begins: session waits are allowed again and the secure
// connections are set up.
void RunnerOnline_ThreadBegins();
// The application came back from a suspension: the users are read again.
void RunnerOnline_Resumed();
// Before each frame the thread steps: the sessions' changes are applied.
void RunnerOnline_BeforeFrame();
// The runner thread ends: no session wait outlives it, and the other devices
// of the game's sessions hear that this one left.
void RunnerOnline_ThreadEnds();
