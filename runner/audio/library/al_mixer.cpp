// The mixer: speaker layouts and the panning table, each source's speaker
// gains, resampling into floats, accumulation with gain ramps, conversion to
// the device's samples, and the advance of positions and queues after each
// block.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "runner/audio/library/al_internal.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/timing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFractionBits = 14;
constexpr int32_t kFractionOne = 1 << kFractionBits;
constexpr int32_t kFractionMask = kFractionOne - 1;

struct Speaker {
    int32_t channel;
    double degrees;
};

struct Layout {
    int32_t count;
    int32_t panned;  // the speakers that take part in panning, from the first
    Speaker speakers[kALMaxSpeakers];
};

// Speakers in order of rising angle, clockwise seen from above.
const Layout kMono = {1, 1, {{kALFrontCenter, 0}}};
const Layout kStereo = {2, 2, {{kALFrontLeft, -90}, {kALFrontRight, 90}}};
const Layout kQuad = {4, 4, {{kALBackLeft, -135}, {kALFrontLeft, -45}, {kALFrontRight, 45}, {kALBackRight, 135}}};
const Layout k51 = {
    5, 5, {{kALBackLeft, -110}, {kALFrontLeft, -30}, {kALFrontCenter, 0}, {kALFrontRight, 30}, {kALBackRight, 110}}};
const Layout k61 = {6,
                    6,
                    {{kALSideLeft, -90},
                     {kALFrontLeft, -30},
                     {kALFrontCenter, 0},
                     {kALFrontRight, 30},
                     {kALSideRight, 90},
                     {kALBackCenter, 180}}};
const Layout k71 = {8,
                    7,
                    {{kALBackLeft, -150},
                     {kALSideLeft, -90},
                     {kALFrontLeft, -30},
                     {kALFrontCenter, 0},
                     {kALFrontRight, 30},
                     {kALSideRight, 90},
                     {kALBackRight, 150},
                     {kALLowFrequency, 0}}};

const Layout* LayoutOf(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
        return &kMono;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
        return &kStereo;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
        return &kQuad;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        return &k51;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        return &k61;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        return &k71;
    default:
        return nullptr;
    }
}

