#pragma once
// The headless host's device: an off-screen device wherever the platform
// for one is there, none otherwise, and the host's console line that says
// which.

#include <memory>
#include <string>

#include "platform/d3d11/d3d11.h"

struct HeadlessDeviceMaker {
    // True when off-screen devices can be made at all; *why says what is
    // missing when not.
    bool (*available)(std::string* why) = nullptr;
    std::unique_ptr<d3d11::DeviceFactory> (*make)() = nullptr;
};

struct HeadlessDeviceChoice {
    // Null: the host runs with no device.
    std::unique_ptr<d3d11::DeviceFactory> factory;
    // The host's lines (Game::SetHostLines).
    std::string lineWithDevice, lineWithoutDevice;
};

HeadlessDeviceChoice HeadlessHost_ChooseDevice(const HeadlessDeviceMaker& maker);
