/*
 * Carries the runner's shell, tile, ad, dialog, store, analytics and web requests to one installed
 * phone host, and files the host's replies in the runner's request list. Service calls land on one
 * shared object, which mostly forwards to free functions; these turn UTF-8 into UTF-16 and go
 * through a common call wrapper that holds a host reference and records failures per thread. A
 * caller brackets a runner step with PhoneHost_BeginRaised and PhoneHost_EndRaised to learn its
 * first failure. The host pointer and the analytics id share one lock, which is not held while the
 * host runs. Replies find their request by id under the request list's lock.
 */
#include "pellory/phone_shell.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "pellory/host/media_player.h"
#include "pellory/phone_state.h"
#include "platform/online/online_host.h"
#include "platform/services/host_services.h"
#include "platform/shell/pause_flags.h"
#include "platform/shell/shell_services.h"
#include "platform/sockets/ipv4/ipv4_sockets.h"
#include "platform/sockets/sockets.h"
#include "runner/data/async_requests.h"
#include "runner/foundation/console.h"
#include "runner/foundation/ini_file.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/platform_string.h"
#include "runner/gamefile/game_options.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/input/dialogs.h"
#include "runner/probes/debugger_link.h"
#include "runner/gamefile/run_state.h"

using pellory::HRESULT;
using pellory::IHostInterface;

