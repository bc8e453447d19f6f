/*
 * Moves mixed sound from a writing thread to the audio output through a ring of one period. The
 * writer takes a region with GetBuffer and fills it, ReleaseBuffer copies it behind the frames
 * already queued, and the output's callback, Pull, copies frames out and raises the flag that
 * WaitReady consumes. The lock covers the ring, its padding count and the flag, but not the
 * writing of the region. Activate must succeed before the buffer calls, because it gives the ring
 * its size.
 */
#include "pellory/host/audio_endpoint.h"

#include <algorithm>
#include <chrono>
#include <cstring>

bool AudioEndpoint::Activate(AudioOutput& output)
{
    AudioOutputFormat obtained;
    const AudioOutputFormat wanted{2, 48000, 32, true};
    if (!output.Open(wanted, &obtained, &AudioEndpoint::Pull, this)) return false;
    // The output may grant another format than the one asked for. Only whole-byte samples of 8,
    // 16, 24 or 32 bits pass, as blockAlign below counts whole bytes.
    const bool carried = obtained.channels > 0 && obtained.frequency > 0 && obtained.bitsPerSample >= 8 &&
                         obtained.bitsPerSample % 8 == 0 && obtained.bitsPerSample <= 32;
    if (!carried) {
        output.Close();
        return false;
    }
    m_output = &output;
    pellory::WaveFormat f;
    f.tag = obtained.isFloat ? pellory::kWaveFormatExtensible : pellory::kWaveFormatPcm;
    f.channels = static_cast<uint16_t>(obtained.channels);
    f.samplesPerSecond = static_cast<uint32_t>(obtained.frequency);
    f.bitsPerSample = static_cast<uint16_t>(obtained.bitsPerSample);
    // Stereo 32-bit gives 2 * 32 / 8 = 8 bytes a frame, and at 48000 Hz 384000 bytes a second.
    f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
    f.averageBytesPerSecond = f.blockAlign * f.samplesPerSecond;
    f.extraSize = obtained.isFloat ? 22 : 0;
    f.validBitsPerSample = f.bitsPerSample;
    f.floatSubFormat = obtained.isFloat;
    m_format = f;
    m_unsigned8 = !obtained.isFloat && obtained.bitsPerSample == 8;
    m_frameBytes = f.blockAlign;
    // 48000 Hz gives 480 frames. The minimum of 1 keeps the ring's modulo from dividing by zero at
    // rates below 100 Hz.
    m_bufferFrames = std::max<uint32_t>(1, f.samplesPerSecond * kPeriodMs / 1000);
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.assign(static_cast<size_t>(m_bufferFrames) * m_frameBytes, 0);
    m_region.assign(m_queue.size(), 0);
    m_queueRead = 0;
    m_padding = 0;
    m_signalled = false;
    return true;
}

bool AudioEndpoint::Start() { return m_output != nullptr && m_output->Start(); }

void AudioEndpoint::Stop()
{
    if (m_output != nullptr) m_output->Stop();
}

void AudioEndpoint::Release()
{
    if (m_output != nullptr) m_output->Close();
    m_output = nullptr;
}

uint32_t AudioEndpoint::CurrentPadding()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_padding;
}

uint8_t* AudioEndpoint::GetBuffer(uint32_t frames)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Padding never exceeds the buffer, so the subtraction cannot wrap: with 100 of 480 frames
    // queued, up to 380 fit.
    if (frames == 0 || frames > m_bufferFrames - m_padding) return nullptr;
    return m_region.data();
}

void AudioEndpoint::ReleaseBuffer(uint32_t frames, bool silent)
{
    std::lock_guard<std::mutex> hold(m_lock);
    frames = std::min(frames, m_bufferFrames - m_padding);
    // Unsigned 8-bit samples rest at the midpoint 0x80; the other formats rest at zero.
    if (silent) std::memset(m_region.data(), m_unsigned8 ? 0x80 : 0, static_cast<size_t>(frames) * m_frameBytes);
    // Into the ring after what is queued, in two pieces when it wraps.
    const uint32_t at = (m_queueRead + m_padding) % m_bufferFrames;
    // With 480 frames, read position 400 and padding 60, writing starts at 460: of 50 frames, 20
    // go there and 30 to the ring's start.
    const uint32_t first = std::min(frames, m_bufferFrames - at);
    std::memcpy(m_queue.data() + static_cast<size_t>(at) * m_frameBytes, m_region.data(),
                static_cast<size_t>(first) * m_frameBytes);
    if (frames > first)
        std::memcpy(m_queue.data(), m_region.data() + static_cast<size_t>(first) * m_frameBytes,
                    static_cast<size_t>(frames - first) * m_frameBytes);
    m_padding += frames;
}

bool AudioEndpoint::WaitReady(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The flag is tested before waiting, so a signal sent earlier is not lost; several signals
    // before one wait count as one.
    if (!m_ready.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_signalled; })) return false;
    m_signalled = false;
    return true;
}

void AudioEndpoint::Signal()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_signalled = true;
    }
    m_ready.notify_one();
}

void AudioEndpoint::Pull(void* user, void* out, int32_t frames)
{
    auto* self = static_cast<AudioEndpoint*>(user);
    {
        std::lock_guard<std::mutex> hold(self->m_lock);
        // What is queued goes out; the rest of the block stays the silence
        // the output handed in.
        uint32_t n = std::min(self->m_padding, frames > 0 ? static_cast<uint32_t>(frames) : 0u);
        auto* to = static_cast<uint8_t*>(out);
        const size_t fb = self->m_frameBytes;
        while (n > 0) {
            // Stops at the ring's end; the loop then goes on from frame 0, so it takes two passes
            // at most.
            const uint32_t piece = std::min(n, self->m_bufferFrames - self->m_queueRead);
            std::memcpy(to, self->m_queue.data() + self->m_queueRead * fb, piece * fb);
            to += piece * fb;
            self->m_queueRead = (self->m_queueRead + piece) % self->m_bufferFrames;
            self->m_padding -= piece;
            n -= piece;
        }
        // Set even when nothing was queued, so a writer that fell behind still wakes to refill.
        self->m_signalled = true;
    }
    self->m_ready.notify_one();
}
