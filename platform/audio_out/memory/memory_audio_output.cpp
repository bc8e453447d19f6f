/*
 * Stands in for an audio device driven by hand: Open stores the callback, Start lets pulls
 * through, and each pull runs the callback on the caller's thread and returns the block. Stop
 * keeps the callback for another Start, while Close forgets it.
 */
#include "platform/audio_out/memory/memory_audio_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool MemoryAudioOutput::Open(const AudioOutputFormat& asked, AudioOutputFormat* obtainedOut,
                             AudioOutputCallback callback, void* user)
{
    // Recorded before the checks, so a refused Open still shows what was asked.
    wanted = asked;
    if (failOpen || m_open || callback == nullptr) return false;
    m_callback = callback;
    m_user = user;
    m_open = true;
    m_started = false;
    ++opens;
    if (obtainedOut != nullptr) *obtainedOut = obtained;
    return true;
}

bool MemoryAudioOutput::Start()
{
    if (!m_open || failStart) return false;
    m_started = true;
    return true;
}

void MemoryAudioOutput::Stop() { m_started = false; }

void MemoryAudioOutput::Close()
{
    if (!m_open) return;
    m_started = false;
    m_open = false;
    m_callback = nullptr;
    m_user = nullptr;
    ++closes;
}

std::vector<uint8_t> MemoryAudioOutput::Pull(int32_t frames)
{
    if (!m_open || !m_started || frames <= 0 || obtained.channels <= 0 || obtained.bitsPerSample <= 0) return {};
    // Two channels of 32 bits give 2 * 4 = 8 bytes a frame.
    const size_t frameBytes = static_cast<size_t>(obtained.channels) * static_cast<size_t>(obtained.bitsPerSample / 8);
    // Unsigned 8-bit samples rest at the midpoint 0x80, the other formats at zero.
    std::vector<uint8_t> block(frameBytes * static_cast<size_t>(frames),
                               !obtained.isFloat && obtained.bitsPerSample == 8 ? 0x80 : 0);
    m_callback(m_user, block.data(), frames);
    return block;
}

std::vector<float> MemoryAudioOutput::PullFloats(int32_t frames)
{
    const std::vector<uint8_t> bytes = Pull(frames);
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<float> MemoryAudioOutput::PullFloatsMarked(int32_t frames, int32_t* written)
{
    *written = 0;
    if (!m_open || !m_started || frames <= 0 || !obtained.isFloat || obtained.bitsPerSample != 32 ||
        obtained.channels <= 0)
        return {};
    const size_t channels = static_cast<size_t>(obtained.channels);
    std::vector<float> samples(channels * static_cast<size_t>(frames), -0.0f);
    m_callback(m_user, samples.data(), frames);
    int32_t n = frames;
    // -0.0f compares equal to 0.0f, so only the sign bit tells an untouched sample from written
    // silence.
    const auto untouched = [](float v) { return v == 0.0f && std::signbit(v); };
    // Scans back from the end: of 4 frames with the first 2 written, n goes 4, 3, 2. An untouched
    // frame before a written one still counts.
    while (n > 0) {
        const float* frame = samples.data() + static_cast<size_t>(n - 1) * channels;
        if (!std::all_of(frame, frame + channels, untouched)) break;
        --n;
    }
    *written = n;
    return samples;
}
