// The phone's sound back ends in process: the capture ring, the WAVE format
// table, the capture conversion and resampler, the capture worker over a
// microphone of the test's own, and the "wp8" playback device over a memory
// output, mixed by OpenAL Soft's loopback device.

#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "pellory/host/phone_audio.h"
#include "platform/audio_out/memory/memory_audio_output.h"
#include "runner/foundation/memory_manager.h"
#include "tests/support/console_capture.h"

// The library's calls of this build (audio_library.h names the runner's own
// declarations of the OpenAL types).
ALCdevice* AL_OpenDevice();
bool Audio_CloseDevice();

namespace {

std::atomic<bool> g_active{true};

} // namespace

bool PhoneAudio_ComponentActive() { return g_active.load(); }
pellory::HRESULT PhoneAudio_QueryMusicBlocked(bool* blocked)
{
    *blocked = false;
    return 0;
}

namespace {

using pellory::WaveFormat;

WaveFormat Format(uint16_t tag, uint16_t channels, uint16_t bits, bool floatSub, uint32_t rate = 48000)
{
    WaveFormat f;
    f.tag = tag;
    f.channels = channels;
    f.bitsPerSample = bits;
    f.floatSubFormat = floatSub;
    f.samplesPerSecond = rate;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.averageBytesPerSecond = rate * f.blockAlign;
    return f;
}

// --- the ring ---------------------------------------------------------------

TEST(PhoneCaptureRing, HoldsOneByteLessThanItsSizeAndDropsTheNewestWhenFull)
{
    RingBuffer ring(64000);
    std::vector<uint8_t> in(70000);
    std::iota(in.begin(), in.end(), 0);
    EXPECT_EQ(ring.Write(in.data(), 70000), 63999);
    EXPECT_EQ(ring.Available(), 63999);
    EXPECT_EQ(ring.Write(in.data(), 1), 0);
    std::vector<uint8_t> out(64000);
    EXPECT_EQ(ring.Read(out.data(), 64000), 63999);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 63999, in.begin()));
    // Empty: fewer than asked.
    EXPECT_EQ(ring.Read(out.data(), 10), 0);
    EXPECT_EQ(ring.Write(in.data(), 5), 5);
    EXPECT_EQ(ring.Read(out.data(), 10), 5);
}

