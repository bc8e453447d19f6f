// libFuzzer ends a run with exit(), with whatever the last input left in
// place (a running game, its rooms and their cameras). The records' static
// destructors would then free that in no defined order between files (a
// room after the cameras it names), so the process ends as the program's
// own exit does: the leak check, then _exit. (The replay main of the
// sanitizer tree releases everything with the whole reset instead.)

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <sanitizer/lsan_interface.h>

namespace {

void EndProcess(int status, void*)
{
    std::fflush(nullptr);
    __lsan_do_leak_check();
    _exit(status);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Registered before any input, so it runs before the destructors of
    // every record made before main.
    on_exit(EndProcess, nullptr);
    return 0;
}
