#pragma once
// The `virtual_key_*` builtins: add, delete, show and hide the on-screen
// buttons of runner/input/virtual_buttons.h by their handles (record id + 1).

void InitVirtualKeyFunctions();
