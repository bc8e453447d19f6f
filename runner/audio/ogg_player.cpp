// The Ogg player's streaming: four threads each decode the Ogg voices of a
// quarter of the engine's sources, 16 KB at a time, into two buffers that
// alternate on the voice's source. The engine only posts commands under a
// thread's lock; the thread does every decode and every queue operation.

#include "runner/audio/ogg_player.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/threads/performance_clock.h"
#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/ogg_channel.h"
#include "runner/audio/ogg_sync.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/exit_hook.h"
#include "runner/foundation/timing.h"

OggPlayerState g_OggPlayer;

// ---------------------------------------------------------------------------
// Workers and channels

void OggWorker::AddError(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(lock);
    const int32_t room = static_cast<int32_t>(sizeof errorText) - 1 - errorLength;
    const int32_t n = std::min(room, static_cast<int32_t>(std::strlen(line)));
    if (n > 0) {
        std::memcpy(errorText + errorLength, line, static_cast<size_t>(n));
        errorLength += n;
        errorText[errorLength] = '\0';
    }
    errorPending = true;
}

void OggWorker::PrintError(int32_t index)
{
    std::string text;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!errorPending) return;
        text.assign(errorText, static_cast<size_t>(errorLength));
        errorLength = 0;
        errorText[0] = '\0';
        errorPending = false;
    }
    DebugConsole->Output("(%d): ", index);
    DebugConsole->Output("%s", text.c_str());
}

