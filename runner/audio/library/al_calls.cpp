// The library's calls on buffers, sources, the listener and the context.

#include <cmath>
#include <cstring>

#include "runner/audio/library/al_internal.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

// Keeps the audio library's objects and carries out its calls on them: buffers and sources live in
// linked lists owned by one context, and a call finds its object by searching a list for the name.
// CallLock holds the current context's lock while lists or fields are read or changed, so a
// context must be created and made current before these calls do anything. Use counts tie the two
// kinds together: a buffer that is a source's current buffer or sits in its queue can be neither
// refilled nor deleted. Failures go into a shared error code that alGetError reads and clears.
AudioLibraryState g_AudioLibrary;

namespace {

// Compared by address, not by text: FreeLabel takes a pointer equal to this one as not allocated,
// so new buffers must be given this very pointer.
const char* const kDefaultLabel = "test";

// Holds the current context's lock for a call; no context, no call.
class CallLock {
public:
    // The pointer is read once and kept, so the destructor unlocks the same context that was
    // locked here even if another thread changes the current context meanwhile.
    CallLock() : m_context(AL_CurrentContext())
    {
        if (m_context != nullptr) m_context->lock.lock();
    }
    ~CallLock()
    {
        if (m_context != nullptr) m_context->lock.unlock();
    }
    // A copy would unlock the same context a second time.
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
    ALCcontext* Context() const { return m_context; }

private:
    ALCcontext* m_context;
};

// Accepts only mono and stereo. The format tables further down also know the quad and multichannel
// formats, but alBufferData refuses those with AL_INVALID_ENUM.
bool IsBufferFormat(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return true;
    default:
        return false;
    }
}

void FreeLabel(ALbuffer* buffer)
{
    // The shared default is a literal and must not reach the memory manager; any other label came
    // from ZVStrDup in alBufferLabel.
    if (buffer->label != kDefaultLabel) MemoryManager::Free(const_cast<char*>(buffer->label));
    buffer->label = kDefaultLabel;
}

// Frees the buffer with its label, and its samples only if alBufferOwnsData marked them. It does
// not unlink: the caller must have taken the buffer off the context's list, or be dropping the
// whole list.
void FreeBuffer(ALbuffer* buffer)
{
    if ((buffer->flags & kALBufferOwnsData) != 0) MemoryManager::Free(const_cast<void*>(buffer->data));
    FreeLabel(buffer);
    MemoryManager::Free(buffer);
}

// The current buffer changes; the use counts follow.
void SetCurrent(ALsource* source, ALbuffer* buffer)
{
    // Setting the same buffer again must leave its count as it is.
    if (source->current == buffer) return;
    if (source->current != nullptr) --source->current->useCount;
    source->current = buffer;
    if (buffer != nullptr) ++buffer->useCount;
}

// Gives a newly allocated source its defaults. The memset leaves the links, queue, counters and
// position at zero; what follows are the defaults that are not zero, with a few zeros spelled out.
void InitSource(ALsource* s, ALuint name)
{
    std::memset(s, 0, sizeof *s);
    s->listenerMask = 1;
    s->name = name;
    s->state = AL_INITIAL;
    s->pitch = 1.0f;
    // Both gains start equal. alSourcef writes only targetGain and alGetSourcef reads only gain.
    s->gain = 1.0f;
    s->targetGain = 1.0f;
    s->coneOuterGain = 0.0f;
    s->minGain = 0.0f;
    s->maxGain = 1.0f;
    s->coneInnerAngle = 360.0f;
    s->coneOuterAngle = 360.0f;
    s->referenceDistance = 1.0f;
    s->maxDistance = 3.4028235e38f;
    s->rolloffFactor = 1.0f;
    s->distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    s->dopplerFactor = 1.0f;
    s->sourceType = AL_UNDETERMINED;
}

