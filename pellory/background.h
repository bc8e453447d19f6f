#pragma once
// The phone component's background: the runtime class the host constructs,
// the renderer that holds the compositor's device and target for a frame and
// publishes them to the graphics back end, and the content provider through
// which the compositor drives it. Each Draw of the provider is one step of
// the runner.

#include <cstdint>
#include <memory>

#include "pellory/com_object.h"
#include "pellory/pellory.h"
#include "platform/threads/basic_timer.h"

namespace pellory {

// The device, context and target of the current frame, with the target's
// measured size.
class Direct3DBase {
public:
    virtual ~Direct3DBase();
    virtual void AttachDevice(d3d11::Device* device);
    virtual void OnDeviceChanged() {}
    virtual void SetFrameTargets(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView target);
    virtual void OnTargetSizeChanged();
    virtual void DrawFrame() = 0;

    d3d11::Device* Device() const { return m_device; }
    float TargetWidth() const { return m_targetWidth; }
    float TargetHeight() const { return m_targetHeight; }

protected:
    d3d11::Device* m_device = nullptr;
    d3d11::Context* m_context = nullptr;
    d3d11::RenderTargetView m_target = d3d11::RenderTargetView::None;
    d3d11::Texture2D m_targetTexture = d3d11::Texture2D::None;
    d3d11::Format m_targetFormat = d3d11::Format::R8G8B8A8_UNORM;
    float m_targetWidth = 0.0f, m_targetHeight = 0.0f;
    float m_lastWidth = 0.0f, m_lastHeight = 0.0f;
};

class BaseRenderer final : public Direct3DBase {
public:
    BaseRenderer();
    void OnDeviceChanged() override;
    void OnTargetSizeChanged() override;
    // All drawing is the runner's.
    void DrawFrame() override {}
    // Hands the frame to the back end and applies the orientation.
    void Publish();
    // Hands the target over for the current orientation and the window's
    // size: the application surface at that size, the picture turned into
    // the target as the orientation asks.
    void HandOverTarget();

    int32_t AppliedOrientation() const { return m_appliedOrientation; }
    // How many times the target's size changed (a test host reads it).
    int32_t SizeChanges() const { return m_sizeChanges; }

private:
    void PlaceVisibleAds();

