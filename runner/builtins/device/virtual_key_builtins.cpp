/*
 * Lets a script place on-screen buttons and manage them by number. Adding claims a free record of
 * the shared button table and returns its id plus one; the other three calls turn that handle back
 * into a record and change its flag bits.
 */
#include "runner/builtins/device/virtual_key_builtins.h"

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/input/virtual_buttons.h"

namespace {

VirtualButton* Handle(int32_t handle)
{
    VirtualButtonTable& t = g_VirtualButtons;
    if (t.buttons == nullptr || handle < 1 || handle > kVirtualButtonCount) {
        Error_Report("Illegal virtual key handle", false);
        return nullptr;
    }
    // Handles count from 1 and records from 0, so handle 1 is buttons[0].
    return &t.buttons[handle - 1];
}

} // namespace

void F_VirtualKeyAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // -1 stays the answer when no record is free.
    result = RValue_Real(-1.0);
    VirtualButton* b = IO_FindFreeVirtualButton();
    if (b == nullptr) return;
    b->x = Arg_GetInt32(args, 0), b->y = Arg_GetInt32(args, 1);
    b->w = Arg_GetInt32(args, 2), b->h = Arg_GetInt32(args, 3);
    b->right = b->x + b->w, b->bottom = b->y + b->h;
    b->key = Arg_GetInt32(args, 4);
    b->u = b->v = b->button = 0;
    // A new button starts with the active flag alone; F_VirtualKeyShow adds the visible one.
    b->flags = kVirtualButtonActive;
    result = RValue_Real(b->id + 1);
}

void F_VirtualKeyDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (VirtualButton* b = Handle(Arg_GetInt32(args, 0))) b->flags = 0;
}

void F_VirtualKeyShow(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (VirtualButton* b = Handle(Arg_GetInt32(args, 0))) b->flags |= kVirtualButtonVisible;
}

void F_VirtualKeyHide(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (VirtualButton* b = Handle(Arg_GetInt32(args, 0))) b->flags &= ~kVirtualButtonVisible;
}
