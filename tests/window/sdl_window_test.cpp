// The SDL window service: on SDL's offscreen driver (the tests' own, where
// no display exists but a GL context does) and, where a display exists (a
// desktop, or the Xvfb run of this program), a real window.

#include "platform/window/sdl/sdl_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using window::PageEvents;
using window::WindowService;

// SDL unloads Mesa's EGL driver when its video stops; the blocks that Mesa
// still holds would then be leaks of a module with no name, which no
// suppression can match. Kept loaded, they stay reachable through the
// library.
class KeepMesaLoaded : public testing::Environment {
public:
    void SetUp() override { dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE); }
};
const testing::Environment* const g_keepMesa = testing::AddGlobalTestEnvironment(new KeepMesaLoaded);

} // namespace

// On a desktop SDL talks to the session bus (text input, screen saver), and
// libdbus keeps a read buffer that it never frees; our own leaks are still
// reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (m_old) setenv(m_name.c_str(), m_old->c_str(), 1);
        else unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class RecordingPage : public PageEvents {
public:
    std::vector<std::string> lines;
    std::atomic<int> frames{0};

    void OnSizeChanged(float width, float height) override
    {
        lines.push_back("size " + std::to_string(int(width)) + "x" + std::to_string(int(height)));
    }
    void OnVisibilityChanged(bool visible) override { lines.push_back(visible ? "visible" : "hidden"); }
    void OnWindowClosed() override { lines.push_back("closed"); }
    void OnSuspending() override { lines.push_back("suspending"); }
    void OnResuming() override { lines.push_back("resuming"); }
    void OnDisplayContentsInvalidated() override { lines.push_back("invalidated"); }
    void OnRendering() override { ++frames; }

    bool Has(const std::string& line) const
    {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
};

using GlClearColor = void (*)(float, float, float, float);
using GlClear = void (*)(uint32_t);
using GlReadPixels = void (*)(int, int, int, int, uint32_t, uint32_t, void*);
using GlGetError = uint32_t (*)();
using GlViewport = void (*)(int, int, int, int);
constexpr uint32_t kGlColorBufferBit = 0x4000;
constexpr uint32_t kGlRgba = 0x1908;
constexpr uint32_t kGlUnsignedByte = 0x1401;

// The runner thread's side: it makes the window's context current, clears
// and swaps again and again while the UI thread pumps events and resizes
// the window, then ends the UI loop. Returns what went wrong ("" when
// nothing did).
void DrawAndSwapOnAnotherThread(WindowService& service, int swaps, std::string* problem)
{
    RecordingPage page;
    window::GlContext* context = service.Context();
    ASSERT_NE(context, nullptr);
    std::atomic<int> resizes{0};

    std::thread runner([&] {
        auto fail = [&](const std::string& why) {
            *problem = why;
            service.Quit(1);
        };
        if (!context->MakeCurrent()) return fail(std::string("MakeCurrent: ") + SDL_GetError());
        // EGL's context on every driver, never GLX.
        using EglGetCurrentContext = void* (*)();
        void* egl = dlopen("libEGL.so.1", RTLD_NOW);
        auto eglCurrent = egl ? reinterpret_cast<EglGetCurrentContext>(dlsym(egl, "eglGetCurrentContext")) : nullptr;
        const bool onEgl = eglCurrent != nullptr && eglCurrent() != nullptr;
        if (egl) dlclose(egl);
        if (!onEgl) return fail("the window's context is not an EGL context");
        auto clearColor = reinterpret_cast<GlClearColor>(SDL_GL_GetProcAddress("glClearColor"));
        auto clear = reinterpret_cast<GlClear>(SDL_GL_GetProcAddress("glClear"));
        auto readPixels = reinterpret_cast<GlReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
        auto getError = reinterpret_cast<GlGetError>(SDL_GL_GetProcAddress("glGetError"));
        auto viewport = reinterpret_cast<GlViewport>(SDL_GL_GetProcAddress("glViewport"));
        if (!clearColor || !clear || !readPixels || !getError || !viewport) return fail("no GL entry points");
        context->SetSwapInterval(0);
        for (int i = 0; i < swaps; ++i) {
            uint32_t width = 0, height = 0;
            context->DrawableSize(&width, &height);
            if (width == 0 || height == 0) return fail("no drawable size");
            viewport(0, 0, int(width), int(height));
            clearColor(1.0f, 0.0f, 0.0f, 1.0f);
            clear(kGlColorBufferBit);
            uint8_t pixel[4] = {0, 0, 0, 0};
            readPixels(0, 0, 1, 1, kGlRgba, kGlUnsignedByte, pixel);
            if (pixel[0] != 255 || pixel[1] != 0 || pixel[2] != 0)
                return fail("the clear did not reach the window's framebuffer");
            context->SwapBuffers();
            if (getError() != 0) return fail("GL error");
            if (i % 10 == 0) {
                // The UI thread resizes the window while this one swaps.
                const float size = 200.0f + float(i % 50) * 4.0f;
                service.Post([&service, &resizes, size] {
                    service.TryResize(size, size * 0.75f);
                    ++resizes;
                });
            }
        }
        service.Quit(0);
    });
    const int code = service.Run(&page);
    runner.join();
    EXPECT_EQ(code, problem->empty() ? 0 : 1);
    EXPECT_GT(resizes.load(), 0);
}

TEST(SdlWindowTest, ADisplayIsAvailableOnlyOnADriverThatShowsWindows)
{
    struct Case {
        const char* driver;
        const char* reported;  // null: any explanation
    };
    const Case cases[] = {
        {"offscreen", "offscreen"},
        {"dummy", "dummy"},
        {"no-such-driver", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        ScopedEnv env("SDL_VIDEODRIVER", c.driver);
        std::string driver;
        EXPECT_FALSE(window::SdlWindow_DisplayAvailable(&driver));
        if (c.reported != nullptr) EXPECT_EQ(driver, c.reported);
        else EXPECT_FALSE(driver.empty());
    }
}

class SdlWindowOffscreenTest : public testing::Test {
protected:
    ScopedEnv m_env{"SDL_VIDEODRIVER", "offscreen"};
};

TEST_F(SdlWindowOffscreenTest, OpensWithAGlContextAtThePreferredSize)
{
    struct Case {
        float width, height;
        float panelWidth, panelHeight;
    };
    // 0 x 0 (a game file without a header) cannot make a desktop window.
    const Case cases[] = {{640.0f, 480.0f, 640.0f, 480.0f}, {0.0f, 0.0f, 1024.0f, 768.0f}, {512.4f, 384.6f, 512.0f, 385.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto service = window::CreateSdlWindow();
        EXPECT_STREQ(service->Name(), "SDL");
        EXPECT_EQ(service->Context(), nullptr);
        std::string error;
        ASSERT_TRUE(service->Open("window test", c.width, c.height, &error)) << error;
        float width = 0.0f, height = 0.0f;
        service->PanelSize(&width, &height);
        EXPECT_EQ(width, c.panelWidth);
        EXPECT_EQ(height, c.panelHeight);
        float scaleX = 0.0f, scaleY = 0.0f;
        service->CompositionScale(&scaleX, &scaleY);
        EXPECT_EQ(scaleX, 1.0f);
        EXPECT_EQ(scaleY, 1.0f);
        EXPECT_EQ(service->LogicalDpi(), 96.0f);
        // The offscreen display reports no DPI.
        float dpiX = 0.0f, dpiY = 0.0f;
        service->RawDpi(&dpiX, &dpiY);
        EXPECT_EQ(dpiX, 96.0f);
        EXPECT_EQ(dpiY, 96.0f);
        EXPECT_EQ(service->NativeOrientation(), window::kOrientationLandscape);
        EXPECT_EQ(service->CurrentOrientation(), window::kOrientationLandscape);
        EXPECT_TRUE(service->IsVisible());
        EXPECT_FALSE(service->IsFullScreen());
        EXPECT_EQ(service->PreviousExecutionState(), 0);
        int32_t displayW = 0, displayH = 0;
        service->DisplayBounds(&displayW, &displayH);
        EXPECT_GT(displayW, 0);
        EXPECT_GT(displayH, 0);
        ASSERT_NE(service->Context(), nullptr);
        uint32_t drawableW = 0, drawableH = 0;
        service->Context()->DrawableSize(&drawableW, &drawableH);
        EXPECT_EQ(drawableW, uint32_t(c.panelWidth));
        EXPECT_EQ(drawableH, uint32_t(c.panelHeight));
        EXPECT_GE(service->Context()->DisplayRefreshRate(), 0.0);
    }
}

TEST_F(SdlWindowOffscreenTest, RefusesASizeThatIsNone)
{
    for (float width : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        auto service = window::CreateSdlWindow();
        std::string error;
        EXPECT_FALSE(service->Open("window test", width, 100.0f, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(service->Context(), nullptr);
    }
}

TEST_F(SdlWindowOffscreenTest, WindowAndLifecycleEventsReachTheHandlers)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    RecordingPage page;
    SDL_Event event{};
    service->TryResize(400.0f, 300.0f);
    event.type = SDL_APP_WILLENTERBACKGROUND;
    SDL_PushEvent(&event);
    event.type = SDL_APP_DIDENTERFOREGROUND;
    SDL_PushEvent(&event);
    event.type = SDL_DISPLAYEVENT;
    event.display.event = SDL_DISPLAYEVENT_CONNECTED;
    SDL_PushEvent(&event);
    // Closing the window reports once, however SDL says it.
    event = SDL_Event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = 0;  // another window's: ignored
    SDL_PushEvent(&event);
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    SDL_PushEvent(&event);
    // A key without a virtual-key number is not delivered.
    event.type = SDL_KEYDOWN;
    SDL_PushEvent(&event);

    // Once the UI frames run, the queued events are all in.
    std::thread runner([&] {
        while (page.frames.load() < 2) std::this_thread::yield();
        service->Quit(7);
    });
    EXPECT_EQ(service->Run(&page), 7);
    runner.join();

    const std::vector<std::string> expected = {"size 400x300", "suspending", "resuming", "invalidated", "closed"};
    EXPECT_EQ(page.lines, expected);
    float width = 0.0f, height = 0.0f;
    service->PanelSize(&width, &height);
    EXPECT_EQ(width, 400.0f);
    EXPECT_EQ(height, 300.0f);
    uint32_t drawableW = 0, drawableH = 0;
    service->Context()->DrawableSize(&drawableW, &drawableH);
    EXPECT_EQ(drawableW, 400u);
    EXPECT_EQ(drawableH, 300u);
}

class InputPage : public PageEvents {
public:
    std::vector<std::string> lines;
    std::atomic<int> frames{0};
    void OnKeyDown(int32_t key) override { lines.push_back("down " + std::to_string(key)); }
    void OnKeyUp(int32_t key) override { lines.push_back("up " + std::to_string(key)); }
    void OnCharacterReceived(uint16_t unit) override { lines.push_back("char " + std::to_string(unit)); }
    void OnPointerPressed(uint32_t id, int32_t button, float x, float y) override
    {
        lines.push_back("press " + std::to_string(id) + " " + std::to_string(button) + " " + std::to_string(int(x)) +
                        "," + std::to_string(int(y)));
    }
    void OnPointerMoved(uint32_t id, float x, float y) override
    {
        lines.push_back("move " + std::to_string(id) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void OnPointerReleased(uint32_t id, int32_t button, float, float) override
    {
        lines.push_back("release " + std::to_string(id) + " " + std::to_string(button));
    }
    void OnPointerWheelChanged(int32_t delta) override { lines.push_back("wheel " + std::to_string(delta)); }
    void OnAcceleratorKey(int32_t type, int32_t key) override
    {
        lines.push_back("system " + std::to_string(type) + " " + std::to_string(key));
    }
    void OnRendering() override { ++frames; }
    // The lines that start with one of the prefixes.
    std::vector<std::string> Only(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            for (const std::string& p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }
};

TEST_F(SdlWindowOffscreenTest, KeysTextAndTheMouseReachThePageAsVirtualKeysUnitsAndPointerEvents)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    const std::pair<SDL_Keycode, int32_t> keys[] = {
        {SDLK_LEFT, 37}, {SDLK_UP, 38},    {SDLK_RIGHT, 39},  {SDLK_DOWN, 40}, {SDLK_RETURN, 13}, {SDLK_ESCAPE, 27},
        {SDLK_F12, 123}, {SDLK_LALT, 18},  {SDLK_a, 65},      {SDLK_7, 55},    {SDLK_KP_5, 101},  {SDLK_KP_0, 96},
        {SDLK_SPACE, 32}, {SDLK_RSHIFT, 16}, {SDLK_LCTRL, 17}, {SDLK_BACKSPACE, 8},
    };
    std::vector<std::string> expected;
    for (const auto& [sdl, vk] : keys) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = sdl;
        SDL_PushEvent(&event);
        event.type = SDL_KEYUP;
        SDL_PushEvent(&event);
        expected.push_back("down " + std::to_string(vk));
        // Enter and Backspace type their control codes.
        if (vk == 13 || vk == 8) expected.push_back("char " + std::to_string(vk));
        expected.push_back("up " + std::to_string(vk));
    }
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "a\xE2\x82\xAC\xF0\x9F\x98\x80");
    SDL_PushEvent(&text);
    for (const char* unit : {"char 97", "char 8364", "char 55357", "char 56832"}) expected.push_back(unit);
    SDL_Event mouse{};
    mouse.type = SDL_MOUSEBUTTONDOWN;
    mouse.button.button = SDL_BUTTON_RIGHT;
    mouse.button.x = 12, mouse.button.y = 34;
    SDL_PushEvent(&mouse);
    mouse = SDL_Event{};
    mouse.type = SDL_MOUSEMOTION;
    mouse.motion.x = 50, mouse.motion.y = 60;
    SDL_PushEvent(&mouse);
    mouse = SDL_Event{};
    mouse.type = SDL_MOUSEBUTTONUP;
    mouse.button.button = SDL_BUTTON_MIDDLE;
    SDL_PushEvent(&mouse);
    mouse = SDL_Event{};
    mouse.type = SDL_MOUSEWHEEL;
    mouse.wheel.y = -1;
    SDL_PushEvent(&mouse);
    const uint32_t id = window::kMousePointerId;
    for (const std::string& line : {"press " + std::to_string(id) + " 1 12,34", "move " + std::to_string(id) + " 50,60",
                                    "release " + std::to_string(id) + " 2", std::string("wheel -1")})
        expected.push_back(line);

    InputPage page;
    std::thread runner([&] {
        while (page.frames.load() < 2) std::this_thread::yield();
        service->Quit(0);
    });
    service->Run(&page);
    runner.join();
    // The window's own motion or focus events may come between: compare the
    // input lines in order.
    std::vector<std::string> input;
    for (const std::string& line : page.lines)
        if (line.rfind("move", 0) != 0 || line == "move " + std::to_string(id) + " 50,60") input.push_back(line);
    EXPECT_EQ(input, expected);
}

TEST_F(SdlWindowOffscreenTest, EachContactReachesThePageOnceAndTouchesHaveTheirOwnIds)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    auto finger = [](Uint32 type, SDL_TouchID touch, float x, float y) {
        SDL_Event event{};
        event.type = type;
        event.tfinger.touchId = touch;
        event.tfinger.fingerId = 9;
        event.tfinger.x = x, event.tfinger.y = y;
        SDL_PushEvent(&event);
    };
    auto mouse = [](Uint32 type, Uint32 which) {
        SDL_Event event{};
        event.type = type;
        event.button.which = which;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = 1, event.button.y = 2;
        SDL_PushEvent(&event);
    };
    finger(SDL_FINGERDOWN, 5, 0.5f, 0.25f);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID);  // SDL's copy of the touch
    finger(SDL_FINGERMOTION, 5, 0.75f, 0.5f);
    finger(SDL_FINGERUP, 5, 0.75f, 0.5f);
    mouse(SDL_MOUSEBUTTONUP, SDL_TOUCH_MOUSEID);
    mouse(SDL_MOUSEBUTTONDOWN, 0);                    // the mouse itself
    finger(SDL_FINGERDOWN, SDL_MOUSE_TOUCHID, 0.1f, 0.1f);  // SDL's copy of the mouse
    mouse(SDL_MOUSEBUTTONUP, 0);
    InputPage page;
    std::thread runner([&] {
        while (page.frames.load() < 2) std::this_thread::yield();
        service->Quit(0);
    });
    service->Run(&page);
    runner.join();
    const std::vector<std::string> pointer = page.Only({"press", "release", "move"});
    ASSERT_EQ(pointer.size(), 5u) << ::testing::PrintToString(pointer);
    const std::string mouseId = std::to_string(window::kMousePointerId);
    const std::string touchId = pointer[0].substr(6, pointer[0].find(' ', 6) - 6);
    EXPECT_NE(touchId, mouseId);
    EXPECT_EQ(pointer[0], "press " + touchId + " 0 160,60");
    EXPECT_EQ(pointer[1], "move " + touchId + " 240,120");
    EXPECT_EQ(pointer[2], "release " + touchId + " 0");
    EXPECT_EQ(pointer[3], "press " + mouseId + " 0 1,2");
    EXPECT_EQ(pointer[4], "release " + mouseId + " 0");
}

// Keys are taken by their symbol where it has a number, the digit row by
// its place always, and a key whose symbol has no number (a European
// layout's ö ä ü é ß, a French digit row's & é ") by the US key at its place.
TEST_F(SdlWindowOffscreenTest, KeysWhoseSymbolHasNoNumberAreTakenByTheirPlace)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode place;
        int32_t key;  // 0: not delivered
    };
    const Case cases[] = {
        {SDLK_AMPERSAND, SDL_SCANCODE_1, 49},  // French digit row: & é " ' ( - è _ ç à
        {0xE9, SDL_SCANCODE_2, 50},
        {SDLK_QUOTEDBL, SDL_SCANCODE_3, 51},
        {SDLK_QUOTE, SDL_SCANCODE_4, 52},
        {SDLK_MINUS, SDL_SCANCODE_6, 54},
        {0xE0, SDL_SCANCODE_0, 48},
        {0xF6, SDL_SCANCODE_SEMICOLON, 186},  // German ö ä ü ß
        {0xE4, SDL_SCANCODE_APOSTROPHE, 222},
        {0xFC, SDL_SCANCODE_LEFTBRACKET, 219},
        {0xDF, SDL_SCANCODE_MINUS, 189},
        {SDLK_a, SDL_SCANCODE_Q, 65},         // a letter by its symbol (French a)
        {SDLK_LESS, SDL_SCANCODE_NONUSBACKSLASH, 226},
        {SDLK_MODE, SDL_SCANCODE_RALT, 18},   // AltGr as a key of its own
        {0x40000999, SDL_SCANCODE_UNKNOWN, 0},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = c.sym;
        event.key.keysym.scancode = c.place;
        SDL_PushEvent(&event);
        if (c.key != 0) expected.push_back("down " + std::to_string(c.key));
    }
    InputPage page;
    std::thread runner([&] {
        while (page.frames.load() < 2) std::this_thread::yield();
        service->Quit(0);
    });
    service->Run(&page);
    runner.join();
    EXPECT_EQ(page.Only({"down", "system"}), expected);
}