// A float read as an integer: truncated toward zero, held to the int range
// (the default maximum distance is the largest float).
ALint TruncateToInt(float value)
{
    // NaN is the one value that differs from itself, and casting it to an integer would be
    // undefined.
    if (!(value == value)) return 0;
    // As a float this constant rounds up to 2147483648, so every value the cast could not hold is
    // caught here. The default maximum distance reads as 2147483647, and 359.9 falls through and
    // becomes 359.
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<ALint>(value);
}

// A frame index set from a float, held to the 32-bit range.
int32_t FrameIndex(double value)
{
    // Written as a negation so that NaN ends here too, along with negative values.
    if (!(value >= 0.0)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    return static_cast<int32_t>(value);
}

bool InRange(float value, float low, float high) { return value >= low && value <= high; }

} // namespace

// The acquire pairs with the release in alcMakeContextCurrent: a thread that sees the pointer also
// sees the fields alcCreateContext filled in.
ALCcontext* AL_CurrentContext() { return g_AudioLibrary.current.load(std::memory_order_acquire); }

// A later error replaces an earlier one that nobody has read. The code is kept in the shared state
// and in the context, but alGetError reads and clears only the shared one. It returns nothing, so
// void calls can report and leave in one return statement.
void AL_SetError(ALCcontext* context, ALenum code)
{
    g_AudioLibrary.error.store(code, std::memory_order_relaxed);
    if (context != nullptr) context->error = code;
}

// Searches the live sources only; a deleted one sits on the free list and is not found. Takes no
// lock itself, so the caller must hold the context's. A null context gives null, which lets
// callers test just the result.
ALsource* AL_FindSource(ALCcontext* context, ALuint name)
{
    if (context == nullptr || name == 0) return nullptr;
    for (ALsource* s = context->sourceHead; s != nullptr; s = s->next)
        if (s->name == name) return s;
    return nullptr;
}

// The same search for buffers, under the same rule that the caller holds the lock. Name 0 is never
// handed out and finds nothing, which alSourcei uses to detach a buffer.
ALbuffer* AL_FindBuffer(ALCcontext* context, ALuint name)
{
    if (context == nullptr || name == 0) return nullptr;
    for (ALbuffer* b = context->bufferHead; b != nullptr; b = b->next)
        if (b->name == name) return b;
    return nullptr;
}

// Frees the live sources, the deleted ones waiting for reuse, then the buffers, whatever their use
// counts say. It takes no lock and leaves the shared state's pointers alone, so no call may be
// using the context and the caller must see to those pointers.
void AL_FreeContext(ALCcontext* context)
{
    if (context == nullptr) return;
    for (ALsource* s = context->sourceHead; s != nullptr;) {
        // The link is read before the memory that holds it is freed.
        ALsource* next = s->next;
        MemoryManager::Free(s);
        s = next;
    }
    for (ALsource* s = context->freeSources; s != nullptr;) {
        ALsource* next = s->next;
        MemoryManager::Free(s);
        s = next;
    }
    for (ALbuffer* b = context->bufferHead; b != nullptr;) {
        ALbuffer* next = b->next;
        FreeBuffer(b);
        b = next;
    }
    // The context was built by placement new in alcCreateContext, so its destructor is called by
    // hand before its memory goes back.
    context->~ALCcontext();
    MemoryManager::Free(context);
}

// Sets the time that alSourcePlay stamps on sources; those played between two calls of this share
// one time. Relaxed order is enough because the number stands alone and announces no other data.
void AL_SetTickTime(int64_t microseconds) { g_AudioLibrary.tickTime.store(microseconds, std::memory_order_relaxed); }

int64_t AL_TickTime() { return g_AudioLibrary.tickTime.load(std::memory_order_relaxed); }

// Channels in one frame, 0 for an unknown format. Times AL_FormatBytes it gives the frame size:
// stereo 16-bit is 2 * 2 = 4 bytes.
int32_t AL_FormatChannels(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE_EXT:
        return 1;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 2;
    case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI:
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
        return 4;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
        return 6;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
        return 7;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
        return 8;
    default:
        return 0;
    }
}

