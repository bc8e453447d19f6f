#include "orvane/shell/game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "orvane/shell/folders.h"
#include "orvane/shell/input_event_buffer.h"
#include "orvane/shell/panel_size.h"
#include "orvane/shell/uwp_messages.h"
#include "platform/shell/app_lifecycle.h"
#include "platform/shell/blocking_message.h"
#include "platform/storage/storage.h"
#include "platform/threads/performance_clock.h"
#include "platform/window/window.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/online_thread.h"
#include "runner/run/runner_state_machine.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/surface.h"

using d3d11::Failed;
using d3d11::FeatureLevel;
using d3d11::Result;

ShellDeviceValues g_ShellDevice;

void ShellDeviceValues::Reset()
{
    g_FeatureLevel = FeatureLevel::L9_1;
    g_AdapterDesc = d3d11::AdapterDesc{};
    displayWidth = displayHeight = 0;
    g_RefreshRate.store(60.0);
}

bool XboxLive_CheckPackage()
{
    const std::string folder = Storage_AreaPath(StorageArea::Bundle);
    for (const char* name : {"/Microsoft.Xbox.Services.dll", "/xboxservices.config"}) {
        FILE* file = std::fopen((folder + name).c_str(), "rb");
        if (file == nullptr) return false;
        std::fclose(file);
    }
    return true;
}

namespace {

// The levels asked for, and the retry without 10_0 when a driver refuses
// the list.
constexpr FeatureLevel kFeatureLevels[] = {FeatureLevel::L10_0, FeatureLevel::L9_3, FeatureLevel::L9_2,
                                           FeatureLevel::L9_1};

} // namespace

Game::Game(window::WindowService& window, d3d11::DeviceFactory* factory, std::recursive_mutex& pageLock)
    : m_window(window), m_factory(factory), m_pageLock(pageLock)
{
}

Game::~Game()
{
    Dispose();
}

void Game::Initialize()
{
    logicalDpi.store(m_window.LogicalDpi());
    float dpiX = 96.0f, dpiY = 96.0f;
    m_window.RawDpi(&dpiX, &dpiY);
    rawDpiX.store(dpiX);
    rawDpiY.store(dpiY);
    float width = 0.0f, height = 0.0f;
    m_window.PanelSize(&width, &height);
    panelWidth.store(std::floor(width));
    panelHeight.store(std::floor(height));
    float scaleX = 1.0f, scaleY = 1.0f;
    m_window.CompositionScale(&scaleX, &scaleY);
    panelScaleX.store(scaleX);
    panelScaleY.store(scaleY);
    nativeOrientation.store(m_window.NativeOrientation());
    currentOrientation.store(m_window.CurrentOrientation());
    fullScreen.store(m_window.IsFullScreen());
    m_window.DisplayBounds(&g_ShellDevice.displayWidth, &g_ShellDevice.displayHeight);
    Folders_GameStarted();
}

bool Game::StartRunnerThread()
{
    if (m_runnerStarted.load()) return true;
    m_stop.store(false);
    // The interpreter nests as deep on this stack as on the main thread's.
    if (!m_thread.Start(&Game::RunnerThreadMain, this, Thread_MainStackSize())) return false;
    m_runnerStarted.store(true);
    return true;
}

void Game::RunnerThreadMain(void* game)
{
    static_cast<Game*>(game)->RunnerLoop();
}

void Game::StopRunnerThread()
{
    if (!m_runnerStarted.load() || OnRunnerThread()) return;
    m_stop.store(true);
    m_thread.Join();
    m_runnerStarted.store(false);
}

