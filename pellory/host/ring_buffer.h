#pragma once
// The byte ring that carries recorded sound from the capture worker to the
// runner's reads. One byte always stays free, so a ring of `size` bytes
// holds at most size - 1. Reads and writes never block: a full ring drops
// what does not fit, an empty one gives fewer bytes than asked.

#include <cstdint>
#include <mutex>

class RingBuffer {
public:
    explicit RingBuffer(int32_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Each takes the ring's lock for its whole work; the byte counts moved.
    int32_t Read(void* dst, int32_t n);
    int32_t Write(const void* src, int32_t n);
    int32_t Available();

    int32_t Size() const { return m_size; }

private:
    std::mutex m_lock;
    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_read = 0;
    int32_t m_write = 0;
};
