/*
 * Defines the shared hook table, whose entries start out null.
 */
#include "runner/assets/asset_hooks.h"

AssetHooks g_AssetHooks;