// Bytes of one channel's sample, 0 for an unknown format. alGetBufferi multiplies it by 8 to
// answer AL_BITS.
int32_t AL_FormatBytes(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_71CHN8:
        return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_QUAD16_LOKI:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_71CHN16:
        return 2;
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_51CHN32:
    case AL_FORMAT_61CHN32:
    case AL_FORMAT_71CHN32:
        return 4;
    case AL_FORMAT_MONO_DOUBLE_EXT:
    case AL_FORMAT_STEREO_DOUBLE_EXT:
        return 8;
    default:
        return 0;
    }
}

// Buffers.

void alGenBuffers(ALsizei n, ALuint* names)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr || names == nullptr) return;
    for (ALsizei i = 0; i < n; ++i) {
        auto* b = static_cast<ALbuffer*>(MemoryManager::Alloc(sizeof(ALbuffer), true));
        // Names count up from 1 and are not reused for buffers, so a stale name finds nothing
        // instead of a newer buffer.
        b->name = c->nextBufferName++;
        b->label = kDefaultLabel;
        b->prev = c->bufferTail;
        if (c->bufferTail != nullptr) c->bufferTail->next = b;
        else c->bufferHead = b;
        c->bufferTail = b;
        names[i] = b->name;
    }
}

void alDeleteBuffers(ALsizei n, const ALuint* names)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr || names == nullptr) return;
    for (ALsizei i = 0; i < n; ++i) {
        ALbuffer* b = AL_FindBuffer(c, names[i]);
        // Unknown names and buffers still in use are skipped without an error. A name listed twice
        // is skipped the second time, because the first pass has unlinked it.
        if (b == nullptr || b->useCount > 0) continue;
        if (b->prev != nullptr) b->prev->next = b->next;
        else c->bufferHead = b->next;
        if (b->next != nullptr) b->next->prev = b->prev;
        else c->bufferTail = b->prev;
        FreeBuffer(b);
    }
}

ALboolean alIsBuffer(ALuint name)
{
    CallLock lock;
    return AL_FindBuffer(lock.Context(), name) != nullptr ? AL_TRUE : AL_FALSE;
}

// Describes the caller's samples to the buffer without copying them: the bytes must stay valid as
// long as the buffer may be played. A refused call leaves the buffer as it was.
void alBufferData(ALuint name, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    ALbuffer* b = AL_FindBuffer(c, name);
    // Refilling a buffer in use would change the data under a source. These tests come before the
    // name test, so an unknown name with size 0 reports AL_INVALID_VALUE.
    if (size < 1 || (b != nullptr && b->useCount > 0)) return AL_SetError(c, AL_INVALID_VALUE);
    if (b == nullptr) return AL_SetError(c, AL_INVALID_NAME);
    // Must come before the division below: an unknown format would give a frame size of 0.
    if (!IsBufferFormat(format)) return AL_SetError(c, AL_INVALID_ENUM);
    const int32_t frameSize = AL_FormatChannels(format) * AL_FormatBytes(format);
    // Only whole frames are taken. With 4-byte frames, 4000 bytes make 1000 frames and 4002 bytes
    // are refused.
    if (size % frameSize != 0) return AL_SetError(c, AL_INVALID_VALUE);
    b->format = format;
    b->formatGiven = format;
    b->data = data;
    b->size = size;
    b->sizeGiven = size;
    b->frequency = frequency;
    b->frameSize = frameSize;
    b->frameCount = size / frameSize;
    b->loopStart = 0;
}

void alGetBufferi(ALuint name, ALenum param, ALint* value)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    if (value == nullptr) return AL_SetError(c, AL_INVALID_VALUE);
    const ALbuffer* b = AL_FindBuffer(c, name);
    if (b == nullptr) return AL_SetError(c, AL_INVALID_NAME);
    switch (param) {
    case AL_FREQUENCY: *value = b->frequency; break;
    case AL_BITS: *value = AL_FormatBytes(b->format) * 8; break;
    case AL_CHANNELS: *value = AL_FormatChannels(b->format); break;
    case AL_SIZE: *value = b->size; break;
    default: AL_SetError(c, AL_INVALID_ENUM); break;
    }
}