    int32_t m_appliedOrientation = -1;
    int32_t m_appliedRequest = -1;
    int32_t m_sizeChanges = 0;
};

// Runner states of the background: to be started, running, ended.
enum : int32_t { kPhoneRunnerStart = 1, kPhoneRunnerEnded = 2, kPhoneRunnerRun = 3 };

class Direct3DBackground final
    : public ComObject<Direct3DBackground, IDirect3DBackground, ICSInterface, IDrawingSurfaceManipulationHandler,
                       IWeakReferenceSource> {
public:
    static constexpr const char16_t* kClassName = u"Pellory.Direct3DBackground";
    static constexpr const char* kIids[] = {kIidDirect3DBackground, kIidCSInterface, kIidManipulationHandler,
                                            kIidWeakReferenceSource};
    static constexpr uint32_t kIidCount = 4;

    explicit Direct3DBackground(int32_t orientation);

    HRESULT QueryInterface(const char* iid, void** out) override;
    // The manipulation host is not used.
    HRESULT SetManipulationHost(IInspectable* host) override;
    HRESULT GetWeakReference(IWeakReference** reference) override;

    // The default interface.
    HRESULT CreateContentProvider(IInspectable** provider) override;
    HRESULT SetRequestedOrientation(int32_t orientation) override;
    HRESULT SetHostInterface(IHostInterface* host) override;
    HRESULT StoreValue(int32_t value) override;
    HRESULT CompleteTextRequest(int32_t id, int32_t status, const char16_t* text) override;
    HRESULT CompleteLoginRequest(int32_t id, int32_t length, const char16_t* text) override;
    HRESULT CompleteByteRequest(const uint8_t* data, int32_t length, int32_t status, const char16_t* headers,
                                int32_t id) override;
    HRESULT TransformPoint(Point point, Point* result) override;
    HRESULT OnPointerPressed(int32_t x, int32_t y, int32_t id) override;
    HRESULT OnPointerMoved(int32_t x, int32_t y, int32_t id) override;
    HRESULT OnPointerReleased(int32_t x, int32_t y, int32_t id) override;

    // The host's notifications.
    HRESULT QueryFlag(bool* value) override;
    HRESULT OnBackKey() override;
    HRESULT SetActive(bool active) override;
    HRESULT RequestPauseEvent() override;
    HRESULT OnStoreStatus(int32_t status) override;
    HRESULT OnProductDetails(const char16_t* json) override;
    HRESULT OnPurchaseResult(const char16_t* json) override;
    HRESULT OnConsumeResult(const char16_t* json) override;

    // What the content provider runs on the compositor's thread.
    void Connect(d3d11::Device* device);
    void Update();
    // One runner step; a failing host call ends it with that result, and a
    // fatal error of the game with kFail.
    HRESULT Draw(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView target);
    void Disconnect();
    // Ends the runner where it stands (the game stopped and shut down, the
    // host not told): the library is about to go.
    void EndRunner();

    int32_t RunnerState() const { return m_runnerState; }
    BaseRenderer* Renderer() const { return m_renderer.get(); }

private:
    ~Direct3DBackground() override;
    HRESULT RunnerStep();
    // The end of a game that stopped (its own end, or a fatal error): the
    // host is told, and the next draws shut the runner down.
    HRESULT GameStopped();

    std::unique_ptr<BaseRenderer> m_renderer;
    std::unique_ptr<BasicTimer> m_timer;
    int32_t m_runnerState = kPhoneRunnerStart;
    bool m_started = false;
    bool m_reconnected = false;
    int32_t m_storedValue = 0;
};

// The provider the host installs as the background's content provider.
class Direct3DContentProvider final
    : public ComObject<Direct3DContentProvider, IDrawingSurfaceBackgroundContentProviderNative, IWeakReferenceSource> {
public:
    static constexpr const char16_t* kClassName = u"Pellory.Direct3DContentProvider";
    static constexpr const char* kIids[] = {kIidContentProvider, kIidContentProviderNative, kIidWeakReferenceSource};
    static constexpr uint32_t kIidCount = 3;

    explicit Direct3DContentProvider(Direct3DBackground* controller);

    HRESULT QueryInterface(const char* iid, void** out) override;
    HRESULT GetWeakReference(IWeakReference** reference) override;
    HRESULT Connect(IDrawingSurfaceRuntimeHost* host, d3d11::Device* device) override;
    HRESULT Disconnect() override;
    HRESULT PrepareResources(int64_t presentTargetTime, float* desiredWidth, float* desiredHeight) override;
    HRESULT Draw(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView target) override;

private:
    ~Direct3DContentProvider() override = default;

    Ref<Direct3DBackground> m_controller;
    Ref<IDrawingSurfaceRuntimeHost> m_host;
};

} // namespace pellory

// What the renderer's publish step and the back end's orientation set-up
// use: the orientation the game is shown in, chosen from the requested one
// and the game's allowed mask, and the window's size for that orientation.
// applied: the orientation the renderer last applied (-1 or 0 before any).
void Orientation_Choose(int32_t requested, int32_t applied);
void Window_SetSizeForOrientation(int32_t width, int32_t height);
// The touch slot of a pointer id: its own slot, else the first free one,
// else -1. It writes nothing.
int32_t TouchSlot_Find(int32_t id);
// Maps a point in the host's logical pixels to physical pixels in the game's
// orientation.
pellory::Point Phone_TransformPoint(pellory::Point point);
// The quarter turns clockwise by which the game's picture is shown in the
// compositor's target for an orientation: the turn TransformPoint undoes
// (4 none, 2 one, 8 two, 1 three).
int32_t Orientation_QuarterTurns(int32_t orientation);
// Appends one pointer event (kind 0 pressed, 1 moved, 2 released), or drops
// it with its line on the debug console when the buffer is full.
void PointerQueue_Add(int32_t kind, int32_t x, int32_t y, int32_t id);
// At the start of every draw: the active buffer becomes this frame's batch
// and the other one the active buffer.
void PointerQueue_Swap();
// Folds the batch into the runner's input state through the five touch
// slots (the phone's input update, in place of the desktop page's).
void PhoneInput_Process();
// Frees every touch slot at the next swap.
void TouchSlots_RequestFree();
