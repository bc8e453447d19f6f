/*
 * Plays one MP3 at a time through OpenAL, decoded whole by mpg123 on the engine's own thread.
 * SetSource leaves a path for that thread, which decodes it, fills the buffer and reports to the
 * player; the player then starts the music unless it was paused meanwhile. The same thread polls
 * for the music's end. Locks are taken in one order, the player's and then the engine's, so the
 * engine calls back only with its own lock free. The functions at the end offer one global player
 * as a table of music hooks.
 */
#include "pellory/host/media_player.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <mpg123.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "pellory/host/phone_audio.h"
#include "platform/shell/blocking_message.h"
#include "runner/audio/legacy_sound.h"

// The player is null before MusicStart and after MusicEnd, so the hooks that use it test for that
// first.
PhoneMusicState g_PhoneMusic;

namespace {

constexpr pellory::HRESULT kOutOfMemory = static_cast<pellory::HRESULT>(0x8007000Eu);
constexpr pellory::HRESULT kEngineFailed = static_cast<pellory::HRESULT>(0x80004005u);

// The phone build's HRESULT check: a failure goes to the blocking message,
// which the phone only logs.
void CheckResult(pellory::HRESULT result)
{
    if (!pellory::Failed(result)) return;
    char text[256];
    std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                  static_cast<unsigned>(result), "", 0, "");
    UWP_ShowBlockingMessage(text);
}

bool EndsWithMp3(const std::string& path)
{
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // Only ASCII capitals are lowered, so ".MP3" and ".Mp3" match too.
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".mp3";
}

} // namespace

// ---------------------------------------------------------------------------
// The engine

MediaEngine::MediaEngine(MediaEngineNotifyCallback* callback) : m_callback(callback)
{
    // Started in the body, once the members are initialised, because Run uses the lock and the
    // flags at once.
    m_thread = std::thread([this] { Run(); });
}

MediaEngine::~MediaEngine() { Shutdown(); }

void MediaEngine::Shutdown()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A second call, such as the destructor's after an explicit Shutdown, finds the thread
        // already joined and returns.
        if (m_stopping && !m_thread.joinable()) return;
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without the lock, which Run needs in order to see m_stopping. A decode under way is
    // finished first, so this can take a while.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> hold(m_lock);
    // The source goes before the buffer, since OpenAL refuses to delete a buffer that a source
    // still uses.
    if (m_source != 0) {
        alSourceStop(m_source);
        alDeleteSources(1, &m_source);
    }
    if (m_buffer != 0) alDeleteBuffers(1, &m_buffer);
    m_source = m_buffer = 0;
    m_started = false;
}

void MediaEngine::SetSource(const std::string& path)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Only the latest path is kept: a second call before the thread wakes replaces the first.
        m_pendingPath = path;
        m_loadPending = true;
        if (m_source != 0) alSourceStop(m_source);
        // Cleared together with the stop, so that Run does not take the stopped source for music
        // that reached its end.
        m_started = false;
    }
    m_wake.notify_all();
}

// The caller holds m_lock. Muting only sets the gain to zero; m_volume is kept for the return.
void MediaEngine::ApplyGain()
{
    if (m_source != 0) alSourcef(m_source, AL_GAIN, m_muted ? 0.0f : m_volume);
}

void MediaEngine::Play()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // There is no source until a first file has been decoded.
        if (m_source == 0) return;
        ApplyGain();
        alSourcei(m_source, AL_LOOPING, m_loop ? AL_TRUE : AL_FALSE);
        alSourcePlay(m_source);
        m_started = true;
    }
    // Sent after the lock is released: the player answers by calling SetMuted, SetLoop and
    // SetVolume, which each take it again.
    m_callback->OnMediaEngineEvent(kMediaEventPlay);
}

void MediaEngine::Pause()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_source != 0) alSourcePause(m_source);
    m_started = false;
}

void MediaEngine::SetVolume(float volume)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_volume = volume;
    ApplyGain();
}

void MediaEngine::SetLoop(bool loop)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_loop = loop;
    if (m_source != 0) alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void MediaEngine::SetMuted(bool muted)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_muted = muted;
    ApplyGain();
}

