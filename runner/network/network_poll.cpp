#include "runner/network/network_poll.h"

// interim: replaced by the networking layer and the profiler
// (`NetworkingEvents`, `Profiler_Init`).
void Network_Poll() {}
void Profiler_FrameBegin() {}
void Profiler_FrameEnd() {}
