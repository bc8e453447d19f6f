#pragma once
// The headless host's shell: no window, so the drawing surface is the game's
// default size, nothing is presented and the application's exit ends the
// process. The default backend; hosts and tests derive from it to change one
// operation.

#include "platform/shell/shell_services.h"

class HeadlessShell : public ShellServices {
public:
    void SurfaceSize(int32_t* width, int32_t* height) override;
    [[noreturn]] void ExitApplication(int code) override;
};