// Appends the whole file to samples as interleaved 16-bit values. An error part of the way fails
// the file, even if some sound was already decoded.
bool MediaEngine::Decode(const std::string& path, std::vector<int16_t>* samples, int32_t* channels, int64_t* rate)
{
    if (!EndsWithMp3(path)) return false;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    bool ok = mpg123_open(handle, path.c_str()) == MPG123_OK;
    long fileRate = 0;
    int fileChannels = 0, encoding = 0;
    ok = ok && mpg123_getformat(handle, &fileRate, &fileChannels, &encoding) == MPG123_OK;
    if (ok) {
        // One format for the whole file: 16-bit at the first frame's rate.
        mpg123_format_none(handle);
        ok = mpg123_format(handle, fileRate, fileChannels, MPG123_ENC_SIGNED_16) == MPG123_OK;
    }
    unsigned char block[16384];
    while (ok) {
        size_t done = 0;
        const int r = mpg123_read(handle, block, sizeof block, &done);
        const size_t old = samples->size();
        // done counts bytes: a full block of 16384 adds 8192 samples. They are appended before r
        // is examined, so data arriving with the final status is kept.
        samples->resize(old + done / 2);
        std::memcpy(samples->data() + old, block, (done / 2) * 2);
        if (r == MPG123_DONE) break;
        // A format notice is no failure; reading simply goes on.
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) ok = false;
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    *channels = fileChannels;
    *rate = fileRate;
    return ok && !samples->empty() && (fileChannels == 1 || fileChannels == 2);
}

void MediaEngine::Run()
{
    for (;;) {
        std::string path;
        bool load = false, ended = false;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // A new source or a shutdown wakes the thread at once; otherwise the 5 ms timeout sets
            // the pace of the end check below.
            m_wake.wait_for(hold, std::chrono::milliseconds(5), [this] { return m_stopping || m_loadPending; });
            if (m_stopping) return;
            if (m_loadPending) {
                load = true;
                path = m_pendingPath;
                m_loadPending = false;
            } else if (m_started && m_source != 0) {
                ALint state = AL_INITIAL;
                alGetSourcei(m_source, AL_SOURCE_STATE, &state);
                // A paused source has another state, and a looping one does not stop by itself, so
                // this means the music ran out.
                if (state == AL_STOPPED) {
                    m_started = false;
                    ended = true;
                }
            }
        }
        // Reported outside the lock, because the player's handler may be waiting on a thread that
        // holds the player's lock and wants this one.
        if (ended) m_callback->OnMediaEngineEvent(kMediaEventEnded);
        if (!load) continue;
        m_callback->OnMediaEngineEvent(kMediaEventLoadStart);
        std::vector<int16_t> samples;
        int32_t channels = 0;
        int64_t rate = 0;
        bool decoded = Decode(path, &samples, &channels, &rate);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // A newer source asked meanwhile replaces this one.
            if (m_loadPending || m_stopping) continue;
            // After a failed decode the previous buffer stays in place, but the player, not ready
            // since the load start event, will not play it.
            if (decoded) {
                if (m_source == 0) alGenSources(1, &m_source);
                if (m_source != 0) {
                    alSourceStop(m_source);
                    // Detaches the old buffer first; while attached it could not be deleted.
                    alSourcei(m_source, AL_BUFFER, 0);
                    if (m_buffer != 0) alDeleteBuffers(1, &m_buffer);
                    m_buffer = 0;
                    alGenBuffers(1, &m_buffer);
                    // The size is in bytes: one second of stereo at 44100 Hz is 88200 samples, or
                    // 176400 bytes.
                    alBufferData(m_buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                                 static_cast<ALsizei>(samples.size() * 2), static_cast<ALsizei>(rate));
                    alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
                    // Music is heard alike on both sides.
                    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
                    // OpenAL holds an error until it is read, so one check covers the calls above.
                    decoded = alGetError() == AL_NO_ERROR;
                } else {
                    decoded = false;
                }
            }
        }
        m_callback->OnMediaEngineEvent(decoded ? kMediaEventCanPlay : kMediaEventError);
    }
}

// ---------------------------------------------------------------------------
// The player

MediaEngineAudioPlayer::~MediaEngineAudioPlayer()
{
    // The engine's thread may be waiting for the lock: it is not held here.
    std::unique_ptr<MediaEngine> engine;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // An event still under way now finds no engine and starts nothing.
        engine = std::move(m_engine);
    }
    // Joins the thread while the player's members still exist, since its last callback may use
    // them.
    if (engine != nullptr) engine->Shutdown();
}

void MediaEngineAudioPlayer::Initialize()
{
    std::unique_ptr<MediaEngine> made;
    try {
        made = std::make_unique<MediaEngine>(this);
    } catch (...) {
        // The engine stays null after this, and the player's other calls then do nothing.
        CheckResult(kEngineFailed);
    }
    // Declared before the lock guard and so destroyed after it: the old engine's thread is joined
    // with the player's lock free. The other way round, a callback waiting for that lock would
    // never end.
    std::unique_ptr<MediaEngine> old;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    old = std::move(m_engine);
    m_engine = std::move(made);
    m_ready = false;
    m_volume = 1.0f;
    m_muted = false;
    m_loop = false;
}

