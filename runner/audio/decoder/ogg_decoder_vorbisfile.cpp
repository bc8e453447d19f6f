// The Ogg reader's decoder in the phone component: libvorbisfile, asked for
// signed 16-bit little-endian samples, its times in seconds.

#include <vorbis/vorbisfile.h>

#include "runner/audio/ogg_decoder.h"

#include "ogg_decoder_common.inc"

long OggDecoder_Read(OggDecoder* decoder, char* buffer, int bytes, int* link)
{
    return ov_read(&decoder->file, buffer, bytes, 0, 2, 1, link);
}

int OggDecoder_TimeSeekMs(OggDecoder* decoder, int64_t milliseconds)
{
    return ov_time_seek(&decoder->file, static_cast<double>(milliseconds) / 1000.0);
}