void Game::RunnerLoop()
{
    BeginRunner();
    while (!m_stop.load() && !m_ended.load()) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_pageLock);
            ++m_lockDepth;
            Tick();
            --m_lockDepth;
        }
        // The lock is not handed back to this thread at once while a UI
        // handler waits for it: the handler goes first.
        while (m_uiWaiting.load() > 0 && !m_stop.load()) std::this_thread::yield();
        // A suspended game runs nothing: the loop yields instead of spinning.
        if (g_AppLifecycle.suspended.load()) PerformanceClock_Service().WaitTimeout(1);
    }
    // No session wait may outlive the runner thread: the process's exit
    // follows, and the waits read the clock and records it destroys.
    RunnerOnline_ThreadEnds();
    if (m_ended.load() && m_exit) m_exit(m_exitCode.load());
}

void Game::ReleasePageLockForExit()
{
    while (m_lockDepth > 0) {
        --m_lockDepth;
        m_pageLock.unlock();
    }
}

void Game::ReleasePageLockForWait()
{
    if (!OnRunnerThread() || m_releasedForWait != 0) return;
    m_releasedForWait = m_lockDepth;
    for (int i = 0; i < m_releasedForWait; ++i) m_pageLock.unlock();
}

void Game::RetakePageLockAfterWait()
{
    if (!OnRunnerThread()) return;
    for (int i = 0; i < m_releasedForWait; ++i) m_pageLock.lock();
    m_releasedForWait = 0;
}

void Game::NoteUiWaitingForPageLock(bool waiting)
{
    if (waiting) m_uiWaiting.fetch_add(1);
    else m_uiWaiting.fetch_sub(1);
}

void Game::BeginRunner()
{
    CreateDeviceResources();
    CreateWindowSizeDependentResources();
    m_timer = std::make_unique<BasicTimer>();
    RunnerOnline_ThreadBegins();
    if (m_device && !m_hostLineWithDevice.empty()) {
        d3d11::AdapterDesc adapter;
        m_device->GetAdapterDesc(&adapter);
        m_hostLine = m_hostLineWithDevice + " on " + adapter.description + "\n";
    } else {
        m_hostLine = m_hostLineWithoutDevice;
    }
    if (!m_hostLine.empty()) DebugConsole->Output("%s", m_hostLine.c_str());
}

void Game::Tick()
{
    UWPMessageQueue_Drain(g_UIToRunnerQueue);
    AppLifecycleState& life = g_AppLifecycle;
    // Is-suspending lasts exactly the tick that consumed the request.
    if (life.suspendRequested.exchange(false)) life.isSuspending.store(true);
    else life.isSuspending.store(false);
    if (life.resumeRequested.exchange(false)) RunnerOnline_Resumed();
    const bool suspended = life.suspended.load();
    life.suspendAcknowledged.store(suspended);
    // The suspend's trim, left to this thread, whose context the device is.
    if (m_trimPending.exchange(false) && m_device) m_device->Trim();
    if (!suspended) {
        m_timer->Update();
        RunnerOnline_BeforeFrame();
        Step();
    }
    m_tickCount.fetch_add(1);
}

int32_t Game::State() const
{
    return g_RunnerState;
}

