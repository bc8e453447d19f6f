#include "pellory/background.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "pellory/phone_shell.h"
#include "pellory/phone_state.h"
#include "platform/shell/input_event_lock.h"
#include "platform/store/store_service.h"
#include "runner/data/ds_map_secure.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/platform_string.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/d3d/d3d_textures.h"
#include "runner/graphics/graphics_frame.h"
#include "runner/graphics/graphics_hooks.h"
#include "runner/input/io_state.h"
#include "runner/assets/image_tables.h"
#include "runner/run/runner_hooks.h"
#include "runner/run/startup.h"

namespace pellory {

// ---------------------------------------------------------------------------
// The renderer.

Direct3DBase::~Direct3DBase() = default;

void Direct3DBase::AttachDevice(d3d11::Device* device)
{
    m_device = device;
    OnDeviceChanged();
}

void Direct3DBase::SetFrameTargets(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView target)
{
    if (device != m_device) {
        m_device = device;
        OnDeviceChanged();
    }
    m_context = context;
    m_target = target;
    // Measured through the view's texture; a failed query leaves the sizes
    // as they were.
    d3d11::Texture2D texture = d3d11::Texture2D::None;
    d3d11::Texture2DDesc desc;
    d3d11::Result r = device->GetViewTexture(target, &texture);
    if (!d3d11::Failed(r)) r = device->GetTextureDesc(texture, &desc);
    if (d3d11::Failed(r)) {
        GR_D3D_ReportFailure(r, "", 0, "");
    } else {
        m_targetTexture = texture;
        m_targetFormat = desc.format;
        m_targetWidth = static_cast<float>(desc.width);
        m_targetHeight = static_cast<float>(desc.height);
    }
    if (m_targetWidth != m_lastWidth || m_targetHeight != m_lastHeight) OnTargetSizeChanged();
}

void Direct3DBase::OnTargetSizeChanged()
{
    m_lastWidth = m_targetWidth;
    m_lastHeight = m_targetHeight;
}

BaseRenderer::BaseRenderer()
{
    GR_D3D_HostState& host = g_D3DHost;
    host.GR_D3D_Device = nullptr;
    host.GR_D3D_Context = nullptr;
    host.backBufferView = d3d11::RenderTargetView::None;
    host.backBufferTexture = d3d11::Texture2D::None;
    host.windowDepthView = d3d11::DepthStencilView::None;
}

void BaseRenderer::OnDeviceChanged()
{
    // The back end compares the generation with its own to see a new device.
    ++g_D3DHost.GR_D3D_DeviceGeneration;
}

void BaseRenderer::OnTargetSizeChanged()
{
    Direct3DBase::OnTargetSizeChanged();
    ++m_sizeChanges;
}

void BaseRenderer::Publish()
{
    GR_D3D_HostState& host = g_D3DHost;
    host.GR_D3D_Device = m_device;
    host.GR_D3D_Context = m_context;
    const auto width = static_cast<int32_t>(m_targetWidth);
    const auto height = static_cast<int32_t>(m_targetHeight);
    g_PhoneOrientation.publishedWidth.store(width);
    g_PhoneOrientation.publishedHeight.store(height);

    const int32_t requested = g_PhoneOrientation.requested.load();
    // The back end holds the orientation a game started in for its first
    // frames (a game that allows landscape flipped but not portrait).
    if (m_appliedOrientation != -1 && host.orientationFreeze == 0) Orientation_Choose(requested, m_appliedOrientation);
    Window_SetSizeForOrientation(width, height);
    const int32_t current = g_PhoneOrientation.current.load();
    host.currentOrientation = current;
    if (m_appliedOrientation == -1) {
        m_appliedOrientation = 0;
    } else if (current != m_appliedOrientation || requested != m_appliedRequest) {
        // A turn lays the frame out again for the new orientation; either
        // way the visible ads are placed again.
        if (current != m_appliedOrientation) GR_D3D_Relayout();
        PlaceVisibleAds();
        m_appliedOrientation = current;
        m_appliedRequest = requested;
    }
    HandOverTarget();
}

void BaseRenderer::HandOverTarget()
{
    GR_D3D_HostState& host = g_D3DHost;
    // The application surface follows the window: a new size makes it (and
    // the default texture) again, as a desktop window's resize does.
    host.appSurfaceWidth = host.windowWidth;
    host.appSurfaceHeight = host.windowHeight;
    host.appSurfaceOffsetX = host.appSurfaceOffsetY = 0;
    const GR_Texture* surface = g_D3DDisplay.appSurface;
    if (g_D3DDisplay.GR_D3D_DeviceReady && surface != nullptr &&
        (surface->width != std::max(host.windowWidth, 1) || surface->height != std::max(host.windowHeight, 1))) {
        GR_D3D_FreeFrameTextures();
        GR_D3D_CreateDefaultTexture();
        GR_D3D_CreateApplicationSurface();
    }
    // The compositor's target stays in the device's natural orientation:
    // a turned display is drawn into a frame of the window's size and
    // turned into the target after the step, by the turn that
    // TransformPoint undoes for the touches.
    GR_D3D_SetHostTarget(m_target, m_targetTexture, static_cast<int32_t>(m_targetWidth),
                         static_cast<int32_t>(m_targetHeight), m_targetFormat,
                         Orientation_QuarterTurns(g_PhoneOrientation.current.load()));
}

void BaseRenderer::PlaceVisibleAds()
{
    const int32_t count = PhoneHost_GetAdCount();
    for (int32_t i = 0; i < count; ++i) {
        if (!PhoneHost_IsAdVisible(i)) continue;
        PhoneHost_MoveAdForOrientation(i);
        PhoneHost_SetAdVisible(i, true);
    }
}

namespace {

// The back end's orientation set-up (the game's start, os_lock_orientation)
// chose the orientation: the phone shows the game in it from now on, its
// window sized for it and its picture turned into the target at once, so
// that the events that follow see the game's own window.
void SizeWindowForOrientation()
{
    g_PhoneOrientation.current.store(g_D3DHost.currentOrientation);
    Window_SetSizeForOrientation(g_PhoneOrientation.publishedWidth.load(), g_PhoneOrientation.publishedHeight.load());
    const Direct3DBackground* background = g_PhoneComponent.current;
    if (background != nullptr && background->Renderer() != nullptr) background->Renderer()->HandOverTarget();
}

} // namespace

// ---------------------------------------------------------------------------
// The background.

Direct3DBackground::Direct3DBackground(int32_t orientation) : m_timer(std::make_unique<BasicTimer>())
{
    g_PhoneOrientation.requested.store(orientation);
    g_PhoneOrientation.current.store(orientation);
    PhoneComponentState& c = g_PhoneComponent;
    AddRef();
    if (c.current != nullptr) c.current->Release();
    c.current = this;
    for (int32_t& slot : g_TouchSlots.ids) slot = -1;
}

Direct3DBackground::~Direct3DBackground() = default;

HRESULT Direct3DBackground::QueryInterface(const char* iid, void** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (SameIid(iid, kIidUnknown) || SameIid(iid, kIidInspectable) || SameIid(iid, kIidDirect3DBackground))
        return Hand(static_cast<IDirect3DBackground*>(this), out);
    if (SameIid(iid, kIidCSInterface)) return Hand(static_cast<ICSInterface*>(this), out);
    if (SameIid(iid, kIidManipulationHandler)) return Hand(static_cast<IDrawingSurfaceManipulationHandler*>(this), out);
    if (SameIid(iid, kIidWeakReferenceSource)) return Hand(static_cast<IWeakReferenceSource*>(this), out);
    return kNoInterface;
}

HRESULT Direct3DBackground::SetManipulationHost(IInspectable* host)
{
    (void)host;
    return kOk;
}

HRESULT Direct3DBackground::GetWeakReference(IWeakReference** reference)
{
    return HandWeakReference(static_cast<IDirect3DBackground*>(this), reference);
}

HRESULT Direct3DBackground::CreateContentProvider(IInspectable** provider)
{
    if (provider == nullptr) return kPointer;
    *provider = static_cast<IDrawingSurfaceBackgroundContentProviderNative*>(new Direct3DContentProvider(this));
    return kOk;
}

HRESULT Direct3DBackground::SetRequestedOrientation(int32_t orientation)
{
    g_PhoneOrientation.requested.store(orientation);
    TouchSlots_RequestFree();
    return kOk;
}

HRESULT Direct3DBackground::SetHostInterface(IHostInterface* host)
{
    PhoneHost_Install(host);
    int32_t value = 0;
    return PhoneHost_Installed(&value);
}

HRESULT Direct3DBackground::StoreValue(int32_t value)
{
    m_storedValue = value;
    return kOk;
}

HRESULT Direct3DBackground::CompleteTextRequest(int32_t id, int32_t status, const char16_t* text)
{
    PhoneRequests_CompleteText(id, status, text);
    return kOk;
}

HRESULT Direct3DBackground::CompleteLoginRequest(int32_t id, int32_t length, const char16_t* text)
{
    PhoneRequests_CompleteLogin(id, length, text);
    return kOk;
}

HRESULT Direct3DBackground::CompleteByteRequest(const uint8_t* data, int32_t length, int32_t status,
                                                const char16_t* headers, int32_t id)
{
    if (length < 0 || (length > 0 && data == nullptr)) return kInvalidArg;
    PhoneRequests_CompleteBytes(data, length, status, headers, id);
    return kOk;
}

HRESULT Direct3DBackground::TransformPoint(Point point, Point* result)
{
    if (result == nullptr) return kPointer;
    *result = Phone_TransformPoint(point);
    return kOk;
}

HRESULT Direct3DBackground::OnPointerPressed(int32_t x, int32_t y, int32_t id)
{
    PointerQueue_Add(0, x, y, id);
    return kOk;
}

HRESULT Direct3DBackground::OnPointerMoved(int32_t x, int32_t y, int32_t id)
{
    PointerQueue_Add(1, x, y, id);
    return kOk;
}

HRESULT Direct3DBackground::OnPointerReleased(int32_t x, int32_t y, int32_t id)
{
    PointerQueue_Add(2, x, y, id);
    return kOk;
}

HRESULT Direct3DBackground::QueryFlag(bool* value)
{
    if (value == nullptr) return kPointer;
    *value = false;
    return kOk;
}

HRESULT Direct3DBackground::OnBackKey()
{
    // The phone's back key is code 4; the input update reads it as 8.
    InputEventLock lock;
    AddKeyEvent(0, 4);
    AddKeyEvent(1, 4);
    return kOk;
}

HRESULT Direct3DBackground::SetActive(bool active)
{
    PhoneComponentState& c = g_PhoneComponent;
    if (c.active.exchange(active) == active) return kOk;
    if (!active) return kOk;
    PhonePause_Request();
    return PhoneHost_RestartAnalytics();
}

HRESULT Direct3DBackground::RequestPauseEvent()
{
    PhonePause_Request();
    return kOk;
}

HRESULT Direct3DBackground::OnStoreStatus(int32_t status)
{
    Store_Results().StoreStatus(status);
    return kOk;
}

namespace {

// The text as UTF-8 for one of the store's results, freed after.
void PostUtf8(const char16_t* json, void (StoreResults::*post)(const char*))
{
    char* text = UTF16_ToUTF8(json, nullptr);
    (Store_Results().*post)(text);
    MemoryManager::Free(text);
}

} // namespace

HRESULT Direct3DBackground::OnProductDetails(const char16_t* json)
{
    PostUtf8(json, &StoreResults::ProductDetails);
    return kOk;
}

HRESULT Direct3DBackground::OnPurchaseResult(const char16_t* json)
{
    PostUtf8(json, &StoreResults::PurchaseResult);
    return kOk;
}

HRESULT Direct3DBackground::OnConsumeResult(const char16_t* json)
{
    PostUtf8(json, &StoreResults::ConsumeResult);
    return kOk;
}

void Direct3DBackground::Connect(d3d11::Device* device)
{
    m_renderer = std::make_unique<BaseRenderer>();
    m_renderer->AttachDevice(device);
    if (m_started) {
        m_reconnected = true;
        return;
    }
    // The package's installed folder is the host's working folder; the game
    // and its options lie in its "Assets" folder, the runner's bundle.
    PhoneShell_Install();
    g_GraphicsHooks.sizeWindowForOrientation = SizeWindowForOrientation;
    PhoneComponentState& c = g_PhoneComponent;
    std::error_code error;
    c.assetsDirectory = (std::filesystem::current_path(error) / "Assets").string();
    // The phone's whole command line: the game file named by its place in
    // the bundle.
    CommandLine_SetText(" -game game.win");
    CommandLine_Parse();
    Startup_SetText(&g_Startup.gameFile, (c.assetsDirectory + "/game.win").c_str());
    m_timer->Update();
    m_timer = std::make_unique<BasicTimer>();
    m_started = true;
}

void Direct3DBackground::Update()
{
    m_timer->Update();
}

HRESULT Direct3DBackground::Draw(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView target)
{
    PointerQueue_Swap();
    if (!m_renderer) return kOk;
    m_renderer->SetFrameTargets(device, context, target);
    if (d3d11::Failed(device->GetDeviceRemovedReason())) return kOk;
    m_renderer->Publish();
    if (m_reconnected) {
        GR_D3D_RecreateResources();
        m_reconnected = false;
    }
    PhoneComponentState& c = g_PhoneComponent;
    double x = 0.0, y = 0.0, z = 0.0;
    HRESULT r = PhoneHost_GetTilt(&x, &y, &z);
    if (Failed(r)) return r;
    c.tiltX = static_cast<float>(x);
    c.tiltY = static_cast<float>(y);
    c.tiltZ = static_cast<float>(z);
    r = PhoneHost_OnFrame();
    if (Failed(r)) return r;
    PhoneInput_Process();
    PhoneHost_BeginRaised();
    r = RunnerStep();
    const HRESULT raised = PhoneHost_EndRaised();
    GR_D3D_PresentTurned();
    // A fatal error ended the game in this step: the host was told, as of
    // any game's end, and the draw answers with the failure.
    const bool fatal = PhoneShell_TakeFatalError();
    if (Failed(r)) return r;
    if (Failed(raised)) return raised;
    return fatal ? kFail : kOk;
}

HRESULT Direct3DBackground::GameStopped()
{
    Run_StopGame();
    m_runnerState = kPhoneRunnerEnded;
    int32_t value = 0;
    return PhoneHost_OnGameEnded(&value);
}

HRESULT Direct3DBackground::RunnerStep()
{
    FileConsole_Poll(false);
    switch (m_runnerState) {
    case kPhoneRunnerStart:
        // What the state machine's first step does, then its start.
        Runner_InstallHooks();
        Graphics_ResetRenderStates();
        Graphics_FreeImageTablesAtExit();
        DsMap_SetSecureMapsAvailable(true);
        GR_D3D_RecreateResources();
        Runner_InitGlobals();
        Runner_Start();
        m_runnerState = kPhoneRunnerRun;
        // A game that did not start (its file does not load) ends at once.
        if (!g_GameRunning) return GameStopped();
        PhoneShell_GameStarted();
        return kOk;
    case kPhoneRunnerRun:
        if (g_GameRunning) Run_Frame();
        if (g_GameRunning) return kOk;
        return GameStopped();
    case kPhoneRunnerEnded:
    default:
        if (m_runnerState == kPhoneRunnerEnded) {
            Runner_Quit();
            Runner_EndGame();
            FileConsole_Poll(true);
            m_runnerState = 0;  // ended and shut down: later draws do nothing
        }
        return kOk;
    }
}

void Direct3DBackground::EndRunner()
{
    // The compositor may have let its device go: what was made on it is
    // forgotten, not released through it.
    g_D3DHost.GR_D3D_Device = nullptr;
    g_D3DHost.GR_D3D_Context = nullptr;
    g_D3DDisplay.GR_D3D_DeviceReady = false;
    m_renderer.reset();
    if (m_runnerState == kPhoneRunnerRun) {
        Run_StopGame();
        m_runnerState = kPhoneRunnerEnded;
    }
    if (m_runnerState == kPhoneRunnerEnded) {
        Runner_Quit();
        Runner_EndGame();
        FileConsole_Poll(true);
        m_runnerState = 0;
    }
}

void Direct3DBackground::Disconnect()
{
    // The device's resources go, released through it (the compositor may
    // hand the same device over again); the runner keeps its game.
    if (g_D3DHost.GR_D3D_Device != nullptr) {
        GR_D3D_FreeFrameTextures();
        GR_D3D_SetHostTarget(d3d11::RenderTargetView::None, d3d11::Texture2D::None, 0, 0,
                             d3d11::Format::R8G8B8A8_UNORM, 0);
        GR_D3D_ReleaseDeviceObjects();
    }
    g_D3DDisplay.GR_D3D_DeviceReady = false;
    g_D3DHost.GR_D3D_Device = nullptr;
    g_D3DHost.GR_D3D_Context = nullptr;
    g_D3DHost.backBufferView = d3d11::RenderTargetView::None;
    g_D3DHost.backBufferTexture = d3d11::Texture2D::None;
    m_renderer.reset();
}

// ---------------------------------------------------------------------------
// The content provider.

Direct3DContentProvider::Direct3DContentProvider(Direct3DBackground* controller)
{
    m_controller.Assign(controller);
}

HRESULT Direct3DContentProvider::QueryInterface(const char* iid, void** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (SameIid(iid, kIidUnknown) || SameIid(iid, kIidInspectable) || SameIid(iid, kIidContentProvider) ||
        SameIid(iid, kIidContentProviderNative))
        return Hand(static_cast<IDrawingSurfaceBackgroundContentProviderNative*>(this), out);
    if (SameIid(iid, kIidWeakReferenceSource)) return Hand(static_cast<IWeakReferenceSource*>(this), out);
    return kNoInterface;
}

HRESULT Direct3DContentProvider::GetWeakReference(IWeakReference** reference)
{
    return HandWeakReference(static_cast<IDrawingSurfaceBackgroundContentProviderNative*>(this), reference);
}

HRESULT Direct3DContentProvider::Connect(IDrawingSurfaceRuntimeHost* host, d3d11::Device* device)
{
    m_host.Assign(host);
    m_controller.Get()->Connect(device);
    return kOk;
}

HRESULT Direct3DContentProvider::Disconnect()
{
    m_controller.Get()->Disconnect();
    m_host.Reset();
    return kOk;
}

HRESULT Direct3DContentProvider::PrepareResources(int64_t presentTargetTime, float* desiredWidth,
                                                  float* desiredHeight)
{
    (void)presentTargetTime, (void)desiredWidth, (void)desiredHeight;
    m_controller.Get()->Update();
    return kOk;
}

HRESULT Direct3DContentProvider::Draw(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView target)
{
    if (device == nullptr || context == nullptr || target == d3d11::RenderTargetView::None) return kInvalidArg;
    const HRESULT step = m_controller.Get()->Draw(device, context, target);
    // A failed step is the draw's answer, and no further frame is asked
    // for; else the request for the next frame's answer is.
    if (Failed(step)) return step;
    return m_host.Get() != nullptr ? m_host.Get()->RequestAdditionalFrame() : kOk;
}

} // namespace pellory
