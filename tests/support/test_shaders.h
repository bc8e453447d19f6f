#pragma once
// The test games' shader pair (tools/gamedata/shaders/tint.*): its SPIR-V,
// compiled at build time, in the compiled shader records the builder writes,
// with the reflection that describes it.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/gamedata/builder.h"
#include "tools/gamedata/dxbc_shader.h"

namespace testshaders {

inline std::vector<uint8_t> ReadSpirv(const char* name)
{
    std::ifstream in(std::string(GAMEDATA_TEST_SHADER_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The vertex stage: `ql_Matrices` (five float4x4) in the buffer of slot 0,
// and the 24-byte vertex's three inputs.
inline gamedata::CompiledShaderInfo TintVertex()
{
    gamedata::CompiledShaderInfo info;
    info.buffers = {{"VertexConstants", 0, 320}};
    info.variables = {{"ql_Matrices", 0, 0, 320, 5, 4, 4, 5}};
    info.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    info.bytecode = ReadSpirv("tint_vert.spv");
    return info;
}

// The pixel stage: the tint colour (one float4) in the buffer of slot 0 and
// the base texture in sampler slot 0.
inline gamedata::CompiledShaderInfo TintPixel()
{
    gamedata::CompiledShaderInfo info;
    info.buffers = {{"PixelConstants", 0, 16}};
    info.variables = {{"u_tint", 0, 0, 16, 3, 4, 1, 0}};
    info.samplers = {{"ql_BaseTexture", 0}};
    info.bytecode = ReadSpirv("tint_frag.spv");
    return info;
}

inline gamedata::ShaderInfo TintShader(const std::string& name)
{
    gamedata::ShaderInfo s;
    s.name = name;
    s.vertex = gamedata::CompiledShader(TintVertex());
    s.pixel = gamedata::CompiledShader(TintPixel());
    return s;
}

// The same tint with a Direct3D pixel shader (tools/gamedata/dxbc_shader.h)
// after a SPIR-V vertex shader that hands it TEXCOORD1.
inline gamedata::ShaderInfo DxTintShader(const std::string& name)
{
    gamedata::CompiledShaderInfo vertex = TintVertex();
    vertex.bytecode = ReadSpirv("dx_tint_vert.spv");
    gamedata::CompiledShaderInfo pixel = TintPixel();
    pixel.bytecode = gamedata::DxbcTintPixelShader();
    gamedata::ShaderInfo s;
    s.name = name;
    s.vertex = gamedata::CompiledShader(vertex);
    s.pixel = gamedata::CompiledShader(pixel);
    return s;
}

// Both stages in Direct3D bytecode: the vertex shader of
// tools/gamedata/dxbc_shader.h before the pixel shader above; `pixel`
// replaces the pixel stage's bytecode when given.
inline gamedata::ShaderInfo DxTintPair(const std::string& name, std::vector<uint8_t> pixel = {})
{
    gamedata::ShaderInfo s = DxTintShader(name);
    gamedata::CompiledShaderInfo vertex = TintVertex();
    vertex.bytecode = gamedata::DxbcTintVertexShader();
    s.vertex = gamedata::CompiledShader(vertex);
    if (!pixel.empty()) {
        gamedata::CompiledShaderInfo p = TintPixel();
        p.bytecode = std::move(pixel);
        s.pixel = gamedata::CompiledShader(p);
    }
    return s;
}

} // namespace testshaders