namespace {

// A UTF-8 text as a platform string for the length of one call.
class Wide {
public:
    explicit Wide(const char* text) : m_text(UTF8_ToPlatformString(text)) {}
    ~Wide() { PlatformString_Release(&m_text); }
    // Copying is barred because each object releases its own string once; a copy would release the
    // same string a second time.
    Wide(const Wide&) = delete;
    Wide& operator=(const Wide&) = delete;
    operator const char16_t*() const { return m_text; }

private:
    PlatformString m_text;
};

// A text the host returns, kept as UTF-8.
class Utf8Out final : public pellory::StringOut {
public:
    void Set(const char16_t* text) override
    {
        // The converted block belongs to this method, so it is copied into the string and freed at
        // once. A conversion that yields null becomes the empty text, and if the host never calls
        // Set the value is empty as well.
        char* utf8 = UTF16_ToUTF8(text, nullptr);
        value = utf8 != nullptr ? utf8 : "";
        MemoryManager::Free(utf8);
    }
    std::string value;
};

// The host's lock: the UI thread installs the host while the compositor's
// thread calls it.
std::mutex& HostLock()
{
    // A local static is built on first use, and the language makes that first use safe between
    // threads. The mutex is not recursive: code that holds it must not call TakeHost or CallHost,
    // or the thread blocks on itself.
    static std::mutex lock;
    return lock;
}

// The installed host with a reference taken, or null.
IHostInterface* TakeHost()
{
    // The reference is taken while the lock is held. Otherwise PhoneHost_Install could swap the
    // host and drop its last reference between the read and the AddRef. Whoever gets a non-null
    // pointer owes one Release.
    std::lock_guard<std::mutex> hold(HostLock());
    IHostInterface* host = g_PhoneComponent.host;
    if (host != nullptr) host->AddRef();
    return host;
}

// The first failure of the runner step in progress. Each thread that calls
// the host has its own: a failure is charged to the call that made it (the
// compositor's draw, a call of the UI thread, the music engine's own
// query), never to a draw that happens to run beside it.
struct RaisedState {
    // Failures are kept only between PhoneHost_BeginRaised and PhoneHost_EndRaised on this thread;
    // outside that span Raise logs the failure and stores nothing.
    bool collecting = false;
    HRESULT first = pellory::kOk;
};
thread_local RaisedState t_raised;

void Raise(const char* member, HRESULT result)
{
    DebugConsole->Output("Host call %s failed: HRESULT 0x%08x\n", member, static_cast<unsigned>(result));
    RaisedState& raised = t_raised;
    // Only the first failure is kept. If GetTiltY fails and OnFrame fails later in the same step,
    // the step ends with GetTiltY's result, though both are logged.
    if (raised.collecting && !pellory::Failed(raised.first)) raised.first = result;
}

// Calls the host with a reference held for the call; a failure is raised.
// Without a host nothing is called and the answer is success.
template <class Call>
HRESULT CallHost(const char* member, Call call)
{
    // The reference keeps the host alive even if another thread installs a different one during
    // the call. Since a missing host counts as success, output variables then keep what the caller
    // put in them, so callers set a usable default before they call.
    IHostInterface* host = TakeHost();
    if (host == nullptr) return pellory::kOk;
    const HRESULT r = call(host);
    host->Release();
    // Raised after the reference is given back and with no lock held, because the log line can
    // itself reach the host through WriteConsoleSink, which takes the host again.
    if (pellory::Failed(r)) Raise(member, r);
    return r;
}

// Console lines go to the host's console as they are made. A failing write
// is not logged again (that would write again).
void WriteConsoleSink(const char* text, void*)
{
    // Goes round CallHost on purpose: Raise writes to the console, so a failing host would feed
    // this sink its own error lines without end. It also means that a failed console write is
    // never charged to the step in progress.
    IHostInterface* host = TakeHost();
    if (host == nullptr) return;
    Wide wide(text);
    host->WriteConsole(wide);
    host->Release();
}

// A host's answer (a block of the memory manager, freed here) into text:
// the empty text when the call failed or no host is installed.
bool CopyAnswer(char* answer, char* text, size_t size)
{
    if (size == 0) return false;
    // strncpy writes no terminator when the answer fills the space, so the last byte is set by
    // hand. With a size of 5, "en-GB" is cut to "en-G". Cutting is not reported: the result is
    // still true.
    std::strncpy(text, answer != nullptr ? answer : "", size - 1);
    text[size - 1] = '\0';
    MemoryManager::Free(answer);
    return true;
}

// An options key of the "WinPhone" section, or null.
const char* WinPhoneValue(const char* key)
{
    // Null stands both for options that are not loaded and for a key that is absent, so callers
    // treat the two alike. The pointer refers to text held by the options, not to a copy.
    if (g_GameOptionsIni == nullptr) return nullptr;
    IniKey* found = g_GameOptionsIni->FindKey("WinPhone", key);
    return found != nullptr ? found->value : nullptr;
}

// One object gives the phone's shell and every service beside it: each goes
// to the same phone host.
class PhoneShell final : public ShellServices,
                         public TilesService,
                         public AdsService,
                         public DialogService,
                         public DeviceInfoService,
                         public AnalyticsService,
                         public StoreService,
                         public OnlineHost {
public:
    void SurfaceSize(int32_t* width, int32_t* height) override
    {
        *width = g_PhoneOrientation.publishedWidth.load();
        *height = g_PhoneOrientation.publishedHeight.load();
    }
    // The pause event on the shell layer's flags, which `os_is_paused`
    // reads: the host's request gives the game one frame of it. The phone
    // application is running again when the host asks, so the frame after
    // only clears it: the game is not held.
    void UpdatePauseEvent() override
    {
        // The exchange reads and clears the request in one step, so a request from another thread
        // is either taken now or left for the next frame. A request seen in frame 5 sets osPaused
        // in frame 5, and frame 6 clears it. If a second request arrives before frame 6, the flag
        // stays set for that frame and frame 7 clears it.
        PauseEventState& p = g_PauseEvent;
        if (p.pauseRequested.exchange(false)) {
            DebugConsole->Output("Pause event has been registered for this frame\n");
            p.osPaused.store(true);
            return;
        }
        if (p.osPaused.load()) {
            DebugConsole->Output("Pause event has been unregistered\n");
            p.osPaused.store(false);
        }
    }
    // The store is the host's sandbox when the options' "WinPhone" section
    // says so ("IAPSandbox" not 0).
    void StoreActivate(const char* const* products, int32_t count) override
    {
        const char* option = WinPhoneValue("IAPSandbox");
        // atoi gives 0 for text that does not start with a number, so a value such as "true"
        // leaves the sandbox off, just as a missing key does.
        const bool sandbox = option != nullptr && std::atoi(option) != 0;
        if (pellory::Failed(
                CallHost("StoreActivate", [sandbox](IHostInterface* h) { return h->StoreActivate(sandbox); })))
            return;
        // The host gets a fixed sequence: activate, one call per product, then the end call. The
        // first failure leaves the method, so StoreActivateEnd is reached only when the steps
        // before it succeeded.
        for (int32_t i = 0; i < count; ++i) {
            Wide json(products[i]);
            if (pellory::Failed(CallHost("StoreAddProduct", [&](IHostInterface* h) { return h->StoreAddProduct(json); })))
                return;
        }
        CallHost("StoreActivateEnd", [](IHostInterface* h) { return h->StoreActivateEnd(); });
    }
    void StorePurchase(const char* product, int32_t purchaseIndex, const char*) override
    {
        Wide id(product);
        CallHost("StorePurchase", [&](IHostInterface* h) { return h->StorePurchase(id, purchaseIndex); });
    }
    void StoreConsume(const char* product) override
    {
        Wide id(product);
        CallHost("StoreConsume", [&](IHostInterface* h) { return h->StoreConsume(id); });
    }
    // No online services: the family's names answer -1 silently.
    OnlineNames Names() override { return OnlineNames::Stubs; }
    // The Windows family's names log that the phone lacks them; no store.
    bool HasDesktopShell() override { return false; }
    bool LaunchURL(const char* url) override { return PhoneHost_OpenUrl(url) == 1.0; }
    bool HttpGet(const char* url, int32_t id) override
    {
        // The true returned here says only that the request was handed over. A host failure goes
        // to the log and to the step's first failure, not to this caller. The same holds for
        // HttpPost and HttpRequest.
        PhoneHost_HttpGet(url, id);
        return true;
    }
    bool HttpPost(const char* url, const char* body, int32_t id) override
    {
        PhoneHost_HttpPost(url, body, id);
        return true;
    }
    bool HttpRequest(const char* url, const char* method, const char* headers, const char* body, int32_t id) override
    {
        PhoneHost_HttpRequest(url, method, headers, body, id);
        return true;
    }
    int32_t OsType() override { return 7; }
    int32_t DeviceType() override
    {
        int32_t type = -1;
        const HRESULT r = CallHost("GetDeviceType", [&](IHostInterface* h) { return h->GetDeviceType(&type); });
        // The answer is -1 for a failed call, whatever the host wrote before failing, and also
        // without a host, because the preset is then left alone.
        return pellory::Failed(r) ? -1 : type;
    }
    double OsVersion() override
    {
        double version = 0.0;
        const HRESULT r = CallHost("GetOsVersion", [&](IHostInterface* h) { return h->GetOsVersion(&version); });
        return pellory::Failed(r) ? 0.0 : version;
    }
    // The host's DPI for both axes; 96 when the call fails.
    void RawDpi(float* dpiX, float* dpiY) override
    {
        float dpi = 96.0f;
        // Set back to 96 after a failure, since the host may already have written to the variable.
        // Without a host the call counts as success and the preset 96 stands.
        if (pellory::Failed(CallHost("GetDpi", [&](IHostInterface* h) { return h->GetDpi(&dpi); }))) dpi = 96.0f;
        *dpiX = *dpiY = dpi;
    }
    bool HostLanguage(char* text, size_t size) override { return CopyAnswer(PhoneHost_GetLanguage(), text, size); }
    bool HostRegion(char* text, size_t size) override { return CopyAnswer(PhoneHost_GetRegion(), text, size); }
    // The identifier is asked for as the host expects; the phone's
    // information builtin has no map to put it in.
    bool QueryDeviceId() override
    {
        Utf8Out id;
        // The answer is dropped when this method ends, and the result is true even if the call
        // failed.
        CallHost("GetDeviceId", [&](IHostInterface* h) { return h->GetDeviceId(&id); });
        return true;
    }
    bool AnalyticsEvent(const char* name) override
    {
        Wide wide(name);
        CallHost("LogAnalyticsEvent", [&](IHostInterface* h) { return h->LogAnalyticsEvent(wide); });
        return true;
    }
    // Each pair is added to the host's parameters by its index, then the
    // event goes with the whole list (key, value, key, value ...).
    bool AnalyticsEventWithParameters(const char* name, const char* const* texts, int32_t count) override
    {
        std::vector<PlatformString> wide;
        // The texts come in pairs, so count is the number of pairs: with count 2, four texts are
        // read, pair 0 is texts 0 and 1, and pair 1 is texts 2 and 3. The event call is then given
        // a list length of 4.
        for (int32_t i = 0; i < 2 * count; ++i) wide.push_back(UTF8_ToPlatformString(texts[i]));
        HRESULT r = pellory::kOk;
        for (int32_t i = 0; i < count && !pellory::Failed(r); ++i)
            r = CallHost("AddAnalyticsParameter",
                         [&](IHostInterface* h) { return h->AddAnalyticsParameter(wide[2 * i], wide[2 * i + 1], i); });
        // A parameter that the host refuses stops the loop and the event is not sent. The strings
        // are released after this block on both paths, so no early return may be added before that
        // loop.
        if (!pellory::Failed(r)) {
            Wide event(name);
            std::vector<const char16_t*> list(wide.begin(), wide.end());
            CallHost("LogAnalyticsEventWithParameters", [&](IHostInterface* h) {
                return h->LogAnalyticsEventWithParameters(event, 0, 2 * count, list.data());
            });
        }
        for (PlatformString& text : wide) PlatformString_Release(&text);
        return true;
    }
    // The values the last draw read.
    void Tilt(float* x, float* y, float* z) override
    {
        const PhoneComponentState& c = g_PhoneComponent;
        *x = c.tiltX, *y = c.tiltY, *z = c.tiltZ;
    }
    bool IsNetworkConnected() override
    {
        bool connected = false;
        const HRESULT r = CallHost("IsNetworkConnected", [&](IHostInterface* h) { return h->IsNetworkConnected(&connected); });
        // Both a failed call and a missing host read as not connected.
        return !pellory::Failed(r) && connected;
    }
    void SetPowerSave(bool on) override
    {
        CallHost("SetPowerSave", [&](IHostInterface* h) { return h->SetPowerSave(on); });
    }
    bool HasLiveTile() override { return true; }
    void SetTileText(ShellTileText field, const char* text) override
    {
        using Hook = void (*)(const char*);
        // The table is indexed by the field's numeric value, so its order must match the order of
        // ShellTileText. A new tile text needs its entry at the same position in both.
        static constexpr Hook kHooks[] = {
            PhoneHost_SetTileTitle,          PhoneHost_SetTileBackTitle,       PhoneHost_SetTileBackContent,
            PhoneHost_SetTileBackContentWide, PhoneHost_SetTileFrontImage,      PhoneHost_SetTileFrontImageSmall,
            PhoneHost_SetTileFrontImageWide, PhoneHost_SetTileBackImage,       PhoneHost_SetTileBackImageWide,
            PhoneHost_SetTileIconImage,      PhoneHost_SetTileSmallIconImage,  PhoneHost_SetTileSmallBackgroundImage,
        };
        const auto index = static_cast<size_t>(field);
        // A value past the table is ignored. A negative one turns into a very large size_t and is
        // ignored by the same test.
        if (index < std::size(kHooks)) kHooks[index](text);
    }
    void SetTileCount(int32_t count) override { PhoneHost_SetTileCount(count); }
    void EnableAd(int32_t x, int32_t y, int32_t type) override { PhoneHost_EnableAd(x, y, type); }
    void MoveAd(int32_t x, int32_t y, int32_t index) override { PhoneHost_MoveAd(x, y, index); }
    void DisableAds() override { PhoneHost_DisableAds(); }
    int32_t AdDisplayWidth(int32_t index) override { return PhoneHost_GetAdWidth(index); }
    int32_t AdDisplayHeight(int32_t index) override { return PhoneHost_GetAdHeight(index); }
    void SetTileBackgroundColour(int32_t red, int32_t green, int32_t blue) override
    {
        PhoneHost_SetTileBackgroundColour(red, green, blue);
    }
    void SetTileWideContent(const char* text, int32_t value) override { PhoneHost_SetTileWideContent(text, value); }
    void SetTileCycleImages(const char* const* images, int32_t count) override
    {
        PhoneHost_SetTileCycleImages(images, count);
    }
    // The caller logged the message; the phone shows none.
    void ShowBlockingMessage(const char*) override {}
    void PostInputDialog(const char* caption, const char* prompt, const char* defaultText, int32_t id) override
    {
        PhoneHost_ShowGetStringDialog(caption, prompt, defaultText, id);
    }
    void PostQuestionDialog(const char* caption, const char* question, int32_t id) override
    {
        PhoneHost_ShowQuestionDialog(caption, question, id);
    }
    void PostShowMessage(const char* caption, const char* text, int32_t id) override
    {
        PhoneHost_ShowMessageDialog(caption, text, id);
    }
    void PostLoginDialog(const char* userName, const char* password, int32_t id) override
    {
        PhoneHost_ShowLoginDialog(userName, password, id);
    }
    // The component lives in its host's process, which it never ends: a
    // fatal error ends the game (EndGameOnFatalError), and no other road of
    // the phone's runner leads here. Were one to, the host hears of the
    // game's end before its process goes.
    [[noreturn]] void ExitApplication(int code) override
    {
        // The host needs somewhere to write its answer, but nothing reads it here because the
        // process is about to go.
        int32_t value = 0;
        PhoneHost_OnGameEnded(&value);
        // _Exit runs no destructors and no atexit handlers, so whatever must happen before the end
        // has to be done above this line.
        std::_Exit(code);
    }
    // Noted for the draw in progress, which answers with the failure once
    // the game's end was told to the host.
    bool EndGameOnFatalError() override
    {
        m_fatal = true;
        return true;
    }
    bool TakeFatal()
    {
        // Reading clears the flag, so one fatal error is reported to one caller only.
        // PhoneShell_Reset uses the same call to throw away a flag left over from the last game.
        const bool fatal = m_fatal;
        m_fatal = false;
        return fatal;
    }

private:
    // Written and read on the compositor's thread, which runs the runner.
    bool m_fatal = false;
};

// Has static storage, so the service pointers handed out by PhoneServices stay valid for the whole
// run of the runner.
PhoneShell g_phoneShell;

} // namespace

