/*
 * Answers script calls about the application's lifecycle from the shared g_AppLifecycle flags.
 * Four handlers each read one atomic flag through Flag, and a fifth sets the suspended flag
 * instead. No answer is kept here, so a script gets the flag as it stands at the moment of the
 * call. Scripts can reach the handlers by name once InitXboxLiveAppStateFunctions has registered
 * them.
 */
#include "orvane/xboxlive/app_state_builtins.h"

#include <atomic>

#include "platform/shell/app_lifecycle.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/console.h"
#include "runner/foundation/rvalue.h"

namespace {

void Flag(RValue& result, const std::atomic<bool>& flag) { result = RValue_Real(flag.load() ? 1.0 : 0.0); }

void F_WasTerminated(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Flag(result, g_AppLifecycle.wasTerminated);
}
void F_WasClosedByUser(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Flag(result, g_AppLifecycle.wasClosedByUser);
}
void F_IsSuspending(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Flag(result, g_AppLifecycle.isSuspending);
}
void F_IsConstrained(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Flag(result, g_AppLifecycle.isConstrained);
}

// The game agrees to stop: from the next tick the host runs no frame until
// the application resumes.
void F_Suspend(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    DebugConsole->Output("Suspending...\n");
    // Only suspended is written here; isSuspending, which the query builtins read, is left as it
    // was.
    g_AppLifecycle.suspended.store(true);
    result = RValue_Real(0.0);
}

} // namespace

void InitXboxLiveAppStateFunctions()
{
    // Both names of a pair share one handler, so a change to the handler shows under both.
    Code_Function_Add("xboxone_was_terminated", F_WasTerminated, 0, false);
    Code_Function_Add("uwp_was_terminated", F_WasTerminated, 0, false);
    Code_Function_Add("xboxone_was_closed_by_user", F_WasClosedByUser, 0, false);
    Code_Function_Add("uwp_was_closed_by_user", F_WasClosedByUser, 0, false);
    Code_Function_Add("xboxone_is_suspending", F_IsSuspending, 0, false);
    Code_Function_Add("uwp_is_suspending", F_IsSuspending, 0, false);
    Code_Function_Add("xboxone_is_constrained", F_IsConstrained, 0, false);
    Code_Function_Add("uwp_is_constrained", F_IsConstrained, 0, false);
    Code_Function_Add("xboxone_suspend", F_Suspend, 0, false);
    Code_Function_Add("uwp_suspend", F_Suspend, 0, false);
}
