#include "platform/audio_out/sdl/sdl_audio_output.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::atomic<AudioOutputLogSink> g_logSink{nullptr};

// ALSA's last complaint, kept for the one line an open without a device
// gives (ALSA may speak from SDL's threads too).
std::mutex g_alsaMutex;
std::string g_alsaLast;

// ALSA's error handler: source file, line, function, error code, then a
// printf format and its arguments.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void AlsaMessage(const char*, int, const char*, int, const char* format, ...)
{
    if (format == nullptr) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_alsaMutex);
    g_alsaLast = text;
}

// The one line of an open that found no device.
void SayNoDevice(const char* sdlError)
{
    const AudioOutputLogSink sink = g_logSink.load();
    if (sink == nullptr) return;
    std::string reason = sdlError != nullptr ? sdlError : "";
    if (reason.empty()) {
        std::lock_guard<std::mutex> guard(g_alsaMutex);
        reason = g_alsaLast;
    }
    const std::string line = "No sound device was found" + (reason.empty() ? std::string() : " (" + reason + ")") +
                             ": the sound falls back to silence";
    sink(line.c_str());
}

// ALSA's handler must be in force before SDL loads the library: it is
// loaded here first, by the name SDL loads it by, and kept loaded, so that
// SDL gets this instance with the handler set. Where ALSA is not installed
// there is nothing to withhold.
void RouteAlsaMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) return;
        auto set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        if (set != nullptr) set(&AlsaMessage);
    });
}

// Frames SDL asks for at a time: about 21 ms at 48000 Hz.
constexpr Uint16 kBlockFrames = 1024;

class SdlAudioOutput final : public AudioOutput {
public:
    bool Open(const AudioOutputFormat& wanted, AudioOutputFormat* obtained, AudioOutputCallback callback,
              void* user) override
    {
        if (m_device != 0 || callback == nullptr) return false;
        SDL_AudioSpec want{};
        want.freq = wanted.frequency;
        want.channels = static_cast<Uint8>(wanted.channels);
        want.format = wanted.isFloat ? AUDIO_F32SYS : wanted.bitsPerSample == 16 ? AUDIO_S16SYS : AUDIO_U8;
        want.samples = kBlockFrames;
        want.callback = &SdlAudioOutput::Pull;
        want.userdata = this;
        RouteAlsaMessages();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SayNoDevice(SDL_GetError());
            return false;
        }
        m_callback = callback;
        m_user = user;
        SDL_AudioSpec have{};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            SayNoDevice(SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        m_silence = have.silence;
        m_format = have.format;
        m_channels = have.channels;
        if (obtained != nullptr) {
            obtained->channels = have.channels;
            obtained->frequency = have.freq;
            obtained->bitsPerSample = SDL_AUDIO_BITSIZE(have.format);
            obtained->isFloat = SDL_AUDIO_ISFLOAT(have.format);
        }
        return true;
    }

    bool Start() override
    {
        if (m_device == 0) return false;
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    // SDL runs the callback under the device's lock and tests the pause
    // switch under it, so once the switch is set no callback runs.
    void Stop() override
    {
        if (m_device != 0) SDL_PauseAudioDevice(m_device, 1);
    }

    void Close() override
    {
        if (m_device == 0) return;
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    static void SDLCALL Pull(void* self, Uint8* stream, int length)
    {
        auto* output = static_cast<SdlAudioOutput*>(self);
        std::memset(stream, output->m_silence, static_cast<size_t>(length));
        const int frameBytes = SDL_AUDIO_BITSIZE(output->m_format) / 8 * output->m_channels;
        if (frameBytes <= 0) return;
        output->m_callback(output->m_user, stream, length / frameBytes);
    }

    SDL_AudioDeviceID m_device = 0;
    AudioOutputCallback m_callback = nullptr;
    void* m_user = nullptr;
    Uint8 m_silence = 0;
    SDL_AudioFormat m_format = AUDIO_F32SYS;
    int m_channels = 2;
};

} // namespace

AudioOutput& AudioOutput_Sdl()
{
    static SdlAudioOutput output;
    return output;
}

void AudioOutput_SdlSetLogSink(AudioOutputLogSink sink)
{
    g_logSink.store(sink);
}