// SDL's text events carry no control codes: Backspace, Tab and Enter (the
// keypad's too) type theirs after the key's press, at every repeat; with
// Control or the system key held they type nothing, with Alt they take the
// accelerator road without a character.
TEST_F(SdlWindowOffscreenTest, BackspaceTabAndEnterTypeTheirControlCodes)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    struct Case {
        SDL_Keycode sym;
        Uint16 mod;
        Uint8 repeat;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {SDLK_BACKSPACE, KMOD_NONE, 0, {"down 8", "char 8"}},
        {SDLK_BACKSPACE, KMOD_NONE, 1, {"down 8", "char 8"}},
        {SDLK_TAB, KMOD_LSHIFT, 0, {"down 9", "char 9"}},
        {SDLK_RETURN, KMOD_NONE, 0, {"down 13", "char 13"}},
        {SDLK_KP_ENTER, KMOD_NUM, 0, {"down 13", "char 13"}},
        {SDLK_BACKSPACE, KMOD_LCTRL, 0, {"down 8"}},
        {SDLK_RETURN, KMOD_RGUI, 0, {"down 13"}},
        {SDLK_TAB, KMOD_LALT, 0, {"system 4 9"}},
        {SDLK_ESCAPE, KMOD_NONE, 0, {"down 27"}},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = c.sym;
        event.key.keysym.mod = c.mod;
        event.key.repeat = c.repeat;
        SDL_PushEvent(&event);
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    }
    InputPage page;
    std::thread runner([&] {
        while (page.frames.load() < 2) std::this_thread::yield();
        service->Quit(0);
    });
    service->Run(&page);
    runner.join();
    EXPECT_EQ(page.Only({"down", "char", "system"}), expected);
}

