#pragma once
// Direct3D shader bytecode in its container ("DXBC"), translated to SPIR-V
// by vkd3d-shader so that it becomes GLSL like any SPIR-V shader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace d3d11::gl {

// Starts with the container's magic (whether or not it is whole).
bool Dxbc_IsContainer(const void* data, size_t length);

// The checksum of a container: MD5's rounds over the bytes after the
// checksum field, with the length words placed as the container places them.
void Dxbc_Checksum(const uint8_t* container, size_t length, uint32_t out[4]);

// What a translation gives: the SPIR-V, and the names the layer gives the
// stage's inputs and outputs by location ("SEMANTIC" + index, as the
// signatures name them).
struct DxbcTranslation {
    std::vector<uint32_t> spirv;
    std::vector<std::pair<uint32_t, std::string>> inputNames;
    std::vector<std::pair<uint32_t, std::string>> outputNames;
};

// vkd3d-shader writes diagnostics of its own ("fixme:" lines for
// instructions it does not know) on standard error, at the level its
// environment variable VKD3D_SHADER_DEBUG names when its first message
// comes. This sets that level to none unless the user set one: a shader the
// library refuses is reported by the runner, and the library's lines would
// only clutter a player's terminal. Called before the program starts
// threads (setting the environment is not safe beside them); the first
// translation calls it too, for programs that did not.
void Dxbc_QuietLibraryLog();

// False for a container that is damaged (size, checksum, a chunk outside
// it, no shader chunk), whose program is not one of the stage asked for
// (the pixel stage when `pixel`, else the vertex stage) or fails the checks
// of dxbc_check.h, or that vkd3d-shader cannot translate. Constant buffers
// keep their registers as bindings, and each texture its register as the
// binding of the texture and sampler pair it is read through.
bool Dxbc_ToSpirv(const void* data, size_t length, bool pixel, DxbcTranslation* out);

} // namespace d3d11::gl
