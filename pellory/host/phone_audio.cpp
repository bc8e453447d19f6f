/*
 * Gives the audio library its two back ends: "wp8", which plays and records through the phone's
 * endpoints, and "null", which only keeps time. Playback runs open, reset, stop, close; after a
 * reset a mixing thread asks the loopback device for as many frames as the endpoint has room for.
 * Closing only marks the endpoint for release, because that thread may be waiting on it, and the
 * release follows in the thread or in AwaitRelease. Recording has a worker that turns packets into
 * 16 kHz 16-bit mono in a ring, which the capture calls read. The playback record's device and
 * endpoint are guarded by mixLock.
 */
#include "pellory/host/phone_audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "runner/foundation/console.h"
#include "runner/foundation/timing.h"
#include "runner/foundation/worker_thread.h"

Wp8PlaybackState g_Wp8Playback;
Wp8CaptureState g_Wp8Capture;
PhoneAudioHardware g_PhoneAudioHardware;

namespace {

// What the capture calls deliver, whatever rate the caller names; the device is asked for three
// times as much, so the resampler can take its whole-ratio path.
constexpr uint32_t kCaptureRate = 16000;
constexpr uint32_t kRequestedCaptureRate = 48000;
// How long a pass or the worker waits when there is nothing to do.
constexpr auto kIdleWait = std::chrono::milliseconds(1);

// Appends one name to the list. The walk to the end relies on the block being zeroed before the
// first name, as alcGetString does.
void AddName(char* list, size_t room, const char* name)
{
    // Names are kept as a list of zero-terminated texts ending in an empty
    // one; a name that does not fit is left out.
    size_t used = 0;
    while (used < room && list[used] != '\0') used += std::strlen(list + used) + 1;
    const size_t n = std::strlen(name) + 1;
    // The extra byte is for the closing empty text: a five-letter name in an empty list needs 7
    // bytes, 5 letters and two zeros.
    if (used + n + 1 > room) return;
    std::memcpy(list + used, name, n);
    list[used + n] = '\0';
}

// Callers hold mixLock, since the mixing step reads the endpoint and the frame count together.
// With no endpoint it does nothing harmful.
void ReleaseEndpoint()
{
    Wp8PlaybackState& p = g_Wp8Playback;
    if (p.endpoint != nullptr) p.endpoint->Release();
    p.endpoint.reset();
    p.bufferFrames = 0;
}

// Returns once a pending close has been carried out: by the mixing thread
// when one runs (it may be waiting on the endpoint, which must not go under
// it), else here, since no thread would ever release it.
void AwaitRelease()
{
    // Must be called without mixLock, which is taken below and is not recursive, and not from the
    // mixing thread, which would wait for itself.
    Wp8PlaybackState& p = g_Wp8Playback;
    while (p.closePending.load() == 1) {
        if (p.mixThreads.load() == 0) {
            std::lock_guard<std::mutex> hold(p.mixLock);
            // Both values are read again under the lock: a mixing thread may have counted itself
            // in, or carried the close out, since the first look. The loop then decides anew.
            if (p.closePending.load() == 1 && p.mixThreads.load() == 0) {
                ReleaseEndpoint();
                p.closePending.store(0);
            }
            continue;
        }
        std::this_thread::sleep_for(kIdleWait);
    }
}

// ---------------------------------------------------------------------------
// "null": opens always, plays nowhere; a clock renders its device into a
// scratch block so that its sources advance and end.

int NullClockLoop(CThread* thread)
{
    // The scratch block holds two floats a frame, and the frequency below is 48000: both must
    // agree with what NullOpenPlayback reports, since the loopback device renders in that format.
    constexpr int32_t kUpdate = 1024;
    static_assert(kUpdate > 0);
    float scratch[kUpdate * 2];
    const int64_t frequency = 48000;
    int64_t start = Timing_Time();
    while (!thread->StopRequested()) {
        // Frames owed since start, from elapsed microseconds. After 50000 of them 2400 frames are
        // due: two blocks of 1024 are rendered and 352 stay owed.
        int64_t due = (Timing_Time() - start) * frequency / 1000000;
        if (due < kUpdate) {
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        // Held over the whole catch-up, so the device cannot be changed between the test for null
        // and the render.
        std::lock_guard<std::mutex> hold(g_Wp8Playback.mixLock);
        for (; due >= kUpdate; due -= kUpdate) {
            if (g_Wp8Playback.nullDevice != nullptr) alcRenderSamplesSOFT(g_Wp8Playback.nullDevice, scratch, kUpdate);
            // Start moves by the time rendered, not to the present, so a late wake-up loses no
            // frames. One block is 21333 microseconds.
            start += int64_t{kUpdate} * 1000000 / frequency;
        }
    }
    return 0;
}

// Takes no resources and ignores the name, so it can succeed on any phone.
bool NullOpenPlayback(PhonePlaybackDevice* device, const char*)
{
    device->name = kNullPlaybackName;
    device->frequency = 48000;
    device->format = AL_FORMAT_STEREO_FLOAT32;
    return true;
}

// Called once the context exists. While a clock is running a further reset changes nothing, and
// the device already being rendered stays.
bool NullResetPlayback(PhonePlaybackDevice* device)
{
    Wp8PlaybackState& p = g_Wp8Playback;
    if (p.nullClock != nullptr) return true;
    {
        // The device is in place before the thread starts, so its first block has something to
        // render.
        std::lock_guard<std::mutex> hold(p.mixLock);
        p.nullDevice = device->loopback;
    }
    p.nullClock = std::make_unique<CThread>();
    p.nullClock->m_function = &NullClockLoop;
    // Without a thread the record is dropped, so a later reset tries again; the reset still
    // reports success.
    if (!Thread_Start(p.nullClock.get(), WorkItemPriority::Normal)) p.nullClock.reset();
    return true;
}

// Ends the clock first and clears the device after. The wait is made without mixLock, because the
// clock takes that lock to render and could otherwise never finish. The argument is unused, which
// lets the state's Reset pass null.
void NullStopPlayback(PhonePlaybackDevice*)
{
    Wp8PlaybackState& p = g_Wp8Playback;
    if (p.nullClock != nullptr) {
        p.nullClock->RequestStop();
        while (p.nullClock->m_running.load(std::memory_order_acquire)) std::this_thread::sleep_for(kIdleWait);
        p.nullClock.reset();
    }
    std::lock_guard<std::mutex> hold(p.mixLock);
    p.nullDevice = nullptr;
}

// Stopping twice is harmless: the second time there is no clock left, so a stop followed by a
// close works.
void NullClosePlayback(PhonePlaybackDevice* device) { NullStopPlayback(device); }
bool NullOpenCapture(const char*, uint32_t, int32_t, int32_t) { return false; }
void Nothing() {}
void NoSamples(void*, int32_t) {}
int32_t NoneAvailable() { return 0; }

// The initialiser is positional, so its order must follow the members of PhoneBackendFunctions.
bool NullInit(PhoneBackendFunctions* f)
{
    *f = PhoneBackendFunctions{&NullOpenPlayback, &NullClosePlayback, &NullResetPlayback, &NullStopPlayback,
                               &NullOpenCapture,  &Nothing,           &Nothing,           &Nothing,
                               &NoSamples,        &NoneAvailable};
    return true;
}

// Kinds 0 and 1 ask for playback names, 2 for capture names; this back end has none of the latter
// to list.
void NullProbe(int32_t kind, char* list, size_t room)
{
    if (kind == 0 || kind == 1) AddName(list, room, kNullPlaybackName);
}

// ---------------------------------------------------------------------------
// "wp8"

bool Wp8OpenCapture(const char*, uint32_t, int32_t, int32_t) { return Wp8Capture_Open(kCaptureRate, 32000); }
// Only a gate: the device runs from open to close, and while the flag is down the worker writes
// silence into the ring in place of what it hears.
void Wp8StartCapture() { g_Wp8Capture.capturing.store(true); }
void Wp8StopCapture() { g_Wp8Capture.capturing.store(false); }

// The ring counts bytes and a sample is 16-bit mono, hence the factor of two here and the division
// in the next function.
void Wp8CaptureSamples(void* buffer, int32_t samples)
{
    if (g_Wp8Capture.ring != nullptr && buffer != nullptr && samples > 0) g_Wp8Capture.ring->Read(buffer, samples * 2);
}

int32_t Wp8AvailableSamples() { return g_Wp8Capture.ring != nullptr ? g_Wp8Capture.ring->Available() / 2 : 0; }

bool Wp8Init(PhoneBackendFunctions* f)
{
    *f = PhoneBackendFunctions{&Wp8Playback_Open, &Wp8Playback_Close,  &Wp8Playback_Reset,  &Wp8Playback_Stop,
                               &Wp8OpenCapture,   &Wp8Capture_Close,   &Wp8StartCapture,    &Wp8StopCapture,
                               &Wp8CaptureSamples, &Wp8AvailableSamples};
    return true;
}

void Wp8Probe(int32_t kind, char* list, size_t room)
{
    if (kind == 0 || kind == 1) AddName(list, room, kWp8PlaybackName);
    if (kind == 2) AddName(list, room, kWp8CaptureName);
}

// One float per frame of a captured frame, whatever its layout: the mean of
// its channels, integers scaled to -1..1.
float FrameValue(const uint8_t* frame, const pellory::WaveFormat& f)
{
    // The extensible tag does not tell floats from integers by itself, so its sub-format decides.
    const bool isFloat = f.tag == pellory::kWaveFormatIeeeFloat ||
                         (f.tag == pellory::kWaveFormatExtensible && f.floatSubFormat);
    // A width with no branch below, such as 64-bit floats, adds zero for its channel.
    const int32_t bytes = f.bitsPerSample / 8;
    const int32_t channels = std::max<int32_t>(1, f.channels);
    float sum = 0.0f;
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t* s = frame + c * bytes;
        float v = 0.0f;
        if (isFloat && bytes == 4) {
            // Copied rather than read through a cast pointer, since a sample in the packet need
            // not be aligned.
            std::memcpy(&v, s, 4);
        } else if (!isFloat && bytes == 1) {
            // 8-bit samples are unsigned around 128: 0 gives -1, 128 gives 0.
            v = (static_cast<float>(s[0]) - 128.0f) / 128.0f;
        } else if (!isFloat && bytes == 2) {
            int16_t i;
            std::memcpy(&i, s, 2);
            v = static_cast<float>(i) / 32768.0f;
        } else if (!isFloat && bytes == 3) {
            // The three bytes go into the top of a 32-bit value so that their sign bit becomes its
            // sign bit: 00 00 80 gives 0x80000000, which scales to -1.
            const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(s[0]) << 8 | static_cast<uint32_t>(s[1]) << 16 |
                                                   static_cast<uint32_t>(s[2]) << 24);
            v = static_cast<float>(i) / 2147483648.0f;
        } else if (!isFloat && bytes == 4) {
            int32_t i;
            std::memcpy(&i, s, 4);
            v = static_cast<float>(i) / 2147483648.0f;
        }
        sum += v;
    }
    return sum / static_cast<float>(channels);
}

