// The library's activation surface: the factories of its two runtime
// classes, found by their names, and the background's statics.

#include <cstring>

#include "pellory/background.h"
#include "pellory/com_object.h"
#include "pellory/host/phone_audio.h"
#include "pellory/pellory.h"
#include "pellory/phone_shell.h"
#include "pellory/phone_state.h"

namespace pellory {
namespace {

// Audio interfaces alive: the host's mixing threads hold them inside
// RunAudioThread until the runner closes its sound device.
std::atomic<int32_t> g_liveAudioInterfaces{0};

bool SameName(const char16_t* a, const char16_t* b)
{
    if (a == nullptr) return false;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

class BackgroundFactory final : public ComObject<BackgroundFactory, IActivationFactory, IDirect3DBackgroundFactory,
                                                 IDirect3DBackgroundStatics> {
public:
    static constexpr const char16_t* kClassName = u"Pellory.Direct3DBackground";
    static constexpr const char* kIids[] = {kIidActivationFactory, kIidDirect3DBackgroundFactory,
                                            kIidDirect3DBackgroundStatics};
    static constexpr uint32_t kIidCount = 3;

    HRESULT QueryInterface(const char* iid, void** out) override
    {
        if (out == nullptr) return kPointer;
        *out = nullptr;
        if (SameIid(iid, kIidUnknown) || SameIid(iid, kIidInspectable) || SameIid(iid, kIidActivationFactory))
            return Hand(static_cast<IActivationFactory*>(this), out);
        if (SameIid(iid, kIidDirect3DBackgroundFactory)) return Hand(static_cast<IDirect3DBackgroundFactory*>(this), out);
        if (SameIid(iid, kIidDirect3DBackgroundStatics)) return Hand(static_cast<IDirect3DBackgroundStatics*>(this), out);
        return kNoInterface;
    }
    // The class has no constructor without arguments.
    HRESULT ActivateInstance(IInspectable** instance) override
    {
        if (instance != nullptr) *instance = nullptr;
        return kNotImplemented;
    }
    HRESULT CreateInstance(int32_t orientation, IDirect3DBackground** background) override
    {
        if (background == nullptr) return kPointer;
        *background = new Direct3DBackground(orientation);
        return kOk;
    }
    HRESULT get_StaticValue(int32_t* value) override
    {
        if (value == nullptr) return kPointer;
        *value = -1;
        return kOk;
    }
    HRESULT get_Current(IDirect3DBackground** current) override
    {
        if (current == nullptr) return kPointer;
        Direct3DBackground* instance = g_PhoneComponent.current;
        *current = instance;
        if (instance != nullptr) instance->AddRef();
        return kOk;
    }
    HRESULT get_Host(IHostInterface** host) override
    {
        if (host == nullptr) return kPointer;
        *host = PhoneHost_Get();
        return kOk;
    }
    HRESULT get_StaticText(StringOut* text) override
    {
        if (text == nullptr) return kPointer;
        text->Set(u"");
        return kOk;
    }

private:
    ~BackgroundFactory() override = default;
};

class AudioInterface final : public ComObject<AudioInterface, IAudioInterface> {
public:
    static constexpr const char16_t* kClassName = u"Pellory.AudioInterface";
    static constexpr const char* kIids[] = {kIidAudioInterface};
    static constexpr uint32_t kIidCount = 1;

    AudioInterface() { g_liveAudioInterfaces.fetch_add(1); }

    HRESULT QueryInterface(const char* iid, void** out) override
    {
        if (out == nullptr) return kPointer;
        *out = nullptr;
        if (SameIid(iid, kIidUnknown) || SameIid(iid, kIidInspectable) || SameIid(iid, kIidAudioInterface))
            return Hand(static_cast<IAudioInterface*>(this), out);
        return kNoInterface;
    }
    // The sound back end's mixing thread: passes until the runner's device
    // was closed and released. The back end has one playback state, so a
    // second thread is refused while one mixes.
    HRESULT RunAudioThread() override { return Wp8Playback_MixUntilClosed() ? kOk : kFail; }

private:
    ~AudioInterface() override { g_liveAudioInterfaces.fetch_sub(1); }
};

class AudioFactory final : public ComObject<AudioFactory, IActivationFactory> {
public:
    static constexpr const char16_t* kClassName = u"Pellory.AudioInterface";
    static constexpr const char* kIids[] = {kIidActivationFactory};
    static constexpr uint32_t kIidCount = 1;

    HRESULT QueryInterface(const char* iid, void** out) override
    {
        if (out == nullptr) return kPointer;
        *out = nullptr;
        if (SameIid(iid, kIidUnknown) || SameIid(iid, kIidInspectable) || SameIid(iid, kIidActivationFactory))
            return Hand(static_cast<IActivationFactory*>(this), out);
        return kNoInterface;
    }
    HRESULT ActivateInstance(IInspectable** instance) override
    {
        if (instance == nullptr) return kPointer;
        *instance = static_cast<IAudioInterface*>(new AudioInterface());
        return kOk;
    }

private:
    ~AudioFactory() override = default;
};

} // namespace
} // namespace pellory

extern "C" __attribute__((visibility("default"))) pellory::HRESULT
DllGetActivationFactory(const char16_t* activatableClassId, pellory::IActivationFactory** factory)
{
    using namespace pellory;
    if (factory == nullptr) return kPointer;
    *factory = nullptr;
    if (SameName(activatableClassId, u"Pellory.Direct3DBackground")) {
        *factory = new BackgroundFactory();
        return kOk;
    }
    if (SameName(activatableClassId, u"Pellory.AudioInterface")) {
        *factory = new AudioFactory();
        return kOk;
    }
    return kClassNotAvailable;
}

extern "C" __attribute__((visibility("default"))) pellory::HRESULT
PelloryAudio_Install(AudioOutput* renderEndpoint, pellory::IAudioCaptureSource* capture)
{
    g_PhoneAudioHardware.renderEndpoint = renderEndpoint;
    g_PhoneAudioHardware.capture = capture;
    return pellory::kOk;
}

// The library may go once the host holds nothing of it. When the host (and
// the compositor) hold nothing but audio interfaces, nothing can drive the
// runner any more: it ends where it stands, with its sound (so that a
// mixing thread the host lent returns), and the component lets go of
// everything it holds, its own background and the host's services among
// them. The answer is S_OK once no object of the library is left.
extern "C" __attribute__((visibility("default"))) pellory::HRESULT DllCanUnloadNow()
{
    using namespace pellory;
    const Direct3DBackground* current = g_PhoneComponent.current;
    const int32_t own = current != nullptr ? current->ObjectsHeldByNoOneElse() : 0;
    if (g_liveObjects.load() - own - g_liveAudioInterfaces.load() > 0) return kFalse;
    // Once: the end lets go of the background.
    if (current != nullptr) Phone_End();
    return g_liveObjects.load() == 0 ? kOk : kFalse;
}
