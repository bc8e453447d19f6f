#pragma once
// The game host: owns the graphics device and its swap chain, runs the
// runner thread, and on it drives the runner one tick at a time (the UI
// thread's messages, the lifecycle edges, the online services, one step of
// the state machine and the present).
//
// Threads: the UI thread (Initialize, the page's handlers, which write the
// panel fields under the page lock) and the runner thread (everything from
// RunnerLoop on, each tick under the page lock). One GL context is current on
// one thread, the runner thread's: what the UI thread asks of the device
// (ValidateDevice, Trim) only compares cached values or leaves the device
// work to the runner's next tick.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads/basic_timer.h"
#include "orvane/shell/panel_size.h"
#include "platform/d3d11/d3d11.h"
#include "platform/threads/thread.h"

namespace window {
class WindowService;
}

// The values the host writes for the rest of the process: the device's
// feature level, its adapter, the display's size and the measured refresh
// rate.
struct ShellDeviceValues {
    d3d11::FeatureLevel g_FeatureLevel = d3d11::FeatureLevel::L9_1;
    d3d11::AdapterDesc g_AdapterDesc;
    // The bounds of the window's display in pixels.
    int32_t displayWidth = 0, displayHeight = 0;
    // Hertz, 60 until measured from the swap chain's statistics.
    std::atomic<double> g_RefreshRate{60.0};
    void Reset();
};
extern ShellDeviceValues g_ShellDevice;

// True when both package files of the online services are in the installed
// folder.
bool XboxLive_CheckPackage();

// The line of the device-creation report: the host's source file from its
// last separator on (the separator included).
constexpr int kDeviceCreationReportLine = 1623;

class Game {
public:
    // factory: the devices of the chosen host; null: the host runs with no
    // device (no off-screen platform). pageLock: the page's lock.
    Game(window::WindowService& window, d3d11::DeviceFactory* factory, std::recursive_mutex& pageLock);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // UI thread, once: the display's and panel's values and the working
    // directory. The page starts the runner thread after it.
    void Initialize();
    // Starts the runner thread unless it runs; false when it cannot start.
    bool StartRunnerThread();
    // Asks the runner loop to end after its tick and waits for it (never
    // from the runner thread).
    void StopRunnerThread();
    // The runner thread's body: BeginRunner, then one tick after another
    // under the page lock until the application ends or the loop is stopped.
    void RunnerLoop();
    // What the runner thread does before its first tick: the device, the
    // size-dependent resources, the timer, the online connections.
    void BeginRunner();
    void Tick();
    void Step();
    void UpdateRunnerGlobals();

    // The device and the swap chain.
    void CreateDeviceResources();
    void CreateWindowSizeDependentResources();
    void UpdateForWindowSizeChange();
    void HandleDeviceLost();
    // UI thread: compares the device's adapter with the one a new device
    // would get; a change (or a device reported removed at the next tick)
    // makes a new device on the runner thread.
    void ValidateDevice();
    // UI thread: the runner's next tick trims the device.
    void Trim();
    void Present();
    // Runner thread: the back buffer as it stands (the game's frame, before
    // the page draws over it) is kept, and put back on it, while a blocking
    // message holds the process and no frame runs; false when none is kept.
    void SaveCleanFrame();
    bool RestoreCleanFrame();
    // Any thread: whether the runner thread has a device.
    bool DeviceMade() const { return m_deviceMade.load(); }
    // Once: stops the runner thread and releases the device objects.
    void Dispose();

    // What the application's end does with the exit code (runner thread,
    // outside the page lock); without one the loop just ends.
    void SetExitOperation(std::function<void(int)> exit) { m_exit = std::move(exit); }
    // What a tick draws over the last frame while the application waits for
    // a blocking message to be read after its game ended (no game frame
    // runs then): the page's overlays (runner thread).
    void SetHeldFrameOperation(std::function<void()> draw) { m_heldFrame = std::move(draw); }
    // The host's own line on the debug console (which device draws), logged
    // when the runner starts and again at each game start so that a game's
    // file console has it (after the device's own line): withDevice followed
    // by " on " and the renderer once a device is there, else withoutDevice.
    void SetHostLines(std::string withDevice, std::string withoutDevice)
    {
        m_hostLineWithDevice = std::move(withDevice);
        m_hostLineWithoutDevice = std::move(withoutDevice);
    }
    const std::string& HostLine() const { return m_hostLine; }
    // Called once, as the first game starts, when its debug console writes
    // nowhere (no options file asks for the file console, no tool reads it):
    // the host says where the game's lines would go (runner thread).
    void SetConsoleOffNote(std::function<void()> note) { m_consoleOffNote = std::move(note); }
    // The device's own line ("DirectX11: Using ... device"), empty without
    // a device.
    const std::string& DeviceLine() const { return m_deviceLine; }
    // True once the state machine ended the application (with its code).
    bool Ended() const { return m_ended.load(); }
    int ExitCode() const { return m_exitCode.load(); }
    // The page's window was closed: no game change starts after the game
    // ends.
    void SetWindowClosed() { m_windowClosed.store(true); }
    bool RunnerThreadStarted() const { return m_runnerStarted.load(); }
    // True on the runner thread (the page lock's holder during a tick).
    bool OnRunnerThread() const { return m_thread.IsCurrent(); }
    // Runner thread, on an exit that never returns: lets the UI thread take
    // the page lock that the current tick holds.
    void ReleasePageLockForExit();
    // Runner thread, around the frame's timing wait: the page lock that the
    // tick holds is free while the runner sleeps, so that a UI handler
    // waiting for it runs then (elsewhere both do nothing).
    void ReleasePageLockForWait();
    void RetakePageLockAfterWait();
    // UI thread: a handler is about to wait for the page lock (true) or has
    // it (false). The runner lets a waiting handler in before its next
    // tick, so that none waits longer than one tick.
    void NoteUiWaitingForPageLock(bool waiting);

