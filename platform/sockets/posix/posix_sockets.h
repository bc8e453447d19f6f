#pragma once
// The sockets over POSIX (Linux): IPv6 and IPv4, TCP and UDP, numeric and
// name lookups through getaddrinfo and getnameinfo, readiness over poll (so
// that any descriptor, 1024 and above too, can be waited for). Every errno
// becomes its SocketError code; a non-blocking connect under way
// (EINPROGRESS) reports kSocketEWOULDBLOCK, as the protocol's peers expect.

#include "platform/sockets/sockets.h"

// The process's one POSIX socket service.
SocketService& Sockets_PosixService();
// The SocketError code of an errno value.
int32_t Sockets_ErrorFromErrno(int error);
