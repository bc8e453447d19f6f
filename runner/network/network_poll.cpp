#include "runner/network/network_poll.h"

// interim: replaced by the networking layer and the profiler.
void Network_Poll() {}
void Profiler_FrameBegin() {}
void Profiler_FrameEnd() {}
