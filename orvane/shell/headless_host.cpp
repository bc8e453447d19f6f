#include "orvane/shell/headless_host.h"

HeadlessDeviceChoice HeadlessHost_ChooseDevice(const HeadlessDeviceMaker& maker)
{
    HeadlessDeviceChoice choice;
    std::string why = "no off-screen platform";
    if (maker.available != nullptr && maker.available(&why) && maker.make != nullptr) {
        choice.factory = maker.make();
        choice.lineWithDevice = "Headless host: off-screen device";
        // The platform is there but both driver attempts failed: the device's
        // own report follows.
        choice.lineWithoutDevice = "Headless host: no device, the off-screen device could not be made\n";
        return choice;
    }
    choice.lineWithoutDevice = "Headless host: no device (" + why + ")\n";
    return choice;
}
