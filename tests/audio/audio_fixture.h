#pragma once
// The audio library over an output that the test pulls by hand: the memory
// output (float stereo at 48000 Hz unless a test says otherwise), a clock
// that moves only when the test moves it, the device opened as a game's
// start opens it and its context made current. Samples are read back as
// the output received them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "platform/audio_out/memory/memory_audio_output.h"
#include "platform/threads/performance_clock.h"
#include "runner/audio/library/al_internal.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/timing.h"

namespace audio_test {

// Microsecond ticks that only the test moves; each wait is counted and
// takes a little real time, so that a mixing thread that waits lets the
// test run.
struct TestClock final : PerformanceClock {
    std::atomic<int64_t> ticks{1'000'000};
    std::atomic<int64_t> waits{0};
    bool QueryFrequency(int64_t* out) override
    {
        *out = 1'000'000;
        return true;
    }
    bool QueryCounter(int64_t* out) override
    {
        *out = ticks.load();
        return true;
    }
    void WaitTimeout(uint32_t) override
    {
        waits.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
};

// Both live as long as the process: the reset between tests closes the
// device through the output and puts the default clock back.
inline MemoryAudioOutput& Output()
{
    static MemoryAudioOutput output;
    return output;
}
inline TestClock& Clock()
{
    static TestClock clock;
    return clock;
}

// Puts the memory output in force (obtaining float stereo at 48000 Hz), so
// that a game prepared by the test opens a device that mixes only when
// pulled: no mixing thread then reads a clock the test installed.
inline void InstallMemoryOutput(const AudioOutputFormat& obtained = AudioOutputFormat{})
{
    MemoryAudioOutput& out = Output();
    out.obtained = obtained;
    out.failOpen = false;
    out.failStart = false;
    out.opens = 0;
    out.closes = 0;
    AudioOutput_InstallService(&out);
}

// The clock's origin: Timing_Time() is ticks - kOrigin.
constexpr int64_t kOrigin = 1'000'000;

// Puts the test clock in force at time 0 (Timing_Time) and the memory output
// in force, obtaining the given format.
inline void UseTestOutput(const AudioOutputFormat& obtained = AudioOutputFormat{})
{
    InstallMemoryOutput(obtained);
    Clock().ticks = kOrigin;
    PerformanceClock_InstallService(&Clock());
    Timing_Init();
}

// Sets Timing_Time().
inline void SetTime(int64_t microseconds) { Clock().ticks = kOrigin + microseconds; }

// The registered builtin called as game code calls it, with numbers; its
// result as a number (NaN when it left something else, or nothing).
inline double CallBuiltin(const char* name, std::initializer_list<double> args = {})
{
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_Real(a));
    RValue result = RValue_Undefined();
    if (id >= 0) Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    const uint32_t kind = RValue_Kind(&result);
    const bool number = kind == VALUE_REAL || kind == VALUE_BOOL || kind == VALUE_INT32 || kind == VALUE_INT64;
    const double answer = number ? REAL_RValue_Ex(&result) : std::nan("");
    RValue_Release(&result);
    return answer;
}

// Samples as 16-bit values, for buffers the tests build.
inline std::vector<int16_t> Constant16(int32_t frames, int16_t value) { return std::vector<int16_t>(frames, value); }

class AudioLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Open(AudioOutputFormat{}); }
    // Opens the device over the memory output obtaining `obtained`, and
    // makes its context current.
    void Open(const AudioOutputFormat& obtained)
    {
        UseTestOutput(obtained);
        device = AL_OpenDevice();
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(Output().IsStarted());
    }
    // Closes and opens again in another format (the samples stay).
    void Reopen(const AudioOutputFormat& obtained)
    {
        Audio_CloseDevice();
        Open(obtained);
    }

    // A buffer over the samples (kept by the test), of the format and rate.
    ALuint Buffer(const void* data, int32_t bytes, ALenum format, int32_t rate)
    {
        ALuint b = 0;
        alGenBuffers(1, &b);
        alBufferData(b, format, data, bytes, rate);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return b;
    }
    ALuint Buffer16(const std::vector<int16_t>& samples, int32_t rate = 48000)
    {
        return Buffer(samples.data(), static_cast<int32_t>(samples.size() * 2), AL_FORMAT_MONO16, rate);
    }
    // A source with the buffer set.
    ALuint Source(ALuint buffer = 0)
    {
        ALuint s = 0;
        alGenSources(1, &s);
        if (buffer != 0) alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        return s;
    }
    ALint Get(ALuint source, ALenum param)
    {
        ALint value = -12345;
        alGetSourcei(source, param, &value);
        return value;
    }
    // One block as the output received it.
    std::vector<float> Pull(int32_t frames) { return Output().PullFloats(frames); }

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Samples the buffers point into live as long as the test.
    std::vector<std::vector<int16_t>> samples;
};

} // namespace audio_test
