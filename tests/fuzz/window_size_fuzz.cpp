// Feeds arbitrary bytes to the reader of the window size in the game file's
// header, as the program reads it before anything else of the file (the
// window opens at that size), and fits what it gives to a device as the game
// host makes its buffers: every side comes out whole and at least 1, the
// render target and the window's pixels stay within the device's largest
// texture, and the window's size in pixels is never wrapped round.
//
// Input: a flag byte (bit 0: the file is given the "FORM" and "GEN8" tags,
// so that mutations reach the size words; bits 1 and 2: the device's largest
// texture, 2048 to 16384), a DPI byte (the logical DPI, 0 to 510), a scale
// byte (the panel's composition scale in eighths, 0 to 31.875), then the
// start of the game file.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orvane/shell/app.h"
#include "orvane/shell/panel_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/window_size_fuzz_" + std::to_string(getpid()) + ".win";
    if (size < 3 || size > 4096) return 0;
    std::vector<uint8_t> file(data + 3, data + size);
    if ((data[0] & 1) != 0) {
        file.resize(std::max<size_t>(file.size(), 12));
        std::memcpy(file.data(), "FORM", 4);
        std::memcpy(file.data() + 8, "GEN8", 4);
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || (!file.empty() && std::fwrite(file.data(), 1, file.size(), out) != file.size())) std::abort();
    std::fclose(out);
    const float dpi = 2.0f * data[1];
    float width = -1, height = -1;
    App_PreferredSize(path, dpi, &width, &height);
    if (!(width >= 0) || !(height >= 0)) std::abort();
    const int32_t largest = 2048 << ((data[0] >> 1) & 3);
    const float scale = data[2] / 8.0f;
    const PanelFit fit = Panel_Fit(width, height, scale, scale, dpi, largest);
    for (const float side : {fit.width, fit.height}) {
        // A side is in device-independent pixels: below 96 DPI or at a
        // scale below 1 it may pass the texture's size, its buffers never.
        if (!(side >= 1.0f) || side != std::floor(side)) std::abort();
        if ((scale > 0 ? scale : 1.0f) * side > static_cast<float>(largest) * 1.0001f) std::abort();
        const int32_t pixels = Panel_WindowPixels(dpi > 0 ? dpi : 96.0f, side);
        if (pixels < 0 || pixels > largest) std::abort();
    }
    return 0;
}
