#pragma once
// The game's network protocol: the 12-byte frame of every game message, the
// debugger's frame, the connection handshake's messages, the limit on one
// message and the hex dump of "-networkdebug". Every multi-byte field is
// little-endian. The handshake's reply and accept words are this runner's
// own choice, the same in every build (runner/net/README.md).

#include <cstdint>

// Game frame: magic, header size (12), payload length, payload.
constexpr uint32_t kFrameMagic = 0xDEADC0DE;
constexpr uint32_t kFrameHeaderSize = 12;
// Debugger frame: magic, 44, total length with the header, command, payload.
constexpr uint32_t kDebugFrameMagic = 0xBE11C0DE;
constexpr uint32_t kDebugFrameHeaderWord = 44;
constexpr uint32_t kDebugFrameMinimum = 16;

// The longest message (header included) a peer may announce; a longer one
// ends that connection, so no peer makes the runner reserve more per
// connection.
constexpr int64_t kMaxMessageLength = 64 << 20;

// Server to client: the text and its NUL.
constexpr char kHandshakeGreeting[] = "Quillmoor-Connect";
constexpr int32_t kHandshakeGreetingSize = sizeof kHandshakeGreeting;  // 18
// Client to server: reply word 1, reply word 2, 16, 0.
constexpr uint32_t kHandshakeReplyWord1 = 0xC0DEFACE;
constexpr uint32_t kHandshakeReplyWord2 = 0x00010001;
constexpr int32_t kHandshakeReplySize = 16;
// Server to client: accept word 1, accept word 2, 12.
constexpr uint32_t kHandshakeAcceptWord1 = 0xACCE97ED;
constexpr uint32_t kHandshakeAcceptWord2 = 0x00010001;
constexpr int32_t kHandshakeAcceptSize = 12;
// Server to a client it cannot take (no NUL).
constexpr char kHandshakeRefusal[] = "QL:BYE";
constexpr int32_t kHandshakeRefusalSize = sizeof kHandshakeRefusal - 1;  // 6

inline uint32_t Protocol_ReadWord(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void Protocol_WriteWord(uint8_t* bytes, uint32_t word)
{
    bytes[0] = static_cast<uint8_t>(word);
    bytes[1] = static_cast<uint8_t>(word >> 8);
    bytes[2] = static_cast<uint8_t>(word >> 16);
    bytes[3] = static_cast<uint8_t>(word >> 24);
}

// The frame header of a payload of that length.
inline void Protocol_WriteFrameHeader(uint8_t* header, uint32_t payloadLength)
{
    Protocol_WriteWord(header, kFrameMagic);
    Protocol_WriteWord(header + 4, kFrameHeaderSize);
    Protocol_WriteWord(header + 8, payloadLength);
}

// The 16-byte reply and the 12-byte accept.
void Protocol_WriteReply(uint8_t reply[kHandshakeReplySize]);
void Protocol_WriteAccept(uint8_t accept[kHandshakeAcceptSize]);

// Logs the bytes on the debug console, 16 a line: "%08x :: " with the
// offset, " %02x" per byte, a tab, " %c" per byte ('.' for all but letters
// and digits).
void Network_DumpBytes(const uint8_t* bytes, int32_t length);