// Hands the sample memory over to the library, which frees it with the buffer. The memory must
// therefore come from MemoryManager, and the caller must not free it as well.
void alBufferOwnsData(ALuint name)
{
    CallLock lock;
    if (ALbuffer* b = AL_FindBuffer(lock.Context(), name)) b->flags |= kALBufferOwnsData;
}

void alBufferLabel(ALuint name, const ALchar* label)
{
    CallLock lock;
    ALbuffer* b = AL_FindBuffer(lock.Context(), name);
    if (b == nullptr || label == nullptr) return;
    // The old label goes first, since the pointer to it is about to be overwritten. The text is
    // duplicated, so the caller may drop its own.
    FreeLabel(b);
    b->label = ZVStrDup(label);
}

// Sources.

void alGenSources(ALsizei n, ALuint* names)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr || names == nullptr) return;
    for (ALsizei i = 0; i < n; ++i) {
        // The source deleted last is handed out first. It returns under its old name and without
        // passing through InitSource, so its earlier settings are still there; only a new
        // allocation gets a new name and the defaults.
        ALsource* s = c->freeSources;
        if (s != nullptr) {
            c->freeSources = s->next;
        } else {
            s = static_cast<ALsource*>(MemoryManager::Alloc(sizeof(ALsource), true));
            InitSource(s, c->nextSourceName++);
        }
        s->next = nullptr;
        s->prev = c->sourceTail;
        if (c->sourceTail != nullptr) c->sourceTail->next = s;
        else c->sourceHead = s;
        c->sourceTail = s;
        names[i] = s->name;
    }
}

void alDeleteSources(ALsizei n, const ALuint* names)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr || names == nullptr) return;
    for (ALsizei i = 0; i < n; ++i) {
        ALsource* s = AL_FindSource(c, names[i]);
        // A name listed twice is found only once, as the first round moves the source off the live
        // list. This keeps it from entering the free list twice.
        if (s == nullptr) continue;
        if (s->prev != nullptr) s->prev->next = s->next;
        else c->sourceHead = s->next;
        if (s->next != nullptr) s->next->prev = s->prev;
        else c->sourceTail = s->prev;
        // Deleted, it keeps its state, queue and current buffer (and so the
        // buffers stay in use) until it is handed out again.
        s->prev = nullptr;
        // The free list is linked through next alone, which is why prev is cleared.
        s->next = c->freeSources;
        c->freeSources = s;
    }
}

void alSourcePlay(ALuint name)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    ALsource* s = AL_FindSource(c, name);
    if (s == nullptr) return;
    // Read before the state is overwritten, since it decides below whether to resume or restart.
    const ALenum previous = s->state;
    s->state = AL_PLAYING;
    // Copied at this moment, so a later alListenerMask does not reach sources already playing.
    s->listenerMask = c->listenerMask;
    s->playTime = AL_TickTime();
    s->justStarted = 1;
    s->framesMixed = 0;
    // Only a paused source goes on from where it was. Playing one that is already playing, stopped
    // or new starts at frame 0.
    if (previous != AL_PAUSED) {
        s->samplePosition = 0;
        s->fraction = 0;
    }
}

void alSourcePause(ALuint name)
{
    CallLock lock;
    if (ALsource* s = AL_FindSource(lock.Context(), name)) s->state = AL_PAUSED;
}

void alSourceStop(ALuint name)
{
    CallLock lock;
    ALsource* s = AL_FindSource(lock.Context(), name);
    if (s == nullptr) return;
    // Counts the whole queue as processed, so that alSourceUnqueueBuffers will then give back
    // every buffer in it.
    s->buffersProcessed = s->buffersQueued;
    s->state = AL_STOPPED;
}

