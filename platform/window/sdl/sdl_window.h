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

// The SDL window service (call SdlWindow_DisplayAvailable first). Open,
// TryResize and Run belong to the UI thread (the one that opens it); a
// preferred size of 0 x 0 opens a window of 1024 x 768. The GL context is
// made there and left current on no thread: the thread that draws makes it
// current and swaps through it while the UI thread pumps events. When Run
// returns the window is hidden; it is destroyed with the service, which
// must not happen while another thread still draws into it.
std::unique_ptr<WindowService> CreateSdlWindow();

// What the SDL window opens URLs with: SDL_OpenURL (the desktop's handler,
// started without a shell), unless a test puts its own opener in place so
// that nothing is launched; null puts SDL_OpenURL back. An opener returns 0
// when the URL was handed over.
using UrlOpener = int (*)(const char* url);
void SdlWindow_SetUrlOpener(UrlOpener opener);

} // namespace window
