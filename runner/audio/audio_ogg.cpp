// Whole-stream decoding of the assets' Ogg Vorbis data through the integer
// decoder, reading the bytes from memory.

#include "runner/audio/audio_ogg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/audio/audio_assets.h"
#include "runner/audio/library/al.h"
#include "runner/audio/ogg_decoder.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"

namespace {

// Copies in the manner of fread but answers in bytes, not whole items; the two agree while size is
// 1. A request past the end is cut to what is left, so at the end the answer is 0.
size_t MemoryRead(void* out, size_t size, size_t count, void* source)
{
    auto* r = static_cast<OggMemoryReader*>(source);
    if (size == 0 || count == 0) return 0;
    // Multiplied in 64 bits so that a large request cannot wrap where size_t has 32. The
    // subtraction after it relies on position never passing length, which this function and
    // MemorySeek both keep.
    const uint64_t asked = static_cast<uint64_t>(size) * count;
    const uint64_t left = r->length - r->position;
    const size_t n = static_cast<size_t>(std::min(asked, left));
    if (n > 0) std::memcpy(out, r->data + r->position, n);
    r->position += static_cast<uint32_t>(n);
    return n;
}

int MemorySeek(void* source, int64_t offset, int whence)
{
    auto* r = static_cast<OggMemoryReader*>(source);
    int64_t to;
    switch (whence) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = static_cast<int64_t>(r->position) + offset; break;
    case SEEK_END: to = static_cast<int64_t>(r->length) + offset; break;
    default: return -1;
    }
    // A place before the start is refused as well as one past the end.
    if (to < 0) return -1;
    // With a length of 100, a seek to 120 leaves the position at 100 and still reports failure, so
    // a read that follows gets 0 bytes.
    if (to > static_cast<int64_t>(r->length)) {
        r->position = r->length;
        return -1;
    }
    r->position = static_cast<uint32_t>(to);
    return 0;
}

// Nothing is released here: the bytes belong to the asset and the reader to the code that opened
// the decoder.
int MemoryClose(void*) { return 0; }

long MemoryTell(void* source) { return static_cast<long>(static_cast<OggMemoryReader*>(source)->position); }

// Which side a channel of a Vorbis layout of n channels (3 to 8) is heard
// on: 0 left, 1 right, 2 both (centre, low frequency, back centre).
int SideOf(int n, int c)
{
    // Indexed by channel count, then by channel. Row 5, for instance, puts channels 0, 1 and 3 on
    // the left and channels 1, 2 and 4 on the right.
    static const int kSides[9][8] = {{},
                                     {},
                                     {},
                                     {0, 2, 1},
                                     {0, 1, 0, 1},
                                     {0, 2, 1, 0, 1},
                                     {0, 2, 1, 0, 1, 2},
                                     {0, 2, 1, 0, 1, 2, 2},
                                     {0, 2, 1, 0, 1, 0, 1, 2}};
    if (n < 3 || n > 8) return c % 2;
    return kSides[n][c];
}

} // namespace

// Gathers a sum and a channel count for each side, then divides. Three channels of 300, 600 and
// 900 give left (300 + 600) / 2 = 450 and right (600 + 900) / 2 = 750. A mono input counts for
// both sides, which doubles it into stereo. An average of 16-bit values stays within 16 bits, so
// no clamping is needed.
void Ogg_Downmix(const int16_t* in, int from, int16_t* out, int to, size_t frames)
{
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* s = in + f * static_cast<size_t>(from);
        int64_t sum[2] = {0, 0};
        int count[2] = {0, 0};
        for (int c = 0; c < from; ++c) {
            const int side = from == 1 ? 2 : (from == 2 ? c : SideOf(from, c));
            for (int k = 0; k < 2; ++k) {
                if (side == k || side == 2) {
                    sum[k] += s[c];
                    ++count[k];
                }
            }
        }
        int16_t* o = out + f * static_cast<size_t>(to);
        if (to == 1) {
            // A channel heard on both sides is counted twice here: the same three channels give
            // (900 + 1500) / 4 = 600. The floor of 1 avoids dividing by zero when a side has no
            // channel.
            o[0] = static_cast<int16_t>((sum[0] + sum[1]) / std::max(1, count[0] + count[1]));
        } else {
            o[0] = static_cast<int16_t>(sum[0] / std::max(1, count[0]));
            o[1] = static_cast<int16_t>(sum[1] / std::max(1, count[1]));
        }
    }
}

namespace {
const OggSourceCallbacks kOggMemoryCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};
} // namespace

// The decoder keeps the reader's address for its callbacks, so the reader must outlive the decoder
// and must not move.
int Ogg_OpenMemory(OggMemoryReader* reader, OggDecoder** decoder)
{
    reader->position = 0;
    return OggDecoder_OpenCallbacks(decoder, reader, kOggMemoryCallbacks);
}

