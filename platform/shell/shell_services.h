#pragma once
// The app shell's services that start-up, the frame and shutdown call: the
// drawing surface's size, the present with its interval, the store's leg,
// the pause event, the platform's builtin registrations, the dialogs and the on-screen keyboard,
// and the exit of the application. The
// runner calls them through this interface. An installable service: a backend
// overrides the operations (the per-frame ones do nothing unless it does),
// one instance is in force, and the default backend's (the headless host's)
// is in force until a host installs its own.

#include <cstddef>
#include <cstdint>

// The text values of the phone's live tile.
enum class ShellTileText : int32_t {
    Title,
    BackTitle,
    BackContent,
    BackContentWide,
    FrontImage,
    FrontImageSmall,
    FrontImageWide,
    BackImage,
    BackImageWide,
    IconImage,
    SmallIconImage,
    SmallBackgroundImage,
};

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
    // The store's leg of the in-app purchases (runner thread; each returns
    // at once): an activation with the JSON texts of the products, a
    // purchase of a product for a purchase slot with the game's payload, a
    // consumption, a restore. A host with a store answers later through the
    // purchase layer's result operations; without one nothing answers,
    // except that a restore the host does not take (false) the layer
    // answers itself.
    virtual void StoreActivate(const char* const* products, int32_t count) { (void)products, (void)count; }
    virtual void StorePurchase(const char* product, int32_t purchaseIndex, const char* payload)
    {
        (void)product, (void)purchaseIndex, (void)payload;
    }
    virtual void StoreConsume(const char* product) { (void)product; }
    virtual bool StoreRestore() { return false; }
    // The host's builtin families, registered with the others at each game
    // start: the online services (a step of the device family's
    // registration).
    virtual void RegisterXboxLiveFunctions() {}
    // The online services' constants, added first among the platform's at
    // each rebuild of the constant table (a host without the services adds
    // none).
    virtual void RegisterXboxLiveConstants() {}
    // Start-up read "XboxLive" as 1 in the options: a host that has the
    // online services switches them on (once a process, and only where its
    // installed folder holds their package files); without them they stay
    // off.
    virtual void StartXboxLive() {}
    // Per frame, after the input's update: the online services' statistic
    // events reach the game (a host without the services has none).
    virtual void ProcessStatisticEvents() {}
    // The Windows family (`win8_*`): whether the host has the desktop's
    // tiles and app bar (a phone's registrar binds every name to a stub
    // that says it lacks them), and the store object's set-up that ends the
    // family's registration.
    virtual bool HasDesktopShell() { return true; }
    virtual void SetUpStore() {}
    // The family's requests to the page (runner thread; each returns at
    // once): the application's tile cleared, its queue switched, its badge
    // cleared; a badge (a glyph text or a number) on the application's tile
    // (empty tile id) or a secondary tile; a secondary tile pinned (texts:
    // id, short name, display name, arguments, logo, wide logo, foreground)
    // with its option texts, or deleted; the app bar shown or hidden, an
    // element added, an element removed. Whether a touch screen is there.
    virtual void TileClear() {}
    virtual void TileQueueEnable(bool enable) { (void)enable; }
    virtual void BadgeClear() {}
    virtual void SetBadge(const char* tileId, bool isText, const char* text, int32_t value)
    {
        (void)tileId, (void)isText, (void)text, (void)value;
    }
    virtual void PinSecondaryTile(const char* const* texts, const char* const* options, int32_t optionCount)
    {
        (void)texts, (void)options, (void)optionCount;
    }
    virtual void DeleteSecondaryTile(const char* tileId) { (void)tileId; }
    virtual void AppBarEnable(bool enable) { (void)enable; }
    virtual void AppBarAddElement(const char* kind, const char* symbol, const char* label, const char* location,
                                  const char* tooltip, int32_t script)
    {
        (void)kind, (void)symbol, (void)label, (void)location, (void)tooltip, (void)script;
    }
    virtual void AppBarRemoveElement(int32_t elementId) { (void)elementId; }
    virtual bool TouchScreenPresent() { return false; }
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
    // What the device says of itself: the platform's number (`os_type`), the
    // device kind (`os_device`, -1 unknown) and the system's version
    // (`os_version`).
    virtual int32_t OsType() { return 18; }
    virtual int32_t DeviceType() { return -1; }
    virtual double OsVersion() { return 655360.0; }
    // Whether the device is on a network (`os_is_network_connected`; the
    // desktop answers yes) and the power-saving switch
    // (`os_powersave_enable`; nothing on the desktop).
    virtual bool IsNetworkConnected() { return true; }
    virtual void SetPowerSave(bool on) { (void)on; }
    // The user's locale name in the platform's form ("de-DE"), at most size
    // bytes with the terminator; false when the system names none. The
    // default reads the POSIX locale variables (LC_ALL, then LC_MESSAGES,
    // then LANG, an empty one counting as unset): "de_DE.UTF-8" gives
    // "de-DE"; none, "C" or "POSIX" is no locale.
    virtual bool LocaleName(char* name, size_t size);
    // The device family's name, which `os_get_info` reports and by which a
    // mobile family ("Windows.Mobile") starts every game in full screen. The
    // desktop runner is "Linux.Desktop".
    virtual const char* DeviceFamily() { return "Linux.Desktop"; }
    // A host that knows the user's language or region itself (a phone host)
    // writes it (UTF-8, at most size bytes with the terminator) and answers
    // true; false leaves them to the runner's rule over LocaleName.
    virtual bool HostLanguage(char* text, size_t size) { return (void)text, (void)size, false; }
    virtual bool HostRegion(char* text, size_t size) { return (void)text, (void)size, false; }
    // A host that names the device by an identifier of its own (a phone
    // host) is asked for it by `os_get_info` and answers true; that builtin
    // then makes no information map. The desktop answers false.
    virtual bool QueryDeviceId() { return false; }
    // A host that carries analytics takes the events (true): a name, or a
    // name with count parameters as 2 x count texts (key, value, key, ...).
    // False leaves them to the runner, which sends nothing.
    virtual bool AnalyticsEvent(const char* name) { return (void)name, false; }
    virtual bool AnalyticsEventWithParameters(const char* name, const char* const* texts, int32_t count)
    {
        return (void)name, (void)texts, (void)count, false;
    }
    // The device's tilt as the host last read it; 0 where no sensor feeds
    // it (the desktop).
    virtual void Tilt(float* x, float* y, float* z) { *x = *y = *z = 0.0f; }
    // The phone's live tile (the `winphone_tile_*` builtins). Where there is
    // none (the desktop) the builtins log that the platform lacks it and
    // call nothing below; else each hands the tile one value.
    virtual bool HasLiveTile() { return false; }
    virtual void SetTileText(ShellTileText field, const char* text) { (void)field, (void)text; }
    virtual void SetTileCount(int32_t count) { (void)count; }
    virtual void SetTileBackgroundColour(int32_t red, int32_t green, int32_t blue) { (void)red, (void)green, (void)blue; }
    virtual void SetTileWideContent(const char* text, int32_t value) { (void)text, (void)value; }
    // count texts (none: an empty array).
    virtual void SetTileCycleImages(const char* const* images, int32_t count) { (void)images, (void)count; }
    // The phone's ads: one shown at the game's position (its type), one
    // moved (its index), every visible one hidden, the size of one. The
    // desktop has none: nothing happens and the sizes are 0.
    virtual void EnableAd(int32_t x, int32_t y, int32_t type) { (void)x, (void)y, (void)type; }
    virtual void MoveAd(int32_t x, int32_t y, int32_t index) { (void)x, (void)y, (void)index; }
    virtual void DisableAds() {}
    virtual int32_t AdDisplayWidth(int32_t index) { return (void)index, 0; }
    virtual int32_t AdDisplayHeight(int32_t index) { return (void)index, 0; }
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
    // Shows a blocking message's text to the player (any thread; returns at
    // once). The caller has logged it and raised BlockingMessageFlag; the
    // player's dismissal clears the flag.
    virtual void ShowBlockingMessage(const char* text) { (void)text; }
    // True when blocking messages are shown in a dialog that a player reads
    // and dismisses (a host with a window). Without a window they go to
    // standard error and nobody answers them, so that an error shown there
    // does not stop the game as a dialog does.
    virtual bool ShowsDialogs() { return false; }
    // The asynchronous dialogs (any thread; each returns at once): the host
    // shows the dialog and, once the player closes it, completes the request
    // of the id with the answer (the runner's Dialog_CompleteRequest, or
    // Dialog_CompleteLogin for a login). UTF-8 texts; null counts as empty.
    virtual void PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id)
    {
        (void)caption, (void)prompt, (void)defaultText, (void)id;
    }
    virtual void PostQuestionDialog(const char* caption, const char* question, int32_t id)
    {
        (void)caption, (void)question, (void)id;
    }
    virtual void PostShowMessage(const char* caption, const char* text, int32_t id)
    {
        (void)caption, (void)text, (void)id;
    }
    virtual void PostLoginDialog(const char* userName, const char* password, int32_t id)
    {
        (void)userName, (void)password, (void)id;
    }
    // The on-screen keyboard: shown (show 1, with the keyboard type, return
    // key type, capitalisation and predictive text) or hidden (all 0). A host
    // without one ignores the request.
    virtual void VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                                       bool predictiveText)
    {
        (void)show, (void)keyboardType, (void)returnKey, (void)capitalisation, (void)predictiveText;
    }
    // Its status (0 hiding, 1 hidden, 2 showing, 3 visible) and the height of
    // the area it covers, in pixels.
    virtual int32_t VirtualKeyboardStatus() { return 1; }
    virtual float VirtualKeyboardHeight() { return 0.0f; }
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
ShellServices& Shell_Services();
// Puts a host's services in force; null puts the default back. The services
// must outlive their use.
void Shell_InstallServices(ShellServices* services);
// The default services: defined by the default backend that the program
// links (platform_shell_headless).
ShellServices& Shell_DefaultServices();