TEST_F(SdlWindowOffscreenTest, KeysWithAltTakeTheAcceleratorRoadAndOnlyLeftAltChordsLoseTheirText)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    auto key = [](Uint32 type, SDL_Keycode sym, Uint16 mod) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    };
    auto text = [](const char* typed) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strcpy(event.text.text, typed);
        SDL_PushEvent(&event);
    };
    InputPage page;
    // Each step is posted work, so that the loop delivers what one step
    // pushed (with its modifier state) before the next one runs.
    service->Post([&] {
        SDL_SetModState(KMOD_LALT);
        key(SDL_KEYDOWN, SDLK_f, KMOD_LALT);
        key(SDL_KEYUP, SDLK_f, KMOD_LALT);
        text("f");
        service->Post([&] {
            SDL_SetModState(KMOD_NONE);
            key(SDL_KEYDOWN, SDLK_g, KMOD_NONE);
            text("g");
            // The right Alt is AltGr on European layouts (or SDL's mode
            // key): what it types is text.
            service->Post([&] {
                SDL_SetModState(KMOD_RALT);
                text("@");
                service->Post([&] {
                    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_MODE | KMOD_LSHIFT));
                    text("\xE2\x82\xAC");
                    service->Post([&] {
                        SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LALT | KMOD_RALT));
                        text("{");
                        service->Post([&] {
                            SDL_SetModState(KMOD_NONE);
                            service->Post([&] { service->Quit(0); });
                        });
                    });
                });
            });
        });
    });
    service->Run(&page);
    const std::vector<std::string> expected = {"system 4 70", "system 5 70", "down 71", "char 103", "char 64",
                                               "char 8364"};
    EXPECT_EQ(page.Only({"system", "down", "up", "char"}), expected);
}

