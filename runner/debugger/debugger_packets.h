#pragma once
// The debugger's packets: a checked reader over a request's bytes, a writer
// of replies into the reply buffer, and the reply context (the debugger's
// socket or the file transport's writer) a reply is sent through. All
// fields little-endian.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "runner/data/buffer.h"

struct zvSocket;
struct DebugFileTransport;

constexpr uint32_t kDebugReplyMagic = 0xBE11C0DE;
constexpr int32_t kDebugRequestHeaderSize = 16;

// Where a reply goes: the debugger's client socket, or the file transport.
struct DebugReplyContext {
    zvSocket* socket = nullptr;
    DebugFileTransport* file = nullptr;
    bool isFile = false;
};

// Reads a request's fields in order. A read past the end of the packet
// fails, gives 0 and leaves the reader failed: a count the packet does not
// hold never reads beyond it.
class DebugReader {
public:
    DebugReader(const uint8_t* bytes, size_t size, size_t at = 0) : m_bytes(bytes), m_size(size), m_at(at) {}

    bool Failed() const { return m_failed; }
    bool AtEnd() const { return m_at >= m_size; }
    size_t Position() const { return m_at; }
    size_t Left() const { return m_failed || m_at > m_size ? 0 : m_size - m_at; }

    uint32_t U32() { return Take<uint32_t>(); }
    int32_t S32() { return Take<int32_t>(); }
    uint64_t U64() { return Take<uint64_t>(); }
    double F64() { return Take<double>(); }
    // Bytes of the packet, in place; null (and failed) when fewer are left.
    const uint8_t* Bytes(size_t n)
    {
        if (m_failed || n > Left()) {
            m_failed = true;
            return nullptr;
        }
        const uint8_t* at = m_bytes + m_at;
        m_at += n;
        return at;
    }
    // A counted string (length with its NUL, the text, the NUL).
    std::string String()
    {
        const uint32_t length = U32();
        const uint8_t* text = Bytes(length);
        if (text == nullptr || length == 0) return {};
        return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), length));
    }

private:
    template <typename T>
    T Take()
    {
        T value{};
        if (const uint8_t* at = Bytes(sizeof(T)); at != nullptr) memcpy(&value, at, sizeof(T));
        return value;
    }

    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_at;
    bool m_failed = false;
};

// Appends a reply's fields at the reply buffer's position.
class DebugWriter {
public:
    explicit DebugWriter(IBuffer* buffer) : m_buffer(buffer) {}

    IBuffer* Buffer() const { return m_buffer; }
    int32_t Position() const { return m_buffer->m_Position; }

    void Bytes(const void* bytes, size_t n)
    {
        if (n == 0) return;
        // A growing reply doubles its room before it runs out, rather than
        // growing by each field (an answer of many small fields would copy
        // itself once a field).
        const int64_t end = static_cast<int64_t>(m_buffer->m_Position) + static_cast<int64_t>(n);
        if (m_buffer->m_Type == eBuffer_Grow && end > m_buffer->m_Size)
            m_buffer->Resize(static_cast<int32_t>(
                std::min<int64_t>(std::max<int64_t>(end, 2 * static_cast<int64_t>(m_buffer->m_Size)), INT32_MAX)));
        m_buffer->WriteBytes(bytes, 1, static_cast<int32_t>(n));
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) { Bytes(&v, 2); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void S32(int32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void F32(float v) { Bytes(&v, 4); }
    void F64(double v) { Bytes(&v, 8); }
    // A counted string; an absent text is sent as "<null>".
    void String(const char* text)
    {
        if (text == nullptr) text = "<null>";
        const size_t length = strlen(text) + 1;
        U32(static_cast<uint32_t>(length));
        Bytes(text, length);
    }
    // A byte block: its length, the bytes, zero bytes up to a multiple of 4.
    void Block(const void* bytes, uint32_t length)
    {
        U32(length);
        Bytes(bytes, length);
        static const uint8_t zeros[4] = {};
        if (length % 4 != 0) Bytes(zeros, 4 - length % 4);
    }
    // A count written where a list begins and filled in when it is complete.
    int32_t Placeholder()
    {
        const int32_t at = Position();
        U32(0);
        return at;
    }
    void Patch(int32_t at, uint32_t value)
    {
        if (at >= 0 && at + 4 <= m_buffer->m_UsedSize) memcpy(m_buffer->GetData() + at, &value, 4);
    }

private:
    IBuffer* m_buffer;
};

// Finishes a reply (its length written at byte 4) and sends it through the
// context: one send on the debugger's socket, or the file transport's write.
void Debug_SendReply(const DebugReplyContext& context, IBuffer* reply);

// Starts a reply in the buffer: rewound, the magic, the length to come and,
// unless negative, the command answered.
void Debug_BeginReply(IBuffer* reply, int64_t command);
