/*
 * Holds the hooks in force in one atomic pointer, stored with release and loaded with acquire;
 * null selects the static default instance.
 */
#include "runner/foundation/game_hooks.h"

#include <atomic>

namespace {

GameHooks g_defaultHooks;
std::atomic<GameHooks*> g_hooks{nullptr};

} // namespace

bool GameHooks::ToNumber(const RValue*, RValue*)
{
    return false;
}

GameHooks& Game_Hooks()
{
    GameHooks* hooks = g_hooks.load(std::memory_order_acquire);
    return hooks != nullptr ? *hooks : g_defaultHooks;
}

void Game_InstallHooks(GameHooks* hooks)
{
    g_hooks.store(hooks, std::memory_order_release);
}