TEST(PhoneCaptureRing, WrappingReadsAndWritesCopyInTwoPieces)
{
    RingBuffer ring(16);
    const uint8_t first[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const uint8_t second[10] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    uint8_t out[16] = {};
    ASSERT_EQ(ring.Write(first, 12), 12);
    ASSERT_EQ(ring.Read(out, 10), 10);
    // The write runs past the end (4 bytes) and on at the start (6).
    ASSERT_EQ(ring.Write(second, 10), 10);
    ASSERT_EQ(ring.Read(out, 16), 12);
    const uint8_t expected[12] = {10, 11, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    EXPECT_EQ(std::memcmp(out, expected, 12), 0);
}

// --- the WAVE format table --------------------------------------------------

struct FormatCase {
    WaveFormat format;
    int32_t expected;
};

TEST(PhoneSoundFormats, TheMixFormatGivesTheDevicesFormat)
{
    const FormatCase cases[] = {
        {Format(0xFFFE, 2, 32, true), 0x10011},   // extensible float stereo
        {Format(3, 2, 32, false), 0x10011},       // IEEE float
        {Format(1, 2, 24, false), 0x10011},       // 24-bit integers: stereo float
        {Format(0xFFFE, 2, 32, false), 0x10011},  // 32-bit integers as well
        {Format(1, 1, 16, false), 0x1101},
        {Format(1, 2, 16, false), 0x1103},
        {Format(1, 2, 8, false), 0x1102},
        {Format(1, 3, 16, false), 0x1101},        // 3 channels: the column's mono
        {Format(3, 3, 32, false), 0x10010},
        {Format(1, 3, 8, false), 0x1100},
        {Format(1, 4, 16, false), 0x1205},
        {Format(3, 6, 32, false), 0x120C},
        {Format(1, 7, 8, false), 0x120D},
        {Format(1, 8, 16, false), 0x1211},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(Wp8_FormatFromWave(c.format), c.expected)
            << c.format.tag << " " << c.format.channels << " " << c.format.bitsPerSample;
}

// --- conversion and resampling ----------------------------------------------

TEST(PhoneCaptureResampler, TakesTheInputAtOrBeforeEachPlaceAndKeepsTheLow16Bits)
{
    std::vector<float> in(480);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) / 1000.0f;
    int16_t out[2048];
    ASSERT_EQ(Wp8Capture_Resample(out, 2048, 16000, in.data(), 480, 48000), 160);
    for (int k : {0, 1, 2, 159}) EXPECT_EQ(out[k], static_cast<int16_t>(static_cast<int32_t>(in[k * 3] * 32767.0f)));
    // Up: each input twice.
    ASSERT_EQ(Wp8Capture_Resample(out, 2048, 16000, in.data(), 4, 8000), 8);
    EXPECT_EQ(out[2], out[3]);
    // No clamping: 1.5 is 49150, whose low 16 bits read -16386.
    const float loud = 1.5f;
    ASSERT_EQ(Wp8Capture_Resample(out, 1, 16000, &loud, 1, 16000), 1);
    EXPECT_EQ(out[0], -16386);
    // Never past the room given.
    EXPECT_EQ(Wp8Capture_Resample(out, 100, 16000, in.data(), 480, 48000), 100);
}

class PhoneCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PhoneAudio_ResetAll();
        Wp8CaptureState& c = g_Wp8Capture;
        c.ring = std::make_unique<RingBuffer>(64000);
        c.rate = 48000;
        c.format = Format(0xFFFE, 1, 32, true);
        c.capturing.store(true);
    }
    void TearDown() override { PhoneAudio_ResetAll(); }

    static std::vector<int16_t> Drain()
    {
        std::vector<int16_t> out(static_cast<size_t>(g_Wp8Capture.ring->Available() / 2));
        g_Wp8Capture.ring->Read(out.data(), static_cast<int32_t>(out.size() * 2));
        return out;
    }
};

TEST_F(PhoneCapture, TenMillisecondsAt48000HzAre160Samples)
{
    std::vector<float> packet(480, 0.25f);
    Wp8Capture_Convert(reinterpret_cast<const uint8_t*>(packet.data()), 480, false);
    EXPECT_EQ(g_Wp8Capture.ring->Available(), 320);
    const std::vector<int16_t> out = Drain();
    for (int16_t v : out) ASSERT_EQ(v, static_cast<int16_t>(0.25f * 32767.0f));
}

TEST_F(PhoneCapture, NotCapturingOrASilentPacketStillFillsTheRingWithSilence)
{
    std::vector<float> packet(480, 0.25f);
    g_Wp8Capture.capturing.store(false);
    Wp8Capture_Convert(reinterpret_cast<const uint8_t*>(packet.data()), 480, false);
    g_Wp8Capture.capturing.store(true);
    Wp8Capture_Convert(reinterpret_cast<const uint8_t*>(packet.data()), 480, true);
    const std::vector<int16_t> out = Drain();
    ASSERT_EQ(out.size(), 320u);
    for (int16_t v : out) ASSERT_EQ(v, 0);
}

// A packet larger than the staging buffers goes in pieces of 2048 frames:
// 682 + 682 + 301 samples for 5000 frames, nothing read past the packet.
TEST_F(PhoneCapture, APacketPastTheStagingBuffersGoesInPieces)
{
    std::vector<float> packet(5000, 0.5f);
    Wp8Capture_Convert(reinterpret_cast<const uint8_t*>(packet.data()), 5000, false);
    EXPECT_EQ(g_Wp8Capture.ring->Available(), 2 * (682 + 682 + 301));
}

