// A phone host for tests: loads the component library, plays the compositor
// on an off-screen device with a render target of its own, and plays the
// host application on a second thread (its UI thread), recording every call
// the component makes of it and answering from the script. As a phone's
// compositor does, it hands over a B8G8R8A8 target in the device's natural
// (portrait) orientation whatever the game's orientation.
//
//   pellory_test_host LIBRARY SCRIPT
//
// It runs in the package folder (the working folder, with Assets/game.win).
// Each line of the script is one command; what the host sees and answers is
// written to standard output, one line each:
//   host NAME ARGS...        a call of the host's services
//   console TEXT             a line of the game's console (WriteConsole)
//   draw 0x...               a Draw that did not answer S_OK
//   sent COMMAND ID          a completion handed to the component
//   error TEXT               something the host does not accept (the exit
//                            code is then not 0)
//   and the answers of the queries below.
//
// Commands (the compositor's, on the main thread):
//   orientation O            constructs the background with orientation O
//   target W H               a new render target of W x H (B8G8R8A8)
//   newdevice                a new device with a target of the same size;
//                            the old device goes
//   connect | disconnect
//   draw [N]                 N frames of PrepareResources and Draw
//   drawuntil N TEXT         as draw, a millisecond apart, stopping once a line
//                            beginning with TEXT was written
//   drawnull device|context|view   a Draw with that argument null
//   pixel X Y                "pixel X Y R G B A" of the target
//   renderer                 "frames N" (frames the compositor was asked for)
//   iids                     "iids NAME ok" for the background, its provider
//                            and the factory when each answers every
//                            interface it lists, else "iids NAME refuses IID"
//   weak                     "weak NAME same" when the weak reference of the
//                            background and of the provider resolves to it;
//                            the provider's is resolved again once the host
//                            let it go ("weak provider gone")
// Commands of the host application, run on its UI thread (each waited for):
//   press|move|release X Y ID, flood N press|move|release X Y ID,
//   taps N X Y ID            N presses, each followed by its release
//   transform X Y            "transform X' Y'" (three decimals)
//   back, active 0|1, pause, request O, storestatus S,
//   product|purchase|consume TEXT
//   complete_text ID STATUS TEXT, complete_login ID LENGTH TEXT,
//   complete_bytes ID STATUS HEXBYTES|- HEADERS   (\n in texts: a newline)
//   queryflag, statics
//   overlap N ... end        the UI thread's commands up to "end" run while
//                            the compositor draws N frames, neither waiting
//                            for the other
// Sound (the host lends the render endpoint, a memory output it pulls, and a
// synthetic microphone):
//   audiothread              activates the audio interface and calls
//                            RunAudioThread on a thread of the host's own
//   audiowait MS             "audiothread returned 0x..." once it returned
//                            (waiting at most MS), else "audiothread running"
//   listen N FRAMES          pulls N blocks of FRAMES stereo frames as the
//                            mixing thread delivers them (frames it has not
//                            delivered within 2 s are heard as silence, and
//                            the listen then waits no more); "heard PEAK RMS
//                            HZ" of the left channel from its first clear
//                            sound on ("heard nothing" when all were silent)
//   hear N FRAMES MS         as listen, from the first block that holds a
//                            clear sound, waiting at most MS for it
//   captureformat RATE CHANNELS BITS float|int   the microphone's own format
//   capture N FRAMES         N packets of FRAMES frames of a 1000 Hz tone
//                            (amplitude 0.5) for the microphone to give
//   captured                 "captured N" packets taken so far
// ID in a completion may be "last:NAME": the id of the last NAME call.
// Answers: answer NAME VALUE (the value a call of NAME hands back),
// fail NAME HRESULT (NAME fails with it), waitfor NAME OTHER (the next call
// of NAME returns only once a call of OTHER has returned, within 30 s).
//   await NAME N MS          returns once N calls of NAME (counted from the
//                            start) have returned, waiting at most MS; an
//                            error when they have not: what the component's
//                            own threads do (the music engine's loads) is
//                            waited for by what the host sees of it
//
// At the end the host application closes as a phone's does: the compositor
// lets go of its surface, the host releases everything it holds, asks the
// library whether it may go (releasing its mixing thread's interface once
// that returned) and unloads it. Every object of the host must then hold
// exactly its own reference again: an object the component released too
// often or kept is an error, as is a library that never may go. "end" is
// the last line of a run without errors.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "pellory/pellory.h"
#include "platform/audio_out/memory/memory_audio_output.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/gl/gl_device.h"
#include "platform/dynlib/dynlib.h"
#include "tests/pellory/worker_thread.h"

using namespace pellory;

namespace {

std::mutex g_outLock;
std::string g_written;  // every line written so far, for drawuntil

void Out(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_outLock);
    g_written += line + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Narrow(const char16_t* text)
{
    std::string out;
    if (text == nullptr) return out;
    // The tests' texts are ASCII and a few two- and three-byte characters.
    for (; *text != 0; ++text) {
        const uint32_t c = *text;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Wide(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F));
            i += 2;
        } else if (i + 2 < text.size()) {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
            i += 3;
        } else {
            break;
        }
    }
    return out;
}

// "\n" and "\r" in a script's text stand for a newline and a return.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
            out += text[i + 1] == 'n' ? '\n' : '\r';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::atomic<int> g_errors{0};

void Error(const std::string& what)
{
    ++g_errors;
    Out("error " + what);
}

// The reference counting every object of the host shares: it answers its
// own interfaces only, and an object released more often than it was
// referenced is an error.
template <class Interface>
class HostObject : public Interface {
public:
    HostObject(const char* iid, const char* name) : m_iid(iid), m_name(name) {}
    HRESULT QueryInterface(const char* iid, void** out) override
    {
        *out = nullptr;
        if (!SameText(iid, kIidUnknown) && !SameText(iid, kIidInspectable) && !SameText(iid, m_iid))
            return kNoInterface;
        *out = static_cast<Interface*>(this);
        AddRef();
        return kOk;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refs); }
    uint32_t Release() override
    {
        const int32_t left = --m_refs;
        if (left < 1) Error(std::string("references ") + m_name + " released once too often");
        return static_cast<uint32_t>(left);
    }
    HRESULT GetIids(uint32_t* count, const char* const** iids) override
    {
        *count = 1;
        *iids = &m_iid;
        return kOk;
    }
    HRESULT GetRuntimeClassName(const char16_t** name) override
    {
        *name = u"TestHost";
        return kOk;
    }
    HRESULT GetTrustLevel(int32_t* level) override
    {
        *level = 0;
        return kOk;
    }
    // Objects of the host live as long as the program and hold their own
    // reference: once the component has gone, only that one is left.
    void CheckReleased() const
    {
        if (m_refs != 1) Error(std::string("references ") + m_name + " holds " + std::to_string(m_refs - 1) + " more");
    }