bool OggWorker::WaitEnd()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_OggPlayer.stopWaitMs);
    while (thread.m_running.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= until) {
            std::lock_guard<std::mutex> hold(lock);
            // It may have ended after all while the lock was taken.
            if (!thread.m_running.load(std::memory_order_acquire)) return true;
            abandoned = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

int32_t Ogg_Milliseconds(float seconds)
{
    const float ms = seconds * 1000.0f;
    if (!(ms > 0.0f)) return 0;
    if (ms >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(ms);
}

namespace {

void ReportLibraryError(const char* where)
{
    const ALenum code = alGetError();
    if (code != AL_NO_ERROR) DebugConsole->Output("OpenAL error: %d (%s)\n", code, where);
}

void UnqueueAll(ALuint source)
{
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
    }
}

ALint SourceState(ALuint source)
{
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

} // namespace

bool SOggChannel::Init(ALuint sourceName, int32_t voiceIndex, OggWorker* worker, bool makeBuffers)
{
    owner = worker;
    source = sourceName;
    voice = voiceIndex;
    if (makeBuffers) {
        ReportLibraryError("SOggChannel before alGenBuffers");
        alGenBuffers(2, buffers);
        ReportLibraryError("SOggChannel alGenBuffers");
        buffersMade = true;
    }
    samples = static_cast<uint8_t*>(std::malloc(2 * kOggHalfBytes));
    return samples != nullptr;
}

void SOggChannel::Free()
{
    if (buffersMade) alDeleteBuffers(2, buffers);
    buffersMade = false;
    std::free(samples);
    samples = nullptr;
    Close();
}

bool SOggChannel::Open()
{
    CSoundAsset* a = asset;
    if (a == nullptr) return false;
    int result;
    if (a->streamed) {
        FILE* file = LoadSave_fopenUTF8(a->resolvedPath.c_str(), "rb");
        if (file == nullptr) {
            owner->AddError("Could not open Ogg file %s\n", a->resolvedPath.c_str());
            return false;
        }
        result = OggDecoder_OpenFile(&decoder, file);
        if (result != 0) {
            // The decoder takes the file only when it opens.
            std::fclose(file);
            owner->AddError("ov_open error %d\n", result);
            return false;
        }
    } else {
        reader = OggMemoryReader{a->compressedData, a->compressedLength, 0};
        result = Ogg_OpenMemory(&reader, &decoder);
        if (result != 0) {
            owner->AddError("ov_open_callbacks error %d\n", result);
            return false;
        }
    }
    decoderOpen = true;
    if (!OggDecoder_Info(decoder, -1, &info)) info = OggStreamInfo{};
    return true;
}

void SOggChannel::Close()
{
    if (decoderOpen) OggDecoder_Clear(&decoder);
    decoderOpen = false;
    info = OggStreamInfo{};
    mode = kOggIdle;
    refills = 0;
}

int32_t SOggChannel::Decode(bool loop, uint8_t** halfOut)
{
    uint8_t* half = samples + static_cast<size_t>(nextHalf) * kOggHalfBytes;
    *halfOut = half;
    nextHalf ^= 1;
    const int32_t out = OutChannels();
    const int32_t frameBytes = 2 * out;
    int32_t count = 0;
    // Set by a wrap to the start, cleared by the first bytes after it: a
    // second end with nothing between means the stream holds no audio.
    bool emptySinceWrap = false;
    while (count < kOggHalfBytes) {
        OggStreamInfo now;
        const int32_t linkChannels = OggDecoder_Info(decoder, -1, &now) && now.channels > 0 ? now.channels : out;
        int link = 0;
        long got;
        const int32_t room = (kOggHalfBytes - count) / frameBytes * frameBytes;
        if (room <= 0) break;
        if (linkChannels == out) {
            got = OggDecoder_Read(decoder, reinterpret_cast<char*>(half + count), room, &link);
        } else {
            // A wider (or narrower) link than the halves: decode its frames
            // apart and mix them down, never past the half.
            const size_t frames = static_cast<size_t>(room / frameBytes);
            scratch.resize(frames * static_cast<size_t>(linkChannels));
            got = OggDecoder_Read(decoder, reinterpret_cast<char*>(scratch.data()),
                          static_cast<int>(scratch.size() * 2), &link);
            if (got > 0) {
                OggStreamInfo read;
                const int32_t from =
                    OggDecoder_Info(decoder, link, &read) && read.channels > 0 ? read.channels : linkChannels;
                const size_t have = std::min(frames, static_cast<size_t>(got) / (2 * static_cast<size_t>(from)));
                Ogg_Downmix(scratch.data(), from, reinterpret_cast<int16_t*>(half + count), out, have);
                got = static_cast<long>(have) * frameBytes;
            }
        }
        if (got < 0) {
            owner->AddError("ov_read error: %d\n", static_cast<int>(got));
            return 0;
        }
        if (got == 0) {
            if (!loop || emptySinceWrap) break;
            emptySinceWrap = true;
            const int seek = OggDecoder_RawSeek(decoder, 0);
            if (seek != 0) {
                owner->AddError("ov_raw_seek error %d\n", seek);
                break;
            }
            continue;
        }
        emptySinceWrap = false;
        count += static_cast<int32_t>(got);
    }
    return count;
}

int32_t SOggChannel::Fill(ALuint buffer, bool loop)
{
    uint8_t* half = nullptr;
    const int32_t count = Decode(loop, &half);
    if (count > 0) alBufferData(buffer, OutChannels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, half, count, Rate());
    return count;
}

void SOggChannel::ClearBusy()
{
    std::lock_guard<std::mutex> hold(owner->lock);
    if ((command & kOggPlay) == 0) busy = false;
}

void SOggChannel::Start(bool loop, int32_t startMs, bool paused)
{
    if (!Open()) return;
    mode = loop ? kOggLooping : kOggOnce;
    refills = 0;
    alSourcei(source, AL_BUFFER, 0);
    ALenum code = alGetError();
    if (code != AL_NO_ERROR) owner->AddError("AL Error %x detaching buffer", code);
    alSourcei(source, AL_LOOPING, 0);
    code = alGetError();
    if (code != AL_NO_ERROR) owner->AddError("AL Error %x set looping to false", code);
    // A start the stream does not reach plays it from its beginning.
    if (startMs > 0 && OggDecoder_TimeSeekMs(decoder, startMs) != 0) startMs = 0;
    startSeconds = static_cast<float>(startMs) / 1000.0f;
    nextHalf = 0;
    if (Fill(buffers[0], loop) == 0) {
        Stop();
        ClearBusy();
        return;
    }
    const int32_t queued = Fill(buffers[1], loop) > 0 ? 2 : 1;
    alSourceQueueBuffers(source, queued, buffers);
    alListenerMask(static_cast<ALuint>(listenerMask));
    alSourcePlay(source);
    if (paused) alSourcePause(source);
}

void SOggChannel::Update(bool loop)
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint b = 0;
        {
            std::lock_guard<std::mutex> hold(owner->lock);
            alSourceUnqueueBuffers(source, 1, &b);
            ++refills;
        }
        if (mode == kOggDraining) continue;
        if (Fill(b, loop) == 0) mode = kOggDraining;
        else alSourceQueueBuffers(source, 1, &b);
    }
    if (SourceState(source) == AL_STOPPED) {
        if (mode != kOggDraining) {
            // The thread was late and the queue ran dry: the gap is silent.
            alSourcePlay(source);
        } else {
            Stop();
            ClearBusy();
        }
    }
}

