/*
 * Defines the shared lifecycle flags and their reset to false.
 */
#include "platform/shell/app_lifecycle.h"

AppLifecycleState g_AppLifecycle;

void AppLifecycleState::Reset()
{
    // Flags clear one by one, so another thread can see a half-done reset; list new flags here.
    for (std::atomic<bool>* flag : {&suspendRequested, &isSuspending, &suspended, &suspendAcknowledged,
                                    &resumeRequested, &wasTerminated, &wasClosedByUser, &isConstrained})
        flag->store(false);
}