void PhoneHost_Install(IHostInterface* host)
{
    // The new reference is taken before the old one is dropped, so installing the host that is
    // already there cannot destroy it midway. Null uninstalls the current host.
    if (host != nullptr) host->AddRef();
    IHostInterface* old = nullptr;
    {
        std::lock_guard<std::mutex> hold(HostLock());
        old = g_PhoneComponent.host;
        g_PhoneComponent.host = host;
    }
    // Released after the lock is gone: a last Release may run the host's own cleanup, and if that
    // called back into TakeHost it would block on the lock.
    if (old != nullptr) old->Release();
}

IHostInterface* PhoneHost_Get()
{
    // The caller receives its own reference and must Release it; null means that no host is
    // installed.
    return TakeHost();
}

namespace {

// The phone's backends. Its sockets are IPv4 only; broadcasts go to
// 255.255.255.255.
HostServices PhoneServices()
{
    // Built afresh on each call but always with the same pointers, so PhoneShell_Reset can pass
    // the uninstall the same set that PhoneShell_Install passed in.
    HostServices services;
    services.shell = &g_phoneShell;
    services.tiles = &g_phoneShell;
    services.ads = &g_phoneShell;
    services.dialogs = &g_phoneShell;
    services.deviceInfo = &g_phoneShell;
    services.analytics = &g_phoneShell;
    services.store = &g_phoneShell;
    services.online = &g_phoneShell;
    services.sockets = &Sockets_IPv4Service();
    return services;
}

} // namespace