void SOggChannel::Seek(int32_t ms)
{
    if (mode == kOggIdle) return;
    // A place the stream does not reach (past its end) is refused: the play
    // goes on from where it is, and its position stays true.
    if (OggDecoder_TimeSeekMs(decoder, ms) != 0) return;
    const ALint was = SourceState(source);
    {
        std::lock_guard<std::mutex> hold(owner->lock);
        alSourceStop(source);
        UnqueueAll(source);
        refills = 0;
        startSeconds = static_cast<float>(ms) / 1000.0f;
    }
    // A stream that was draining has data again after a seek back.
    if (mode == kOggDraining) mode = kOggOnce;
    nextHalf = 0;
    const bool loop = mode == kOggLooping;
    if (Fill(buffers[0], loop) == 0) {
        Stop();
        ClearBusy();
        return;
    }
    const int32_t queued = Fill(buffers[1], loop) > 0 ? 2 : 1;
    alSourceQueueBuffers(source, queued, buffers);
    alSourcePlay(source);
    alSourcef(source, AL_SAMPLE_OFFSET, 0);
    if (was == AL_PAUSED) alSourcePause(source);
}

void SOggChannel::Stop()
{
    if (mode == kOggIdle) return;
    alSourceStop(source);
    UnqueueAll(source);
    Close();
}

// ---------------------------------------------------------------------------
// Streaming threads

