// The Orvane program: the process arguments become the launch arguments, the
// application launches on the chosen host (a window where a display exists,
// else the headless host with an off-screen device), the main thread runs
// the window's loop as the UI thread, and the game host drives the runner on
// its own thread until the application exits. Sound plays through SDL2's
// audio output.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "game/compiled_code_info.h"
#include "orvane/shell/app.h"
#include "orvane/shell/headless_host.h"
#include "orvane/shell/host_shell.h"
#include "orvane/shell/page.h"
#include "orvane/shell/window_surface.h"
#include "platform/audio_out/sdl/sdl_audio_output.h"
#include "platform/d3d11/gl/dxbc.h"
#include "platform/d3d11/gl/gl_device.h"
#include "platform/gamepad/sdl/sdl_gamepad.h"
#include "platform/http/curl/curl_transport.h"
#include "platform/shell/stop_request.h"
#include "platform/sockets/posix/posix_sockets.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/sdl/sdl_window.h"
#include "runner/foundation/console.h"
#include "runner/gamefile/compiled_code.h"

#if defined(__SANITIZE_ADDRESS__)
// In a window SDL talks to the session bus (or tries to), and libdbus keeps
// a read buffer that it never frees; the program's own leaks are still
// reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {

// Arguments are joined with blanks; an argument that holds a separator is
// quoted so that the tokenizer gives it back whole.
std::string JoinArguments(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        bool separator = arg.empty();
        for (char c : arg) separator = separator || static_cast<signed char>(c) <= 32 || c == '&';
        if (separator) line += '"' + arg + '"';
        else line += arg;
    }
    return line;
}

// What `Orvane --help` prints: the options the runner takes, and the
// program's own two. Every other option is ignored.
constexpr const char kHelp[] =
    "Usage: Orvane [-game FILE] [OPTION...]\n"
    "Plays a game data file in a window, or headless where no display can show one.\n"
    "\n"
    "  -game FILE          the game data file (default: game.win in the working folder)\n"
    "  -headless           end the process after the first room's creation code\n"
    "  -noaudio            open no audio output: every sound stays silent\n"
    "  -debug              (before -game) show the debug overlay and the physics checks\n"
    "  -audiodebug         list the audio library's sources over the game\n"
    "  -debugoutput FILE   show the loader's progress lines on the debug console\n"
    "  -record FILE        write every frame's input to FILE\n"
    "  -playback FILE      play the input of FILE back instead of the live input (wins over -record)\n"
    "  -noerrors           do not show errors that are not fatal\n"
    "  -oldexec            run none of the game's code\n"
    "  -ext                make no calls into extension libraries\n"
    "  -steam              leave the constants dll_cdecl and dll_stdcall undefined\n"
    "  -inawindow          never start in full screen\n"
    "  -exit FILE          play the game file FILE when this game ends\n"
    "  -sleepmargin N      the sleep margin that display_get_sleep_margin answers\n"
    "  -debugport PORT     a debugger may attach over TCP on 127.0.0.1 at PORT\n"
    "  -debugfiles IN OUT  a debugger talks through the two files IN and OUT of the save area\n"
    "  -debugwait          hold the game before its first room until the debugger resumes it\n"
    "  -debugping PORT     announce the debugger link to 127.0.0.1 at PORT twice a second\n"
    "  -profiledump FILE N profile every frame; write the profile to FILE (a bare name: in the\n"
    "                      save area) every N seconds and at the end of the run\n"
    "  -networkdebug       show each message a TCP socket sends (WRI) and each message a socket\n"
    "                      receives (RCV) on the debug console, in hexadecimal\n"
    "  -httptimeout SECONDS\n"
    "                      an HTTP request fails once nothing arrives or leaves for this long\n"
    "                      (default 30)\n"
    "  zozovodo:TEXT       a launch text that the game reads with zvk_player_launch_args\n"
    "  -dir DIR, -trace, -vmtrace, -output FILE, -software, -intel, -vanillaGFX\n"
    "                      accepted; they change nothing\n"
    "  --print-host        print the host this environment gives (\"window DRIVER\" or\n"
    "                      \"headless\") and exit\n"
    "  --help              print this text and exit\n";

// A host that cannot start: one line on standard error, exit code 1.
[[noreturn]] void StartupFailure(const std::string& what)
{
    std::fprintf(stderr, "Orvane: %s\n", what.c_str());
    Host_EndProcess(1);
}