// Vectors of three floats.
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A vector of length 0 stays as it is.
void Normalise(float* v)
{
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

float Attenuation(const ALsource* s, float dist)
{
    const float ref = s->referenceDistance, max = s->maxDistance, r = s->rolloffFactor;
    ALenum model = s->distanceModel;
    float d = dist;
    switch (model) {
    case AL_INVERSE_DISTANCE_CLAMPED:
    case AL_LINEAR_DISTANCE_CLAMPED:
    case AL_EXPONENT_DISTANCE_CLAMPED:
        if (ref > max) return 1.0f;
        d = std::min(std::max(dist, ref), max);
        --model;  // the unclamped model's value precedes its clamped one
        break;
    default:
        break;
    }
    switch (model) {
    case AL_INVERSE_DISTANCE: {
        const float divisor = (d - ref) * r + ref;
        return ref > 0.0f && divisor > 0.0f ? ref / divisor : 1.0f;
    }
    case AL_LINEAR_DISTANCE:
        return max != ref ? 1.0f - (std::min(d, max) - ref) * r / (max - ref) : 1.0f;
    case AL_EXPONENT_DISTANCE:
        return d > 0.0f && ref > 0.0f ? std::pow(d / ref, -r) : 1.0f;
    default:
        return 1.0f;
    }
}

float Cone(const ALsource* s, const float* towardsListener, const float* direction)
{
    const float angle = std::acos(Dot(towardsListener, direction)) * (180.0f / 3.1415927f);
    const float inner = s->coneInnerAngle, outer = s->coneOuterAngle;
    if (inner <= angle && angle <= outer) {
        // Equal angles make the cone's edge a line: the full gain up to it
        // (the ramp across it would divide 0 by 0).
        if (outer == inner) return 1.0f;
        return 1.0f + (s->coneOuterGain - 1.0f) * (angle - inner) / (outer - inner);
    }
    if (angle > outer) return s->coneOuterGain;
    return 1.0f;
}

// Sample readers: sample i of a buffer's bytes in raw units (8-bit samples
// less 128, 16-bit samples as they are, floats as stored), which the fetch
// scales by a power of two (exactly) into -1 .. 1. The bytes may sit at any
// address.
inline int32_t Raw8(const uint8_t* p, int64_t i) { return static_cast<int32_t>(p[i]) - 128; }
inline int32_t Raw16(const uint8_t* p, int64_t i)
{
    int16_t v;
    std::memcpy(&v, p + i * 2, 2);
    return v;
}
inline float RawFloat(const uint8_t* p, int64_t i)
{
    float v;
    std::memcpy(&v, p + i * 4, 4);
    return v;
}

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// A source's place in its data: the buffer, frame and fraction.
struct Cursor {
    const ALbuffer* buffer;
    int64_t position;
    int32_t fraction;
};

// Brings the position inside the cursor's buffer: a looping source wraps in
// the same buffer, a queued one goes on in the buffers after it. False when
// the data have run out.
bool Settle(const ALsource* s, Cursor& c)
{
    while (c.position >= c.buffer->frameCount) {
        const int32_t loopLength = c.buffer->frameCount - c.buffer->loopStart;
        if (s->looping) {
            if (loopLength <= 0) return false;
            c.position = c.buffer->loopStart + (c.position - c.buffer->frameCount) % loopLength;
            continue;
        }
        const ALbuffer* next = s->queueHead != nullptr ? c.buffer->queueNext : nullptr;
        if (next == nullptr) return false;
        c.position = next->loopStart + (c.position - c.buffer->frameCount);
        c.buffer = next;
    }
    return true;
}

// Mixes the first frames of a run of a mono 8- or 16-bit source, four at
// a time, straight into the stereo block `mix`, at the gains g0 and g1
// (which carry the scale from raw units). Positions count from the run's
// first frame in 32 bits, stepped as one vector for the fractions and as
// plain integers for the frames; each frame's two neighbours come in one
// load. The neighbours' weights are counted in 1/16384ths and 16-bit
// samples are read in the top half of a lane (times 65536), both scales
// going into the gains: scaling by powers of two is exact, so every product
// and sum is the general loop's times that power, rounded alike, and the
// mixed samples are the same. Each value is spread over its frame's two
// samples before the gains, so that one product a sample lands in place.
// The frames done: a multiple of 4, none when the run's positions do not
// fit 32 bits.
template <int Bytes>
int32_t MixMonoPairs(const uint8_t* data, uint64_t p, int32_t step, int32_t run, float* mix, float g0, float g1)
{
    static_assert(Bytes == 1 || Bytes == 2);
    if constexpr (std::endian::native != std::endian::little) return 0;
    const uint32_t st = static_cast<uint32_t>(step);
    if (static_cast<uint64_t>(run) * st + kFractionMask >= (uint64_t{1} << 32)) return 0;
    constexpr float kT = 1.0f / kFractionOne;
    constexpr float kOne = kFractionOne;
    const uint8_t* d = data + static_cast<int64_t>(p >> kFractionBits) * Bytes;
    // One register for the run's first frame: left as a sum, the compiler
    // adds its two parts again at every one of the four loads.
    asm("" : "+r"(d));
    uint32_t r = static_cast<uint32_t>(p & kFractionMask);
    using UInt4 = uint32_t __attribute__((vector_size(16)));
    UInt4 lanes = {r, r + st, r + 2 * st, r + 3 * st};
    const uint32_t st4 = 4 * st;
    constexpr float kLane = Bytes == 2 ? 1.0f / 65536.0f : 1.0f;
    const Float4 gains = Float4{g0, g1, g0, g1} * (kT * kLane);
    const int32_t done = run & ~3;
    for (int32_t f = 0; f < done; f += 4) {
        const Int4 fr = __builtin_convertvector(lanes & static_cast<uint32_t>(kFractionMask), Int4);
        const Float4 t = __builtin_convertvector(fr, Float4);
        const Float4 u = kOne - t;
        Int4 pair;
        for (int k = 0; k < 4; ++k) {
            const uint32_t at = (r + static_cast<uint32_t>(k) * st) >> kFractionBits;
            if constexpr (Bytes == 2) {
                int32_t v;
                std::memcpy(&v, d + static_cast<size_t>(at) * 2, 4);
                pair[k] = v;
            } else {
                uint16_t v;
                std::memcpy(&v, d + at, 2);
                pair[k] = v;
            }
        }
        Int4 a, b;
        if constexpr (Bytes == 2) {
            a = pair << 16;
            b = pair & static_cast<int32_t>(0xffff0000u);
        } else {
            a = (pair & 0xff) - 128;
            b = (pair >> 8) - 128;
        }
        const Float4 v = __builtin_convertvector(a, Float4) * u + __builtin_convertvector(b, Float4) * t;
        Float4 lo, hi;
        std::memcpy(&lo, mix + 2 * f, sizeof lo);
        std::memcpy(&hi, mix + 2 * f + 4, sizeof hi);
        lo += __builtin_shufflevector(v, v, 0, 0, 1, 1) * gains;
        hi += __builtin_shufflevector(v, v, 2, 2, 3, 3) * gains;
        std::memcpy(mix + 2 * f, &lo, sizeof lo);
        std::memcpy(mix + 2 * f + 4, &hi, sizeof hi);
        r += st4;
        lanes += st4;
    }
    return done;
}

// Reads up to `frames` frames of the source from its position into `out`,
// `Channels` floats a frame, interpolating between neighbouring frames; the
// frames written (the last one included when the data run out). Four frames
// at a time where their neighbours lie inside the buffer.
//
// With Mix (a mono source on a stereo device at a steady gain on both
// speakers), each value is not stored but added at once into the stereo
// mix at `out` with the gains a0 and a1: the same sums as fetching and then
// accumulating, without the trip through the fetch buffer.
template <int Channels, typename Raw, Raw (*Read)(const uint8_t*, int64_t), int ScaleBits, bool Mix = false>
int32_t Fetch(const ALsource* s, int32_t step, float* out, int32_t frames, float a0 = 0.0f, float a1 = 0.0f)
{
    static_assert(!Mix || Channels == 1, "only a mono source is mixed as it is fetched");
    Cursor c{s->current, s->samplePosition, s->fraction};
    if (!Settle(s, c)) return 0;
    constexpr float kT = 1.0f / kFractionOne;
    // 2^-ScaleBits: raw units to -1 .. 1, exactly.
    constexpr float kScale = 1.0f / static_cast<float>(1 << ScaleBits);
    auto sample = [](const uint8_t* data, int64_t i) { return static_cast<float>(Read(data, i)); };
    int32_t written = 0;
    while (written < frames) {
        const auto* data = static_cast<const uint8_t*>(c.buffer->data);
        // A buffer given a size but no samples is heard as the end of the
        // data.
        if (data == nullptr) break;
        const int64_t frameCount = c.buffer->frameCount;
        // The position as one fixed-point number; the frames before the
        // buffer's last one have their neighbour inside it.
        uint64_t p = static_cast<uint64_t>(c.position) << kFractionBits | static_cast<uint64_t>(c.fraction);
        const uint64_t limit = static_cast<uint64_t>(frameCount - 1) << kFractionBits;
        int64_t inside = 0;
        if (p < limit) inside = step > 0 ? static_cast<int64_t>((limit - p + static_cast<uint64_t>(step) - 1) / step)
                                         : frames;
        const int32_t run = static_cast<int32_t>(std::min<int64_t>(inside, frames - written));
        float* o = out + static_cast<int64_t>(written) * Channels;
        const uint64_t st = static_cast<uint64_t>(step);
        int32_t f = 0;
        if constexpr (Mix && !std::is_same_v<Raw, float>) {
            // The scale is a power of two, so folding it into the gains
            // leaves every product as it was.
            f = MixMonoPairs<ScaleBits == 15 ? 2 : 1>(data, p, step, run, out + 2 * written, a0 * kScale,
                                                      a1 * kScale);
            p += static_cast<uint64_t>(f) * st;
        }
        for (; f + 4 <= run; f += 4) {
            const uint64_t q[4] = {p, p + st, p + 2 * st, p + 3 * st};
            const Int4 fr = {static_cast<int32_t>(q[0] & kFractionMask), static_cast<int32_t>(q[1] & kFractionMask),
                             static_cast<int32_t>(q[2] & kFractionMask), static_cast<int32_t>(q[3] & kFractionMask)};
            const Float4 t = __builtin_convertvector(fr, Float4) * kT;
            const Float4 u = 1.0f - t;
            int64_t i0[4];
            for (int k = 0; k < 4; ++k) i0[k] = static_cast<int64_t>(q[k] >> kFractionBits) * Channels;
            for (int ch = 0; ch < Channels; ++ch) {
                Float4 s0, s1;
                if constexpr (std::is_same_v<Raw, float>) {
                    s0 = Float4{Read(data, i0[0] + ch), Read(data, i0[1] + ch), Read(data, i0[2] + ch),
                                Read(data, i0[3] + ch)};
                    s1 = Float4{Read(data, i0[0] + Channels + ch), Read(data, i0[1] + Channels + ch),
                                Read(data, i0[2] + Channels + ch), Read(data, i0[3] + Channels + ch)};
                } else {
                    const Int4 a = {Read(data, i0[0] + ch), Read(data, i0[1] + ch), Read(data, i0[2] + ch),
                                    Read(data, i0[3] + ch)};
                    const Int4 b = {Read(data, i0[0] + Channels + ch), Read(data, i0[1] + Channels + ch),
                                    Read(data, i0[2] + Channels + ch), Read(data, i0[3] + Channels + ch)};
                    s0 = __builtin_convertvector(a, Float4);
                    s1 = __builtin_convertvector(b, Float4);
                }
                const Float4 v = (s0 * u + s1 * t) * kScale;
                if constexpr (Mix) {
                    const Float4 l = v * a0, r = v * a1;
                    const Float4 lo = __builtin_shufflevector(l, r, 0, 4, 1, 5);
                    const Float4 hi = __builtin_shufflevector(l, r, 2, 6, 3, 7);
                    float* at = out + 2 * (written + f);
                    Float4 m0, m1;
                    std::memcpy(&m0, at, sizeof m0);
                    std::memcpy(&m1, at + 4, sizeof m1);
                    m0 += lo;
                    m1 += hi;
                    std::memcpy(at, &m0, sizeof m0);
                    std::memcpy(at + 4, &m1, sizeof m1);
                } else if constexpr (Channels == 1) {
                    std::memcpy(o + f, &v, sizeof v);
                } else {
                    for (int k = 0; k < 4; ++k) o[(f + k) * Channels + ch] = v[k];
                }
            }
            p += 4 * st;
        }
        for (; f < run; ++f) {
            const int64_t i0 = static_cast<int64_t>(p >> kFractionBits) * Channels;
            const float t = static_cast<float>(p & kFractionMask) * kT;
            for (int ch = 0; ch < Channels; ++ch) {
                const float v = (sample(data, i0 + ch) * (1.0f - t) + sample(data, i0 + Channels + ch) * t) * kScale;
                if constexpr (Mix) {
                    out[2 * (written + f)] += a0 * v;
                    out[2 * (written + f) + 1] += a1 * v;
                } else {
                    o[f * Channels + ch] = v;
                }
            }
            p += st;
        }
        written += run;
        c.position = static_cast<int64_t>(p >> kFractionBits);
        c.fraction = static_cast<int32_t>(p & kFractionMask);
        if (written >= frames) break;
        if (c.position + 1 >= frameCount && c.position < frameCount) {
            // The last frame: its neighbour is the loop start, or itself.
            const float t = static_cast<float>(c.fraction) * kT;
            const int64_t i0 = c.position * Channels;
            const int64_t i1 = s->looping ? static_cast<int64_t>(c.buffer->loopStart) * Channels : i0;
            for (int ch = 0; ch < Channels; ++ch) {
                const float v = (sample(data, i0 + ch) * (1.0f - t) + sample(data, i1 + ch) * t) * kScale;
                if constexpr (Mix) {
                    out[2 * written] += a0 * v;
                    out[2 * written + 1] += a1 * v;
                } else {
                    out[written * Channels + ch] = v;
                }
            }
            ++written;
            const int64_t advanced = static_cast<int64_t>(c.fraction) + step;
            c.position += advanced >> kFractionBits;
            c.fraction = static_cast<int32_t>(advanced & kFractionMask);
        }
        if (!Settle(s, c)) break;
    }
    return written;
}

using FetchFunction = int32_t (*)(const ALsource*, int32_t, float*, int32_t, float, float);

// By channels (1, 2) and bytes per sample (1, 2, 4); 64-bit floats have none.
FetchFunction FetchFor(int32_t channels, int32_t bytes)
{
    if (channels == 1) {
        if (bytes == 1) return &Fetch<1, int32_t, Raw8, 7>;
        if (bytes == 2) return &Fetch<1, int32_t, Raw16, 15>;
        if (bytes == 4) return &Fetch<1, float, RawFloat, 0>;
    } else if (channels == 2) {
        if (bytes == 1) return &Fetch<2, int32_t, Raw8, 7>;
        if (bytes == 2) return &Fetch<2, int32_t, Raw16, 15>;
        if (bytes == 4) return &Fetch<2, float, RawFloat, 0>;
    }
    return nullptr;
}

// The fetch that mixes a mono source into a stereo block as it reads.
FetchFunction MixingFetchFor(int32_t bytes)
{
    if (bytes == 1) return &Fetch<1, int32_t, Raw8, 7, true>;
    if (bytes == 2) return &Fetch<1, int32_t, Raw16, 15, true>;
    if (bytes == 4) return &Fetch<1, float, RawFloat, 0, true>;
    return nullptr;
}

// The steady gains of a mono source on a stereo device, when neither glides
// in this block and at least one is heard: then it can be mixed as it is
// fetched. A speaker at 0.001 or less hears nothing; with integer samples,
// whose values are always finite, it is mixed at a gain of 0, which adds
// exactly nothing, so that a source panned to one side is not fetched twice
// over. Float samples may hold an infinity, which a gain of 0 would turn
// into NaN: there both must be heard.
bool SteadyStereoGains(const float* g0, const float* g1, int32_t ramp, bool finiteSamples, float* a0, float* a1)
{
    const float q = ramp > 0 ? 1.0f / static_cast<float>(ramp) : 0.0f;
    float gains[2];
    bool heard = false;
    for (int32_t k = 0; k < 2; ++k) {
        if (std::fabs((g1[k] - g0[k]) * q) > 1.1920929e-7f) return false;
        if (std::fabs(g0[k]) > 0.001f) {
            gains[k] = g0[k];
            heard = true;
        } else {
            if (!finiteSamples) return false;
            gains[k] = 0.0f;
        }
    }
    if (!heard) return false;
    *a0 = gains[0];
    *a1 = gains[1];
    return true;
}

// How much of stereo source channel j goes to device channel k.
float StereoChannelGain(int32_t deviceChannels, int32_t j, int32_t k)
{
    switch (deviceChannels) {
    case 1:
        return 0.5f;
    case 2:
        return j == k ? 1.0f : 0.0f;
    case 4:
        return k % 2 == j ? 1.0f : 0.0f;
    case 6:
        if (k == 2 || k == 3) return 0.5f;
        return (k == 0 || k == 4) ? (j == 0 ? 1.0f : 0.0f) : (j == 1 ? 1.0f : 0.0f);
    case 8:
        if (k == 2 || k == 3) return 0.5f;
        return (k == 0 || k == 4 || k == 6) ? (j == 0 ? 1.0f : 0.0f) : (j == 1 ? 1.0f : 0.0f);
    default:
        return 0.0f;
    }
}

// Adds c frames of every (source channel, device channel) pair into out,
// the gain gliding from g0 to g1 over the first `ramp` frames. Each output
// sample gets one product a source channel, in source-channel order.
void MixChannels(int32_t sourceChannels, int32_t deviceChannels, float* out, const float* in, const float* g0,
                 const float* g1, int32_t ramp, int32_t c)
{
    const float q = ramp > 0 ? 1.0f / static_cast<float>(ramp) : 0.0f;
    for (int32_t j = 0; j < sourceChannels; ++j) {
        // Per device channel: the gain the tail is mixed at (0: none) and the
        // frame it starts from.
        float tail[kALMaxSpeakers] = {};
        int32_t from[kALMaxSpeakers] = {};
        bool sameStart = true;
        const float* src = in + j;
        for (int32_t k = 0; k < deviceChannels && k < kALMaxSpeakers; ++k) {
            const float map = sourceChannels == 1 ? 1.0f : StereoChannelGain(deviceChannels, j, k);
            float a = map * g0[k];
            const float b = map * g1[k];
            const float d = (b - a) * q;
            int32_t r = 0;
            if (std::fabs(d) > 1.1920929e-7f) {
                r = std::min(c, ramp);
                float* dst = out + k;
                for (int32_t f = 0; f < r; ++f) {
                    dst[f * deviceChannels] += a * src[f * sourceChannels];
                    a += d;
                }
                if (r == ramp) a = b;
            }
            // A gain of 0.001 or less mixes nothing more.
            tail[k] = std::fabs(a) > 0.001f ? a : 0.0f;
            from[k] = r;
            if (r != from[0]) sameStart = false;
        }
        if (sameStart && deviceChannels == 2) {
            // The usual case, a steady gain on both speakers: one pass.
            const float a0 = tail[0], a1 = tail[1];
            if (a0 == 0.0f || a1 == 0.0f) {
                const int32_t k = a0 != 0.0f ? 0 : 1;
                const float a = tail[k];
                if (a == 0.0f) continue;
                for (int32_t f = from[0]; f < c; ++f) out[2 * f + k] += a * src[f * sourceChannels];
                continue;
            }
            for (int32_t f = from[0]; f < c; ++f) {
                const float v = src[f * sourceChannels];
                out[2 * f] += a0 * v;
                out[2 * f + 1] += a1 * v;
            }
            continue;
        }
        for (int32_t k = 0; k < deviceChannels && k < kALMaxSpeakers; ++k) {
            const float a = tail[k];
            if (a == 0.0f) continue;
            float* dst = out + k;
            for (int32_t f = from[k]; f < c; ++f) dst[f * deviceChannels] += a * src[f * sourceChannels];
        }
    }
}

// Grows a scratch buffer to hold `floats` floats; it never shrinks.
void Grow(float*& buffer, uint64_t& bytes, uint64_t floats)
{
    const uint64_t needed = floats * sizeof(float);
    if (needed <= bytes) return;
    MemoryManager::Free(buffer);
    buffer = static_cast<float*>(MemoryManager::Alloc(needed, true));
    bytes = needed;
}

// Puts a source after the end of its current buffer back into its data: a
// loop wraps, a queue moves on (one more processed), else it stops.
void AdvanceQueue(ALsource* s, int64_t position)
{
    while (s->current != nullptr && position >= s->current->frameCount) {
        ALbuffer* b = s->current;
        const int32_t loopLength = b->frameCount - b->loopStart;
        if (s->looping && loopLength > 0) {
            position = b->loopStart + (position - b->frameCount) % loopLength;
        } else if (s->queueHead != nullptr) {
            ALbuffer* next = b->queueNext;
            ++s->buffersProcessed;
            position -= b->frameCount;
            --b->useCount;
            s->current = next;
            if (next != nullptr) {
                ++next->useCount;
            } else {
                position = 0;
                s->state = AL_STOPPED;
            }
        } else {
            // Played with AL_BUFFER, or a loop of no frames: it stops and
            // keeps its buffer, to be played again.
            position = 0;
            s->state = AL_STOPPED;
            break;
        }
    }
    s->samplePosition = static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX));
}

} // namespace