// Sets one float parameter. An unknown source is ignored without an error, whereas a value out of
// range or an unknown parameter sets the error code and changes nothing.
void alSourcef(ALuint name, ALenum param, ALfloat value)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    ALsource* s = AL_FindSource(c, name);
    if (s == nullptr) return;
    // NaN fails every range test.
    const bool nonNegative = value >= 0.0f;
    const bool unit = InRange(value, 0.0f, 1.0f);
    switch (param) {
    case AL_CONE_INNER_ANGLE:
        if (!InRange(value, 0.0f, 360.0f)) return AL_SetError(c, AL_INVALID_VALUE);
        s->coneInnerAngle = value;
        break;
    case AL_CONE_OUTER_ANGLE:
        if (!InRange(value, 0.0f, 360.0f)) return AL_SetError(c, AL_INVALID_VALUE);
        s->coneOuterAngle = value;
        break;
    case AL_PITCH:
        if (!nonNegative) return AL_SetError(c, AL_INVALID_VALUE);
        // Keeps the pitch above zero: 0 is accepted and stored as 0.001.
        s->pitch = value < 0.001f ? 0.001f : value;
        break;
    case AL_GAIN:
        if (!nonNegative) return AL_SetError(c, AL_INVALID_VALUE);
        s->targetGain = value;
        break;
    case AL_MIN_GAIN:
        if (!unit) return AL_SetError(c, AL_INVALID_VALUE);
        s->minGain = value;
        break;
    case AL_MAX_GAIN:
        if (!unit) return AL_SetError(c, AL_INVALID_VALUE);
        s->maxGain = value;
        break;
    case AL_REFERENCE_DISTANCE:
        if (!nonNegative) return AL_SetError(c, AL_INVALID_VALUE);
        s->referenceDistance = value;
        break;
    case AL_ROLLOFF_FACTOR:
        if (!nonNegative) return AL_SetError(c, AL_INVALID_VALUE);
        s->rolloffFactor = value;
        break;
    case AL_CONE_OUTER_GAIN:
        if (!unit) return AL_SetError(c, AL_INVALID_VALUE);
        s->coneOuterGain = value;
        break;
    case AL_MAX_DISTANCE:
        if (!nonNegative) return AL_SetError(c, AL_INVALID_VALUE);
        s->maxDistance = value;
        break;
    case AL_SEC_OFFSET:
        if (!nonNegative) return AL_SetError(c, AL_INVALID_VALUE);
        // Seconds become frames at the current buffer's rate: 0.5 at 44100 Hz is frame 22050.
        // Without a current buffer there is no rate, and the position stays.
        if (s->current != nullptr)
            s->samplePosition = FrameIndex(static_cast<double>(static_cast<float>(s->current->frequency) * value));
        break;
    case AL_SAMPLE_OFFSET:
        if (!nonNegative) return AL_SetError(c, AL_INVALID_VALUE);
        s->samplePosition = FrameIndex(value);
        break;
    case AL_BYTE_OFFSET:
        // The value is checked but not stored; both getters answer 0 for this parameter.
        if (!nonNegative) return AL_SetError(c, AL_INVALID_VALUE);
        break;
    case AL_DOPPLER_FACTOR:
        if (!unit) return AL_SetError(c, AL_INVALID_VALUE);
        s->dopplerFactor = value;
        break;
    default:
        AL_SetError(c, AL_INVALID_ENUM);
        break;
    }
}

void alSourcei(ALuint name, ALenum param, ALint value)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    ALsource* s = AL_FindSource(c, name);
    if (s == nullptr) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        if (value != 0 && value != 1) return AL_SetError(c, AL_INVALID_VALUE);
        (param == AL_LOOPING ? s->looping : s->relative) = static_cast<uint8_t>(value);
        break;
    case AL_BUFFER: {
        // The buffer can be changed only on a source that is stopped or has not been played, not
        // on a playing or paused one.
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) return AL_SetError(c, AL_INVALID_VALUE);
        ALbuffer* b = AL_FindBuffer(c, static_cast<ALuint>(value));
        // Name 0 or an unknown name gives null here, which detaches the current buffer and lowers
        // its use count.
        SetCurrent(s, b);
        if (b == nullptr) {
            s->buffersProcessed = 0;
            s->samplePosition = 0;
        } else {
            s->samplePosition = b->loopStart;
        }
        break;
    }
    case AL_DISTANCE_MODEL:
        s->distanceModel = value;
        break;
    case AL_SOURCE_NONSPATIAL:
        s->nonSpatial = value != 0 ? 1 : 0;
        break;
    default:
        AL_SetError(c, AL_INVALID_ENUM);
        break;
    }
}

