// The runner's audio library in the phone build: OpenAL Soft in place of the
// desktop's own library, behind the same calls (runner/audio/library/al.h,
// alc.h and audio_library.h). The output device is an OpenAL Soft loopback
// device in the format of the first phone back end that opens ("wp8", then
// "null"); the back end renders it. Capture devices are the back ends' own.
// The library's four additions are kept here: listener masks (every source
// is heard), labels (the phone's overlay lists no sources) and buffers that
// own their samples (OpenAL Soft copies samples, so the block goes at once).
//
// A few OpenAL calls are defined here over OpenAL Soft's own (found with
// alcGetProcAddress), so that the runner's calls of them reach the phone's
// back ends: buffers' data (to know the blocks of owning buffers), the
// non-spatial source parameter, the context (the loopback device's format),
// and the capture calls.

#include <AL/al.h>
#include <AL/alc.h>
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "pellory/host/phone_audio.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/wav_pcm.h"

// audio_library.h's calls, declared here: its header names the runner's own
// declarations of the types above.
ALCdevice* AL_OpenDevice();
bool Audio_CloseDevice();
ALuint AL_BufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, uint32_t rate);
ALuint AL_BufferFromWAV(const void* data, int32_t size);
void AL_SetTickTime(int64_t microseconds);
int64_t AL_TickTime();
void AL_DrawDebugSources();
void AL_ResetState();
extern "C" {
void alListenerMask(ALuint mask);
void alSourceListenerMask(ALuint source, ALuint mask);
void alBufferLabel(ALuint buffer, const ALchar* label);
void alBufferOwnsData(ALuint buffer);
}

// The runner's own source parameter: heard alike on every speaker.
constexpr ALenum kSourceNonSpatial = 0xE000;

namespace {

// The library's record in this build (the runner's state record reaches it
// through AL_ResetState).
struct PhoneAudioLibraryState {
    const PhoneBackend* backend = nullptr;
    PhonePlaybackDevice playback;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    const PhoneBackend* captureBackend = nullptr;
    std::atomic<int64_t> tickTime{0};
    // The last samples handed to each buffer, for alBufferOwnsData.
    std::mutex lock;
    std::unordered_map<ALuint, const void*> bufferData;
    char captureNames[256] = {};
};
PhoneAudioLibraryState g_PhoneAudioLibrary;

// The handle of the open capture device (its back end keeps the state).
char g_captureHandleTarget;
ALCdevice* CaptureHandle() { return reinterpret_cast<ALCdevice*>(&g_captureHandleTarget); }

template <class Function>
Function Real(const char* name)
{
    return reinterpret_cast<Function>(alcGetProcAddress(nullptr, name));
}

void InitBackends()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (PhoneBackend& b : g_PhoneBackends) b.init(&b.functions);
    });
}

