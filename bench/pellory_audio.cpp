// The phone's sound back ends. Playback: one second of 48 kHz stereo float
// for 32 playing sources mixed through the render endpoint (pull a period,
// render the loopback device into the room it left), beside
// alcRenderSamplesSOFT alone rendering the same second of the same device.
// Capture: one second of 48 kHz packets converted, resampled and written to
// the ring, beside a plain loop converting the same floats to 16 bits.
// main prints both ratios.

#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pellory/host/phone_audio.h"
#include "platform/audio_out/memory/memory_audio_output.h"

ALCdevice* AL_OpenDevice();
bool Audio_CloseDevice();

bool PhoneAudio_ComponentActive() { return true; }
// Reports success (0) with music not blocked. The pointer is written without a check, so a caller
// must pass a valid one.
pellory::HRESULT PhoneAudio_QueryMusicBlocked(bool* blocked)
{
    *blocked = false;
    return 0;
}

namespace {

constexpr int kSources = 32;
// A period is 480 frames, 10 ms at 48 kHz, so a hundred of them make the second that an iteration
// handles. Change one constant and the other must follow.
constexpr int kPeriod = 480;
constexpr int kPeriodsPerSecond = 100;

MemoryAudioOutput g_speaker;
ALCdevice* g_device = nullptr;

// Stops at the first missing device or context. The AL calls in the loop are not checked one by
// one: AL keeps its first error until alGetError reads it, so the single test at the end covers
// them all.
bool SetUpPlayback()
{
    g_PhoneAudioHardware.renderEndpoint = &g_speaker;
    g_device = AL_OpenDevice();
    if (g_device == nullptr) return false;
    ALCcontext* context = alcCreateContext(g_device, nullptr);
    if (context == nullptr) return false;
    alcMakeContextCurrent(context);
    static std::vector<int16_t> tones[kSources];
    for (int s = 0; s < kSources; ++s) {
        tones[s].resize(44100);
        // Each frequency is a whole number of hertz (200 for source 0, 1347 for source 31) and the
        // buffer lasts exactly one second, so a tone ends on a whole cycle and loops without a
        // jump.
        for (size_t i = 0; i < tones[s].size(); ++i)
            tones[s][i] = static_cast<int16_t>(1000.0 * std::sin(2.0 * M_PI * (200.0 + 37.0 * s) * i / 44100.0));
        ALuint buffer = 0, source = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, tones[s].data(), static_cast<ALsizei>(tones[s].size() * 2), 44100);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        // The tones last a second but the benchmarks render many. Without looping the sources
        // would stop, and later iterations would mix fewer than 32.
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSource3f(source, AL_POSITION, static_cast<float>(s % 5) - 2.0f, 0.0f, -1.0f);
        alSourcePlay(source);
    }
    return alGetError() == AL_NO_ERROR;
}

void BM_MixThroughTheEndpoint(benchmark::State& state)
{
    for (auto _ : state) {
        for (int p = 0; p < kPeriodsPerSecond; ++p) {
            g_speaker.Pull(kPeriod);
            Wp8Playback_MixStep();
        }
    }
}

void BM_RenderSamplesAlone(benchmark::State& state)
{
    // The render call counts frames, not floats: 480 stereo frames need 960 floats.
    std::vector<float> block(kPeriod * 2);
    for (auto _ : state) {
        for (int p = 0; p < kPeriodsPerSecond; ++p) {
            alcRenderSamplesSOFT(g_device, block.data(), kPeriod);
            benchmark::DoNotOptimize(block.data());
        }
    }
}

// Mono input of both capture benchmarks, filled in main before they run.
std::vector<float> g_packet(kPeriod);

void BM_CaptureToTheRing(benchmark::State& state)
{
    // A second (16000 samples) fits the ring: it is read once a second.
    std::vector<int16_t> drain(16000);
    for (auto _ : state) {
        for (int p = 0; p < kPeriodsPerSecond; ++p)
            Wp8Capture_Convert(reinterpret_cast<const uint8_t*>(g_packet.data()), kPeriod, false);
        // Emptying the ring is kept out of the measured time. Read takes bytes, so 16000 samples
        // are asked for as 32000.
        state.PauseTiming();
        g_Wp8Capture.ring->Read(drain.data(), static_cast<int32_t>(drain.size() * 2));
        state.ResumeTiming();
    }
}

void BM_PlainConversion(benchmark::State& state)
{
    std::vector<int16_t> out(kPeriod);
    for (auto _ : state) {
        for (int p = 0; p < kPeriodsPerSecond; ++p) {
            // There is no clamp, so samples must stay within -1 to 1. The packet peaks near 0.5,
            // which gives 16383.5, cut to 16383.
            for (int i = 0; i < kPeriod; ++i) out[static_cast<size_t>(i)] = static_cast<int16_t>(g_packet[static_cast<size_t>(i)] * 32767.0f);
            benchmark::DoNotOptimize(out.data());
        }
    }
}

// The adjusted times are in each benchmark's own unit, so the two sides of a ratio must share one:
// milliseconds for playback, microseconds for capture.
BENCHMARK(BM_MixThroughTheEndpoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSamplesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToTheRing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainConversion)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Keyed by the full benchmark name, which main looks up exactly; a later run of the same
        // name replaces the earlier.
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!SetUpPlayback()) {
        std::fprintf(stderr, "pellory_audio: the loopback device did not open\n");
        return 1;
    }
    g_Wp8Capture.ring = std::make_unique<RingBuffer>(64000);
    g_Wp8Capture.rate = 48000;
    g_Wp8Capture.format.tag = pellory::kWaveFormatExtensible;
    g_Wp8Capture.format.channels = 1;
    g_Wp8Capture.format.bitsPerSample = 32;
    // One channel of 32 bits is 4 bytes a frame, matching the floats of g_packet.
    g_Wp8Capture.format.blockAlign = 4;
    g_Wp8Capture.format.floatSubFormat = true;
    g_Wp8Capture.capturing.store(true);
    for (size_t i = 0; i < g_packet.size(); ++i) g_packet[i] = static_cast<float>(0.5 * std::sin(0.05 * i));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mix = reporter.times["BM_MixThroughTheEndpoint"];
    const double render = reporter.times["BM_RenderSamplesAlone"];
    const double capture = reporter.times["BM_CaptureToTheRing"];
    const double plain = reporter.times["BM_PlainConversion"];
    // A benchmark left out by a filter reads as 0 from the map, so the test also avoids dividing
    // by it.
    if (render > 0.0) std::printf("mixing through the endpoint / rendering alone: %.2f (at most 1.1)\n", mix / render);
    if (plain > 0.0) std::printf("capture to the ring / plain conversion: %.2f (at most 2)\n", capture / plain);
    benchmark::Shutdown();
    Audio_CloseDevice();
    PhoneAudio_ResetAll();
    return 0;
}