// Frames of several integer channels become one float: their mean.
TEST_F(PhoneCapture, SeveralIntegerChannelsAreBroughtToOneValueAFrame)
{
    g_Wp8Capture.format = Format(1, 2, 16, false);
    g_Wp8Capture.rate = 16000;
    const int16_t frames[] = {16384, -16384, 16384, 16384, -32768, -32768};
    Wp8Capture_Convert(reinterpret_cast<const uint8_t*>(frames), 3, false);
    const std::vector<int16_t> out = Drain();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], static_cast<int16_t>(0.5f * 32767.0f));
    EXPECT_EQ(out[2], -32767);
}

TEST_F(PhoneCapture, ConvertingAllocatesNothing)
{
    std::vector<float> packet(4096, 0.25f);
    Wp8Capture_Convert(reinterpret_cast<const uint8_t*>(packet.data()), 4096, false);
    const int64_t blocks = MemoryManager::LiveBlocks();
    const int64_t bytes = MemoryManager::TotalBytes();
    for (int i = 0; i < 50; ++i) {
        Wp8Capture_Convert(reinterpret_cast<const uint8_t*>(packet.data()), 4096, false);
        Drain();
    }
    EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);
    EXPECT_EQ(MemoryManager::TotalBytes(), bytes);
}

// --- the capture worker over a microphone -----------------------------------

class Microphone final : public pellory::IAudioCaptureSource {
public:
    explicit Microphone(WaveFormat own) : m_own(own) {}
    pellory::HRESULT IsFormatSupported(const WaveFormat& requested, WaveFormat* closest) override
    {
        asked = requested;
        if (requested.samplesPerSecond == m_own.samplesPerSecond && requested.channels == m_own.channels) return 0;
        *closest = m_own;
        return pellory::kFalse;
    }
    pellory::HRESULT Initialize(const WaveFormat& format, int64_t duration) override
    {
        initialised = format;
        this->duration = duration;
        return 0;
    }
    pellory::HRESULT Start() override { return 0; }
    pellory::HRESULT Stop() override { return stopResult; }
    pellory::HRESULT GetNextPacketSize(uint32_t* frames) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        *frames = m_packets.empty() ? 0 : static_cast<uint32_t>(m_packets.front().size() / m_own.blockAlign);
        return 0;
    }
    pellory::HRESULT GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_current = std::move(m_packets.front());
        m_packets.pop_front();
        *data = m_current.data();
        *frames = static_cast<uint32_t>(m_current.size() / m_own.blockAlign);
        *flags = 0;
        return 0;
    }
    pellory::HRESULT ReleaseBuffer(uint32_t) override { return 0; }
    void Queue(uint32_t frames)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_packets.emplace_back(static_cast<size_t>(frames) * m_own.blockAlign, uint8_t{0});
    }

    WaveFormat asked, initialised;
    int64_t duration = 0;
    pellory::HRESULT stopResult = 0;