// The loopback device's channels and sample type of an AL_FORMAT_* value.
bool RenderFormat(int32_t format, ALCint* channels, ALCint* type)
{
    switch (format) {
    case AL_FORMAT_MONO8: *channels = ALC_MONO_SOFT; *type = ALC_UNSIGNED_BYTE_SOFT; return true;
    case AL_FORMAT_MONO16: *channels = ALC_MONO_SOFT; *type = ALC_SHORT_SOFT; return true;
    case AL_FORMAT_MONO_FLOAT32: *channels = ALC_MONO_SOFT; *type = ALC_FLOAT_SOFT; return true;
    case AL_FORMAT_STEREO8: *channels = ALC_STEREO_SOFT; *type = ALC_UNSIGNED_BYTE_SOFT; return true;
    case AL_FORMAT_STEREO16: *channels = ALC_STEREO_SOFT; *type = ALC_SHORT_SOFT; return true;
    case AL_FORMAT_STEREO_FLOAT32: *channels = ALC_STEREO_SOFT; *type = ALC_FLOAT_SOFT; return true;
    case AL_FORMAT_QUAD8: *channels = ALC_QUAD_SOFT; *type = ALC_UNSIGNED_BYTE_SOFT; return true;
    case AL_FORMAT_QUAD16: *channels = ALC_QUAD_SOFT; *type = ALC_SHORT_SOFT; return true;
    case AL_FORMAT_QUAD32: *channels = ALC_QUAD_SOFT; *type = ALC_FLOAT_SOFT; return true;
    case AL_FORMAT_51CHN8: *channels = ALC_5POINT1_SOFT; *type = ALC_UNSIGNED_BYTE_SOFT; return true;
    case AL_FORMAT_51CHN16: *channels = ALC_5POINT1_SOFT; *type = ALC_SHORT_SOFT; return true;
    case AL_FORMAT_51CHN32: *channels = ALC_5POINT1_SOFT; *type = ALC_FLOAT_SOFT; return true;
    case AL_FORMAT_61CHN8: *channels = ALC_6POINT1_SOFT; *type = ALC_UNSIGNED_BYTE_SOFT; return true;
    case AL_FORMAT_61CHN16: *channels = ALC_6POINT1_SOFT; *type = ALC_SHORT_SOFT; return true;
    case AL_FORMAT_61CHN32: *channels = ALC_6POINT1_SOFT; *type = ALC_FLOAT_SOFT; return true;
    case AL_FORMAT_71CHN8: *channels = ALC_7POINT1_SOFT; *type = ALC_UNSIGNED_BYTE_SOFT; return true;
    case AL_FORMAT_71CHN16: *channels = ALC_7POINT1_SOFT; *type = ALC_SHORT_SOFT; return true;
    case AL_FORMAT_71CHN32: *channels = ALC_7POINT1_SOFT; *type = ALC_FLOAT_SOFT; return true;
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// audio_library.h

ALCdevice* AL_OpenDevice()
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (a.device != nullptr) return a.device;
    InitBackends();
    for (const PhoneBackend& b : g_PhoneBackends) {
        PhonePlaybackDevice playback;
        if (!b.functions.openPlayback(&playback, nullptr)) continue;
        ALCint channels = 0, type = 0;
        ALCdevice* loopback = nullptr;
        if (RenderFormat(playback.format, &channels, &type)) loopback = alcLoopbackOpenDeviceSOFT(nullptr);
        if (loopback != nullptr &&
            !alcIsRenderFormatSupportedSOFT(loopback, static_cast<ALCsizei>(playback.frequency), channels, type)) {
            alcCloseDevice(loopback);
            loopback = nullptr;
        }
        if (loopback == nullptr) {
            b.functions.closePlayback(&playback);
            continue;
        }
        playback.loopback = loopback;
        a.backend = &b;
        a.playback = playback;
        a.device = loopback;
        return loopback;
    }
    return nullptr;
}

bool Audio_CloseDevice()
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (a.device == nullptr) return false;
    // The back end stops rendering before the context and the device go.
    if (alcGetCurrentContext() == a.context) alcMakeContextCurrent(nullptr);
    a.backend->functions.stopPlayback(&a.playback);
    a.backend->functions.closePlayback(&a.playback);
    if (a.context != nullptr) alcDestroyContext(a.context);
    alcCloseDevice(a.device);
    a.context = nullptr;
    a.device = nullptr;
    a.backend = nullptr;
    a.playback = PhonePlaybackDevice{};
    return true;
}

ALuint AL_BufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, uint32_t rate)
{
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (name == 0) return 0;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return 0;
    const ALenum format = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                        : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    const float asFloat = static_cast<float>(rate);
    const ALsizei frequency = asFloat >= 2147483647.0f ? 2147483647 : static_cast<ALsizei>(asFloat);
    alBufferData(name, format, data, size, frequency);
    return name;
}

ALuint AL_BufferFromWAV(const void* data, int32_t size)
{
    WavPcm pcm;
    if (!Wav_FindPcm(data, size, &pcm)) return 0;
    return AL_BufferFromPCM(pcm.samples, pcm.size, pcm.channels, pcm.bits, pcm.rate);
}

void AL_SetTickTime(int64_t microseconds) { g_PhoneAudioLibrary.tickTime.store(microseconds); }
int64_t AL_TickTime() { return g_PhoneAudioLibrary.tickTime.load(); }

// The phone's overlay has no list of sources.
void AL_DrawDebugSources() {}

void AL_ResetState()
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (a.captureBackend != nullptr) {
        a.captureBackend->functions.closeCapture();
        a.captureBackend = nullptr;
    }
    Audio_CloseDevice();
    a.tickTime.store(0);
    std::lock_guard<std::mutex> hold(a.lock);
    a.bufferData.clear();
}

// ---------------------------------------------------------------------------
// The library's own calls

extern "C" {

void alListenerMask(ALuint) {}
void alSourceListenerMask(ALuint, ALuint) {}
void alBufferLabel(ALuint, const ALchar*) {}

void alBufferOwnsData(ALuint buffer)
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    const void* data = nullptr;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        auto found = a.bufferData.find(buffer);
        if (found == a.bufferData.end()) return;
        data = found->second;
        a.bufferData.erase(found);
    }
    // OpenAL Soft holds its own copy.
    MemoryManager::Free(const_cast<void*>(data));
}

// ---------------------------------------------------------------------------
// OpenAL calls that reach the phone's back ends

