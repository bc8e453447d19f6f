/*
 * Turns touches into key and mouse-button events through one global table of rectangles. Create
 * makes the records, IO_InitVirtualButtons claims free ones and fills them from the options, and
 * each IO_UpdateVirtualButtons call gathers the rectangles under the fingers into a bit mask.
 * Comparing that mask with the previous call's decides what is pressed, held or released in
 * g_InputState. Without Create there is no free record to fill and the update returns at once.
 */
#include "runner/input/virtual_buttons.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

#include "runner/data/buffer.h"
#include "runner/foundation/constants.h"
#include "runner/foundation/ini_file.h"
#include "runner/foundation/rvalue.h"
#include "runner/gamefile/game_options.h"
#include "runner/input/input_hooks.h"
#include "runner/input/io_state.h"

VirtualButtonTable g_VirtualButtons;

namespace {

// A missing file, key or value reads as 0, so a section without W or H gives an empty rectangle
// that no finger can hit. Parsing stops at the first character that cannot continue the number:
// "12px" gives 12.
int32_t IniInt(IniFile* ini, const char* section, const char* key)
{
    if (ini == nullptr) return 0;
    IniKey* k = ini->FindKey(section, key);
    return k != nullptr && k->value != nullptr ? static_cast<int32_t>(std::strtol(k->value, nullptr, 10)) : 0;
}

const char* IniText(IniFile* ini, const char* section, const char* key)
{
    if (ini == nullptr) return nullptr;
    IniKey* k = ini->FindKey(section, key);
    return k != nullptr ? k->value : nullptr;
}

} // namespace

GuiPlacement VirtualButtons_GuiInWindow()
{
    return g_InputHooks.guiInWindow != nullptr ? g_InputHooks.guiInWindow() : GuiPlacement{};
}

namespace {

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// An engine constant by name, without regard to case, newest first; 0 when
// there is none.
int32_t ConstantValue(const char* name)
{
    const ConstantTableState& t = ConstantTable;
    for (int32_t i = t.count - 1; i >= 0; --i)
        if (t.names[i] != nullptr && strcasecmp(t.names[i], name) == 0)
            return static_cast<int32_t>(REAL_RValue_Ex(&t.values[i]));
    return 0;
}

// Compares two successive states: off, on, on, off gives pressed, held, released in turn. It only
// sets flags and never clears one, so what a real key put in the same slot stays.
void Press(uint8_t* pressed, uint8_t* held, uint8_t* released, bool now, bool was)
{
    if (now && !was) *pressed = 1;
    if (now && was) *held = 1;
    if (was && !now) *released = 1;
}

} // namespace

void VirtualButtonTable::Create()
{
    delete[] buttons;
    buttons = new VirtualButton[kVirtualButtonCount]{};
    for (int32_t i = 0; i < kVirtualButtonCount; ++i) buttons[i].id = static_cast<int16_t>(i);
    count = kVirtualButtonCount;
    previousMask = 0;
}

// The records are freed first because the assignment overwrites the pointer. Afterwards `count` is
// 128 again while `buttons` is null, so code must test the pointer, not the count, before it
// touches a record.
void VirtualButtonTable::Reset()
{
    delete[] buttons;
    *this = VirtualButtonTable{};
}

