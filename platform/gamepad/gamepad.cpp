#include "platform/gamepad/gamepad.h"

#include <atomic>

namespace {

// Null stands for the default, so that no start-up order is needed.
std::atomic<GamepadService*> g_service{nullptr};

} // namespace

GamepadService& Gamepad_Service()
{
    GamepadService* service = g_service.load(std::memory_order_acquire);
    return service != nullptr ? *service : Gamepad_DefaultService();
}

void Gamepad_InstallService(GamepadService* service) { g_service.store(service, std::memory_order_release); }
