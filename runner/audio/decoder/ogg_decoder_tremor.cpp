// The Ogg reader's decoder in the desktop runner: the integer decoder
// (Tremor), whose reads give 16-bit samples in the machine's order and whose
// times are milliseconds.

#include <tremor/ivorbisfile.h>

#include "runner/audio/ogg_decoder.h"

struct OggDecoder {
    OggVorbis_File file{};
};

int OggDecoder_OpenFile(OggDecoder** decoder, FILE* file)
{
    *decoder = nullptr;
    auto* made = new OggDecoder();
    const int result = ov_open(file, &made->file, nullptr, 0);
    if (result != 0) {
        delete made;
        return result;
    }
    *decoder = made;
    return 0;
}

int OggDecoder_OpenCallbacks(OggDecoder** decoder, void* source, const OggSourceCallbacks& callbacks)
{
    *decoder = nullptr;
    const ov_callbacks forwarded = {callbacks.read, callbacks.seek, callbacks.close, callbacks.tell};
    auto* made = new OggDecoder();
    const int result = ov_open_callbacks(source, &made->file, nullptr, 0, forwarded);
    if (result != 0) {
        delete made;
        return result;
    }
    *decoder = made;
    return 0;
}

void OggDecoder_Clear(OggDecoder** decoder)
{
    if (*decoder == nullptr) return;
    ov_clear(&(*decoder)->file);
    delete *decoder;
    *decoder = nullptr;
}

bool OggDecoder_Info(OggDecoder* decoder, int link, OggStreamInfo* info)
{
    const vorbis_info* v = ov_info(&decoder->file, link);
    if (v == nullptr) return false;
    info->channels = v->channels;
    info->rate = v->rate;
    return true;
}

long OggDecoder_Read(OggDecoder* decoder, char* buffer, int bytes, int* link)
{
    return ov_read(&decoder->file, buffer, bytes, link);
}

int OggDecoder_RawSeek(OggDecoder* decoder, int64_t position) { return ov_raw_seek(&decoder->file, position); }
int OggDecoder_TimeSeekMs(OggDecoder* decoder, int64_t milliseconds) { return ov_time_seek(&decoder->file, milliseconds); }
int OggDecoder_PcmSeek(OggDecoder* decoder, int64_t frame) { return ov_pcm_seek(&decoder->file, frame); }
int64_t OggDecoder_PcmTell(OggDecoder* decoder) { return ov_pcm_tell(&decoder->file); }
int64_t OggDecoder_PcmTotal(OggDecoder* decoder, int link) { return ov_pcm_total(&decoder->file, link); }
bool OggDecoder_Seekable(OggDecoder* decoder) { return ov_seekable(&decoder->file) != 0; }
int OggDecoder_Streams(OggDecoder* decoder) { return static_cast<int>(ov_streams(&decoder->file)); }