void Game::Step()
{
    FileConsole_Poll(false);
    // What ValidateDevice found on the UI thread, or what the device says
    // of itself once asked.
    if (m_deviceLostPending.exchange(false)) HandleDeviceLost();
    if (m_checkRemovedPending.exchange(false) && m_device && Failed(m_device->GetDeviceRemovedReason()))
        HandleDeviceLost();
    UpdateForWindowSizeChange();
    InputEventBuffer_Process();
    UpdateRunnerGlobals();

    const int32_t before = g_RunnerState;
    // After the window closed the application ends with the game: no game
    // change starts.
    if (before == RUNNER_STATE_SHUTDOWN && m_windowClosed.load()) {
        Startup_SetText(&g_Startup.changeTarget, nullptr);
        Startup_SetText(&g_Startup.returnGame, nullptr);
    }
    int exitCode = 0;
    const bool running = Runner_StateMachineStep(&exitCode);
    if (before == RUNNER_STATE_START) {
        // The game named its folder: the installed directory follows it.
        Folders_GameStarted();
        m_gameStarted = true;
        if (!m_deviceLine.empty()) DebugConsole->Output("%s", m_deviceLine.c_str());
        if (!m_hostLine.empty()) DebugConsole->Output("%s", m_hostLine.c_str());
        // Where the game's files go ("Storage directory = ..."), once the
        // game's console is on: a developer finds its saves there.
        if (g_RunnerState == RUNNER_STATE_RUN) UWP_GetStorageDirectory();
        if (g_RunnerState == RUNNER_STATE_RUN && !FileConsoleOn && m_consoleOffNote) {
            m_consoleOffNote();
            m_consoleOffNote = nullptr;
        }
    }
    // Once the game's console is on.
    if (!m_panelNote.empty() && g_RunnerState == RUNNER_STATE_RUN) {
        DebugConsole->Output("%s", m_panelNote.c_str());
        m_panelNote.clear();
    }
    if (!running) {
        m_exitCode.store(exitCode);
        m_ended.store(true);
    }
    // The game has ended and the application waits for its message to be
    // read: the last frame shows with the message over it. The game's end
    // let the back end's resources go; the drawing over the frame makes
    // them again (a next game's start makes them anew).
    if (running && g_RunnerState == RUNNER_STATE_SHUTDOWN && BlockingMessageFlag.load() && m_heldFrame) {
        if (!GR_D3D_BuiltinShadersMade()) GR_D3D_RecreateResources();
        m_heldFrame();
    }
    Present();
}

void Game::UpdateRunnerGlobals()
{
    GR_D3D_HostState& host = g_D3DHost;
    if (m_handedOver != m_device.get()) {
        GR_D3D_SetDevice(m_device.get(), m_device.get());
        m_handedOver = m_device.get();
    }
    host.GR_D3D_Device = m_device.get();
    host.GR_D3D_Context = m_device.get();
    host.backBufferTexture = m_backBuffer;
    host.backBufferView = m_backBufferView;

    const float dpi = logicalDpi.load();
    const int32_t width = Panel_WindowPixels(dpi, m_boundsWidth);
    const int32_t height = Panel_WindowPixels(dpi, m_boundsHeight);
    host.windowWidth = host.backBufferWidth = host.appSurfaceWidth = width;
    host.windowHeight = host.backBufferHeight = host.appSurfaceHeight = height;

    host.currentOrientation = currentOrientation.load();
    // Nothing larger than the device can make is shown: a headless host's
    // display is its panel, which was cut to that size.
    host.displayWidth = std::min(g_ShellDevice.displayWidth, LargestSide());
    host.displayHeight = std::min(g_ShellDevice.displayHeight, LargestSide());
    host.appSurfaceOffsetX = host.appSurfaceOffsetY = 0;

    if (m_sizeResourcesRecreated) {
        if (m_device) {
            GR_D3D_FreeFrameTextures();
            GR_D3D_CreateDefaultTexture();
            GR_D3D_CreateApplicationSurface();
            g_D3DDisplay.GR_D3D_DeviceReady = true;
        }
        m_sizeResourcesRecreated = false;
    }
}

void Game::ReportFailure(Result result)
{
    GR_D3D_ReportFailure(result, "", 0, "");
}