// The chosen host: its window service, its device factory (null: no
// device) and its console line.
struct Host {
    std::unique_ptr<window::WindowService> window;
    // A window's device factory is made once the window (and its context)
    // is open.
    bool inWindow = false;
    std::unique_ptr<WindowSurface> surface;
    std::unique_ptr<d3d11::DeviceFactory> factory;
    std::string lineWithDevice;
    std::string lineWithoutDevice;
};

// A window where SDL's video shows one (a display exists); else the
// headless host, with an off-screen device where EGL's surfaceless platform
// is there.
Host ChooseHost()
{
    Host host;
    std::string driver;
    if (window::SdlWindow_DisplayAvailable(&driver)) {
        host.window = window::CreateSdlWindow();
        host.inWindow = true;
        host.lineWithDevice = "Window host (" + driver + "): device";
        host.lineWithoutDevice = "Window host (" + driver + "): no device\n";
        return host;
    }
    host.window = std::make_unique<window::HeadlessWindow>();
    HeadlessDeviceChoice device =
        HeadlessHost_ChooseDevice({d3d11::OffscreenPlatformAvailable, d3d11::CreateOffscreenDeviceFactory});
    host.factory = std::move(device.factory);
    host.lineWithDevice = std::move(device.lineWithDevice);
    host.lineWithoutDevice = std::move(device.lineWithoutDevice);
    return host;
}

} // namespace

// The game-code module's exports, linked by import.
extern "C" int32_t InitLLVM(CompiledCodeInfo* descriptor);
extern "C" void SetLLVMVar(int32_t which, void* value);

int main(int argc, char** argv)
{
    // The program's own options; the runner's command line ignores them.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--print-host") == 0) {
            // The test the program chooses its host by: scripts ask it
            // rather than guess from the environment.
            std::string driver;
            if (window::SdlWindow_DisplayAvailable(&driver)) std::printf("window %s\n", driver.c_str());
            else std::printf("headless\n");
            return 0;
        }
    }
    // SIGINT, SIGTERM and SIGHUP end the game as a game end does, so that
    // its last debug text still reaches the tool; the exit code is 128 + the
    // signal.
    StopRequest_InstallHandlers();
    // While no other thread runs: the shader translator's own diagnostics
    // stay off the player's terminal.
    d3d11::gl::Dxbc_QuietLibraryLog();
    // A signal the runner cannot take (a builtin runs on) still ends the
    // process, a second later.
    Host_StartStopWatchdog();
    CompiledCode_SetModule(InitLLVM, SetLLVMVar);
    Http_InstallTransport(&Http_CurlTransport());
    Sockets_InstallService(&Sockets_PosixService());
    AudioOutput_Install(&AudioOutput_Sdl());
    // An output that finds no sound device says so on the game's console,
    // once, not on the terminal.
    AudioOutput_SdlSetLogSink([](const char* line) { DebugConsole->Output("%s\n", line); });
    // SDL's game controllers start here, on the main thread; where they
    // cannot, the game sees no pads.
    const char* gamepadError = nullptr;
    Gamepad_SdlStart(&gamepadError);
    Gamepad_InstallService(&Gamepad_SdlService());

    // Everything below lives until the process ends, which it does without
    // running destructors: the runner thread may still hold any of it.
    Host& host = *new Host(ChooseHost());
    window::Window_Install(host.window.get());
    App& app = *new App(*host.window);
    std::string error;
    if (!app.OnLaunched(JoinArguments(argc, argv), &error)) StartupFailure("the window cannot open: " + error);
    if (host.inWindow) {
        window::GlContext* context = host.window->Context();
        if (context == nullptr) StartupFailure("the window has no GL context");
        host.surface = std::make_unique<WindowSurface>(*context);
        host.factory = d3d11::CreateWindowDeviceFactory(host.surface.get());
    }

    DirectXPage::Options options;
    options.startRunner = false;
    // In a window the player answers the page's dialogs; the headless host
    // answers each at once as a Cancel.
    options.playerAnswersDialogs = host.inWindow;
    DirectXPage& page = *new DirectXPage(*host.window, host.factory.get(), options);
    Game& game = page.GetGame();
    game.SetHostLines(host.lineWithDevice, host.lineWithoutDevice);
    HostShell& shell = *new HostShell(page, *host.window, host.inWindow);
    Shell_InstallServices(&shell);
    // The application's end goes through the host's exit operation.
    game.SetExitOperation([&shell](int code) { shell.ExitApplication(code); });
    if (!game.StartRunnerThread()) StartupFailure("the runner thread cannot start");

    const int code = host.window->Run(&page);
    Host_EndProcess(code);
}
