#include "platform/audio_out/audio_output.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<AudioOutput*> g_output{nullptr};

} // namespace

AudioOutput& AudioOutput_Service()
{
    AudioOutput* output = g_output.load(std::memory_order_acquire);
    return output != nullptr ? *output : AudioOutput_DefaultService();
}

void AudioOutput_InstallService(AudioOutput* output) { g_output.store(output, std::memory_order_release); }
