#pragma once
// The phone's sockets: IPv4 only, over the POSIX sockets. The networking
// layer speaks IPv6 with the IPv4-mapped range; this service takes those
// calls to IPv4 (AF_INET) sockets, so one runner serves both hosts:
//   - every socket is an IPv4 socket, whatever family is asked;
//   - the IPv6 options and the all-nodes group do not apply and succeed
//     without effect;
//   - an address given is taken to IPv4 (:: is any address, ::ffff:a.b.c.d
//     is a.b.c.d) and ff02::1 becomes the broadcast address 255.255.255.255,
//     sent through the socket with broadcasting switched on; an IPv6 address
//     of no IPv4 form is refused by the system (kSocketEAFNOSUPPORT);
//   - a lookup gives IPv4 addresses and resolves host names (a dotted
//     address, or else the name service), numeric-only asked or not;
//   - the addresses it hands back (peers, senders, the bound address) are
//     IPv4, so their texts read "127.0.0.1".

#include "platform/sockets/sockets.h"

// The process's one IPv4 socket service.
SocketService& Sockets_IPv4Service();
