#pragma once
// The audio library's objects and its record, shared by the library's own
// files (and white-box tests); the rest of the runner sees only al.h, alc.h
// and audio_library.h.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "runner/audio/library/audio_library.h"

class AudioOutput;
class CThread;
struct ALsource;

// A buffer's flags.
constexpr uint32_t kALBufferOwnsData = 0x1;

struct ALbuffer {
    ALbuffer* next;  // the context's buffer list, in creation order
    ALbuffer* prev;
    ALbuffer* queueNext;  // the queue of the source that holds it
    ALbuffer* queuePrev;
    const void* data;  // the caller's samples, never copied
    int32_t size;
    ALenum format;
    int32_t frequency;
    ALenum formatGiven;
    int32_t sizeGiven;
    int32_t frameSize;
    int32_t loopStart;
    int32_t frameCount;
    // Sources that hold it as their current buffer plus queues that hold it;
    // a buffer in use is neither refilled nor deleted.
    int32_t useCount;
    uint32_t flags;
    ALuint name;
    const char* label;  // the literal "test" until alBufferLabel copies one
    ALsource* queueOwner;  // the source whose queue holds it, or null
};

struct ALsource {
    ALsource* next;  // the live list in creation order, or the free list
    ALsource* prev;
    ALbuffer* queueHead;  // oldest first
    ALbuffer* queueTail;
    int32_t buffersQueued;
    int32_t buffersProcessed;
    uint32_t listenerMask;
    ALuint name;
    ALenum state;
    uint8_t justStarted;
    uint8_t nonSpatial;
    float params[9];  // the speaker gains the mixer used last
    int64_t playTime;  // the audio tick time of alSourcePlay
    int32_t framesMixed;  // of the last block, when it started inside it
    float pitch;
    float gain;  // what the mixer used last
    float targetGain;  // what AL_GAIN set
    float coneOuterGain, minGain, maxGain;
    float coneInnerAngle, coneOuterAngle;
    float referenceDistance, maxDistance, rolloffFactor;
    float position[3], velocity[3], direction[3];
    uint8_t relative;
    uint8_t looping;
    ALenum distanceModel;
    int32_t samplePosition;  // frame index into the current buffer
    int32_t fraction;  // 14 fractional bits
    float dopplerFactor;
    ALbuffer* current;
    ALenum sourceType;
};

struct ALCcontext {
    ALenum error;
    ALenum distanceModel;
    float listenerPosition[3];
    float listenerVelocity[3];
    float listenerUp[3];
    float listenerAt[3];
    float listenerGain;
    uint32_t listenerMask;
    // Every library call, the mixer and the overlay hold it; under it only
    // the memory manager's lock is taken.
    std::mutex lock;
    ALsource* sourceHead;
    ALsource* sourceTail;
    ALuint nextSourceName;
    ALsource* freeSources;  // deleted sources, most recent first
    ALbuffer* bufferHead;
    ALbuffer* bufferTail;
    ALuint nextBufferName;
    ALCdevice* device;
};

// Speaker channel identifiers.
enum ALChannel : int32_t {
    kALFrontLeft = 0,
    kALFrontRight,
    kALFrontCenter,
    kALLowFrequency,
    kALBackLeft,
    kALBackRight,
    kALBackCenter,
    kALSideLeft,
    kALSideRight,
};

constexpr int32_t kALPanPositions = 512;
constexpr int32_t kALMaxSpeakers = 9;

// The output device: the format and rate blocks are mixed in, the speaker
// layout and panning table built from the format, and the thread that mixes.
struct ALCdevice_struct {
    ALCdevice_struct();
    virtual ~ALCdevice_struct();
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    virtual void Open(const char* name);
    virtual void StopStream();
    virtual void StartStream();
    virtual void StartMixerThread();
    virtual void StopMixerThread();
    virtual void CloseCapture();
    virtual void StartCapture();
    virtual void StopCapture();
    virtual void CaptureSamples(void* buffer, int32_t count);
    virtual int32_t AvailableSamples();

    ALenum format = AL_FORMAT_STEREO16;
    int32_t frequency = 48000;
    int32_t updateSize = 1600;  // frames per block of the silent device
    uint32_t listenerMask = 1;
    int32_t speakerCount = 2;
    int32_t speakers[kALMaxSpeakers] = {};
    float panning[kALPanPositions][kALMaxSpeakers] = {};
    std::unique_ptr<CThread> thread;
    void* mixBuffer = nullptr;  // the silent device's block
};

// The silent device: mixes blocks of updateSize frames on the runner's clock
// and throws them away.
struct ALCdevice_null final : ALCdevice_struct {
    ~ALCdevice_null() override;
    void StartMixerThread() override;
    void StopMixerThread() override;
};

// The device over the installed audio output, whose callback mixes each
// block it is asked for.
struct ALCdevice_rovuri final : ALCdevice_struct {
    ~ALCdevice_rovuri() override;
    void Open(const char* name) override;
    void StopStream() override;
    void StartStream() override;
    void StartMixerThread() override;
    void StopMixerThread() override;

    // The output it opened (the one in force then), closed with it.
    AudioOutput* output = nullptr;
};

// The library's state: the current context, the error code, the tick time
// and the mixer's scratch.
struct AudioLibraryState {
    std::atomic<ALCcontext*> current{nullptr};
    // The one context (made by alcCreateContext) and the open device, both
    // freed by Audio_CloseDevice.
    ALCcontext* context = nullptr;
    std::unique_ptr<ALCdevice_struct> device;
    // Read and written without the lock.
    std::atomic<ALenum> error{AL_NO_ERROR};
    std::atomic<int64_t> tickTime{0};
    // The mixer's scratch, touched under the context lock only; it only
    // grows.
    float* mixBuffer = nullptr;
    uint64_t mixBytes = 0;
    float* fetchBuffer = nullptr;
    uint64_t fetchBytes = 0;
    int64_t lastMixTime = 0;  // the end of the last mix, 0 before the first

    // Closes the device (freeing the context) and frees the scratch.
    void Reset();
};
extern AudioLibraryState g_AudioLibrary;

// Channels and bytes per sample of a format constant; 0 and 0 for any other
// value.
int32_t AL_FormatChannels(ALenum format);
int32_t AL_FormatBytes(ALenum format);
// The device format for an output's block format (channels, float or integer
// samples and their width): stereo, quad, 5.1, 6.1, 7.1 or mono by the
// channels; float, 16-bit or 8-bit by the samples, any other width float.
ALenum AL_MixFormatToOutputFormat(bool isFloat, int32_t bitsPerSample, int32_t channels);

// Records a failure in the library's error code (and the context's).
void AL_SetError(ALCcontext* context, ALenum code);
ALCcontext* AL_CurrentContext();
ALsource* AL_FindSource(ALCcontext* context, ALuint name);
ALbuffer* AL_FindBuffer(ALCcontext* context, ALuint name);
// Frees a context with every source (live and deleted) and buffer in it.
void AL_FreeContext(ALCcontext* context);

// The mixer.
double AL_PanAngle(int32_t position);
int32_t AL_PanIndex(float re, float im);
void AL_InitChannelLayout(ALCdevice* device);
void AL_CalcSourceParams(const ALsource* source, const ALCcontext* context, const ALCdevice* device, float gain,
                         float* params);
void AL_MixSources(ALCdevice* device, void* out, int32_t frames);
void AL_UpdateSourcesAfterMix(ALCdevice* device, int32_t frames);
// The step per output frame, in 1/16384 frames, of a buffer's rate at a
// pitch on a device.
int32_t AL_SourceStep(int32_t bufferFrequency, float pitch, int32_t deviceFrequency);
