#pragma once
// The phone's music: a small media engine that loads one file at a time on
// a thread of its own, decodes MP3 with libmpg123, plays it through one
// OpenAL source on the runner's (loopback) context and reports what happens
// as media-engine events from its thread; and the player over it, which the
// legacy sound back end's music calls drive (LegacyMusicHooks). A file the
// engine cannot decode (MIDI among them) ends with event 5.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Media-engine events.
constexpr uint32_t kMediaEventLoadStart = 1;
constexpr uint32_t kMediaEventError = 5;
constexpr uint32_t kMediaEventPlay = 8;
constexpr uint32_t kMediaEventCanPlay = 14;
constexpr uint32_t kMediaEventEnded = 19;

class MediaEngineNotifyCallback {
public:
    virtual void OnMediaEngineEvent(uint32_t event) = 0;

protected:
    ~MediaEngineNotifyCallback() = default;
};

class MediaEngine {
public:
    // Events go to `callback` from the engine's thread, never under the
    // engine's lock.
    explicit MediaEngine(MediaEngineNotifyCallback* callback);
    ~MediaEngine();
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

    // Loads the file (event 1, then 14, or 5 when it does not decode); what
    // played stops.
    void SetSource(const std::string& path);
    void Play();
    void Pause();
    void SetVolume(float volume);
    void SetLoop(bool loop);
    void SetMuted(bool muted);
    // Stops the thread and frees the source.
    void Shutdown();

private:
    void Run();
    void ApplyGain();
    // Decodes an MP3 file into 16-bit frames; false when it does not.
    static bool Decode(const std::string& path, std::vector<int16_t>* samples, int32_t* channels, int64_t* rate);

    MediaEngineNotifyCallback* m_callback;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stopping = false;
    bool m_loadPending = false;
    std::string m_pendingPath;
    // The source and its buffer (OpenAL names), 0 until a file loaded.
    uint32_t m_source = 0;
    uint32_t m_buffer = 0;
    bool m_started = false;  // played and neither paused nor ended
    bool m_loop = false;
    bool m_muted = false;
    float m_volume = 1.0f;
};

// The player the legacy music calls drive. Its operations and the engine's
// events run on two threads: a lock held around each keeps the flags, the
// state and the kept values whole.
class MediaEngineAudioPlayer final : public MediaEngineNotifyCallback {
public:
    MediaEngineAudioPlayer() = default;
    ~MediaEngineAudioPlayer();

    void Initialize();
    void SetSource(const std::string& path);
    void SetSourceFromUTF8(const char* path);
    void Play();
    void Pause();
    void SetVolume(float volume);
    void SetLoop(bool loop);
    void SetMuted(bool muted);
    bool IsPlaying();
    void OnMediaEngineEvent(uint32_t event) override;

private:
    std::recursive_mutex m_lock;
    std::unique_ptr<MediaEngine> m_engine;
    bool m_playing = false;
    bool m_ready = false;
    int32_t m_state = 0;  // 0 new source, 1 playing, 2 paused
    bool m_muted = false;
    bool m_loop = false;
    float m_volume = 1.0f;
};

// The process's one player (null: none), on the host side.
struct PhoneMusicState {
    std::unique_ptr<MediaEngineAudioPlayer> player;
    void Reset() { player.reset(); }
};
extern PhoneMusicState g_PhoneMusic;

// Puts the phone's music player behind the legacy music calls.
void PhoneMusic_Install();