double AL_PanAngle(int32_t p)
{
    const double x = p;
    if (p < 128) return std::atan(x / (128 - x));
    if (p < 256) return kPi / 2 + std::atan((x - 128) / (256 - x));
    if (p < 384) return std::atan((x - 256) / (384 - x)) - kPi;
    return std::atan((x - 384) / (512 - x)) - kPi / 2;
}

int32_t AL_PanIndex(float re, float im)
{
    const float s = std::fabs(re) + std::fabs(im);
    int32_t p = s > 0.0f ? static_cast<int32_t>(128.0f * std::fabs(im) / s + 0.5f) : 0;
    if (re < 0.0f) p = 256 - p;
    if (im < 0.0f) p = 512 - p;
    return p % kALPanPositions;
}

void AL_InitChannelLayout(ALCdevice* device)
{
    const Layout* layout = LayoutOf(device->format);
    std::memset(device->panning, 0, sizeof device->panning);
    if (layout == nullptr) return;
    device->speakerCount = layout->count;
    for (int32_t i = 0; i < kALMaxSpeakers; ++i) device->speakers[i] = i < layout->count ? layout->speakers[i].channel : 0;
    const int32_t c = layout->panned;
    double a[kALMaxSpeakers];
    int32_t ch[kALMaxSpeakers];
    for (int32_t i = 0; i < c; ++i) {
        a[i] = layout->speakers[i].degrees * kPi / 180.0;
        ch[i] = layout->speakers[i].channel;
    }
    for (int32_t p = 0; p < kALPanPositions; ++p) {
        float* entry = device->panning[p];
        if (layout->count == 1) {
            entry[ch[0]] = 1.0f;
            continue;
        }
        double t = AL_PanAngle(p);
        int32_t s = 0;
        while (s < c - 1 && !(a[s] <= t && t < a[s + 1])) ++s;
        if (s < c - 1) {
            const double alpha = (kPi / 2) * (t - a[s]) / (a[s + 1] - a[s]);
            entry[ch[s]] = static_cast<float>(std::cos(alpha));
            entry[ch[s + 1]] = static_cast<float>(std::sin(alpha));
        } else {
            if (t < a[0]) t += 2 * kPi;
            const double alpha = (kPi / 2) * (t - a[c - 1]) / (2 * kPi + a[0] - a[c - 1]);
            entry[ch[c - 1]] = static_cast<float>(std::cos(alpha));
            entry[ch[0]] = static_cast<float>(std::sin(alpha));
        }
    }
}

