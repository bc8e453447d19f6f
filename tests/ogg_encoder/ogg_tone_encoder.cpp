// Writes an Ogg Vorbis file of sine tones for the tests: the reference
// encoder, linked into this program only (the runner links the integer
// decoder, and both export the same vorbis_* names).
//
//   ogg_tone_encoder <out.ogg> <rate> <channels> <frames> <hz> [amplitude]
//
// Channel c carries a tone of hz x (c + 1) at the amplitude (0..1, 0.5 by
// default); the stream holds exactly `frames` frames.

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void WritePage(const ogg_page& page, FILE* out)
{
    std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out);
    std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out);
}

} // namespace

// The reference encoder keeps a block of its set-up past vorbis_info_clear;
// in the sanitizer tree that would fail every run of this tool.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s out.ogg rate channels frames hz [amplitude]\n", argv[0]);
        return 2;
    }
    const long rate = std::atol(argv[2]);
    const int channels = std::atoi(argv[3]);
    const long frames = std::atol(argv[4]);
    const double hz = std::atof(argv[5]);
    const double amplitude = argc > 6 ? std::atof(argv[6]) : 0.5;
    if (rate <= 0 || channels <= 0 || channels > 8 || frames < 0) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) {
        std::fprintf(stderr, "encoder refused %d channels at %ld Hz\n", channels, rate);
        return 1;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A fixed serial number: the same arguments give the same bytes.
    ogg_stream_init(&os, 0x5eed);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) WritePage(page, out);

    constexpr long kBlock = 1024;
    const double pi = 3.14159265358979323846;
    long done = 0;
    bool ended = false;
    while (!ended) {
        const long n = std::min(kBlock, frames - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                const double t = static_cast<double>(done + i) / static_cast<double>(rate);
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = static_cast<float>(amplitude * std::sin(2.0 * pi * hz * (c + 1) * t));
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    WritePage(page, out);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return std::fclose(out) == 0 ? 0 : 1;
}