    // The panel and display fields that the page's handlers write on the UI
    // thread and the runner reads.
    std::atomic<float> panelWidth{0.0f}, panelHeight{0.0f};
    std::atomic<float> panelScaleX{1.0f}, panelScaleY{1.0f};
    std::atomic<float> logicalDpi{96.0f}, rawDpiX{96.0f}, rawDpiY{96.0f};
    std::atomic<int32_t> nativeOrientation{2}, currentOrientation{2};
    std::atomic<bool> fullScreen{false};

    // What tests and the host's services read.
    int32_t State() const;
    uint64_t TickCount() const { return m_tickCount.load(); }
    d3d11::DeviceWithContext* Device() const { return m_device.get(); }
    d3d11::SwapChain* SwapChain() const { return m_swapChain.get(); }
    d3d11::FeatureLevel FeatureLevelInUse() const { return m_featureLevel; }
    float BoundsWidth() const { return m_boundsWidth; }
    float BoundsHeight() const { return m_boundsHeight; }
    float RenderTargetWidth() const { return m_renderTargetWidth; }
    float RenderTargetHeight() const { return m_renderTargetHeight; }
    const BasicTimer* Timer() const { return m_timer.get(); }
    bool HasDevice() const { return m_device != nullptr; }
    // True when a present waits for the display: a window's swaps, as long
    // as the swap chain has not seen them come back at once.
    bool PresentWaitsForDisplay() const;

private:
    static void RunnerThreadMain(void* game);
    void ReportFailure(d3d11::Result result);
    void ReleaseSizeDependentViews();
    void RunSizeChangeWork();
    // The largest side the device makes (its largest texture).
    int32_t LargestSide() const;
    // The panel's sides as the buffers are made: whole pixels within the
    // device's largest texture.
    PanelFit FitPanel() const;

    window::WindowService& m_window;
    d3d11::DeviceFactory* m_factory;
    std::recursive_mutex& m_pageLock;
    Thread m_thread;
    std::atomic<bool> m_runnerStarted{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_exitCode{0};
    std::atomic<bool> m_windowClosed{false};
    std::function<void(int)> m_exit;
    std::function<void()> m_heldFrame;
    std::string m_hostLineWithDevice, m_hostLineWithoutDevice, m_hostLine;
    // Said on the game's console once it is on: the panel was cut to what
    // the device can make.
    std::string m_panelNote;
    std::function<void()> m_consoleOffNote;
    // Which driver the device is on ("DirectX11: Using ... device"), empty
    // without a device; logged at each game start, and at once for a device
    // made while a game runs (runner thread only).
    std::string m_deviceLine;
    bool m_gameStarted = false;
    bool m_disposed = false;
    // How deep the runner thread holds the page lock (runner thread only),
    // and how deep it let go of it for the frame's timing wait.
    int m_lockDepth = 0;
    int m_releasedForWait = 0;
    // UI handlers waiting for the page lock.
    std::atomic<int> m_uiWaiting{0};

    // Device work the UI thread leaves to the runner's next tick.
    std::atomic<bool> m_trimPending{false};
    std::atomic<bool> m_deviceLostPending{false};
    std::atomic<bool> m_checkRemovedPending{false};

    // The window rectangle in use and the render target's size.
    float m_boundsWidth = 0.0f, m_boundsHeight = 0.0f;
    float m_renderTargetWidth = 1.0f, m_renderTargetHeight = 1.0f;
    int32_t m_orientationInUse = 2;
    float m_scaleInUseX = -1.0f, m_scaleInUseY = -1.0f;

    std::unique_ptr<d3d11::DeviceWithContext> m_device;
    d3d11::FeatureLevel m_featureLevel = d3d11::FeatureLevel::L9_1;
    // The device's adapter identity when it was made (for ValidateDevice).
    std::string m_adapterIdentity;
    std::mutex m_adapterMutex;
    std::unique_ptr<d3d11::SwapChain> m_swapChain;
    std::atomic<bool> m_deviceMade{false};
    d3d11::Texture2D m_backBuffer = d3d11::Texture2D::None;
    // The kept frame (SaveCleanFrame) and whether it holds one of the back
    // buffer's size.
    d3d11::Texture2D m_cleanFrame = d3d11::Texture2D::None;
    bool m_cleanSaved = false;
    d3d11::RenderTargetView m_backBufferView = d3d11::RenderTargetView::None;
    // The device last handed to the runner (a new one advances the device
    // generation).
    d3d11::Device* m_handedOver = nullptr;
    bool m_sizeResourcesRecreated = false;

    std::atomic<uint64_t> m_tickCount{0};
    std::unique_ptr<BasicTimer> m_timer;
    // The earlier frame-statistics sample; its sync time is -1 until one
    // was taken.
    int64_t m_lastSyncTime = -1;
    uint32_t m_lastRefreshCount = 0;
    // The console was told that the window's swaps do not wait.
    bool m_saidSwapsAtOnce = false;
};
