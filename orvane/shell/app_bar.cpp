#include "orvane/shell/app_bar.h"

#include "orvane/shell/uwp_messages.h"
#include "platform/shell/shell_state.h"
#include "runner/builtins/device/script_call_queue.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

void AppBar_OnClick(int32_t elementId)
{
    int32_t script = -1;
    if (AppBar_ClickableScript(elementId, &script))
        UWPMessageQueue_Post(g_UIToRunnerQueue, new CUWPMessage_AppBarCallback(script));
}

void AppBar_QueueScriptCall(int32_t script, int32_t number, const char* text)
{
    RValue argument = RValue_Real(number);
    if (text != nullptr && text[0] != '\0') ZVCreateString(&argument, text);
    ScriptCallQueue_Push(script, &argument);
    RValue_Release(&argument);
}
