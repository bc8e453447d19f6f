#pragma once
// Direct3D shader bytecode for test games, written by hand from the
// published container and instruction-token formats: the container with its
// checksum, signature chunks, and a small shader-model-4 pixel shader.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gamedata {

struct DxbcSignatureElement {
    std::string semantic;
    uint32_t index = 0;
    uint32_t systemValue = 0;  // 1 position, 0 none
    uint32_t reg = 0;
    uint8_t mask = 0xF;
    uint8_t used = 0;
};

// An input or output signature chunk's body.
std::vector<uint8_t> DxbcSignature(const std::vector<DxbcSignatureElement>& elements);
// A whole container of the chunks (tag, body), with its size and checksum.
std::vector<uint8_t> DxbcContainer(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks);
// The container checksum of a whole container.
void DxbcChecksum(const uint8_t* container, size_t length, uint32_t out[4]);

// ps_4_0 that multiplies the texture of t0 (sampler s0) at the input
// TEXCOORD1 (register 1) by the float4 in cb0[0].
std::vector<uint8_t> DxbcTintPixelShader();

// vs_4_0 for the 24-byte vertex (POSITION0, COLOR0, TEXCOORD0): the position
// times the fifth matrix of `ql_Matrices` (cb0[16..19]) and TEXCOORD0 handed
// on as TEXCOORD1 (register 1), as the pixel shader above reads it.
std::vector<uint8_t> DxbcTintVertexShader();

// The container with word `word` of its program chunk (SHDR) set to `value`
// and its checksum made right again: damaged programs for tests.
std::vector<uint8_t> DxbcWithProgramWord(std::vector<uint8_t> container, size_t word, uint32_t value);

} // namespace gamedata
