#pragma once
// The `virtual_key_*` builtins: add, delete, show and hide the on-screen
// buttons of runner/input/virtual_buttons.h by their handles (record id + 1).
// The device family's table registers them with their `Zorv_*` aliases.

struct RValue;
class CInstance;

void F_VirtualKeyAdd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VirtualKeyDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VirtualKeyShow(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_VirtualKeyHide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
