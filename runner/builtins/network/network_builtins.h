#pragma once
// The "Networking.." builtin family: the fifteen network_* builtins that
// create sockets and servers in the socket slot table (runner/net/), connect
// them with or without the handshake, send framed, raw, broadcast and
// reliable datagrams, resolve address texts and destroy slots. What arrives
// reaches the game as the Networking events of the per-frame poll.

// Destroys whatever the slot table still holds, then registers the family.
void InitNetworkingFunctions();