private:
    WaveFormat m_own;
    std::mutex m_lock;
    std::deque<std::vector<uint8_t>> m_packets;
    std::vector<uint8_t> m_current;
};

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(PhoneCaptureDevice, OpensOnTheMicrophoneAsksForMonoFloatAndReleasesTheRingAtClose)
{
    PhoneAudio_ResetAll();
    EXPECT_FALSE(Wp8Capture_Open(16000, 32000)) << "no microphone installed";
    Microphone mic(Format(0xFFFE, 1, 32, true));
    g_PhoneAudioHardware.capture = &mic;
    ASSERT_TRUE(Wp8Capture_Open(16000, 32000));
    EXPECT_EQ(mic.asked.channels, 1);
    EXPECT_EQ(mic.asked.bitsPerSample, 32);
    EXPECT_TRUE(mic.asked.floatSubFormat);
    EXPECT_EQ(mic.asked.samplesPerSecond, 48000u);
    EXPECT_EQ(mic.duration, 40000);
    ASSERT_NE(g_Wp8Capture.ring, nullptr);
    EXPECT_EQ(g_Wp8Capture.ring->Size(), 64000);
    for (int i = 0; i < 3; ++i) mic.Queue(480);
    EXPECT_TRUE(WaitFor([] { return g_Wp8Capture.ring->Available() == 960; }));
    // A second open while one is open is refused.
    EXPECT_FALSE(Wp8Capture_Open(16000, 32000));
    ConsoleCapture console;
    mic.stopResult = static_cast<pellory::HRESULT>(0x80004005u);
    Wp8Capture_Close();
    EXPECT_EQ(g_Wp8Capture.ring, nullptr);
    EXPECT_EQ(g_Wp8Capture.worker, nullptr);
    EXPECT_EQ(console.Text(), "m_pAudioClient->Stop failed with return 0x80004005\n");
    PhoneAudio_ResetAll();
}

TEST(PhoneCaptureDevice, AMicrophoneWithout48000HzIsReadInItsClosestFormat)
{
    PhoneAudio_ResetAll();
    Microphone mic(Format(1, 2, 16, false, 44100));
    g_PhoneAudioHardware.capture = &mic;
    ConsoleCapture console;
    ASSERT_TRUE(Wp8Capture_Open(16000, 32000));
    EXPECT_EQ(console.Text(), "g_pAudioCaptureClient->IsFormatSupported failed, using closest match\n");
    EXPECT_EQ(mic.initialised.samplesPerSecond, 44100u);
    EXPECT_EQ(g_Wp8Capture.rate, 44100u);
    mic.Queue(441);
    EXPECT_TRUE(WaitFor([] { return g_Wp8Capture.ring->Available() == 320; }));
    Wp8Capture_Close();
    PhoneAudio_ResetAll();
}

// --- playback ---------------------------------------------------------------

class PhonePlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        PhoneAudio_ResetAll();
        g_PhoneAudioHardware.renderEndpoint = &speaker;
        g_active.store(true);
    }
    void TearDown() override
    {
        Audio_CloseDevice();
        PhoneAudio_ResetAll();
    }
    MemoryAudioOutput speaker;
};

TEST_F(PhonePlayback, OnlyTheDefaultNameOpensAndAFailedOpenLeavesNothingOpen)
{
    PhonePlaybackDevice device;
    EXPECT_FALSE(Wp8Playback_Open(&device, "Another Device"));
    EXPECT_FALSE(speaker.IsOpen());
    EXPECT_EQ(speaker.opens, speaker.closes);
    EXPECT_EQ(g_Wp8Playback.endpoint, nullptr);

    ASSERT_TRUE(Wp8Playback_Open(&device, nullptr));
    EXPECT_STREQ(device.name, "Windows Phone 8 Default");
    EXPECT_EQ(device.frequency, 48000u);
    EXPECT_EQ(device.format, 0x10011);
    EXPECT_EQ(g_Wp8Playback.bufferFrames, 480u);
    // Pre-filled with one period of silence.
    EXPECT_EQ(g_Wp8Playback.endpoint->CurrentPadding(), 480u);
    Wp8Playback_Close(&device);
    // The mixing pass releases what the close left.
    EXPECT_EQ(Wp8Playback_MixPass(), 1);
    EXPECT_FALSE(speaker.IsOpen());
    EXPECT_EQ(g_Wp8Playback.closePending.load(), 0);
}

// A close with no mixing thread to release the endpoint does not make the
// next open wait for ever: the open releases it itself.
TEST_F(PhonePlayback, AnOpenAfterACloseWithoutAMixingThreadDoesNotWait)
{
    PhonePlaybackDevice device;
    ASSERT_TRUE(Wp8Playback_Open(&device, nullptr));
    Wp8Playback_Close(&device);
    ASSERT_TRUE(Wp8Playback_Open(&device, kWp8PlaybackName));
    EXPECT_EQ(speaker.opens, 2);
    EXPECT_EQ(speaker.closes, 1);
}

