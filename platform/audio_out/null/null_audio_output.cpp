// The output of a program without sound: nothing opens.

#include "platform/audio_out/audio_output.h"

namespace {

class NullAudioOutput final : public AudioOutput {
public:
    bool Open(const AudioOutputFormat&, AudioOutputFormat*, AudioOutputCallback, void*) override { return false; }
    bool Start() override { return false; }
    void Stop() override {}
    void Close() override {}
};

} // namespace

AudioOutput& AudioOutput_DefaultService()
{
    static NullAudioOutput output;
    return output;
}