// The names by which the runner calls them.
void Page_SurfaceSize(int32_t* width, int32_t* height);
void Page_Dpi(float* dpiX, float* dpiY);
void Page_RawDpi(float* dpiX, float* dpiY);
void OS_UpdatePauseEvent();
void Shell_RegisterXboxLiveFunctions();
void Shell_RegisterXboxLiveConstants();
void Shell_StartXboxLive();
void Shell_ProcessStatisticEvents();
// Opens a URL through the services in force.
bool Shell_LaunchURL(const char* url);
// The full-screen request and state through the services in force.
void Shell_SetFullScreen(bool fullScreen);
bool Shell_IsFullScreen();
// The cursor request through the services in force.
void Shell_SetCursor(int32_t cursor);
// The caption for the window's title through the services in force.
void Shell_SetWindowCaption(const char* caption);
// The dialogs and the on-screen keyboard through the services in force.
void Shell_PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id);
void Shell_PostQuestionDialog(const char* caption, const char* question, int32_t id);
void Shell_PostShowMessage(const char* caption, const char* text, int32_t id);
void Shell_PostLoginDialog(const char* userName, const char* password, int32_t id);
void Shell_VirtualKeyboardToggle(int32_t show, int32_t keyboardType, int32_t returnKey, int32_t capitalisation,
                                 bool predictiveText);
int32_t Shell_VirtualKeyboardStatus();
float Shell_VirtualKeyboardHeight();
