// The audio engine's frame step and its plays: Audio_Tick with 128 busy
// voices on 32 emitters whose fades run, against the budget of 1% of a 60
// Hz frame (167 us); and a play into a full pool that must steal, beside a
// play into a free voice (each followed by the voice's hard stop, which the
// steal does itself). main prints the tick's share of a frame and the
// stealing play's ratio to the free one.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/library/al_internal.h"
#include "runner/gamefile/game_options.h"
#include "bench/best_times.h"

namespace {

using bench::g_times;
using bench::ProcessSeconds;
using bench::Record;

std::vector<int16_t> g_samples(44100, 1000);

// A context on a device that nothing mixes, one sound asset over a second
// of samples, and the engine started over it.
struct Engine {
    ALCdevice_struct device;
    Engine()
    {
        device.format = AL_FORMAT_STEREO_FLOAT32;
        AL_InitChannelLayout(&device);
        alcMakeContextCurrent(alcCreateContext(&device, nullptr));
        g_Options.newAudio = true;
        auto asset = std::make_unique<CSoundAsset>();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, g_samples.data(), static_cast<ALsizei>(g_samples.size() * 2), 44100);
        asset->buffer = static_cast<int32_t>(buffer);
        g_AudioAssets.assets.push_back(std::move(asset));
        g_AudioAssets.names.push_back(std::make_unique<std::string>("s"));
        Audio_Init();
    }
    ~Engine()
    {
        Audio_Quit();
        g_AudioEngine.Reset();
        AL_ResetState();
    }
};

void TickCase(benchmark::State& state)
{
    Engine engine;
    std::vector<int32_t> emitters;
    for (int i = 0; i < 32; ++i) emitters.push_back(Audio_CreateEmitter());
    for (int i = 0; i < 128; ++i) {
        const int32_t id = Audio_PlaySound(emitters[size_t(i % 32)], 0, 1, 1.0f);
        Audio_SetSoundGain(id, (i & 1) != 0 ? 1.0f : 0.0f, 1000000);
    }
    Audio_SetSoundGain(0, 0.0f, 1000000);
    int32_t n = 0;
    const double start = ProcessSeconds();
    for (auto _ : state) {
        // One emitter after another moves a step along x.
        Audio_EmitterPosition(emitters[size_t(n % 32)], static_cast<float>(n + 1), 0.0f, 0.0f);
        ++n;
        Audio_Tick();
    }
    Record(state, "tick", ProcessSeconds() - start);
}

void FreePlayCase(benchmark::State& state)
{
    Engine engine;
    const double start = ProcessSeconds();
    for (auto _ : state) {
        const int32_t id = Audio_PlaySimpleSound(0, 1.0f, 0);
        Voice_Stop(Audio_FindVoice(id), true);
    }
    Record(state, "free", ProcessSeconds() - start);
}

void StealingPlayCase(benchmark::State& state)
{
    Engine engine;
    for (int i = 0; i < 128; ++i) Audio_PlaySimpleSound(0, 0.0f, 1);
    float priority = 1.0f;
    const double start = ProcessSeconds();
    for (auto _ : state) {
        // Each play outranks every voice before it, so it always steals.
        benchmark::DoNotOptimize(Audio_PlaySimpleSound(0, priority, 1));
        priority += 1.0f;
    }
    Record(state, "steal", ProcessSeconds() - start);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("AudioTick/128voices/32emitters", TickCase);
    benchmark::RegisterBenchmark("AudioPlay/free", FreePlayCase);
    benchmark::RegisterBenchmark("AudioPlay/steal", StealingPlayCase);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double tick = g_times["tick"], free = g_times["free"], steal = g_times["steal"];
    if (tick > 0)
        std::printf("\ntick: %.2f us, %.3f%% of a 60 Hz frame (goal: 1%%, 167 us)\n", tick / 1e3,
                    tick / 1e3 / 16666.7 * 100.0);
    if (free > 0 && steal > 0)
        std::printf("play: free %.2f us, stealing %.2f us, ratio %.2f\n", free / 1e3, steal / 1e3, steal / free);
    return 0;
}
