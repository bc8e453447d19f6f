// The gamepads of a program without pads: every slot is empty.

#include "platform/gamepad/gamepad.h"

namespace {

class NullGamepads final : public GamepadService {
public:
    bool GetState(int32_t, GamepadReading*) override { return false; }
    bool GetSubtype(int32_t, int32_t*) override { return false; }
};

// Constant-initialized: no virtual call can reach it before its construction.
constinit NullGamepads g_null;

} // namespace

GamepadService& Gamepad_DefaultService() { return g_null; }
