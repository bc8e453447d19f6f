#include "orvane/shell/page.h"

#include <cmath>
#include <thread>

#include "orvane/shell/app_bar.h"
#include "orvane/shell/input_event_buffer.h"
#include "orvane/shell/pause_event.h"
#include "orvane/shell/uwp_messages.h"
#include "platform/shell/app_lifecycle.h"
#include "platform/shell/blocking_message.h"
#include "platform/shell/input_event_lock.h"
#include "platform/shell/stop_request.h"
#include "runner/gamefile/run_state.h"
#include "runner/foundation/console.h"
#include "runner/foundation/saturate.h"
#include "runner/foundation/timing.h"
#include "runner/input/dialogs.h"
#include "runner/input/io_state.h"
#include "runner/probes/debugger_link.h"

namespace {

// How long a suspend waits for the game to agree.
constexpr int64_t kSuspendWaitMicroseconds = 1'000'000;

std::atomic<DirectXPage*> g_page{nullptr};

// The page lock for a UI handler; the runner lets a handler that waits for
// it in before its next tick.
class PageLockGuard {
public:
    PageLockGuard(Game& game, std::recursive_mutex& lock) : m_lock(lock)
    {
        game.NoteUiWaitingForPageLock(true);
        m_lock.lock();
        game.NoteUiWaitingForPageLock(false);
    }
    ~PageLockGuard() { m_lock.unlock(); }
    PageLockGuard(const PageLockGuard&) = delete;
    PageLockGuard& operator=(const PageLockGuard&) = delete;

private:
    std::recursive_mutex& m_lock;
};

} // namespace

int32_t Page_CursorForNumber(int32_t number)
{
    using namespace window::cursor;
    switch (number) {
    case -21: return kHand;
    case -20: return kHelp;
    case -18: return kUniversalNo;
    case -17:
    case -11: return kWait;
    case -10: return kUpArrow;
    case -9: return kSizeWestEast;
    case -8: return kSizeNorthwestSoutheast;
    case -7: return kSizeNorthSouth;
    case -6: return kSizeNortheastSouthwest;
    case -4: return kIBeam;
    case -3: return kCross;
    case -1: return kNone;
    default: return kArrow;
    }
}

DirectXPage* DirectXPage::Current() { return g_page.load(); }

DirectXPage::DirectXPage(window::WindowService& window, d3d11::DeviceFactory* factory, Options options)
    : m_window(window), m_options(options)
{
    Shell_DismissBlockingMessage();
    m_game = std::make_unique<Game>(window, factory, m_lock);
    m_game->Initialize();
    m_game->SetHeldFrameOperation([this] { DrawHeldFrame(); });
    m_keyboard = std::make_unique<RunnerKeyboardController>(m_layout, m_window);
    m_keyboard->Initialize();
    m_keptCursor = m_window.PointerCursor();
    g_page.store(this);
    if (m_options.startRunner) m_game->StartRunnerThread();
}

DirectXPage::~DirectXPage()
{
    m_game->Dispose();
    DirectXPage* self = this;
    g_page.compare_exchange_strong(self, nullptr);
}

float DirectXPage::GetDpiX()
{
    return m_game->rawDpiX.load();
}

float DirectXPage::GetDpiY()
{
    return m_game->rawDpiY.load();
}

bool DirectXPage::IsFullScreen()
{
    return m_game->fullScreen.load();
}

bool DirectXPage::HasXboxLivePackage()
{
    return XboxLive_CheckPackage();
}

window::WindowService* DirectXPage::GetUIDispatcher()
{
    return m_game->RunnerThreadStarted() ? &m_window : nullptr;
}

void DirectXPage::OnSizeChanged(float width, float height)
{
    const PageLockGuard guard(*m_game, m_lock);
    m_game->panelWidth.store(width < 0.0f ? width : std::floor(width));
    m_game->panelHeight.store(height < 0.0f ? height : std::floor(height));
}

void DirectXPage::OnCompositionScaleChanged(float scaleX, float scaleY)
{
    const PageLockGuard guard(*m_game, m_lock);
    m_game->panelScaleX.store(scaleX);
    m_game->panelScaleY.store(scaleY);
}