void PhoneShell_Install()
{
    Host_InstallServices(PhoneServices());
    Console_SetSink(WriteConsoleSink, nullptr);
    PhoneMusic_Install();
}

void PhoneShell_GameStarted()
{
    // Needs the game's options to be loaded already; before that every WinPhoneValue is null and
    // the calls below are skipped.
    const char* address = WinPhoneValue("DebugOutputIP");
    const char* port = WinPhoneValue("DebugOutputPort");
    if (address != nullptr && port != nullptr) {
        std::string text = address;
        // Strips one pair of enclosing quotes: the six characters "host" with their quotes become
        // the four inside. The size test keeps a lone quote from counting as both the opening and
        // the closing one.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        Wide wide(text.c_str());
        const auto number = static_cast<int32_t>(std::atoi(port));
        CallHost("SetDebugOutput", [&](IHostInterface* h) { return h->SetDebugOutput(wide, number); });
    }
    const char* analytics = WinPhoneValue("FlurryId");
    const std::string id = analytics != nullptr ? analytics : "";
    {
        // SetActive reads it on the UI thread.
        std::lock_guard<std::mutex> hold(HostLock());
        // Stored even when empty, which clears an id left by an earlier game and makes
        // PhoneHost_RestartAnalytics do nothing. The inner scope ends the lock before the session
        // call, because CallHost takes the same lock.
        g_PhoneComponent.analyticsId = id;
    }
    if (!id.empty()) {
        Wide wide(id.c_str());
        CallHost("StartAnalyticsSession", [&](IHostInterface* h) { return h->StartAnalyticsSession(wide); });
    }
    if (const char* tracking = WinPhoneValue("TrackingID")) {
        Wide wide(tracking);
        CallHost("SetAnalyticsTrackingId", [&](IHostInterface* h) { return h->SetAnalyticsTrackingId(wide); });
    }
}

