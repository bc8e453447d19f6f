/*
 * Turns each app bar, tile and badge operation into one line of text and appends it to the shared
 * record, from which UIRequests_Lines hands out a copy. Adding, copying and resetting all take the
 * record's mutex. AppBar_QueueScriptCall stands apart: it writes no line and pushes a script with
 * one argument onto the script-call queue.
 */
#include "orvane/shell/ui_requests.h"

#include "runner/builtins/device/script_call_queue.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

UIRequestRecord g_UIRequests;

void UIRequestRecord::Reset()
{
    std::lock_guard<std::mutex> guard(mutex);
    lines.clear();
}

void UIRequests_Add(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_UIRequests.mutex);
    g_UIRequests.lines.push_back(line);
}

std::vector<std::string> UIRequests_Lines()
{
    std::lock_guard<std::mutex> guard(g_UIRequests.mutex);
    // The copy is complete before the guard lets the mutex go, so the caller holds a snapshot that
    // later additions do not change.
    return g_UIRequests.lines;
}

void AppBar_Enable(bool enable) { UIRequests_Add(std::string("appbar enable ") + (enable ? "1" : "0")); }

void AppBar_AddElement(const std::string& kind, const std::string& symbol, const std::string& label,
                       const std::string& location, const std::string& tooltip, int32_t script)
{
    UIRequests_Add("appbar add " + kind + "|" + symbol + "|" + label + "|" + location + "|" + tooltip + "|" +
                   std::to_string(script));
}

void AppBar_RemoveElement(int32_t elementId) { UIRequests_Add("appbar remove " + std::to_string(elementId)); }

void AppBar_QueueScriptCall(int32_t script, int32_t number, const char* text)
{
    // The argument starts as the number and turns into a string only when there is text: 7 with
    // "ok" passes "ok", 7 with null passes the real 7.
    RValue argument = RValue_Real(number);
    if (text != nullptr && text[0] != '\0') ZVCreateString(&argument, text);
    ScriptCallQueue_Push(script, &argument);
    RValue_Release(&argument);
}

void Tile_ClearApplication() { UIRequests_Add("tile clear"); }

void Tile_SetBadgeGlyph(const std::string& glyph, const std::string& tileId)
{
    UIRequests_Add("badge glyph " + glyph + "|" + tileId);
}

void Tile_SetBadgeNumber(int32_t value, const std::string& tileId)
{
    UIRequests_Add("badge number " + std::to_string(value) + "|" + tileId);
}

void Badge_ClearApplication() { UIRequests_Add("badge clear"); }

void Tile_EnableNotificationQueue(bool enable) { UIRequests_Add(std::string("tile queue ") + (enable ? "1" : "0")); }

void Tile_PinSecondary(const std::vector<std::string>& texts, const std::vector<std::string>& list)
{
    // Texts "a" and "b" with list entries "x" and "y" give "tile pin a b [x,y]"; an empty list
    // ends the line in "[]".
    std::string line = "tile pin";
    for (const std::string& t : texts) line += " " + t;
    line += " [";
    for (size_t i = 0; i < list.size(); ++i) line += (i != 0 ? "," : "") + list[i];
    UIRequests_Add(line + "]");
}

void Tile_DeleteSecondary(const std::string& tileId) { UIRequests_Add("tile delete " + tileId); }
