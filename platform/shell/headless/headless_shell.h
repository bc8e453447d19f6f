#pragma once
// The headless host's shell: no window, so the drawing surface is the game's
// default size, nothing is presented, no URL is opened and the application's exit ends the
// process. The default backend; hosts and tests derive from it to change one
// operation.

#include "platform/shell/shell_services.h"

class HeadlessShell : public ShellServices {
public:
    void SurfaceSize(int32_t* width, int32_t* height) override;
    // Without a desktop nothing is opened: the URL is kept in the record of
    // launched URLs (launched_urls.h).
    void LaunchURL(const char* url) override;
    // Without a window a full-screen request is kept in the record of
    // full-screen requests (launched_urls.h), and the state follows it.
    void SetFullScreen(bool fullScreen) override;
    bool IsFullScreen() override;
    // The cursor is kept in the record of cursor requests (launched_urls.h).
    void SetCursor(int32_t cursor) override;
    [[noreturn]] void ExitApplication(int code) override;
};
