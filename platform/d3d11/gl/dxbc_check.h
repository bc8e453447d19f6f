#pragma once
// What is checked of Direct3D shader bytecode before vkd3d-shader reads it.
// The library takes the program on trust: a register index past what was
// declared, an operand of a kind the instruction cannot take or unbalanced
// control flow stops the process in one of its assertions. So the program
// is read here word by word as the library reads it, and refused unless it
// keeps to what compilers write for the vertex and pixel stages.

#include <cstdint>
#include <string>
#include <vector>

namespace d3d11::gl {

// One element of an input or output signature chunk.
struct DxbcSignatureElement {
    std::string semantic;
    uint32_t semanticIndex = 0;
    uint32_t systemValue = 0;
    uint32_t componentType = 0;  // 1 uint, 2 int, 3 float
    uint32_t reg = 0;            // ~0u for the pixel stage's depth and sample mask
    uint32_t mask = 0;           // the components the register holds (low four bits)
};

// The elements of a signature chunk, read where vkd3d-shader reads them
// (right after the two header words); false when an element or its name
// lies outside the chunk, or when an element is of a kind the translation
// cannot take (an unknown component type or system value, no components,
// a register past the 32 the stages have).
bool Dxbc_ReadSignature(const uint8_t* chunk, uint32_t size, bool output, bool pixel,
                        std::vector<DxbcSignatureElement>* out);

// True when the program chunk (SHDR or SHEX) may be given to the
// translator: a vertex or pixel program of shader model 4 or 5 for the stage
// asked for; declarations first, each once and within the stages' limits;
// every instruction one the translator knows, of its exact length, with
// operands of the kinds it takes; every register an operand names declared
// (and the stage's inputs and outputs in the signatures); control flow
// balanced.
bool Dxbc_CheckProgram(const uint8_t* program, uint32_t size, bool pixel,
                       const std::vector<DxbcSignatureElement>& inputs,
                       const std::vector<DxbcSignatureElement>& outputs);

} // namespace d3d11::gl
