// orvane-debugger PORT [DEBUGINFO]: the debugger's command line, attached to
// a runner started with "-debugport PORT"; kHelp lists its commands.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/debugger/debugger_client.h"

namespace {

constexpr const char kHelp[] =
    "Usage: orvane-debugger PORT [DEBUGINFO]\n"
    "Attaches to a runner started with \"-debugport PORT\" and reads commands from\n"
    "standard input, one a line:\n"
    "  code                    the game's code objects (index, name, address)\n"
    "  break CODE LINE         a breakpoint at the first instruction of a line\n"
    "  clear CODE LINE         takes it away\n"
    "  pause | resume          holds or releases the game\n"
    "  step into|over|out      steps from where the game stopped\n"
    "  where                   where the stopped game's code stands\n"
    "  watch global.NAME | self.NAME | local.NAME\n"
    "  status                  paused, frames per second, the log text\n"
    "  surfaces                a paused game's surfaces (id, size; * the application surface)\n"
    "  set KIND INDEX ELEMENT Y VALUE\n"
    "                          one element of a data structure (kind 0 list, 1 map,\n"
    "                          2 stack, 3 queue, 4 priority, 5 grid at ELEMENT, Y)\n"
    "                          becomes VALUE: a number, else the text\n"
    "  restart                 restarts the game\n"
    "  quit                    lets the game go and ends the link\n"
    "DEBUGINFO is the game's \".zvdebug\" file; without it the runner's copy is\n"
    "asked for.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n";

int Fail(const std::string& text)
{
    std::cerr << "orvane-debugger: " << text << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--help") {
        std::cout << kHelp;
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--version") {
        std::cout << "orvane-debugger " << RUNNER_VERSION << "\n";
        return 0;
    }
    if (argc < 2) return Fail("usage: orvane-debugger PORT [DEBUGINFO]");
    debugger::Client client;
    std::string error;
    if (!client.Connect(std::atoi(argv[1]), &error)) return Fail(error);
    std::vector<debugger::CodeObject> code;
    if (!client.GameStructure(&code)) return Fail(client.LastError());
    debugger::DebugInfo info;
    if (argc >= 3) {
        if (!info.LoadFile(argv[2])) return Fail(std::string("cannot read ") + argv[2]);
    } else {
        std::vector<uint8_t> bytes;
        if (client.DebugInformation(&bytes)) info.Load(bytes);
    }
    // The runner waits for the breakpoint list when it was told to wait.
    client.SetBreakpoints({});
    std::cout << "attached: " << code.size() << " code objects\n";

    for (std::string line; std::cout << "> " << std::flush, std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        bool ok = true;
        if (command.empty()) {
            continue;
        } else if (command == "code") {
            for (const auto& c : code)
                std::printf("%u %s 0x%llx\n", c.index, c.name.c_str(), static_cast<unsigned long long>(c.address));
        } else if (command == "break" || command == "clear") {
            std::string name;
            int32_t number = 0;
            in >> name >> number;
            const uint64_t address = debugger::LineAddress(code, info, name, number);
            if (address == 0) {
                std::cout << "no code at " << name << " line " << number << "\n";
                continue;
            }
            ok = client.SetBreakpoint(address, command == "break");
            std::printf("%s 0x%llx\n", command == "break" ? "breakpoint at" : "cleared", static_cast<unsigned long long>(address));
        } else if (command == "pause") {
            ok = client.Pause();
        } else if (command == "resume") {
            ok = client.Resume();
        } else if (command == "step") {
            std::string kind;
            in >> kind;
            ok = client.Step(kind == "into" ? debugger::kStepInto : kind == "out" ? debugger::kStepOut : debugger::kStepOver);
        } else if (command == "where") {
            debugger::GameState state;
            ok = client.GetGameState(&state);
            if (ok && !state.paused) std::cout << "running\n";
            else if (ok && !state.hasFrame) std::cout << "paused between frames\n";
            else if (ok) {
                for (const auto& c : code) {
                    if (c.address != state.address) continue;
                    const auto& lines = c.index < info.lines.size() ? info.lines[c.index]
                                                                    : std::vector<std::pair<int32_t, int32_t>>{};
                    int32_t lineNumber = -1;
                    for (const auto& [offset, position] : lines)
                        if (offset <= static_cast<int32_t>(state.offset)) lineNumber = info.LineOf(c.index, position);
                    std::cout << c.name << " offset " << state.offset << " line " << lineNumber << "\n";
                }
            }
        } else if (command == "watch") {
            std::string expression;
            in >> expression;
            debugger::WatchCode watch;
            if (!debugger::VariableWatch(expression, &watch, &error)) {
                std::cout << error << "\n";
                continue;
            }
            debugger::Value value;
            ok = client.Watch(watch, &value);
            if (ok) std::cout << expression << " = " << value.ToString() << "\n";
        } else if (command == "status") {
            debugger::Status status;
            ok = client.GetStatus(0, 0, &status);
            if (ok) std::cout << (status.paused ? "paused" : "running") << ", " << status.framesPerSecond << " fps\n" << status.log;
        } else if (command == "surfaces") {
            debugger::GameState state;
            ok = client.GetGameState(&state, 4);
            if (ok && !state.paused) std::cout << "pause the game first\n";
            std::vector<std::pair<int32_t, bool>> entries;
            for (uint32_t id : state.surfaces) entries.push_back({static_cast<int32_t>(id), false});
            std::vector<debugger::SurfacePixels> pixels;
            if (ok && !entries.empty()) ok = client.GetSurfaces(entries, &pixels);
            for (size_t i = 0; ok && i < pixels.size() && i < entries.size(); ++i) {
                std::cout << entries[i].first << (entries[i].first == state.applicationSurface ? "*" : "");
                if (pixels[i].missing) std::cout << " (no pixels)\n";
                else std::cout << " " << pixels[i].width << " x " << pixels[i].height << "\n";
            }
        } else if (command == "set") {
            uint32_t kind = 0;
            int32_t index = 0, element = 0, y = 0;
            std::string value;
            in >> kind >> index >> element >> y >> value;
            char* end = nullptr;
            const double number = std::strtod(value.c_str(), &end);
            bool set = false;
            ok = !value.empty() && end != nullptr && *end == '\0'
                     ? client.SetDsElement(kind, index, element, y, number, &set)
                     : client.SetDsElement(kind, index, element, y, value, &set);
            if (ok) std::cout << (set ? "set\n" : "no such element\n");
        } else if (command == "restart") {
            ok = client.Restart();
        } else if (command == "quit") {
            client.Quit();
            return 0;
        } else {
            std::cout << "unknown command " << command << "\n";
        }
        if (!ok) return Fail(client.LastError());
    }
    return 0;
}