AL_API void AL_APIENTRY alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei freq)
{
    static const auto real = Real<void(AL_APIENTRY*)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei)>("alBufferData");
    real(buffer, format, data, size, freq);
    std::lock_guard<std::mutex> hold(g_PhoneAudioLibrary.lock);
    g_PhoneAudioLibrary.bufferData[buffer] = data;
}

AL_API void AL_APIENTRY alSourcei(ALuint source, ALenum param, ALint value)
{
    static const auto real = Real<void(AL_APIENTRY*)(ALuint, ALenum, ALint)>("alSourcei");
    if (param == kSourceNonSpatial) return real(source, AL_SOURCE_SPATIALIZE_SOFT, value != 0 ? AL_FALSE : AL_AUTO_SOFT);
    real(source, param, value);
}

ALC_API ALCcontext* ALC_APIENTRY alcCreateContext(ALCdevice* device, const ALCint* attributes)
{
    static const auto real = Real<ALCcontext*(ALC_APIENTRY*)(ALCdevice*, const ALCint*)>("alcCreateContext");
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (device == nullptr || device != a.device) return real(device, attributes);
    if (a.context != nullptr) return nullptr;
    // The loopback device renders in the back end's format.
    ALCint channels = 0, type = 0;
    RenderFormat(a.playback.format, &channels, &type);
    const ALCint loopback[] = {ALC_FORMAT_CHANNELS_SOFT, channels, ALC_FORMAT_TYPE_SOFT, type,
                               ALC_FREQUENCY, static_cast<ALCint>(a.playback.frequency), 0};
    ALCcontext* context = real(device, loopback);
    if (context == nullptr) return nullptr;
    a.context = context;
    a.backend->functions.resetPlayback(&a.playback);
    return context;
}

ALC_API void ALC_APIENTRY alcDestroyContext(ALCcontext* context)
{
    static const auto real = Real<void(ALC_APIENTRY*)(ALCcontext*)>("alcDestroyContext");
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (context != nullptr && context == a.context) {
        // No render may run while the context goes.
        a.backend->functions.stopPlayback(&a.playback);
        a.context = nullptr;
    }
    real(context);
}

ALC_API const ALCchar* ALC_APIENTRY alcGetString(ALCdevice* device, ALCenum param)
{
    static const auto real = Real<const ALCchar*(ALC_APIENTRY*)(ALCdevice*, ALCenum)>("alcGetString");
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER && (device == nullptr || device == CaptureHandle())) {
        InitBackends();
        std::memset(a.captureNames, 0, sizeof a.captureNames);
        for (const PhoneBackend& b : g_PhoneBackends) b.probe(2, a.captureNames, sizeof a.captureNames);
        return a.captureNames;
    }
    return real(device, param);
}

ALC_API void ALC_APIENTRY alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values)
{
    static const auto real = Real<void(ALC_APIENTRY*)(ALCdevice*, ALCenum, ALCsizei, ALCint*)>("alcGetIntegerv");
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (device != nullptr && device == CaptureHandle()) {
        if (param == ALC_CAPTURE_SAMPLES && values != nullptr && size >= 1 && a.captureBackend != nullptr)
            values[0] = a.captureBackend->functions.availableSamples();
        return;
    }
    real(device, param, size, values);
}

ALC_API ALCdevice* ALC_APIENTRY alcCaptureOpenDevice(const ALCchar* name, ALCuint frequency, ALCenum format,
                                                   ALCsizei bufferSize)
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (a.captureBackend != nullptr) return nullptr;
    InitBackends();
    for (const PhoneBackend& b : g_PhoneBackends) {
        if (b.functions.openCapture(name, frequency, format, bufferSize)) {
            a.captureBackend = &b;
            return CaptureHandle();
        }
    }
    return nullptr;
}

ALC_API ALCboolean ALC_APIENTRY alcCaptureCloseDevice(ALCdevice* device)
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (device != CaptureHandle() || a.captureBackend == nullptr) return ALC_FALSE;
    a.captureBackend->functions.closeCapture();
    a.captureBackend = nullptr;
    return ALC_TRUE;
}

ALC_API void ALC_APIENTRY alcCaptureStart(ALCdevice* device)
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (device == CaptureHandle() && a.captureBackend != nullptr) a.captureBackend->functions.startCapture();
}

ALC_API void ALC_APIENTRY alcCaptureStop(ALCdevice* device)
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (device == CaptureHandle() && a.captureBackend != nullptr) a.captureBackend->functions.stopCapture();
}

ALC_API void ALC_APIENTRY alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei samples)
{
    PhoneAudioLibraryState& a = g_PhoneAudioLibrary;
    if (device == CaptureHandle() && a.captureBackend != nullptr)
        a.captureBackend->functions.captureSamples(buffer, samples);
}

}  // extern "C"
