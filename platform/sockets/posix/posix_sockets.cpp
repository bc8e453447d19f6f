/*
 * Carries out the socket service's calls on Linux descriptors, a handle being the descriptor
 * number itself. A socket call that fails passes errno through Fail, which translates it, keeps it
 * for the calling thread and returns -1; LastError then reads it back. Success does not reset that
 * reason, so it means something only straight after a failure. The two lookups stand apart: they
 * return their code directly and leave the kept reason as it was. Wait takes a whole set of
 * handles and turns one timeout into a deadline that survives interruptions.
 */
#include "platform/sockets/posix/posix_sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The reason of the last failure, per thread like errno itself.
thread_local int32_t t_lastError = 0;

// Takes the errno value as an argument, so it is read before any further call can change it. The
// -1 equals kInvalidSocket and widens to the 64-bit results, so one return statement serves
// handles, counts and plain results alike.
int32_t Fail(int error)
{
    t_lastError = Sockets_ErrorFromErrno(error);
    return -1;
}

// Must be called directly after the lookup that gave the code: for EAI_SYSTEM the real reason is
// still in errno, and a call in between could overwrite it.
int32_t LookupCode(int code)
{
    switch (code) {
    case 0: return 0;
    case EAI_NONAME: return kSocketHOST_NOT_FOUND;
    case EAI_AGAIN: return kSocketTRY_AGAIN;
    case EAI_FAIL: return kSocketNO_RECOVERY;
#ifdef EAI_NODATA
    // Not every C library or build setting defines this code, hence the guard.
    case EAI_NODATA: return kSocketNO_DATA;
#endif
    case EAI_FAMILY: return kSocketEAFNOSUPPORT;
    case EAI_MEMORY: return kSocketENOMEM;
    case EAI_BADFLAGS: return kSocketEINVAL;
    case EAI_SERVICE: return kSocketTYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return kSocketESOCKTNOSUPPORT;
    case EAI_SYSTEM: return Sockets_ErrorFromErrno(errno);
    default: return kSocketNO_RECOVERY;
    }
}

// Unspecified suits a lookup, where AF_UNSPEC asks for every family; a socket needs a definite
// one, and the system refuses to open it otherwise.
int NativeFamily(SocketFamily family)
{
    switch (family) {
    case SocketFamily::IPv4: return AF_INET;
    case SocketFamily::IPv6: return AF_INET6;
    default: return AF_UNSPEC;
    }
}

// The monotonic clock does not jump when the time of day is set, so a deadline built on it holds.
// A reading of 2 s and 5,000,000 ns gives 2,005,000.
int64_t MonotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

int SetInt(SocketHandle socket, int level, int name, int value)
{
    return setsockopt(static_cast<int>(socket), level, name, &value, sizeof value);
}

// The value is split because the microsecond part must stay below one million: 1500 ms becomes 1 s
// and 500,000 us. Zero or a negative value leaves the record at zero, which the system takes as no
// timeout at all.
int SetMilliseconds(SocketHandle socket, int name, int32_t milliseconds)
{
    timeval time{};
    if (milliseconds > 0) {
        time.tv_sec = milliseconds / 1000;
        time.tv_usec = (milliseconds % 1000) * 1000;
    }
    return setsockopt(static_cast<int>(socket), SOL_SOCKET, name, &time, sizeof time);
}

