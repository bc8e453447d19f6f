/*
 * Two offsets chase each other round a fixed buffer, Write moving one and Read the other; equal
 * offsets mean empty, and both stay below m_size.
 */
#include "pellory/host/ring_buffer.h"

#include <algorithm>
#include <cstring>

#include "runner/foundation/memory_manager.h"

// At least 2, since one byte stays free and the offsets are taken modulo the size.
RingBuffer::RingBuffer(int32_t size) : m_size(size > 1 ? size : 2)
{
    m_data = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<size_t>(m_size), true));
}

RingBuffer::~RingBuffer() { MemoryManager::Free(m_data); }

int32_t RingBuffer::Read(void* dst, int32_t n)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Adding m_size keeps the sum from going negative once the writer has wrapped: size 8, read 6,
    // write 2 gives 4 held.
    const int32_t held = (m_size - m_read + m_write) % m_size;
    n = std::clamp(n, 0, held);
    if (n == 0 || m_data == nullptr) return 0;
    // With those numbers, 2 bytes come from the end and 2 from the start.
    const int32_t first = std::min(n, m_size - m_read);
    std::memcpy(dst, m_data + m_read, static_cast<size_t>(first));
    if (n > first) std::memcpy(static_cast<uint8_t*>(dst) + first, m_data, static_cast<size_t>(n - first));
    m_read = (m_read + n) % m_size;
    return n;
}

int32_t RingBuffer::Write(const void* src, int32_t n)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The -1 keeps a full ring from looking empty; the same offsets leave room for 3, and 4 + 3 =
    // 7.
    const int32_t room = (m_size - m_write + m_read - 1) % m_size;
    n = std::clamp(n, 0, room);
    if (n == 0 || m_data == nullptr) return 0;
    const int32_t first = std::min(n, m_size - m_write);
    std::memcpy(m_data + m_write, src, static_cast<size_t>(first));
    if (n > first) std::memcpy(m_data, static_cast<const uint8_t*>(src) + first, static_cast<size_t>(n - first));
    m_write = (m_write + n) % m_size;
    return n;
}

int32_t RingBuffer::Available()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A snapshot: another thread may change it once the lock is released.
    return (m_size - m_read + m_write) % m_size;
}
