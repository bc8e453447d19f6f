#include "tools/console/file_console_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "platform/storage/storage.h"

extern char** environ;

namespace console_tool {

namespace fs = std::filesystem;

std::string GameFileOf(const std::vector<std::string>& args)
{
    std::string game = "game.win";
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-game") game = args[++i];
    return game;
}

std::string ConsoleFolderOf(const std::string& gameFile)
{
    Storage_SetGameFile(gameFile.c_str());
    return Storage_AreaPath(StorageArea::Temp);
}

bool TakeText(const std::string& folder, std::string* text, const std::string& name)
{
    // The game makes the lock before the text and removes it after, so a
    // text seen first and no lock seen after is complete.
    const fs::path data = fs::path(folder) / (name + ".txt");
    std::error_code ec;
    if (!fs::exists(data, ec) || fs::exists(fs::path(folder) / (name + ".lock"), ec)) return false;
    std::ifstream in(data, std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::remove(data, ec);
    // The text ends at its NUL.
    const size_t end = content.find('\0');
    if (end != std::string::npos) content.resize(end);
    *text += content;
    return true;
}

int RunWithConsole(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnvironment,
                   const std::function<void(const std::string&)>& onText,
                   const std::function<void(int)>& onStart)
{
    // A name no other run shares, this process's runs included (tests run
    // several at once from one process).
    static std::atomic<unsigned> runs{0};
    const std::string name = "gamedebug-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
    std::vector<std::string> envText = extraEnvironment;
    envText.push_back("ORVANE_CONSOLE_READER=" + name);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : extraEnvironment) {
            const size_t eq = extra.find('=');
            replaced = replaced || (eq != std::string::npos && entry.compare(0, eq + 1, extra, 0, eq + 1) == 0);
        }
        replaced = replaced || entry.rfind("ORVANE_CONSOLE_READER=", 0) == 0;
        if (!replaced) envText.push_back(entry);
    }
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);

    // The child's folder is computed under its own environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const std::string& extra : extraEnvironment) {
        const size_t eq = extra.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = extra.substr(0, eq);
        const char* old = getenv(name.c_str());
        saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), extra.c_str() + eq + 1, 1);
    }
    const std::string folder = ConsoleFolderOf(GameFileOf(args));
    // A folder that someone else made or can reach is not read: the runner
    // refuses it too, and what lies there is not the game's.
    const bool readable = Storage_CreateArea(StorageArea::Temp);
    for (const auto& [name, value] : saved) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    // A text left by an earlier run of the same name (a process id used
    // again) is not this run's.
    std::error_code ec;
    if (readable) fs::remove(fs::path(folder) / (name + ".txt"), ec);

    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child runs in a process group of its own: a terminal's Ctrl+C then
    // reaches only this process, which passes it on once. Two signals would
    // end the game at once, before its last text. And it is asked to stop
    // (SIGHUP, which it takes as a stop request) when this process dies, by
    // a signal it could not pass on or otherwise: a game left running on its
    // own would go on for ever with no one to see it.
    const pid_t parent = getpid();
    // An exec that fails is reported through the pipe, closed on exec.
    int failure[2];
    if (pipe2(failure, O_CLOEXEC) != 0) return 127;
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe after fork in a threaded process.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGHUP);
        // This process may have died before the request was in place.
        if (getppid() != parent) _exit(128 + SIGHUP);
        execve(program.c_str(), argv.data(), env.data());
        const int error = errno;
        (void)!write(failure[1], &error, sizeof error);
        _exit(127);
    }
    close(failure[1]);
    if (pid < 0) {
        close(failure[0]);
        return 127;
    }
    // Set from both sides, so that the group exists before any signal is
    // passed on.
    setpgid(pid, pid);
    int execError = 0;
    ssize_t got;
    do {
        got = read(failure[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(failure[0]);
    if (got > 0) {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return 127;
    }
    if (onStart) onStart(static_cast<int>(pid));
    int status = 0;
    for (;;) {
        std::string text;
        if (readable && TakeText(folder, &text, name)) onText(text);
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string text;
    if (readable && TakeText(folder, &text, name)) onText(text);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

} // namespace console_tool