void alSource3f(ALuint name, ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    ALsource* s = AL_FindSource(c, name);
    if (s == nullptr) return;
    float* target = param == AL_POSITION    ? s->position
                    : param == AL_DIRECTION ? s->direction
                    : param == AL_VELOCITY  ? s->velocity
                                            : nullptr;
    // Unlike alListener3f, which ignores an unknown parameter, this one reports it.
    if (target == nullptr) return AL_SetError(c, AL_INVALID_ENUM);
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

namespace {

bool PlayingOrPaused(const ALsource* s) { return s->state == AL_PLAYING || s->state == AL_PAUSED; }

// The offset in seconds: while playing or paused, position / the current
// buffer's rate.
float SecondsOffset(const ALsource* s)
{
    // A rate of 0 would divide by zero, and a source with no current buffer has no rate at all.
    if (!PlayingOrPaused(s) || s->current == nullptr || s->current->frequency == 0) return 0.0f;
    return static_cast<float>(s->samplePosition) / static_cast<float>(s->current->frequency);
}

} // namespace

// Unlike the setters, the getters report an unknown source, with AL_INVALID_NAME, and leave the
// output untouched on an error. Float settings are truncated, so an offset of 1.9 seconds reads as
// 1; pitch and the gains are available only from alGetSourcef.
void alGetSourcei(ALuint name, ALenum param, ALint* value)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    if (value == nullptr) return AL_SetError(c, AL_INVALID_VALUE);
    const ALsource* s = AL_FindSource(c, name);
    if (s == nullptr) return AL_SetError(c, AL_INVALID_NAME);
    switch (param) {
    case AL_SOURCE_RELATIVE: *value = s->relative; break;
    case AL_CONE_INNER_ANGLE: *value = TruncateToInt(s->coneInnerAngle); break;
    case AL_CONE_OUTER_ANGLE: *value = TruncateToInt(s->coneOuterAngle); break;
    case AL_LOOPING: *value = s->looping; break;
    // Tells only whether there is a current buffer, not which one: the answer is 1 or 0, not a
    // name.
    case AL_BUFFER: *value = s->current != nullptr ? 1 : 0; break;
    case AL_SOURCE_STATE: *value = s->state; break;
    case AL_BUFFERS_QUEUED: *value = s->buffersQueued; break;
    case AL_BUFFERS_PROCESSED: *value = s->buffersProcessed; break;
    case AL_REFERENCE_DISTANCE: *value = TruncateToInt(s->referenceDistance); break;
    case AL_ROLLOFF_FACTOR: *value = TruncateToInt(s->rolloffFactor); break;
    case AL_MAX_DISTANCE: *value = TruncateToInt(s->maxDistance); break;
    case AL_SEC_OFFSET: *value = TruncateToInt(SecondsOffset(s)); break;
    case AL_SAMPLE_OFFSET: *value = PlayingOrPaused(s) ? s->samplePosition : 0; break;
    case AL_BYTE_OFFSET: *value = 0; break;
    case AL_SOURCE_TYPE: *value = s->sourceType; break;
    case AL_DOPPLER_FACTOR: *value = TruncateToInt(s->dopplerFactor); break;
    case AL_DISTANCE_MODEL: *value = s->distanceModel; break;
    default: AL_SetError(c, AL_INVALID_ENUM); break;
    }
}