namespace {

// One pass over the thread's channels; false once the stop byte is set.
bool StreamPass(COggStreamThread& t)
{
    const size_t n = t.channels.size();
    {
        std::lock_guard<std::mutex> hold(t.lock);
        if (t.stop) return false;
        for (size_t i = 0; i < n; ++i) {
            SOggChannel& c = t.channels[i];
            t.snapshot[i] = c.command;
            c.command = 0;
            if ((t.snapshot[i] & kOggPlay) != 0) {
                c.asset = c.pendingAsset;
                c.pendingAsset = nullptr;
            }
            c.positionMs = Ogg_Milliseconds(c.requestedPosition);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        SOggChannel& c = t.channels[i];
        const uint8_t command = t.snapshot[i];
        if (command == 0 && c.mode == kOggIdle) continue;
        if ((command & kOggPlay) != 0 || command == kOggStop) {
            if (c.mode != kOggIdle) {
                c.Stop();
                if (command == kOggStop) c.ClearBusy();
            } else if (command == kOggStop) {
                // A stop that replaced a posted play: nothing starts, and
                // the voice is free again.
                c.ClearBusy();
            }
            if ((command & kOggPlay) != 0)
                c.Start((command & kOggLoop) != 0, (command & kOggSeek) != 0 ? c.positionMs : 0,
                        (command & kOggPaused) != 0);
        } else if ((command & kOggSeek) != 0) {
            c.Seek(c.positionMs);
        }
        if (c.mode != kOggIdle) c.Update(c.mode == kOggLooping);
    }
    return true;
}

int OggStreamThread_Run(CThread* thread)
{
    auto* t = static_cast<COggStreamThread*>(thread->m_argument);
    for (;;) {
        const int64_t started = Timing_Time();
        if (!StreamPass(*t)) break;
        const int64_t tookMs = (Timing_Time() - started) / 1000;
        if (16 - tookMs > 0) PerformanceClock_Service().WaitTimeout(static_cast<uint32_t>(16 - tookMs));
    }
    // The library's context lock inside the thread's lock: the order every
    // caller keeps.
    std::lock_guard<std::mutex> hold(t->lock);
    if (t->abandoned) return 0;
    for (SOggChannel& c : t->channels) {
        c.Stop();
        c.busy = false;
    }
    return 0;
}

void FreeThread(COggStreamThread& t)
{
    for (SOggChannel& c : t.channels) c.Free();
    t.channels.clear();
    t.snapshot.clear();
    t.active = false;
}

// Starts thread t on first use; false when it cannot run.
bool EnsureActive(int32_t index)
{
    auto& p = g_OggPlayer;
    if (index < 0 || index >= static_cast<int32_t>(p.threads.size())) return false;
    COggStreamThread& t = *p.threads[static_cast<size_t>(index)];
    if (t.active) return true;
    const int32_t count = p.ChannelsPerThread();
    if (count <= 0 || index + p.threadCount * (count - 1) >= p.sourceCount) return false;
    const auto& sources = g_AudioEngine.sources;
    t.channels = std::vector<SOggChannel>(static_cast<size_t>(count));
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = index + i * p.threadCount;
        const ALuint source = static_cast<size_t>(v) < sources.size() ? sources[static_cast<size_t>(v)] : 0;
        ok = t.channels[static_cast<size_t>(i)].Init(source, v, &t, true) && ok;
    }
    t.snapshot.assign(static_cast<size_t>(count), 0);
    t.stop = false;
    t.firstVoice = index;
    t.thread.m_function = &OggStreamThread_Run;
    t.thread.m_argument = &t;
    if (!ok || !Thread_Start(&t.thread, WorkItemPriority::High)) {
        FreeThread(t);
        return false;
    }
    t.active = true;
    return true;
}

// The channel of voice v, or null (no thread, or a voice past the
// channels of a pool that is not a multiple of four).
SOggChannel* ChannelOf(int32_t voice, COggStreamThread** thread, bool start)
{
    auto& p = g_OggPlayer;
    if (voice < 0 || p.threadCount <= 0) return nullptr;
    const int32_t t = voice % p.threadCount;
    const int32_t slot = voice / p.threadCount;
    if (slot >= p.ChannelsPerThread() || t >= static_cast<int32_t>(p.threads.size())) return nullptr;
    if (start ? !EnsureActive(t) : !p.threads[static_cast<size_t>(t)]->active) return nullptr;
    *thread = p.threads[static_cast<size_t>(t)].get();
    return &(*thread)->channels[static_cast<size_t>(slot)];
}

// Whether a streaming channel still plays the asset (its busy byte up with
// the asset posted or open), or a sync group holds it: either may still read
// the record.
bool AssetInUse(const CSoundAsset* a)
{
    auto& p = g_OggPlayer;
    for (auto& t : p.threads) {
        if (!t->active) continue;
        std::lock_guard<std::mutex> hold(t->lock);
        for (const SOggChannel& c : t->channels)
            if (c.busy && (c.asset == a || c.pendingAsset == a)) return true;
    }
    for (auto& g : p.groups) {
        if (g == nullptr) continue;
        std::lock_guard<std::mutex> hold(g->lock);
        for (const SOggChannel& c : g->channels)
            if (c.asset == a || c.pendingAsset == a) return true;
    }
    return false;
}

// Stops every streaming thread and frees the ones that ended. One that did
// not end in time is left to the process, record and all: it may still read
// them.
void StopThreads()
{
    auto& threads = g_OggPlayer.threads;
    for (auto& t : threads) {
        if (!t->active) continue;
        std::lock_guard<std::mutex> hold(t->lock);
        t->stop = true;
    }
    for (auto& t : threads) {
        if (!t->active) continue;
        if (t->WaitEnd()) {
            FreeThread(*t);
            continue;
        }
        DebugConsole->Output("Ogg streaming thread %d did not stop in time: left running\n", t->firstVoice);
        (void)t.release();
    }
    threads.clear();
}

} // namespace