void Game::CreateDeviceResources()
{
    // No off-screen platform: the host runs without a device, as a runner
    // without a display always did.
    if (m_factory == nullptr) return;
    std::unique_ptr<d3d11::DeviceWithContext> device;
    FeatureLevel level = FeatureLevel::L9_1;
    d3d11::DriverType used = d3d11::DriverType::Hardware;
    for (d3d11::DriverType driver : {d3d11::DriverType::Hardware, d3d11::DriverType::Warp}) {
        Result r = m_factory->CreateDevice(driver, kFeatureLevels, 4, &device, &level);
        if (r == d3d11::kInvalidArg) {
            device.reset();
            r = m_factory->CreateDevice(driver, kFeatureLevels + 1, 3, &device, &level);
        }
        if (!Failed(r) && device) {
            used = driver;
            break;
        }
        device.reset();
    }
    if (!device) {
        // The report names the host's source file from its last separator on.
        const char* file = __FILE__;
        if (const char* slash = std::strrchr(file, '/')) file = slash;
        char text[1024];
        std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                      static_cast<unsigned>(d3d11::kFail), "", kDeviceCreationReportLine, file);
        // Without a device the page cannot draw the report: the window
        // shows it.
        m_deviceMade.store(false);
        UWP_ShowBlockingMessage(text);
        if (m_device) GR_D3D_SetDevice(nullptr, nullptr);
        m_handedOver = nullptr;
        m_device.reset();
        m_deviceLine.clear();
        return;
    }
    d3d11::AdapterDesc adapter;
    device->GetAdapterDesc(&adapter);
    // A hardware attempt that landed on the software rasterizer says so.
    const bool software = used == d3d11::DriverType::Warp || std::strstr(adapter.description, "llvmpipe") != nullptr;
    // The line reaches the game's console: at once when a game runs, else
    // when the next game starts (the console opens with the game).
    m_deviceLine = software ? "DirectX11: Using warp device\n" : "DirectX11: Using hardware device\n";
    if (m_gameStarted) DebugConsole->Output("%s", m_deviceLine.c_str());
    {
        std::lock_guard<std::mutex> guard(m_adapterMutex);
        m_adapterIdentity = adapter.identity;
    }
    // Everything made on the old device goes with it; the runner makes its
    // objects again on the new generation.
    m_device = std::move(device);
    m_deviceMade.store(true);
    m_featureLevel = level;
    g_ShellDevice.g_FeatureLevel = level;
    GR_D3D_SetDevice(m_device.get(), m_device.get());
    m_handedOver = m_device.get();
}

void Game::ReleaseSizeDependentViews()
{
    if (m_device) {
        m_device->OMSetRenderTargets(0, nullptr, d3d11::DepthStencilView::None);
        m_device->Release(m_backBufferView);
        if (m_cleanFrame != d3d11::Texture2D::None) m_device->Release(m_cleanFrame);
    }
    m_cleanFrame = d3d11::Texture2D::None;
    m_cleanSaved = false;
    m_backBufferView = d3d11::RenderTargetView::None;
    m_backBuffer = d3d11::Texture2D::None;
}

int32_t Game::LargestSide() const
{
    // Without a device nothing is made, but the sizes still become ints.
    return m_device ? GR_D3D_MaxTextureSizeFor(m_featureLevel) : kPanelLargestSide;
}

PanelFit Game::FitPanel() const
{
    return Panel_Fit(panelWidth.load(), panelHeight.load(), panelScaleX.load(), panelScaleY.load(), logicalDpi.load(),
                     LargestSide());
}

