// Replays inputs of the fuzz targets without libFuzzer, for the sanitizer
// test tree: one program holds every target (linking the runner once, not
// once per target). Each file named on the command line, and each file in a
// named folder (in name order), is handed to the named target once in a
// block of exactly its size, as libFuzzer hands it. An input that runs
// longer than RUNNER_REPLAY_SECONDS (default 60) fails the run with its
// name, as a crash or a sanitizer report does.
//   fuzz_replay <name> tests/fuzz/corpus/<name>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "runner/run/runner_reset.h"
#include "tests/fuzz/replay_targets.h"

namespace {

// The input in hand, for the time-limit message.
char g_current[4096];

void OnAlarm(int)
{
    static const char kText[] = "replay: the time limit ran out on ";
    ssize_t ignored = write(2, kText, sizeof kText - 1);
    ignored = write(2, g_current, strnlen(g_current, sizeof g_current));
    ignored = write(2, "\n", 1);
    (void)ignored;
    _exit(1);
}

const ReplayTarget* FindTarget(const char* name)
{
    for (size_t i = 0; i < kReplayTargetCount; ++i)
        if (std::strcmp(kReplayTargets[i].name, name) == 0) return &kReplayTargets[i];
    return nullptr;
}

void PrintTargets()
{
    std::fprintf(stderr, "targets:");
    for (size_t i = 0; i < kReplayTargetCount; ++i) std::fprintf(stderr, " %s", kReplayTargets[i].name);
    std::fprintf(stderr, "\n");
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET INPUT...\n");
        PrintTargets();
        return 2;
    }
    const ReplayTarget* target = FindTarget(argv[1]);
    if (target == nullptr) {
        std::fprintf(stderr, "replay: no such target: %s\n", argv[1]);
        PrintTargets();
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path arg = argv[i];
        if (fs::is_directory(arg)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(arg)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    const char* limit = std::getenv("RUNNER_REPLAY_SECONDS");
    const unsigned seconds = limit != nullptr ? static_cast<unsigned>(std::strtoul(limit, nullptr, 10)) : 60;
    signal(SIGALRM, OnAlarm);
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::snprintf(g_current, sizeof g_current, "%s", path.c_str());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        // A block of exactly the input's size, so that a read past its end
        // is caught.
        std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
        if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
        alarm(seconds);
        target->entry(block.get(), bytes.size());
        alarm(0);
    }
    std::printf("replay: %zu inputs, no fault\n", inputs.size());
    // What the last input left is released here, users before what they use,
    // not by the records' static destructors, whose order between files is
    // not defined.
    Runner_ResetAll();
    return 0;
}
