// What the mixer hands the output: samples of known buffers read back from
// the memory output, against values worked out from the gains, distances,
// panning, resampling and conversion rules.

#include <cmath>
#include <cstring>

#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"

namespace audio_mixer_test {

namespace {

using namespace audio_test;

const double kHalfPi = std::acos(0.0);

class AudioMixerTest : public AudioLibraryTest {
protected:
    // A looping source over a buffer of 16-bit samples of 0.5 at 48000 Hz.
    ALuint HalfSource()
    {
        samples.push_back(Constant16(480, 16384));
        const ALuint s = Source(Buffer16(samples.back()));
        alSourcei(s, AL_LOOPING, 1);
        return s;
    }
};

TEST_F(AudioMixerTest, MonoSourceAtTheListenerIsOnEverySpeakerAlike)
{
    // Output channels, and the speakers of their layout.
    const int32_t layouts[][2] = {{1, 1}, {2, 2}, {4, 4}, {6, 5}, {8, 8}};
    for (const auto& layout : layouts) {
        Reopen(AudioOutputFormat{layout[0], 48000, 32, true});
        const ALuint s = HalfSource();
        alSourcePlay(s);
        const std::vector<float> block = Pull(16);
        ASSERT_EQ(block.size(), size_t(16 * layout[0]));
        const float each = 0.5f / std::sqrt(static_cast<float>(layout[1]));
        for (int32_t ch = 0; ch < layout[0]; ++ch)
            EXPECT_FLOAT_EQ(block[size_t(15 * layout[0] + ch)], ch < layout[1] ? each : 0.0f)
                << layout[0] << " channels, channel " << ch;
    }
}

TEST_F(AudioMixerTest, SourceToTheRightIsOnTheFrontRightSpeakerOnly)
{
    const ALuint s = HalfSource();
    alSource3f(s, AL_POSITION, 1.0f, 0.0f, 0.0f);
    alSourcePlay(s);
    const std::vector<float> block = Pull(8);
    EXPECT_FLOAT_EQ(block[0], 0.0f);
    EXPECT_FLOAT_EQ(block[1], 0.5f);
    // The listener turned round: the source is on its left.
    const float turned[6] = {0, 0, 1, 0, 1, 0};
    alListenerfv(AL_ORIENTATION, turned);
    Pull(8);
    const std::vector<float> after = Pull(8);
    EXPECT_FLOAT_EQ(after[0], 0.5f);
    EXPECT_FLOAT_EQ(after[1], 0.0f);
}

TEST_F(AudioMixerTest, DistanceModelsAttenuate)
{
    struct Case {
        ALenum model;
        float reference, maximum, rolloff, distance;
        float attenuation;
    };
    const Case cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 10, 1, 20, 0.1f},
        {AL_INVERSE_DISTANCE, 1, 10, 1, 4, 0.25f},
        {AL_LINEAR_DISTANCE, 5, 5, 1, 8, 1.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 5, 5, 1, 8, 1.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 1, 6, 0.5f},
        {AL_LINEAR_DISTANCE_CLAMPED, 1, 11, 1, 30, 0.0f},
        {AL_EXPONENT_DISTANCE, 1, 10, 2, 2, 0.25f},
        {AL_EXPONENT_DISTANCE_CLAMPED, 2, 4, 1, 8, 0.5f},
        // The clamped models give 1 when the reference lies past the maximum.
        {AL_INVERSE_DISTANCE_CLAMPED, 5, 2, 1, 8, 1.0f},
        {AL_NONE, 1, 10, 1, 50, 1.0f},
        {0x1234, 1, 10, 1, 50, 1.0f},
    };
    for (const Case& c : cases) {
        const ALuint s = HalfSource();
        alSourcei(s, AL_DISTANCE_MODEL, c.model);
        alSourcef(s, AL_REFERENCE_DISTANCE, c.reference);
        alSourcef(s, AL_MAX_DISTANCE, c.maximum);
        alSourcef(s, AL_ROLLOFF_FACTOR, c.rolloff);
        // Straight ahead: panning position 0, half way between the two
        // speakers.
        alSource3f(s, AL_POSITION, 0.0f, 0.0f, -c.distance);
        alSourcePlay(s);
        const std::vector<float> block = Pull(4);
        const float expected = 0.5f * c.attenuation * static_cast<float>(std::cos(kHalfPi / 2));
        EXPECT_NEAR(block[6], expected, 1e-6) << std::hex << c.model << std::dec << " at " << c.distance;
        EXPECT_NEAR(block[7], expected, 1e-6) << std::hex << c.model << std::dec << " at " << c.distance;
        alSourceStop(s);
    }
}

