// Buffers made from WAV files in memory: a PCM file becomes a buffer that
// points into the file's own bytes; anything else gives no buffer.

#include <string>

#include "tests/audio/audio_fixture.h"

namespace audio_wav_test {

namespace {

using namespace audio_test;

// Builds small RIFF/WAVE files in memory and checks which of them AL_BufferFromWAV turns into a
// buffer. Format and Data make well-formed chunks and Wave joins them behind a header. The refusal
// cases then spoil one property each, by a field, a body length, a chunk order or a patched byte.
// The last test goes past the file layer: it hands single raw frames to AL_BufferFromPCM and
// compares what the mixer puts out.
struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
    int64_t statedSize = -1;  // the size written, when not the body's
    bool pad = true;          // a pad byte after an odd body
};

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first, as RIFF stores numbers: 22050 (0x5622) is written as 22 56 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// The fixed fields take 16 bytes; `extra` lengthens the body past them, so 2 gives an 18-byte
// chunk.
Chunk Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0)
{
    Chunk c{"fmt ", {}};
    Put16(c.body, tag);
    Put16(c.body, channels);
    Put32(c.body, rate);
    // Bytes per second, then bytes per frame: stereo 16-bit at 22050 Hz gives 88200 and 4.
    Put32(c.body, rate * channels * bits / 8);
    Put16(c.body, static_cast<uint16_t>(channels * bits / 8));
    Put16(c.body, bits);
    c.body.resize(c.body.size() + extra, 0xEE);
    return c;
}

Chunk Data(size_t bytes) { return Chunk{"data", std::vector<uint8_t>(bytes, 0x40)}; }

std::vector<uint8_t> Wave(const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.end());
        // The stated size leaves out the pad byte: a 3-byte body states 3 but takes up 4.
        Put32(out, static_cast<uint32_t>(c.statedSize >= 0 ? c.statedSize : static_cast<int64_t>(c.body.size())));
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.pad && c.body.size() % 2 == 1) out.push_back(0);
    }
    // The RIFF size counts what follows the id and the size field, so a bare 12-byte header states
    // 4. It is patched in last, once the length is known.
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
}

class AudioWavTest : public AudioLibraryTest {};

TEST_F(AudioWavTest, PcmFileBecomesABufferOverItsDataChunk)
{
    // Chunks of no interest stand before and after the needed ones, so the reader has to step over
    // them by size and padding.
    const std::vector<uint8_t> file =
        Wave({Chunk{"LIST", {1, 2, 3}}, Format(1, 2, 22050, 16, 2), Data(40), Chunk{"junk", {9}}});
    const ALuint b = AL_BufferFromWAV(file.data(), static_cast<int32_t>(file.size()));
    ASSERT_NE(b, 0u);
    ALint size = 0, frequency = 0, channels = 0, bits = 0;
    alGetBufferi(b, AL_SIZE, &size);
    alGetBufferi(b, AL_FREQUENCY, &frequency);
    alGetBufferi(b, AL_CHANNELS, &channels);
    alGetBufferi(b, AL_BITS, &bits);
    EXPECT_EQ(size, 40);
    EXPECT_EQ(frequency, 22050);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    // 12 bytes of header, the odd chunk padded to 4, 18 of format, the data
    // chunk's own 8: the samples are not copied.
    EXPECT_EQ(AL_FindBuffer(context, b)->data, file.data() + 12 + 12 + 26 + 8);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AudioWavTest, FilesThatAreNotPlainPcmGiveNoBuffer)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> notRiff = Wave({Format(1, 1, 8000, 8), Data(8)});
    notRiff[0] = 'X';
    std::vector<uint8_t> notWave = Wave({Format(1, 1, 8000, 8), Data(8)});
    notWave[8] = 'X';
    Chunk beyond = Data(8);
    // One byte more than the body holds; as the file's last chunk, it ends just past the file.
    beyond.statedSize = 9;
    Chunk unpadded{"LIST", {1, 2, 3}};
    // A reader that rounds 3 up to 4 lands on the "m" of "fmt " and finds no format chunk.
    unpadded.pad = false;
    Chunk shortFormat = Format(1, 1, 8000, 8);
    // Cuts off the two bytes that hold the bits per sample.
    shortFormat.body.resize(14);
    const Case cases[] = {
        {"fewer than four bytes", {'R', 'I', 'F'}},
        {"a header only", Wave({})},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"float samples (tag 3)", Wave({Format(3, 1, 8000, 32), Data(8)})},
        {"data before the format", Wave({Data(8), Format(1, 1, 8000, 8)})},
        {"a chunk past the end", Wave({Format(1, 1, 8000, 8), beyond})},
        {"three channels", Wave({Format(1, 3, 8000, 16), Data(12)})},
        {"24-bit samples", Wave({Format(1, 1, 8000, 24), Data(12)})},
        {"a format chunk of 14 bytes", Wave({shortFormat, Data(8)})},
        {"an odd chunk without its pad byte", Wave({unpadded, Format(1, 1, 8000, 8), Data(8)})},
        {"no samples", Wave({Format(1, 1, 8000, 16), Data(0)})},
        {"half a frame", Wave({Format(1, 2, 8000, 16), Data(6)})},
    };
    // In the half-frame case a stereo 16-bit frame is 4 bytes, so 6 bytes make one and a half.
    for (const Case& c : cases) {
        EXPECT_EQ(AL_BufferFromWAV(c.file.data(), static_cast<int32_t>(c.file.size())), 0u) << c.what;
        // Reading the error clears it, so none carries over into the next case.
        alGetError();
    }
    EXPECT_EQ(AL_BufferFromWAV(nullptr, 100), 0u);
}