// Polls the capture client until told to stop. It keeps its own pointer to the client;
// Wp8Capture_Close waits for this thread before it clears the record or drops the ring.
int Wp8CaptureThread(CThread* thread)
{
    Wp8CaptureState& c = g_Wp8Capture;
    pellory::IAudioCaptureSource* client = c.client;
    while (!thread->StopRequested()) {
        uint32_t packet = 0;
        pellory::HRESULT r = client->GetNextPacketSize(&packet);
        if (pellory::Failed(r)) DebugConsole->Output("m_captureClient->GetNextPacketSize failed : 0x%08x\n", r);
        if (pellory::Failed(r) || packet == 0) {
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        // Drains the waiting packets without sleeping; the stop request is tested for each one, so
        // a steady stream cannot hold up a close.
        while (packet != 0 && !thread->StopRequested()) {
            const uint8_t* data = nullptr;
            uint32_t frames = 0, flags = 0;
            r = client->GetBuffer(&data, &frames, &flags);
            if (pellory::Failed(r)) {
                DebugConsole->Output("m_captureClient->GetBuffer failed to read data : 0x%08x\n", r);
            } else {
                if (frames != packet)
                    DebugConsole->Output("m_captureClient->GetBuffer returning pNumFramesToRead not as expected (%d != %d)\n",
                                         static_cast<int>(frames), static_cast<int>(packet));
                // The frames the buffer holds, never the count the packet
                // was announced with.
                Wp8Capture_Convert(data, data != nullptr ? frames : 0, (flags & pellory::kCaptureBufferSilent) != 0);
                // Given back only after the conversion, which reads straight from the client's
                // buffer.
                r = client->ReleaseBuffer(frames);
                if (pellory::Failed(r))
                    DebugConsole->Output("m_captureClient->ReleaseBuffer failed to release data : 0x%08x\n", r);
            }
            packet = 0;
            r = client->GetNextPacketSize(&packet);
            if (pellory::Failed(r)) {
                DebugConsole->Output("m_captureClient->GetNextPacketSize failed : 0x%08x\n", r);
                // A failed call may leave any count behind; zero ends the drain, and the outer
                // loop waits and asks again.
                packet = 0;
            }
        }
    }
    return 0;
}

} // namespace

