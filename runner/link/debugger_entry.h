#pragma once
// What the servers and the socket layer ask of the debugger link: a debugger
// packet to answer, and the link's connected state, which a debugger
// client's handshake sets and its disconnect ends.

#include <cstdint>

class IBuffer;
struct zvSocket;

// Answers one debugger packet (the whole frame) into the reply buffer and
// sends the reply on the socket.
// interim: replaced by the debugger's commands (`ProcessDebugPacket`);
// packets are read and dropped.
void ProcessDebugPacket(zvSocket* socket, IBuffer* reply, const uint8_t* bytes, int32_t length);

// A debugger client completed its handshake: the discovery ping stops (its
// socket slot is destroyed) and the link is connected.
// interim: replaced by the debugger link's connected state (`Debug_RunControl`).
void Debug_LinkConnected();
// The debugger's client went: breakpoints, stepping, pause and the profiler
// end with it.
// interim: replaced by the debugger link's disconnect (`Debug_RunControl`).
void Debug_LinkDisconnected();
