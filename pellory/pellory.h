#pragma once
// The runtime classes of the phone component as its host sees them: abstract
// classes whose members are in slot order, reference counted, every result an
// HRESULT, every text UTF-16. A host loads the library, asks
// DllGetActivationFactory for "Pellory.Direct3DBackground" (and
// "Pellory.AudioInterface"), constructs one background with its orientation,
// installs its IHostInterface, and hands the background's content provider
// to its compositor, which calls Connect, PrepareResources and Draw once per
// frame with its own device and render target (R8G8B8A8 or B8G8R8A8, in the
// device's natural portrait orientation: the game's picture is turned into
// it). The host's UI thread calls the background while the compositor
// draws. To close, the compositor disconnects and the host releases every
// object it holds; DllCanUnloadNow then ends the runner and answers S_OK
// once nothing of the library is held (a mixing thread lent to
// RunAudioThread returns first), and the library may be unloaded.
//
// Texts passed in are zero-terminated UTF-16 (null counts as empty); a text
// the host returns is handed to the component's StringOut, which copies it.
// Interface names for QueryInterface are the texts below (kIid...).

#include <cstdint>

#include "platform/audio_out/audio_output.h"
#include "platform/d3d11/d3d11.h"

namespace pellory {

using HRESULT = int32_t;
constexpr HRESULT kOk = 0;
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kClassNotAvailable = static_cast<HRESULT>(0x80040111u);
// A call on a closed object.
constexpr HRESULT kObjectClosed = static_cast<HRESULT>(0x80000013u);
constexpr bool Failed(HRESULT r) { return r < 0; }

// The platform's point: logical pixels as two floats.
struct Point {
    float x = 0.0f, y = 0.0f;
};

// IUnknown's three slots.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const char* iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// IUnknown's three slots and IInspectable's three.
class IInspectable : public IUnknown {
public:
    virtual HRESULT GetIids(uint32_t* count, const char* const** iids) = 0;
    // A text the object keeps: the name of its runtime class.
    virtual HRESULT GetRuntimeClassName(const char16_t** name) = 0;
    virtual HRESULT GetTrustLevel(int32_t* level) = 0;

protected:
    ~IInspectable() = default;
};

// Where a host writes a text it returns: the component copies it at once.
class StringOut {
public:
    virtual void Set(const char16_t* text) = 0;

protected:
    ~StringOut() = default;
};

constexpr const char* kIidUnknown = "IUnknown";
constexpr const char* kIidInspectable = "IInspectable";
constexpr const char* kIidActivationFactory = "IActivationFactory";
constexpr const char* kIidDirect3DBackground = "Pellory.IDirect3DBackground";
constexpr const char* kIidDirect3DBackgroundFactory = "Pellory.IDirect3DBackgroundFactory";
constexpr const char* kIidDirect3DBackgroundStatics = "Pellory.IDirect3DBackgroundStatics";
constexpr const char* kIidCSInterface = "Pellory.ICSInterface";
constexpr const char* kIidManipulationHandler = "IDrawingSurfaceManipulationHandler";
constexpr const char* kIidContentProvider = "IDrawingSurfaceBackgroundContentProvider";
constexpr const char* kIidContentProviderNative = "IDrawingSurfaceBackgroundContentProviderNative";
constexpr const char* kIidAudioInterface = "Pellory.IAudioInterface";
// The host's side: its services and the compositor's host object.
constexpr const char* kIidHostInterface = "Pellory.IHostInterface";
constexpr const char* kIidDrawingSurfaceRuntimeHost = "IDrawingSurfaceRuntimeHostNative";
constexpr const char* kIidWeakReferenceSource = "IWeakReferenceSource";
constexpr const char* kIidWeakReference = "IWeakReference";

// A weak reference to an object: it resolves to the object (a reference
// taken, as the interface asked for) while the object lives, and to null
// once it has gone.
class IWeakReference : public IUnknown {
public:
    virtual HRESULT Resolve(const char* iid, IInspectable** object) = 0;

protected:
    ~IWeakReference() = default;
};

// An object that hands out a weak reference to itself (the same one each
// time).
class IWeakReferenceSource : public IUnknown {
public:
    virtual HRESULT GetWeakReference(IWeakReference** reference) = 0;

protected:
    ~IWeakReferenceSource() = default;
};

// The platform's manipulation handler, which the background implements: its
// one member takes the manipulation host, which the component does not use.
class IDrawingSurfaceManipulationHandler : public IInspectable {
public:
    virtual HRESULT SetManipulationHost(IInspectable* host) = 0;

protected:
    ~IDrawingSurfaceManipulationHandler() = default;
};

// The host's services: the host implements it and installs one object with
// SetHostInterface. The component calls it from the compositor's thread.
class IHostInterface : public IInspectable {
public:
    virtual HRESULT Installed(int32_t a, int32_t b, int32_t* value) = 0;                           // 1
    virtual HRESULT SetTileTitle(const char16_t* text) = 0;                                       // 2
    virtual HRESULT SetTileCount(int32_t count) = 0;                                              // 3
    virtual HRESULT SetTileBackTitle(const char16_t* text) = 0;                                   // 4
    virtual HRESULT SetTileBackContent(const char16_t* text) = 0;                                 // 5
    virtual HRESULT SetTileBackContentWide(const char16_t* text) = 0;                             // 6
    virtual HRESULT SetTileFrontImage(const char16_t* text) = 0;                                  // 7
    virtual HRESULT SetTileFrontImageSmall(const char16_t* text) = 0;                             // 8
    virtual HRESULT SetTileFrontImageWide(const char16_t* text) = 0;                              // 9
    virtual HRESULT SetTileBackImage(const char16_t* text) = 0;                                   // 10
    virtual HRESULT SetTileBackImageWide(const char16_t* text) = 0;                               // 11
    virtual HRESULT SetTileBackgroundColour(int32_t red, int32_t green, int32_t blue) = 0;        // 12
    virtual HRESULT SetTileIconImage(const char16_t* text) = 0;                                   // 13
    virtual HRESULT SetTileSmallIconImage(const char16_t* text) = 0;                              // 14
    virtual HRESULT SetTileWideContent(const char16_t* text, int32_t value) = 0;                  // 15
    virtual HRESULT SetTileCycleImages(const char16_t* const* images, int32_t count) = 0;         // 16
    virtual HRESULT SetTileSmallBackgroundImage(const char16_t* text) = 0;                        // 17
    virtual HRESULT ShowMessageDialog(const char16_t* first, const char16_t* second, int32_t id) = 0;  // 18
    virtual HRESULT ShowGetStringDialog(const char16_t* first, const char16_t* second, const char16_t* third,
                                        int32_t id) = 0;                                          // 19
    virtual HRESULT ShowQuestionDialog(const char16_t* first, const char16_t* second, int32_t id) = 0;  // 20
    virtual HRESULT ShowLoginDialog(const char16_t* first, const char16_t* second, int32_t id) = 0;     // 21
    virtual HRESULT OnGameEnded(int32_t* value) = 0;                                              // 22
    virtual HRESULT GetDeviceType(int32_t* type) = 0;                                             // 23
    virtual HRESULT ShouldUseTestAds(bool* value) = 0;                                            // 24
    virtual HRESULT IsNetworkConnected(bool* value) = 0;                                          // 25
    virtual HRESULT QueryMusicBlocked(bool* value) = 0;                                           // 26
    virtual HRESULT OnFrame() = 0;                                                                // 27
    virtual HRESULT GetOsVersion(double* value) = 0;                                              // 28
    virtual HRESULT GetLanguage(StringOut* value) = 0;                                            // 29
    virtual HRESULT GetRegion(StringOut* value) = 0;                                              // 30
    virtual HRESULT OpenUrl(const char16_t* url, bool* opened) = 0;                               // 31
    virtual HRESULT HttpPost(const char16_t* url, const char16_t* body, int32_t id) = 0;          // 32
    virtual HRESULT HttpGet(const char16_t* url, int32_t id) = 0;                                 // 33
    virtual HRESULT HttpRequest(const char16_t* url, const char16_t* method, const char16_t* headers,
                                const char16_t* body, int32_t id) = 0;                            // 34
    virtual HRESULT GetTiltX(double* value) = 0;                                                  // 35
    virtual HRESULT GetTiltY(double* value) = 0;                                                  // 36
    virtual HRESULT GetTiltZ(double* value) = 0;                                                  // 37
    virtual HRESULT Unused38() = 0;                                                               // 38
    virtual HRESULT SetPowerSave(bool on) = 0;                                                    // 39
    virtual HRESULT GetDpi(float* dpi) = 0;                                                       // 40
    virtual HRESULT AddAdUnit(const char16_t* applicationId, const char16_t* unitId, int32_t adType,
                              int32_t index) = 0;                                                 // 41
    virtual HRESULT EnableAd(int32_t x, int32_t y, int32_t screenY, int32_t screenX, int32_t rotation,
                             int32_t adType) = 0;                                                 // 42
    virtual HRESULT MoveAd(int32_t x, int32_t y, int32_t screenY, int32_t screenX, int32_t rotation,
                           int32_t index) = 0;                                                    // 43
    virtual HRESULT SetAdVisible(int32_t index, bool visible) = 0;                                // 44
    virtual HRESULT IsAdVisible(int32_t index, bool* visible) = 0;                                // 45
    virtual HRESULT GetAdX(int32_t index, int32_t* x) = 0;                                        // 46
    virtual HRESULT GetAdY(int32_t index, int32_t* y) = 0;                                        // 47
    virtual HRESULT GetAdWidth(int32_t index, int32_t* width) = 0;                                // 48
    virtual HRESULT GetAdHeight(int32_t index, int32_t* height) = 0;                              // 49
    virtual HRESULT GetAdCount(int32_t* count) = 0;                                               // 50
    virtual HRESULT StartAnalyticsSession(const char16_t* id) = 0;                                // 51
    virtual HRESULT LogAnalyticsEvent(const char16_t* name) = 0;                                  // 52
    virtual HRESULT LogAnalyticsEventWithParameters(const char16_t* name, int32_t zero, int32_t count,
                                                    const char16_t* const* parameters) = 0;       // 53
    virtual HRESULT SetAnalyticsTrackingId(const char16_t* id) = 0;                               // 54
    virtual HRESULT AddAnalyticsParameter(const char16_t* name, const char16_t* value, int32_t index) = 0;  // 55
    virtual HRESULT StoreActivate(bool on) = 0;                                                   // 56
    virtual HRESULT StoreAddProduct(const char16_t* json) = 0;                                    // 57
    virtual HRESULT StoreActivateEnd() = 0;                                                       // 58
    virtual HRESULT StorePurchase(const char16_t* productId, int32_t purchaseIndex) = 0;          // 59
    virtual HRESULT StoreConsume(const char16_t* productId) = 0;                                  // 60
    virtual HRESULT GetDeviceId(StringOut* id) = 0;                                               // 61
    virtual HRESULT SetDebugOutput(const char16_t* address, int32_t port) = 0;                    // 62
    virtual HRESULT Unused63() = 0;                                                               // 63
    virtual HRESULT WriteConsole(const char16_t* text) = 0;                                       // 64

protected:
    ~IHostInterface() = default;
};

// The compositor's host object handed to Connect: its first member asks for
// another frame.
class IDrawingSurfaceRuntimeHost : public IInspectable {
public:
    virtual HRESULT RequestAdditionalFrame() = 0;

protected:
    ~IDrawingSurfaceRuntimeHost() = default;
};

// The content provider's native side, which the compositor drives on its own
// thread: Connect, then PrepareResources and Draw once per frame, Disconnect
// when the surface goes away.
class IDrawingSurfaceBackgroundContentProviderNative : public IInspectable {
public:
    virtual HRESULT Connect(IDrawingSurfaceRuntimeHost* host, d3d11::Device* device) = 0;
    virtual HRESULT Disconnect() = 0;
    // The target time is not used; the desired size is left as proposed.
    virtual HRESULT PrepareResources(int64_t presentTargetTime, float* desiredWidth, float* desiredHeight) = 0;
    virtual HRESULT Draw(d3d11::Device* device, d3d11::Context* context, d3d11::RenderTargetView target) = 0;

protected:
    ~IDrawingSurfaceBackgroundContentProviderNative() = default;
};

// The background's default interface, called by the host on its UI thread.
class IDirect3DBackground : public IInspectable {
public:
    virtual HRESULT CreateContentProvider(IInspectable** provider) = 0;                              // 1
    virtual HRESULT SetRequestedOrientation(int32_t orientation) = 0;                                // 2
    virtual HRESULT SetHostInterface(IHostInterface* host) = 0;                                      // 3
    virtual HRESULT StoreValue(int32_t value) = 0;                                                   // 4
    virtual HRESULT CompleteTextRequest(int32_t id, int32_t status, const char16_t* text) = 0;       // 5
    virtual HRESULT CompleteLoginRequest(int32_t id, int32_t length, const char16_t* text) = 0;      // 6
    virtual HRESULT CompleteByteRequest(const uint8_t* data, int32_t length, int32_t status, const char16_t* headers,
                                        int32_t id) = 0;                                             // 7
    virtual HRESULT TransformPoint(Point point, Point* result) = 0;                                  // 8
    virtual HRESULT OnPointerPressed(int32_t x, int32_t y, int32_t id) = 0;                          // 9
    virtual HRESULT OnPointerMoved(int32_t x, int32_t y, int32_t id) = 0;                            // 10
    virtual HRESULT OnPointerReleased(int32_t x, int32_t y, int32_t id) = 0;                         // 11

protected:
    ~IDirect3DBackground() = default;
};

// The host's notifications to the runner.
class ICSInterface : public IInspectable {
public:
    virtual HRESULT QueryFlag(bool* value) = 0;                   // 1
    virtual HRESULT OnBackKey() = 0;                              // 2
    virtual HRESULT SetActive(bool active) = 0;                   // 3
    virtual HRESULT RequestPauseEvent() = 0;                      // 4
    virtual HRESULT OnStoreStatus(int32_t status) = 0;            // 5
    virtual HRESULT OnProductDetails(const char16_t* json) = 0;   // 6
    virtual HRESULT OnPurchaseResult(const char16_t* json) = 0;   // 7
    virtual HRESULT OnConsumeResult(const char16_t* json) = 0;    // 8

protected:
    ~ICSInterface() = default;
};

class IActivationFactory : public IInspectable {
public:
    virtual HRESULT ActivateInstance(IInspectable** instance) = 0;

protected:
    ~IActivationFactory() = default;
};

// The background's factory (its one constructor) and its statics, both
// reached from the activation factory through QueryInterface.
class IDirect3DBackgroundFactory : public IInspectable {
public:
    virtual HRESULT CreateInstance(int32_t orientation, IDirect3DBackground** background) = 0;

protected:
    ~IDirect3DBackgroundFactory() = default;
};

class IDirect3DBackgroundStatics : public IInspectable {
public:
    virtual HRESULT get_StaticValue(int32_t* value) = 0;
    virtual HRESULT get_Current(IDirect3DBackground** current) = 0;
    virtual HRESULT get_Host(IHostInterface** host) = 0;
    virtual HRESULT get_StaticText(StringOut* text) = 0;

protected:
    ~IDirect3DBackgroundStatics() = default;
};

class IAudioInterface : public IInspectable {
public:
    virtual HRESULT RunAudioThread() = 0;

protected:
    ~IAudioInterface() = default;
};

// A WAVE format block as the sound endpoints describe theirs: the plain
// header, then the extensible part (read when the tag is 0xFFFE), whose
// sub-format is IEEE float or integer PCM.
struct WaveFormat {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint16_t validBitsPerSample = 0;
    uint32_t channelMask = 0;
    bool floatSubFormat = false;
};
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr HRESULT kFalse = 1;
// A captured packet that holds silence, whatever its bytes say.
constexpr uint32_t kCaptureBufferSilent = 0x2;

// The microphone: a capture endpoint shaped like the phone's capture
// client. The host installs one (PelloryAudio_Install); without it no
// recording device opens. Called from the component's capture worker, and
// from the runner's thread at open and close.
class IAudioCaptureSource {
public:
    // kOk when the source captures in `requested`; kFalse with the nearest
    // format it offers written to `closest`; a failure otherwise.
    virtual HRESULT IsFormatSupported(const WaveFormat& requested, WaveFormat* closest) = 0;
    // The stream's format and its buffer's length in 100 ns units.
    virtual HRESULT Initialize(const WaveFormat& format, int64_t bufferDuration) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    // Frames of the next packet waiting, 0 when none.
    virtual HRESULT GetNextPacketSize(uint32_t* frames) = 0;
    // The next packet: its frames in the initialised format, their count
    // and its flags (kCaptureBufferSilent); valid until ReleaseBuffer.
    virtual HRESULT GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) = 0;
    virtual HRESULT ReleaseBuffer(uint32_t frames) = 0;

protected:
    ~IAudioCaptureSource() = default;
};

} // namespace pellory

// The library's two exports, found by name with the platform's library
// loader.
extern "C" {
using DllGetActivationFactoryFunction = pellory::HRESULT (*)(const char16_t* activatableClassId,
                                                             pellory::IActivationFactory** factory);
using DllCanUnloadNowFunction = pellory::HRESULT (*)();
// The sound hardware a Linux host lends the component in place of the
// phone's endpoints: the output the phone's render endpoint plays into
// (null: none, so the silent back end plays) and the microphone (null:
// none). Called before the runner opens its sound device; both must outlive
// their use.
using PelloryAudio_InstallFunction = pellory::HRESULT (*)(AudioOutput* renderEndpoint,
                                                          pellory::IAudioCaptureSource* capture);
}