// Tried in this order by the open calls. "null" has to come last, since its playback open never
// refuses. The empty function tables are filled by each init.
PhoneBackend g_PhoneBackends[kPhoneBackendCount] = {
    {"wp8", &Wp8Init, &Nothing, &Wp8Probe, {}},
    {"null", &NullInit, &Nothing, &NullProbe, {}},
};

// Picks the OpenAL format whose samples match the endpoint's mix format, as the render writes
// directly into the endpoint's buffer.
int32_t Wp8_FormatFromWave(const pellory::WaveFormat& f)
{
    const bool isFloat = f.tag == pellory::kWaveFormatIeeeFloat ||
                         (f.tag == pellory::kWaveFormatExtensible && f.floatSubFormat);
    if (!isFloat && f.bitsPerSample != 16 && f.bitsPerSample != 8) return AL_FORMAT_STEREO_FLOAT32;
    // Columns are float, 16-bit and 8-bit; rows are channel layouts. Six channels of 16 bits give
    // row 3, column 1, AL_FORMAT_51CHN16. A channel count without a row of its own takes the mono
    // row.
    const int32_t column = isFloat ? 0 : f.bitsPerSample == 16 ? 1 : 2;
    static const int32_t kTable[][3] = {
        {AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO16, AL_FORMAT_MONO8},
        {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO16, AL_FORMAT_STEREO8},
        {AL_FORMAT_QUAD32, AL_FORMAT_QUAD16, AL_FORMAT_QUAD8},
        {AL_FORMAT_51CHN32, AL_FORMAT_51CHN16, AL_FORMAT_51CHN8},
        {AL_FORMAT_61CHN32, AL_FORMAT_61CHN16, AL_FORMAT_61CHN8},
        {AL_FORMAT_71CHN32, AL_FORMAT_71CHN16, AL_FORMAT_71CHN8},
    };
    const int32_t row = f.channels == 2 ? 1 : f.channels == 4 ? 2 : f.channels == 6 ? 3 : f.channels == 7 ? 4
                        : f.channels == 8 ? 5 : 0;
    return kTable[row][column];
}

