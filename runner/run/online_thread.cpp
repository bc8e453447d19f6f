/*
 * Passes the runner thread's start, resume, frame and end on to the online session code.
 */
#include "runner/run/online_thread.h"

#include "runner/builtins/online/session_manager.h"
#include "runner/builtins/online/xbox_live.h"

void RunnerOnline_ThreadBegins()
{
    g_XboxLiveSessions.AllowWaits();
    XSM_InitConnections();
}

void RunnerOnline_Resumed()
{
    if (XboxLiveEnabled) XUM_RefreshUsers();
}

void RunnerOnline_BeforeFrame()
{
    if (XboxLiveEnabled) XSM_Update();
}

void RunnerOnline_ThreadEnds()
{
    // Not tied to XboxLiveEnabled, because the thread's start allows waits without checking it
    // either.
    g_XboxLiveSessions.StopWaits();
    if (XboxLiveEnabled) XboxLive_End();
}