private:
    static bool SameText(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }
    const char* m_iid;
    const char* m_name;
    std::atomic<int32_t> m_refs{1};
};

class CompositorHost final : public HostObject<IDrawingSurfaceRuntimeHost> {
public:
    CompositorHost() : HostObject(kIidDrawingSurfaceRuntimeHost, "compositor") {}
    HRESULT RequestAdditionalFrame() override
    {
        ++frames;
        return kOk;
    }
    int32_t frames = 0;
};

// The host application's services: every call written out, the answers
// and failures taken from the script.
class Host final : public HostObject<IHostInterface> {
public:
    Host() : HostObject(kIidHostInterface, "host") {}
    std::map<std::string, std::string> answers;
    std::map<std::string, HRESULT> failures;
    std::map<std::string, int32_t> lastIds;
    // waitfor: the next call of the key returns once a call of the value has.
    std::map<std::string, std::string> waits;
    std::map<std::string, int32_t> returned;
    std::condition_variable changed;
    std::mutex lock;

    HRESULT Call(const std::string& name, const std::string& args, int32_t id = -1)
    {
        std::unique_lock<std::mutex> hold(lock);
        if (name != "WriteConsole") Out("host " + name + (args.empty() ? "" : " " + args));
        if (id >= 0) lastIds[name] = id;
        if (auto wait = waits.find(name); wait != waits.end()) {
            const std::string other = wait->second;
            waits.erase(wait);
            if (!changed.wait_for(hold, std::chrono::seconds(30), [&] { return returned[other] > 0; }))
                Error("waitfor " + name + ": no call of " + other);
            // Time for the other call's caller to take its answer in.
            hold.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            hold.lock();
        }
        ++returned[name];
        changed.notify_all();
        auto failed = failures.find(name);
        return failed != failures.end() ? failed->second : kOk;
    }
    std::string Answer(const std::string& name, const std::string& otherwise)
    {
        std::lock_guard<std::mutex> hold(lock);
        auto found = answers.find(name);
        return found != answers.end() ? found->second : otherwise;
    }
    static std::string S(const char16_t* text) { return "[" + Narrow(text) + "]"; }
    static std::string N(double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    HRESULT Installed(int32_t a, int32_t b, int32_t* value) override
    {
        *value = 0;
        return Call("Installed", N(a) + " " + N(b));
    }
    HRESULT SetTileTitle(const char16_t* t) override { return Call("SetTileTitle", S(t)); }
    HRESULT SetTileCount(int32_t count) override { return Call("SetTileCount", N(count)); }
    HRESULT SetTileBackTitle(const char16_t* t) override { return Call("SetTileBackTitle", S(t)); }
    HRESULT SetTileBackContent(const char16_t* t) override { return Call("SetTileBackContent", S(t)); }
    HRESULT SetTileBackContentWide(const char16_t* t) override { return Call("SetTileBackContentWide", S(t)); }
    HRESULT SetTileFrontImage(const char16_t* t) override { return Call("SetTileFrontImage", S(t)); }
    HRESULT SetTileFrontImageSmall(const char16_t* t) override { return Call("SetTileFrontImageSmall", S(t)); }
    HRESULT SetTileFrontImageWide(const char16_t* t) override { return Call("SetTileFrontImageWide", S(t)); }
    HRESULT SetTileBackImage(const char16_t* t) override { return Call("SetTileBackImage", S(t)); }
    HRESULT SetTileBackImageWide(const char16_t* t) override { return Call("SetTileBackImageWide", S(t)); }
    HRESULT SetTileBackgroundColour(int32_t r, int32_t g, int32_t b) override
    {
        return Call("SetTileBackgroundColour", N(r) + " " + N(g) + " " + N(b));
    }
    HRESULT SetTileIconImage(const char16_t* t) override { return Call("SetTileIconImage", S(t)); }
    HRESULT SetTileSmallIconImage(const char16_t* t) override { return Call("SetTileSmallIconImage", S(t)); }
    HRESULT SetTileWideContent(const char16_t* t, int32_t v) override
    {
        return Call("SetTileWideContent", S(t) + " " + N(v));
    }
    HRESULT SetTileCycleImages(const char16_t* const* images, int32_t count) override
    {
        std::string args = images != nullptr ? "array" : "null";
        for (int32_t i = 0; i < count; ++i) args += " " + S(images[i]);
        return Call("SetTileCycleImages", args + " " + N(count));
    }
    HRESULT SetTileSmallBackgroundImage(const char16_t* t) override
    {
        return Call("SetTileSmallBackgroundImage", S(t));
    }
    HRESULT ShowMessageDialog(const char16_t* a, const char16_t* b, int32_t id) override
    {
        return Call("ShowMessageDialog", S(a) + " " + S(b) + " " + N(id), id);
    }
    HRESULT ShowGetStringDialog(const char16_t* a, const char16_t* b, const char16_t* c, int32_t id) override
    {
        return Call("ShowGetStringDialog", S(a) + " " + S(b) + " " + S(c) + " " + N(id), id);
    }
    HRESULT ShowQuestionDialog(const char16_t* a, const char16_t* b, int32_t id) override
    {
        return Call("ShowQuestionDialog", S(a) + " " + S(b) + " " + N(id), id);
    }
    HRESULT ShowLoginDialog(const char16_t* a, const char16_t* b, int32_t id) override
    {
        return Call("ShowLoginDialog", S(a) + " " + S(b) + " " + N(id), id);
    }
    HRESULT OnGameEnded(int32_t* value) override
    {
        *value = 0;
        return Call("OnGameEnded", "");
    }
    HRESULT GetDeviceType(int32_t* type) override
    {
        *type = std::atoi(Answer("GetDeviceType", "0").c_str());
        return Call("GetDeviceType", "");
    }
    HRESULT ShouldUseTestAds(bool* value) override
    {
        *value = false;
        return Call("ShouldUseTestAds", "");
    }
    HRESULT IsNetworkConnected(bool* value) override
    {
        *value = Answer("IsNetworkConnected", "true") == "true";
        return Call("IsNetworkConnected", "");
    }
    HRESULT QueryMusicBlocked(bool* value) override
    {
        *value = Answer("QueryMusicBlocked", "false") == "true";
        return Call("QueryMusicBlocked", "");
    }
    HRESULT OnFrame() override
    {
        // Every draw calls it: written out only when asked for.
        if (Answer("OnFrame", "quiet") == "quiet") {
            std::lock_guard<std::mutex> hold(lock);
            auto failed = failures.find("OnFrame");
            if (failed == failures.end()) return kOk;
        }
        return Call("OnFrame", "");
    }
    HRESULT GetOsVersion(double* value) override
    {
        *value = std::atof(Answer("GetOsVersion", "8").c_str());
        return Call("GetOsVersion", "");
    }
    HRESULT GetLanguage(StringOut* value) override
    {
        value->Set(Wide(Answer("GetLanguage", "en")).c_str());
        return Call("GetLanguage", "");
    }
    HRESULT GetRegion(StringOut* value) override
    {
        value->Set(Wide(Answer("GetRegion", "GB")).c_str());
        return Call("GetRegion", "");
    }
    HRESULT OpenUrl(const char16_t* url, bool* opened) override
    {
        *opened = Answer("OpenUrl", "false") == "true";
        return Call("OpenUrl", S(url));
    }
    HRESULT HttpPost(const char16_t* url, const char16_t* body, int32_t id) override
    {
        return Call("HttpPost", S(url) + " " + S(body) + " " + N(id), id);
    }
    HRESULT HttpGet(const char16_t* url, int32_t id) override { return Call("HttpGet", S(url) + " " + N(id), id); }
    HRESULT HttpRequest(const char16_t* url, const char16_t* method, const char16_t* headers, const char16_t* body,
                        int32_t id) override
    {
        return Call("HttpRequest", S(url) + " " + S(method) + " " + S(headers) + " " + S(body) + " " + N(id), id);
    }
    HRESULT Tilt(const char* name, double* value)
    {
        *value = std::atof(Answer(name, "0").c_str());
        std::lock_guard<std::mutex> hold(lock);
        auto failed = failures.find(name);
        return failed != failures.end() ? failed->second : kOk;
    }
    HRESULT GetTiltX(double* value) override { return Tilt("GetTiltX", value); }
    HRESULT GetTiltY(double* value) override { return Tilt("GetTiltY", value); }
    HRESULT GetTiltZ(double* value) override { return Tilt("GetTiltZ", value); }
    HRESULT Unused38() override { return Call("Unused38", ""); }
    HRESULT SetPowerSave(bool on) override { return Call("SetPowerSave", on ? "true" : "false"); }
    HRESULT GetDpi(float* dpi) override
    {
        *dpi = static_cast<float>(std::atof(Answer("GetDpi", "96").c_str()));
        return Call("GetDpi", "");
    }
    HRESULT AddAdUnit(const char16_t* a, const char16_t* u, int32_t type, int32_t index) override
    {
        return Call("AddAdUnit", S(a) + " " + S(u) + " " + N(type) + " " + N(index));
    }
    HRESULT EnableAd(int32_t x, int32_t y, int32_t sy, int32_t sx, int32_t rotation, int32_t type) override
    {
        return Call("EnableAd", N(x) + " " + N(y) + " " + N(sy) + " " + N(sx) + " " + N(rotation) + " " + N(type));
    }
    HRESULT MoveAd(int32_t x, int32_t y, int32_t sy, int32_t sx, int32_t rotation, int32_t index) override
    {
        return Call("MoveAd", N(x) + " " + N(y) + " " + N(sy) + " " + N(sx) + " " + N(rotation) + " " + N(index));
    }
    HRESULT SetAdVisible(int32_t index, bool visible) override
    {
        return Call("SetAdVisible", N(index) + (visible ? " true" : " false"));
    }
    HRESULT IsAdVisible(int32_t index, bool* visible) override
    {
        *visible = Answer("IsAdVisible", "false") == "true";
        return Call("IsAdVisible", N(index));
    }
    HRESULT GetAdX(int32_t index, int32_t* x) override
    {
        *x = std::atoi(Answer("GetAdX", "0").c_str());
        return Call("GetAdX", N(index));
    }
    HRESULT GetAdY(int32_t index, int32_t* y) override
    {
        *y = std::atoi(Answer("GetAdY", "0").c_str());
        return Call("GetAdY", N(index));
    }
    HRESULT GetAdWidth(int32_t index, int32_t* w) override
    {
        *w = std::atoi(Answer("GetAdWidth", "0").c_str());
        return Call("GetAdWidth", N(index));
    }
    HRESULT GetAdHeight(int32_t index, int32_t* h) override
    {
        *h = std::atoi(Answer("GetAdHeight", "0").c_str());
        return Call("GetAdHeight", N(index));
    }
    HRESULT GetAdCount(int32_t* count) override
    {
        // Asked at every re-layout: written out only when ads are configured.
        *count = std::atoi(Answer("GetAdCount", "0").c_str());
        if (*count == 0) return kOk;
        return Call("GetAdCount", "");
    }
    HRESULT StartAnalyticsSession(const char16_t* id) override { return Call("StartAnalyticsSession", S(id)); }
    HRESULT LogAnalyticsEvent(const char16_t* name) override { return Call("LogAnalyticsEvent", S(name)); }
    HRESULT LogAnalyticsEventWithParameters(const char16_t* name, int32_t zero, int32_t count,
                                            const char16_t* const* parameters) override
    {
        std::string args = S(name) + " " + N(zero) + " " + N(count);
        for (int32_t i = 0; i < count; ++i) args += " " + S(parameters[i]);
        return Call("LogAnalyticsEventWithParameters", args);
    }
    HRESULT SetAnalyticsTrackingId(const char16_t* id) override { return Call("SetAnalyticsTrackingId", S(id)); }
    HRESULT AddAnalyticsParameter(const char16_t* a, const char16_t* b, int32_t i) override
    {
        return Call("AddAnalyticsParameter", S(a) + " " + S(b) + " " + N(i));
    }
    HRESULT StoreActivate(bool on) override { return Call("StoreActivate", on ? "true" : "false"); }
    HRESULT StoreAddProduct(const char16_t* json) override { return Call("StoreAddProduct", S(json)); }
    HRESULT StoreActivateEnd() override { return Call("StoreActivateEnd", ""); }
    HRESULT StorePurchase(const char16_t* product, int32_t index) override
    {
        return Call("StorePurchase", S(product) + " " + N(index));
    }
    HRESULT StoreConsume(const char16_t* product) override { return Call("StoreConsume", S(product)); }
    HRESULT GetDeviceId(StringOut* id) override
    {
        id->Set(u"device");
        return Call("GetDeviceId", "");
    }
    HRESULT SetDebugOutput(const char16_t* address, int32_t port) override
    {
        return Call("SetDebugOutput", S(address) + " " + N(port));
    }
    HRESULT Unused63() override { return Call("Unused63", ""); }
    HRESULT WriteConsole(const char16_t* text) override
    {
        std::string line = Narrow(text);
        while (!line.empty() && line.back() == '\n') line.pop_back();
        Out("console " + line);
        return Call("WriteConsole", "");
    }
};

// The microphone: packets the script queued, in its own format, each a
// tone's next frames.
class SyntheticCapture final : public IAudioCaptureSource {
public:
    WaveFormat own = Float(48000, 1);
    static WaveFormat Float(uint32_t rate, uint16_t channels)
    {
        WaveFormat f;
        f.tag = kWaveFormatExtensible;
        f.channels = channels;
        f.samplesPerSecond = rate;
        f.bitsPerSample = 32;
        f.blockAlign = static_cast<uint16_t>(4 * channels);
        f.averageBytesPerSecond = rate * f.blockAlign;
        f.extraSize = 22;
        f.validBitsPerSample = 32;
        f.floatSubFormat = true;
        return f;
    }
    HRESULT IsFormatSupported(const WaveFormat& requested, WaveFormat* closest) override
    {
        std::lock_guard<std::mutex> hold(lock);
        const bool same = requested.samplesPerSecond == own.samplesPerSecond && requested.channels == own.channels &&
                          requested.bitsPerSample == own.bitsPerSample && requested.floatSubFormat == own.floatSubFormat;
        if (same) return kOk;
        *closest = own;
        return kFalse;
    }
    HRESULT Initialize(const WaveFormat& format, int64_t duration) override
    {
        char text[128];
        std::snprintf(text, sizeof text, "capture initialize %u %u %u %s %lld", format.samplesPerSecond,
                      format.channels, format.bitsPerSample, format.floatSubFormat ? "float" : "int",
                      static_cast<long long>(duration));
        Out(text);
        return kOk;
    }
    HRESULT Start() override { return kOk; }
    HRESULT Stop() override { return kOk; }
    HRESULT GetNextPacketSize(uint32_t* frames) override
    {
        std::lock_guard<std::mutex> hold(lock);
        *frames = packets.empty() ? 0 : static_cast<uint32_t>(packets.front().size() / own.blockAlign);
        return kOk;
    }
    HRESULT GetBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (packets.empty()) return kFail;
        current = std::move(packets.front());
        packets.pop_front();
        *data = current.data();
        *frames = static_cast<uint32_t>(current.size() / own.blockAlign);
        *flags = 0;
        return kOk;
    }
    HRESULT ReleaseBuffer(uint32_t) override
    {
        ++taken;
        return kOk;
    }
    void SetFormat(uint32_t rate, int channels, int bits, bool isFloat)
    {
        std::lock_guard<std::mutex> hold(lock);
        own = Float(rate, static_cast<uint16_t>(channels));
        if (isFloat) return;
        own.tag = kWaveFormatPcm;
        own.floatSubFormat = false;
        own.bitsPerSample = static_cast<uint16_t>(bits);
        own.blockAlign = static_cast<uint16_t>(channels * bits / 8);
        own.averageBytesPerSecond = rate * own.blockAlign;
    }
    void Queue(int n, int frames)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (int p = 0; p < n; ++p) {
            std::vector<uint8_t> packet(static_cast<size_t>(frames) * own.blockAlign);
            for (int i = 0; i < frames; ++i, ++phase) {
                const double v = 0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(phase) / own.samplesPerSecond);
                for (int c = 0; c < own.channels; ++c) {
                    uint8_t* at = packet.data() + static_cast<size_t>(i) * own.blockAlign + c * own.bitsPerSample / 8;
                    // Each sample in the format's own size: 8-bit samples
                    // are unsigned, wider ones signed.
                    if (own.floatSubFormat) {
                        const float f = static_cast<float>(v);
                        std::memcpy(at, &f, 4);
                    } else if (own.bitsPerSample == 8) {
                        *at = static_cast<uint8_t>(128 + std::lround(v * 127.0));
                    } else if (own.bitsPerSample == 16) {
                        const auto x = static_cast<int16_t>(v * 32767.0);
                        std::memcpy(at, &x, 2);
                    } else {
                        // The top bytes of a 32-bit sample, little-endian.
                        const int bytes = own.bitsPerSample / 8;
                        const auto x = static_cast<uint32_t>(static_cast<int32_t>(v * 2147483647.0));
                        for (int k = 0; k < bytes; ++k) at[k] = static_cast<uint8_t>(x >> (8 * (4 - bytes + k)));
                    }
                }
            }
            packets.push_back(std::move(packet));
        }
    }
    std::mutex lock;
    std::deque<std::vector<uint8_t>> packets;
    std::vector<uint8_t> current;
    int64_t phase = 0;
    std::atomic<int> taken{0};
};

