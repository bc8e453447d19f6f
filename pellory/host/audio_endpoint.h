#pragma once
// The render endpoint of the phone's sound session, over the audio output
// the host lent (platform/audio_out/): a buffer of one device period that
// the mixing thread fills (get a region, write it, release it) and the
// output's pull drains, counted as padding; each pull signals the
// buffer-ready event, on which the mixing thread waits for room.
//
// Threads: the mixing thread writes the region it got and releases it; the
// output's thread pulls. The queue, the padding and the event are under the
// endpoint's lock; the region handed out is the mixing thread's alone.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pellory/pellory.h"

class AudioEndpoint {
public:
    // A period of this many milliseconds.
    static constexpr int32_t kPeriodMs = 10;

    // Opens the output (stereo 32-bit float at 48000 Hz asked for) and sizes
    // the buffer to one period of the format obtained; false when the
    // output does not open or its format cannot be carried.
    bool Activate(AudioOutput& output);
    // The output's format as a WAVE block (extensible for float samples).
    const pellory::WaveFormat& MixFormat() const { return m_format; }
    uint32_t BufferFrames() const { return m_bufferFrames; }

    bool Start();
    void Stop();
    // Closes the output; nothing is pulled afterwards.
    void Release();

    uint32_t CurrentPadding();
    // A region of `frames` frames past the padding, or null when they do not
    // fit. Released by ReleaseBuffer (silent: written as silence).
    uint8_t* GetBuffer(uint32_t frames);
    void ReleaseBuffer(uint32_t frames, bool silent);

    // Waits for the buffer-ready event (auto-reset) at most `milliseconds`;
    // false when it was not signalled.
    bool WaitReady(uint32_t milliseconds);
    // Signals the event (a close wakes the mixing thread).
    void Signal();

private:
    static void Pull(void* user, void* out, int32_t frames);

    AudioOutput* m_output = nullptr;
    pellory::WaveFormat m_format;
    uint32_t m_frameBytes = 0;
    uint32_t m_bufferFrames = 0;
    bool m_unsigned8 = false;

    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_signalled = false;
    // The queued frames, a ring of the buffer's size, and the region the
    // mixing thread writes before it releases it into the ring.
    std::vector<uint8_t> m_queue;
    uint32_t m_queueRead = 0;
    uint32_t m_padding = 0;
    std::vector<uint8_t> m_region;
};
