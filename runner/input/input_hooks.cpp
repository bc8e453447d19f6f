/*
 * Defines the one zero-argument hook table, whose pointers all start null.
 */
#include "runner/input/input_hooks.h"

InputHooks g_InputHooks;
