/*
 * Keeps the gamepad slots, their button and axis values, and the table of controller mappings.
 * Each update polls the platform service, scans the first slots for pads that came or went, then
 * copies a fresh reading into each connected pad, moving its old values aside. Presses and
 * releases are found by comparing those two sets, so they hold until the next reading is applied.
 * Mapping lines are parsed into a list and handed on to the service, and can be written back as
 * text. Scripts' button and axis constants are translated to indexes separately.
 */
#include "runner/input/gamepad.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "platform/gamepad/gamepad.h"
#include "runner/core/game_header.h"
#include "runner/data/async_requests.h"
#include "runner/data/ds_map.h"
#include "runner/data/load_save.h"
#include "runner/foundation/console.h"
#include "runner/foundation/memory_manager.h"

GamepadState g_Gamepads;

// A key's position here is its index in a mapping's entries, both when a line is parsed and when
// it is written back, so the order has to agree with whatever reads the entries.
const char* const kGamepadMappingKeys[kGamepadMappingEntries] = {
    "a",     "b",      "x",      "y",       "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide", "start", "leftstick", "rightstick", "dpup", "dpdown",
    "dpleft", "dpright", "leftx", "lefty", "rightx", "righty", "back"};

namespace {

constexpr uint64_t kGamepadUsageBit = 4;
constexpr int32_t kSystemEvent = 75;
constexpr int32_t kScriptConstantBase = 32768;
constexpr int32_t kPlatformWindows = 0;
constexpr int32_t kPlatformMac = 1;
constexpr int32_t kPlatformLinux = 6;
// The mapping text built into the runner: one comment line.
constexpr char kBuiltInMappings[] = "# Windows - DINPUT\n";

// A bit in the game header decides whether pads are polled at all; without it, scans and updates
// return at once and no pad becomes connected through them.
bool Polled() { return (g_GameHeader.featureMask & kGamepadUsageBit) != 0; }

void PostSystemEvent(const char* type, int32_t slot)
{
    const DsMapPair pairs[] = {{"event_type", 0, type}, {"pad_index", static_cast<double>(slot), nullptr}};
    CreateAsyncEventWithDSMap(DsMap_CreateFromPairs(2, pairs), kSystemEvent);
}

// Finds the slot by the pad's address; -1 for a pad that is not in the slot list.
int32_t SlotOf(const CGamepad* pad)
{
    const GamepadState& s = g_Gamepads;
    for (size_t i = 0; i < s.slots.size(); ++i)
        if (s.slots[i].get() == pad) return static_cast<int32_t>(i);
    return -1;
}

// The slots the per-step polling walks: the first four.
int32_t PolledSlots()
{
    return std::min<int32_t>(kGamepadSlots, static_cast<int32_t>(g_Gamepads.slots.size()));
}

// "n" of a decimal number that makes up the whole text (at least one digit).
bool WholeNumber(const char* text, int32_t* out)
{
    // Asking for a digit first refuses the empty text, and the blanks and signs that strtol would
    // accept.
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Anything left after the digits refuses the text, so "12x" is no number.
    if (*end != '\0' || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// A mapping value: a<n>, b<n> or h<n>.<m>. False for any other form.
bool ParseValue(const char* value, GamepadMapping::Entry* entry)
{
    // Filled locally and copied out at the end, so a value that fails halfway leaves the caller's
    // entry as it was.
    GamepadMapping::Entry e;
    switch (value[0]) {
    case 'a':
    case 'b':
        if (!WholeNumber(value + 1, &e.index)) return false;
        e.kind = value[0] == 'a' ? 1 : 2;
        break;
    case 'h': {
        // The hat's number stands before the point and the mask after it: "h0.4" gives index 0 and
        // mask 4.
        const char* point = std::strchr(value, '.');
        if (point == nullptr) return false;
        const std::string hat(value + 1, point);
        if (!WholeNumber(hat.c_str(), &e.index) || !WholeNumber(point + 1, &e.hatMask)) return false;
        e.kind = 3;
        break;
    }
    default:
        return false;
    }
    *entry = e;
    return true;
}

int32_t KeyIndex(const char* key)
{
    for (int32_t k = 0; k < kGamepadMappingEntries; ++k)
        if (strcasecmp(key, kGamepadMappingKeys[k]) == 0) return k;
    return -1;
}

} // namespace

void GamepadState::Reset()
{
    slots.clear();
    count = 0;
    scanCounter = 0;
    mappings.clear();
}

CGamepad::CGamepad()
{
    LoadLogConsole->Output("GAMEPAD: %d axis values (last) at 0x%x\n", kGamepadAxes,
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(axesLast)));
}

void CGamepad::SetConnected(bool now)
{
    const bool was = connected;
    connected = now;
    // The event is posted on a change of state alone; repeated calls with the same state stay
    // silent.
    if (now != was) PostSystemEvent(now ? "gamepad discovered" : "gamepad lost", SlotOf(this));
    // Current and last values are both zeroed. The lost pad then reports no release, and old
    // values can't show up as an edge when it comes back.
    if (!now) {
        std::fill(std::begin(buttonsLast), std::end(buttonsLast), 0.0f);
        std::fill(std::begin(buttons), std::end(buttons), 0.0f);
        std::fill(std::begin(axes), std::end(axes), 0.0f);
        std::fill(std::begin(axesLast), std::end(axesLast), 0.0f);
    }
}

// Reads half an axis as a button, from the current or the last values as the caller passes them.
// With a dead zone of 0.2, an axis at -0.6 gives 0.6 for the negative half and 0 for the positive
// one; a value exactly on the dead zone gives 0.
float CGamepad::AxisButtonValue(int32_t index, const float* values) const
{
    index &= ~(kGamepadAxisAsButton | kGamepadIgnoredBit);
    const bool negative = (index & kGamepadNegativeHalf) != 0;
    index &= ~kGamepadNegativeHalf;
    // An axis the pad does not have reads 0.
    if (index < 0 || index >= axisCount) return 0.0f;
    const float v = values[index];
    if (negative) return v < -axisDeadzone ? -v : 0.0f;
    return v > axisDeadzone ? v : 0.0f;
}

float CGamepad::ButtonValue(int32_t index) const
{
    if (index < 0) return 0.0f;
    // The flag is tested before the button range, because a flagged index names an axis and would
    // fail the comparison with buttonCount.
    if ((index & kGamepadAxisAsButton) != 0) return AxisButtonValue(index, axes);
    return index < buttonCount ? buttons[index] : 0.0f;
}

// True when the value crossed the threshold between the last two readings. With a threshold of
// 0.5, going from 0.3 to 0.7 is a press; staying at 0.7 on the next reading is not.
bool CGamepad::IsButtonPressed(int32_t index) const
{
    if (index < 0) return false;
    if ((index & kGamepadAxisAsButton) != 0)
        return AxisButtonValue(index, axes) >= buttonThreshold && AxisButtonValue(index, axesLast) < buttonThreshold;
    return index < buttonCount && buttons[index] >= buttonThreshold && buttonsLast[index] < buttonThreshold;
}

// The mirror of IsButtonPressed: at or over the threshold in the last reading and under it now.
bool CGamepad::IsButtonReleased(int32_t index) const
{
    if (index < 0) return false;
    if ((index & kGamepadAxisAsButton) != 0)
        return AxisButtonValue(index, axes) < buttonThreshold && AxisButtonValue(index, axesLast) >= buttonThreshold;
    return index < buttonCount && buttons[index] < buttonThreshold && buttonsLast[index] >= buttonThreshold;
}

float CGamepad::GetAxisValue(int32_t index) const
{
    if (index < 0) return 0.0f;
    // In an axis query the same flag works the other way round: the rest of the index names a
    // button, whose value is returned without dead zone or sign.
    if ((index & kGamepadAxisAsButton) != 0) {
        index &= ~kGamepadAxisAsButton;
        return index < buttonCount ? buttons[index] : 0.0f;
    }
    float sign = 1.0f;
    if ((index & kGamepadInvertAxis) != 0) {
        sign = -1.0f;
        index &= ~kGamepadInvertAxis;
    }
    if (index >= axisCount) return 0.0f;
    const float v = axes[index];
    const float d = axisDeadzone;
    float r = v;
    // What lies outside the dead zone is stretched back over the full range, so the value rises
    // from 0 without a jump. With a dead zone of 0.2, 0.6 becomes (0.6 - 0.2) / 0.8 = 0.5 and -1
    // stays -1. From a dead zone of 1 up, a value that reaches it counts as full deflection; at 0
    // or below, the raw value is used.
    if (d > 0.0f) {
        if (std::fabs(v) < d) return 0.0f;
        r = v < 0.0f ? -1.0f : 1.0f;
        if (d < 1.0f) r *= (std::fabs(v) - d) / (1.0f - d);
    }
    return r * sign;
}

void Gamepad_SetCount(int32_t count)
{
    DebugConsole->Output("Attempting to set gamepadcount to %d\n", count);
    GamepadState& s = g_Gamepads;
    // A negative or unchanged count does nothing. Growing adds null slots, which Gamepad_Init
    // fills and the loops here skip; shrinking destroys the pads cut off.
    if (count < 0 || count == s.count) return;
    s.slots.resize(static_cast<size_t>(count));
    s.count = count;
}

// Frees the pads but keeps the mappings and the scan counter, which GamepadState::Reset clears
// too.
void Gamepad_Quit()
{
    GamepadState& s = g_Gamepads;
    s.slots.clear();
    DebugConsole->Output("Attempting to set gamepadcount to %d\n", 0);
    s.count = 0;
}

// Null for a slot out of range and also for a slot that holds no pad, so callers have to test the
// result.
CGamepad* Gamepad_Get(int32_t slot)
{
    const GamepadState& s = g_Gamepads;
    if (slot < 0 || slot >= s.count || static_cast<size_t>(slot) >= s.slots.size()) return nullptr;
    return s.slots[static_cast<size_t>(slot)].get();
}

void Gamepad_Init()
{
    // The length leaves out the literal's ending zero. The text is a comment line, so it adds no
    // mapping.
    GamepadMapping_ParseText(kBuiltInMappings, static_cast<int32_t>(sizeof kBuiltInMappings - 1));
    Gamepad_LoadMappingFile("gamecontrollerdb.txt");
    Gamepad_SetCount(kGamepadSlots);
    // A game started after another finds the slots its start left (a game
    // change frees them first; tests that start games without an end keep
    // theirs).
    for (std::unique_ptr<CGamepad>& pad : g_Gamepads.slots)
        if (!pad) pad = std::make_unique<CGamepad>();
    if (Polled()) Gamepad_Service().Poll();
    Gamepad_Scan();
}

// Posts the event again for pads already connected, without touching their state.
void Gamepad_PostDiscoveredEvents()
{
    const GamepadState& s = g_Gamepads;
    for (size_t i = 0; i < s.slots.size(); ++i)
        if (s.slots[i] && s.slots[i]->connected) PostSystemEvent("gamepad discovered", static_cast<int32_t>(i));
}

void Gamepad_Scan()
{
    if (!Polled()) return;
    GamepadState& s = g_Gamepads;
    GamepadService& service = Gamepad_Service();
    for (int32_t i = 0; i < PolledSlots(); ++i) {
        CGamepad* pad = s.slots[static_cast<size_t>(i)].get();
        if (pad == nullptr) continue;
        // After the first eleven scans an empty slot is tried once in 60, the slots spaced 15
        // apart: slot 3 at scan 15, slot 2 at 30, slot 1 at 45, slot 0 at 60. Connected pads are
        // read on every scan, so a loss is noticed at once.
        if (s.scanCounter > 10 && !pad->connected && (s.scanCounter + 15 * i) % 60 != 0) continue;
        GamepadReading reading;
        if (!service.GetState(i, &reading)) {
            if (pad->connected) pad->description.clear();
            pad->SetConnected(false);
        } else if (!pad->connected) {
            pad->SetConnected(true);
            Gamepad_ReadDescription(i);
        }
    }
    ++s.scanCounter;
}

void Gamepad_Update()
{
    if (!Polled()) return;
    GamepadService& service = Gamepad_Service();
    service.Poll();
    // The scan comes before the readings, so a pad found now gets its first values in this same
    // update.
    Gamepad_Scan();
    GamepadState& s = g_Gamepads;
    for (int32_t i = 0; i < PolledSlots(); ++i) {
        CGamepad* pad = s.slots[static_cast<size_t>(i)].get();
        if (pad == nullptr || !pad->connected) continue;
        GamepadReading reading;
        // The state is asked for again after the scan; a pad that fails here is dropped just as
        // the scan would drop it.
        if (!service.GetState(i, &reading)) {
            pad->description.clear();
            pad->SetConnected(false);
        } else {
            Gamepad_ApplyState(i, reading);
        }
    }
}

void Gamepad_ApplyState(int32_t slot, const GamepadReading& reading)
{
    CGamepad* pad = Gamepad_Get(slot);
    if (pad == nullptr) return;
    float buttons[kGamepadButtons];
    for (int32_t b = 0; b < kGamepadButtons; ++b) buttons[b] = (reading.buttons >> b & 1) != 0 ? 1.0f : 0.0f;
    // The triggers replace whatever the bit loop put at 10 and 11 with an analogue value: a
    // reading of 128 gives 0.5.
    buttons[10] = reading.leftTrigger / 256.0f;
    buttons[11] = reading.rightTrigger / 256.0f;
    // Brings a 16-bit thumb reading to the range from -1 up to just under 1: -32768 gives -1 and
    // 16384 gives 0.5.
    constexpr float kThumbScale = 1.0f / 32768.0f;
    const float axes[kGamepadAxes] = {reading.thumbLX * kThumbScale, reading.thumbLY * kThumbScale,
                                      reading.thumbRX * kThumbScale, reading.thumbRY * kThumbScale};
    // The old values must be saved before the new ones go in. Applying a second reading before the
    // game has looked would push the first into the last values and lose its presses.
    std::memcpy(pad->buttonsLast, pad->buttons, sizeof pad->buttons);
    std::memcpy(pad->axesLast, pad->axes, sizeof pad->axes);
    std::memcpy(pad->buttons, buttons, sizeof buttons);
    std::memcpy(pad->axes, axes, sizeof axes);
    // The vibration strengths are sent again with each reading applied. They need to lie between 0
    // and 1 to fit 16 bits: 0.5 is sent as 32767.
    Gamepad_Service().SetVibration(slot, static_cast<uint16_t>(pad->vibrationLeft * 65535.0f),
                                   static_cast<uint16_t>(pad->vibrationRight * 65535.0f));
}

void Gamepad_ReadDescription(int32_t slot)
{
    CGamepad* pad = Gamepad_Get(slot);
    int32_t subtype = 0;
    if (pad == nullptr || !Gamepad_Service().GetSubtype(slot, &subtype)) return;
    const char* text = nullptr;
    switch (subtype) {
    case 1: text = "Xbox Controller (XInput STANDARD GAMEPAD)"; break;
    case 2: text = "Xbox Controller (XInput WHEEL)"; break;
    case 3: text = "Xbox Controller (XInput ARCADE STICK)"; break;
    case 4: text = "Xbox Controller (XInput FLIGHT STICK)"; break;
    case 5: text = "Xbox Controller (XInput DANCE PAD)"; break;
    case 6: text = "Xbox Controller (XInput GUITAR)"; break;
    case 8: text = "Xbox Controller (XInput DRUM KIT)"; break;
    // A subtype not listed leaves the description as it was.
    default: return;
    }
    if (pad->description != text) pad->description.assign(text, std::min<size_t>(std::strlen(text), kGamepadDescriptionBytes));
}

int32_t Gamepad_ButtonIndex(int32_t button)
{
    // Numbers below the script constants are taken as indexes already and pass through unchanged.
    if (button < kScriptConstantBase) return button;
    // gp_face1 .. gp_padr, from 32769.
    static constexpr int32_t kIndex[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    // The first constant, 32769, gives position 0 and so button 12; 32781 gives position 12 and
    // button 0. A number outside the table falls back to button 0.
    const int32_t k = button - (kScriptConstantBase + 1);
    return k >= 0 && k < static_cast<int32_t>(std::size(kIndex)) ? kIndex[k] : 0;
}

int32_t Gamepad_AxisIndex(int32_t axis)
{
    if (axis < kScriptConstantBase) return axis;
    // gp_axislh, gp_axislv, gp_axisrh, gp_axisrv, from 32785: the vertical
    // axes read positive downwards.
    switch (axis) {
    case 32785: return 0;
    // The flag travels inside the index and is taken off in GetAxisValue, which then negates the
    // value.
    case 32786: return 1 | kGamepadInvertAxis;
    case 32787: return 2;
    case 32788: return 3 | kGamepadInvertAxis;
    default: return 0;
    }
}

// Reads a line of the form guid,name,key:value,... and adds it to the list. Null when the text is
// null or has fewer than two commas; fields in error don't refuse the line.
const GamepadMapping* GamepadMapping_Parse(const char* text)
{
    if (text == nullptr) return nullptr;
    const std::string line(text);
    const size_t first = line.find(',');
    if (first == std::string::npos) return nullptr;
    const size_t second = line.find(',', first + 1);
    if (second == std::string::npos) return nullptr;
    GamepadMapping m;
    m.guid = line.substr(0, first);
    m.name = line.substr(first + 1, second - first - 1);
    size_t at = second + 1;
    while (at <= line.size()) {
        size_t end = line.find(',', at);
        if (end == std::string::npos) end = line.size();
        const std::string field = line.substr(at, end - at);
        const size_t colon = field.find(':');
        // A field without a colon ends the parse, and the entries read so far are kept. The empty
        // field after a trailing comma stops the loop this way.
        if (colon == std::string::npos) break;
        const std::string key = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        if (strcasecmp(key.c_str(), "platform") == 0) {
            if (strcasecmp(value.c_str(), "linux") == 0) m.platform = kPlatformLinux;
            else if (strcasecmp(value.c_str(), "mac os x") == 0) m.platform = kPlatformMac;
            else m.platform = kPlatformWindows;
        } else if (!value.empty()) {
            const int32_t k = KeyIndex(key.c_str());
            // Unknown keys are skipped silently. A known key with a bad value is logged and its
            // entry left alone, and the fields after it are still read.
            if (k >= 0 && !ParseValue(value.c_str(), &m.entries[k]))
                DebugConsole->Output("Unable to parse gamepad mapping value - %s", value.c_str());
        }
        at = end + 1;
    }
    g_Gamepads.mappings.push_back(std::move(m));
    // A backend that maps pads by these lines learns it too.
    Gamepad_Service().AddMapping(text);
    // Points into the mapping vector, so it holds only until the list is next added to or cleared.
    return &g_Gamepads.mappings.back();
}

int32_t GamepadMapping_ParseText(const char* text, int32_t length)
{
    if (text == nullptr || length <= 0) return 0;
    const std::string all(text, static_cast<size_t>(length));
    int32_t added = 0;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find_first_of("\r\n", at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        // Skips a whole run of line-break characters, so CR LF pairs and blank lines make no empty
        // lines.
        at = all.find_first_not_of("\r\n", end);
        if (at == std::string::npos) at = all.size();
        // A zero byte inside a line ends it.
        const std::string cut = line.substr(0, line.find('\0'));
        if (cut.empty() || cut[0] == '#') continue;
        if (GamepadMapping_Parse(cut.c_str()) != nullptr) ++added;
        else DebugConsole->Output("Unable to parse mapping string - %s\n", cut.c_str());
    }
    return added;
}

int32_t Gamepad_LoadMappingFile(const char* name)
{
    if (name == nullptr) return 0;
    std::string path;
    // A file in the save area takes precedence over one of the same name in the bundle.
    if (LoadSave_SaveFileExists(name)) path = LoadSave_SavePath(name);
    else if (LoadSave_BundleFileExists(name)) path = LoadSave_BundlePath(name);
    if (path.empty()) return 0;
    int size = 0;
    void* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (bytes == nullptr) return 0;
    const int32_t added = GamepadMapping_ParseText(static_cast<const char*>(bytes), size);
    // The parser works on its own copy of the bytes, so nothing in the mappings points into this
    // buffer.
    MemoryManager::Free(bytes);
    return added;
}

std::string Gamepad_MappingsText()
{
    std::string text;
    const std::vector<GamepadMapping>& all = g_Gamepads.mappings;
    // Written from the back, so the mapping added last comes first in the text.
    for (auto m = all.rbegin(); m != all.rend(); ++m) {
        text += m->guid + "," + m->name + ",platform:";
        text += m->platform == kPlatformMac ? "Mac OS X" : m->platform == kPlatformLinux ? "linux" : "Windows";
        text += ",";
        for (int32_t k = 0; k < kGamepadMappingEntries; ++k) {
            const GamepadMapping::Entry& e = m->entries[k];
            // Keys the mapping never set are left out. The others take the form the parser reads,
            // such as "dpleft:h0.4,", and the comma left at the end of the line does it no harm.
            if (e.kind == 0) continue;
            text += kGamepadMappingKeys[k];
            text += ":";
            text += e.kind == 1 ? "a" : e.kind == 2 ? "b" : "h";
            text += std::to_string(e.index);
            if (e.kind == 3) text += "." + std::to_string(e.hatMask);
            text += ",";
        }
        text += "\n";
    }
    return text;
}
