#include "runner/objects/script_class_hooks.h"

ScriptClassHooks g_ScriptClassHooks;
