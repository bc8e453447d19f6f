#include "runner/network/network_poll.h"

// interim: replaced by the profiler (`Profiler_Init`).
void Profiler_FrameBegin() {}
void Profiler_FrameEnd() {}