void alGetSourcef(ALuint name, ALenum param, ALfloat* value)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    if (value == nullptr) return AL_SetError(c, AL_INVALID_VALUE);
    const ALsource* s = AL_FindSource(c, name);
    if (s == nullptr) return AL_SetError(c, AL_INVALID_NAME);
    switch (param) {
    case AL_CONE_INNER_ANGLE: *value = s->coneInnerAngle; break;
    case AL_CONE_OUTER_ANGLE: *value = s->coneOuterAngle; break;
    case AL_PITCH: *value = s->pitch; break;
    case AL_GAIN: *value = s->gain; break;
    case AL_MIN_GAIN: *value = s->minGain; break;
    case AL_MAX_GAIN: *value = s->maxGain; break;
    case AL_CONE_OUTER_GAIN: *value = s->coneOuterGain; break;
    case AL_REFERENCE_DISTANCE: *value = s->referenceDistance; break;
    case AL_ROLLOFF_FACTOR: *value = s->rolloffFactor; break;
    case AL_MAX_DISTANCE: *value = s->maxDistance; break;
    case AL_SEC_OFFSET: *value = SecondsOffset(s); break;
    case AL_SAMPLE_OFFSET: *value = PlayingOrPaused(s) ? static_cast<float>(s->samplePosition) : 0.0f; break;
    case AL_BYTE_OFFSET: *value = 0.0f; break;
    case AL_DOPPLER_FACTOR: *value = s->dopplerFactor; break;
    default: AL_SetError(c, AL_INVALID_ENUM); break;
    }
}

void alSourceQueueBuffers(ALuint name, ALsizei n, const ALuint* names)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    ALsource* s = AL_FindSource(c, name);
    if (s == nullptr || names == nullptr) return;
    // A buffer's queue links live in the buffer, so a buffer already in a
    // queue (this one or another source's), or named twice here, would
    // break a queue: the whole call is refused and no queue changes.
    for (ALsizei i = 0; i < n; ++i) {
        const ALbuffer* b = AL_FindBuffer(c, names[i]);
        // Unknown names are passed over in both loops, so the known ones around them are still
        // queued.
        if (b == nullptr) continue;
        bool twice = b->queueOwner != nullptr;
        // Compares with the earlier entries only, which is enough to catch a pair at its second
        // member.
        for (ALsizei j = 0; j < i && !twice; ++j) twice = names[j] == names[i];
        if (twice) return AL_SetError(c, AL_INVALID_OPERATION);
    }
    for (ALsizei i = 0; i < n; ++i) {
        ALbuffer* b = AL_FindBuffer(c, names[i]);
        if (b == nullptr) continue;
        b->queueOwner = s;
        b->queueNext = nullptr;
        b->queuePrev = s->queueTail;
        if (s->queueTail != nullptr) s->queueTail->queueNext = b;
        else s->queueHead = b;
        s->queueTail = b;
        // The queue holds one use and being current holds another, so the first buffer queued on
        // an empty source ends with a count of 2.
        ++b->useCount;
        ++s->buffersQueued;
    }
    if (s->current == nullptr) SetCurrent(s, s->queueHead);
}

void alSourceUnqueueBuffers(ALuint name, ALsizei n, ALuint* names)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    ALsource* s = AL_FindSource(c, name);
    if (s == nullptr) return;
    // Tested before anything is unlinked: with 2 buffers processed, asking for 3 changes nothing
    // and sets the error.
    if (n < 0 || s->buffersProcessed < n || (n > 0 && names == nullptr)) return AL_SetError(c, AL_INVALID_VALUE);
    for (ALsizei i = 0; i < n; ++i) {
        ALbuffer* b = s->queueHead;
        // The counters may exceed the buffers actually linked; name 0 fills the places for which
        // there is none.
        if (b == nullptr) {
            names[i] = 0;
            continue;
        }
        s->queueHead = b->queueNext;
        if (s->queueHead != nullptr) s->queueHead->queuePrev = nullptr;
        else s->queueTail = nullptr;
        b->queueNext = nullptr;
        b->queuePrev = nullptr;
        b->queueOwner = nullptr;
        --b->useCount;
        // Drops the second use if the buffer is also current, so a buffer given back can be
        // refilled or deleted at once.
        if (s->current == b) SetCurrent(s, nullptr);
        names[i] = b->name;
    }
    s->buffersQueued -= n;
    s->buffersProcessed -= n;
}

