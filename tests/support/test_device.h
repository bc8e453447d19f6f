#pragma once
// A device that a test owns. The runner's graphics records keep objects made
// on the device (textures, buffers, states), and the game keeps more through
// them: all of it must be let go while the device still lives. gtest destroys
// a fixture's members after its tear-down and before the next test's start
// resets the runner, so the hand-back is made here, in one place: the runner
// is reset (the game unloaded, the graphics records freed), then the device
// goes.
//
// `Device` is the device itself, used as one, or what owns it (a pointer, a
// factory).

#include "runner/run/runner_reset.h"

template <class Device>
class TestDevice final : public Device {
public:
    using Device::Device;
    using Device::operator=;
    TestDevice() = default;
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;
    ~TestDevice() { Runner_ResetAll(); }
};