void Game::CreateWindowSizeDependentResources()
{
    // A negative side is an invalid argument (reported) and counts as 0.
    const PanelFit fit = FitPanel();
    m_boundsWidth = fit.width;
    m_boundsHeight = fit.height;
    if (fit.negative) ReportFailure(d3d11::kInvalidArg);
    if (fit.clamped) {
        char note[256];
        std::snprintf(note, sizeof note,
                      "The window is larger than the graphics device can make (%d pixels a side): it is made %.0f x "
                      "%.0f\n",
                      LargestSide(),
                      static_cast<double>(fit.width), static_cast<double>(fit.height));
        m_panelNote = note;
    }
    m_scaleInUseX = panelScaleX.load();
    m_scaleInUseY = panelScaleY.load();
    m_orientationInUse = currentOrientation.load();
    m_renderTargetWidth = std::max(1.0f, m_scaleInUseX * m_boundsWidth);
    m_renderTargetHeight = std::max(1.0f, m_scaleInUseY * m_boundsHeight);
    if (!m_device) {
        // A device that failed to come leaves each step that needs it to
        // report; a host without a platform has nothing to report.
        if (m_factory != nullptr) ReportFailure(d3d11::kFail);
        return;
    }
    const auto width = static_cast<uint32_t>(m_renderTargetWidth);
    const auto height = static_cast<uint32_t>(m_renderTargetHeight);

    if (m_swapChain) {
        ReleaseSizeDependentViews();
        const Result r = m_swapChain->ResizeBuffers(2, width, height, d3d11::Format::B8G8R8A8_UNORM, 0);
        if (r == d3d11::kDeviceRemoved) {
            HandleDeviceLost();
            return;
        }
        if (Failed(r)) ReportFailure(r);
    } else {
        ReleaseSizeDependentViews();
        m_device->Flush();
        d3d11::AdapterDesc adapter;
        const Result a = m_device->GetAdapterDesc(&adapter);
        if (Failed(a)) ReportFailure(a);
        else g_ShellDevice.g_AdapterDesc = adapter;
        d3d11::SwapChainDesc desc;
        desc.width = width;
        desc.height = height;
        const Result s = m_device->CreateSwapChain(desc, &m_swapChain);
        if (Failed(s) || !m_swapChain) {
            m_swapChain.reset();
            ReportFailure(Failed(s) ? s : d3d11::kFail);
            return;
        }
        const Result l = m_device->SetMaximumFrameLatency(1);
        if (Failed(l) && l != d3d11::kUnsupported) ReportFailure(l);
    }

    const Result t = m_swapChain->SetMatrixTransform(1.0f / m_scaleInUseX, 1.0f / m_scaleInUseY);
    if (Failed(t) && t != d3d11::kUnsupported) ReportFailure(t);
    const Result b = m_swapChain->GetBuffer(0, &m_backBuffer);
    if (Failed(b)) {
        ReportFailure(b);
        return;
    }
    const Result v = m_device->CreateRenderTargetView(m_backBuffer, &m_backBufferView);
    if (Failed(v)) {
        ReportFailure(v);
        return;
    }
    const d3d11::SwapChainDesc made = m_swapChain->GetDesc();
    d3d11::Viewport viewport;
    viewport.width = static_cast<float>(made.width);
    viewport.height = static_cast<float>(made.height);
    m_device->RSSetViewports(1, &viewport);
    m_device->OMSetRenderTargets(1, &m_backBufferView, d3d11::DepthStencilView::None);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    m_device->ClearRenderTargetView(m_backBufferView, black);
}

void Game::UpdateForWindowSizeChange()
{
    // Bounds are at least 1 x 1, so a panel of 0 x 0 compares as 1 x 1:
    // it is made once, not again at every step; a panel beyond the device
    // compares as the size it was cut to.
    const PanelFit fit = FitPanel();
    if (fit.negative) ReportFailure(d3d11::kInvalidArg);
    const float width = fit.width, height = fit.height;
    if (width == m_boundsWidth && height == m_boundsHeight && panelScaleX.load() == m_scaleInUseX &&
        panelScaleY.load() == m_scaleInUseY)
        return;
    RunSizeChangeWork();
}

void Game::RunSizeChangeWork()
{
    if (m_handedOver == m_device.get()) GR_D3D_FreeFrameTextures();
    Surface_ClearMap();
    g_D3DDisplay.GR_D3D_DeviceReady = false;
    CreateWindowSizeDependentResources();
    m_sizeResourcesRecreated = true;
}

void Game::HandleDeviceLost()
{
    const float dpi = logicalDpi.load();
    logicalDpi.store(-1.0f);
    m_boundsWidth = m_boundsHeight = 0.0f;
    ReleaseSizeDependentViews();
    m_swapChain.reset();
    if (m_device) m_device->Flush();
    CreateDeviceResources();
    logicalDpi.store(dpi);
    UpdateForWindowSizeChange();
}

