// Branches. Targets were checked against the code once, before it first ran,
// so a jump only touches the frame and the offset map.

#include <cstring>

#include "platform/shell/stop_request.h"
#include "runner/foundation/timing.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/vm.h"
#include "runner/probes/debugger_link.h"

namespace {

// Every loop passes a backward branch, so that is where a stop asked from
// outside (SIGINT, SIGTERM) ends the running code, as a fatal error does:
// the frame runs off its end and returns nothing.
[[gnu::noinline, gnu::cold]] uint8_t* StopForRequest(VMExec* frame)
{
    frame->pc = frame->codeLength;
    frame->callDepth = 0;
    return reinterpret_cast<uint8_t*>(frame->savedCall);
}

// The debugger link's timer asks for its service there too: code that runs
// for long still answers its debugger (at most twice a second), while the
// loop itself counts nothing.
[[gnu::noinline, gnu::cold]] void ServeRequest()
{
    if (!StopRequest_TakeService() || g_pDebugLink == nullptr || !g_GameRunning) return;
    if (Timing_Time() - g_DebugLastService > kDebugServiceInterval) Debug_ProcessFrame();
}

inline uint8_t* Jump(uint32_t word, uint8_t* sp, VMExec* frame)
{
    // The program counter already points past the word (branches have no
    // operand).
    const int32_t from = frame->pc - 4;
    const int32_t target = static_cast<int32_t>(Instr_BranchTarget(word, from));
    if (target <= from && StopRequest_AnyPending()) [[unlikely]] {
        if (StopRequest_Pending()) return StopForRequest(frame);
        ServeRequest();
    }
    frame->pc = target;
    frame->instrIndex = static_cast<int32_t>(frame->offsetMap[target / 4]);
    return sp;
}

inline int32_t PopBool(uint8_t*& sp)
{
    int32_t value;
    memcpy(&value, sp, sizeof value);
    sp += sizeof value;
    return value;
}

} // namespace

uint8_t* DoB(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    return Jump(word, sp, frame);
}

uint8_t* DoBt(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (PopBool(sp) != 0) return Jump(word, sp, frame);
    return sp;
}

uint8_t* DoBf(uint32_t word, uint8_t* sp, uint8_t*, VMExec* frame)
{
    if (PopBool(sp) == 0) return Jump(word, sp, frame);
    return sp;
}
