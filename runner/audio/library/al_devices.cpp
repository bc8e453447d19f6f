// The output devices: the device over the installed audio output, whose
// callback mixes each block it is asked for, and the silent device, which
// mixes on the runner's clock when no output opens; opening, closing and the
// capture calls (no capture device ever opens).

#include <cstdlib>
#include <thread>

#include "platform/audio_out/audio_output.h"
#include "platform/threads/performance_clock.h"
#include "runner/audio/library/al_internal.h"
#include "runner/foundation/console.h"
#include "runner/foundation/exit_hook.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/timing.h"
#include "runner/foundation/worker_thread.h"

namespace {

// What the device over the audio output asks for: the mixer writes it
// directly, and the output converts it for the hardware.
constexpr AudioOutputFormat kWantedFormat{2, 48000, 32, true};

// The silent device's loop: blocks of updateSize frames as the clock makes
// them due, in 1 ms waits.
int SilentClockLoop(CThread* thread)
{
    auto* device = static_cast<ALCdevice_null*>(thread->m_argument);
    const int32_t update = device->updateSize;
    const int64_t frequency = device->frequency;
    const uint64_t bytes = static_cast<uint64_t>(AL_FormatChannels(device->format)) *
                           static_cast<uint64_t>(AL_FormatBytes(device->format)) * static_cast<uint64_t>(update);
    device->mixBuffer = MemoryManager::Alloc(bytes, true);
    if (update <= 0 || frequency <= 0) return 0;
    int64_t start = Timing_Time();
    while (!thread->StopRequested()) {
        int64_t due = (Timing_Time() - start) * frequency / 1000000;
        if (due < update) {
            PerformanceClock_Service().WaitTimeout(1);
            continue;
        }
        while (due >= update && !thread->StopRequested()) {
            AL_MixSources(device, device->mixBuffer, update);
            AL_UpdateSourcesAfterMix(device, update);
            start += int64_t{update} * 1000000 / frequency;
            due -= update;
        }
    }
    return 0;
}

// The output's callback: the device's render loop, on the output's thread.
void RenderBlock(void* user, void* out, int32_t frames)
{
    auto* device = static_cast<ALCdevice_rovuri*>(user);
    CThread& thread = *device->thread;
    // Before the mixing starts and once it is asked to stop, the block stays
    // silent.
    if (!thread.m_running.load(std::memory_order_acquire) || thread.StopRequested()) return;
    AL_MixSources(device, out, frames);
    AL_UpdateSourcesAfterMix(device, frames);
}

// A process that ends with the device open (a fatal error, "-headless")
// stops the mixing before the records and services it reads are destroyed;
// the silent device's thread would otherwise never be asked to stop.
void CloseAtExit() { Audio_CloseDevice(); }

} // namespace

ALCdevice_struct::ALCdevice_struct() : thread(std::make_unique<CThread>()) {}
ALCdevice_struct::~ALCdevice_struct() = default;
void ALCdevice_struct::Open(const char*) {}
void ALCdevice_struct::StopStream() {}
void ALCdevice_struct::StartStream() {}
void ALCdevice_struct::StartMixerThread() {}
void ALCdevice_struct::StopMixerThread() {}
void ALCdevice_struct::CloseCapture() {}
void ALCdevice_struct::StartCapture() {}
void ALCdevice_struct::StopCapture() {}
void ALCdevice_struct::CaptureSamples(void*, int32_t) {}
int32_t ALCdevice_struct::AvailableSamples() { return 0; }

ALCdevice_null::~ALCdevice_null()
{
    while (thread->m_running.load(std::memory_order_acquire)) std::this_thread::yield();
    MemoryManager::Free(mixBuffer);
    mixBuffer = nullptr;
}

void ALCdevice_null::StartMixerThread()
{
    thread->m_argument = this;
    thread->m_function = &SilentClockLoop;
    Thread_Start(thread.get(), WorkItemPriority::Normal);
}

void ALCdevice_null::StopMixerThread() { thread->RequestStop(); }

ALCdevice_rovuri::~ALCdevice_rovuri()
{
    // Closing stops the output's thread: no callback runs once it returns.
    if (output != nullptr) output->Close();
    thread->m_running.store(false, std::memory_order_release);
}

void ALCdevice_rovuri::Open(const char*)
{
    AudioOutput& candidate = AudioOutput_Service();
    AudioOutputFormat obtained;
    if (!candidate.Open(kWantedFormat, &obtained, &RenderBlock, this)) return AL_SetError(nullptr, AL_INVALID_OPERATION);
    // A rate of 0 would stop every source's clock and divide by nothing.
    if (obtained.frequency <= 0) {
        candidate.Close();
        return AL_SetError(nullptr, AL_INVALID_OPERATION);
    }
    output = &candidate;
    frequency = obtained.frequency;
    format = AL_MixFormatToOutputFormat(obtained.isFloat, obtained.bitsPerSample, obtained.channels);
}

void ALCdevice_rovuri::StartStream()
{
    if (output == nullptr || !output->Start()) AL_SetError(nullptr, AL_INVALID_OPERATION);
}

