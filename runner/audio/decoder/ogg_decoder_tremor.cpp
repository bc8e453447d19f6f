// The Ogg reader's decoder in the desktop runner: the integer decoder
// (Tremor), whose reads give 16-bit samples in the machine's order and whose
// times are milliseconds.

#include <tremor/ivorbisfile.h>

#include "runner/audio/ogg_decoder.h"

#include "ogg_decoder_common.inc"

long OggDecoder_Read(OggDecoder* decoder, char* buffer, int bytes, int* link)
{
    return ov_read(&decoder->file, buffer, bytes, link);
}

int OggDecoder_TimeSeekMs(OggDecoder* decoder, int64_t milliseconds) { return ov_time_seek(&decoder->file, milliseconds); }