class PosixSockets final : public SocketService {
public:
    SocketHandle Open(SocketFamily family, SocketType type) override
    {
        const bool stream = type == SocketType::Stream;
        // SOCK_CLOEXEC is set in the same call that makes the socket, so a program started from
        // another thread at that moment cannot inherit the descriptor.
        const int handle = socket(NativeFamily(family), (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                                  stream ? IPPROTO_TCP : IPPROTO_UDP);
        if (handle < 0) return Fail(errno);
        return handle;
    }

    int32_t SetOption(SocketHandle socket, SocketOption option, int32_t value) override
    {
        int result = -1;
        switch (option) {
        case SocketOption::NoDelay: result = SetInt(socket, IPPROTO_TCP, TCP_NODELAY, value); break;
        case SocketOption::Linger: {
            linger setting{};
            // On with a time of 0, a close drops unsent data and resets a TCP connection. Off, the
            // close returns and the system goes on delivering what is queued.
            setting.l_onoff = value != 0 ? 1 : 0;
            setting.l_linger = 0;
            result = setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &setting, sizeof setting);
            break;
        }
        case SocketOption::V6Only: result = SetInt(socket, IPPROTO_IPV6, IPV6_V6ONLY, value); break;
        case SocketOption::ReuseAddress: result = SetInt(socket, SOL_SOCKET, SO_REUSEADDR, value); break;
        case SocketOption::ReceiveTimeout: result = SetMilliseconds(socket, SO_RCVTIMEO, value); break;
        case SocketOption::SendTimeout: result = SetMilliseconds(socket, SO_SNDTIMEO, value); break;
        case SocketOption::Broadcast: result = SetInt(socket, SOL_SOCKET, SO_BROADCAST, value); break;
        case SocketOption::NonBlocking: {
            // The present flags are read first and only the one bit is changed, as F_SETFL
            // replaces the whole set of status flags.
            const int flags = fcntl(static_cast<int>(socket), F_GETFL);
            if (flags < 0) return Fail(errno);
            result = fcntl(static_cast<int>(socket), F_SETFL, value != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
            break;
        }
        }
        return result == 0 ? 0 : Fail(errno);
    }

    int32_t JoinAllNodes(SocketHandle socket) override
    {
        // The record starts as zeros, so the three bytes set below complete ff02::1; interface
        // index 0 leaves the choice of interface to the system.
        ipv6_mreq group{};
        group.ipv6mr_multiaddr.s6_addr[0] = 0xFF;
        group.ipv6mr_multiaddr.s6_addr[1] = 0x02;
        group.ipv6mr_multiaddr.s6_addr[15] = 0x01;
        group.ipv6mr_interface = 0;
        if (setsockopt(static_cast<int>(socket), IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &group, sizeof group) != 0)
            return Fail(errno);
        return 0;
    }

    int32_t Bind(SocketHandle socket, const SocketAddress& address, uint32_t length) override
    {
        if (bind(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(address.bytes), length) != 0)
            return Fail(errno);
        return 0;
    }

    int32_t Listen(SocketHandle socket, int32_t backlog) override
    {
        if (listen(static_cast<int>(socket), backlog) != 0) return Fail(errno);
        return 0;
    }

    int32_t LocalAddress(SocketHandle socket, SocketAddress* address, uint32_t* length) override
    {
        // The size is capped at the record's 128 bytes, so a caller's *length of 200 cannot make
        // the system write past it. On failure *length keeps its value.
        socklen_t size = *length > kSocketAddressCapacity ? kSocketAddressCapacity : *length;
        if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(address->bytes), &size) != 0)
            return Fail(errno);
        *length = size;
        return 0;
    }

    SocketHandle Accept(SocketHandle socket, SocketAddress* peer, uint32_t* length) override
    {
        socklen_t size = *length > kSocketAddressCapacity ? kSocketAddressCapacity : *length;
        // Linux does not pass the listening socket's non-blocking mode on to
        // the new one; the protocol's servers expect it to.
        const int listeningFlags = fcntl(static_cast<int>(socket), F_GETFL);
        // If the flags cannot be read the new socket is taken as blocking; accept4 then reports
        // what is wrong with the handle. Passing the mode to accept4 spares a second call on the
        // new descriptor.
        const int nonBlocking = listeningFlags >= 0 && (listeningFlags & O_NONBLOCK) != 0 ? SOCK_NONBLOCK : 0;
        const int handle = accept4(static_cast<int>(socket), reinterpret_cast<sockaddr*>(peer->bytes), &size,
                                   SOCK_CLOEXEC | nonBlocking);
        if (handle < 0) return Fail(errno);
        *length = size;
        return handle;
    }

    int32_t Connect(SocketHandle socket, const SocketAddress& address, uint32_t length) override
    {
        if (connect(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(address.bytes), length) == 0)
            return 0;
        // A non-blocking connect under way is the "would block" of the
        // protocol's original platform.
        if (errno == EINPROGRESS) {
            // Set by hand because Sockets_ErrorFromErrno turns EINPROGRESS into
            // kSocketEINPROGRESS, which callers of Connect do not expect.
            t_lastError = kSocketEWOULDBLOCK;
            return -1;
        }
        return Fail(errno);
    }

    int64_t Send(SocketHandle socket, const void* bytes, size_t length) override
    {
        // Without MSG_NOSIGNAL, sending to a closed peer raises SIGPIPE, which ends the process by
        // default. With it the call fails with EPIPE, reported as kSocketECONNRESET. A stream may
        // take fewer bytes than asked, so the caller has to go on from the returned count.
        const ssize_t sent = send(static_cast<int>(socket), bytes, length, MSG_NOSIGNAL);
        if (sent < 0) return Fail(errno);
        return sent;
    }

    int64_t SendTo(SocketHandle socket, const void* bytes, size_t length, const SocketAddress& address,
                   uint32_t addressLength) override
    {
        const ssize_t sent = sendto(static_cast<int>(socket), bytes, length, MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr*>(address.bytes), addressLength);
        if (sent < 0) return Fail(errno);
        return sent;
    }

    int64_t Receive(SocketHandle socket, void* bytes, size_t capacity) override
    {
        // MSG_DONTWAIT holds for this one call and leaves the descriptor's mode alone. With
        // nothing pending the system gives EAGAIN, which becomes kSocketEWOULDBLOCK. A datagram
        // longer than capacity is cut, and its remainder is lost.
        const ssize_t got = recv(static_cast<int>(socket), bytes, capacity, MSG_DONTWAIT);
        if (got < 0) return Fail(errno);
        return got;
    }

    int64_t ReceiveFrom(SocketHandle socket, void* bytes, size_t capacity, SocketAddress* from,
                        uint32_t* length) override
    {
        // Capped as in LocalAddress, so that the sender's address cannot overrun the record.
        socklen_t size = *length > kSocketAddressCapacity ? kSocketAddressCapacity : *length;
        const ssize_t got = recvfrom(static_cast<int>(socket), bytes, capacity, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(from->bytes), &size);
        if (got < 0) return Fail(errno);
        *length = size;
        return got;
    }

    int32_t Pending(SocketHandle socket, uint32_t* bytes) override
    {
        // FIONREAD fills a signed int; a negative count is turned into 0 below rather than into a
        // huge unsigned number.
        int count = 0;
        if (ioctl(static_cast<int>(socket), FIONREAD, &count) != 0) {
            *bytes = 0;
            return Fail(errno);
        }
        *bytes = count > 0 ? static_cast<uint32_t>(count) : 0;
        return 0;
    }

    // Two failures are kept apart: -1 means the query itself failed, while an error of the socket
    // comes through *error with a result of 0. After a refused connect that is 0 with *error at
    // 10061.
    int32_t PendingError(SocketHandle socket, int32_t* error) override
    {
        int value = 0;
        socklen_t size = sizeof value;
        if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &value, &size) != 0) {
            *error = 0;
            return Fail(errno);
        }
        *error = value == 0 ? 0 : Sockets_ErrorFromErrno(value);
        return 0;
    }

    int32_t Shutdown(SocketHandle socket) override
    {
        // The descriptor stays open after this; only Close gives it back.
        if (shutdown(static_cast<int>(socket), SHUT_RDWR) != 0) return Fail(errno);
        return 0;
    }

    int32_t Close(SocketHandle socket) override
    {
        // Do not repeat a failed close: Linux releases the descriptor even when it reports EINTR,
        // and the number may already belong to a new socket.
        if (close(static_cast<int>(socket)) != 0) return Fail(errno);
        return 0;
    }

    // Builds one poll record for each entry, polls until something is ready or the deadline
    // passes, then copies the outcome back by index. Entries and records must therefore stay in
    // the same order.
    int32_t Wait(SocketWaitEntry* entries, size_t count, int64_t timeoutMicroseconds) override
    {
        // Small sets (a connect, a handful of clients) stay on the stack.
        constexpr size_t kOnStack = 64;
        pollfd stackFds[kOnStack];
        // Declared outside the branch below because fds may point into it until the end of the
        // call.
        std::vector<pollfd> heapFds;
        pollfd* fds = stackFds;
        if (count > kOnStack) {
            heapFds.resize(count);
            fds = heapFds.data();
        }
        for (size_t i = 0; i < count; ++i) {
            // poll skips a record whose descriptor is negative, so an entry without a socket is
            // never ready and does not fail the whole wait.
            fds[i].fd = entries[i].handle < 0 ? -1 : static_cast<int>(entries[i].handle);
            // An entry that asks for neither read nor write can still become ready, as poll
            // reports errors and hang-ups unasked.
            fds[i].events = static_cast<short>((entries[i].read ? POLLIN : 0) | (entries[i].write ? POLLOUT : 0));
            fds[i].revents = 0;
            // Cleared before polling, so the early returns below leave no entry marked ready.
            entries[i].ready = false;
        }
        if (timeoutMicroseconds < 0) timeoutMicroseconds = 0;
        // The deadline is fixed once; restarting the full timeout after each signal could stretch
        // the wait without end.
        const int64_t deadline = MonotonicMicroseconds() + timeoutMicroseconds;
        int ready = 0;
        for (;;) {
            const int64_t left = deadline - MonotonicMicroseconds();
            // Rounded up, since poll counts whole milliseconds: 1500 us gives (1500 + 999) / 1000
            // = 2. Rounding down would turn 300 us into 0 and make a caller's wait loop spin.
            const int64_t milliseconds = left <= 0 ? 0 : (left + 999) / 1000;
            // poll takes an int, so a longer wait is cut to INT_MAX milliseconds, about 24.8 days.
            ready = poll(fds, count, milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds));
            if (ready >= 0) break;
            if (errno != EINTR) return Fail(errno);
            // Interrupted by a signal with the time already used up: this counts as a timeout.
            // With time left, the loop polls again for the remainder.
            if (left <= 0) return 0;
        }
        // POLLNVAL, a handle that is not open, counts as ready too, so the caller's next call on
        // it brings out the error. These are the records poll counted in its result.
        for (size_t i = 0; i < count; ++i)
            entries[i].ready = (fds[i].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
        return ready;
    }

    int32_t ResolveAddress(const char* host, SocketFamily family, bool numericOnly,
                           std::vector<SocketAddressInfo>* results) override
    {
        // Emptied first, so a failed lookup leaves none of an earlier one's addresses behind.
        results->clear();
        // No socket type is set in the hints, so the system may list the same address once for
        // each type; callers can meet duplicates.
        addrinfo hints{};
        hints.ai_family = NativeFamily(family);
        hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
        addrinfo* list = nullptr;
        const int code = getaddrinfo(host, nullptr, &hints, &list);
        // A failed getaddrinfo hands over no list, so there is nothing to free on this path.
        if (code != 0) return LookupCode(code);
        for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
            // The length test protects the copy below, which writes into a record of fixed size.
            if (entry->ai_addr == nullptr || entry->ai_addrlen > kSocketAddressCapacity) continue;
            SocketAddressInfo info;
            info.family = entry->ai_family == AF_INET6  ? SocketFamily::IPv6
                          : entry->ai_family == AF_INET ? SocketFamily::IPv4
                                                        : SocketFamily::Unspecified;
            std::memcpy(info.address.bytes, entry->ai_addr, entry->ai_addrlen);
            info.length = static_cast<uint32_t>(entry->ai_addrlen);
            results->push_back(info);
        }
        // The results hold copies of the address bytes, so the system's list can go.
        freeaddrinfo(list);
        return 0;
    }

    int32_t NumericHost(const SocketAddress& address, uint32_t length, char* text, size_t capacity) override
    {
        // Gives the caller an empty text should the lookup fail.
        if (capacity > 0) text[0] = '\0';
        if (length > kSocketAddressCapacity) length = kSocketAddressCapacity;
        // NI_NUMERICHOST keeps the name service out of it. A buffer too small for the text gives a
        // code that LookupCode does not list, so it comes back as kSocketNO_RECOVERY.
        const int code = getnameinfo(reinterpret_cast<const sockaddr*>(address.bytes), length, text,
                                     static_cast<socklen_t>(capacity), nullptr, 0, NI_NUMERICHOST);
        return LookupCode(code);
    }

    int32_t LastError() override { return t_lastError; }
};

} // namespace

