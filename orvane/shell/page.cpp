#include "orvane/shell/page.h"

#include <cmath>
#include <thread>

#include "platform/shell/app_lifecycle.h"
#include "platform/shell/blocking_message.h"
#include "platform/shell/input_event_lock.h"
#include "platform/shell/stop_request.h"
#include "platform/shell/ui_messages.h"
#include "orvane/shell/input_event_buffer.h"
#include "runner/input/io_state.h"
#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"

namespace {

// How long a suspend waits for the game to agree.
constexpr int64_t kSuspendWaitMicroseconds = 1'000'000;

} // namespace

DirectXPage::DirectXPage(window::WindowService& window, d3d11::DeviceFactory* factory, Options options)
    : m_window(window), m_options(options), m_game(std::make_unique<Game>(window, factory, m_lock))
{
    m_game->Initialize();
    if (m_options.startRunner) m_game->StartRunnerThread();
}

DirectXPage::~DirectXPage()
{
    m_game->Dispose();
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
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_game->panelWidth.store(width < 0.0f ? width : std::floor(width));
    m_game->panelHeight.store(height < 0.0f ? height : std::floor(height));
}

void DirectXPage::OnCompositionScaleChanged(float scaleX, float scaleY)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_game->panelScaleX.store(scaleX);
    m_game->panelScaleY.store(scaleY);
}

void DirectXPage::OnDpiChanged(float logicalDpi)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_game->logicalDpi.store(logicalDpi);
    float dpiX = 96.0f, dpiY = 96.0f;
    m_window.RawDpi(&dpiX, &dpiY);
    m_game->rawDpiX.store(dpiX);
    m_game->rawDpiY.store(dpiY);
    // The size-dependent resources follow at the runner's next step, on the
    // thread whose context the device is.
}

void DirectXPage::OnOrientationChanged(int32_t orientation)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_game->currentOrientation.store(orientation);
}

void DirectXPage::OnVisibilityChanged(bool visible)
{
    // A hidden (minimised) window is not suspended: the game goes on.
    (void)visible;
}

void DirectXPage::OnDisplayContentsInvalidated()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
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
    life.suspendRequested.store(true);
    DebugConsole->Output("OnSuspending\n");
    const int64_t start = Timing_Time();
    while (!m_windowClosed.load() && !life.suspendAcknowledged.load() &&
           Timing_Time() - start < kSuspendWaitMicroseconds)
        std::this_thread::yield();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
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
    // Standard error was the dialog; nobody is there to dismiss it.
    if (m_options.dismissBlockingMessages && BlockingMessageFlag) Shell_DismissBlockingMessage();
    // The runner's requests to the window (full screen, cursor).
    Shell_DrainUIMessages();
}

void DirectXPage::OnKeyDown(int32_t virtualKey)
{
    InputEventLock lock;
    AddKeyEvent(0, virtualKey);
}

void DirectXPage::OnKeyUp(int32_t virtualKey)
{
    InputEventLock lock;
    AddKeyEvent(1, virtualKey);
}

void DirectXPage::OnCharacterReceived(uint16_t unit)
{
    InputEventLock lock;
    AddKeyEvent(2, unit);
}

void DirectXPage::OnPointerWheelChanged(int32_t delta)
{
    InputEventLock lock;
    if (delta >= 1) g_InputState.wheelUpPending = 1;
    else if (delta < 0) g_InputState.wheelDownPending = 1;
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
    AddPointerEvent(0, pointerId, button, x, y);
}

void DirectXPage::OnPointerMoved(uint32_t pointerId, float x, float y) { AddPointerEvent(1, pointerId, 0, x, y); }

void DirectXPage::OnPointerReleased(uint32_t pointerId, int32_t button, float x, float y)
{
    AddPointerEvent(2, pointerId, button, x, y);
}
