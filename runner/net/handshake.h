#pragma once
// The client's side of the connection handshake, blocking (the connect
// returns connected or failed) or polled frame by frame (after a
// non-blocking connect); both wait on the runner's microsecond clock.

#include <cstdint>

struct zvSocket;

// How long the blocking handshake waits for each message.
constexpr int64_t kHandshakeWaitMicroseconds = 5'000'000;

// Connects and runs the handshake: 0 when connected (or, with the
// non-blocking switch on, when the connect is under way and the poll runs
// the handshake), the connect's non-zero result, or -1.
int32_t Network_ConnectBlocking(zvSocket* socket, const char* text, int32_t port);
// One step of the polled handshake: 0 failed (the socket is closed), 1 going
// on, 2 connected. Each message is taken once its bytes are there, however
// many pieces it came in; one still short at the connect timeout, or cut off
// by the peer's close, fails it.
int32_t Network_HandshakeStep(zvSocket* socket);
// Reads count bytes into the start of the receive area (never more: what
// follows stays queued), waiting until they are all there, the peer closes,
// or 5 seconds pass; meanwhile every server of the slot table keeps being
// served. The bytes read.
int32_t Network_WaitForBytes(zvSocket* socket, int32_t count);