// ---------------------------------------------------------------------------
// The engine's calls

void OggPlayerState::Reset()
{
    COggAudio::Shutdown();
    *this = OggPlayerState{};
}

void COggAudio::Init(int32_t sourceCount)
{
    // A process that ends with a game loaded (the fuzzers' exit, a fatal
    // error) stops the threads before the records they read are destroyed.
    // Registered after the audio device's own exit handler, it runs first.
    static const ExitHook hook{[] { COggAudio::Shutdown(); }};
    auto& p = g_OggPlayer;
    StopThreads();
    p.threadCount = OggPlayerState::kThreads;
    p.sourceCount = sourceCount;
    p.channelTotal = std::max(0, sourceCount / p.threadCount) * p.threadCount;
    for (int32_t i = 0; i < p.threadCount; ++i) p.threads.push_back(std::make_unique<COggStreamThread>());
}

int32_t COggAudio::PlaySound(int32_t voice, CSoundAsset* asset, bool loop, float startSeconds, int32_t listenerMask,
                             int32_t syncGroup)
{
    if (asset == nullptr) return -1;
    if (asset->streamed && asset->resolvedPath.empty()) {
        DebugConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n", Audio_AssetName(asset));
        return -1;
    }
    if (syncGroup != -1) return OggSync_AddSound(syncGroup, asset, loop, startSeconds, listenerMask);
    COggStreamThread* t = nullptr;
    SOggChannel* c = ChannelOf(voice, &t, true);
    if (c == nullptr) return -1;
    std::lock_guard<std::mutex> hold(t->lock);
    c->listenerMask = listenerMask;
    c->command = loop ? (kOggPlay | kOggLoop) : kOggPlay;
    if (startSeconds > 0.0f) {
        c->command |= kOggSeek;
        c->requestedPosition = startSeconds;
    } else {
        c->requestedPosition = 0.0f;
    }
    c->pendingAsset = asset;
    c->busy = true;
    c->refills = 0;
    c->startSeconds = std::max(0.0f, startSeconds);
    return voice / g_OggPlayer.threadCount;
}

void COggAudio::StopSound(int32_t voice)
{
    COggStreamThread* t = nullptr;
    SOggChannel* c = ChannelOf(voice, &t, true);
    if (c == nullptr) return;
    std::lock_guard<std::mutex> hold(t->lock);
    c->command = kOggStop;
}

void COggAudio::PauseSound(int32_t voice)
{
    COggStreamThread* t = nullptr;
    SOggChannel* c = ChannelOf(voice, &t, false);
    if (c == nullptr) return;
    const ALint state = SourceState(c->source);
    if (state == AL_PLAYING) {
        alSourcePause(c->source);
    } else if (state != AL_PAUSED) {
        std::lock_guard<std::mutex> hold(t->lock);
        if ((c->command & kOggPlay) != 0) c->command |= kOggPaused;
    }
}

void COggAudio::ResumeSound(int32_t voice)
{
    COggStreamThread* t = nullptr;
    SOggChannel* c = ChannelOf(voice, &t, false);
    if (c == nullptr) return;
    const ALint state = SourceState(c->source);
    if (state == AL_PAUSED) {
        alSourcePlay(c->source);
    } else if (state != AL_PLAYING) {
        std::lock_guard<std::mutex> hold(t->lock);
        if ((c->command & kOggPlay) != 0) c->command &= static_cast<uint8_t>(~kOggPaused);
    }
}

