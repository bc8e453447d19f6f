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

// Shader-model-5 integer instructions that write one component (0 x, 1 y,
// 2 z) of r0 from immediate operands.
enum class DxbcIntegerOp : uint32_t {
    CountBits = 0x86,
    FirstBitHigh = 0x87,
    FirstBitLow = 0x88,
    FirstBitSignedHigh = 0x89,
    BitFieldExtractUnsigned = 0x8A,
    BitFieldExtractSigned = 0x8B,
    BitFieldInsert = 0x8C,
    BitReverse = 0x8D,
};
// One instruction's tokens: `operands` are its immediate sources in the
// instruction's order (one for the one-source forms; width, offset and value
// for the extracts; width, offset, inserted and base value for the insert).
std::vector<uint32_t> DxbcIntegerInstruction(DxbcIntegerOp op, int component, const std::vector<uint32_t>& operands);
// iadd r0.<component>, r0.<component>, l(value).
std::vector<uint32_t> DxbcAddToResult(int component, int32_t value);
// ps_5_0 that runs the instructions, then writes r0.xyz as unsigned numbers
// over 255 to the colour's red, green and blue (so that results up to 255
// read back exactly) and 1 to its alpha.
std::vector<uint8_t> DxbcIntegerPixelShader(const std::vector<std::vector<uint32_t>>& instructions);

// vs_4_0 for the 24-byte vertex (POSITION0, COLOR0, TEXCOORD0): the position
// times the fifth matrix of `ql_Matrices` (cb0[16..19]) and TEXCOORD0 handed
// on as TEXCOORD1 (register 1), as the pixel shader above reads it.
std::vector<uint8_t> DxbcTintVertexShader();

// The container with word `word` of its program chunk (SHDR) set to `value`
// and its checksum made right again: damaged programs for tests.
std::vector<uint8_t> DxbcWithProgramWord(std::vector<uint8_t> container, size_t word, uint32_t value);

} // namespace gamedata
