#pragma once
// The game's own shaders: the table the SHDR chunk fills (and files loaded
// at run time add to), the shader that drawing uses, the built-in uniforms
// fed to it, and the shader builtins.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ChunkBody;
struct RValue;

struct CShader {
    int32_t index = 0;
    const char* name = nullptr;
    int32_t type = 1;
    // The compiled records (or a compile error text), with the bytes each may
    // span: a pointer into the game data or into `ownedCode`.
    const uint8_t* vertexCode = nullptr;
    size_t vertexLength = 0;
    const uint8_t* pixelCode = nullptr;
    size_t pixelLength = 0;
    std::string compileError;
    bool hasError = false;
    uint8_t failingStage = 0;
    std::vector<const char*> attributes;
    int32_t backEndIndex = -1;
    int32_t baseTextureSlot = 0;
    int32_t uMatrices = -1;
    int32_t uLightsDirection = -1;
    int32_t uLightsPosRange = -1;
    int32_t uLightsColour = -1;
    int32_t uAmbientColour = -1;
    int32_t uLightingEnabled = -1;
    // Code read from files is held here.
    std::vector<uint8_t> ownedCode[2];
};

struct ShaderState {
    std::vector<std::unique_ptr<CShader>> table;
    CShader* selected = nullptr;
    CShader* applied = nullptr;
    bool pending = false;
    int32_t baseTextureStage = 0;
    // What a compile-error report names.
    const char* currentName = "";
    bool fragmentError = false;
    void Reset();
};
extern ShaderState g_Shaders;

// The shader a compile-error report names and whether the error belongs to
// its fragment shader.
inline const char*& Shader_CurrentName = g_Shaders.currentName;
inline bool& Shader_FragmentError = g_Shaders.fragmentError;

// The shader drawing uses now, or null.
inline CShader* CurrentShader() { return g_Shaders.applied; }

// Fills the table from a SHDR chunk; false when the chunk is damaged.
bool Shader_Load(const ChunkBody& body);
CShader* Shader_Create(const char* name, int32_t type, const uint8_t* vertex, size_t vertexLength,
                       const uint8_t* pixel, size_t pixelLength, std::vector<const char*> attributes);
int Shader_Find(const char* name);
void Shader_Apply();
// Selects none when the selection is a shader (the clear and the layer
// drawing draw with the built-in shaders); gives back what was selected.
CShader* Shader_SetAside();
void Shader_Select(CShader* shader);

void ZVTESL_shader_set(int32_t index);
void ZVTESL_shader_reset();
void ZVTESL_shader_set_uniform_i(int argc, RValue* args);
void ZVTESL_shader_set_uniform_f(int argc, RValue* args);

void Shader_RegisterFunctions();
