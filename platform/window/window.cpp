#include "platform/window/window.h"

#include <atomic>

namespace window {

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<WindowService*> g_service{nullptr};

} // namespace

WindowService& Window_Service()
{
    WindowService* service = g_service.load(std::memory_order_acquire);
    return service != nullptr ? *service : Window_DefaultService();
}

void Window_InstallService(WindowService* service) { g_service.store(service, std::memory_order_release); }


} // namespace window