void PhoneHost_BeginRaised()
{
    // Starts a step for the calling thread and forgets any earlier result. Steps do not nest: a
    // second begin before the end discards the first failure gathered so far.
    t_raised.collecting = true;
    t_raised.first = pellory::kOk;
}

HRESULT PhoneHost_EndRaised()
{
    // Must run on the thread that began the step, as the state is per thread. It answers kOk when
    // nothing failed, and leaves the state ready for the next step.
    t_raised.collecting = false;
    const HRESULT first = t_raised.first;
    t_raised.first = pellory::kOk;
    return first;
}

bool PhoneShell_TakeFatalError() { return g_phoneShell.TakeFatal(); }

HRESULT PhoneHost_Installed(int32_t* value)
{
    // Without a host the answer is success and value is left untouched, so the caller must give it
    // a value first. PhoneHost_OnGameEnded behaves the same way.
    return CallHost("Installed", [&](IHostInterface* h) { return h->Installed(0, 0, value); });
}

HRESULT PhoneHost_GetTilt(double* x, double* y, double* z)
{
    // The axes are read in turn and the first failure ends the reading, so after a failure on y, x
    // may be new while z still holds the caller's old value.
    HRESULT r = CallHost("GetTiltX", [&](IHostInterface* h) { return h->GetTiltX(x); });
    if (!pellory::Failed(r)) r = CallHost("GetTiltY", [&](IHostInterface* h) { return h->GetTiltY(y); });
    if (!pellory::Failed(r)) r = CallHost("GetTiltZ", [&](IHostInterface* h) { return h->GetTiltZ(z); });
    return r;
}

HRESULT PhoneHost_OnFrame()
{
    return CallHost("OnFrame", [](IHostInterface* h) { return h->OnFrame(); });
}

HRESULT PhoneHost_QueryMusicBlocked(bool* blocked)
{
    *blocked = false;
    // The preset false means that a missing host reads as music not being blocked.
    return CallHost("QueryMusicBlocked", [&](IHostInterface* h) { return h->QueryMusicBlocked(blocked); });
}

HRESULT PhoneHost_OnGameEnded(int32_t* value)
{
    return CallHost("OnGameEnded", [&](IHostInterface* h) { return h->OnGameEnded(value); });
}

HRESULT PhoneHost_RestartAnalytics()
{
    std::string id;
    {
        // The id is copied under the lock and used after it: GameStarted may replace the string on
        // another thread, and CallHost needs the lock for itself.
        std::lock_guard<std::mutex> hold(HostLock());
        id = g_PhoneComponent.analyticsId;
    }
    if (id.empty()) return pellory::kOk;
    Wide wide(id.c_str());
    return CallHost("StartAnalyticsSession", [&](IHostInterface* h) { return h->StartAnalyticsSession(wide); });
}

int32_t PhoneHost_GetAdCount()
{
    int32_t count = 0;
    const HRESULT r = CallHost("GetAdCount", [&](IHostInterface* h) { return h->GetAdCount(&count); });
    return pellory::Failed(r) ? 0 : count;
}

