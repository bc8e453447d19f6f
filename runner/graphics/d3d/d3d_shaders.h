#pragma once
// The back end of user shaders: a pair of compiled shader records (the
// bytecode with the reflection the game-creation tool wrote) becomes a
// program with its device shaders, one constant buffer per buffer of each
// stage (a CPU copy and a device buffer), its uniforms and samplers by name,
// its vertex inputs and a cache of input layouts per vertex format.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "runner/graphics/d3d/d3d_batch.h"

struct CShader;

// One compiled shader record, read with every table bounded by the bytes it
// came in.
struct GR_ShaderReflection {
    struct ConstantBuffer {
        std::string name;
        int32_t slot = 0;
        int32_t size = 0;
    };
    struct Variable {
        std::string name;
        int32_t buffer = 0;
        int32_t offset = 0;
        int32_t size = 0;
        int32_t type = 0;
        int32_t columns = 0;
        int32_t rows = 0;
        int32_t elements = 0;
    };
    struct Sampler {
        std::string name;
        int32_t slot = 0;
    };
    struct Input {
        std::string semantic;
        int32_t index = 0;
    };
    std::vector<ConstantBuffer> constantBuffers;
    std::vector<Variable> variables;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::vector<uint8_t> bytecode;
};

// Reads a record of `length` bytes; false when a count, table, name or the
// bytecode reaches outside them.
bool GR_D3D_ReadShaderReflection(const uint8_t* data, size_t length, GR_ShaderReflection* out);

struct GR_ConstantBuffer {
    int32_t slot = 0;
    int32_t size = 0;
    int32_t stage = 0;  // 0 vertex, 1 pixel
    std::vector<uint8_t> contents;
    d3d11::Buffer buffer = d3d11::Buffer::None;
    bool dirty = false;
};

struct GR_ShaderUniform {
    std::string name;
    int32_t buffer = 0;  // index among the program's constant buffers
    int32_t offset = 0;
    int32_t size = 0;
    int32_t type = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t elements = 0;
};

struct GR_ShaderSampler {
    std::string name;
    int32_t slot = 0;
    int32_t stage = 0;
};

struct GR_Shader {
    d3d11::VertexShader vertexShader = d3d11::VertexShader::None;
    d3d11::PixelShader pixelShader = d3d11::PixelShader::None;
    GR_ShaderReflection vertex, pixel;
    std::vector<GR_ConstantBuffer> constantBuffers;
    std::vector<GR_ShaderSampler> samplers;
    std::vector<GR_ShaderUniform> uniforms;
    std::vector<GR_D3D_ShaderInput> inputs;
    GR_D3D_LayoutCache layouts;
};

// The table of programs; a program is named by its index and stays for the
// whole run.
struct GR_D3D_ShaderRecord {
    std::vector<GR_Shader> programs;
    // The device generation the programs' objects belong to.
    int32_t generation = -1;
    void Reset() { *this = GR_D3D_ShaderRecord{}; }
};
extern GR_D3D_ShaderRecord g_D3DShaders;

// The vertex usage a semantic name reads as (names of usages 1 to 12,
// without regard to case; anything else is TEXCOORD).
int32_t GR_D3D_UsageOfSemantic(const char* name);

bool GR_D3D_PrepareShader(CShader* shader);
// A program index, or -1 (vertex shader refused), -2 (pixel shader refused).
int32_t GR_D3D_CreateShaderProgram(const uint8_t* vertexBlob, size_t vertexLength, const uint8_t* pixelBlob,
                                   size_t pixelLength);
int32_t GR_D3D_CreateShaderObjects(int32_t program);
int32_t GR_D3D_FindUniform(const CShader* shader, const char* name);
int32_t GR_D3D_FindSampler(const CShader* shader, const char* name);
void GR_D3D_SetUniform(int32_t program, int32_t uniform, const void* data, int32_t bytes);
// One to four components of a uniform of the current shader; the components
// of the register that were not given become 0 (an array of scalars or short
// vectors takes the given values only, one element each).
bool GR_D3D_SetUniformInts(int32_t uniform, int32_t count, const double* values);
bool GR_D3D_SetUniformFloats(int32_t uniform, int32_t count, const double* values);
bool GR_D3D_SetUniformMatrices(int32_t uniform, int32_t matrices, const float* data);
void GR_D3D_BindShaderConstants(int32_t program);
// Makes the device objects of every program again on a new device (the CPU
// copies of the constant buffers stay and are uploaded at the next draw).
void GR_D3D_RecreateShaderPrograms();
// The same, only when the programs' objects belong to an earlier device:
// a device handed over in the middle of a game gets them before they draw.
void GR_D3D_EnsureShaderPrograms();
// Releases every program's device objects through the device in hand and
// keeps the programs: the next draw makes them again.
void GR_D3D_ReleaseShaderObjects();
// Releases every program's device objects and empties the table.
void GR_D3D_ReleaseShaderPrograms();
GR_Shader* GR_D3D_Program(int32_t program);
