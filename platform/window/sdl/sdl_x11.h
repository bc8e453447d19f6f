#pragma once
// What the SDL window asks of X11 itself, apart from the window's own source
// (Xlib's macros, None and Bool among them, would clash with its names).
//
// SDL asks for full screen through the window manager (EWMH's
// _NET_WM_STATE). Without a window manager nobody carries the request out:
// the X window keeps its size while SDL takes the display's size as the
// window's, and leaving full screen changes nothing SDL would learn of. The
// window then places itself.
//
// Another client may destroy the window (a script, a desktop tool).
// Xlib's own error handler ends the process at the first error naming it,
// while the runner thread still draws; the window's watch takes those
// errors instead, and the window's loop ends the game as a close does.

struct SDL_Window;

namespace window {

// True unless the window is an X11 one on a display where no window
// manager runs (none named by the root window's _NET_SUPPORTING_WM_CHECK,
// or the window it names is gone).
bool SdlX11_WindowManagerRuns(SDL_Window* window);
// Moves and resizes the window's X11 window (screen pixels) and waits until
// the server has done it; false when the window is not an X11 one.
bool SdlX11_Place(SDL_Window* window, int x, int y, int width, int height);
// Watches the X11 window for errors that name it (once it is open): they
// no longer end the process, and one that says the window does not exist
// marks it gone. Null stops the watch and gives errors back to the handler
// that was in force before. Does nothing for a window of another driver.
void SdlX11_Watch(SDL_Window* window);
// True once an error said the watched window no longer exists.
bool SdlX11_WindowGone();

} // namespace window