bool PhoneHost_IsAdVisible(int32_t index)
{
    bool visible = false;
    const HRESULT r = CallHost("IsAdVisible", [&](IHostInterface* h) { return h->IsAdVisible(index, &visible); });
    return !pellory::Failed(r) && visible;
}

AdScreenPosition AdScreenPosition_For(int32_t x, int32_t y)
{
    // Rotation 0 portrait, 1 landscape, 2 portrait upside down, 3 landscape
    // the other way.
    const int32_t w = g_PhoneOrientation.publishedWidth.load();
    const int32_t h = g_PhoneOrientation.publishedHeight.load();
    // Turns a point of the game's surface into the host's screen by the current orientation. With
    // a surface of 800 by 480 and the point (10, 20), case 2 gives {20, 789, 1}, case 8 gives
    // {789, 459, 2} and case 1 gives {459, 10, 3}. The extra 1 keeps the mirrored point inside: x
    // 0 maps to 799, not 800.
    switch (g_PhoneOrientation.current.load()) {
    case 2: return {y, w - 1 - x, 1};
    case 8: return {w - 1 - x, h - 1 - y, 2};
    case 1: return {h - 1 - y, x, 3};
    default: return {x, y, 0};
    }
}

void PhoneHost_MoveAd(int32_t x, int32_t y, int32_t index)
{
    const AdScreenPosition p = AdScreenPosition_For(x, y);
    // The host takes the game's own x and y first and then the screen position with y before x.
    // PhoneHost_EnableAd passes them in the same order, so a change to one belongs in both.
    CallHost("MoveAd", [&](IHostInterface* host) { return host->MoveAd(x, y, p.y, p.x, p.rotation, index); });
}

void PhoneHost_MoveAdForOrientation(int32_t index)
{
    int32_t x = 0, y = 0;
    // The position is read back from the host and sent through PhoneHost_MoveAd, which maps it
    // again for the orientation in force now. The code therefore takes GetAdX and GetAdY as game
    // coordinates. If either query fails, the ad stays where it is rather than jumping to 0.
    if (pellory::Failed(CallHost("GetAdX", [&](IHostInterface* h) { return h->GetAdX(index, &x); }))) return;
    if (pellory::Failed(CallHost("GetAdY", [&](IHostInterface* h) { return h->GetAdY(index, &y); }))) return;
    PhoneHost_MoveAd(x, y, index);
}

void PhoneHost_EnableAd(int32_t x, int32_t y, int32_t type)
{
    const AdScreenPosition p = AdScreenPosition_For(x, y);
    CallHost("EnableAd", [&](IHostInterface* host) { return host->EnableAd(x, y, p.y, p.x, p.rotation, type); });
}

void PhoneHost_DisableAds()
{
    // Ads are hidden, not removed, and those already hidden are passed over. A failed count reads
    // as 0, so nothing is touched then.
    const int32_t count = PhoneHost_GetAdCount();
    for (int32_t i = 0; i < count; ++i)
        if (PhoneHost_IsAdVisible(i)) PhoneHost_SetAdVisible(i, false);
}

int32_t PhoneHost_GetAdWidth(int32_t index)
{
    int32_t width = 0;
    const HRESULT r = CallHost("GetAdWidth", [&](IHostInterface* h) { return h->GetAdWidth(index, &width); });
    return pellory::Failed(r) ? 0 : width;
}

int32_t PhoneHost_GetAdHeight(int32_t index)
{
    int32_t height = 0;
    const HRESULT r = CallHost("GetAdHeight", [&](IHostInterface* h) { return h->GetAdHeight(index, &height); });
    return pellory::Failed(r) ? 0 : height;
}

void PhoneHost_SetAdVisible(int32_t index, bool visible)
{
    CallHost("SetAdVisible", [&](IHostInterface* h) { return h->SetAdVisible(index, visible); });
}

namespace {

using TextMember = HRESULT (IHostInterface::*)(const char16_t*);

void CallText(const char* name, TextMember member, const char* text)
{
    // Shared body of the plain tile setters: the member pointer picks the host method, and the
    // name serves only the failure log. The converted text lives until the call has returned.
    Wide wide(text);
    CallHost(name, [&](IHostInterface* h) { return (h->*member)(wide); });
}

} // namespace

