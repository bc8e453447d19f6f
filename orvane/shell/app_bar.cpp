/*
 * Passes an app bar click from the UI thread to the runner as a script number, and hands the
 * runner's script call to the model.
 */
#include "orvane/shell/app_bar.h"

#include "orvane/shell/uwp_messages.h"
#include "platform/shell/tiles_service.h"

void AppBar_OnClick(int32_t elementId)
{
    int32_t script = -1;
    if (Tiles_Model().AppBarClickableScript(elementId, &script))
        UWPMessageQueue_Post(g_UIToRunnerQueue, new CUWPMessage_AppBarCallback(script));
}

void AppBar_QueueScriptCall(int32_t script, int32_t number, const char* text)
{
    Tiles_Model().AppBarScriptCall(script, number, text);
}
