/*
 * Turns an SDL key's symbol and place into a virtual-key number, or 0 when neither has one.
 * Digit-row keys are told by place, other keys by the symbol the layout gives them, and keys whose
 * symbol is not listed by their place on a US keyboard. No state is kept, so the same pair gives
 * the same number.
 */
#include "platform/window/sdl/sdl_keys.h"

namespace window {

namespace {

// Returns 0 for a symbol it does not list, which sends the caller on to ByPlace.
int32_t BySymbol(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + (key - SDLK_F1);
    // F13 does not follow F12 in SDL's key codes, so it needs a range of its own; the results do
    // run on, 123 for F12 and 124 for F13.
    if (key >= SDLK_F13 && key <= SDLK_F24) return 124 + (key - SDLK_F13);
    // SDL puts keypad 0 after keypad 9, so 0 has its own case below. Keypad 3 gives 97 + 2 = 99.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 97 + (key - SDLK_KP_1);
    switch (key) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 17;
    case SDLK_LALT:
    case SDLK_RALT:
    // AltGr where the layout makes it a key of its own.
    case SDLK_MODE: return 18;
    case SDLK_PAUSE: return 19;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_PRINTSCREEN: return 44;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_LGUI: return 91;
    case SDLK_RGUI: return 92;
    case SDLK_APPLICATION: return 93;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_NUMLOCKCLEAR: return 144;
    case SDLK_SCROLLLOCK: return 145;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
    }
}

// The key at that place on a US keyboard: for keys whose symbol has no
// number of its own (ö, é, ß, & ...).
int32_t ByPlace(SDL_Scancode scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    switch (scancode) {
    case SDL_SCANCODE_SEMICOLON: return 186;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_COMMA: return 188;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_PERIOD: return 190;
    case SDL_SCANCODE_SLASH: return 191;
    case SDL_SCANCODE_GRAVE: return 192;
    case SDL_SCANCODE_LEFTBRACKET: return 219;
    case SDL_SCANCODE_BACKSLASH: return 220;
    case SDL_SCANCODE_RIGHTBRACKET: return 221;
    case SDL_SCANCODE_APOSTROPHE: return 222;
    // The key beside the left Shift on European keyboards.
    case SDL_SCANCODE_NONUSBACKSLASH: return 226;
    default: return 0;
    }
}

} // namespace

int32_t SdlKeyToVirtualKey(SDL_Keycode key, SDL_Scancode scancode)
{
    // The digit row gives its digits whatever it prints unshifted (& é " on
    // a French layout).
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    // SDL numbers 0 after 9, so the range above would turn it into a colon.
    if (scancode == SDL_SCANCODE_0) return '0';
    const int32_t bySymbol = BySymbol(key);
    // The symbol goes first, so the key that prints A on a French layout gives A, though it sits
    // where a US keyboard has Q. A German ö has no number by symbol, and its place, the
    // semicolon's, gives 186.
    return bySymbol != 0 ? bySymbol : ByPlace(scancode);
}

} // namespace window