void DirectXPage::OnDpiChanged(float logicalDpi)
{
    DebugConsole->Output("DPI changed - new dpi: %f\n", static_cast<double>(logicalDpi));
    const PageLockGuard guard(*m_game, m_lock);
    // The size check (and the size-dependent resources it may make again)
    // runs at the runner's next step, on the thread whose context the
    // device is.
    if (logicalDpi != m_game->logicalDpi.load()) m_game->logicalDpi.store(logicalDpi);
    float dpiX = 96.0f, dpiY = 96.0f;
    m_window.RawDpi(&dpiX, &dpiY);
    m_game->rawDpiX.store(dpiX);
    m_game->rawDpiY.store(dpiY);
}

void DirectXPage::OnOrientationChanged(int32_t orientation)
{
    DebugConsole->Output("Orientation changed\n");
    const PageLockGuard guard(*m_game, m_lock);
    // A contact held through the turn takes a slot again with its next
    // event.
    InputEventBuffer_FreeSlots();
    m_game->nativeOrientation.store(m_window.NativeOrientation());
    m_game->currentOrientation.store(orientation);
}

void DirectXPage::OnVisibilityChanged(bool visible)
{
    DebugConsole->Output("Visibility changed: %s\n", visible ? "Visible" : "Hidden");
    m_visible.store(visible);
    const PageLockGuard guard(*m_game, m_lock);
    if (visible) {
        g_PauseEvent.osPaused.store(false);
        g_PauseEvent.pauseRequested.store(false);
        // The game was held after its pause event; a game waiting for its
        // debugger, or one the debugger has, stays as the debugger keeps it.
        if (!Run_WaitForDebugger && !DebuggerConnected) Run_Hold = false;
    } else {
        g_PauseEvent.pauseRequested.store(true);
    }
}

void DirectXPage::OnDisplayContentsInvalidated()
{
    DebugConsole->Output("Display Contents Invalidated");
    const PageLockGuard guard(*m_game, m_lock);
    m_game->ValidateDevice();
}

void DirectXPage::OnWindowClosed()
{
    DebugConsole->Output("Window closed\n");
    m_windowClosed.store(true);
    // The game ends as after a stop signal, without one: its Game End
    // events run and no game change follows.
    m_game->SetWindowClosed();
    StopRequest_RaiseWithoutSignal();
}

void DirectXPage::OnSuspendingWait()
{
    AppLifecycleState& life = g_AppLifecycle;
    // The second is counted from before the request is raised, so whoever
    // sees the request (or its line) knows the wait's start is taken.
    const int64_t start = Timing_Time();
    life.suspendRequested.store(true);
    DebugConsole->Output("OnSuspending\n");
    while (!m_windowClosed.load() && !life.suspendAcknowledged.load() &&
           Timing_Time() - start < kSuspendWaitMicroseconds)
        std::this_thread::yield();
    const PageLockGuard guard(*m_game, m_lock);
    m_game->Trim();
}

void DirectXPage::OnSuspending()
{
    OnSuspendingWait();
    DebugConsole->Output("Suspend complete\n");
}

void DirectXPage::OnResuming()
{
    AppLifecycleState& life = g_AppLifecycle;
    life.resumeRequested.store(true);
    life.suspended.store(false);
    DebugConsole->Output("OnResuming\n");
}

void DirectXPage::OnRendering()
{
    // Text logged just before a script spins would wait for the runner's
    // next tick, which may never come: the UI frame sends what is pending
    // once the tool has taken the last file.
    FileConsole_WriteData(false);
    UWPMessageQueue_Drain(g_RunnerToUIQueue);
}

void DirectXPage::ShowVirtualKeyboard(bool show, int32_t keyboardType)
{
    if (!m_keyboard) return;
    if (show) m_keyboard->Show(keyboardType);
    else m_keyboard->Hide();
}

