// One sync-group block: four stereo sounds decoded and mixed into the
// group's 16 KB half, beside the decoder's ov_read alone decoding the same
// 16 KB of each. main prints the ratio (goal: at most 1.25).

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_ogg.h"
#include "runner/audio/library/al_internal.h"
#include "runner/audio/ogg_decoder.h"
#include "runner/audio/ogg_sync.h"
#include "bench/best_times.h"

namespace {

using bench::g_times;
using bench::ProcessSeconds;
using bench::Record;

// Four 10-second stereo streams of different tones, made once.
const std::vector<std::vector<uint8_t>>& Streams()
{
    static std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        for (int i = 0; i < 4; ++i) {
            char path[] = "/tmp/bench-sync-XXXXXX";
            close(mkstemp(path));
            // 441,000 frames at 44,100 a second are the 10 seconds, and the tones are 200, 300,
            // 400 and 500 for i from 0 to 3.
            const std::string command =
                std::string(OGG_TONE_ENCODER) + " " + path + " 44100 2 441000 " + std::to_string(200 + 100 * i) + " 0.2";
            std::vector<uint8_t> bytes;
            if (std::system(command.c_str()) == 0) {
                std::ifstream in(path, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            std::remove(path);
            // Added even when the encoder failed, so the list has four entries and index i stays
            // with tone i.
            out.push_back(std::move(bytes));
        }
        return out;
    }();
    return all;
}

// One half of the group's buffer: 4096 frames of 16-bit stereo, about 93 ms at 44,100 Hz.
constexpr int32_t kBlockBytes = 16384;

void OvReadFour(benchmark::State& state)
{
    const auto& streams = Streams();
    // Each decoder is given the address of its reader, so the array has to stay in place until the
    // decoders are cleared at the end.
    OggMemoryReader readers[4];
    OggDecoder* files[4] = {};
    for (int i = 0; i < 4; ++i) {
        readers[i] = OggMemoryReader{streams[i].data(), static_cast<uint32_t>(streams[i].size()), 0};
        // Opened once, before the clock starts. Each pass carries on where the last one stopped,
        // so opening is not part of the block's time.
        Ogg_OpenMemory(&readers[i], &files[i]);
    }
    std::vector<char> out(kBlockBytes);
    const double start = ProcessSeconds();
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            int count = 0, link = 0;
            while (count < kBlockBytes) {
                // One read may return less than is left, so reads follow one another into the
                // block. Asking for only the remaining bytes keeps the last one inside it.
                const long got = OggDecoder_Read(files[i], out.data() + count, kBlockBytes - count, &link);
                if (got <= 0) {
                    // At the end the stream starts again and the same block goes on filling, with
                    // count kept. A stream is 1,764,000 bytes, or 107 blocks and 10,912 bytes, so
                    // block 108 takes its last 5,472 bytes from the beginning.
                    OggDecoder_RawSeek(files[i], 0);
                    continue;
                }
                count += static_cast<int>(got);
            }
            // The four streams overwrite the same block in turn and are not summed; the mixing is
            // what the group's case adds.
            benchmark::DoNotOptimize(out.data());
        }
    }
    Record(state, "ov_read", ProcessSeconds() - start);
    for (auto& f : files) OggDecoder_Clear(&f);
}

void SyncBlock(benchmark::State& state)
{
    ALCdevice_struct device;
    device.format = AL_FORMAT_STEREO_FLOAT32;
    AL_InitChannelLayout(&device);
    alcMakeContextCurrent(alcCreateContext(&device, nullptr));
    const auto& streams = Streams();
    // Sized once, so the asset pointers given to the channels below stay valid.
    std::vector<CSoundAsset> assets(4);
    // The group as its thread holds it once playing, without the thread.
    CAudioSyncGroup group;
    // A run can take more blocks than a stream holds; OvReadFour rewinds for the same reason.
    group.loop = true;
    // Built at its full size before any Init, so no channel moves in memory afterwards.
    group.channels = std::vector<SOggChannel>(4);
    group.mix.assign(kBlockBytes, 0);
    for (int i = 0; i < 4; ++i) {
        assets[i].compressed = true;
        assets[i].compressedData = streams[i].data();
        assets[i].compressedLength = static_cast<uint32_t>(streams[i].size());
        group.channels[i].Init(0, -1, &group, false);
        group.channels[i].asset = &assets[i];
    }
    group.inUse = 4;
    // Comes after every channel has its asset and inUse is set, and before the clock starts, as
    // the opening in OvReadFour does.
    group.OpenAll();
    // Two 16-bit samples make a frame of four bytes, so position moves on by 4096 a block.
    const int64_t frames = kBlockBytes / 4;
    const double start = ProcessSeconds();
    for (auto _ : state) {
        // Clears the last block's sound so that each mix starts from silence. The group's case
        // pays for this inside its measured time.
        std::memset(group.mix.data(), 0, kBlockBytes);
        group.position += frames;
        group.MixAll();
        benchmark::DoNotOptimize(group.mix.data());
    }
    Record(state, "sync block", ProcessSeconds() - start);
    // The channels are freed before the reset, while the context they were set up under still
    // exists.
    for (auto& c : group.channels) c.Free();
    AL_ResetState();
}

BENCHMARK(OvReadFour)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(SyncBlock)->Unit(benchmark::kMicrosecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double base = g_times["ov_read"];
    // Both cases handle one block of each of the four streams per iteration, so their times divide
    // directly. A base of 0 means the ov_read case did not run.
    if (base > 0)
        std::printf("\nOne sync-group block of four stereo sounds against ov_read alone (goal: at most 1.25): %.3f\n",
                    g_times["sync block"] / base);
    return 0;
}
