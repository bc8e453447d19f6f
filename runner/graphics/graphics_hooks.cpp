/*
 * Gives the hook table its storage, with all four entries null.
 */
#include "runner/graphics/graphics_hooks.h"

GraphicsHooks g_GraphicsHooks;