void MediaEngineAudioPlayer::SetSource(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_engine == nullptr) return;
    try {
        m_engine->SetSource(path);
    } catch (const std::bad_alloc&) {
        // The source and the flags stay as they were.
        CheckResult(kOutOfMemory);
        return;
    }
    // State 0 lets the can-play event start the music by itself; 1 is started and 2 is paused.
    m_state = 0;
    // Counts as playing from here on, while the file is still being decoded.
    m_playing = true;
}

void MediaEngineAudioPlayer::SetSourceFromUTF8(const char* path) { SetSource(path != nullptr ? path : ""); }

void MediaEngineAudioPlayer::Play()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_engine == nullptr || !m_ready) return;
    bool blocked = false;
    // A failing host call plays nothing.
    if (pellory::Failed(PhoneAudio_QueryMusicBlocked(&blocked))) return;
    if (blocked) {
        // The host's block pauses music that was started; a source not yet started keeps its
        // state.
        if (m_state == 1) Pause();
        return;
    }
    m_engine->Play();
    m_state = 1;
}

void MediaEngineAudioPlayer::Pause()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_engine == nullptr) return;
    if (m_ready) m_engine->Pause();
    // Set even while loading, so that the can-play event does not start music paused in the
    // meantime.
    m_state = 2;
    m_playing = false;
}

void MediaEngineAudioPlayer::SetVolume(float volume)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_engine == nullptr) return;
    m_engine->SetVolume(volume);
    // Kept here as well, so that the play event can apply it again.
    m_volume = volume;
}

void MediaEngineAudioPlayer::SetLoop(bool loop)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_engine == nullptr) return;
    m_engine->SetLoop(loop);
    m_loop = loop;
}

void MediaEngineAudioPlayer::SetMuted(bool muted)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_engine == nullptr) return;
    m_engine->SetMuted(muted);
    m_muted = muted;
}

bool MediaEngineAudioPlayer::IsPlaying()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_playing;
}

// Runs on the engine's thread, or inside Play on the caller's thread with the lock already held,
// which is why the lock is recursive.
void MediaEngineAudioPlayer::OnMediaEngineEvent(uint32_t event)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    switch (event) {
    case kMediaEventLoadStart:
        m_ready = false;
        break;
    case kMediaEventError:
        // Nothing is reported; a source that cannot play is not playing
        // (it would otherwise count as playing for ever).
        m_playing = false;
        break;
    case kMediaEventPlay:
        if (m_engine != nullptr) {
            m_engine->SetMuted(m_muted);
            m_engine->SetLoop(m_loop);
            m_engine->SetVolume(m_volume);
        }
        break;
    case kMediaEventCanPlay:
        // Must come before Play, which returns at once while this is false.
        m_ready = true;
        if (m_state != 2) Play();
        break;
    case kMediaEventEnded:
        // Looping music goes on counting as playing.
        if (!m_loop) m_playing = false;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The legacy music calls

namespace {

void MusicStart()
{
    // A repeated start keeps the existing player and its music.
    if (g_PhoneMusic.player != nullptr) return;
    g_PhoneMusic.player = std::make_unique<MediaEngineAudioPlayer>();
    g_PhoneMusic.player->Initialize();
}

void MusicPlay(const char* path, bool loop)
{
    MediaEngineAudioPlayer* player = g_PhoneMusic.player.get();
    if (player == nullptr) return;
    // The pause leaves state 2, which SetSource resets to 0, so the new music still starts by
    // itself.
    if (player->IsPlaying()) player->Pause();
    player->SetSourceFromUTF8(path);
    player->SetLoop(loop);
}

void MusicStop()
{
    MediaEngineAudioPlayer* player = g_PhoneMusic.player.get();
    if (player != nullptr && player->IsPlaying()) player->Pause();
}

bool MusicPlaying() { return g_PhoneMusic.player != nullptr && g_PhoneMusic.player->IsPlaying(); }

void MusicVolume(float volume)
{
    // A volume set before MusicStart is dropped; a new player begins at 1.0.
    if (g_PhoneMusic.player != nullptr) g_PhoneMusic.player->SetVolume(volume);
}

// Destroying the player joins the engine's thread, so this may wait for a decode to finish.
void MusicEnd() { g_PhoneMusic.player.reset(); }

} // namespace

void PhoneMusic_Install()
{
    // Static, because its address is handed on and must stay valid after this function returns.
    static const LegacyMusicHooks hooks{&MusicStart, &MusicPlay, &MusicStop, &MusicPlaying, &MusicVolume, &MusicEnd};
    SoundHardware_InstallMusicHooks(&hooks);
}
