#pragma once
// An output that keeps nothing running: the test that installs it pulls each
// block by hand, on its own thread, and reads back what the callback wrote.

#include <cstdint>
#include <vector>

#include "platform/audio_out/audio_output.h"

class MemoryAudioOutput final : public AudioOutput {
public:
    // What Open reports as obtained (whatever was asked), and whether Open
    // and Start fail.
    AudioOutputFormat obtained;
    bool failOpen = false;
    bool failStart = false;

    bool Open(const AudioOutputFormat& wanted, AudioOutputFormat* obtainedOut, AudioOutputCallback callback,
              void* user) override;
    bool Start() override;
    void Stop() override;
    void Close() override;

    // One block of `frames` frames in the obtained format: silence handed to
    // the callback, then what it wrote. Empty while the output is not open
    // and started (the callback is not called then).
    std::vector<uint8_t> Pull(int32_t frames);
    // Pulls one block of 32-bit floats (the obtained format must be float).
    std::vector<float> PullFloats(int32_t frames);
    // As PullFloats, but the block is handed in as negative zeros (silence
    // all the same), so that what the callback left alone shows: `written`
    // receives the frames before the trailing run of frames it did not
    // touch. A test tells by it a callback that had nothing ready yet from
    // one that played silence.
    std::vector<float> PullFloatsMarked(int32_t frames, int32_t* written);

    bool IsOpen() const { return m_open; }
    bool IsStarted() const { return m_started; }
    // The format last asked for, and the opens and closes seen.
    AudioOutputFormat wanted;
    int32_t opens = 0;
    int32_t closes = 0;

private:
    AudioOutputCallback m_callback = nullptr;
    void* m_user = nullptr;
    bool m_open = false;
    bool m_started = false;
};
