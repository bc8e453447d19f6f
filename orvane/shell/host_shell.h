#pragma once
// The app shell's services as the running host gives them: the surface's
// size and DPI from the game host, the measured refresh rate, vertical sync
// only where a window's swaps wait for the display, and the exit through
// the UI thread.
//
// The runner's requests to the window (full screen, the cursor, the
// caption, a blocking message, the dialogs, the on-screen keyboard, a URL
// to open) travel as messages to the UI thread, which carries them out at
// its next frame.
//
// Exits with two threads: the exit operation, on the runner thread, makes
// the file console's forced write, lets go of the page lock (and of the
// request-list and data-structure locks it may hold), has the UI thread
// carry out the messages still queued (within a bound), waits while a
// blocking message is still shown, the window showing the last frame with
// it (the player reads the report first; a stop signal never waits), hands
// the code to the UI thread (the window loop's Quit) and waits there for
// good; the UI thread leaves its loop, closes the window and ends the
// process at once (Host_EndProcess). No exit road runs the process's static
// destructors or exit handlers while the runner thread still holds the
// runner's state.

#include "platform/online/online_host.h"
#include "platform/services/host_services.h"
#include "platform/shell/dialog_service.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/tiles_service.h"
#include "platform/store/store_service.h"

class DirectXPage;
namespace window {
class WindowService;
}

// One object gives the host's shell, tiles and app bar, dialogs, store and
// online services: each travels through the same page and window.
class HostShell final : public HeadlessShell,
                        public TilesService,
                        public DialogService,
                        public StoreService,
                        public OnlineHost {
public:
    // inWindow: the host shows a window (its blocking messages are dialogs).
    HostShell(DirectXPage& page, window::WindowService& window, bool inWindow = false)
        : m_page(page), m_window(window), m_inWindow(inWindow)
    {
    }

    void SurfaceSize(int32_t* width, int32_t* height) override;
    void SurfaceDpi(float* dpiX, float* dpiY) override;
    // The page's raw DPI (the window service's, 96 when unknown).
    void RawDpi(float* dpiX, float* dpiY) override;
    double RefreshRate() override;
    bool HasVerticalSync() override;
    // The whole online family; its services where the installed folder
    // holds their package files: the simulated service, configured from the
    // package's configuration, its state kept in the game's save area.
    OnlineNames Names() override { return OnlineNames::Family; }
    OnlineBackend StartBackend() override;
    // The store object's set-up (store.h), once per process.
    void SetUpStore() override;
    // The Windows family's requests travel as messages to the UI thread,
    // which carries them out on the tiles' model (tiles_service.h); the
    // touch screen is the window's.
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
    bool TouchScreenPresent() override;
    // The purchase layer's store leg: the store simulator (store.h).
    void StoreActivate(const char* const* products, int32_t count) override;
    void StorePurchase(const char* product, int32_t purchaseIndex, const char* payload) override;
    void StoreConsume(const char* product) override;
    bool StoreRestore() override;
    // Whether the window is in full screen: the game host's flag, which the
    // page sets from the window once it carried a request out.
    bool IsFullScreen() override;
    void SetFullScreen(bool fullScreen) override;
    void SetCursor(int32_t cursor) override;
    void SetWindowCaption(const char* caption) override;
    // The window opens it on the UI thread.
    bool LaunchURL(const char* url) override;
    void ShowBlockingMessage(const char* text) override;
    bool ShowsDialogs() override { return m_inWindow; }
    // The dialogs and the on-screen keyboard travel as messages to the UI
    // thread, where the page shows them; the keyboard's status and height
    // are the page's keyboard controller's.
    void PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id) override;
    void PostQuestionDialog(const char* caption, const char* question, int32_t id) override;
    void PostShowMessage(const char* caption, const char* text, int32_t id) override;
    void PostLoginDialog(const char* userName, const char* password, int32_t id) override;
    void VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                               bool predictiveText) override;
    int32_t VirtualKeyboardStatus() override;
    float VirtualKeyboardHeight() override;
    void UpdatePauseEvent() override;
    // The page lock is free while the runner sleeps for the frame's pacing.
    void BeginFrameWait() override;
    void EndFrameWait() override;
    // The page's shown dialog, drawn over the frame.
    void FrameEnd() override;
    [[noreturn]] void ExitApplication(int code) override;

private:
    DirectXPage& m_page;
    window::WindowService& m_window;
    bool m_inWindow;
};

// The services a host shell gives, as a host's table holds them: the shell,
// the tiles and app bar, the dialogs, the store and the online host.
inline HostServices HostShell_Services(HostShell& shell)
{
    HostServices services;
    services.shell = &shell;
    services.tiles = &shell;
    services.dialogs = &shell;
    services.store = &shell;
    services.online = &shell;
    return services;
}

// Ends the process with the code: standard streams flushed and, under the
// leak checker, the leak check made; no static destructors, no exit
// handlers.
[[noreturn]] void Host_EndProcess(int code);

// Watches for a stop signal (after StopRequest_InstallHandlers): when the
// runner has not taken it a second later, the game is inside a builtin that
// runs on, and the process ends with 128 + the signal, the file console's
// last text written first.
void Host_StartStopWatchdog();
