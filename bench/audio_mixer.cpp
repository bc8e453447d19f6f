// The audio library's mixer: one block of 1024 frames mixed from 1, 32 and
// 128 playing sources (16-bit mono at 44100 Hz, each at its own place round
// the listener) into a 48000 Hz stereo float device, then the sources
// advanced, beside a plain loop that only sums the same 16-bit samples,
// scaled to floats as the mixer scales them, into both channels of a stereo
// float block of the same size (no resampling, gains or panning: the
// mixer's own work). main prints the ratio of the two per source frame
// (processor time; goal: at most 3), of the medians of rounds in which
// every case runs once, in turn (bench/rounds.h), and the seconds of source
// audio mixed per second of processor time.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runner/audio/library/al_internal.h"
#include "bench/best_times.h"

namespace {

using bench::ProcessSeconds;
using bench::Record;

constexpr int32_t kBlock = 1024;
constexpr int32_t kDeviceRate = 48000;
constexpr int32_t kSourceRate = 44100;
constexpr int32_t kSourceFrames = kSourceRate;  // one second, looped
const int32_t kCounts[] = {1, 32, 128};

// The same second of noise for every source.
const std::vector<int16_t>& Samples()
{
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(kSourceFrames);
        uint32_t x = 12345;
        for (int16_t& v : s) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<int16_t>(x >> 16);
        }
        return s;
    }();
    return samples;
}

void MixerCase(benchmark::State& state, int32_t count)
{
    ALCdevice_struct device;
    device.format = AL_FORMAT_STEREO_FLOAT32;
    device.frequency = kDeviceRate;
    AL_InitChannelLayout(&device);
    ALCcontext* context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, Samples().data(), kSourceFrames * 2, kSourceRate);
    std::vector<ALuint> sources(static_cast<size_t>(count));
    alGenSources(count, sources.data());
    for (int32_t i = 0; i < count; ++i) {
        const float angle = static_cast<float>(i) * 6.2831853f / static_cast<float>(count);
        alSourcei(sources[size_t(i)], AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(sources[size_t(i)], AL_LOOPING, 1);
        alSource3f(sources[size_t(i)], AL_POSITION, 3.0f * std::sin(angle), 0.0f, -3.0f * std::cos(angle));
        alSourcePlay(sources[size_t(i)]);
    }
    std::vector<float> out(kBlock * 2);
    const double start = ProcessSeconds();
    for (auto _ : state) {
        AL_MixSources(&device, out.data(), kBlock);
        AL_UpdateSourcesAfterMix(&device, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    Record(state, "mixer/" + std::to_string(count), ProcessSeconds() - start);
    AL_ResetState();
}

void PlainCase(benchmark::State& state, int32_t count)
{
    const std::vector<int16_t>& samples = Samples();
    std::vector<int32_t> positions(static_cast<size_t>(count), 0);
    std::vector<float> out(kBlock * 2);
    const double start = ProcessSeconds();
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int32_t& position : positions) {
            const int16_t* in = samples.data() + position;
            for (int32_t f = 0; f < kBlock; ++f) {
                const float v = static_cast<float>(in[f]) * (1.0f / 32768.0f);
                out[size_t(2 * f)] += v;
                out[size_t(2 * f + 1)] += v;
            }
            position = (position + kBlock) % (kSourceFrames - kBlock);
        }
        benchmark::DoNotOptimize(out.data());
    }
    Record(state, "plain/" + std::to_string(count), ProcessSeconds() - start);
}

void PrintRatios()
{
    std::map<std::string, double> medians = bench::RecordedMedians();
    std::printf("\nsources  mixer us/block  plain us/block  ratio per source frame  source s mixed per CPU s\n");
    for (int32_t count : kCounts) {
        const double mixer = medians["mixer/" + std::to_string(count)];
        const double plain = medians["plain/" + std::to_string(count)];
        if (mixer <= 0 || plain <= 0) continue;
        const double sourceSeconds = static_cast<double>(count) * kBlock / kDeviceRate;
        std::printf("%7d  %14.2f  %14.2f  %22.2f  %24.0f\n", count, mixer / 1e3, plain / 1e3, mixer / plain,
                    sourceSeconds / (mixer * 1e-9));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = bench::TakeRounds(&argc, argv, 7);
    std::vector<std::string> names;
    for (int32_t count : kCounts) {
        names.push_back("mixer/" + std::to_string(count));
        names.push_back("plain/" + std::to_string(count));
        benchmark::RegisterBenchmark(("mixer/" + std::to_string(count)).c_str(),
                                     [count](benchmark::State& s) { MixerCase(s, count); });
        benchmark::RegisterBenchmark(("plain/" + std::to_string(count)).c_str(),
                                     [count](benchmark::State& s) { PlainCase(s, count); });
    }
    benchmark::Initialize(&argc, argv);
    bench::RunRecordedInRounds(rounds, names);
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
