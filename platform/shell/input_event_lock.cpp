#include "platform/shell/input_event_lock.h"

#include <mutex>

namespace {
// Constant-initialised: usable before any constructor of the process runs.
std::mutex g_inputEventMutex;
} // namespace

void InputEventBuffer_Lock() { g_inputEventMutex.lock(); }
void InputEventBuffer_Unlock() { g_inputEventMutex.unlock(); }