SocketService& Sockets_PosixService()
{
    // Made on first use. The object has no fields; the last reason is kept per thread outside it.
    static PosixSockets service;
    return service;
}

// Several errno values can share one code, so the mapping cannot be reversed: EPIPE and ECONNRESET
// both read as a reset connection.
int32_t Sockets_ErrorFromErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case ENOMEM: return kSocketENOMEM;
    case EINTR: return kSocketEINTR;
    case EBADF: return kSocketEBADF;
    case EACCES:
    case EPERM: return kSocketEACCES;
    case EFAULT: return kSocketEFAULT;
    case EINVAL: return kSocketEINVAL;
    case EMFILE:
    case ENFILE: return kSocketEMFILE;
    // On Linux EWOULDBLOCK is the same number as EAGAIN, so a case of its own would not compile.
    case EAGAIN: return kSocketEWOULDBLOCK;
    case EINPROGRESS: return kSocketEINPROGRESS;
    case EALREADY: return kSocketEALREADY;
    case ENOTSOCK: return kSocketENOTSOCK;
    case EDESTADDRREQ: return kSocketEDESTADDRREQ;
    case EMSGSIZE: return kSocketEMSGSIZE;
    case EPROTOTYPE: return kSocketEPROTOTYPE;
    case ENOPROTOOPT: return kSocketENOPROTOOPT;
    case EPROTONOSUPPORT: return kSocketEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return kSocketESOCKTNOSUPPORT;
    case EOPNOTSUPP: return kSocketEOPNOTSUPP;
    case EAFNOSUPPORT: return kSocketEAFNOSUPPORT;
    case EADDRINUSE: return kSocketEADDRINUSE;
    case EADDRNOTAVAIL: return kSocketEADDRNOTAVAIL;
    case ENETDOWN: return kSocketENETDOWN;
    case ENETUNREACH: return kSocketENETUNREACH;
    case ENETRESET: return kSocketENETRESET;
    case ECONNABORTED: return kSocketECONNABORTED;
    case ECONNRESET:
    case EPIPE: return kSocketECONNRESET;
    case ENOBUFS: return kSocketENOBUFS;
    case EISCONN: return kSocketEISCONN;
    case ENOTCONN: return kSocketENOTCONN;
    case ESHUTDOWN: return kSocketESHUTDOWN;
    case ETIMEDOUT: return kSocketETIMEDOUT;
    case ECONNREFUSED: return kSocketECONNREFUSED;
    case EHOSTUNREACH: return kSocketEHOSTUNREACH;
    // Keeps the platform's number legible: EIO, 5 on Linux, becomes 20005.
    default: return kSocketOtherBase + error;
    }
}
