#pragma once
// What the UI thread carries out for the runner beyond the page's cursor,
// full screen, blocking message, dialogs and on-screen keyboard: the
// application's tiles and badges, secondary tiles and the app bar; and the
// runner's side of an app-bar click, which queues the element's script for
// the next frame (the script-call queue).
// interim: the least of the tiles, badges and app bar: every operation is
// kept in the record of UI requests that tests read, and nothing is shown.
// The tile, badge and app-bar operations replace them.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The record: one line per operation, oldest first.
struct UIRequestRecord {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Reset();
};
extern UIRequestRecord g_UIRequests;
void UIRequests_Add(const std::string& line);
std::vector<std::string> UIRequests_Lines();

void AppBar_Enable(bool enable);
void AppBar_AddElement(const std::string& kind, const std::string& symbol, const std::string& label,
                       const std::string& location, const std::string& tooltip, int32_t script);
void AppBar_RemoveElement(int32_t elementId);
// Runner thread: the clicked element's script runs in the next frame with
// one argument: the text when it is not empty, else the number.
void AppBar_QueueScriptCall(int32_t script, int32_t number, const char* text);
void Tile_ClearApplication();
// tileId: empty for the application's own tile.
void Tile_SetBadgeGlyph(const std::string& glyph, const std::string& tileId);
void Tile_SetBadgeNumber(int32_t value, const std::string& tileId);
void Badge_ClearApplication();
void Tile_EnableNotificationQueue(bool enable);
void Tile_PinSecondary(const std::vector<std::string>& texts, const std::vector<std::string>& list);
void Tile_DeleteSecondary(const std::string& tileId);
