#pragma once
// The gamepads: up to four pads, each read as one state (a button word, two
// trigger bytes and four signed thumb values), given two motor speeds, and
// asked for its kind. An installable service: the default backend has no
// pads (every read fails); a host installs the real one at start-up.
//
// Threads: the runner thread makes every call, once per input step in the
// order Poll, then reads and sends.

#include <cstdint>

constexpr int32_t kGamepadSlots = 4;

// Bits of the button word.
enum : uint16_t {
    kGamepadDpadUp = 0x0001,
    kGamepadDpadDown = 0x0002,
    kGamepadDpadLeft = 0x0004,
    kGamepadDpadRight = 0x0008,
    kGamepadStart = 0x0010,
    kGamepadBack = 0x0020,
    kGamepadLeftThumb = 0x0040,
    kGamepadRightThumb = 0x0080,
    kGamepadLeftShoulder = 0x0100,
    kGamepadRightShoulder = 0x0200,
    kGamepadA = 0x1000,
    kGamepadB = 0x2000,
    kGamepadX = 0x4000,
    kGamepadY = 0x8000,
};

// One reading of a pad. Triggers 0 (released) to 255 (pulled fully); thumbs
// -32768 to 32767, X positive to the right, Y positive upwards.
struct GamepadReading {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// The kind a pad reports: 1 a gamepad; 2 wheel, 3 arcade stick, 4 flight
// stick, 5 dance pad, 6 guitar, 8 drum kit.
constexpr int32_t kGamepadSubtypeGamepad = 1;

class GamepadService {
public:
    virtual ~GamepadService() = default;
    // The start of an input step: the backend brings what it knows of its
    // pads up to date (pads plugged in take the first free slot, pads pulled
    // out free theirs). Reads until the next Poll give the state of this one.
    virtual void Poll() {}
    // The pad in the slot (0 to 3): false when the slot holds none.
    virtual bool GetState(int32_t slot, GamepadReading* out) = 0;
    // The two motor speeds (0 to 65535), left the low-frequency one; they
    // hold until the next send. Ignored for an empty slot.
    virtual void SetVibration(int32_t slot, uint16_t left, uint16_t right)
    {
        (void)slot, (void)left, (void)right;
    }
    // The pad's kind: false when the slot holds none.
    virtual bool GetSubtype(int32_t slot, int32_t* subtype) = 0;
    // One controller-mapping line of the mapping database's format, for
    // backends that map pads by it; the others ignore it.
    virtual void AddMapping(const char* line) { (void)line; }
};

// The service in force (the default backend's unless a host installed
// another).
GamepadService& Gamepad_Service();
// Puts a service in force; null puts the default back. It must outlive its
// use.
void Gamepad_InstallService(GamepadService* service);
// The default service: defined by the default backend that the program
// links (platform_gamepad_null).
GamepadService& Gamepad_DefaultService();
