// Recorders over the audio library's capture devices. The library of this
// program lists none and opens none, so every start is refused; the steps
// stay whole for a library that has them.

#include <algorithm>
#include <cstring>

#include "runner/audio/audio_engine.h"
#include "runner/audio/library/alc.h"
#include "runner/audio/runtime_sounds.h"
#include "runner/data/async_requests.h"
#include "runner/data/buffer.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/console.h"

namespace {

RuntimeSoundState& S() { return g_RuntimeSounds; }

// The room is counted in sample frames, so 32000 at this rate holds two seconds.
// RuntimeSounds_TickRecorders collects after a tenth of a second, which leaves slack for slow
// ticks.
constexpr int32_t kCaptureRate = 16000;
constexpr ALenum kCaptureFormat = AL_FORMAT_MONO16;
constexpr int32_t kCaptureRoom = 32000;

// The device at a position of the list: -2 out of range, -1 no record.
int32_t CheckDevice(int32_t device)
{
    // With two devices listed, 0 and 1 pass, 2 gives -1 and 3 gives -2. The list is the one from
    // the last Audio_GetRecorderCount, so before that call it is empty and no index passes.
    const auto count = static_cast<int32_t>(S().captureDevices.size());
    if (device < 0 || device > count) return -2;
    if (device == count) return -1;
    return device;
}

} // namespace

// Rebuilds the device list that the other calls index, so a device number is good only until the
// next count. When the library gives no list, the old one is still cleared.
int32_t Audio_GetRecorderCount()
{
    auto& list = S().captureDevices;
    list.clear();
    const char* names = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (names == nullptr) return 0;
    // The names lie end to end, each closed by a zero, with an empty name after the last. "Mic"
    // and "Line" are stepped over by 4 and 5 characters, and the loop then meets the closing zero.
    while (*names != '\0') {
        list.emplace_back(names);
        names += std::strlen(names) + 1;
    }
    return static_cast<int32_t>(list.size());
}

int32_t Audio_GetRecorderInfo(int32_t device)
{
    const int32_t at = CheckDevice(device);
    if (at == -2) {
        DebugConsole->Output("audio_get_recorder_info: device %d not available\n", device);
        return -1;
    }
    if (at == -1) {
        DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", device);
        return -1;
    }
    const DsMapPair pairs[5] = {{"name", 0.0, S().captureDevices[static_cast<size_t>(at)].c_str()},
                                {"index", static_cast<double>(device), nullptr},
                                {"data_format", 4.0, nullptr},
                                {"sample_rate", static_cast<double>(kCaptureRate), nullptr},
                                {"channels", 0.0, nullptr}};
    return DsMap_CreateFromPairs(5, pairs);
}

// Returns the recorder's slot in the table, not the device number. Audio_StopRecording takes that
// slot, and the recording events carry it as "channel_index".
int32_t Audio_StartRecording(int32_t device)
{
    const int32_t at = CheckDevice(device);
    if (at == -2) {
        DebugConsole->Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    if (at == -1) {
        DebugConsole->Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    // Recorders are matched by name because a device's number can change when the list is rebuilt.
    const std::string name = S().captureDevices[static_cast<size_t>(at)];
    auto& table = S().recorders;
    CAudioRecorder* recorder = nullptr;
    for (auto& r : table)
        if (r != nullptr && r->deviceName == name) recorder = r.get();
    if (recorder == nullptr) {
        size_t slot = 0;
        while (slot < table.size() && table[slot] != nullptr) ++slot;
        // A freed slot is taken before the table grows. If the open fails, the slot stays empty
        // for the next start.
        if (slot == table.size()) table.emplace_back();
        ALCdevice* capture = alcCaptureOpenDevice(name.c_str(), kCaptureRate, kCaptureFormat, kCaptureRoom);
        Audio_CheckError("alcCaptureOpenDevice");
        if (capture == nullptr) {
            table[slot].reset();
            DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        table[slot] = std::make_unique<CAudioRecorder>();
        recorder = table[slot].get();
        recorder->device = capture;
        recorder->sampleRate = kCaptureRate;
        recorder->format = kCaptureFormat;
        recorder->deviceName = name;
    }
    // A device has one recorder at a time, so a second start on a running one is refused and the
    // first goes on.
    if (recorder->recording) {
        DebugConsole->Output("audio_start_recording: device %d already recording\n", device);
        return -1;
    }
    alcCaptureStart(recorder->device);
    Audio_CheckError("alcCaptureStart");
    recorder->recording = true;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].get() == recorder) return static_cast<int32_t>(i);
    DebugConsole->Output("audio_start_recording: error finding recording device\n");
    return -1;
}

// The device is stopped and closed before the record that holds its handle is destroyed. The slot
// stays as a gap, so the numbers of other recorders do not shift. Samples not yet collected by a
// tick are lost.
int32_t Audio_StopRecording(int32_t recorder)
{
    auto& table = S().recorders;
    if (recorder >= 0 && static_cast<size_t>(recorder) < table.size()) {
        std::unique_ptr<CAudioRecorder>& r = table[static_cast<size_t>(recorder)];
        if (r != nullptr && r->recording) {
            alcCaptureStop(r->device);
            alcCaptureCloseDevice(r->device);
            r.reset();
            return 0;
        }
    }
    DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", recorder);
    return -1;
}

// Moves waiting samples from each running recorder into a new buffer and posts it as an async
// event. Each recorder is handled on its own, so one with too little to deliver does not hold back
// the others.
void RuntimeSounds_TickRecorders()
{
    auto& table = S().recorders;
    for (size_t i = 0; i < table.size(); ++i) {
        CAudioRecorder* r = table[i].get();
        if (r == nullptr || !r->recording) continue;
        ALCint waiting = 0;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &waiting);
        // At 16000 samples a second, 1600 waiting samples are exactly 0.1 and are left for a later
        // tick; 1601 are delivered.
        if (static_cast<double>(waiting) / r->sampleRate <= 0.1) continue;
        const int32_t index = Buffer_AllocIndex();
        // Without a free buffer index nothing has been taken from the device yet, so the samples
        // wait there for another tick.
        if (index < 0) continue;
        // Mono 16-bit samples take two bytes each: 2000 samples need 4000 bytes, the figure
        // "data_len" reports.
        auto* buffer = new Buffer_Fast(waiting * 2, 1);
        Buffer_SetSlot(index, buffer);
        alcCaptureSamples(r->device, buffer->GetData(), waiting);
        buffer->m_UsedSize = std::min(waiting * 2, buffer->m_Size);
        const DsMapPair pairs[3] = {{"buffer_id", static_cast<double>(index), nullptr},
                                    {"channel_index", static_cast<double>(i), nullptr},
                                    {"data_len", static_cast<double>(waiting) * 2.0, nullptr}};
        HTTP_REQ_CONTEXT* event = CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(3, pairs), kAudioRecordingEvent);
        // The event owns the recorded buffer: it goes with the map.
        AsyncRequestList_AutoLock list;
        static_cast<AsyncEventRecord*>(event->m_pUserData)->buffer = index;
    }
}
