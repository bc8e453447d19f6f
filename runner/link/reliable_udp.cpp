#include "runner/link/reliable_udp.h"

// interim: replaced by reliable UDP's receive (`Reliable_Receive`).
const uint8_t* Reliable_Receive(int32_t, const uint8_t* datagram, int32_t, const char*, int32_t) { return datagram; }
