#pragma once
// The window service over SDL2: a resizable window with an OpenGL 3.3 core
// context (asked of EGL on X11 as well, never GLX), its events pumped by the
// UI thread's loop.

#include <memory>
#include <string>

#include "platform/window/window.h"

namespace window {

// True when SDL's video starts on a driver that shows windows (a display
// exists); false when it does not start or runs on "offscreen" or "dummy".
// *driver names the video driver (or why none started).
bool SdlWindow_DisplayAvailable(std::string* driver);

// The SDL window service (call SdlWindow_DisplayAvailable first).
std::unique_ptr<WindowService> CreateSdlWindow();

} // namespace window