int32_t IO_KeyCodeFromName(const char* text)
{
    if (text == nullptr) return 0;
    // The prefix must be in capitals although the lookup ignores case. Text without a prefix
    // stands for its first byte only: "A" and "Axe" both give 65.
    if (StartsWith(text, "VK_")) return ConstantValue(text);
    if (StartsWith(text, "MB_") || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
    return static_cast<unsigned char>(text[0]);
}

int32_t IO_MouseButtonFromName(const char* text)
{
    if (text == nullptr || !StartsWith(text, "MB_")) return 0;
    return ConstantValue(text);
}

// The record is not claimed here: until the caller sets its flags, the next search returns the
// same one.
VirtualButton* IO_FindFreeVirtualButton()
{
    VirtualButtonTable& t = g_VirtualButtons;
    if (t.buttons == nullptr) return nullptr;
    for (int32_t i = 0; i < t.count && i < kVirtualButtonCount; ++i)
        if (t.buttons[i].flags == 0) return &t.buttons[i];
    return nullptr;
}

int32_t IO_InitVirtualButtons()
{
    VirtualButtonTable& t = g_VirtualButtons;
    IniFile* ini = g_GameOptionsIni;
    const int32_t count = IniInt(ini, "IO_VIRTUAL_BUTTONS", "NUM_BUTTONS");
    const char* texture = IniText(ini, "IO_VIRTUAL_BUTTONS", "TEXTURE");
    t.hasTexture = texture != nullptr;
    t.texture = texture != nullptr ? texture : "";
    for (int32_t i = 0; i < count; ++i) {
        VirtualButton* b = IO_FindFreeVirtualButton();
        if (b == nullptr) continue;
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        b->x = IniInt(ini, section, "X"), b->y = IniInt(ini, section, "Y");
        b->w = IniInt(ini, section, "W"), b->h = IniInt(ini, section, "H");
        b->u = IniInt(ini, section, "U"), b->v = IniInt(ini, section, "V");
        b->right = b->x + b->w, b->bottom = b->y + b->h;
        b->key = IO_KeyCodeFromName(IniText(ini, section, "KEY")) & 0xFF;
        b->button = IO_MouseButtonFromName(IniText(ini, section, "BUTTON")) & 0xFF;
        b->flags = kVirtualButtonActive;
    }
    return IniInt(ini, "IPAD_OPTIONS", "CLICK_ON_TAP");
}

void IO_UpdateVirtualButtons()
{
    VirtualButtonTable& t = g_VirtualButtons;
    if (t.buttons == nullptr) return;
    InputState& s = g_InputState;
    // The mask has 32 bits, and shifting a 32-bit value by 32 or more is undefined, so later
    // records are not tested.
    const int32_t limit = t.count < 32 ? t.count : 32;
    const GuiPlacement gui = VirtualButtons_GuiInWindow();
    uint32_t mask = 0;
    for (TouchPoint& p : s.touchPoints) {
        // Only a point whose state has its top bit set counts. The state is cleared after the hit
        // test, so the point must be flagged again to count in a later call.
        if (static_cast<int32_t>(p.state) >= 0) continue;
        if (p.device < 0 || p.device >= kInputDevices || s.deviceButtons[p.device] != 1) continue;
        // A finger presses the button drawn under it: its window position
        // mapped back into GUI coordinates as the drawing maps them out.
        int32_t gx = p.x, gy = p.y;
        if (gui.usable) {
            // With mx 100, spanW 800 and refW 400, window x 300 becomes (300 - 100) / 800 * 400 =
            // 100. Flooring matters left of the GUI: -0.5 becomes -1, where a plain cast would
            // give 0 and hit a button at the edge.
            gx = static_cast<int32_t>(std::floor((static_cast<float>(p.x) - gui.mx) / gui.spanW * gui.refW));
            gy = static_cast<int32_t>(std::floor((static_cast<float>(p.y) - gui.my) / gui.spanH * gui.refH));
        }
        for (int32_t i = 0; i < limit; ++i) {
            const VirtualButton& b = t.buttons[i];
            if ((b.flags & kVirtualButtonActive) != 0 && b.x <= gx && gx < b.right && b.y <= gy && gy < b.bottom)
                mask |= 1u << i;
        }
        p.state = 0;
    }
    for (int32_t i = 0; i < limit; ++i) {
        const VirtualButton& b = t.buttons[i];
        if ((b.flags & kVirtualButtonActive) == 0) continue;
        const bool now = (mask >> i & 1) != 0, was = (t.previousMask >> i & 1) != 0;
        // A key takes precedence: the mouse button is looked at only when key is 0.
        if (b.key != 0) {
            // A key above the arrays (from `virtual_key_add`) presses nothing.
            if (b.key < 0 || b.key >= kInputKeys) continue;
            Press(&s.keyPressed[b.key], &s.keyHeld[b.key], &s.keyReleased[b.key], now, was);
        } else if (b.button >= 1 && b.button <= kInputButtons) {
            const int32_t k = b.button - 1;
            Press(&s.mousePressed[k], &s.mouseHeld[k], &s.mouseReleased[k], now, was);
        }
    }
    t.previousMask = mask;
}

// Each record takes 2 * 2 + 10 * 4 = 44 bytes, kVirtualButtonRecordSize. The loader reads the
// fields in this same order, so a change must be made in both. The texture and the previous mask
// are not written.
void IO_SaveVirtualButtons(IBuffer* buffer)
{
    const VirtualButtonTable& t = g_VirtualButtons;
    auto put = [buffer](int32_t type, double n) {
        RValue v = RValue_Real(n);
        buffer->Write(type, &v);
    };
    const int32_t count = t.buttons != nullptr ? t.count : 0;
    put(eBuffer_S32, kVirtualButtonSaveTag);
    put(eBuffer_S32, count);
    for (int32_t i = 0; i < count; ++i) {
        const VirtualButton& b = t.buttons[i];
        put(eBuffer_S16, b.flags);
        put(eBuffer_S16, b.id);
        for (int32_t n : {b.x, b.y, b.right, b.bottom, b.w, b.h, b.u, b.v, b.key, b.button}) put(eBuffer_S32, n);
    }
}

bool IO_LoadVirtualButtons(IBuffer* buffer)
{
    bool ok = true;
    // A failure is sticky: after it, each call returns 0 without reading, so single fields need no
    // test and one check of `ok` after the loop covers them.
    auto get = [buffer, &ok](int32_t type) -> int32_t {
        RValue v = {};
        if (!ok || buffer->Read(type, &v) != 0) {
            ok = false;
            RValue_Release(&v);
            return 0;
        }
        const int32_t n = static_cast<int32_t>(REAL_RValue_Ex(&v));
        RValue_Release(&v);
        return n;
    };
    if (get(eBuffer_S32) != kVirtualButtonSaveTag || !ok) return false;
    const int32_t count = get(eBuffer_S32);
    // The table has 128 records: a larger count is not a save of this table.
    if (!ok || count < 0 || count > kVirtualButtonCount) return false;
    std::unique_ptr<VirtualButton[]> read(new VirtualButton[kVirtualButtonCount]{});
    for (int32_t i = 0; i < count && ok; ++i) {
        VirtualButton& b = read[i];
        b.flags = static_cast<int16_t>(get(eBuffer_S16));
        b.id = static_cast<int16_t>(get(eBuffer_S16));
        for (int32_t* n : {&b.x, &b.y, &b.right, &b.bottom, &b.w, &b.h, &b.u, &b.v, &b.key, &b.button}) *n = get(eBuffer_S32);
    }
    if (!ok) return false;
    VirtualButtonTable& t = g_VirtualButtons;
    if (t.buttons == nullptr) t.Create();
    for (int32_t i = 0; i < count; ++i) t.buttons[i] = read[i];
    t.count = count;
    return true;
}

void IO_VirtualButtonsRoomEnd()
{
    // The buttons stay (the options are read once per game load); a finger
    // that was on one in the last room does not carry its press over.
    g_VirtualButtons.previousMask = 0;
}
