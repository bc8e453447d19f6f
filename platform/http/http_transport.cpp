#include "platform/http/http_transport.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<HttpTransport*> g_transport{nullptr};

} // namespace

HttpTransport& Http_Service()
{
    HttpTransport* transport = g_transport.load(std::memory_order_acquire);
    return transport != nullptr ? *transport : Http_DefaultService();
}

void Http_InstallService(HttpTransport* transport) { g_transport.store(transport, std::memory_order_release); }
