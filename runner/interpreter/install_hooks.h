#pragma once
// The interpreter's answers to what the object model asks through its hook
// record (runner/objects/object_hooks.h): the code table's entry of an
// event's code, the running code's name, the script that encloses a
// function, a TypeError thrown to the running script.

// Puts the interpreter's answers in force. Idempotent; called with the
// runner's other hooks (Runner_InstallHooks).
void Interpreter_InstallHooks();
