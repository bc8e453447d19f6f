// A loopback peer streams game frames over TCP; the runner's socket cuts
// them out of the stream and delivers each to a counting sink
// (zvSocket::ReceiveStreamTo, the path of every stream read), beside the
// anchor, a plain recv loop over the same bytes that reads one frame's bytes
// a call (a 16-byte message: 28 bytes; a 64 KB one: as much of its 65,548
// bytes as a call gives):
//   framed_16 / plain_16: 16-byte payloads, 20,000 messages an iteration;
//   framed_64k / plain_64k: 64 KB payloads, 64 messages an iteration.
// The peer writes each iteration's frames from a thread of its own; times
// are the reading thread's processor time, so neither the writer nor the
// waits for its bytes count.
// main prints the ratios (goals: at most 3 per message at 16 bytes, at most
// 1.5 per byte at 64 KB).

#include <benchmark/benchmark.h>

#include <poll.h>
#include <time.h>

#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets/posix/posix_sockets.h"
#include "runner/net/game_protocol.h"
#include "runner/net/socket.h"
#include "tests/support/game_protocol_peer.h"

namespace {

std::map<std::string, double> g_times;  // ns per message, best repetition

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Record(const std::string& name, double seconds, int64_t messages)
{
    const double ns = seconds / static_cast<double>(messages) * 1e9;
    auto found = g_times.find(name);
    if (found == g_times.end() || ns < found->second) g_times[name] = ns;
}

// One loopback connection: the runner's socket connected to a peer that
// writes one batch of frames of one payload size each time it is asked.
// A stream pass reads until nothing is pending, so a peer that never
// stopped would keep one pass going for ever; batches end each pass.
class FrameStream {
public:
    FrameStream(size_t payload, int64_t framesPerBatch)
    {
        int port = 0;
        peer::Fd listening = peer::ListenTcp(AF_INET, &port);
        socket.Init(kSocketKindTcp);
        socket.AllocReceiveBuffer(64 * 1024);
        if (socket.Connect("127.0.0.1", port) != 0) std::abort();
        // Reads never wait; the loop waits for readiness itself.
        Sockets_Service().SetOption(socket.m_Handle, SocketOption::NonBlocking, 1);
        peer::Fd writer = peer::AcceptWithin(listening.get());
        const peer::Bytes frame = peer::Frame(peer::Bytes(payload, 0x5A));
        for (int64_t i = 0; i < framesPerBatch; ++i) m_batch.insert(m_batch.end(), frame.begin(), frame.end());
        m_thread = std::thread([this, fd = std::move(writer)]() mutable {
            for (;;) {
                std::unique_lock<std::mutex> lock(m_lock);
                m_asked.wait(lock, [this] { return m_stop || m_requested > 0; });
                if (m_stop) return;
                --m_requested;
                lock.unlock();
                if (!peer::SendAll(fd.get(), m_batch)) return;
            }
        });
    }
    ~FrameStream()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_asked.notify_one();
        socket.Close();
        m_thread.join();
    }
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // Asks the peer for the next batch.
    void Ask()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_requested;
        }
        m_asked.notify_one();
    }

    void WaitReadable() const
    {
        pollfd entry{static_cast<int>(socket.m_Handle), POLLIN, 0};
        poll(&entry, 1, 1000);
    }

    zvSocket socket;

private:
    peer::Bytes m_batch;
    std::mutex m_lock;
    std::condition_variable m_asked;
    int64_t m_requested = 0;
    bool m_stop = false;
    std::thread m_thread;
};

struct Counter {
    int64_t messages = 0;
    int64_t bytes = 0;
};

void Count(void* context, zvSocket*, const uint8_t*, int32_t length)
{
    auto* counter = static_cast<Counter*>(context);
    ++counter->messages;
    if (length != 28 && length != 65548) { static int n = 0; if (n++ < 10) std::fprintf(stderr, "odd %d\n", length); }
    counter->bytes += length;
}

void BM_Framed(benchmark::State& state, size_t payload, int64_t perIteration, const char* name)
{
    FrameStream stream(payload, perIteration);
    Counter counter;
    for (auto _ : state) {
        stream.Ask();
        const int64_t target = counter.messages + perIteration;
        const double start = ThreadSeconds();
        while (counter.messages < target) {
            if (!stream.socket.ReceiveStreamTo(&Count, &counter)) stream.WaitReadable();
        }
        Record(name, ThreadSeconds() - start, perIteration);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perIteration *
                            static_cast<int64_t>(payload + kFrameHeaderSize));
}

// The same bytes read by a plain loop: one frame's bytes a call at most.
void BM_Plain(benchmark::State& state, size_t payload, int64_t perIteration, const char* name)
{
    FrameStream stream(payload, perIteration);
    const size_t frame = payload + kFrameHeaderSize;
    std::vector<uint8_t> area(frame);
    const int fd = static_cast<int>(stream.socket.m_Handle);
    int64_t bytes = 0;
    for (auto _ : state) {
        stream.Ask();
        const int64_t target = bytes + perIteration * static_cast<int64_t>(frame);
        const double start = ThreadSeconds();
        while (bytes < target) {
            const size_t inFrame = static_cast<size_t>(bytes % static_cast<int64_t>(frame));
            const ssize_t got = recv(fd, area.data() + inFrame, frame - inFrame, MSG_DONTWAIT);
            if (got > 0)
                bytes += got;
            else
                stream.WaitReadable();
        }
        benchmark::DoNotOptimize(area.data());
        Record(name, ThreadSeconds() - start, perIteration);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * perIteration * static_cast<int64_t>(frame));
}

} // namespace

int main(int argc, char** argv)
{
    Sockets_InstallService(&Sockets_PosixService());
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("BM_Sockets/framed_16", BM_Framed, 16, 20000, "framed_16")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Sockets/plain_16", BM_Plain, 16, 20000, "plain_16")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Sockets/framed_64k", BM_Framed, 64 * 1024, 64, "framed_64k")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Sockets/plain_64k", BM_Plain, 64 * 1024, 64, "plain_64k")
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\ncase             ns per message (reading thread's processor time)\n");
    for (const auto& [name, ns] : g_times) std::printf("%-16s %16.0f\n", name.c_str(), ns);
    const double framed16 = g_times["framed_16"], plain16 = g_times["plain_16"];
    const double framed64 = g_times["framed_64k"], plain64 = g_times["plain_64k"];
    std::printf("\n16-byte messages, framed / plain recv loop, per message: %.2f (goal at most 3)\n",
                plain16 > 0 ? framed16 / plain16 : 0.0);
    std::printf("64 KB messages, framed / plain recv loop, per byte: %.2f (goal at most 1.5)\n",
                plain64 > 0 ? framed64 / plain64 : 0.0);
    return 0;
}