void AL_CalcSourceParams(const ALsource* s, const ALCcontext* context, const ALCdevice* device, float gain,
                         float* params)
{
    float P[3] = {s->position[0], s->position[1], s->position[2]};
    float D[3] = {s->direction[0], s->direction[1], s->direction[2]};
    if (!s->relative) {
        float at[3] = {context->listenerAt[0], context->listenerAt[1], context->listenerAt[2]};
        float up[3] = {context->listenerUp[0], context->listenerUp[1], context->listenerUp[2]};
        Normalise(at);
        Normalise(up);
        float right[3];
        Cross(at, up, right);
        Normalise(right);
        const float w[3] = {P[0] - context->listenerPosition[0], P[1] - context->listenerPosition[1],
                            P[2] - context->listenerPosition[2]};
        P[0] = Dot(right, w);
        P[1] = Dot(up, w);
        P[2] = -Dot(at, w);
        const float d[3] = {D[0], D[1], D[2]};
        D[0] = Dot(right, d);
        D[1] = Dot(up, d);
        D[2] = -Dot(at, d);
    }
    const float dist = std::sqrt(Dot(P, P));
    float L[3] = {-P[0], -P[1], -P[2]};
    if (dist > 0.0f) {
        L[0] /= dist;
        L[1] /= dist;
        L[2] /= dist;
    }
    Normalise(D);
    const float A = Attenuation(s, dist);
    const float C = Cone(s, L, D);
    const float G = std::max(std::min(A * gain * C, s->maxGain), s->minGain) * context->listenerGain;
    const int32_t speakers = std::min(device->speakerCount, kALMaxSpeakers);
    for (int32_t i = 0; i < kALMaxSpeakers; ++i) params[i] = 0.0f;
    if (s->nonSpatial) {
        for (int32_t i = 0; i < speakers; ++i) params[i] = G;
        return;
    }
    float x = P[0], z = P[2];
    const float m = std::max(dist, s->referenceDistance);
    if (m > 0.0f) {
        x /= m;
        z /= m;
    }
    const int32_t pos = AL_PanIndex(-z, x);
    const float dirGain = std::sqrt(x * x + z * z);
    const float ambient = speakers > 0 ? 1.0f / std::sqrt(static_cast<float>(speakers)) : 0.0f;
    const float* table = device->panning[pos];
    for (int32_t i = 0; i < speakers; ++i)
        params[i] = (dirGain * table[device->speakers[i]] + ambient * (1.0f - dirGain)) * G;
}