TEST_F(AudioMixerTest, PanningTableHoldsTheSpeakerPairsGains)
{
    const double q = kHalfPi / 2;  // 45 degrees: both speakers of a pair alike
    struct Case {
        ALenum format;
        int32_t position;
        // Non-zero entries: channel and gain.
        std::vector<std::pair<int32_t, double>> gains;
    };
    const Case cases[] = {
        {AL_FORMAT_STEREO_FLOAT32, 0, {{kALFrontLeft, std::cos(q)}, {kALFrontRight, std::sin(q)}}},
        {AL_FORMAT_STEREO_FLOAT32, 128, {{kALFrontRight, 1.0}, {kALFrontLeft, 0.0}}},
        {AL_FORMAT_STEREO_FLOAT32, 256, {{kALFrontRight, std::cos(q)}, {kALFrontLeft, std::sin(q)}}},
        {AL_FORMAT_STEREO_FLOAT32, 384, {{kALFrontLeft, 1.0}, {kALFrontRight, 0.0}}},
        {AL_FORMAT_QUAD16, 0, {{kALFrontLeft, std::cos(q)}, {kALFrontRight, std::sin(q)}}},
        {AL_FORMAT_QUAD16, 128, {{kALFrontRight, std::cos(q)}, {kALBackRight, std::sin(q)}}},
        {AL_FORMAT_QUAD16, 256, {{kALBackRight, std::cos(q)}, {kALBackLeft, std::sin(q)}}},
        {AL_FORMAT_QUAD16, 384, {{kALBackLeft, std::cos(q)}, {kALFrontLeft, std::sin(q)}}},
        {AL_FORMAT_51CHN32, 0, {{kALFrontCenter, 1.0}, {kALFrontRight, 0.0}}},
        {AL_FORMAT_51CHN32, 128, {{kALFrontRight, std::cos(3 * q / 2)}, {kALBackRight, std::sin(3 * q / 2)}}},
        {AL_FORMAT_51CHN32, 256, {{kALBackRight, std::cos(q)}, {kALBackLeft, std::sin(q)}}},
        {AL_FORMAT_51CHN32, 384, {{kALBackLeft, std::cos(q / 2)}, {kALFrontLeft, std::sin(q / 2)}}},
    };
    for (const Case& c : cases) {
        ALCdevice_struct layout;
        layout.format = c.format;
        AL_InitChannelLayout(&layout);
        for (int32_t ch = 0; ch < kALMaxSpeakers; ++ch) {
            double expected = 0.0;
            for (const auto& g : c.gains)
                if (g.first == ch) expected = g.second;
            EXPECT_FLOAT_EQ(layout.panning[c.position][ch], static_cast<float>(expected))
                << std::hex << c.format << std::dec << " position " << c.position << " channel " << ch;
        }
    }
    // A format of no layout leaves the table empty: every source is silent.
    ALCdevice_struct none;
    none.format = AL_FORMAT_MONO_DOUBLE_EXT;
    none.panning[0][0] = 3.0f;
    AL_InitChannelLayout(&none);
    EXPECT_EQ(none.panning[0][0], 0.0f);
    EXPECT_EQ(none.speakerCount, 2);
}

