// The transport of a program without a network: every request is refused
// before anything is sent.

#include "platform/http/http_transport.h"

namespace {

class NullTransport final : public HttpTransport {
public:
    std::unique_ptr<HttpTransportRequest> Send(const char*, const char*, const std::vector<HttpTransportHeader>&,
                                               const char*, size_t) override
    {
        return nullptr;
    }
};

} // namespace

HttpTransport& Http_DefaultService()
{
    static NullTransport transport;
    return transport;
}
