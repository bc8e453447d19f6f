// Feeds arbitrary bytes to the audio engine's readers of sound data, in a
// running game whose audio group 1 holds a sound of each in-memory kind (an
// uncompressed sound, a compressed one and one decoded whole when prepared):
//
// Input: a selector byte, then the data.
//   selector even: the data is the file of audio group 1 in the bundle,
//     loaded as the game loads a group (its worker prepares the sounds, the
//     run loop's tick completes the load); each sound of the group is then
//     played, and the group unloaded again once silent.
//   selector odd: the data is a WAV file in memory, made into an audio-library
//     buffer as a sound's embedded file is, read back, played on a source
//     for a frame and deleted.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/audio_groups.h"
#include "runner/audio/library/al.h"
#include "runner/audio/library/audio_library.h"
#include "runner/foundation/memory_manager.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

// Sound 0 of group 0 keeps the game's own tone; sounds 1 to 3 of group 1
// are a WAV sound, a compressed one and one decoded whole; group 1's file
// holds the three embedded files they name.
const char* const kGame = "option flags 4\nobject o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
                          "audiogroup audiogroup_default\naudiogroup fuzzed\n"
                          "sound own audio 0\nsound plain group 1 audio 0\nsound packed kind 102 group 1 audio 1\n"
                          "sound whole kind 103 group 1 audio 2\n"
                          "audiofile wav 22050 1 16 64 440\n";

constexpr int kMaxFrames = 2000;

// Frames of the game until group 1 leaves the state.
void FramesWhile(int32_t state)
{
    for (int i = 0; i < kMaxFrames && AudioGroup_GetState(1) == state; ++i) fuzz_game::RunFrames(1);
    if (AudioGroup_GetState(1) == state) {
        std::fprintf(stderr, "audio group 1 stuck in state %d\n", state);
        abort();
    }
}

void GroupFile(const fuzz_game::Folders& folders, const uint8_t* data, size_t size)
{
    const std::string path = folders.bundle + "/audiogroup1.dat";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size)) abort();
    std::fclose(file);
    if (!AudioGroup_StartLoad(1)) return;
    FramesWhile(CAudioGroup::kLoading);
    for (int32_t sound = 1; sound <= 3; ++sound) Audio_PlaySimpleSound(sound, 1, 0);
    volatile float sink = Audio_GetLength(1) + Audio_GetLength(3);
    (void)sink;
    fuzz_game::RunFrames(1);
    if (!AudioGroup_Unload(1)) abort();
    FramesWhile(CAudioGroup::kUnloading);
}

void Wav(const uint8_t* data, size_t size)
{
    // A block of exactly the data's size, as an embedded file's bytes end
    // where the next file starts.
    auto* bytes = static_cast<uint8_t*>(MemoryManager::Alloc(size > 0 ? size : 1, false));
    if (size > 0) std::memcpy(bytes, data, size);
    const ALuint buffer = AL_BufferFromWAV(bytes, static_cast<int32_t>(size));
    alGetError();
    if (buffer != 0) {
        ALint frequency = 0, bits = 0, channels = 0, bufferSize = 0;
        alGetBufferi(buffer, AL_FREQUENCY, &frequency);
        alGetBufferi(buffer, AL_BITS, &bits);
        alGetBufferi(buffer, AL_CHANNELS, &channels);
        alGetBufferi(buffer, AL_SIZE, &bufferSize);
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcePlay(source);
        fuzz_game::RunFrames(1);
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
        alGetError();
    }
    MemoryManager::Free(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz_game::Folders folders = fuzz_game::Start("audio_data", kGame);
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) GroupFile(folders, data + 1, size - 1);
    else Wav(data + 1, size - 1);
    return 0;
}