void Game::ValidateDevice()
{
    if (m_factory == nullptr) return;
    d3d11::AdapterDesc current;
    const Result r = m_factory->GetCurrentAdapter(&current);
    // A factory that cannot tell leaves only the device's own answer.
    if (Failed(r) && r != d3d11::kUnsupported) {
        ReportFailure(r);
        return;
    }
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_adapterMutex);
        changed = !Failed(r) && m_adapterIdentity != current.identity;
    }
    if (changed) m_deviceLostPending.store(true);
    // Whether the device itself was removed is asked on its own thread.
    else m_checkRemovedPending.store(true);
}

void Game::Trim()
{
    m_trimPending.store(true);
}

bool Game::PresentWaitsForDisplay() const
{
    return m_swapChain != nullptr && m_window.Context() != nullptr && m_swapChain->PresentsWaitForDisplay();
}

void Game::Present()
{
    if (!m_swapChain) return;
    const int32_t interval = Runner_PresentInterval();
    const Result r = m_swapChain->Present(static_cast<uint32_t>(std::max(interval, 0)), 0);
    if (r == d3d11::kDeviceRemoved || r == d3d11::kDeviceReset) {
        HandleDeviceLost();
        return;
    }
    if (Failed(r)) ReportFailure(r);
    // Once a window's swaps are seen to come back at once, the frames are
    // paced by the clock (HasVerticalSync); the console says so once.
    if (!m_saidSwapsAtOnce && m_window.Context() != nullptr && !m_swapChain->PresentsWaitForDisplay()) {
        m_saidSwapsAtOnce = true;
        DebugConsole->Output("The window's buffer swaps do not wait for the display: frames are paced by the clock\n");
    }

    d3d11::FrameStatistics stats;
    if (Failed(m_swapChain->GetFrameStatistics(&stats))) return;
    const int64_t refreshes = static_cast<int64_t>(stats.presentRefreshCount) - static_cast<int64_t>(m_lastRefreshCount);
    if (m_lastSyncTime != -1 && stats.syncQPCTime != m_lastSyncTime && refreshes != 0) {
        int64_t frequency = 0;
        if (PerformanceClock_Service().QueryFrequency(&frequency) && frequency > 0) {
            const double secondsPerRefresh = static_cast<double>(stats.syncQPCTime - m_lastSyncTime) /
                                             static_cast<double>(frequency) / static_cast<double>(refreshes);
            if (secondsPerRefresh > 0.0) g_ShellDevice.g_RefreshRate.store(1.0 / secondsPerRefresh);
        }
    }
    m_lastRefreshCount = stats.presentRefreshCount;
    m_lastSyncTime = stats.syncQPCTime;
}

void Game::SaveCleanFrame()
{
    if (!m_device || !m_swapChain || m_backBuffer == d3d11::Texture2D::None) return;
    if (m_cleanFrame == d3d11::Texture2D::None) {
        const d3d11::SwapChainDesc made = m_swapChain->GetDesc();
        d3d11::Texture2DDesc desc;
        desc.width = made.width;
        desc.height = made.height;
        if (Failed(m_device->CreateTexture2D(desc, nullptr, &m_cleanFrame))) {
            m_cleanFrame = d3d11::Texture2D::None;
            return;
        }
    }
    m_device->CopyResource(m_cleanFrame, m_backBuffer);
    m_cleanSaved = true;
}

bool Game::RestoreCleanFrame()
{
    if (!m_device || !m_cleanSaved || m_backBuffer == d3d11::Texture2D::None) return false;
    m_device->CopyResource(m_backBuffer, m_cleanFrame);
    return true;
}

void Game::Dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    StopRunnerThread();
    ReleaseSizeDependentViews();
    m_swapChain.reset();
    if (m_handedOver != nullptr && g_D3DHost.GR_D3D_Device == m_handedOver) {
        // The back end's objects go with the device.
        GR_D3D_ResetAll();
        GR_D3D_SetDevice(nullptr, nullptr);
    }
    m_handedOver = nullptr;
    m_deviceMade.store(false);
    m_device.reset();
    m_timer.reset();
}
