// Ogg decoding: DecompressOgg of a 30-second 44,100 Hz stereo stream, and
// one streaming channel filling its 16 KB halves over the same stream,
// each beside a loop of the decoder's ov_read alone over the same bytes.
// main prints each one's ratio to that loop (goal: at most 1.1).

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_ogg.h"
#include "runner/audio/library/al_internal.h"
#include "runner/audio/ogg_channel.h"
#include "runner/audio/ogg_decoder.h"
#include "runner/foundation/console.h"
#include "bench/best_times.h"

namespace {

using bench::g_times;
using bench::ProcessSeconds;
using bench::Record;

// The stream, made once by the test tree's encoder.
const std::vector<uint8_t>& Stream()
{
    // The static is filled on the first call and later calls return the same bytes. Each case
    // calls this before it reads its start time, so running the encoder is not measured.
    static std::vector<uint8_t> bytes = [] {
        char path[] = "/tmp/bench-ogg-XXXXXX";
        // mkstemp creates the file and writes the unique name over the X's in path, which is why
        // path is a writable array. The descriptor is closed at once because the encoder and the
        // reader below both go by name.
        const int fd = mkstemp(path);
        close(fd);
        // 1,323,000 frames at 44,100 a second make the 30 seconds.
        const std::string command = std::string(OGG_TONE_ENCODER) + " " + path + " 44100 2 1323000 330 0.5";
        std::vector<uint8_t> out;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::remove(path);
        if (out.empty()) std::fprintf(stderr, "the encoder made no stream\n");
        return out;
    }();
    return bytes;
}

// A context on a device that nothing mixes.
struct Context {
    // The device is a member, so it still exists while the destructor's body resets the library
    // that uses it.
    ALCdevice_struct device;
    Context()
    {
        device.format = AL_FORMAT_STEREO_FLOAT32;
        AL_InitChannelLayout(&device);
        alcMakeContextCurrent(alcCreateContext(&device, nullptr));
    }
    ~Context() { AL_ResetState(); }
};

void OvReadLoop(benchmark::State& state)
{
    const auto& bytes = Stream();
    std::vector<char> out(kOggHalfBytes);
    const double start = ProcessSeconds();
    for (auto _ : state) {
        // A new reader at offset 0 makes every pass decode the whole stream, with the opening and
        // clearing of the decoder inside the measured time. The decoder is given the reader's
        // address, so it is cleared before the reader goes out of scope.
        OggMemoryReader reader{bytes.data(), static_cast<uint32_t>(bytes.size()), 0};
        OggDecoder* vf = nullptr;
        Ogg_OpenMemory(&reader, &vf);
        int link = 0;
        long total = 0;
        for (;;) {
            const long got = OggDecoder_Read(vf, out.data(), static_cast<int>(out.size()), &link);
            // Zero is the end of the stream and a negative value an error; either ends the pass. A
            // positive count may be less than was asked for, so a short read does not mean the
            // end.
            if (got <= 0) break;
            total += got;
        }
        benchmark::DoNotOptimize(total);
        OggDecoder_Clear(&vf);
    }
    Record(state, "ov_read", ProcessSeconds() - start);
}

void DecompressWhole(benchmark::State& state)
{
    Context context;
    CSoundAsset asset;
    // The asset points into the static vector, which outlives every run of the case.
    asset.compressedData = Stream().data();
    asset.compressedLength = static_cast<uint32_t>(Stream().size());
    const double start = ProcessSeconds();
    for (auto _ : state) {
        const ALuint buffer = DecompressOgg(&asset);
        alBufferOwnsData(buffer);
        // Deleting the buffer on each pass keeps decoded streams from piling up, and its cost
        // counts towards the ratio.
        alDeleteBuffers(1, &buffer);
    }
    Record(state, "DecompressOgg", ProcessSeconds() - start);
}

void ChannelFill(benchmark::State& state)
{
    Context context;
    CSoundAsset asset;
    asset.compressed = true;
    asset.compressedData = Stream().data();
    asset.compressedLength = static_cast<uint32_t>(Stream().size());
    OggWorker worker;
    SOggChannel channel;
    channel.Init(0, 0, &worker, true);
    const double start = ProcessSeconds();
    for (auto _ : state) {
        // The asset is set on every pass, so Open does not depend on what Close leaves in the
        // field.
        channel.asset = &asset;
        channel.Open();
        // Flips between 0 and 1 so that the two buffers are filled in turn, until Fill returns
        // zero or less. At four bytes a frame the stream comes to 5,292,000 bytes, about 323
        // halves of 16 KB.
        int32_t half = 0;
        while (channel.Fill(channel.buffers[half], false) > 0) half ^= 1;
        channel.Close();
    }
    Record(state, "channel fill", ProcessSeconds() - start);
    // Freed after the time is recorded, while the worker and the context still exist.
    channel.Free();
}

BENCHMARK(OvReadLoop)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(DecompressWhole)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(ChannelFill)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // DecompressOgg says what it decodes: into a sink that keeps nothing.
    Console_SetSink([](const char*, void*) {}, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double base = g_times["ov_read"];
    // g_times gives 0 for a case that did not run, for example when a filter leaves it out.
    // Without the loop's time there is nothing to divide by, so no ratios are printed.
    if (base > 0) {
        std::printf("\nRatios to the ov_read loop (goal: at most 1.1):\n");
        std::printf("  DecompressOgg  %.3f\n", g_times["DecompressOgg"] / base);
        std::printf("  channel fill   %.3f\n", g_times["channel fill"] / base);
    }
    return 0;
}
