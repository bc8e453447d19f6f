#pragma once
// The profiler's frame marks, which the run loop calls around each frame
// (runner/probes/profiler.h holds the rest of the profiler).

void Profiler_FrameBegin();
void Profiler_FrameEnd();
