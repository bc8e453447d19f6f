#pragma once
// interim: replaced by the profiler (`Profiler_Init`); the frame's profiler
// marks do nothing until it exists.

void Profiler_FrameBegin();
void Profiler_FrameEnd();
