// The audio library's calls as the engines make them: what each leaves in
// the error code, what it changes and what it refuses, on a context over the
// memory output.

#include <cmath>
#include <limits>

#include "tests/audio/audio_fixture.h"
#include "tests/support/console_capture.h"

namespace audio_library_calls_test {

namespace {

using namespace audio_test;

// Makes single library calls and checks the error code together with the state they leave, read
// through the getters or straight from the context's records. Each test starts on the context the
// fixture has just opened, and no audio is mixed until a test calls Pull, so a played source stays
// where it is between calls. A failure stays in the error code until alGetError reads it, so a
// read left out would let an old failure show up in a later check. Buffers point at the test's
// samples, which therefore sit in static arrays or in the fixture's vector.
class AudioCallsTest : public AudioLibraryTest {};

TEST_F(AudioCallsTest, ErrorCodeIsAnsweredOnceThenCleared)
{
    ALint value = 0;
    alGetBufferi(777, AL_SIZE, &value);
    alGetBufferi(0, AL_SIZE, &value);
    // The later failure overwrote the earlier one; it is answered once.
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // The name 777 is as unknown as before, yet the null pointer decides the error: INVALID_VALUE,
    // not INVALID_NAME.
    alGetBufferi(777, AL_SIZE, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
}

TEST_F(AudioCallsTest, RefusedBufferDataLeavesTheBufferAsItWas)
{
    // Static because the buffer keeps this address; the check of data against kFirst below relies
    // on that.
    static const int16_t kFirst[2] = {100, 200};
    static const int16_t kOther[4] = {1, 2, 3, 4};
    ALuint b = Buffer(kFirst, 4, AL_FORMAT_MONO16, 22050);
    // Its source is never played: sitting in a queue is enough to have new data refused.
    const ALuint queuedOnly = Buffer(kFirst, 4, AL_FORMAT_MONO16, 22050);
    const ALuint s = Source();
    alSourceQueueBuffers(s, 1, &queuedOnly);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    struct Case {
        const char* what;
        ALuint name;
        ALenum format;
        ALsizei size;
        ALenum error;
    };
    // Each row has one fault. A stereo 16-bit frame takes 4 bytes, so 6 bytes leave half a frame,
    // while the 8 bytes of the later rows would pass with a good name and format.
    const Case cases[] = {
        {"size 0", b, AL_FORMAT_MONO16, 0, AL_INVALID_VALUE},
        {"negative size", b, AL_FORMAT_MONO16, -8, AL_INVALID_VALUE},
        {"part of a frame", b, AL_FORMAT_STEREO16, 6, AL_INVALID_VALUE},
        {"a device-only format", b, AL_FORMAT_QUAD16, 8, AL_INVALID_ENUM},
        {"no such format", b, 0x1234, 8, AL_INVALID_ENUM},
        {"no such buffer", 999, AL_FORMAT_MONO16, 8, AL_INVALID_NAME},
        {"name 0", 0, AL_FORMAT_MONO16, 8, AL_INVALID_NAME},
        {"a queued buffer", queuedOnly, AL_FORMAT_MONO16, 8, AL_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        // Samples, size and rate all differ from what the buffers hold, so a refusal that had
        // already stored one of them would show below.
        alBufferData(c.name, c.format, kOther, c.size, 44100);
        EXPECT_EQ(alGetError(), c.error) << c.what;
        // Both buffers are read after each row, also when the row names neither of them.
        for (ALuint name : {b, queuedOnly}) {
            ALint size = 0, frequency = 0, bits = 0, channels = 0;
            alGetBufferi(name, AL_SIZE, &size);
            alGetBufferi(name, AL_FREQUENCY, &frequency);
            alGetBufferi(name, AL_BITS, &bits);
            alGetBufferi(name, AL_CHANNELS, &channels);
            EXPECT_EQ(size, 4) << c.what;
            EXPECT_EQ(frequency, 22050) << c.what;
            EXPECT_EQ(bits, 16) << c.what;
            EXPECT_EQ(channels, 1) << c.what;
            EXPECT_EQ(AL_FindBuffer(context, name)->data, kFirst) << c.what;
        }
    }
    ALint value = 0;
    // The buffer exists and the pointer is good, so the error can only come from the parameter,
    // which belongs to sources.
    alGetBufferi(b, AL_PITCH, &value);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(AudioCallsTest, BufferInUseIsNeitherRefilledNorDeleted)
{
    samples.push_back(Constant16(8, 1000));
    const ALuint queued = Buffer16(samples.back());
    const ALuint current = Buffer16(samples.back());
    const ALuint idle = Buffer16(samples.back());
    const ALuint s = Source(current);
    const ALuint q = Source();
    alSourceQueueBuffers(q, 1, &queued);
    // Names that can go and names that cannot share one call: each is judged by itself, the
    // refused ones are passed over without an error, and idle still goes although it follows two
    // buffers in use.
    const ALuint all[] = {queued, current, idle, 0, 4242};
    alDeleteBuffers(5, all);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_TRUE(alIsBuffer(queued));
    EXPECT_TRUE(alIsBuffer(current));
    EXPECT_FALSE(alIsBuffer(idle));
    // A deleted source still holds its buffers.
    alDeleteSources(1, &s);
    alDeleteBuffers(1, &current);
    EXPECT_TRUE(alIsBuffer(current));
    // Let go, they can be deleted.
    alSourceStop(q);
    ALuint back = 0;
    // No more buffers can be taken off than are processed, so the stop must have made the queued
    // one count as processed although q never played.
    alSourceUnqueueBuffers(q, 1, &back);
    EXPECT_EQ(back, queued);
    alDeleteBuffers(1, &queued);
    EXPECT_FALSE(alIsBuffer(queued));
}

TEST_F(AudioCallsTest, FloatParametersAreStoredOrRefusedByRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        ALenum param;
        float value;
        ALenum error;
        float stored;  // what the field holds afterwards
    };
    // Out of range has two outcomes. A pitch from 0 up to the minimum is raised to 0.001 without
    // an error; a negative pitch, like the other refused values, leaves the default, which is what
    // stored holds in those rows.
    const Case cases[] = {
        {AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},
        {AL_PITCH, 0.0005f, AL_NO_ERROR, 0.001f},
        {AL_PITCH, 256.0f, AL_NO_ERROR, 256.0f},
        {AL_PITCH, -1.0f, AL_INVALID_VALUE, 1.0f},
        {AL_GAIN, 0.25f, AL_NO_ERROR, 0.25f},
        {AL_GAIN, -1.0f, AL_INVALID_VALUE, 1.0f},
        {AL_GAIN, nan, AL_INVALID_VALUE, 1.0f},
        {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE, 0.0f},
        {AL_MAX_GAIN, 0.5f, AL_NO_ERROR, 0.5f},
        {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
        {AL_CONE_OUTER_ANGLE, 90.0f, AL_NO_ERROR, 90.0f},
        {AL_CONE_OUTER_GAIN, 2.0f, AL_INVALID_VALUE, 0.0f},
        {AL_REFERENCE_DISTANCE, nan, AL_INVALID_VALUE, 1.0f},
        {AL_ROLLOFF_FACTOR, 3.0f, AL_NO_ERROR, 3.0f},
        {AL_MAX_DISTANCE, -0.5f, AL_INVALID_VALUE, 3.4028235e38f},
        {AL_DOPPLER_FACTOR, 1.5f, AL_INVALID_VALUE, 1.0f},
        {AL_DOPPLER_FACTOR, 0.5f, AL_NO_ERROR, 0.5f},
    };
    for (const Case& c : cases) {
        // A new source for each row, so that a refused value is compared with the default and not
        // with what an earlier row stored.
        const ALuint s = Source();
        alSourcef(s, c.param, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.param << " " << c.value;
        const ALsource* rec = AL_FindSource(context, s);
        // A gain is looked up in targetGain because the gain that alGetSourcef answers changes
        // only when the source is mixed. The last branch takes whatever is left as the Doppler
        // factor, so a row with a new parameter needs a branch of its own.
        const float stored = c.param == AL_PITCH                ? rec->pitch
                             : c.param == AL_GAIN               ? rec->targetGain
                             : c.param == AL_MIN_GAIN           ? rec->minGain
                             : c.param == AL_MAX_GAIN           ? rec->maxGain
                             : c.param == AL_CONE_INNER_ANGLE   ? rec->coneInnerAngle
                             : c.param == AL_CONE_OUTER_ANGLE   ? rec->coneOuterAngle
                             : c.param == AL_CONE_OUTER_GAIN    ? rec->coneOuterGain
                             : c.param == AL_REFERENCE_DISTANCE ? rec->referenceDistance
                             : c.param == AL_ROLLOFF_FACTOR     ? rec->rolloffFactor
                             : c.param == AL_MAX_DISTANCE       ? rec->maxDistance
                                                                : rec->dopplerFactor;
        EXPECT_EQ(stored, c.stored) << std::hex << c.param << " " << c.value;
    }
    // A position has three parts, so the call that sets a single float does not know it.
    alSourcef(Source(), AL_POSITION, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(AudioCallsTest, IntegerReadsTruncateAndHoldFloatsToTheIntRange)
{
    const ALuint s = Source();
    alSourcef(s, AL_ROLLOFF_FACTOR, 2.9f);
    EXPECT_EQ(Get(s, AL_ROLLOFF_FACTOR), 2);
    // The default maximum distance is the largest float.
    EXPECT_EQ(Get(s, AL_MAX_DISTANCE), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(Get(s, AL_SOURCE_STATE), AL_INITIAL);
    EXPECT_EQ(Get(s, AL_SOURCE_TYPE), AL_UNDETERMINED);
    EXPECT_EQ(Get(s, AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    EXPECT_EQ(Get(s, AL_BUFFER), 0);
    samples.push_back(Constant16(4, 0));
    alSourcei(s, AL_BUFFER, static_cast<ALint>(Buffer16(samples.back())));
    // 1 for a current buffer, not its name.
    EXPECT_EQ(Get(s, AL_BUFFER), 1);
    // Pitch can be set and read as a float, but the integer read refuses it.
    Get(s, AL_PITCH);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    Get(9999, AL_SOURCE_STATE);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    float gain = 0.0f;
    alSourcef(s, AL_GAIN, 0.5f);
    alGetSourcef(s, AL_GAIN, &gain);
    // What the mixer last used, until it mixes the source.
    EXPECT_EQ(gain, 1.0f);
}

TEST_F(AudioCallsTest, BufferIsSetOnlyOnAStoppedOrNewSource)
{
    samples.push_back(Constant16(4800, 1000));
    const ALuint b = Buffer16(samples.back());
    const ALuint s = Source(b);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alSourcePlay(s);
    // Nothing has been pulled, so the source is still playing at its first sample and the buffer
    // cannot be taken away.
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Get(s, AL_BUFFER), 1);
    // Pausing is not enough: a paused source keeps its buffer until it is stopped.
    alSourcePause(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(Get(s, AL_BUFFER), 0);
    // Looping is a strict flag: other numbers are refused, not read as true.
    for (ALint value : {2, -1}) {
        alSourcei(s, AL_LOOPING, value);
        EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    }
    alSourcei(s, 0x1234, 1);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(AudioCallsTest, UnqueueingMoreThanProcessedRemovesNothing)
{
    samples.push_back(Constant16(100, 1000));
    const ALuint bufs[2] = {Buffer16(samples.back()), Buffer16(samples.back())};
    const ALuint s = Source();
    alSourceQueueBuffers(s, 2, bufs);
    alSourcePlay(s);
    // At the output's own rate and pitch 1, 100 frames use up the first buffer exactly and leave
    // the second unplayed.
    Pull(100);
    ASSERT_EQ(Get(s, AL_BUFFERS_PROCESSED), 1);
    ALuint out[2] = {0, 0};
    // Two are asked for and one is processed. The call takes all or none, so not even the finished
    // buffer comes off and out keeps its zeros.
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Get(s, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(out[0], 0u);
    alSourceUnqueueBuffers(s, -1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(Get(s, AL_BUFFERS_QUEUED), 2);
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Buffers come off from the head, in the order they were queued.
    EXPECT_EQ(out[0], bufs[0]);
    EXPECT_EQ(Get(s, AL_BUFFERS_QUEUED), 1);
    EXPECT_EQ(Get(s, AL_BUFFERS_PROCESSED), 0);
}

TEST_F(AudioCallsTest, TwoQueuedBuffersPlayThroughAndStop)
{
    samples.push_back(Constant16(100, 1000));
    const ALuint bufs[2] = {Buffer16(samples.back()), Buffer16(samples.back())};
    const ALuint s = Source();
    // Puts the new source in the stopped state first: queueing works there too and gives it a
    // current buffer.
    alSourceStop(s);
    alSourceQueueBuffers(s, 2, bufs);
    // The first becomes current.
    EXPECT_EQ(AL_FindSource(context, s)->current->name, bufs[0]);
    alSourcePlay(s);
    // The two buffers give 200 frames, so the last 56 of the 256 pulled are past the end of the
    // queue.
    const std::vector<float> block = Pull(256);
    EXPECT_EQ(Get(s, AL_BUFFERS_PROCESSED), 2);
    EXPECT_EQ(Get(s, AL_SOURCE_STATE), AL_STOPPED);
    // Both buffers are still queued here; being processed, neither is current.
    EXPECT_EQ(Get(s, AL_BUFFER), 0);
    // Both were heard, one after the other, then silence.
    ASSERT_EQ(block.size(), 512u);
    // Stereo output puts frame f at index 2 * f: frame 199 is the second buffer's last, frame 200
    // the first silent one.
    EXPECT_NE(block[2 * 199], 0.0f);
    EXPECT_EQ(block[2 * 200], 0.0f);
    // Queueing again makes the head current.
    ALuint out[2];
    alSourceUnqueueBuffers(s, 2, out);
    alSourceQueueBuffers(s, 1, &bufs[1]);
    EXPECT_EQ(Get(s, AL_BUFFER), 1);
}

TEST_F(AudioCallsTest, ABufferInAQueueIsNotQueuedAgain)
{
    samples.push_back(Constant16(100, 1000));
    const ALuint a = Buffer16(samples.back()), b = Buffer16(samples.back()), c = Buffer16(samples.back());
    const ALuint s1 = Source(), s2 = Source();
    alSourceQueueBuffers(s1, 1, &a);
    struct Case {
        const char* what;
        ALuint source;
        std::vector<ALuint> names;
    };
    // In each row a good name comes before the one that is refused, so a call that queued names as
    // it went would leave the good one behind.
    const Case cases[] = {
        {"already in this queue", s1, {b, a}},
        {"in another source's queue", s2, {c, a}},
        {"named twice", s2, {b, c, b}},
    };
    for (const Case& k : cases) {
        alSourceQueueBuffers(k.source, static_cast<ALsizei>(k.names.size()), k.names.data());
        EXPECT_EQ(alGetError(), AL_INVALID_OPERATION) << k.what;
        EXPECT_EQ(Get(s1, AL_BUFFERS_QUEUED), 1) << k.what;
        EXPECT_EQ(Get(s2, AL_BUFFERS_QUEUED), 0) << k.what;
        // The head is still a with nothing linked after it, so b was not added before a was
        // refused.
        EXPECT_EQ(AL_FindSource(context, s1)->queueHead->queueNext, nullptr) << k.what;
    }
    // Names that are no buffer are skipped.
    const ALuint mixed[] = {0, b, 555};
    alSourceQueueBuffers(s2, 3, mixed);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Only b counts. It was named in refused calls above, so those left no mark on it that would
    // keep it out of a queue.
    EXPECT_EQ(Get(s2, AL_BUFFERS_QUEUED), 1);
}

TEST_F(AudioCallsTest, DeletedSourceComesBackWithItsNameAndSettings)
{
    ALuint first[3];
    alGenSources(3, first);
    EXPECT_EQ(first[0], 1u);
    EXPECT_EQ(first[2], 3u);
    alSourcef(first[1], AL_PITCH, 2.0f);
    alSourcei(first[1], AL_LOOPING, 1);
    alDeleteSources(1, &first[1]);
    // The value Get starts from comes back, so the read of a deleted name wrote nothing.
    EXPECT_EQ(Get(first[1], AL_LOOPING), -12345);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    ALuint again[2];
    alGenSources(2, again);
    // The freed name 2 is given out before the new name 4.
    EXPECT_EQ(again[0], first[1]);
    EXPECT_EQ(again[1], 4u);
    float pitch = 0.0f;
    // Pitch and looping outlive the deletion, so whoever gets a reused source must set what it
    // needs and not count on defaults.
    alGetSourcef(again[0], AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 2.0f);
    EXPECT_EQ(Get(again[0], AL_LOOPING), 1);
    // Reused last in the live list: the overlay's order.
    EXPECT_EQ(context->sourceTail->name, 4u);
    // Source 2 now stands just before 4, no longer between 1 and 3.
    EXPECT_EQ(context->sourceTail->prev->name, first[1]);
}

TEST_F(AudioCallsTest, ListenerAndContextCalls)
{
    alListenerf(AL_GAIN, -0.5f);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(context->listenerGain, 1.0f);
    alListenerf(AL_GAIN, 0.5f);
    EXPECT_EQ(context->listenerGain, 0.5f);
    const float orientation[6] = {1, 0, 0, 0, 0, 1};
    // The six floats are taken as two vectors even under AL_POSITION: the first three go to
    // listenerAt, the last three to listenerUp.
    alListenerfv(AL_POSITION, orientation);
    EXPECT_EQ(context->listenerAt[0], 1.0f);
    EXPECT_EQ(context->listenerUp[2], 1.0f);
    for (ALenum model : {AL_NONE, AL_INVERSE_DISTANCE, AL_EXPONENT_DISTANCE_CLAMPED}) {
        alDistanceModel(model);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        EXPECT_EQ(context->distanceModel, model);
    }
    alDistanceModel(0xD007);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // The listener mask reaches a source when it is played.
    const ALuint s = Source();
    alListenerMask(6);
    alSourceListenerMask(s, 1);
    alSourcePlay(s);
    // The play leaves the 6 given to alListenerMask, not the 1 set on the source just before.
    EXPECT_EQ(AL_FindSource(context, s)->listenerMask, 6u);
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_EQ(alcGetContextsDevice(context), device);
}

TEST_F(AudioCallsTest, DeviceStrings)
{
    ConsoleCapture console;
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "ZVOpenAL Device");
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    // An empty device list: the list ends at once in two zero bytes.
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], '\0');
    EXPECT_EQ(list[1], '\0');
    // None of the queries so far writes to the console, not even the one answered with null.
    EXPECT_TRUE(console.Text().empty());
    EXPECT_EQ(alcGetString(device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_EQ(alcGetString(device, 0x1234), nullptr);
    // One line for each of the two refused queries above; 4660 is 0x1234 in decimal.
    EXPECT_EQ(console.Text(),
              "ZVOpenAl alcGetString currently does not support getting the name of a device\n"
              "ZVOpenAl alcGetIntegerv currently does not support parameter 4660\n");
    // No capture device opens; the output device has nothing to capture.
    EXPECT_EQ(alcCaptureOpenDevice("mic", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    // Starts at -1 so that the 0 below is seen to be written by the call.
    ALCint waiting = -1;
    alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &waiting);
    EXPECT_EQ(waiting, 0);
}

TEST_F(AudioCallsTest, CallsWithoutAContextDoNothing)
{
    Audio_CloseDevice();
    // A value that no call here gives out: finding it again shows that neither alGenSources nor
    // alGenBuffers wrote a name.
    ALuint name = 77;
    alGenSources(1, &name);
    alGenBuffers(1, &name);
    EXPECT_EQ(name, 77u);
    // With a context a gain of -1 is an INVALID_VALUE; without one the call leaves no error
    // either.
    alSourcef(1, AL_GAIN, -1.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

} // namespace

} // namespace audio_library_calls_test