TEST_F(AudioMixerTest, IntegerOutputClampsAndTruncates)
{
    static const float kValues[] = {1.5f, -1.5f, 0.99999f, 0.5f, -0.50001f};
    const struct {
        int32_t bits;
        int32_t expected[5];
    } cases[] = {
        {16, {32767, -32768, 32767, 16384, -16384}},
        // Unsigned, silence at 128.
        {8, {255, 0, 255, 192, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        Reopen(AudioOutputFormat{2, 48000, c.bits, false});
        const ALuint s = Source(Buffer(kValues, sizeof kValues, AL_FORMAT_MONO_FLOAT32, 48000));
        alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
        alSourcePlay(s);
        const std::vector<uint8_t> bytes = Output().Pull(5);
        const size_t size = static_cast<size_t>(c.bits / 8);
        ASSERT_EQ(bytes.size(), 10u * size);
        for (size_t i = 0; i < 10; ++i) {
            int32_t sample = bytes[i];
            if (size == 2) {
                int16_t wide;
                std::memcpy(&wide, bytes.data() + 2 * i, 2);
                sample = wide;
            }
            EXPECT_EQ(sample, c.expected[i / 2]) << i;
        }
    }
}

TEST_F(AudioMixerTest, StereoSourceKeepsItsSides)
{
    static const int16_t kFrames[] = {16384, -8192, 16384, -8192};
    const ALuint s = Source(Buffer(kFrames, sizeof kFrames, AL_FORMAT_STEREO16, 48000));
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcePlay(s);
    const std::vector<float> block = Pull(2);
    EXPECT_FLOAT_EQ(block[0], 0.5f);
    EXPECT_FLOAT_EQ(block[1], -0.25f);
}

TEST_F(AudioMixerTest, SourcePlayedAfterTheLastMixStartsThatFarIntoTheBlock)
{
    SetTime(10'000);
    Pull(1024);
    const ALuint s = HalfSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    // The tick 5 ms after the last mix: 240 frames at 48000 Hz.
    AL_SetTickTime(15'000);
    alSourcePlay(s);
    SetTime(31'000);
    const std::vector<float> block = Pull(1024);
    for (int f : {0, 100, 239}) EXPECT_EQ(block[size_t(2 * f)], 0.0f) << f;
    for (int f : {240, 500, 1023}) EXPECT_EQ(block[size_t(2 * f)], 0.5f) << f;
    // It advanced by the frames it played (round its 480-frame loop).
    EXPECT_EQ(Get(s, AL_SAMPLE_OFFSET), (1024 - 240) % 480);
    // A tick before the last mix starts at the block's start.
    alSourceStop(s);
    AL_SetTickTime(20'000);
    alSourcePlay(s);
    EXPECT_EQ(Pull(8)[0], 0.5f);
}

TEST_F(AudioMixerTest, FirstBlockIsAtTheTargetGainAndChangesGlideAcrossOneBlock)
{
    const ALuint s = HalfSource();
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcef(s, AL_GAIN, 0.5f);
    alSourcePlay(s);
    const std::vector<float> first = Pull(100);
    for (int f : {0, 50, 99}) EXPECT_EQ(first[size_t(2 * f)], 0.25f) << f;
    alSourcef(s, AL_GAIN, 1.0f);
    const std::vector<float> glide = Pull(100);
    for (int f : {0, 1, 50, 99})
        EXPECT_NEAR(glide[size_t(2 * f)], 0.5f * (0.5f + 0.005f * static_cast<float>(f)), 1e-5) << f;
    const std::vector<float> after = Pull(100);
    EXPECT_EQ(after[0], 0.5f);
    float gain = 0.0f;
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
}

TEST_F(AudioMixerTest, HalfRateBufferIsInterpolatedBetweenItsFrames)
{
    std::vector<int16_t> ramp(50);
    for (int i = 0; i < 50; ++i) ramp[size_t(i)] = static_cast<int16_t>(i * 600);
    samples.push_back(ramp);
    const ALuint s = Source(Buffer16(samples.back(), 24000));
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcePlay(s);
    const std::vector<float> block = Pull(120);
    for (int f = 0; f < 100; ++f) {
        const int i = f / 2;
        const float t = (f % 2) * 0.5f;
        // Past the last frame the frame itself is the neighbour.
        const float s0 = ramp[size_t(i)] / 32768.0f, s1 = ramp[size_t(std::min(i + 1, 49))] / 32768.0f;
        EXPECT_FLOAT_EQ(block[size_t(2 * f)], s0 * (1.0f - t) + s1 * t) << f;
    }
    // The data ran out: silence, and the source stopped.
    EXPECT_EQ(block[200], 0.0f);
    EXPECT_EQ(Get(s, AL_SOURCE_STATE), AL_STOPPED);
}

// 44100 Hz on the 48000 Hz device: the step is no whole fraction, so the
// four-frame paths and the single frames after them must agree with the
// formula frame by frame, across two blocks (the fraction carried over),
// for 8- and 16-bit data read at any alignment.
TEST_F(AudioMixerTest, UnevenStepInterpolatesEveryFrameOfBothSampleWidths)
{
    struct Case {
        ALenum format;
        int32_t bytes;
    };
    for (const Case& c : {Case{AL_FORMAT_MONO16, 2}, Case{AL_FORMAT_MONO8, 1}}) {
        SCOPED_TRACE(c.bytes);
        constexpr int32_t kFrames = 3001;
        std::vector<uint8_t> data(size_t(kFrames) * size_t(c.bytes) + 1);
        uint32_t x = 99;
        for (uint8_t& b : data) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        // One byte in, so that 16-bit samples sit at odd addresses.
        const uint8_t* bytes = data.data() + 1;
        auto raw = [&](int32_t i) {
            if (c.bytes == 1) return (static_cast<float>(bytes[i]) - 128.0f) / 128.0f;
            int16_t v;
            std::memcpy(&v, bytes + 2 * i, 2);
            return static_cast<float>(v) / 32768.0f;
        };
        const ALuint s = Source(Buffer(bytes, kFrames * c.bytes, c.format, 44100));
        alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
        alSourcef(s, AL_GAIN, 0.5f);
        alSourcePlay(s);
        std::vector<float> mixed = Pull(1023);
        const std::vector<float> second = Pull(1025);
        mixed.insert(mixed.end(), second.begin(), second.end());
        const int64_t step = AL_SourceStep(44100, 1.0f, 48000);
        for (int32_t f = 0; f < 2048; ++f) {
            const int64_t p = f * step;
            const int32_t i = static_cast<int32_t>(p >> 14);
            const float t = static_cast<float>(p & 16383) / 16384.0f;
            const float expected = (raw(i) * (1.0f - t) + raw(i + 1) * t) * 0.5f;
            ASSERT_FLOAT_EQ(mixed[size_t(2 * f)], expected) << f;
            ASSERT_FLOAT_EQ(mixed[size_t(2 * f + 1)], expected) << f;
        }
        alSourceStop(s);
        alDeleteSources(1, &s);
        ASSERT_EQ(alGetError(), AL_NO_ERROR);
    }
}

// A source heard on one speaker only, beside a centred one: the other
// speaker gets exactly what the centred source alone gives it, across two
// uneven-step blocks, for 8- and 16-bit data and for float data holding an
// infinity (which a silent speaker must not turn into NaN); the heard
// speaker gets the side source on top.
TEST_F(AudioMixerTest, SourceOnOneSideAddsNothingToTheOtherSpeaker)
{
    struct Case {
        ALenum format;
        int32_t bytes;
        // The side source's place, right or left of the listener; just
        // inside the reference distance the far speaker's gain is a little
        // above 0 but at most 0.001, which is heard as nothing.
        float x;
    };
    const Case cases[] = {{AL_FORMAT_MONO16, 2, 1.0f}, {AL_FORMAT_MONO16, 2, -0.9995f}, {AL_FORMAT_MONO8, 1, 0.9995f},
                          {AL_FORMAT_MONO8, 1, -1.0f}, {AL_FORMAT_MONO_FLOAT32, 4, 0.9995f}};
    std::vector<float> centre(4000);
    for (size_t i = 0; i < centre.size(); ++i) centre[i] = 0.25f * std::sin(static_cast<float>(i) * 0.05f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes at x " << c.x);
        constexpr int32_t kFrames = 3001;
        std::vector<uint8_t> data(size_t(kFrames) * size_t(c.bytes));
        uint32_t x = 5;
        for (uint8_t& b : data) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        if (c.bytes == 4) {
            for (int32_t i = 0; i < kFrames; ++i) {
                const float v = i == 700 ? INFINITY : 0.5f * std::cos(static_cast<float>(i) * 0.1f);
                std::memcpy(data.data() + 4 * i, &v, 4);
            }
        }
        auto mix = [&](bool withSide) {
            std::vector<ALuint> sources = {Source(Buffer(centre.data(), static_cast<int32_t>(centre.size() * 4),
                                                         AL_FORMAT_MONO_FLOAT32, 48000))};
            alSourcei(sources[0], AL_SOURCE_NONSPATIAL, 1);
            if (withSide) {
                sources.push_back(Source(Buffer(data.data(), kFrames * c.bytes, c.format, 44100)));
                // A source handed out again keeps what it was given before.
                alSourcei(sources[1], AL_SOURCE_NONSPATIAL, 0);
                alSource3f(sources[1], AL_POSITION, c.x, 0.0f, 0.0f);
            }
            for (ALuint s : sources) alSourcePlay(s);
            std::vector<float> out = Pull(1023);
            const std::vector<float> second = Pull(1025);
            out.insert(out.end(), second.begin(), second.end());
            for (ALuint s : sources) {
                alSourceStop(s);
                alDeleteSources(1, &s);
            }
            return out;
        };
        const std::vector<float> alone = mix(false);
        const std::vector<float> both = mix(true);
        const size_t silent = c.x > 0 ? 0 : 1, heard = 1 - silent;
        bool sideHeard = false;
        for (size_t f = 0; f < 2048; ++f) {
            ASSERT_EQ(both[2 * f + silent], alone[2 * f + silent]) << f;
            sideHeard = sideHeard || both[2 * f + heard] != alone[2 * f + heard];
        }
        EXPECT_TRUE(sideHeard);
        ASSERT_EQ(alGetError(), AL_NO_ERROR);
    }
}

TEST_F(AudioMixerTest, LoopingOneFrameBufferAtPitchTwoKeepsWrapping)
{
    static const int16_t kOne[] = {16384};
    const ALuint s = Source(Buffer(kOne, 2, AL_FORMAT_MONO16, 48000));
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcei(s, AL_LOOPING, 1);
    alSourcef(s, AL_PITCH, 2.0f);
    alSourcePlay(s);
    for (int block = 0; block < 3; ++block) {
        const std::vector<float> out = Pull(64);
        for (int f : {0, 1, 63}) EXPECT_EQ(out[size_t(2 * f)], 0.5f) << block << " " << f;
        EXPECT_EQ(Get(s, AL_SOURCE_STATE), AL_PLAYING);
        EXPECT_EQ(Get(s, AL_SAMPLE_OFFSET), 0);
    }
    // At the engine's highest pitch the steps of a block still fit.
    alSourcef(s, AL_PITCH, 256.0f);
    EXPECT_EQ(Pull(4096)[0], 0.5f);
    EXPECT_EQ(Get(s, AL_SAMPLE_OFFSET), 0);
}

TEST_F(AudioMixerTest, DoubleSamplesHaveNoMixingFunction)
{
    static const double kDoubles[100] = {0.5, 0.5, 0.5};
    const ALuint s = Source(Buffer(kDoubles, sizeof kDoubles, AL_FORMAT_MONO_DOUBLE_EXT, 48000));
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcePlay(s);
    ConsoleCapture console;
    const std::vector<float> first = Pull(64);
    EXPECT_EQ(console.Text(), "no mixing function for 1 source channels 8 source bytes\n");
    for (float v : first) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(Get(s, AL_SAMPLE_OFFSET), 64);
    Pull(64);
    EXPECT_EQ(console.Lines().size(), 2u);
    EXPECT_EQ(Get(s, AL_SOURCE_STATE), AL_STOPPED);
    // Played with AL_BUFFER, it keeps its buffer to be played again.
    EXPECT_EQ(Get(s, AL_BUFFER), 1);
}

TEST_F(AudioMixerTest, PositionsPastTheDataAndEmptyBuffersStopSafely)
{
    samples.push_back(Constant16(10, 16384));
    const ALuint b = Buffer16(samples.back());
    const ALuint s = Source(b);
    alSourcef(s, AL_SAMPLE_OFFSET, 1e12f);
    alSourcePlay(s);
    // The play starts at 0 again; an offset set while playing lies past the
    // data and is heard as their end.
    alSourcef(s, AL_SAMPLE_OFFSET, 5000.0f);
    const std::vector<float> block = Pull(16);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(Get(s, AL_SOURCE_STATE), AL_STOPPED);
    // A buffer never filled has no frames: played, it stops.
    ALuint empty = 0;
    alGenBuffers(1, &empty);
    const ALuint e = Source(empty);
    alSourcei(e, AL_LOOPING, 1);
    alSourcePlay(e);
    Pull(16);
    EXPECT_EQ(Get(e, AL_SOURCE_STATE), AL_STOPPED);
}

} // namespace

} // namespace audio_mixer_test
