/*
 * Holds the one shared hook table, its callback null at first.
 */
#include "runner/world/world_hooks.h"

WorldHooks g_WorldHooks;