// ---------------------------------------------------------------------------
// Playback

bool Wp8Playback_Open(PhonePlaybackDevice* device, const char* name)
{
    // An earlier close must be finished first, or the new endpoint would replace one a mixing
    // thread may still be using.
    Wp8PlaybackState& p = g_Wp8Playback;
    AwaitRelease();
    AudioOutput* output = g_PhoneAudioHardware.renderEndpoint;
    // With no render endpoint the open is refused, and the library goes on to the next back end.
    if (output == nullptr) return false;
    auto endpoint = std::make_unique<AudioEndpoint>();
    if (!endpoint->Activate(*output)) return false;
    // Pre-filled with silence.
    const uint32_t frames = endpoint->BufferFrames();
    const uint32_t room = frames - endpoint->CurrentPadding();
    if (room != 0 && endpoint->GetBuffer(room) != nullptr) endpoint->ReleaseBuffer(room, true);
    // A null name accepts this device. For another name the endpoint, already active by now, is
    // released before refusing.
    if (name != nullptr && std::strcmp(name, kWp8PlaybackName) != 0) {
        endpoint->Release();
        return false;
    }
    device->name = kWp8PlaybackName;
    device->frequency = endpoint->MixFormat().samplesPerSecond;
    device->format = Wp8_FormatFromWave(endpoint->MixFormat());
    // Endpoint and frame count are published together under the lock; until here a failure leaves
    // the shared record untouched.
    std::lock_guard<std::mutex> hold(p.mixLock);
    p.bufferFrames = frames;
    p.endpoint = std::move(endpoint);
    return true;
}