const char* Audio_AssetName(const CSoundAsset* asset)
{
    const auto& assets = g_AudioAssets.assets;
    for (size_t i = 0; i < assets.size(); ++i)
        if (assets[i].get() == asset && i < g_AudioAssets.names.size() && g_AudioAssets.names[i] != nullptr)
            return g_AudioAssets.names[i]->c_str();
    return "";
}

ALuint DecompressOgg(CSoundAsset* asset)
{
    if (asset == nullptr || asset->compressedData == nullptr || asset->compressedLength == 0) return 0;
    const char* name = Audio_AssetName(asset);
    DebugConsole->Output("Decoding ogg %s ...\n", name);
    OggMemoryReader reader{asset->compressedData, asset->compressedLength, 0};
    OggDecoder* vf = nullptr;
    const int opened = OggDecoder_OpenCallbacks(&vf, &reader, kOggMemoryCallbacks);
    if (opened != 0) {
        DebugConsole->Output("Error %d opening ogg stream for %s\n", opened, name);
        return 0;
    }
    OggStreamInfo info;
    const bool haveInfo = OggDecoder_Info(vf, -1, &info);
    // Only a mono stream stays mono; more channels, or a stream without info, give a stereo
    // buffer. The choice holds for the whole buffer, even if later links differ.
    const int channels = haveInfo && info.channels == 1 ? 1 : 2;
    const int32_t rate = haveInfo ? static_cast<int32_t>(info.rate) : 0;
    // Here -1 asks for the total over all links, while for the info call it means the current
    // link. An error comes back negative and ends as size 0, which takes the allocation failure
    // path below.
    const int64_t total = OggDecoder_PcmTotal(vf, -1);
    const int64_t frameBytes = channels * 2;
    const int64_t size64 = total > 0 ? total * frameBytes : 0;
    // The library's sizes are 32-bit.
    const int32_t size = size64 > 0 && size64 <= INT32_MAX ? static_cast<int32_t>(size64) : 0;
    auto* samples = size > 0 ? static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(size), true)) : nullptr;
    if (samples == nullptr) {
        DebugConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", static_cast<int>(size64),
                             name);
        OggDecoder_Clear(&vf);
        return 0;
    }
    // Reads straight into the samples while the link has the buffer's
    // channels; others go through a block of their own and are converted.
    std::vector<int16_t> scratch;
    int32_t decoded = 0;
    for (;;) {
        const int32_t room = size - decoded;
        if (room <= 0) break;
        int link = 0;
        OggStreamInfo now;
        // A chained stream may change its channel count between links, so the layout is looked up
        // again before each read.
        int linkChannels = OggDecoder_Info(vf, -1, &now) ? now.channels : channels;
        long got;
        if (linkChannels == channels) {
            got = OggDecoder_Read(vf, reinterpret_cast<char*>(samples + decoded), room, &link);
        } else {
            scratch.resize(4096 * 8);
            got = OggDecoder_Read(vf, reinterpret_cast<char*>(scratch.data()), static_cast<int>(scratch.size() * 2), &link);
            if (got > 0) {
                OggStreamInfo read;
                // The block is described by the link it was read from, which the read reports, and
                // not by the one looked up before it. Six channels and 4092 bytes make 341 frames,
                // written as 1364 bytes of stereo.
                linkChannels = OggDecoder_Info(vf, link, &read) && read.channels > 0 ? read.channels : 1;
                size_t frames = static_cast<size_t>(got) / (2 * static_cast<size_t>(linkChannels));
                // The last block may hold more frames than the buffer has room for; the surplus is
                // dropped.
                frames = std::min(frames, static_cast<size_t>(room / frameBytes));
                Ogg_Downmix(scratch.data(), linkChannels, reinterpret_cast<int16_t*>(samples + decoded), channels, frames);
                got = static_cast<long>(frames * static_cast<size_t>(frameBytes));
                if (got == 0) break;
            }
        }
        if (got < 0) DebugConsole->Output("ov_read error: %d\n", static_cast<int>(got));
        if (got <= 0) break;
        decoded += static_cast<int32_t>(got);
    }
    if (decoded != size) DebugConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", decoded, size);
    OggDecoder_Clear(&vf);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples, size, rate);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        DebugConsole->Output("OpenAL error: %d (%s)\n", error, "DecompressOgg: alBufferData");
        // The buffer never took the samples: they and it go.
        alDeleteBuffers(1, &buffer);
        MemoryManager::Free(samples);
        return 0;
    }
    // The samples are not freed on this path as they are on the failing ones, because the buffer
    // goes on using them.
    return buffer;
}
