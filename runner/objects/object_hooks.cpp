/*
 * Defines the one hook table, every entry null until installed.
 */
#include "runner/objects/object_hooks.h"

ObjectHooks g_ObjectHooks;