// Called after the context is made, when the loopback device can render. Setting running last lets
// the mixing thread in.
bool Wp8Playback_Reset(PhonePlaybackDevice* device)
{
    Wp8PlaybackState& p = g_Wp8Playback;
    std::lock_guard<std::mutex> hold(p.mixLock);
    p.device = device->loopback;
    if (p.endpoint != nullptr) p.endpoint->Start();
    p.running.store(1);
    return true;
}

// Taking the lock waits out a render in progress, so the caller may destroy the context
// afterwards. Device and endpoint are kept, and a reset can resume them.
void Wp8Playback_Stop(PhonePlaybackDevice*)
{
    Wp8PlaybackState& p = g_Wp8Playback;
    std::lock_guard<std::mutex> hold(p.mixLock);
    if (p.endpoint != nullptr) p.endpoint->Stop();
    p.running.store(0);
}

void Wp8Playback_Close(PhonePlaybackDevice*)
{
    Wp8PlaybackState& p = g_Wp8Playback;
    {
        // Once this returns no render runs: the device may go.
        std::lock_guard<std::mutex> hold(p.mixLock);
        p.running.store(0);
        p.device = nullptr;
        p.closePending.store(1);
        // The mixing thread may be waiting on the endpoint without the lock; the signal is there
        // to bring it round to the pending close.
        if (p.endpoint != nullptr) p.endpoint->Signal();
    }
}

// Fills the endpoint's free room once. False means there is nothing to play; a full buffer is not
// a failure. With 1000 frames of buffer and 400 still unplayed it renders 600.
bool Wp8Playback_MixStep()
{
    Wp8PlaybackState& p = g_Wp8Playback;
    std::lock_guard<std::mutex> hold(p.mixLock);
    if (p.running.load() == 0 || p.device == nullptr || p.endpoint == nullptr) return false;
    const uint32_t frames = p.bufferFrames - p.endpoint->CurrentPadding();
    if (frames == 0) return true;
    uint8_t* buffer = p.endpoint->GetBuffer(frames);
    if (buffer != nullptr) alcRenderSamplesSOFT(p.device, buffer, static_cast<ALCsizei>(frames));
    p.endpoint->ReleaseBuffer(frames, false);
    return true;
}

// Mixes for as long as playback runs and the component is active. Returns 1 when it carried out a
// close, 0 when the caller should come back.
int32_t Wp8Playback_MixPass()
{
    Wp8PlaybackState& p = g_Wp8Playback;
    for (;;) {
        if (p.running.load() != 0 && PhoneAudio_ComponentActive()) {
            AudioEndpoint* endpoint = nullptr;
            {
                // Only the pointer is fetched under the lock. Waiting with it held would block
                // stop and close for the length of the wait.
                std::lock_guard<std::mutex> hold(p.mixLock);
                if (p.device == nullptr) return 0;
                endpoint = p.endpoint.get();
            }
            // The endpoint stays until this thread releases it.
            if (endpoint == nullptr || !endpoint->WaitReady(2000)) return 0;
            if (!Wp8Playback_MixStep()) return 0;
            continue;
        }
        if (p.closePending.load() == 1) {
            std::lock_guard<std::mutex> hold(p.mixLock);
            // An open or a reset may have carried the close out meanwhile,
            // before this thread counted itself in: that close is not this
            // thread's to report.
            if (p.closePending.load() != 1) return 0;
            ReleaseEndpoint();
            p.closePending.store(0);
            return 1;
        }
        // Nothing to mix: a short wait, so that an idle host thread does not
        // spin; a close is still seen at the next pass.
        std::this_thread::sleep_for(kIdleWait);
        return 0;
    }
}

// Mixes on the calling thread until one close has been carried out, then returns true; the host
// calls again for the next device.
bool Wp8Playback_MixUntilClosed()
{
    Wp8PlaybackState& p = g_Wp8Playback;
    // One mixing thread at a time: a second caller sees a count above zero, takes its own back and
    // leaves. AwaitRelease reads the same count to learn who must release the endpoint.
    if (p.mixThreads.fetch_add(1) != 0) {
        p.mixThreads.fetch_sub(1);
        return false;
    }
    while (Wp8Playback_MixPass() != 1) {
    }
    p.mixThreads.fetch_sub(1);
    return true;
}

// ---------------------------------------------------------------------------
// Capture

