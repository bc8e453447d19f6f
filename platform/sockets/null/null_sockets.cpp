// The sockets of a program without a network: no socket is ever made, every
// call on a handle fails, and no text is an address.

#include "platform/sockets/sockets.h"

namespace {

// Failure takes two forms here: the socket calls give -1 or kInvalidSocket, while the two lookups
// give their own code. The class has no fields, so the answers never depend on earlier calls.
class NullSockets final : public SocketService {
public:
    SocketHandle Open(SocketFamily, SocketType) override { return kInvalidSocket; }
    int32_t SetOption(SocketHandle, SocketOption, int32_t) override { return -1; }
    int32_t JoinAllNodes(SocketHandle) override { return -1; }
    int32_t Bind(SocketHandle, const SocketAddress&, uint32_t) override { return -1; }
    int32_t Listen(SocketHandle, int32_t) override { return -1; }
    int32_t LocalAddress(SocketHandle, SocketAddress*, uint32_t*) override { return -1; }
    SocketHandle Accept(SocketHandle, SocketAddress*, uint32_t*) override { return kInvalidSocket; }
    int32_t Connect(SocketHandle, const SocketAddress&, uint32_t) override { return -1; }
    int64_t Send(SocketHandle, const void*, size_t) override { return -1; }
    int64_t SendTo(SocketHandle, const void*, size_t, const SocketAddress&, uint32_t) override { return -1; }
    int64_t Receive(SocketHandle, void*, size_t) override { return -1; }
    int64_t ReceiveFrom(SocketHandle, void*, size_t, SocketAddress*, uint32_t*) override { return -1; }
    // The count is written although the call fails, so a caller that looks at it without testing
    // the result reads 0.
    int32_t Pending(SocketHandle, uint32_t* bytes) override
    {
        *bytes = 0;
        return -1;
    }
    // The error names the handle as no socket, while LastError gives kSocketENETDOWN for every
    // failure.
    int32_t PendingError(SocketHandle, int32_t* error) override
    {
        *error = kSocketENOTSOCK;
        return -1;
    }
    int32_t Shutdown(SocketHandle) override { return -1; }
    int32_t Close(SocketHandle) override { return -1; }
    int32_t Wait(SocketWaitEntry* entries, size_t count, int64_t) override
    {
        // Clears marks left from an earlier wait. The call then returns at once whatever the
        // timeout, so it gives a polling loop no delay.
        for (size_t i = 0; i < count; ++i) entries[i].ready = false;
        return -1;
    }
    int32_t ResolveAddress(const char*, SocketFamily, bool, std::vector<SocketAddressInfo>* results) override
    {
        results->clear();
        return kSocketNO_RECOVERY;
    }
    int32_t NumericHost(const SocketAddress&, uint32_t, char* text, size_t capacity) override
    {
        // With a capacity of 0 there is no byte to write, so text is left alone.
        if (capacity > 0) text[0] = '\0';
        return kSocketNO_RECOVERY;
    }
    // A socket cannot be made: the network is down.
    int32_t LastError() override { return kSocketENETDOWN; }
};

} // namespace

SocketService& Sockets_DefaultService()
{
    // Built on the first call, so it can be asked for during start-up in whatever order.
    static NullSockets service;
    return service;
}
