#pragma once
// Ogg test streams and a clock that runs the player's threads one pass at a
// time. Streams come from the test tree's encoder program; the tests decode
// them again with the integer decoder to know what the mixer must hear.

#include <gtest/gtest.h>
#include <tremor/ivorbisfile.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/performance_clock.h"

namespace ogg_test {

// The bytes of a tone stream: channel c at hz x (c + 1), `frames` frames.
inline std::vector<uint8_t> ToneStream(int32_t rate, int32_t channels, int32_t frames, double hz,
                                       double amplitude = 0.5)
{
    char path[] = "/tmp/ogg-tone-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    // The reference encoder keeps a block past its clean-up: no leak check
    // for it, whatever the tests' own sanitizer options say.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(OGG_TONE_ENCODER) + " " + path + " " + std::to_string(rate) + " " +
                                std::to_string(channels) + " " + std::to_string(frames) + " " +
                                std::to_string(hz) + " " + std::to_string(amplitude);
    std::vector<uint8_t> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path);
    return bytes;
}

// Writes bytes to a file.
inline std::string WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct Decoded {
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

// The whole stream through the integer decoder, as it comes out.
inline Decoded Decode(const std::vector<uint8_t>& bytes)
{
    struct Reader {
        const std::vector<uint8_t>* b;
        size_t at = 0;
    } reader{&bytes};
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* out, size_t size, size_t count, void* r) -> size_t {
        auto* rd = static_cast<Reader*>(r);
        const size_t n = std::min(size * count, rd->b->size() - rd->at);
        std::memcpy(out, rd->b->data() + rd->at, n);
        rd->at += n;
        return n;
    };
    callbacks.seek_func = nullptr;
    callbacks.close_func = nullptr;
    callbacks.tell_func = nullptr;
    OggVorbis_File vf;
    Decoded d;
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) != 0) return d;
    d.channels = ov_info(&vf, -1)->channels;
    d.rate = static_cast<int32_t>(ov_info(&vf, -1)->rate);
    char block[4096];
    int link = 0;
    for (;;) {
        const long got = ov_read(&vf, block, sizeof block, &link);
        if (got <= 0) break;
        const auto* s = reinterpret_cast<const int16_t*>(block);
        d.samples.insert(d.samples.end(), s, s + got / 2);
    }
    ov_clear(&vf);
    return d;
}

// Every wait of the player's threads blocks until the test lets one more
// pass run; the counter never moves, so each pass asks to wait 16 ms.
struct PassClock final : PerformanceClock {
    std::mutex m;
    std::condition_variable cv;
    int64_t generation = 0;
    int64_t arrivals = 0;
    bool freeRun = false;

    bool QueryFrequency(int64_t* out) override
    {
        *out = 1'000'000;
        return true;
    }
    bool QueryCounter(int64_t* out) override
    {
        *out = 5'000'000;
        return true;
    }
    void WaitTimeout(uint32_t) override
    {
        std::unique_lock<std::mutex> hold(m);
        ++arrivals;
        cv.notify_all();
        if (freeRun) {
            hold.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        const int64_t seen = generation;
        // Bounded: a test that forgot a thread never hangs.
        cv.wait_for(hold, std::chrono::seconds(10), [&] { return freeRun || generation != seen; });
    }
    // Waits until `count` passes in all have ended since the start.
    bool WaitArrivals(int64_t count)
    {
        std::unique_lock<std::mutex> hold(m);
        return cv.wait_for(hold, std::chrono::seconds(10), [&] { return arrivals >= count; });
    }
    // Lets every waiting thread run one pass and waits until `threads`
    // passes have ended.
    bool Step(int32_t threads = 1)
    {
        std::unique_lock<std::mutex> hold(m);
        const int64_t target = arrivals + threads;
        ++generation;
        cv.notify_all();
        return cv.wait_for(hold, std::chrono::seconds(10), [&] { return arrivals >= target; });
    }
    int64_t Arrivals()
    {
        std::lock_guard<std::mutex> hold(m);
        return arrivals;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> hold(m);
        freeRun = false;
        arrivals = 0;
    }
    void FreeRun()
    {
        std::lock_guard<std::mutex> hold(m);
        freeRun = true;
        cv.notify_all();
    }
};

inline PassClock& Passes()
{
    static PassClock clock;
    return clock;
}

} // namespace ogg_test