int32_t Wp8Capture_Resample(int16_t* out, int32_t count, uint32_t outRate, const float* in, int32_t inCount,
                            uint32_t inRate)
{
    if (outRate == 0) return 0;
    // Input samples per output in 14-bit fixed point: 48000 to 16000 gives 49152, exactly 3; 44100
    // to 16000 gives 45158, about 2.756.
    const auto step = static_cast<int64_t>(static_cast<double>(inRate) / static_cast<double>(outRate) * 16384.0);
    if (step > 0 && step % 16384 == 0) {
        // A whole ratio (48000 to 16000 Hz): every step-th input, the same
        // outputs as the general walk, in a loop the compiler can widen.
        const int64_t stride = step >> 14;
        // Rounded up, because input 0 is taken too: 10 inputs at stride 3 give 4 outputs, from 0,
        // 3, 6 and 9.
        const auto n = static_cast<int32_t>(std::min<int64_t>(count, (inCount + stride - 1) / stride));
        for (int32_t k = 0; k < n; ++k)
            out[k] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(in[k * stride] * 32767.0f)));
        return std::max(n, 0);
    }
    // Takes the input at or before each position, without interpolation. For 44100 Hz the inputs
    // are 0, 2, 5, 8 and so on. Nothing is carried over: each call begins at its own first input.
    int64_t position = 0, fraction = 0;
    int32_t written = 0;
    while (written < count && position < inCount) {
        out[written++] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(in[position] * 32767.0f)));
        fraction += step;
        // The whole part moves the position and the low 14 bits stay: 45158 moves it by 2 and
        // leaves 12390, and the next step moves it by 3.
        position += fraction >> 14;
        fraction &= 0x3FFF;
    }
    return written;
}

// Turns one packet into 16-bit samples in the ring. Does nothing before an open has set the ring
// and the rate.
void Wp8Capture_Convert(const uint8_t* data, uint32_t frames, bool silent)
{
    Wp8CaptureState& c = g_Wp8Capture;
    if (c.ring == nullptr || c.rate == 0) return;
    // Silent packets and those arriving while capture is stopped still go through as zeros, so the
    // ring keeps pace with the device.
    const bool heard = !silent && data != nullptr && c.capturing.load();
    const uint32_t frameBytes = std::max<uint32_t>(1, c.format.blockAlign);
    // One float a frame already (the layout asked for): copied as it is.
    const bool monoFloat = frameBytes == 4 && c.format.channels == 1 && c.format.bitsPerSample == 32 &&
                           (c.format.tag == pellory::kWaveFormatIeeeFloat ||
                            (c.format.tag == pellory::kWaveFormatExtensible && c.format.floatSubFormat));
    // Pieces of the staging size, never past the packet's data.
    for (uint32_t done = 0; done < frames;) {
        const uint32_t piece = std::min<uint32_t>(frames - done, kCaptureStagingSamples);
        if (!heard) {
            std::fill(c.input, c.input + piece, 0.0f);
        } else if (monoFloat) {
            std::memcpy(c.input, data + static_cast<size_t>(done) * 4, static_cast<size_t>(piece) * 4);
        } else {
            for (uint32_t i = 0; i < piece; ++i)
                c.input[i] = FrameValue(data + static_cast<size_t>(done + i) * frameBytes, c.format);
        }
        const int32_t made = Wp8Capture_Resample(c.output, kCaptureStagingSamples, kCaptureRate, c.input,
                                                 static_cast<int32_t>(piece), c.rate);
        // The resampler rounds up and this rounds down, and the smaller is written: 100 frames at
        // 48000 Hz make 34 samples, 33 are due, so 66 bytes go in. Short packets therefore do not
        // fill the ring faster than real time.
        const auto due = static_cast<int32_t>(static_cast<double>(kCaptureRate) / c.rate * piece);
        c.ring->Write(c.output, std::min(due, made) * 2);
        done += piece;
    }
}

