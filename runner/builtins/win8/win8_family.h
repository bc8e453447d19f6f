#pragma once
// The Windows family (`win8_*`): live tiles, badges and secondary tiles
// (live_tiles.h), the app bar, sharing, the settings charm, search and the
// touch-screen query. The desktop's registrar reads the tiles kept in the
// save area back first and sets up the store object last; a host without the
// desktop's shell (the phone) registers the same names to one stub that
// says so, and sets up no store.

struct RValue;
class CInstance;

void InitWin8Functions();

// The app bar's requests to the page.
void F_Win8_AppBar_Enable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_AppBar_AddElement(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_AppBar_RemoveElement(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Saves the screen to the first free "tempShareScreenShot%d.png" of the
// save area; nothing ever deletes those files.
void F_Win8_ShareScreenshot(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The result is the last entry of the list read, or its size when it is
// empty.
void F_Win8_SearchAddSuggestions(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Win8_DeviceTouchscreenAvailable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
