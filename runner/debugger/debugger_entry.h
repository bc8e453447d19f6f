#pragma once
// What the servers and the socket layer ask of the debugger link: a debugger
// packet to answer, and the link's connected state, which a debugger
// client's handshake sets and its disconnect ends. The socket layer sits
// below the link and reaches these through the hooks the link installs
// (Debug_ClientPacket and its siblings, runner/probes/debugger_link.h).

#include <cstdint>

class IBuffer;
struct zvSocket;

// Answers one debugger packet (the whole frame) into the reply buffer and
// sends the reply on the socket.
void ProcessDebugPacket(zvSocket* socket, IBuffer* reply, const uint8_t* bytes, int32_t length);

// A debugger client completed its handshake: the discovery ping stops (its
// socket slot is destroyed) and the link is connected.
void Debug_LinkConnected();
// The debugger's client went: its breakpoints (their words put back),
// stepping, the pause and the profiler's hold end with it, and the run loop
// keeps its frame timing again.
void Debug_LinkDisconnected();