// Opens the single capture device. The rate given here only sizes the device's buffer; the
// conversion uses kCaptureRate.
bool Wp8Capture_Open(uint32_t rate, uint32_t bytesPerSecond)
{
    Wp8CaptureState& c = g_Wp8Capture;
    pellory::IAudioCaptureSource* client = g_PhoneAudioHardware.capture;
    // A client already in the record means capture is open, and a second open is refused.
    if (client == nullptr || c.client != nullptr || rate == 0) return false;
    pellory::WaveFormat requested;
    requested.tag = pellory::kWaveFormatExtensible;
    requested.channels = 1;
    requested.samplesPerSecond = kRequestedCaptureRate;
    requested.bitsPerSample = 32;
    requested.blockAlign = 4;
    requested.averageBytesPerSecond = kRequestedCaptureRate * 4;
    requested.extraSize = 22;
    requested.validBitsPerSample = 32;
    requested.channelMask = 4;  // front centre
    requested.floatSubFormat = true;
    pellory::WaveFormat closest;
    pellory::WaveFormat chosen = requested;
    // Only this answer brings a closest match; after another one the requested format stands and
    // Initialize decides.
    if (client->IsFormatSupported(requested, &closest) == pellory::kFalse) {
        DebugConsole->Output("g_pAudioCaptureClient->IsFormatSupported failed, using closest match\n");
        chosen = closest;
    }
    // A format whose frames cannot be read is refused rather than misread.
    if (chosen.samplesPerSecond == 0 || chosen.blockAlign == 0 || chosen.bitsPerSample % 8 != 0 ||
        chosen.blockAlign < chosen.channels * (chosen.bitsPerSample / 8))
        return false;
    // Whole bytes per sample first: 32000 / 16000 is 2, which gives 40000.
    const int64_t duration = static_cast<int64_t>(bytesPerSecond / rate) * 20000;
    pellory::HRESULT r = client->Initialize(chosen, duration);
    if (pellory::Failed(r)) {
        DebugConsole->Output("g_pAudioCaptureClient->Initialize failed with return 0x%08x\n", r);
        return false;
    }
    client->Start();
    c.format = chosen;
    c.rate = chosen.samplesPerSecond;
    // 64000 bytes for the rates in use: two seconds of 16-bit mono at 16 kHz.
    c.ring = std::make_unique<RingBuffer>(static_cast<int32_t>(2 * bytesPerSecond));
    c.client = client;
    if (c.worker == nullptr) c.worker = std::make_unique<CThread>();
    c.worker->m_stopRequested = false;
    c.worker->m_function = &Wp8CaptureThread;
    // Comes last, as the thread reads the client, format, rate and ring set above.
    Thread_Start(c.worker.get(), WorkItemPriority::Normal);
    return true;
}

// Must not be called from the capture thread, whose end it waits for. Without an open client it
// returns at once.
void Wp8Capture_Close()
{
    Wp8CaptureState& c = g_Wp8Capture;
    if (c.client == nullptr) return;
    const pellory::HRESULT stopped = c.client->Stop();
    if (c.worker != nullptr) {
        c.worker->RequestStop();
        while (c.worker->m_running.load(std::memory_order_acquire)) std::this_thread::sleep_for(kIdleWait);
        // From here nothing else writes to the ring, so it can be dropped below.
        c.worker.reset();
    }
    if (pellory::Failed(stopped)) DebugConsole->Output("m_pAudioClient->Stop failed with return 0x%08x\n", stopped);
    c.client = nullptr;
    // The ring goes with the device: the next open makes its own.
    c.ring.reset();
    c.rate = 0;
    c.capturing.store(false);
}

void Wp8PlaybackState::Reset()
{
    NullStopPlayback(nullptr);
    // The device goes as a close would take it: a mixing thread inside
    // RunAudioThread releases the endpoint and returns. Releasing it here
    // instead would take that close from under the thread, which would then
    // mix nothing for ever, and its host would wait for it in vain.
    {
        std::lock_guard<std::mutex> hold(mixLock);
        running.store(0);
        device = nullptr;
        // Without an endpoint there is nothing to release, and no close is raised for a thread to
        // report.
        if (endpoint != nullptr) {
            closePending.store(1);
            endpoint->Signal();
        }
    }
    // Outside the block above, because AwaitRelease takes mixLock itself.
    AwaitRelease();
}

void Wp8CaptureState::Reset()
{
    // This returns early when nothing is open, so the fields are cleared again below; the format
    // is cleared only here.
    Wp8Capture_Close();
    ring.reset();
    rate = 0;
    format = pellory::WaveFormat{};
    capturing.store(false);
}

// Hardware goes last: the capture thread and the playback endpoint use it until their own resets
// have ended them.
void PhoneAudio_ResetAll()
{
    g_Wp8Capture.Reset();
    g_Wp8Playback.Reset();
    g_PhoneAudioHardware.Reset();
}