TEST_F(AudioWavTest, PcmOfEachLayoutIsHeard)
{
    struct Case {
        int32_t channels, bits;
        std::vector<uint8_t> frame;
        float left, right;
    };
    // 8-bit samples are unsigned around 128: (192 - 128) / 128 = 0.5. 16-bit ones are signed, low
    // byte first: 0xE000 is -8192, and -8192 / 32768 = -0.25.
    const Case cases[] = {
        {1, 8, {192}, 0.5f, 0.5f},
        {1, 16, {0x00, 0xC0}, -0.5f, -0.5f},
        {2, 8, {192, 64}, 0.5f, -0.5f},
        {2, 16, {0x00, 0x40, 0x00, 0xE0}, 0.5f, -0.25f},
    };
    for (const Case& c : cases) {
        // Held as 16-bit units for alignment, rounded up so that a one-byte frame still gets one.
        samples.push_back(std::vector<int16_t>((c.frame.size() + 1) / 2));
        std::memcpy(samples.back().data(), c.frame.data(), c.frame.size());
        const ALuint b =
            AL_BufferFromPCM(samples.back().data(), static_cast<int32_t>(c.frame.size()), c.channels, c.bits, 48000);
        ASSERT_NE(b, 0u) << c.channels << " " << c.bits;
        const ALuint s = Source(b);
        // Without placement the levels come out unscaled, which lets the comparisons below be
        // exact.
        alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
        alSourcePlay(s);
        const std::vector<float> block = Pull(1);
        EXPECT_EQ(block[0], c.left) << c.channels << " " << c.bits;
        EXPECT_EQ(block[1], c.right) << c.channels << " " << c.bits;
    }
    // The rate goes through a float: one no int holds stays the largest.
    static const uint8_t kByte[1] = {128};
    // As a float, 0xFFFFFFFF rounds to 4294967296, twice what an int can hold.
    const ALuint fast = AL_BufferFromPCM(kByte, 1, 1, 8, 0xFFFFFFFFu);
    ALint frequency = 0;
    alGetBufferi(fast, AL_FREQUENCY, &frequency);
    EXPECT_EQ(frequency, 2147483647);
}

} // namespace

} // namespace audio_wav_test