int32_t AL_SourceStep(int32_t bufferFrequency, float pitch, int32_t deviceFrequency)
{
    if (deviceFrequency <= 0) return 0;
    const float step = static_cast<float>(bufferFrequency) * pitch / static_cast<float>(deviceFrequency) * 16384.0f;
    // A rate of 0 or less does not move the source backwards; a huge one is
    // held to the 32-bit step.
    if (!(step > 0.0f)) return 0;
    if (step >= 2147483647.0f) return 2147483647;
    return static_cast<int32_t>(step);
}

void AL_MixSources(ALCdevice* device, void* out, int32_t n)
{
    ALCcontext* context = AL_CurrentContext();
    if (context == nullptr || device == nullptr || out == nullptr || n <= 0) return;
    AudioLibraryState& a = g_AudioLibrary;
    // Lines for the console (channels and bytes of each source that cannot
    // be mixed), printed once the lock is let go.
    constexpr int32_t kMaxLines = 16;
    int32_t unmixable = 0;
    int32_t unmixableFormat[kMaxLines][2];
    {
        std::lock_guard<std::mutex> hold(context->lock);
        int32_t largest = 0;
        for (const ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
            if (s->state == AL_PLAYING && s->current != nullptr && (s->listenerMask & device->listenerMask) != 0)
                largest = std::max(largest, AL_FormatChannels(s->current->format));
        }
        const int32_t deviceChannels = AL_FormatChannels(device->format);
        const int32_t deviceBytes = AL_FormatBytes(device->format);
        // A float device's block is summed where it stands; any other is
        // summed in the scratch and converted into the block.
        float* block = static_cast<float*>(out);
        if (deviceBytes != 4) {
            Grow(a.mixBuffer, a.mixBytes, static_cast<uint64_t>(n) * static_cast<uint64_t>(deviceChannels));
            block = a.mixBuffer;
        }
        Grow(a.fetchBuffer, a.fetchBytes, static_cast<uint64_t>(n) * static_cast<uint64_t>(largest));
        if (deviceChannels > 0) std::memset(block, 0, static_cast<size_t>(n) * deviceChannels * sizeof(float));
        for (ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
            if (s->state != AL_PLAYING || s->current == nullptr || (s->listenerMask & device->listenerMask) == 0)
                continue;
            const ALbuffer* b = s->current;
            int32_t start = 0, m = n;
            s->framesMixed = 0;
            if (s->samplePosition == 0 && a.lastMixTime > 0) {
                // Played during a tick after the last mix: it starts as far
                // into this block as the tick came after it.
                const int64_t since = s->playTime - a.lastMixTime;
                const int64_t rate = b->frequency;
                if (since > 0 && rate > 0 && since < INT64_MAX / rate) {
                    const int64_t k = since * rate / 1000000;
                    if (k > 0 && k < n) {
                        start = static_cast<int32_t>(k);
                        m = n - start;
                        s->framesMixed = m;
                    }
                }
            }
            int32_t ramp = m;
            if (s->justStarted) {
                s->gain = s->targetGain;
                AL_CalcSourceParams(s, context, device, s->gain, s->params);
                s->justStarted = 0;
                ramp = 0;
            }
            float target[kALMaxSpeakers];
            AL_CalcSourceParams(s, context, device, s->targetGain, target);
            const int32_t channels = AL_FormatChannels(b->format);
            const FetchFunction fetch = FetchFor(channels, AL_FormatBytes(b->format));
            if (fetch == nullptr) {
                const int32_t line = std::min(unmixable++, kMaxLines - 1);
                unmixableFormat[line][0] = channels;
                unmixableFormat[line][1] = AL_FormatBytes(b->format);
            } else if (deviceChannels > 0) {
                const int32_t step = AL_SourceStep(b->frequency, s->pitch, device->frequency);
                float* mix = block + static_cast<int64_t>(start) * deviceChannels;
                float a0 = 0.0f, a1 = 0.0f;
                const bool finite = AL_FormatBytes(b->format) != 4;
                if (channels == 1 && deviceChannels == 2 &&
                    SteadyStereoGains(s->params, target, ramp, finite, &a0, &a1)) {
                    MixingFetchFor(AL_FormatBytes(b->format))(s, step, mix, m, a0, a1);
                } else {
                    const int32_t f = fetch(s, step, a.fetchBuffer, m, 0.0f, 0.0f);
                    MixChannels(channels, deviceChannels, mix, a.fetchBuffer, s->params, target, ramp, std::min(f, m));
                }
            }
            s->gain = s->targetGain;
            std::memcpy(s->params, target, sizeof target);
        }
        const size_t count = static_cast<size_t>(n) * static_cast<size_t>(deviceChannels);
        if (deviceBytes == 2) {
            auto* dst = static_cast<uint8_t*>(out);
            for (size_t i = 0; i < count; ++i) {
                float v = a.mixBuffer[i] * 32768.0f;
                if (!(v == v)) v = 0.0f;
                v = std::min(std::max(v, -32768.0f), 32767.0f);
                const int16_t sample = static_cast<int16_t>(v);
                std::memcpy(dst + i * 2, &sample, 2);
            }
        } else if (deviceBytes == 1) {
            // Unsigned 8-bit: silence is 128.
            auto* dst = static_cast<uint8_t*>(out);
            for (size_t i = 0; i < count; ++i) {
                float v = a.mixBuffer[i] * 128.0f;
                if (!(v == v)) v = 0.0f;
                v = std::min(std::max(v, -128.0f), 127.0f);
                dst[i] = static_cast<uint8_t>(static_cast<int32_t>(v) + 128);
            }
        }
        a.lastMixTime = Timing_Time();
    }
    for (int32_t i = 0; i < unmixable; ++i) {
        const int32_t* format = unmixableFormat[std::min(i, kMaxLines - 1)];
        DebugConsole->Output("no mixing function for %d source channels %d source bytes\n", format[0], format[1]);
    }
}

void AL_UpdateSourcesAfterMix(ALCdevice* device, int32_t n)
{
    ALCcontext* context = AL_CurrentContext();
    if (context == nullptr || device == nullptr) return;
    std::lock_guard<std::mutex> hold(context->lock);
    for (ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->current == nullptr) continue;
        const int64_t frames = s->framesMixed >= 1 ? s->framesMixed : n;
        const int64_t step = AL_SourceStep(s->current->frequency, s->pitch, device->frequency);
        // Up to 2^31 frames at a 31-bit step: 64 bits hold it.
        const int64_t t = frames * step + s->fraction;
        const int64_t position = static_cast<int64_t>(s->samplePosition) + (t >> kFractionBits);
        s->fraction = static_cast<int32_t>(t & kFractionMask);
        AdvanceQueue(s, position);
    }
}