// Without an output the "null" back end takes the device; with one, "wp8"
// mixes the loopback device into the endpoint, nothing while inactive, and
// a pass allocates nothing.
TEST_F(PhonePlayback, TheLoopbackDeviceMixesIntoTheEndpoint)
{
    g_PhoneAudioHardware.renderEndpoint = nullptr;
    ALCdevice* silent = AL_OpenDevice();
    ASSERT_NE(silent, nullptr);
    EXPECT_STREQ(g_Wp8Playback.endpoint == nullptr ? "null" : "wp8", "null");
    Audio_CloseDevice();

    g_PhoneAudioHardware.renderEndpoint = &speaker;
    ALCdevice* device = AL_OpenDevice();
    ASSERT_NE(device, nullptr);
    ALCcontext* context = alcCreateContext(device, nullptr);
    ASSERT_NE(context, nullptr);
    alcMakeContextCurrent(context);
    EXPECT_EQ(g_Wp8Playback.running.load(), 1);
    // A second of a full-scale 1 kHz tone, mono 16-bit at 48000 Hz, looping.
    std::vector<int16_t> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(16000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcePlay(source);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);

    auto pullAndMix = [&](int rounds) {
        float peak = 0.0f;
        for (int i = 0; i < rounds; ++i) {
            for (float v : speaker.PullFloats(480)) peak = std::max(peak, std::fabs(v));
            Wp8Playback_MixStep();
        }
        return peak;
    };
    EXPECT_GT(pullAndMix(20), 0.2f);
    const int64_t blocks = MemoryManager::LiveBlocks();
    pullAndMix(100);
    EXPECT_EQ(MemoryManager::LiveBlocks(), blocks);

    alSourceStop(source);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    EXPECT_TRUE(Audio_CloseDevice());
    EXPECT_EQ(g_Wp8Playback.running.load(), 0);
    EXPECT_EQ(g_Wp8Playback.closePending.load(), 1);
    EXPECT_EQ(Wp8Playback_MixPass(), 1);
}

// The component's end closes its sound and then resets every record: the
// mixing thread a host lent still gets the close and returns (its host waits
// for that before it lets the library go), and the host's output is closed
// once the reset returns, however the two threads meet. Several rounds, as
// the close and the reset follow each other closely.
TEST_F(PhonePlayback, AResetRightAfterACloseStillEndsTheMixingThread)
{
    for (int round = 0; round < 20; ++round) {
        ALCdevice* device = AL_OpenDevice();
        ASSERT_NE(device, nullptr);
        ALCcontext* context = alcCreateContext(device, nullptr);
        ASSERT_NE(context, nullptr);
        alcMakeContextCurrent(context);
        std::atomic<bool> returned{false};
        std::thread mixing([&] {
            EXPECT_TRUE(Wp8Playback_MixUntilClosed());
            returned = true;
        });
        // The thread mixes: what is pulled is filled again.
        speaker.Pull(240);
        EXPECT_TRUE(WaitFor([] { return g_Wp8Playback.endpoint->CurrentPadding() == 480u; })) << round;
        EXPECT_TRUE(Audio_CloseDevice());
        PhoneAudio_ResetAll();
        EXPECT_FALSE(speaker.IsOpen()) << round;
        EXPECT_EQ(speaker.opens, speaker.closes) << round;
        const bool ended = WaitFor([&] { return returned.load(); });
        EXPECT_TRUE(ended) << round;
        // Let a thread that missed its close go, so that the test ends.
        if (!ended) g_Wp8Playback.closePending.store(1);
        mixing.join();
        if (!ended) return;
        g_PhoneAudioHardware.renderEndpoint = &speaker;
    }
}

} // namespace