void PhoneHost_SetTileTitle(const char* t) { CallText("SetTileTitle", &IHostInterface::SetTileTitle, t); }
void PhoneHost_SetTileBackTitle(const char* t) { CallText("SetTileBackTitle", &IHostInterface::SetTileBackTitle, t); }
void PhoneHost_SetTileBackContent(const char* t)
{
    CallText("SetTileBackContent", &IHostInterface::SetTileBackContent, t);
}
void PhoneHost_SetTileBackContentWide(const char* t)
{
    CallText("SetTileBackContentWide", &IHostInterface::SetTileBackContentWide, t);
}
void PhoneHost_SetTileFrontImage(const char* t)
{
    CallText("SetTileFrontImage", &IHostInterface::SetTileFrontImage, t);
}
void PhoneHost_SetTileFrontImageSmall(const char* t)
{
    CallText("SetTileFrontImageSmall", &IHostInterface::SetTileFrontImageSmall, t);
}
void PhoneHost_SetTileFrontImageWide(const char* t)
{
    CallText("SetTileFrontImageWide", &IHostInterface::SetTileFrontImageWide, t);
}
void PhoneHost_SetTileBackImage(const char* t) { CallText("SetTileBackImage", &IHostInterface::SetTileBackImage, t); }
void PhoneHost_SetTileBackImageWide(const char* t)
{
    CallText("SetTileBackImageWide", &IHostInterface::SetTileBackImageWide, t);
}
void PhoneHost_SetTileIconImage(const char* t) { CallText("SetTileIconImage", &IHostInterface::SetTileIconImage, t); }
void PhoneHost_SetTileSmallIconImage(const char* t)
{
    CallText("SetTileSmallIconImage", &IHostInterface::SetTileSmallIconImage, t);
}
void PhoneHost_SetTileSmallBackgroundImage(const char* t)
{
    CallText("SetTileSmallBackgroundImage", &IHostInterface::SetTileSmallBackgroundImage, t);
}

void PhoneHost_SetTileWideContent(const char* text, int32_t value)
{
    Wide wide(text);
    CallHost("SetTileWideContent", [&](IHostInterface* h) { return h->SetTileWideContent(wide, value); });
}

void PhoneHost_SetTileCount(int32_t count)
{
    CallHost("SetTileCount", [&](IHostInterface* h) { return h->SetTileCount(count); });
}

void PhoneHost_SetTileBackgroundColour(int32_t red, int32_t green, int32_t blue)
{
    CallHost("SetTileBackgroundColour", [&](IHostInterface* h) { return h->SetTileBackgroundColour(red, green, blue); });
}

void PhoneHost_SetTileCycleImages(const char* const* images, int32_t count)
{
    // A negative count is taken as none. Cast to size_t as it stands, it would ask the vector for
    // an enormous size.
    count = count > 0 ? count : 0;
    std::vector<PlatformString> texts(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) texts[static_cast<size_t>(i)] = UTF8_ToPlatformString(images[i]);
    // An empty array is still an array.
    static const char16_t* const kNone[1] = {nullptr};
    // data() of an empty vector may be null, so a one-entry array takes its place while the count
    // passed is still 0. Otherwise the vector's own storage serves as the array, since a
    // PlatformString is itself a pointer to UTF-16 text.
    const char16_t* const* array = count > 0 ? texts.data() : kNone;
    CallHost("SetTileCycleImages", [&](IHostInterface* h) { return h->SetTileCycleImages(array, count); });
    for (PlatformString& text : texts) PlatformString_Release(&text);
}

void PhoneHost_ShowMessageDialog(const char* first, const char* second, int32_t id)
{
    Wide a(first), b(second);
    CallHost("ShowMessageDialog", [&](IHostInterface* h) { return h->ShowMessageDialog(a, b, id); });
}

void PhoneHost_ShowQuestionDialog(const char* first, const char* second, int32_t id)
{
    Wide a(first), b(second);
    CallHost("ShowQuestionDialog", [&](IHostInterface* h) { return h->ShowQuestionDialog(a, b, id); });
}

void PhoneHost_ShowLoginDialog(const char* first, const char* second, int32_t id)
{
    Wide a(first), b(second);
    CallHost("ShowLoginDialog", [&](IHostInterface* h) { return h->ShowLoginDialog(a, b, id); });
}

void PhoneHost_ShowGetStringDialog(const char* first, const char* second, const char* third, int32_t id)
{
    Wide a(first), b(second), c(third);
    CallHost("ShowGetStringDialog", [&](IHostInterface* h) { return h->ShowGetStringDialog(a, b, c, id); });
}

void PhoneHost_HttpGet(const char* url, int32_t id)
{
    Wide u(url);
    CallHost("HttpGet", [&](IHostInterface* h) { return h->HttpGet(u, id); });
}

void PhoneHost_HttpPost(const char* url, const char* body, int32_t id)
{
    Wide u(url), b(body);
    CallHost("HttpPost", [&](IHostInterface* h) { return h->HttpPost(u, b, id); });
}

void PhoneHost_HttpRequest(const char* url, const char* method, const char* headers, const char* body, int32_t id)
{
    Wide u(url), m(method), hd(headers), b(body);
    CallHost("HttpRequest", [&](IHostInterface* h) { return h->HttpRequest(u, m, hd, b, id); });
}

double PhoneHost_OpenUrl(const char* url)
{
    Wide u(url);
    bool opened = false;
    const HRESULT r = CallHost("OpenUrl", [&](IHostInterface* h) { return h->OpenUrl(u, &opened); });
    // Only 1.0 or 0.0 comes back, which is why LaunchURL can compare with 1.0 exactly. A failed
    // call or a missing host gives 0.0.
    return !pellory::Failed(r) && opened ? 1.0 : 0.0;
}

