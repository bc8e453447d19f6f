#pragma once
// The script object runtime's classes answer what the folders below them
// ask: the wrappers ToObject makes, the String.prototype methods a call on a
// text runs without its wrapper, Array.prototype.push's entry
// (runner/objects/script_class_hooks.h), and the script objects' JSON on
// the data folder's converters (runner/data/json_builtins.h).

// Puts the classes' answers in force. Idempotent; called with the runner's
// other hooks (Runner_InstallHooks).
void ScriptClasses_InstallHooks();
