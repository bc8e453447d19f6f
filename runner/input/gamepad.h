#pragma once
// Up to four gamepads: their slots with the button and axis values of this
// and the previous input step, the polling that notices pads plugged in and
// pulled out (each change announced by a System Event), vibration, the
// queries behind the gamepad builtins, and the controller-mapping lines that
// scripts add and list.
//
// Pads are read through the gamepad service (platform/gamepad/gamepad.h) on
// the runner thread only; no lock is taken here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GamepadReading;

constexpr int32_t kGamepadButtons = 16;
constexpr int32_t kGamepadAxes = 4;
constexpr int32_t kGamepadDescriptionBytes = 512;

// Encoded indices: in a button index, an axis read as a button (its
// negative half with kGamepadNegativeHalf); in an axis index, a button read
// as an axis, or the axis inverted.
constexpr int32_t kGamepadAxisAsButton = 0x1000;
constexpr int32_t kGamepadNegativeHalf = 0x2000;
constexpr int32_t kGamepadIgnoredBit = 0x4000;
constexpr int32_t kGamepadInvertAxis = 0x8000;

class CGamepad {
public:
    CGamepad();

    // Stores the state; a change posts "gamepad discovered" or "gamepad lost"
    // with the record's slot. A pad that is not connected reads 0 everywhere.
    void SetConnected(bool connected);
    bool IsButtonPressed(int32_t index) const;
    bool IsButtonReleased(int32_t index) const;
    // An axis read as a button (bit 0x1000 set): its positive half above the
    // dead zone, or with bit 0x2000 the magnitude of its negative half; from
    // `values` (this step's or the last step's axes).
    float AxisButtonValue(int32_t index, const float* values) const;
    // This step's value of a button index (an axis read as a button when
    // bit 0x1000 is set); 0 for an index out of range.
    float ButtonValue(int32_t index) const;
    // The value of an axis index, with the dead zone applied.
    float GetAxisValue(int32_t index) const;

    bool connected = false;
    int32_t buttonCount = kGamepadButtons;
    int32_t axisCount = kGamepadAxes;
    float buttonsLast[kGamepadButtons] = {};
    float buttons[kGamepadButtons] = {};
    float axes[kGamepadAxes] = {};
    float axesLast[kGamepadAxes] = {};
    float buttonThreshold = 0.5f;
    float axisDeadzone = 0.0f;
    float vibrationLeft = 0.0f;
    float vibrationRight = 0.0f;
    std::string description;
};

// One controller-mapping line: its GUID, name, platform (-1 unset, 0
// Windows, 1 Mac OS X, 6 Linux) and 21 entries in the order of
// kGamepadMappingKeys.
constexpr int32_t kGamepadMappingEntries = 21;
extern const char* const kGamepadMappingKeys[kGamepadMappingEntries];
struct GamepadMapping {
    struct Entry {
        int32_t kind = 0;  // 0 unset, 1 axis, 2 button, 3 hat
        int32_t index = -1;
        int32_t hatMask = -1;
    };
    std::string guid;
    std::string name;
    int32_t platform = -1;
    Entry entries[kGamepadMappingEntries];
};

// The slots, the scan counter and the mappings: they live as long as the
// process (a game's start makes the slots again after the last one's end
// freed them; the mappings are kept).
struct GamepadState {
    // The slot table; a slot may hold no record.
    std::vector<std::unique_ptr<CGamepad>> slots;
    int32_t count = 0;
    // Scans since the process started.
    int32_t scanCounter = 0;
    // Oldest first; listed newest first.
    std::vector<GamepadMapping> mappings;

    void Reset();
};
extern GamepadState g_Gamepads;

// The rest of InitGamepadFunctions, after the builtins: the built-in
// mapping text, "gamecontrollerdb.txt", four slots with their records, and
// one scan.
void Gamepad_Init();
// Logs the count; resizes the table when it changes (new slots empty).
void Gamepad_SetCount(int32_t count);
// Frees the records and empties the table.
void Gamepad_Quit();
// The record of a slot, or null (out of range or empty).
CGamepad* Gamepad_Get(int32_t slot);
// Posts "gamepad discovered" for every connected slot, in slot order.
void Gamepad_PostDiscoveredEvents();
// The polling (runner thread); both only while bit 2 of the header's usage
// mask is set. Gamepad_Update is the gamepad step of each input step.
void Gamepad_Scan();
void Gamepad_Update();
void Gamepad_ApplyState(int32_t slot, const GamepadReading& reading);
void Gamepad_ReadDescription(int32_t slot);
// A script's button or axis number as a button or axis index.
int32_t Gamepad_ButtonIndex(int32_t button);
int32_t Gamepad_AxisIndex(int32_t axis);

// Parses one mapping line and adds it at the head; null when the line lacks
// its two leading commas. The record stays valid until the next is added.
const GamepadMapping* GamepadMapping_Parse(const char* text);
// Parses every line that does not start with '#'; the number added.
int32_t GamepadMapping_ParseText(const char* text, int32_t length);
// Reads the file from the save area, else from the bundle, and parses it;
// the number added (0 when neither has it).
int32_t Gamepad_LoadMappingFile(const char* name);
// The mappings as text, one line each, newest first; "" for none.
std::string Gamepad_MappingsText();
