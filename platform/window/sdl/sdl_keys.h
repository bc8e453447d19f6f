#pragma once
// SDL's key codes as the runner's virtual-key numbers (the values of its
// `vk_*` constants and of the Keyboard events' subtypes):
//   8 Backspace, 9 Tab, 13 Enter (both), 16 Shift, 17 Control, 18 Alt,
//   19 Pause, 20 Caps Lock, 27 Escape, 32 Space, 33 Page Up, 34 Page Down,
//   35 End, 36 Home, 37 Left, 38 Up, 39 Right, 40 Down, 44 Print Screen,
//   45 Insert, 46 Delete, 48-57 the digits, 65-90 the letters, 91/92 the
//   left and right system keys, 93 Menu, 96-105 the keypad digits,
//   106 keypad *, 107 keypad +, 109 keypad -, 110 keypad ., 111 keypad /,
//   112-135 F1 to F24, 144 Num Lock, 145 Scroll Lock, and the punctuation
//   keys of a US layout: 186 ;  187 =  188 ,  189 -  190 .  191 /  192 `
//   219 [  220 \  221 ]  222 ', and 226 for the key beside the left Shift
//   of European keyboards.
// Keys are taken by their symbol in the layout in force, except that the
// digit row always gives its digits (its keys print other symbols on some
// layouts, such as & é " on a French one); a key whose symbol has no number
// (ö ä ü é ß ...) gives the number of the US key at its place (its
// scancode). Keys without a number either way give 0 and are not
// delivered.

#include <SDL.h>
#include <cstdint>

namespace window {

int32_t SdlKeyToVirtualKey(SDL_Keycode key, SDL_Scancode scancode);

} // namespace window
