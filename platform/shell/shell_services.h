#pragma once
// The app shell's services that start-up, the frame and shutdown call: the
// drawing surface's size, the present with its interval and the frame's
// pacing, the pause event, URLs and the HTTP requests a host carries, the
// window's full screen, cursor and caption, and the exit of the application.
// The store, the tiles and app bar, the ads, the dialogs and keyboard, the
// device's information, analytics and the online services' registration are
// services of their own beside it (store_service.h, tiles_service.h, ...).
// The runner calls them through this interface. An installable service: a backend
// overrides the operations (the per-frame ones do nothing unless it does),
// one instance is in force, and the default backend's (the headless host's)
// is in force until a host installs its own.

#include <cstddef>
#include <cstdint>

class ShellServices {
public:
    virtual ~ShellServices() = default;

    // The width and height of the page's drawing surface in logical pixels
    // (1/96 inch; at 96 DPI the same as device pixels).
    virtual void SurfaceSize(int32_t* width, int32_t* height) = 0;
    // The page's horizontal and vertical logical DPI (96 without a display).
    virtual void SurfaceDpi(float* dpiX, float* dpiY)
    {
        *dpiX = 96.0f;
        *dpiY = 96.0f;
    }
    // The physical display's horizontal and vertical DPI as the display
    // reports them (96 when it reports none), which inch distances on the
    // screen are measured by.
    virtual void RawDpi(float* dpiX, float* dpiY)
    {
        *dpiX = 96.0f;
        *dpiY = 96.0f;
    }
    // Presents the frame with the present interval that the run loop chose
    // (timing method 1), or 1 / 0 by the vertical-sync flag (timing method 0).
    virtual void Present(int32_t interval) { (void)interval; }
    // The display's refresh rate as measured from the presents (60 until
    // measured).
    virtual double RefreshRate() { return 60.0; }
    // True when a present waits for the display's refreshes, so that the
    // frame may leave its pacing to the present interval instead of
    // sleeping. Without a display nothing is presented and nothing waits:
    // the headless host reports no vertical sync.
    virtual bool HasVerticalSync() { return false; }
    // Around the frame's timing wait (the runner thread sleeps between the
    // two): a host lets its UI thread have what the tick holds meanwhile.
    virtual void BeginFrameWait() {}
    virtual void EndFrameWait() {}
    // Runner thread, once a frame is on the back buffer and before it is
    // presented: a host draws what it shows over the game (its dialogs).
    virtual void FrameEnd() {}
    // Per frame: the pause event's update (a host that holds the game after
    // it; without one there is nothing to hold).
    virtual void UpdatePauseEvent() {}
    // Opens a URL with the system's default handler, without waiting for
    // the outcome. A host hands the URL to the system as one argument, never
    // through a command line that a shell would read. True only where the
    // platform answers that the URL was opened (a phone host); the desktop
    // reports nothing and answers false.
    virtual bool LaunchURL(const char* url)
    {
        (void)url;
        return false;
    }
    // The HTTP requests of the scripts, with the id of the request's context:
    // a host that carries them itself takes them (true) and completes the
    // context later; false leaves them to the HTTP transport.
    virtual bool HttpGet(const char* url, int32_t id)
    {
        (void)url, (void)id;
        return false;
    }
    virtual bool HttpPost(const char* url, const char* body, int32_t id)
    {
        (void)url, (void)body, (void)id;
        return false;
    }
    virtual bool HttpRequest(const char* url, const char* method, const char* headers, const char* body, int32_t id)
    {
        (void)url, (void)method, (void)headers, (void)body, (void)id;
        return false;
    }
    // Asks the window for full screen (true) or windowed mode, and whether
    // it is in full screen.
    virtual void SetFullScreen(bool fullScreen) { (void)fullScreen; }
    virtual bool IsFullScreen() { return false; }
    // Asks the window for a cursor: the runner's number (-1 none, 0 the
    // default arrow, the `cr_*` values).
    virtual void SetCursor(int32_t cursor) { (void)cursor; }
    // The window's title follows the game's caption (UTF-8; a host without
    // a window has no title).
    virtual void SetWindowCaption(const char* caption) { (void)caption; }
    // Ends the process with the code (the runner has made its last write).
    [[noreturn]] virtual void ExitApplication(int code) = 0;
    // Asked where a fatal error (or a game file that does not load) would
    // end the process. A host that may not end it (a component inside
    // another program's process) takes note and answers true: the game then
    // ends as a game started by a game change does, and the host reports the
    // end to its own host. False: the process ends (ExitApplication).
    virtual bool EndGameOnFatalError() { return false; }
};

// The services in force (the default backend's unless a host installed
// others).
ShellServices& Shell_Service();
// Puts a host's services in force; null puts the default back. The services
// must outlive their use.
void Shell_InstallService(ShellServices* services);
// The default services: defined by the default backend that the program
// links (platform_shell_headless).
ShellServices& Shell_DefaultService();

// The names by which the runner calls them.
void Page_SurfaceSize(int32_t* width, int32_t* height);
void Page_Dpi(float* dpiX, float* dpiY);
void Page_RawDpi(float* dpiX, float* dpiY);
void OS_UpdatePauseEvent();
// Opens a URL through the services in force.
bool Shell_LaunchURL(const char* url);
// The full-screen request and state through the services in force.
void Shell_SetFullScreen(bool fullScreen);
bool Shell_IsFullScreen();
// The cursor request through the services in force.
void Shell_SetCursor(int32_t cursor);
// The caption for the window's title through the services in force.
void Shell_SetWindowCaption(const char* caption);