TEST_F(SdlWindowOffscreenTest, CursorFullScreenAndMessagesOnTheUiThread)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    EXPECT_EQ(service->PointerCursor(), window::cursor::kArrow);
    bool dismissed = false;
    service->Post([&] {
        service->SetPointerCursor(window::cursor::kIBeam);
        service->SetPointerCursor(window::cursor::kNone);
        service->RequestFullScreen(true);
        // No display shows the message box: standard error is its dialog,
        // dismissed once written.
        service->ShowMessage("a message", [&] { dismissed = true; });
        service->Quit(0);
    });
    service->Run(nullptr);
    EXPECT_EQ(service->PointerCursor(), window::cursor::kNone);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_TRUE(service->IsFullScreen());
    EXPECT_TRUE(dismissed);
}

// What the window's opener was handed, and on which thread.
std::vector<std::string> g_openedUrls;
std::vector<std::thread::id> g_openerThreads;
int RecordUrl(const char* url)
{
    g_openedUrls.emplace_back(url);
    g_openerThreads.push_back(std::this_thread::get_id());
    return 0;
}

// The URL reaches the opener byte for byte, on the UI thread; nothing is
// launched here.
TEST_F(SdlWindowOffscreenTest, UrlsGoToTheOpenerUnchangedOnTheUiThread)
{
    g_openedUrls.clear();
    g_openerThreads.clear();
    window::SdlWindow_SetUrlOpener(RecordUrl);
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    const std::vector<std::string> urls = {"https://example.invalid/a b?c=\"d\"&e=$(f);g|h",
                                           "mailto:someone@example.invalid", "file:///tmp/x%20y.txt",
                                           "https://example.invalid/\xC3\xA9"};
    std::thread runner([&] {
        for (const std::string& url : urls) service->Post([&service, url] { service->OpenURL(url); });
        service->Quit(0);
    });
    service->Run(nullptr);
    runner.join();
    window::SdlWindow_SetUrlOpener(nullptr);
    EXPECT_EQ(g_openedUrls, urls);
    for (const std::thread::id& id : g_openerThreads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(SdlWindowOffscreenTest, PostAndQuitFromAnotherThreadRunOnTheUiThreadInOrder)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    const std::thread::id uiThread = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<bool> onUiThread{true};
    std::thread runner([&] {
        for (int i = 0; i < 100; ++i)
            service->Post([&, i] {
                if (std::this_thread::get_id() != uiThread) onUiThread = false;
                order.push_back(i);
            });
        service->Quit(130);
        service->Quit(0);  // the first code stands
    });
    EXPECT_EQ(service->Run(nullptr), 130);
    runner.join();
    EXPECT_TRUE(onUiThread);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

// The service's window (the newest one SDL has).
SDL_Window* NewestWindow()
{
    SDL_Window* newest = nullptr;
    for (Uint32 id = 1; id < 4096; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) newest = w;
    return newest;
}

TEST_F(SdlWindowOffscreenTest, VisibilityAndFullScreenFollowTheWindow)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    RecordingPage page;
    SDL_Window* sdlWindow = NewestWindow();
    ASSERT_NE(sdlWindow, nullptr);
    bool hiddenSeen = false, fullScreenSeen = false;
    // SDL's window calls belong to the UI thread: the steps are posted work,
    // each posting the next, so that the loop pumps SDL's events between
    // two steps and each step sees what the one before it changed.
    service->Post([&] {
        SDL_HideWindow(sdlWindow);
        service->Post([&] {
            hiddenSeen = !service->IsVisible();
            SDL_ShowWindow(sdlWindow);
            SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
            service->Post([&] {
                fullScreenSeen = service->IsFullScreen();
                SDL_SetWindowFullscreen(sdlWindow, 0);
                service->Post([&] { service->Quit(0); });
            });
        });
    });
    service->Run(&page);
    EXPECT_TRUE(hiddenSeen);
    EXPECT_TRUE(fullScreenSeen);
    EXPECT_FALSE(service->IsFullScreen());
    EXPECT_TRUE(service->IsVisible());
    ASSERT_FALSE(page.lines.empty());
    EXPECT_EQ(page.lines[0], "hidden");
    EXPECT_TRUE(page.Has("visible"));
    // Full screen on the desktop takes the display's size.
    EXPECT_TRUE(page.Has("size 1024x768"));
}

TEST_F(SdlWindowOffscreenTest, TheRunnerThreadDrawsAndSwapsWhileTheUiThreadPumps)
{
    auto service = window::CreateSdlWindow();
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, nullptr));
    std::string problem;
    DrawAndSwapOnAnotherThread(*service, 200, &problem);
    EXPECT_EQ(problem, "");
}

