#pragma once
// interim: replaced by the networking layer and the profiler
// (`NetworkingEvents`, `Profiler_Init`); the frame's network poll and profiler
// frame marks do nothing until they exist.

void Network_Poll();
void Profiler_FrameBegin();
void Profiler_FrameEnd();
