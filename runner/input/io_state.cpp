/*
 * Turns queued key events and device button masks into held, pressed and released flags and typed
 * text, or takes those from a recorded file instead. IO_Init prepares the state and opens the
 * recorder; after that each IO_Update clears the one-frame flags, runs either the live step or the
 * playback step, and records the outcome last. Key and text state exists twice: events change the
 * edit side under the input-event lock, and the live step copies it to the visible side that the
 * tests and the string getter read. The recorded block has a fixed layout that the writing and
 * reading functions must share.
 */
#include "runner/input/io_state.h"

#include <cstdlib>
#include <cstring>

#include "platform/shell/input_event_lock.h"
#include "platform/shell/shell_services.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/console.h"
#include "runner/foundation/rvalue.h"
#include "runner/input/gamepad.h"
#include "runner/input/virtual_buttons.h"

InputState g_InputState = {};

namespace {

constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyAlt = 18;
// Bit of the game header's infoFlags that lets Alt+Enter toggle full screen.
constexpr uint32_t kAltEnterFlag = 0x80;
// 1,024: the last index of the string buffers, kept for the terminator.
constexpr int32_t kMaxCharacters = kKeyboardStringUnits - 1;

bool IsLeadUnit(uint16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsTrailUnit(uint16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Held flags stay as they are: only what lasts one frame is cleared. When playback has no more
// blocks, nothing is then left reading as newly pressed or released.
void ClearFrameFlags(InputState& s)
{
    std::memset(s.keyPressed, 0, sizeof s.keyPressed);
    std::memset(s.keyReleased, 0, sizeof s.keyReleased);
    std::memset(s.mousePressed, 0, sizeof s.mousePressed);
    std::memset(s.mouseReleased, 0, sizeof s.mouseReleased);
    std::memset(s.mouseWheelUp, 0, sizeof s.mouseWheelUp);
    std::memset(s.mouseWheelDown, 0, sizeof s.mouseWheelDown);
}

// The null left behind makes a second close harmless and turns the record and playback steps into
// no-ops.
void CloseRecorder(InputState& s)
{
    if (s.recorderFile != nullptr) std::fclose(s.recorderFile);
    s.recorderFile = nullptr;
}

// The two mode flags are set even when no file name is given or the open fails; the frame
// functions therefore test the file pointer, not the mode.
void OpenRecorder(InputState& s)
{
    const StartupSettings& startup = g_Startup;
    s.recordInput = startup.record;
    s.playbackInput = startup.playback;
    if (!s.recordInput && !s.playbackInput) return;
    if (startup.recordFile == nullptr || startup.recordFile[0] == '\0') return;
    const char* mode = "w+b";
    // Playback wins when both modes are asked for. Recording has to be switched off here, since
    // its mode "w+b" would empty the very file to be played.
    if (s.playbackInput) {
        s.recordInput = false;
        mode = "rb";
    }
    CloseRecorder(s);
    // The name comes from the command line, not from a game: opened as given.
    s.recorderFile = std::fopen(startup.recordFile, mode);
    // Unbuffered, so each block reaches the system as it is written.
    if (s.recorderFile != nullptr) std::setvbuf(s.recorderFile, nullptr, _IONBF, 0);
}

// Little-endian fields of a recorded frame.
struct FrameWriter {
    // Moves forward with every field. There is no bounds check: the caller's block must have room
    // for all that is written.
    uint8_t* p;
    void Bytes(const void* data, size_t n)
    {
        std::memcpy(p, data, n);
        p += n;
    }
    void U16(uint16_t v)
    {
        *p++ = static_cast<uint8_t>(v);
        *p++ = static_cast<uint8_t>(v >> 8);
    }
    void I32(int32_t v)
    {
        // Shifting the unsigned form gives the same bytes on any machine: -2 is 0xFFFFFFFE and is
        // written as FE FF FF FF.
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(u >> (8 * i));
    }
};

// Mirror of FrameWriter: fields must be read in the order and widths they were written, as nothing
// in the block marks where one starts.
struct FrameReader {
    const uint8_t* p;
    void Bytes(void* data, size_t n)
    {
        std::memcpy(data, p, n);
        p += n;
    }
    uint16_t U16()
    {
        // The low byte comes first: 34 12 reads as 0x1234.
        const auto v = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    int32_t I32()
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
        p += 4;
        return static_cast<int32_t>(u);
    }
};

// Appends one unit as UTF-8 (one to three bytes).
char* PutUnit(char* out, uint32_t c)
{
    // For example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC. The caller joins surrogate
    // pairs itself before it gets here.
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

// The recorder is closed and the nodes freed before the state is overwritten, because the
// assignment drops the only pointers to them. It also clears `initialised`, so IO_Init does its
// work again afterwards.
void InputState::Reset()
{
    CloseRecorder(*this);
    for (KeyEvent* node = allNodes; node != nullptr;) {
        // Every node made is kept on the list of all nodes through its
        // `key` slot's neighbour: see AddKeyEvent.
        KeyEvent* next = reinterpret_cast<KeyEvent*>(node[1].next);
        // Each node was allocated as an array of two, hence delete[]; its link had to be read
        // before this. Queue and free list need no walk of their own, as their nodes are all on
        // this chain.
        delete[] node;
        node = next;
    }
    *this = InputState{};
}

// keyHeldEdit and the queued events are left alone, which is why a key still down reads held again
// after the next live step copies the edit side over.
void IO_ClearKeys()
{
    InputState& s = g_InputState;
    s.keyboard_key = 0;
    s.keyboard_lastkey = 0;
    s.keyboard_lastchar = 0;
    s.keyboard_lastcharLead = 0;
    std::memset(s.keyHeld, 0, sizeof s.keyHeld);
    std::memset(s.keyPressed, 0, sizeof s.keyPressed);
    std::memset(s.keyReleased, 0, sizeof s.keyReleased);
}

void IO_ClearMouse()
{
    InputState& s = g_InputState;
    // The first three entries belong to device 0; the flags of the other devices stay. The device
    // masks are untouched too, so a button still down reads held again at the next live step.
    for (int32_t b = 0; b < kInputButtons; ++b) s.mouseHeld[b] = s.mousePressed[b] = s.mouseReleased[b] = 0;
    s.mouse_button[0] = 0;
    s.mouse_lastbutton[0] = 0;
    s.mouseWheelUp[0] = s.mouseWheelDown[0] = 0;
    // The UI thread sets the pending wheel flags, so they need the lock; the fields above belong
    // to the runner thread.
    InputEventLock lock;
    s.wheelUpPending = s.wheelDownPending = 0;
}

void IO_ClearMouseButton(int32_t button)
{
    // Buttons count from 1 and the flags from 0: button 3 clears index 2. The range test keeps the
    // index inside device 0.
    if (button < 1 || button > kInputButtons) return;
    InputState& s = g_InputState;
    s.mouseHeld[button - 1] = s.mousePressed[button - 1] = s.mouseReleased[button - 1] = 0;
}

void IO_Clear()
{
    InputState& s = g_InputState;
    {
        // The lock covers this block only, since IO_ClearMouse below takes it again for itself.
        // Both copies of the text must be emptied, or the next live step would bring the old text
        // back.
        InputEventLock lock;
        s.keyboard_string[0] = 0;
        s.keyboardStringLength = 0;
        std::memcpy(s.keyboardStringEdit, s.keyboard_string, sizeof s.keyboard_string);
    }
    IO_ClearKeys();
    IO_ClearMouse();
}

void IO_Init()
{
    InputState& s = g_InputState;
    if (s.initialised) return;
    s.initialised = true;
    const char* logSwitch = std::getenv("RUNNER_LOG_INPUT");
    s.logInput = logSwitch != nullptr && std::strcmp(logSwitch, "1") == 0;
    std::memset(s.touchPoints, 0, sizeof s.touchPoints);
    IO_Clear();
    // Each key starts mapped to itself.
    for (int32_t k = 0; k < kInputKeys; ++k) s.keyMap[k] = k;
    OpenRecorder(s);
    g_VirtualButtons.Create();
}

void AddKeyEvent(int32_t kind, int32_t key)
{
    InputState& s = g_InputState;
    if (s.logInput) DebugConsole->Output("AddKeyEvent %d %d\n", kind, key);
    KeyEvent* node = s.freeList;
    // Reuses a spare node where there is one, so allocation happens only when more events wait at
    // once than ever before.
    if (node != nullptr) {
        s.freeList = node->next;
    } else {
        // Two records: the event, and a second whose link chains every node
        // ever made for the reset.
        node = new KeyEvent[2]{};
        node[1].next = s.allNodes;
        s.allNodes = node;
    }
    node->next = nullptr;
    node->kind = kind;
    node->key = key;
    // queueTail is null exactly when the queue is empty; the node then becomes the head as well.
    if (s.queueTail != nullptr) s.queueTail->next = node;
    else s.queueHead = node;
    s.queueTail = node;
}

// Works on the edit side, so the caller must hold the input-event lock. Every code becomes the
// last character, but only backspace and codes from 32 up change the text.
void KeyboardString_AddChar(int32_t code)
{
    InputState& s = g_InputState;
    const auto unit = static_cast<uint16_t>(code);
    // A character above U+FFFF arrives as two units: the second keeps the
    // first, so that the last character is the whole one.
    s.keyboard_lastcharLead = IsTrailUnit(unit) && IsLeadUnit(s.keyboard_lastchar) ? s.keyboard_lastchar : 0;
    s.keyboard_lastchar = unit;
    // At 1,023 units the text starts over, keeping just its last unit: that one moves to index 0
    // and a new character lands at index 1, giving length 2. This leaves room for the new unit and
    // the terminator.
    if (s.keyboardStringLength > kMaxCharacters - 2) {
        s.keyboardStringEdit[0] = s.keyboardStringEdit[s.keyboardStringLength - 1];
        s.keyboardStringLength = 1;
    }
    if (code == kKeyBackspace) {
        if (s.keyboardStringLength > 0) --s.keyboardStringLength;
    } else if (code >= 32) {
        s.keyboardStringEdit[s.keyboardStringLength++] = static_cast<uint16_t>(code);
    }
    s.keyboardStringEdit[s.keyboardStringLength] = 0;
}

void IO_GetLastCharacter(char out[5])
{
    const InputState& s = g_InputState;
    uint32_t c = s.keyboard_lastchar;
    // Joins the two units: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (s.keyboard_lastcharLead != 0 && IsTrailUnit(s.keyboard_lastchar))
        c = 0x10000 + ((static_cast<uint32_t>(s.keyboard_lastcharLead) - 0xD800) << 10) + (c - 0xDC00);
    else if (IsLeadUnit(static_cast<uint16_t>(c)) || IsTrailUnit(static_cast<uint16_t>(c)))
        c = 0xFFFD;  // half a pair is no character
    // At most four bytes are written before the terminator, which fills the five of `out`.
    int n = 0;
    if (c == 0) {
    } else if (c < 0x80) {
        out[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        out[n++] = static_cast<char>(0xC0 | (c >> 6));
        out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out[n++] = static_cast<char>(0xE0 | (c >> 12));
        out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // 0x1F600 is written as F0 9F 98 80.
        out[n++] = static_cast<char>(0xF0 | (c >> 18));
        out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    out[n] = '\0';
}

void IO_ProcessInputEvents()
{
    InputState& s = g_InputState;
    // Held to the end of the function, so the UI thread can't add events or change device fields
    // halfway through a step.
    InputEventLock lock;
    std::memset(s.keyPressed, 0, sizeof s.keyPressed);
    std::memset(s.keyReleased, 0, sizeof s.keyReleased);
    std::memset(s.mouseHeld, 0, sizeof s.mouseHeld);
    std::memset(s.mousePressed, 0, sizeof s.mousePressed);
    std::memset(s.mouseReleased, 0, sizeof s.mouseReleased);
    // The wheel is reported for device 0 only. The pending flags are cleared further down, so one
    // turn shows in one step.
    s.mouseWheelUp[0] = s.wheelUpPending;
    s.mouseWheelDown[0] = s.wheelDownPending;

    KeyEvent* node = s.queueHead;
    s.queueHead = s.queueTail = nullptr;
    while (node != nullptr) {
        // Read first, because returning the node to the free list overwrites its link.
        KeyEvent* next = node->next;
        if (s.logInput) DebugConsole->Output("Processing key event %d %d\n", node->key, node->kind);
        // Key 4 is treated as backspace, for key events and characters alike.
        const int32_t key = node->key == 4 ? kKeyBackspace : node->key;
        if (node->kind == 2) {
            KeyboardString_AddChar(key);
        } else if ((node->kind == 0 || node->kind == 1) && key >= 0 && key < kInputKeys) {
            // A key outside the arrays (a script can queue any number) is
            // ignored whole, `keyboard_key` and `keyboard_lastkey` included.
            if (node->kind == 0) {
                // keyHeld still holds the previous step's state, so a repeated down event for a
                // held key is no new press. A down and an up in one batch set both pressed and
                // released and leave the key not held.
                if (s.keyHeld[key] == 0) s.keyPressed[key] = 1;
                s.keyHeldEdit[key] = 1;
                s.keyboard_lastkey = key;
                s.keyboard_key = key;
            } else {
                // Only the release of the current key clears it: after 65 down, 66 down and 65 up,
                // keyboard_key stays 66.
                if (s.keyboard_key == key) s.keyboard_key = 0;
                s.keyReleased[key] = 1;
                s.keyHeldEdit[key] = 0;
            }
        }
        node->next = s.freeList;
        s.freeList = node;
        node = next;
    }
    // Copied only after the whole queue is processed, since the press test above relies on the old
    // values.
    std::memcpy(s.keyHeld, s.keyHeldEdit, sizeof s.keyHeld);
    std::memcpy(s.keyboard_string, s.keyboardStringEdit, sizeof s.keyboard_string);

    for (int32_t d = 0; d < kInputDevices; ++d) {
        const int32_t now = s.deviceButtons[d];
        const int32_t was = s.deviceButtonsLast[d];
        // Joins the edges the host noted with those seen by comparing masks. After a quick left
        // click now and was are both 0, yet both edge masks hold bit 1, so pressed and released
        // are reported while held stays 0.
        const int32_t pressed = s.devicePressedEdges[d] | (now & ~was);
        const int32_t released = s.deviceReleasedEdges[d] | (was & ~now);
        for (int32_t b = 0; b < kInputButtons; ++b) {
            const int32_t bit = 1 << b;
            // Device 2, button 1 is index 7.
            const int32_t i = d * kInputButtons + b;
            s.mouseHeld[i] = (now & bit) != 0;
            if ((pressed & bit) != 0) s.mousePressed[i] = 1;
            if ((released & bit) != 0) s.mouseReleased[i] = 1;
        }
        s.deviceButtonsLast[d] = now;
        // Cleared once reported, or the same click would be seen again in the next step.
        s.devicePressedEdges[d] = s.deviceReleasedEdges[d] = 0;
    }
    s.wheelUpPending = s.wheelDownPending = 0;

    // Enter must be newly pressed, so holding both keys toggles once. Alt must still be down when
    // the batch ends. The request is made with the input-event lock still held.
    if ((g_GameHeader.infoFlags & kAltEnterFlag) != 0 && s.keyHeldEdit[kKeyAlt] != 0 && s.keyPressed[kKeyEnter] != 0)
        Graphics_SetFullscreen(!Shell_IsFullScreen());
}

void IO_Update()
{
    InputState& s = g_InputState;
    ClearFrameFlags(s);
    if (s.playbackInput) {
        IO_PlaybackFrame();
    } else {
        // Key events come first because this step rewrites the key and mouse flags from scratch;
        // anything set in them earlier in the frame would be lost.
        IO_ProcessInputEvents();
        Gamepad_Update();
        IO_UpdateVirtualButtons();
    }
    // Last, so that the block holds the frame's finished state.
    if (s.recordInput) IO_RecordFrame();
}

// Writes the visible state only. The fields add up to 2 + 2050 + 8 + 768 + 80 + 90 + 20 + 8 + 8 =
// 3034 bytes, which is kRecordedFrameSize; a changed field or array size must change that constant
// and IO_PlaybackFrame too.
void IO_RecordFrame()
{
    InputState& s = g_InputState;
    if (s.recorderFile == nullptr) return;
    uint8_t block[kRecordedFrameSize];
    FrameWriter w{block};
    w.U16(s.keyboard_lastchar);
    for (uint16_t unit : s.keyboard_string) w.U16(unit);
    w.I32(s.keyboard_lastkey);
    w.I32(s.keyboard_key);
    w.Bytes(s.keyHeld, sizeof s.keyHeld);
    w.Bytes(s.keyReleased, sizeof s.keyReleased);
    w.Bytes(s.keyPressed, sizeof s.keyPressed);
    for (int32_t v : s.mouse_lastbutton) w.I32(v);
    for (int32_t v : s.mouse_button) w.I32(v);
    w.Bytes(s.mouseHeld, sizeof s.mouseHeld);
    w.Bytes(s.mouseReleased, sizeof s.mouseReleased);
    w.Bytes(s.mousePressed, sizeof s.mousePressed);
    w.Bytes(s.mouseWheelUp, sizeof s.mouseWheelUp);
    w.Bytes(s.mouseWheelDown, sizeof s.mouseWheelDown);
    const uint8_t reserved[8] = {};
    w.Bytes(reserved, sizeof reserved);
    w.I32(s.mouseX0);
    w.I32(s.mouseY0);
    std::fwrite(block, 1, sizeof block, s.recorderFile);
    std::fflush(s.recorderFile);
}

// Overwrites the visible state and leaves the edit side alone. Without a file or a full block it
// returns early: held keys, text and positions then keep their last values.
void IO_PlaybackFrame()
{
    InputState& s = g_InputState;
    if (s.recorderFile == nullptr) return;
    uint8_t block[kRecordedFrameSize];
    // A short block at the end counts as the end of the file.
    if (std::fread(block, 1, sizeof block, s.recorderFile) != sizeof block) return;
    FrameReader r{block};
    s.keyboard_lastchar = r.U16();
    for (uint16_t& unit : s.keyboard_string) unit = r.U16();
    // A damaged or foreign file may hold no terminator: the text never runs
    // past its buffer.
    s.keyboard_string[kMaxCharacters] = 0;
    // The file keeps one unit of the last character: the second unit of a
    // pair finds its first at the end of the text typed.
    s.keyboard_lastcharLead = 0;
    if (IsTrailUnit(s.keyboard_lastchar)) {
        int32_t n = 0;
        while (n < kMaxCharacters && s.keyboard_string[n] != 0) ++n;
        // Both units must stand at the end of the text; otherwise the lead stays 0 and the last
        // character counts as half a pair.
        if (n >= 2 && s.keyboard_string[n - 1] == s.keyboard_lastchar && IsLeadUnit(s.keyboard_string[n - 2]))
            s.keyboard_lastcharLead = s.keyboard_string[n - 2];
    }
    s.keyboard_lastkey = r.I32();
    s.keyboard_key = r.I32();
    r.Bytes(s.keyHeld, sizeof s.keyHeld);
    r.Bytes(s.keyReleased, sizeof s.keyReleased);
    r.Bytes(s.keyPressed, sizeof s.keyPressed);
    for (int32_t& v : s.mouse_lastbutton) v = r.I32();
    for (int32_t& v : s.mouse_button) v = r.I32();
    r.Bytes(s.mouseHeld, sizeof s.mouseHeld);
    r.Bytes(s.mouseReleased, sizeof s.mouseReleased);
    r.Bytes(s.mousePressed, sizeof s.mousePressed);
    r.Bytes(s.mouseWheelUp, sizeof s.mouseWheelUp);
    r.Bytes(s.mouseWheelDown, sizeof s.mouseWheelDown);
    // Skips the eight reserved bytes, so that the mouse position is read from its own place.
    r.p += 8;
    s.mouseX0 = r.I32();
    s.mouseY0 = r.I32();
}

// Converts the visible copy anew on each call into the buffer inside the state.
const char* IO_GetKeyboardString()
{
    const InputState& s = g_InputState;
    InputState& w = g_InputState;
    char* out = w.keyboardStringUtf8;
    for (int32_t i = 0; i < kMaxCharacters && s.keyboard_string[i] != 0; ++i) {
        const uint32_t c = s.keyboard_string[i];
        // The loop stops below index 1,024, so this reads the terminator at the furthest.
        const uint32_t next = s.keyboard_string[i + 1];
        if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            // A surrogate pair is its one four-byte character.
            const uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            *out++ = static_cast<char>(0xF0 | (cp >> 18));
            *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            // Steps over the second unit, which has just been written as part of the pair.
            ++i;
            continue;
        }
        out = PutUnit(out, c);
    }
    *out = '\0';
    return w.keyboardStringUtf8;
}

// Decodes straight into the visible copy, then brings the edit side into line. The last character
// and last key are not changed.
void IO_SetKeyboardString(const char* utf8)
{
    InputState& s = g_InputState;
    int32_t units = 0;
    if (utf8 != nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(utf8);
        for (int32_t characters = 0; characters < kMaxCharacters && *p != 0; ++characters) {
            const unsigned lead = *p;
            int32_t length = 1;
            uint32_t c = lead;
            if ((lead & 0x80) != 0) {
                // The lead byte gives the length: C3 has bit 0x20 clear, so two bytes; F0 to F7
                // mean four; other leads mean three. C3 A9 becomes 3 << 6 | 0x29 = 0xE9.
                if ((lead & 0x20) == 0) {
                    length = 2;
                    c = lead & 0x1F;
                } else if ((lead & 0xF8) == 0xF0) {
                    length = 4;
                    c = lead & 0x07;
                } else {
                    length = 3;
                    c = lead & 0x0F;
                }
            }
            // A sequence cut short by the terminator ends the text there.
            bool whole = true;
            // Stops at a zero byte, so nothing beyond the terminator is read.
            for (int32_t k = 1; k < length; ++k) {
                if (p[k] == 0) {
                    whole = false;
                    break;
                }
                c = c << 6 | (p[k] & 0x3F);
            }
            if (!whole) break;
            p += length;
            if (length == 4 && c >= 0x10000 && c <= 0x10FFFF) {
                // Stored as typed characters above U+FFFF arrive: a pair.
                if (units + 2 > kMaxCharacters) break;
                // 0x1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten,
                // 0x200, give 0xDE00.
                c -= 0x10000;
                s.keyboard_string[units++] = static_cast<uint16_t>(0xD800 + (c >> 10));
                s.keyboard_string[units++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
            } else {
                s.keyboard_string[units++] = static_cast<uint16_t>(c);
            }
        }
    }
    s.keyboard_string[units] = 0;
    // The edit side must take the same text and length, or the next live step would copy the old
    // text back and typing would go on from it.
    InputEventLock lock;
    s.keyboardStringLength = units;
    std::memcpy(s.keyboardStringEdit, s.keyboard_string, sizeof s.keyboard_string);
}

bool IO_KeyCheck(const uint8_t (&flags)[kInputKeys], int32_t key)
{
    if (key == 0 || key == 1) {
        bool any = false;
        // Entries 0 and 1 count here too, although no caller can ask for them singly.
        for (uint8_t f : flags) any = any || f == 1;
        return key == 0 ? !any : any;
    }
    return key >= 2 && key < kInputKeys && flags[key] == 1;
}

namespace {

bool ButtonCheck(const uint8_t (&flags)[kInputDevices * kInputButtons], int32_t button, int32_t device)
{
    // Tested before the index is formed; a device that doesn't exist behaves like one with no
    // button down.
    if (device < 0 || device >= kInputDevices) return button == 0;
    // Device 1 starts at index 3, so its button 2 is entry 4.
    const uint8_t* f = &flags[device * kInputButtons];
    const bool any = f[0] == 1 || f[1] == 1 || f[2] == 1;
    if (button == 0) return !any;
    if (button == -1) return any;
    return button >= 1 && button <= kInputButtons && f[button - 1] == 1;
}

} // namespace

void MouseCheckButton(RValue& result, int32_t button, int32_t device)
{
    result = RValue_Real(ButtonCheck(g_InputState.mouseHeld, button, device) ? 1.0 : 0.0);
}

void MouseCheckButtonPressed(RValue& result, int32_t button, int32_t device)
{
    result = RValue_Real(ButtonCheck(g_InputState.mousePressed, button, device) ? 1.0 : 0.0);
}

void MouseCheckButtonReleased(RValue& result, int32_t button, int32_t device)
{
    result = RValue_Real(ButtonCheck(g_InputState.mouseReleased, button, device) ? 1.0 : 0.0);
}

void Graphics_SetFullscreen(bool fullscreen) { Shell_SetFullScreen(fullscreen); }

void Graphics_SetCursor(int32_t cursor)
{
    // Kept here so that Graphics_GetCursor can answer without asking the shell.
    g_InputState.windowCursor = cursor;
    Shell_SetCursor(cursor);
}

int32_t Graphics_GetCursor() { return g_InputState.windowCursor; }