// A real window: on a desktop, and in the Xvfb run of this program, which
// sets RUNNER_REQUIRE_DISPLAY: there a missing display fails the test
// instead of skipping it, so that the window host never goes untested.
class SdlWindowDisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string driver;
        if (window::SdlWindow_DisplayAvailable(&driver)) return;
        const char* required = std::getenv("RUNNER_REQUIRE_DISPLAY");
        if (required != nullptr && std::strcmp(required, "1") == 0) FAIL() << "no display (" << driver << ")";
        GTEST_SKIP() << "no display (" << driver << ")";
    }
};

TEST_F(SdlWindowDisplayTest, OpensAResizableWindowWithItsDisplaysValues)
{
    auto service = window::CreateSdlWindow();
    std::string error;
    ASSERT_TRUE(service->Open("window test", 0.0f, 0.0f, &error)) << error;
    float width = 0.0f, height = 0.0f;
    service->PanelSize(&width, &height);
    EXPECT_EQ(width, 1024.0f);
    EXPECT_EQ(height, 768.0f);
    float scaleX = 0.0f, scaleY = 0.0f;
    service->CompositionScale(&scaleX, &scaleY);
    EXPECT_GT(scaleX, 0.0f);
    EXPECT_EQ(service->LogicalDpi(), 96.0f * scaleX);
    float dpiX = 0.0f, dpiY = 0.0f;
    service->RawDpi(&dpiX, &dpiY);
    EXPECT_GT(dpiX, 0.0f);
    EXPECT_GT(dpiY, 0.0f);
    int32_t displayW = 0, displayH = 0;
    service->DisplayBounds(&displayW, &displayH);
    EXPECT_GT(displayW, 0);
    EXPECT_GT(displayH, 0);
    EXPECT_EQ(service->PreviousExecutionState(), 0);
    ASSERT_NE(service->Context(), nullptr);
    uint32_t drawableW = 0, drawableH = 0;
    service->Context()->DrawableSize(&drawableW, &drawableH);
    EXPECT_EQ(drawableW, uint32_t(std::lround(1024.0f * scaleX)));
    EXPECT_EQ(drawableH, uint32_t(std::lround(768.0f * scaleY)));
}

TEST_F(SdlWindowDisplayTest, TheRunnerThreadSwapsWhileTheUiThreadPumpsAndResizes)
{
    auto service = window::CreateSdlWindow();
    std::string error;
    ASSERT_TRUE(service->Open("window test", 320.0f, 240.0f, &error)) << error;
    std::string problem;
    DrawAndSwapOnAnotherThread(*service, 400, &problem);
    EXPECT_EQ(problem, "");
}

} // namespace
