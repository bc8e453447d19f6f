#pragma once
// The headless host's services: no window, so the drawing surface is the
// game's default size, nothing is presented, no URL is opened, the dialogs
// and the tile requests are kept in records, and the application's exit ends
// the process. The default backends of the shell, the dialogs and the tiles
// (the ads, the device's information, analytics and the online services'
// registration default to their null backends); hosts and tests derive from
// them to change one operation.

#include "platform/shell/dialog_service.h"
#include "platform/shell/shell_services.h"
#include "platform/shell/tiles_service.h"

class HeadlessShell : public ShellServices {
public:
    void SurfaceSize(int32_t* width, int32_t* height) override;
    // Without a desktop nothing is opened: the URL is kept in the record of
    // launched URLs (launched_urls.h).
    bool LaunchURL(const char* url) override;
    // Without a window a full-screen request is kept in the record of
    // full-screen requests (launched_urls.h), and the state follows it.
    void SetFullScreen(bool fullScreen) override;
    bool IsFullScreen() override;
    // Without a window a cursor request is kept in the record of cursor
    // requests (launched_urls.h).
    void SetCursor(int32_t cursor) override;
    [[noreturn]] void ExitApplication(int code) override;
};

class HeadlessDialogs : public DialogService {
public:
    // Without a window no dialog shows and nobody answers: each request is
    // kept in the record of dialog requests (launched_urls.h), and a test
    // answers it.
    void PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id) override;
    void PostQuestionDialog(const char* caption, const char* question, int32_t id) override;
    void PostShowMessage(const char* caption, const char* text, int32_t id) override;
    void PostLoginDialog(const char* userName, const char* password, int32_t id) override;
    // The keyboard requests are kept in the same record; the status follows
    // them, and the keyboard covers nothing.
    void VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                               bool predictiveText) override;
    int32_t VirtualKeyboardStatus() override;
    // Without a window, standard error is the dialog.
    void ShowBlockingMessage(const char* text) override;
};

class HeadlessTiles : public TilesService {
public:
    // Without a page the Windows family's requests are carried out on the
    // tiles' model (tiles_service.h) at once; no touch screen.
    void TileClear() override;
    void TileQueueEnable(bool enable) override;
    void BadgeClear() override;
    void SetBadge(const char* tileId, bool isText, const char* text, int32_t value) override;
    void PinSecondaryTile(const char* const* texts, const char* const* options, int32_t optionCount) override;
    void DeleteSecondaryTile(const char* tileId) override;
    void AppBarEnable(bool enable) override;
    void AppBarAddElement(const char* kind, const char* symbol, const char* label, const char* location,
                          const char* tooltip, int32_t script) override;
    void AppBarRemoveElement(int32_t elementId) override;
};
