// Feeds arbitrary bytes to the shader bytecode translator, as the game file's
// compiled shaders and a shader's own bytes reach it: Direct3D bytecode in
// its container is checked (size, checksum, chunks), translated to SPIR-V by
// vkd3d-shader and then, as SPIR-V bytecode is, to GLSL by SPIRV-Cross.
//
// Input: a flag byte (bit 0: the pixel stage, else the vertex stage; bit 1:
// the container's checksum is made right first, so that mutations reach the
// translation and not only the checksum test), then the bytecode.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/gl/dxbc.h"
#include "platform/d3d11/gl/gl_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    const bool pixel = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 2) != 0 && bytes.size() >= 32 && d3d11::gl::Dxbc_IsContainer(bytes.data(), bytes.size())) {
        // The size field too: a checksum over another size is no help.
        const auto length = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data() + 24, &length, 4);
        uint32_t sum[4];
        d3d11::gl::Dxbc_Checksum(bytes.data(), bytes.size(), sum);
        std::memcpy(bytes.data() + 4, sum, 16);
    }
    std::string glsl;
    // A block of exactly the bytecode's size, so that a read past its end is
    // caught.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    if (d3d11::TranslateShaderBytecode(exact.empty() ? nullptr : exact.data(), exact.size(), pixel, &glsl) &&
        glsl.empty())
        __builtin_trap();
    return 0;
}