namespace {

using TextQuery = HRESULT (IHostInterface::*)(pellory::StringOut*);

char* QueryText(const char* name, TextQuery member)
{
    Utf8Out answer;
    const HRESULT r = CallHost(name, [&](IHostInterface* h) { return (h->*member)(&answer); });
    // Text that the host set before failing is discarded, so a failure gives the empty text.
    const std::string text = pellory::Failed(r) ? std::string() : answer.value;
    // The caller always gets a block of its own, even for the empty text, where it is one byte
    // long. It must be given back with MemoryManager::Free, as CopyAnswer does.
    auto* copy = static_cast<char*>(MemoryManager::AllocCleared(text.size() + 1, true));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

char* PhoneHost_GetLanguage() { return QueryText("GetLanguage", &IHostInterface::GetLanguage); }
char* PhoneHost_GetRegion() { return QueryText("GetRegion", &IHostInterface::GetRegion); }

void PhoneRequests_CompleteText(int32_t id, int32_t status, const char16_t* text)
{
    char* utf8 = UTF16_ToUTF8(text, nullptr);
    const auto length = static_cast<int32_t>(std::strlen(utf8));
    AsyncRequestList_AutoLock list;
    HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id);
    // The request may be gone by the time the host answers; the text then has no owner and is
    // freed here.
    if (context == nullptr) {
        MemoryManager::Free(utf8);
        return;
    }
    context->m_status = kRequestComplete;
    context->m_httpStatus = status;
    // The old buffer is freed before the new text takes its place. From here the context owns the
    // converted block, so it must not be freed in this function. For "abc" the length stored below
    // is 4.
    MemoryManager::Free(context->m_pData);
    context->m_pData = reinterpret_cast<uint8_t*>(utf8);
    // The terminator counts.
    context->m_dataLength = context->m_sizeDownloaded = length + 1;
}

void PhoneRequests_CompleteLogin(int32_t id, int32_t length, const char16_t* text)
{
    char* utf8 = UTF16_ToUTF8(text, nullptr);
    AsyncRequestList_AutoLock list;
    // Only a dialog request may take a login answer. The cast gives null both for an unknown id
    // and for a request of another kind, and the answer is dropped in either case.
    if (dynamic_cast<DIALOG_REQ_CONTEXT*>(AsyncRequest_Find(id)) == nullptr) {
        MemoryManager::Free(utf8);
        return;
    }
    // The login completion's walk stops at the end of the text, so a length
    // past the user name never writes beyond the copy.
    Dialog_CompleteLogin(id, 1, length, utf8);
    // This function still owns the converted text after the completion, unlike
    // PhoneRequests_CompleteText, which hands its block to the request.
    MemoryManager::Free(utf8);
    HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id);
    if (context == nullptr || context->m_pData == nullptr) return;
    // Measures the text that the completion left in the request. If that is "bob", m_httpStatus
    // becomes 4, the terminator counted, while m_sizeDownloaded keeps the length the host gave.
    const auto walked = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(context->m_pData)));
    context->m_sizeDownloaded = length;
    context->m_httpStatus = walked + 1;
}

void PhoneRequests_CompleteBytes(const uint8_t* data, int32_t length, int32_t status, const char16_t* headers,
                                 int32_t id)
{
    char* headerText = UTF16_ToUTF8(headers, nullptr);
    {
        AsyncRequestList_AutoLock list;
        HTTP_REQ_CONTEXT* context = AsyncRequest_Find(id);
        if (context != nullptr) {
            context->m_status = kRequestComplete;
            context->m_httpStatus = status;
            // One byte more than the body is reserved, so that text readers find a terminator. The
            // length is widened to 64 bits before the 1 is added, so the largest int32_t does not
            // overflow.
            auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(length) + 1, true));
            // An empty body skips the copy, so data may be null when length is 0. The request
            // still gets a block holding just the terminator.
            if (length > 0) std::memcpy(block, data, static_cast<size_t>(length));
            block[length] = 0;
            MemoryManager::Free(context->m_pData);
            context->m_pData = block;
            // The added terminator is not counted here, unlike in PhoneRequests_CompleteText: a
            // body of 5 bytes sits in a block of 6 and reports 5.
            context->m_dataLength = context->m_sizeDownloaded = length;
            context->ParseResponseHeaders(headerText);
        }
    }
    // Outside the locked scope, so the header text is freed whether or not the request was found.
    MemoryManager::Free(headerText);
}

void PhonePause_Request()
{
    // Only leaves a mark; UpdatePauseEvent acts on it in the next frame it runs. Several requests
    // before that frame count as one.
    g_PauseEvent.pauseRequested.store(true);
}

void PhoneShell_Reset()
{
    g_PauseEvent.Reset();
    // Clears the calling thread's state only, as each thread has its own copy.
    t_raised = RaisedState{};
    g_phoneShell.TakeFatal();
    Console_SetSink(nullptr, nullptr);
    // The installed host keeps its reference through a reset; PhoneHost_Install with null is what
    // lets it go.
    Host_UninstallServices(PhoneServices());
}
