// Feeds arbitrary packets to the debugger link of a running game: the input
// is a run of packets as a debugger sends them (0xBE11C0DE, 44, total
// length, command, payload), each handed to the link as its server hands a
// complete packet over, with a frame of the game between two packets so
// that what they set (breakpoints with conditions, a pause, a step, a
// restart) takes effect. The replies are built and dropped. The game (made
// by the game-data builder, started by the runner's own state machine) has
// code, instances, data structures, a buffer, arrays and surfaces for the
// answers to read.
//
// A packet whose length word says more than the input holds is handed over
// with what is left, as a transport hands over what it read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "runner/data/buffer.h"
#include "runner/data/ds_tables.h"
#include "runner/gamefile/run_state.h"
#include "runner/interpreter/breakpoints.h"
#include "runner/interpreter/vm.h"
#include "runner/debugger/debugger_commands.h"
#include "runner/debugger/debugger_transport.h"
#include "runner/probes/debugger_link.h"
#include "tests/fuzz/fuzz_game.h"

namespace {

constexpr size_t kHeaderSize = 16;
constexpr int kMaxPackets = 16;

// Create makes what the answers read; Step runs a loop and calls a script
// with locals.
constexpr const char* kGame = R"(object o
event 0 0 create
event 3 0 step
room r0 speed 1000
instance 0 10 20
room r1 speed 1000
instance 0 30 40
roomorder 0 1
script twice twice_code
code twice_code locals 1
push.v self.count
pop.v.v local.doubled
push.l.v local.doubled
push.i.e 2
mul.i.v
ret.v
end
code create
push.i.e 0
conv.i.v
pop.v.v self.count
call.i ds_list_create, 0
pop.v.v global.list
push.i 7
conv.i.v
push.v global.list
call.i ds_list_add, 2
popz.v
call.i ds_map_create, 0
pop.v.v global.map
push.i 3
conv.i.v
push.i 2
conv.i.v
call.i ds_grid_create, 2
pop.v.v global.grid
call.i ds_stack_create, 0
pop.v.v global.stack
call.i ds_queue_create, 0
pop.v.v global.queue
call.i ds_priority_create, 0
pop.v.v global.priority
push.i 1
conv.i.v
push.i 1
conv.i.v
push.i 2048
conv.i.v
call.i buffer_create, 3
pop.v.v global.buf
push.i 8
conv.i.v
push.i 8
conv.i.v
call.i surface_create, 2
pop.v.v global.surf
push.i 5
conv.i.v
push.i.e 1
pop.v.v self.rows[]
exit.i
end
code step
push.v self.count
push.i.e 1
add.i.v
pop.v.v self.count
push.i 0
pop.v.i self.i
loop:
push.v self.i
push.i.e 1
add.i.v
pop.v.v self.i
push.v self.i
push.i 20
set.i.v lt
bt loop
call.i twice, 0
pop.v.v self.result
exit.i
end
)";

uint32_t Word(const uint8_t* at)
{
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

// Runs one frame, keeping the game going: a packet's watch code may end the
// game, which the next input still needs.
void Frame()
{
    if (GameStateCode == GAME_STATE_END || GameStateCode == GAME_STATE_ABORT) GameStateCode = GAME_STATE_RUNNING;
    fuzz_game::RunFrames(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = (fuzz_game::Start("debugger_packet_fuzz", kGame), true);
    (void)once;
    static auto* reply = new Buffer_Standard(64 * 1024, eBuffer_Grow, 1);

    DebugReplyContext context;  // no socket: each reply is built, then dropped
    // A link stands in place (without a transport, whose waits and service
    // return at once), so that the interpreter stops at breakpoints and
    // steps as it does for a debugger; the break words go into the code
    // after each packet, as the link's service writes them.
    static int standIn = 0;
    g_pDebugLink = &standIn;
    size_t at = 0;
    for (int packet = 0; packet < kMaxPackets && at < size; ++packet) {
        size_t length = size - at;
        if (length >= kHeaderSize) {
            const uint32_t total = Word(data + at + 8);
            if (total >= kHeaderSize && total < length) length = total;
        }
        reply->Seek(eBuffer_SeekStart, 0);
        Debug_ProcessPacket(context, reply, data + at, static_cast<int32_t>(length));
        Debug_WriteBreakpointWords();
        at += length;
        Frame();
    }

    // What one input set is gone before the next: the breakpoints (their
    // words put back), a pause, a step, the profiler's switch; and the data
    // structures that the game's code made (a restart makes them again), as
    // a game's end frees them.
    Debug_ForgetBreakpoints();
    g_DebuggerLink.Reset();
    Frame();
    DS_FreeAll();
    return 0;
}
