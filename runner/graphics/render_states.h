#pragma once
// The runner's render-state cache: its own copy of every render and sampler
// state, changed only in a pending block and handed to the back end in one
// pass (the flush) after every batch, so that every vertex is drawn with the
// states that were pending when it was added. On top: the GPU state stack,
// the legacy 3D switches and the key tables of the state builtins.

#include <cstdint>

constexpr int32_t kRenderStateCount = 36;
constexpr int32_t kSamplerCount = 8;
constexpr int32_t kSamplerStateCount = 10;
constexpr int32_t kSamplerWordCount = kSamplerCount * kSamplerStateCount;
constexpr int32_t kRenderStateWords = kRenderStateCount + kSamplerWordCount;
constexpr int32_t kGPUStateStackDepth = 32;

// Render states 0-35, then sampler state s x 10 + id. Float states hold the
// bits of their float.
struct RenderStateBlock {
    uint32_t words[kRenderStateWords] = {};
};

struct Graphics_RenderStateRecord {
    RenderStateBlock applied;
    RenderStateBlock pending;
    uint64_t renderDirty = 0;      // bit = render-state id
    uint64_t samplerDirty[2] = {}; // bit = sampler x 10 + state
    uint64_t anyDirty = 0;         // nonzero exactly when some flag is set
    RenderStateBlock stack[kGPUStateStackDepth];
    int32_t depth = 0;
    // Whether anything was ever pushed since the program started; a pop of
    // a stack that never held an entry has nothing to restore.
    bool everPushed = false;

    bool Graphics_3DMode = false;
    bool Graphics_Perspective = false;
    bool Graphics_HiddenSurface = false;
    // What draw_get_lighting reports; render state 21 follows it.
    bool Graphics_Lighting = false;
    bool Graphics_TextureInterpolation[kSamplerCount] = {};
    bool Graphics_TextureRepeat[kSamplerCount] = {};
    bool Graphics_FogEnabled = false;
    uint32_t Graphics_FogColour = 0;
    float Graphics_FogStart = 0.0f;
    float Graphics_FogEnd = 0.0f;

    // The state of a fresh process (the stack empty and never pushed).
    void Reset() { *this = Graphics_RenderStateRecord{}; }
};
extern Graphics_RenderStateRecord g_RenderStates;

void Graphics_ResetRenderStates();
void Graphics_SetRenderState(int32_t id, uint32_t value);
void Graphics_SetSamplerState(int32_t sampler, int32_t state, uint32_t value);
uint32_t Graphics_GetRenderState(int32_t id);
uint32_t Graphics_GetSamplerState(int32_t sampler, int32_t state);
void Graphics_FlushRenderStates();
// Marks every render state and sampler 0's ten states to be sent again.
void Graphics_MarkStatesDirty();
// Marks every render state to be sent again.
void Graphics_MarkRenderStatesDirty();

// Saves the pending states; false, saving nothing, when the stack is full.
bool Graphics_PushState();
void Graphics_PopState();

void Graphics_SetBlendMode(int32_t src, int32_t dest);
void Graphics_SetCulling(bool on);
void Graphics_SetZTest(bool hidden);
void Graphics_SetShading(bool smooth);
void Graphics_SetFog(bool on, uint32_t colour, int16_t start, int16_t end);
void Graphics_SetFogRange();
void Graphics_SetTextureInterpolation(bool on);
void Graphics_SetTextureRepeat(bool on);
void Graphics_SetTextureInterpolationExt(int32_t stage, bool on);
void Graphics_SetTextureRepeatExt(int32_t stage, bool on);

// The keys of gpu_get_state and gpu_set_state.
struct Graphics_StateKey {
    const char* key;
    int32_t id;
    bool isFloat;
};
extern const Graphics_StateKey Graphics_RenderStateKeys[18];
extern const Graphics_StateKey Graphics_SamplerStateKeys[10];
