#include "runner/builtins/online/app_state_builtins.h"

#include <atomic>
#include <cstring>

#include "runner/builtins/online/user_manager.h"
#include "platform/shell/app_lifecycle.h"
#include "runner/foundation/arg_pointer.h"
#include "runner/foundation/array_results.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/debug_overlay_flags.h"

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
    g_AppLifecycle.suspended.store(true);
    result = RValue_Real(0.0);
}

// The platform's help shows nothing here; only the arguments are checked.
void F_ShowHelp(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1 || RValue_Kind(&args[0]) != VALUE_PTR)
        Error_Show("xboxone_show_help() - incorrect argument format", false);
    result = RValue_Real(0.0);
}

// The user whose storage the saves belong to: a known user's id chooses it,
// the null user (or a value that is no user) drops it, an unknown id keeps
// the one chosen before.
void F_SetSaveDataUser(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_Real(-1.0);
    XUM_UserListGuard guard;
    const uint64_t id = Arg_GetPointer(args, 0);
    if (id == 0) {
        g_XboxLiveUsers.saveDataUser.reset();
        return;
    }
    if (const std::shared_ptr<XUMuser> user = XUM_FindUserById(id)) g_XboxLiveUsers.saveDataUser = user->user;
}

void F_GetSaveDataUser(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_Pointer(0);
    if (argc != 0) {
        Error_Show("xboxone_get_savedata_user() - function does not take any arguments", false);
        return;
    }
    XUM_UserListGuard guard;
    if (g_XboxLiveUsers.saveDataUser != nullptr)
        result = RValue_Pointer(XboxLive_IdFromText(g_XboxLiveUsers.saveDataUser->XboxUserId()));
}

// "gamechat" replaces the whole overlay word: the chat overlay's bit alone,
// or nothing.
void F_Debug(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Arg_GetString(args, 0);
    const bool on = Arg_GetBool(args, 1);
    if (name != nullptr && std::strcmp(name, "gamechat") == 0) DebugOverlay_Flags = on ? 64u : 0u;
    result = RValue_Real(-1.0);
}

// No video player: the names answer and log, nothing plays.
void F_VideoOpen(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* path = Arg_GetString(args, 0);
    DebugConsole->Output("video open %s\n", path != nullptr ? path : "");
    result = RValue_Real(-1.0);
}

void F_VideoClose(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    DebugConsole->Output("video close\n");
    result = RValue_Real(0.0);
}

void F_VideoDraw(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Array_CreateFromReals(&result, {-1.0, -1.0, -1.0});
}

} // namespace

const XboxLiveAppStateFunctions kXboxLiveAppStateFunctions = {
    F_WasTerminated, F_WasClosedByUser, F_IsSuspending,    F_IsConstrained, F_Suspend,  F_ShowHelp,
    F_SetSaveDataUser, F_GetSaveDataUser, F_Debug,         F_VideoOpen,     F_VideoClose, F_VideoDraw,
};
