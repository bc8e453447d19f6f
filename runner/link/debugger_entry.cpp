#include "runner/link/debugger_entry.h"

#include "runner/foundation/console.h"
#include "runner/link/socket_slots.h"
#include "runner/network/debugger_link.h"

// interim: replaced by the debugger's commands (`ProcessDebugPacket`).
void ProcessDebugPacket(zvSocket*, IBuffer*, const uint8_t*, int32_t) {}

// interim: replaced by the debugger link's connected state (`Debug_RunControl`).
void Debug_LinkConnected()
{
    if (g_NetworkSlots.pingSlot != -1) {
        DebugConsole->Output("DebuggerDestroyIPSocket %d\n", g_NetworkSlots.pingSlot);
        Network_DestroySocket(g_NetworkSlots.pingSlot);
        g_NetworkSlots.pingSlot = -1;
    }
    g_NetworkSlots.searching = false;
    DebuggerConnected = true;
    DebugConsole->Output("Debugger connected\n");
}

// interim: replaced by the debugger link's disconnect (`Debug_RunControl`).
void Debug_LinkDisconnected()
{
    // A breakpoint's word goes back into the code before its slot is
    // forgotten.
    for (DebugBreakpoint& breakpoint : g_DebugBreakpoints) {
        if (breakpoint.address != nullptr) *breakpoint.address = breakpoint.savedWord;
        breakpoint = DebugBreakpoint{};
    }
    g_DebugStep = DebugStepState{};
    g_ProfilerOn = false;
    g_ProfilerSuspended = false;
    DebuggerConnected = false;
    DebugConsole->Output("Debugger disconnected\n");
}
