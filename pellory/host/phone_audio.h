#pragma once
// The phone's sound back ends under OpenAL Soft: "wp8", which plays into the
// render endpoint the host lent and records from its microphone, and
// "null", a silent stand-by, tried in that order. OpenAL Soft renders a
// loopback device; the "wp8" back end's mixing pass, on the thread the host
// lends through AudioInterface, renders it into the endpoint. Recording runs
// on a worker of its own that brings whatever the microphone gives to 16-bit
// mono at 16000 Hz in a ring the runner reads.
//
// The playback and capture records live on the host side, outside the
// runner's state record, each with its Reset().

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "pellory/host/audio_endpoint.h"
#include "pellory/host/ring_buffer.h"
#include "pellory/pellory.h"

class CThread;
struct ALCdevice_struct;

// What a back end's playback open gives the device: its name, rate and
// sample format (an AL_FORMAT_* value).
struct PhonePlaybackDevice {
    const char* name = nullptr;
    uint32_t frequency = 0;
    int32_t format = 0;
    // The OpenAL Soft loopback device the back end renders, set once the
    // device is made.
    ALCdevice_struct* loopback = nullptr;
};

// A back end: its name and its ten entries.
struct PhoneBackendFunctions {
    bool (*openPlayback)(PhonePlaybackDevice* device, const char* name);
    void (*closePlayback)(PhonePlaybackDevice* device);
    bool (*resetPlayback)(PhonePlaybackDevice* device);
    void (*stopPlayback)(PhonePlaybackDevice* device);
    bool (*openCapture)(const char* name, uint32_t frequency, int32_t format, int32_t bufferSize);
    void (*closeCapture)();
    void (*startCapture)();
    void (*stopCapture)();
    void (*captureSamples)(void* buffer, int32_t samples);
    int32_t (*availableSamples)();
};

struct PhoneBackend {
    const char* name;
    // Fills the function table; true on success.
    bool (*init)(PhoneBackendFunctions* functions);
    void (*deinit)();
    // Adds device names to `list` (each followed by a zero byte): kind 0 the
    // devices, 1 all devices, 2 the capture devices.
    void (*probe)(int32_t kind, char* list, size_t room);
    PhoneBackendFunctions functions;
};

// "wp8" then "null".
constexpr int32_t kPhoneBackendCount = 2;
extern PhoneBackend g_PhoneBackends[kPhoneBackendCount];

constexpr const char* kWp8PlaybackName = "Windows Phone 8 Default";
constexpr const char* kWp8CaptureName = "Microphone";
constexpr const char* kNullPlaybackName = "Null Output";

// The AL_FORMAT_* of a WAVE format: float (tag 3, or extensible with the
// float sub-format), 16-bit or 8-bit, by channel count; other counts take
// their column's mono format, other integer widths stereo float.
int32_t Wp8_FormatFromWave(const pellory::WaveFormat& format);

struct Wp8PlaybackState {
    std::unique_ptr<AudioEndpoint> endpoint;
    uint32_t bufferFrames = 0;
    std::atomic<int32_t> running{0};
    std::atomic<int32_t> closePending{0};
    // The loopback device the mixing pass renders (set by reset, cleared by
    // stop and close), under mixLock, which a render step holds, so that a
    // stop or close returns only once no render runs.
    ALCdevice_struct* device = nullptr;
    std::mutex mixLock;
    // Mixing threads inside RunAudioThread (at most one renders).
    std::atomic<int32_t> mixThreads{0};
    // The null back end's clock, which advances its device's sources.
    std::unique_ptr<CThread> nullClock;
    ALCdevice_struct* nullDevice = nullptr;
    void Reset();
};
extern Wp8PlaybackState g_Wp8Playback;

constexpr int32_t kCaptureStagingSamples = 2048;

struct Wp8CaptureState {
    pellory::IAudioCaptureSource* client = nullptr;  // open while set
    pellory::WaveFormat format;                      // what the stream was initialised with
    uint32_t rate = 0;
    std::unique_ptr<RingBuffer> ring;
    std::unique_ptr<CThread> worker;
    std::atomic<bool> capturing{false};
    float input[kCaptureStagingSamples] = {};
    int16_t output[kCaptureStagingSamples] = {};
    void Reset();
};
extern Wp8CaptureState g_Wp8Capture;

// The host's lent hardware (PelloryAudio_Install).
struct PhoneAudioHardware {
    AudioOutput* renderEndpoint = nullptr;
    pellory::IAudioCaptureSource* capture = nullptr;
    void Reset() { *this = PhoneAudioHardware{}; }
};
extern PhoneAudioHardware g_PhoneAudioHardware;

bool Wp8Playback_Open(PhonePlaybackDevice* device, const char* name);
void Wp8Playback_Close(PhonePlaybackDevice* device);
bool Wp8Playback_Reset(PhonePlaybackDevice* device);
void Wp8Playback_Stop(PhonePlaybackDevice* device);
// One pass of the mixing thread: 1 when the device was closed and released,
// 0 when it ended for any other reason (nothing to mix, a wait that timed
// out, a failed step).
int32_t Wp8Playback_MixPass();
// The mixing thread a host lends (RunAudioThread): passes until the device
// was closed and released. False at once while another thread mixes: the
// back end has one playback state.
bool Wp8Playback_MixUntilClosed();
// One render of the padding's room into the endpoint; false when there was
// nothing to render into.
bool Wp8Playback_MixStep();

bool Wp8Capture_Open(uint32_t rate, uint32_t bytesPerSecond);
void Wp8Capture_Close();
// Up to `count` outputs at `outRate` from `inCount` inputs at `inRate`: each
// the input at or before its position times 32767, its low 16 bits kept.
// The outputs written.
int32_t Wp8Capture_Resample(int16_t* out, int32_t count, uint32_t outRate, const float* in, int32_t inCount,
                            uint32_t inRate);
// The worker's handling of one packet of `frames` frames: converted to one
// float a frame (silence when `silent` or not capturing), in pieces of the
// staging size, resampled and written to the ring.
void Wp8Capture_Convert(const uint8_t* data, uint32_t frames, bool silent);

// Whether the component is active (SetActive): the mixing pass mixes only
// then. Defined by the component.
bool PhoneAudio_ComponentActive();

// The host's answer whether the game's music is blocked; a failed call's
// result. Defined by the component.
pellory::HRESULT PhoneAudio_QueryMusicBlocked(bool* blocked);

// Every record above to its first state (a host's fresh start).
void PhoneAudio_ResetAll();
