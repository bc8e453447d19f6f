#pragma once
// What the datagram receive path asks of reliable UDP: the part of a
// datagram that is delivered.

#include <cstdint>

// The position of the datagram's payload, or null when the datagram is to be
// dropped (a bad checksum, a duplicate, an acknowledgement list).
// interim: replaced by reliable UDP's receive (`Reliable_Receive`: checksum,
// duplicates, acknowledgements); until then the whole datagram is delivered.
const uint8_t* Reliable_Receive(int32_t slot, const uint8_t* datagram, int32_t length, const char* sender,
                                int32_t port);