void ALCdevice_rovuri::StopStream()
{
    if (output != nullptr) output->Stop();
}

void ALCdevice_rovuri::StartMixerThread()
{
    thread->m_argument = this;
    thread->m_running.store(true, std::memory_order_release);
}

void ALCdevice_rovuri::StopMixerThread() { thread->RequestStop(); }

ALenum AL_MixFormatToOutputFormat(bool isFloat, int32_t bitsPerSample, int32_t channels)
{
    // Columns: float, 16-bit, 8-bit; any other integer width is mixed as
    // float.
    const int32_t column = isFloat ? 0 : bitsPerSample == 16 ? 1 : bitsPerSample == 8 ? 2 : 0;
    static const ALenum kTable[][3] = {
        {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO16, AL_FORMAT_STEREO8},
        {AL_FORMAT_QUAD32, AL_FORMAT_QUAD16, AL_FORMAT_QUAD8},
        {AL_FORMAT_51CHN32, AL_FORMAT_51CHN16, AL_FORMAT_51CHN8},
        {AL_FORMAT_61CHN32, AL_FORMAT_61CHN16, AL_FORMAT_61CHN8},
        {AL_FORMAT_71CHN32, AL_FORMAT_71CHN16, AL_FORMAT_71CHN8},
        {AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO16, AL_FORMAT_MONO8},
    };
    const int32_t row = channels == 2 ? 0 : channels == 4 ? 1 : channels == 6 ? 2 : channels == 7 ? 3 : channels == 8 ? 4 : 5;
    return kTable[row][column];
}

ALCdevice* AL_OpenDevice()
{
    AudioLibraryState& a = g_AudioLibrary;
    if (a.device != nullptr) return a.device.get();
    // Exit handlers run before the destruction of everything constructed
    // before their registration: registered here, this one comes first.
    static const ExitHook hook{CloseAtExit};
    // A code left by an earlier call must not pass for a failed step here;
    // it is kept for the caller's own check.
    const ALenum pending = alGetError();
    auto device = std::make_unique<ALCdevice_rovuri>();
    device->Open("null");
    bool opened = alGetError() == AL_NO_ERROR;
    if (opened) {
        AL_InitChannelLayout(device.get());
        opened = alGetError() == AL_NO_ERROR;
    }
    if (opened) {
        device->StartStream();
        opened = alGetError() == AL_NO_ERROR;
    }
    if (opened) {
        device->StartMixerThread();
        opened = alGetError() == AL_NO_ERROR;
    }
    if (opened) {
        a.device = std::move(device);
    } else {
        device.reset();
        DebugConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
        auto silent = std::make_unique<ALCdevice_null>();
        silent->Open("null");
        AL_InitChannelLayout(silent.get());
        silent->StartStream();
        silent->StartMixerThread();
        a.device = std::move(silent);
    }
    if (pending != AL_NO_ERROR) AL_SetError(nullptr, pending);
    return a.device.get();
}

bool Audio_CloseDevice()
{
    AudioLibraryState& a = g_AudioLibrary;
    if (a.device == nullptr) return false;
    // No call reaches the context from here on. The mixing stops and the
    // device goes (waiting for a block being mixed) before the context and
    // what it holds are freed, and no lock of the library is held meanwhile,
    // since the output's thread takes the context lock under its own.
    a.current.store(nullptr, std::memory_order_release);
    a.device->StopMixerThread();
    a.device->StopStream();
    a.device.reset();
    AL_FreeContext(a.context);
    a.context = nullptr;
    return true;
}

void AudioLibraryState::Reset()
{
    Audio_CloseDevice();
    // The context made without a device being opened here (tests) goes too.
    current.store(nullptr, std::memory_order_release);
    AL_FreeContext(context);
    context = nullptr;
    error.store(AL_NO_ERROR, std::memory_order_relaxed);
    tickTime.store(0, std::memory_order_relaxed);
    MemoryManager::Free(mixBuffer);
    MemoryManager::Free(fetchBuffer);
    mixBuffer = nullptr;
    fetchBuffer = nullptr;
    mixBytes = 0;
    fetchBytes = 0;
    lastMixTime = 0;
}

void AL_ResetState() { g_AudioLibrary.Reset(); }

// Capture: no capture device ever opens, and the devices capture nothing.

ALCdevice* alcCaptureOpenDevice(const ALCchar*, ALCuint, ALCenum, ALCsizei) { return nullptr; }

ALCboolean alcCaptureCloseDevice(ALCdevice* device)
{
    if (device == nullptr) return ALC_FALSE;
    device->StopCapture();
    device->CloseCapture();
    return ALC_TRUE;
}

void alcCaptureStart(ALCdevice* device)
{
    if (device != nullptr) device->StartCapture();
}

void alcCaptureStop(ALCdevice* device)
{
    if (device != nullptr) device->StopCapture();
}

void alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei samples)
{
    if (device != nullptr) device->CaptureSamples(buffer, samples);
}

void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values)
{
    if (device == nullptr || values == nullptr || size < 1) return;
    if (param == ALC_CAPTURE_SAMPLES) values[0] = device->AvailableSamples();
}