class StringKeeper final : public StringOut {
public:
    void Set(const char16_t* text) override { value = Narrow(text); }
    std::string value;
};

std::string Hex(HRESULT r)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(r));
    return text;
}

int Fail(const std::string& why)
{
    Out("error " + why);
    return 2;
}

// The rest of a script line, its escapes undone.
std::string Rest(std::istringstream& in)
{
    std::string text;
    std::getline(in, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    return Unescape(text);
}

// The speaker's left channel as the mixing thread delivers it: blocks of
// `frames` stereo frames, each pulled again for the frames the thread has not
// delivered yet (a loaded machine may keep it waiting), until it delivers
// them or kDeliveryMs pass. Past that the component is taken to mix nothing
// (an inactive one does not): what is missing is heard as the silence a
// device plays, and the listener no longer waits.
class Listener {
public:
    static constexpr int kDeliveryMs = 2000;

    explicit Listener(MemoryAudioOutput& speaker) : m_speaker(speaker) {}

    // One block; false when the speaker is not playing at all.
    bool Block(int frames)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryMs);
        for (int due = frames; due > 0;) {
            int32_t written = 0;
            const std::vector<float> block = m_speaker.PullFloatsMarked(due, &written);
            if (block.empty()) return false;
            const int taken = m_waiting ? written : due;
            for (int k = 0; k < taken; ++k) left.push_back(block[static_cast<size_t>(2 * k)] + 0.0f);
            due -= taken;
            if (due > 0 && std::chrono::steady_clock::now() >= deadline) m_waiting = false;
            if (due > 0 && m_waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Whether the last block holds a clear sound.
    bool LastHeard(int frames) const
    {
        return std::any_of(left.end() - std::min<std::ptrdiff_t>(frames, static_cast<std::ptrdiff_t>(left.size())),
                           left.end(), [](float v) { return std::fabs(v) >= kClear; });
    }

    // A sound this loud is clear.
    static constexpr float kClear = 0.05f;
    std::vector<float> left;

private:
    MemoryAudioOutput& m_speaker;
    bool m_waiting = true;
};

// "heard PEAK RMS HZ" of the left channel from its first clear sound on.
void Report(const std::vector<float>& left, double rate)
{
    // From the first clear sound on (a decoder's quiet lead-in would count
    // as crossings), else from the first sound at all.
    size_t first = 0;
    while (first < left.size() && std::fabs(left[first]) < Listener::kClear) ++first;
    if (first == left.size()) {
        first = 0;
        while (first < left.size() && std::fabs(left[first]) < 1e-4f) ++first;
    }
    if (first == left.size()) return Out("heard nothing");
    double peak = 0.0, sum = 0.0;
    // The pitch from the median spacing of upward crossings, so that a
    // stretch without sound (a file's end) does not move it.
    std::vector<size_t> ups;
    for (size_t k = first; k < left.size(); ++k) {
        peak = std::max(peak, static_cast<double>(std::fabs(left[k])));
        sum += static_cast<double>(left[k]) * left[k];
        if (k > first && left[k - 1] < 0.0f && left[k] >= 0.0f) ups.push_back(k);
    }
    std::vector<size_t> periods;
    for (size_t k = 1; k < ups.size(); ++k) periods.push_back(ups[k] - ups[k - 1]);
    std::sort(periods.begin(), periods.end());
    const double period = periods.empty() ? 0.0 : static_cast<double>(periods[periods.size() / 2]);
    const double count = static_cast<double>(left.size() - first);
    char text[128];
    std::snprintf(text, sizeof text, "heard %.3f %.3f %.0f", peak, std::sqrt(sum / count),
                  period > 0.0 ? rate / period : 0.0);
    Out(text);
}

// listen: n blocks as they come.
void Listen(MemoryAudioOutput& speaker, int n, int frames)
{
    Listener listener(speaker);
    for (int i = 0; i < n && listener.Block(frames); ++i) {
    }
    Report(listener.left, speaker.obtained.frequency);
}

// hear: blocks until one holds a clear sound (within `ms`; before it
// nothing is kept), then n blocks from that one on. A sound that a thread
// of the component starts in its own time (the music engine's) is heard
// from its start, however late.
void Hear(MemoryAudioOutput& speaker, int n, int frames, int ms)
{
    Listener listener(speaker);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        listener.left.clear();
        if (!listener.Block(frames)) break;
        started = listener.LastHeard(frames);
    }
    if (!started) return Out("heard nothing");
    for (int i = 1; i < n && listener.Block(frames); ++i) {
    }
    Report(listener.left, speaker.obtained.frequency);
}

// The interfaces one of the component's objects lists, each asked for in
// turn: "iids NAME ok" when it answers them all.
void CheckIids(const std::string& name, IInspectable* object)
{
    uint32_t count = 0;
    const char* const* iids = nullptr;
    if (Failed(object->GetIids(&count, &iids))) return Error("iids " + name + " lists nothing");
    bool all = true;
    for (uint32_t i = 0; i < count; ++i) {
        void* face = nullptr;
        if (Failed(object->QueryInterface(iids[i], &face)) || face == nullptr) {
            Out("iids " + name + " refuses " + iids[i]);
            all = false;
            continue;
        }
        static_cast<IUnknown*>(face)->Release();
    }
    if (all) Out("iids " + name + " ok");
}

// An object's identity: its IUnknown (compared, then released).
IUnknown* Identity(IUnknown* object)
{
    void* unknown = nullptr;
    if (object == nullptr || Failed(object->QueryInterface(kIidUnknown, &unknown))) return nullptr;
    static_cast<IUnknown*>(unknown)->Release();
    return static_cast<IUnknown*>(unknown);
}

// The weak reference of an object, or null.
IWeakReference* WeakOf(IUnknown* object)
{
    IWeakReferenceSource* source = nullptr;
    if (Failed(object->QueryInterface(kIidWeakReferenceSource, reinterpret_cast<void**>(&source)))) return nullptr;
    IWeakReference* weak = nullptr;
    if (Failed(source->GetWeakReference(&weak))) weak = nullptr;
    source->Release();
    return weak;
}

// What the weak reference resolves to now (the identity; null once gone).
IUnknown* Resolved(IWeakReference* weak)
{
    IInspectable* object = nullptr;
    if (Failed(weak->Resolve(kIidInspectable, &object)) || object == nullptr) return nullptr;
    IUnknown* identity = Identity(object);
    object->Release();
    return identity;
}

// The phone: the library's exports, the compositor's device and target,
// the host application's objects and its UI thread.
class Phone {
public:
    DllGetActivationFactoryFunction getFactory = nullptr;
    DllCanUnloadNowFunction canUnload = nullptr;

    std::unique_ptr<d3d11::DeviceFactory> devices;
    std::unique_ptr<d3d11::DeviceWithContext> device;
    d3d11::Texture2D target = d3d11::Texture2D::None;
    d3d11::RenderTargetView view = d3d11::RenderTargetView::None;
    uint32_t targetWidth = 0, targetHeight = 0;

    IActivationFactory* factory = nullptr;
    IDirect3DBackgroundFactory* backgrounds = nullptr;
    IDirect3DBackgroundStatics* statics = nullptr;
    Host host;
    CompositorHost compositor;
    IDirect3DBackground* background = nullptr;
    ICSInterface* notifications = nullptr;
    IDrawingSurfaceBackgroundContentProviderNative* provider = nullptr;
    IWeakReference* providerWeak = nullptr;
    bool connected = false;

    // The mixing thread the host lends, and the interface it runs on.
    std::thread audioThread;
    IAudioInterface* audio = nullptr;
    std::atomic<bool> audioReturned{false};
    std::atomic<HRESULT> audioResult{0};

    // The host application's UI thread.
    pellory_test::Worker ui;

    bool MakeDevice()
    {
        const d3d11::FeatureLevel levels[] = {d3d11::FeatureLevel::L10_0, d3d11::FeatureLevel::L9_3};
        d3d11::FeatureLevel level{};
        return !d3d11::Failed(devices->CreateDevice(d3d11::DriverType::Hardware, levels, 2, &device, &level)) &&
               device != nullptr;
    }

    // The compositor's target: B8G8R8A8, as a phone's compositor hands over.
    void MakeTarget(uint32_t w, uint32_t h)
    {
        ReleaseTarget();
        d3d11::Texture2DDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = d3d11::Format::B8G8R8A8_UNORM;
        desc.bindFlags = d3d11::kBindRenderTarget | d3d11::kBindShaderResource;
        const d3d11::Result made = device->CreateTexture2D(desc, nullptr, &target);
        const d3d11::Result viewed = device->CreateRenderTargetView(target, &view);
        if (d3d11::Failed(made) || d3d11::Failed(viewed)) Error("target " + Hex(made) + " " + Hex(viewed));
        targetWidth = w;
        targetHeight = h;
    }
    void ReleaseTarget()
    {
        if (view != d3d11::RenderTargetView::None) device->Release(view);
        if (target != d3d11::Texture2D::None) device->Release(target);
        view = d3d11::RenderTargetView::None;
        target = d3d11::Texture2D::None;
    }

    // The compositor drops its device (lost, or replaced) and makes another,
    // with a target of the same size: the old one goes once the new one is
    // made, as the new one's is current from then on.
    void NewDevice()
    {
        ReleaseTarget();
        std::unique_ptr<d3d11::DeviceWithContext> old = std::move(device);
        if (!MakeDevice()) return Error("no second device");
        old.reset();
        MakeTarget(targetWidth, targetHeight);
    }

    // The host's order: the background, its services, its provider (on the
    // UI thread). A background made again replaces the host's hold on the
    // last one.
    void Construct(int32_t orientation)
    {
        ui.Run([&] {
            if (notifications != nullptr) notifications->Release();
            if (background != nullptr) background->Release();
            if (provider != nullptr) provider->Release();
            backgrounds->CreateInstance(orientation, &background);
            background->QueryInterface(kIidCSInterface, reinterpret_cast<void**>(&notifications));
            const HRESULT installed = background->SetHostInterface(&host);
            if (Failed(installed)) Out("install " + Hex(installed));
            IInspectable* made = nullptr;
            background->CreateContentProvider(&made);
            made->QueryInterface(kIidContentProviderNative, reinterpret_cast<void**>(&provider));
            made->Release();
        });
    }

    HRESULT DrawOnce()
    {
        float w = static_cast<float>(targetWidth), h = static_cast<float>(targetHeight);
        provider->PrepareResources(0, &w, &h);
        const HRESULT r = provider->Draw(device.get(), device.get(), view);
        if (r != kOk) Out("draw " + Hex(r));
        return r;
    }

    // The target's pixel as R G B A (its bytes are blue, green, red, alpha).
    void Pixel(uint32_t x, uint32_t y)
    {
        if (x >= targetWidth || y >= targetHeight) return Error("pixel outside the target");
        d3d11::Texture2DDesc desc;
        desc.width = targetWidth;
        desc.height = targetHeight;
        desc.format = d3d11::Format::B8G8R8A8_UNORM;
        desc.usage = d3d11::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccess = d3d11::kCpuRead;
        d3d11::Texture2D staging = d3d11::Texture2D::None;
        device->CreateTexture2D(desc, nullptr, &staging);
        device->CopyResource(staging, target);
        d3d11::MappedSubresource mapped;
        if (!d3d11::Failed(device->Map(staging, d3d11::MapKind::Read, &mapped))) {
            const auto* p = static_cast<const uint8_t*>(mapped.data) + y * mapped.rowPitch + x * 4;
            Out("pixel " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(p[2]) + " " +
                std::to_string(p[1]) + " " + std::to_string(p[0]) + " " + std::to_string(p[3]));
            device->Unmap(staging);
        }
        device->Release(staging);
    }

    void Statics()
    {
        int32_t value = 0;
        IDirect3DBackground* current = nullptr;
        IHostInterface* installed = nullptr;
        StringKeeper text;
        text.value = "unset";
        statics->get_StaticValue(&value);
        statics->get_Current(&current);
        statics->get_Host(&installed);
        statics->get_StaticText(&text);
        Out("statics " + std::to_string(value) + " " + (current == background ? "current" : "other") + " " +
            (installed == &host ? "host" : "nohost") + " [" + text.value + "]");
        if (current != nullptr) current->Release();
        if (installed != nullptr) installed->Release();
    }

    void Weak()
    {
        IWeakReference* backgroundWeak = WeakOf(background);
        if (backgroundWeak == nullptr) return Error("weak background: none");
        if (Resolved(backgroundWeak) == Identity(background)) Out("weak background same");
        backgroundWeak->Release();
        if (providerWeak == nullptr) providerWeak = WeakOf(provider);
        if (providerWeak == nullptr) return Error("weak provider: none");
        if (Resolved(providerWeak) == Identity(provider)) Out("weak provider same");
    }

    void StartAudioThread()
    {
        IActivationFactory* audioFactory = nullptr;
        IInspectable* made = nullptr;
        if (Failed(getFactory(u"Pellory.AudioInterface", &audioFactory))) return Error("no audio factory");
        const HRESULT activated = audioFactory->ActivateInstance(&made);
        audioFactory->Release();
        if (Failed(activated)) return Error("no audio interface");
        if (Failed(made->QueryInterface(kIidAudioInterface, reinterpret_cast<void**>(&audio)))) audio = nullptr;
        made->Release();
        if (audio == nullptr) return Error("no audio interface");
        audioThread = std::thread([this] {
            audioResult = audio->RunAudioThread();
            audioReturned = true;
        });
    }

    // Lets go of the mixing thread once it returned.
    void JoinAudioThread()
    {
        if (!audioThread.joinable() || !audioReturned) return;
        audioThread.join();
        audio->Release();
        audio = nullptr;
    }

    // The host application closes: the compositor lets go of its surface,
    // the host releases what it holds, and the library goes once it may.
    bool Close()
    {
        if (connected) provider->Disconnect();
        connected = false;
        ui.Run([&] {
            if (notifications != nullptr) notifications->Release();
            if (background != nullptr) background->Release();
            if (provider != nullptr) provider->Release();
            notifications = nullptr;
            background = nullptr;
            provider = nullptr;
        });
        if (providerWeak != nullptr) {
            if (Resolved(providerWeak) == nullptr) Out("weak provider gone");
            providerWeak->Release();
            providerWeak = nullptr;
        }
        statics->Release();
        backgrounds->Release();
        factory->Release();
        ReleaseTarget();
        // The mixing thread returns within a pass of the sound's close; a
        // loaded machine may take its time.
        for (int i = 0; i < 30000; ++i) {
            if (canUnload() == kOk) return true;
            JoinAudioThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Error("the library never may go");
        return false;
    }
};

// The UI thread's job for one of its commands (its arguments read now);
// null for a command of another kind.
std::function<void()> UiCommand(Phone& phone, const std::string& command, std::istringstream& in)
{
    IDirect3DBackground* const& background = phone.background;
    ICSInterface* const& notifications = phone.notifications;
    if (command == "press" || command == "move" || command == "release") {
        int32_t x = 0, y = 0, id = 0;
        in >> x >> y >> id;
        return [&background, command, x, y, id] {
            if (command == "press") background->OnPointerPressed(x, y, id);
            else if (command == "move") background->OnPointerMoved(x, y, id);
            else background->OnPointerReleased(x, y, id);
        };
    }
    if (command == "flood") {
        int n = 0;
        std::string kind;
        int32_t x = 0, y = 0, id = 0;
        in >> n >> kind >> x >> y >> id;
        return [&background, n, kind, x, y, id] {
            for (int i = 0; i < n; ++i) {
                if (kind == "press") background->OnPointerPressed(x, y, id);
                else if (kind == "move") background->OnPointerMoved(x, y, id);
                else background->OnPointerReleased(x, y, id);
            }
        };
    }
    if (command == "taps") {
        int n = 0;
        int32_t x = 0, y = 0, id = 0;
        in >> n >> x >> y >> id;
        return [&background, n, x, y, id] {
            for (int i = 0; i < n; ++i) {
                background->OnPointerPressed(x, y, id);
                background->OnPointerReleased(x, y, id);
            }
        };
    }
    if (command == "transform") {
        Point p;
        in >> p.x >> p.y;
        return [&background, p] {
            Point q;
            background->TransformPoint(p, &q);
            char text[96];
            std::snprintf(text, sizeof text, "transform %.3f %.3f", static_cast<double>(q.x), static_cast<double>(q.y));
            Out(text);
        };
    }
    if (command == "back") return [&notifications] { notifications->OnBackKey(); };
    if (command == "active") {
        int on = 1;
        in >> on;
        return [&notifications, on] { notifications->SetActive(on != 0); };
    }
    if (command == "pause") return [&notifications] { notifications->RequestPauseEvent(); };
    if (command == "request") {
        int32_t o = 4;
        in >> o;
        return [&background, o] { background->SetRequestedOrientation(o); };
    }
    if (command == "storestatus") {
        int32_t status = 0;
        in >> status;
        return [&notifications, status] { notifications->OnStoreStatus(status); };
    }
    if (command == "product" || command == "purchase" || command == "consume") {
        const std::u16string text = Wide(Rest(in));
        return [&notifications, command, text] {
            if (command == "product") notifications->OnProductDetails(text.c_str());
            else if (command == "purchase") notifications->OnPurchaseResult(text.c_str());
            else notifications->OnConsumeResult(text.c_str());
        };
    }
    // The id of a completion: a number, or "last:NAME", the id the host was
    // last handed with a call of NAME.
    const auto idOf = [&phone](const std::string& text) -> int32_t {
        if (text.rfind("last:", 0) == 0) {
            std::lock_guard<std::mutex> hold(phone.host.lock);
            auto found = phone.host.lastIds.find(text.substr(5));
            return found != phone.host.lastIds.end() ? found->second : -1;
        }
        return std::atoi(text.c_str());
    };
    if (command == "complete_text" || command == "complete_login") {
        std::string id;
        int32_t value = 0;
        in >> id >> value;
        const std::u16string text = Wide(Rest(in));
        const int32_t number = idOf(id);
        Out("sent " + command + " " + std::to_string(number));
        return [&background, command, number, value, text] {
            if (command == "complete_text") background->CompleteTextRequest(number, value, text.c_str());
            else background->CompleteLoginRequest(number, value, text.c_str());
        };
    }
    if (command == "complete_bytes") {
        std::string id, hex;
        int32_t status = 0;
        in >> id >> status >> hex;
        std::vector<uint8_t> bytes;
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
        const std::u16string headers = Wide(Rest(in));
        const int32_t number = idOf(id);
        return [&background, bytes, status, headers, number] {
            background->CompleteByteRequest(bytes.data(), static_cast<int32_t>(bytes.size()), status, headers.c_str(),
                                            number);
        };
    }
    if (command == "queryflag") {
        return [&notifications] {
            bool flag = true;
            notifications->QueryFlag(&flag);
            Out(std::string("queryflag ") + (flag ? "true" : "false"));
        };
    }
    return nullptr;
}

// What a script's commands act on: the phone, the sound hardware the host
// lends, and the script itself ("overlap" reads the lines up to its "end").
struct Session {
    Phone& phone;
    MemoryAudioOutput& speaker;
    SyntheticCapture& microphone;
    std::istream& script;
};

// A command the host runs on its own thread, its words after the name in
// `in`: empty when the script goes on, else why it ends.
using HostCommand = std::string (*)(Session&, std::istringstream&);

// The UI thread's commands up to "end" run while the compositor draws N
// frames, neither waiting for the other.
std::string Overlap(Session& session, std::istringstream& in)
{
    int n = 1;
    in >> n;
    std::vector<std::function<void()>> jobs;
    std::string line;
    while (std::getline(session.script, line)) {
        std::istringstream inner(line);
        std::string name;
        if (!(inner >> name) || name[0] == '#') continue;
        if (name == "end") break;
        std::function<void()> job = UiCommand(session.phone, name, inner);
        if (!job) return "overlap: not a command of the UI thread: " + name;
        jobs.push_back(std::move(job));
    }
    session.phone.ui.Start([&jobs] {
        for (const auto& job : jobs) job();
    });
    for (int i = 0; i < n; ++i) session.phone.DrawOnce();
    session.phone.ui.Wait();
    return {};
}

// Frames until a line beginning with TEXT was written, a millisecond apart
// (a peer outside the game answers meanwhile).
std::string DrawUntil(Session& session, std::istringstream& in)
{
    int n = 1;
    std::string text;
    in >> n;
    std::getline(in >> std::ws, text);
    const auto written = [&] {
        std::lock_guard<std::mutex> hold(g_outLock);
        return g_written.rfind(text, 0) == 0 || g_written.find("\n" + text) != std::string::npos;
    };
    for (int i = 0; i < n && !written(); ++i) {
        session.phone.DrawOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

std::string DrawNull(Session& session, std::istringstream& in)
{
    Phone& phone = session.phone;
    std::string which;
    in >> which;
    d3d11::Device* d = which == "device" ? nullptr : phone.device.get();
    d3d11::Context* c = which == "context" ? nullptr : phone.device.get();
    d3d11::RenderTargetView v = which == "view" ? d3d11::RenderTargetView::None : phone.view;
    Out("drawnull " + which + " " + Hex(phone.provider->Draw(d, c, v)));
    return {};
}

std::string AudioWait(Session& session, std::istringstream& in)
{
    Phone& phone = session.phone;
    int ms = 0;
    in >> ms;
    for (int i = 0; i < ms && !phone.audioReturned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Out(phone.audioReturned ? "audiothread returned " + Hex(phone.audioResult) : "audiothread running");
    return {};
}

std::string CaptureFormat(Session& session, std::istringstream& in)
{
    uint32_t rate = 48000;
    int channels = 1, bits = 32;
    std::string kind;
    in >> rate >> channels >> bits >> kind;
    session.microphone.SetFormat(rate, channels, bits, kind == "float");
    return {};
}

// Waits until the host's service NAME returned N times, at most MS.
std::string Await(Session& session, std::istringstream& in)
{
    Host& host = session.phone.host;
    std::string name;
    int n = 1, ms = 0;
    in >> name >> n >> ms;
    std::unique_lock<std::mutex> hold(host.lock);
    const bool made =
        host.changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return host.returned[name] >= n; });
    hold.unlock();
    if (!made) Error("await " + name + ": " + std::to_string(n) + " calls not made in " + std::to_string(ms) + " ms");
    return {};
}

// How the host's service NAME answers from now on: with a text, a failure
// code, or after a wait.
std::string Answer(Session& session, std::istringstream& in)
{
    std::string name;
    in >> name;
    std::lock_guard<std::mutex> hold(session.phone.host.lock);
    session.phone.host.answers[name] = Rest(in);
    return {};
}

std::string FailWith(Session& session, std::istringstream& in)
{
    std::string name, hex;
    in >> name >> hex;
    std::lock_guard<std::mutex> hold(session.phone.host.lock);
    session.phone.host.failures[name] = static_cast<HRESULT>(std::strtoul(hex.c_str(), nullptr, 16));
    return {};
}

std::string WaitFor(Session& session, std::istringstream& in)
{
    std::string name;
    in >> name;
    std::lock_guard<std::mutex> hold(session.phone.host.lock);
    in >> session.phone.host.waits[name];
    return {};
}

// The commands of the host's own thread (the compositor's and the sound's),
// by name.
const std::pair<std::string_view, HostCommand> kHostCommands[] = {
    {"overlap", Overlap},
    {"orientation",
     [](Session& session, std::istringstream& in) {
         int32_t o = 4;
         in >> o;
         session.phone.Construct(o);
         return std::string();
     }},
    {"target",
     [](Session& session, std::istringstream& in) {
         uint32_t w = 0, h = 0;
         in >> w >> h;
         session.phone.MakeTarget(w, h);
         return std::string();
     }},
    {"newdevice",
     [](Session& session, std::istringstream&) {
         session.phone.NewDevice();
         return std::string();
     }},
    {"connect",
     [](Session& session, std::istringstream&) {
         Phone& phone = session.phone;
         if (phone.background == nullptr) phone.Construct(4);
         phone.provider->Connect(&phone.compositor, phone.device.get());
         phone.connected = true;
         return std::string();
     }},
    {"disconnect",
     [](Session& session, std::istringstream&) {
         session.phone.provider->Disconnect();
         session.phone.connected = false;
         return std::string();
     }},
    {"draw",
     [](Session& session, std::istringstream& in) {
         int n = 1;
         in >> n;
         for (int i = 0; i < n; ++i) session.phone.DrawOnce();
         return std::string();
     }},
    {"drawuntil", DrawUntil},
    {"drawnull", DrawNull},
    {"pixel",
     [](Session& session, std::istringstream& in) {
         uint32_t x = 0, y = 0;
         in >> x >> y;
         session.phone.Pixel(x, y);
         return std::string();
     }},
    {"renderer",
     [](Session& session, std::istringstream&) {
         Out("frames " + std::to_string(session.phone.compositor.frames));
         return std::string();
     }},
    {"iids",
     [](Session& session, std::istringstream&) {
         CheckIids("background", session.phone.background);
         CheckIids("provider", session.phone.provider);
         CheckIids("factory", session.phone.factory);
         return std::string();
     }},
    {"weak",
     [](Session& session, std::istringstream&) {
         session.phone.Weak();
         return std::string();
     }},
    {"statics",
     [](Session& session, std::istringstream&) {
         session.phone.Statics();
         return std::string();
     }},
    {"audiothread",
     [](Session& session, std::istringstream&) {
         session.phone.StartAudioThread();
         return std::string();
     }},
    {"audiowait", AudioWait},
    {"listen",
     [](Session& session, std::istringstream& in) {
         int n = 0, frames = 0;
         in >> n >> frames;
         Listen(session.speaker, n, frames);
         return std::string();
     }},
    {"hear",
     [](Session& session, std::istringstream& in) {
         int n = 0, frames = 0, ms = 0;
         in >> n >> frames >> ms;
         Hear(session.speaker, n, frames, ms);
         return std::string();
     }},
    {"captureformat", CaptureFormat},
    {"capture",
     [](Session& session, std::istringstream& in) {
         int n = 0, frames = 0;
         in >> n >> frames;
         session.microphone.Queue(n, frames);
         return std::string();
     }},
    {"captured",
     [](Session& session, std::istringstream&) {
         Out("captured " + std::to_string(session.microphone.taken.load()));
         return std::string();
     }},
    {"await", Await},
    {"answer", Answer},
    {"fail", FailWith},
    {"waitfor", WaitFor},
};

// Runs the script's lines: a command of the UI thread there (waited for),
// any other on this thread. Empty when every line ran, else why the script
// ends.
std::string RunScript(Session& session)
{
    std::string line;
    while (std::getline(session.script, line)) {
        std::istringstream in(line);
        std::string command;
        if (!(in >> command) || command[0] == '#') continue;
        if (std::function<void()> job = UiCommand(session.phone, command, in)) {
            session.phone.ui.Run(job);
            continue;
        }
        const auto* const entry = std::find_if(std::begin(kHostCommands), std::end(kHostCommands),
                                               [&](const auto& known) { return known.first == command; });
        if (entry == std::end(kHostCommands)) return "unknown command " + command;
        if (std::string why = entry->second(session, in); !why.empty()) return why;
    }
    return {};
}

// Takes the library's exports, lends it the sound hardware and makes the
// compositor's device, portrait target and the background's factory. Empty
// when all is there, else what is missing.
std::string Attach(Phone& phone, DynLib* library, MemoryAudioOutput& speaker, SyntheticCapture& microphone)
{
    phone.getFactory =
        reinterpret_cast<DllGetActivationFactoryFunction>(DynLib_Symbol(library, "DllGetActivationFactory"));
    phone.canUnload = reinterpret_cast<DllCanUnloadNowFunction>(DynLib_Symbol(library, "DllCanUnloadNow"));
    auto installAudio = reinterpret_cast<PelloryAudio_InstallFunction>(DynLib_Symbol(library, "PelloryAudio_Install"));
    if (phone.getFactory == nullptr || phone.canUnload == nullptr || installAudio == nullptr)
        return "the exports are missing";
    installAudio(&speaker, &microphone);

    phone.devices = d3d11::CreateOffscreenDeviceFactory();
    if (!phone.MakeDevice()) return "no off-screen device";
    phone.MakeTarget(480, 800);

    const HRESULT r = phone.getFactory(u"Pellory.Direct3DBackground", &phone.factory);
    if (Failed(r)) return "no factory: " + Hex(r);
    phone.factory->QueryInterface(kIidDirect3DBackgroundFactory, reinterpret_cast<void**>(&phone.backgrounds));
    phone.factory->QueryInterface(kIidDirect3DBackgroundStatics, reinterpret_cast<void**>(&phone.statics));
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return Fail("usage: pellory_test_host LIBRARY SCRIPT");
    std::ifstream script(argv[2]);
    if (!script) return Fail(std::string("no script ") + argv[2]);

    DynLib* library = DynLib_Open(argv[1]);
    if (library == nullptr) return Fail("the library does not load");
    // The sound hardware the host lends: an output it pulls by hand and a
    // microphone that gives what the script queues. Both outlive the library.
    MemoryAudioOutput speaker;
    SyntheticCapture microphone;
    {
        Phone phone;
        if (std::string why = Attach(phone, library, speaker, microphone); !why.empty()) return Fail(why);
        Session session{phone, speaker, microphone, script};
        if (std::string why = RunScript(session); !why.empty()) return Fail(why);
        if (!phone.Close()) {
            // A library that may not go keeps its threads: the process ends
            // as it stands.
            std::fflush(stdout);
            std::_Exit(3);
        }
        DynLib_Close(library);
        phone.host.CheckReleased();
        phone.compositor.CheckReleased();
    }
    if (g_errors.load() != 0) return 3;
    Out("end");
    return 0;
}