bool DirectXPage::IsVirtualKeyboardVisible()
{
    if (!m_keyboard) return false;
    const int32_t status = m_keyboard->Status();
    return status == RunnerKeyboardController::kShowing || status == RunnerKeyboardController::kVisible;
}

int32_t DirectXPage::GetVirtualKeyboardStatus()
{
    return m_keyboard ? m_keyboard->Status() : RunnerKeyboardController::kHidden;
}

int32_t DirectXPage::GetVirtualKeyboardHeight() { return m_keyboard ? SaturateToInt32(m_keyboard->Height()) : 0; }

void DirectXPage::OnInputPaneShowing(float occludedHeight)
{
    if (m_keyboard) m_keyboard->OnPaneShowing(occludedHeight);
}

void DirectXPage::OnInputPaneHiding(float occludedHeight)
{
    if (m_keyboard) m_keyboard->OnPaneHiding(occludedHeight);
}

void DirectXPage::OnAppBarButtonClick(int32_t elementId) { AppBar_OnClick(elementId); }

void DirectXPage::SetCursor(int32_t number, bool showCursor)
{
    if (!showCursor && number != -1) return;
    if (number != -22) m_keptCursor = Page_CursorForNumber(number);
    m_window.SetPointerCursor(m_keptCursor);
}

void DirectXPage::SetFullscreen(bool fullScreen)
{
    if (m_window.IsFullScreen() == fullScreen) return;
    m_window.RequestFullScreen(fullScreen);
    m_game->fullScreen.store(m_window.IsFullScreen());
}

void DirectXPage::OnKeyDown(int32_t virtualKey)
{
    if (DialogKeyDown(virtualKey) || AppBarKeyDown(virtualKey)) return;
    InputEventLock lock;
    AddKeyEvent(0, virtualKey);
}

void DirectXPage::OnKeyUp(int32_t virtualKey)
{
    if (DialogKeyUp(virtualKey)) return;
    InputEventLock lock;
    AddKeyEvent(1, virtualKey);
}

void DirectXPage::OnCharacterReceived(uint16_t unit)
{
    if (DialogCharacter(unit)) return;
    InputEventLock lock;
    AddKeyEvent(2, unit);
}

void DirectXPage::OnPointerWheelChanged(int32_t delta)
{
    InputEventLock lock;
    if (delta > 0) g_InputState.wheelUpPending = 1;
    else if (delta < 0) g_InputState.wheelDownPending = 1;
}

void DirectXPage::OnAcceleratorKey(int32_t eventType, int32_t virtualKey)
{
    // With Alt held a key only goes to an open dialog, to do nothing there.
    if (eventType == window::kAcceleratorKeyUp && DialogKeyUp(virtualKey)) return;
    if (eventType == window::kAcceleratorKeyDown && DialogKeyDown(virtualKey, false)) return;
    InputEventLock lock;
    if (eventType == window::kAcceleratorKeyDown) AddKeyEvent(0, virtualKey);
    else if (eventType == window::kAcceleratorKeyUp) AddKeyEvent(1, virtualKey);
}

void DirectXPage::AddPointerEvent(int32_t kind, uint32_t pointerId, int32_t button, float x, float y)
{
    const float scale = m_game->logicalDpi.load() / 96.0f;
    const auto px = static_cast<int32_t>(std::trunc(x * scale));
    const auto py = static_cast<int32_t>(std::trunc(y * scale));
    InputEventLock lock;
    InputEventBuffer_Add(kind, pointerId, button, px, py);
}

void DirectXPage::OnPointerPressed(uint32_t pointerId, int32_t button, float x, float y)
{
    if (DialogPointerPressed(pointerId, button, x, y) || AppBarPointerPressed(pointerId, button, x, y)) return;
    AddPointerEvent(0, pointerId, button, x, y);
}

void DirectXPage::OnPointerMoved(uint32_t pointerId, float x, float y) { AddPointerEvent(1, pointerId, 0, x, y); }

void DirectXPage::OnPointerReleased(uint32_t pointerId, int32_t button, float x, float y)
{
    if (DialogPointerReleased(pointerId)) return;
    AddPointerEvent(2, pointerId, button, x, y);
}
