// The Orvane program: the process arguments become the launch arguments, the
// application launches on the chosen host (a window where a display exists,
// else the headless host with an off-screen device), the main thread runs
// the window's loop as the UI thread, and the game host drives the runner on
// its own thread until the application exits. Sound plays through SDL2's
// audio output.

#include <cstdio>
#include <memory>
#include <string>

#include "game/compiled_code_info.h"
#include "orvane/program_options.h"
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
#include "platform/services/host_services.h"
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
    if (const int code = Orvane_ProgramOptions(argc, argv); code >= 0) return code;
    // SIGINT, SIGTERM and SIGHUP end the game as a game end does, so that
    // its last debug text still reaches the tool; the exit code is 128 + the
    // signal.
    StopRequest_InstallHandlers();
    // While no other thread runs: the shader translator's own diagnostics
    // stay off the player's terminal.
    d3d11::gl::Dxbc_QuietLibraryLog();
    // Before any display is made: the software rasteriser's threads are
    // counted when its screen is.
    d3d11::LimitSoftwareRasteriserThreads();
    // A signal the runner cannot take (a builtin runs on) still ends the
    // process, a second later.
    Host_StartStopWatchdog();
    CompiledCode_SetModule(InitLLVM, SetLLVMVar);
    // An output that finds no sound device says so on the game's console,
    // once, not on the terminal.
    AudioOutput_SdlSetLogSink([](const char* line) { DebugConsole->Output("%s\n", line); });
    // SDL's game controllers start here, on the main thread; where they
    // cannot, the game sees no pads.
    const char* gamepadError = nullptr;
    Gamepad_SdlStart(&gamepadError);

    // Everything below lives until the process ends, which it does without
    // running destructors: the runner thread may still hold any of it.
    Host& host = *new Host(ChooseHost());
    // The launch only: nothing holds the application once it has run.
    App app(*host.window);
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
    // Played without the console tool, and without an options file that
    // asks for the file console, the game's lines go nowhere: one line on
    // standard error says where they would be seen.
    game.SetConsoleOffNote([] {
        std::fputs("Orvane: the game's debug console (show_debug_message) writes nowhere: orvane-console shows it, "
                   "or DebugOutputFile=1 in [RovURI] of an options.ini beside the game keeps it in gamedebug.txt "
                   "of the game's temporary folder\n",
                   stderr);
    });
    HostShell& shell = *new HostShell(page, *host.window, host.inWindow);
    // The host's backends, put in force before the runner thread starts.
    HostServices services = HostShell_Services(shell);
    services.window = host.window.get();
    services.http = &Http_CurlTransport();
    services.sockets = &Sockets_PosixService();
    services.audio = &AudioOutput_Sdl();
    services.gamepad = &Gamepad_SdlService();
    Host_InstallServices(services);
    // The application's end goes through the host's exit operation.
    game.SetExitOperation([&shell](int code) { shell.ExitApplication(code); });
    if (!game.StartRunnerThread()) StartupFailure("the runner thread cannot start");

    const int code = host.window->Run(&page);
    Host_EndProcess(code);
}
