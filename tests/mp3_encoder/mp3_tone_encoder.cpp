// Writes an MP3 file of a sine tone for the tests, with LAME.
//
//   mp3_tone_encoder <out.mp3> <rate> <channels> <frames> <hz> [amplitude]
//
// Every channel carries the tone at the amplitude (0..1, 0.5 by default).

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Builds the whole tone in memory as 16-bit samples, encodes it in one call, appends the encoder's
// flushed tail and only then opens the output, so a failed encode leaves an existing file
// untouched. Exits with 2 for bad arguments and 1 for an encoding or file failure.
int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: mp3_tone_encoder OUT RATE CHANNELS FRAMES HZ [AMPLITUDE]\n");
        return 2;
    }
    const int rate = std::atoi(argv[2]);
    const int channels = std::atoi(argv[3]);
    const int frames = std::atoi(argv[4]);
    const double hz = std::atof(argv[5]);
    const double amplitude = argc == 7 ? std::atof(argv[6]) : 0.5;
    // atoi gives 0 for text that is not a number, so such arguments end here too.
    if (rate <= 0 || (channels != 1 && channels != 2) || frames <= 0) return 2;

    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : STEREO);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 5);
    if (lame_init_params(lame) < 0) return 1;

    std::vector<short> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * hz * i / rate);
        left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = static_cast<short>(std::lround(v * 32767.0));
    }
    // LAME's worst case is 1.25 bytes per sample plus 7200, with 7200 more for the flush: 44100
    // frames give 55125 + 14400 = 69525 bytes.
    std::vector<unsigned char> mp3(static_cast<size_t>(frames) * 5 / 4 + 7200 + 7200);
    int bytes = lame_encode_buffer(lame, left.data(), channels == 2 ? right.data() : nullptr, frames, mp3.data(),
                                   static_cast<int>(mp3.size()));
    if (bytes < 0) return 1;
    const int tail = lame_encode_flush(lame, mp3.data() + bytes, static_cast<int>(mp3.size()) - bytes);
    if (tail < 0) return 1;
    bytes += tail;
    lame_close(lame);

    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    const bool written = std::fwrite(mp3.data(), 1, static_cast<size_t>(bytes), out) == static_cast<size_t>(bytes);
    // fclose is tested first so that the file is closed even after a short write; it also reports
    // buffered bytes that could not be written.
    return std::fclose(out) == 0 && written ? 0 : 1;
}