// Changes the mask of one source straight away; its next alSourcePlay replaces it with the
// listener's.
void alSourceListenerMask(ALuint name, ALuint mask)
{
    CallLock lock;
    if (ALsource* s = AL_FindSource(lock.Context(), name)) s->listenerMask = mask;
}

// The listener and the context.

void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    float* target = param == AL_POSITION ? c->listenerPosition : param == AL_VELOCITY ? c->listenerVelocity : nullptr;
    if (target == nullptr) return;
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alListenerf(ALenum param, ALfloat value)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr || param != AL_GAIN) return;
    if (!(value >= 0.0f)) return AL_SetError(c, AL_INVALID_VALUE);
    c->listenerGain = value;
}

// Reads six floats whatever the parameter: the forward direction, then the up direction. A shorter
// array would be read past its end.
void alListenerfv(ALenum, const ALfloat* values)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr || values == nullptr) return;
    std::memcpy(c->listenerAt, values, 3 * sizeof(float));
    std::memcpy(c->listenerUp, values + 3, 3 * sizeof(float));
}

void alListenerMask(ALuint mask)
{
    CallLock lock;
    if (ALCcontext* c = lock.Context()) c->listenerMask = mask;
}

void alDistanceModel(ALenum model)
{
    CallLock lock;
    ALCcontext* c = lock.Context();
    if (c == nullptr) return;
    // The range test relies on the six model values being consecutive, from 0xD001 to 0xD006;
    // AL_NONE lies outside and is allowed separately.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_CLAMPED))
        return AL_SetError(c, AL_INVALID_VALUE);
    c->distanceModel = model;
}

// The exchange reads and clears in one step, so an error set by another thread in between is not
// lost. It needs neither the lock nor a current context.
ALenum alGetError(void) { return g_AudioLibrary.error.exchange(AL_NO_ERROR, std::memory_order_relaxed); }

ALCcontext* alcCreateContext(ALCdevice* device, const ALCint*)
{
    AudioLibraryState& a = g_AudioLibrary;
    // Only one context may exist: while the shared state still holds one, a second request returns
    // null.
    if (device == nullptr || a.context != nullptr) return nullptr;
    auto* c = new (MemoryManager::Alloc(sizeof(ALCcontext), true)) ALCcontext{};
    c->distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    // By default the listener faces down the negative z axis with y up.
    c->listenerUp[1] = 1.0f;
    c->listenerAt[2] = -1.0f;
    c->listenerGain = 1.0f;
    c->listenerMask = 1;
    // Names begin at 1 because the searches treat 0 as no object.
    c->nextSourceName = 1;
    c->nextBufferName = 1;
    c->device = device;
    a.context = c;
    return c;
}

// Takes effect for calls that start afterwards; one already running keeps the context it locked.
// With null, calls that need a context do nothing. It always reports success.
ALCboolean alcMakeContextCurrent(ALCcontext* context)
{
    g_AudioLibrary.current.store(context, std::memory_order_release);
    return ALC_TRUE;
}

ALCcontext* alcGetCurrentContext(void) { return AL_CurrentContext(); }

ALCdevice* alcGetContextsDevice(ALCcontext* context) { return context != nullptr ? context->device : nullptr; }

const ALCchar* alcGetString(ALCdevice* device, ALCenum param)
{
    // A device list: names each ended by a zero byte, the list by a second.
    static const char kNoDevices[2] = {0, 0};
    if (param == ALC_DEVICE_SPECIFIER) return device != nullptr ? "ZVOpenAL Device" : nullptr;
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        // Without a device this is a request for the list of capture devices, and the answer is an
        // empty list, not null, so a caller can walk it.
        if (device == nullptr) return kNoDevices;
        DebugConsole->Output("ZVOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    DebugConsole->Output("ZVOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}
