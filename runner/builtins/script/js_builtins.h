#pragma once
// The support builtins that compiled script code calls by name.

// Registers them, in the order that gives them their function ids.
void InitJSFunctions();
