// interim: the least of the operating-system information builtins: no
// information map, the language and region the platform starts with, and
// analytics events that are read and dropped. Replaced, this file whole, by
// the information map over the graphics adapter, the user's locale and the
// analytics events.

#include "runner/builtins/device/os_info_builtins.h"

#include "platform/shell/shell_services.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/game_header.h"

void F_OS_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, static_cast<double>(Timing_Time()));
}

// The number os_type reads: the app shell's (18 on the desktop, 7 behind the
// phone host).
void F_OS_GetPlatform(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetReal(&result, Shell_Services().OsType());
}

void F_OS_GetConfig(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    builtin::SetText(&result, g_GameHeader.configName.c_str());
}

void F_OS_GetInfo(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetReal(&result, -1); }

void F_OS_GetLanguage(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetText(&result, "en"); }

void F_OS_GetRegion(RValue& result, CInstance*, CInstance*, int, RValue*) { builtin::SetText(&result, "us"); }

void F_Analytics_Event(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Arg_GetString(args, 0);
    builtin::SetReal(&result, 0);
}

void F_Analytics_EventExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) Arg_GetString(args, 0);
    builtin::SetReal(&result, 0);
}
