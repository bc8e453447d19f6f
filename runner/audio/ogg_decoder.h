#pragma once
// The Ogg Vorbis decoder behind the Ogg reader, a seam of a few calls: the
// desktop runner links the integer decoder (Tremor) behind it, the phone
// component libvorbisfile. The two libraries export the same vorbis_*
// names, so a program links one of them only (decoder/ holds one file for
// each; the build checks every program).

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A link's layout.
struct OggStreamInfo {
    int channels = 0;
    long rate = 0;
};

// How the decoder reads compressed bytes held elsewhere (stdio's meanings).
struct OggSourceCallbacks {
    size_t (*read)(void* out, size_t size, size_t count, void* source);
    int (*seek)(void* source, int64_t offset, int whence);
    int (*close)(void* source);
    long (*tell)(void* source);
};

// One open stream (the decoder library's record).
struct OggDecoder;

// The decoders' "invalid argument" code, for a stream that cannot seek.
constexpr int kOggDecoderInvalid = -131;

// 0 when the stream opened (the decoder then owns the file and closes it at
// its clear), else the decoder's error code and *decoder stays null.
int OggDecoder_OpenFile(OggDecoder** decoder, FILE* file);
int OggDecoder_OpenCallbacks(OggDecoder** decoder, void* source, const OggSourceCallbacks& callbacks);
// Closes the stream and frees the record; null afterwards.
void OggDecoder_Clear(OggDecoder** decoder);
// The layout of a link (-1: the current one); false when there is none.
bool OggDecoder_Info(OggDecoder* decoder, int link, OggStreamInfo* info);
// Up to `bytes` bytes of interleaved signed 16-bit little-endian samples;
// 0 at the end, below 0 a decoder error. `link` receives the link read.
long OggDecoder_Read(OggDecoder* decoder, char* buffer, int bytes, int* link);
int OggDecoder_RawSeek(OggDecoder* decoder, int64_t position);
int OggDecoder_TimeSeekMs(OggDecoder* decoder, int64_t milliseconds);
int OggDecoder_PcmSeek(OggDecoder* decoder, int64_t frame);
int64_t OggDecoder_PcmTell(OggDecoder* decoder);
// Frames of a link (-1: all of them).
int64_t OggDecoder_PcmTotal(OggDecoder* decoder, int link);
bool OggDecoder_Seekable(OggDecoder* decoder);
int OggDecoder_Streams(OggDecoder* decoder);