void COggAudio::SetPosition(int32_t voice, float seconds)
{
    COggStreamThread* t = nullptr;
    SOggChannel* c = ChannelOf(voice, &t, true);
    if (c == nullptr) return;
    std::lock_guard<std::mutex> hold(t->lock);
    c->command |= kOggSeek;
    c->requestedPosition = seconds;
}

bool COggAudio::ChannelBusy(int32_t voice)
{
    COggStreamThread* t = nullptr;
    SOggChannel* c = ChannelOf(voice, &t, false);
    if (c == nullptr) return false;
    std::lock_guard<std::mutex> hold(t->lock);
    return c->busy;
}

bool COggAudio::ChannelProgress(int32_t voice, int32_t, int32_t* buffersPlayed, int32_t* sampleOffset,
                                float* startSeconds)
{
    COggStreamThread* t = nullptr;
    SOggChannel* c = ChannelOf(voice, &t, false);
    if (c == nullptr) return false;
    // Under the thread's lock no buffer moves from processed to refilled.
    // The mixer may finish one between the reads: the processed count then
    // differs, and the reads are made again.
    std::lock_guard<std::mutex> hold(t->lock);
    ALint before = 0, offset = 0, after = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &before);
        alGetSourcei(c->source, AL_SAMPLE_OFFSET, &offset);
        alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &after);
        if (before == after) break;
    }
    *buffersPlayed = c->refills.load() + after;
    *sampleOffset = offset;
    *startSeconds = c->startSeconds.load();
    return true;
}

void COggAudio::Update()
{
    auto& p = g_OggPlayer;
    for (auto& t : p.threads)
        if (t->active) t->PrintError(t->firstVoice);
    // Destroyed streams, last to first: a slot empties only once nothing of
    // the player reads its record, so an id is never reused under a channel.
    const auto& streams = g_RuntimeSounds.streams;
    for (size_t i = streams.size(); i-- > 0;) {
        const CSoundAsset* a = streams[i].asset.get();
        if (a != nullptr && a->destroyed && !AssetInUse(a)) Audio_FreeDestroyedStream(static_cast<int32_t>(i));
    }
    OggSync_Update();
}

void COggAudio::GetSoundInfo(CSoundAsset* asset)
{
    if (asset == nullptr) return;
    if (asset->streamed && asset->resolvedPath.empty()) {
        const std::string path = LoadSave_BundlePath(asset->fileName.c_str());
        if (!LoadSave_BundleFileExists(asset->fileName.c_str())) {
            DebugConsole->Output("can't find file for %s at %s\n", Audio_AssetName(asset), path.c_str());
            return;
        }
        asset->resolvedPath = path;
    }
    OggWorker quiet;
    SOggChannel c;
    c.owner = &quiet;
    c.asset = asset;
    if (!c.Open()) return;
    int64_t total = 0;
    if (OggDecoder_Seekable(c.decoder)) {
        for (int link = 0; link < OggDecoder_Streams(c.decoder); ++link) total += OggDecoder_PcmTotal(c.decoder, link);
    } else {
        total = kOggDecoderInvalid;
    }
    asset->sampleRate = c.Rate();
    // Wider streams play downmixed to stereo.
    asset->channels = c.OutChannels();
    asset->totalSamples = total;
    asset->length = total == kOggDecoderInvalid || asset->sampleRate <= 0
                        ? 0.0f
                        : static_cast<float>(static_cast<double>(total) / asset->sampleRate);
    c.Close();
}

void COggAudio::Shutdown()
{
    auto& p = g_OggPlayer;
    StopThreads();
    p.threadCount = 0;
    OggSync_DestroyAll();
}
