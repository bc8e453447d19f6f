/*
 * Keeps a cached copy of the device's render and sampler states, so that only real changes are
 * sent. Setters write the pending block and flag each word that differs from the applied block;
 * nothing reaches the device until Graphics_FlushRenderStates sends the flagged words and brings
 * the applied block up to date. Push and pop save and restore the pending block. The named setters
 * for blending, fog, filtering and the like translate their settings into these words, and some
 * also keep them in fields of the shared record.
 */
#include "runner/graphics/render_states.h"

#include <cstring>

#include "runner/foundation/console.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_states.h"

Graphics_RenderStateRecord g_RenderStates;

namespace {

// Float states are stored as their raw bits, since every cached word is a uint32_t: 1.0 becomes
// 0x3F800000. A plain conversion would store 1.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Indexed by the state ids that the key table below pairs with names: entry 12, blendenable, is 1,
// and entry 18, fogend, holds the bits of 1.0. A value inserted in the middle would shift every
// state after it.
constexpr uint32_t kRenderDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /* 0.0 */, 0x3F800000 /* 1.0 */,
    0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6,
};
// One row, indexed by sampler state id, which the reset copies for each sampler.
constexpr uint32_t kSamplerDefaults[kSamplerStateCount] = {1, 1, 0, 0, 1, 0 /* 0.0 */, 0x41800000 /* 16.0 */,
                                                            0 /* 0.0 */, 16, 2};

// The three flag words are merged, so a bit of anyDirty names no particular state; only zero or
// not zero has a meaning. It must follow every change to the flags.
void Recompute()
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    r.anyDirty = r.renderDirty | r.samplerDirty[0] | r.samplerDirty[1];
}

// Words are numbered with the render states first, then one row of states per sampler. A word set
// back to its applied value loses its flag: with 1 applied, setting 0 and then 1 sends nothing.
void SetWord(int32_t word, uint32_t value)
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    // An unchanged value returns before the flags are touched, so a word marked for resending
    // stays marked.
    if (r.pending.words[word] == value) return;
    bool differs = r.applied.words[word] != value;
    if (word < kRenderStateCount) {
        uint64_t bit = uint64_t{1} << word;
        r.renderDirty = differs ? (r.renderDirty | bit) : (r.renderDirty & ~bit);
    } else {
        int32_t index = word - kRenderStateCount;
        // Sampler flags span two 64-bit words: index 65 is bit 1 of samplerDirty[1].
        uint64_t bit = uint64_t{1} << (index & 63);
        uint64_t& flags = r.samplerDirty[index >> 6];
        flags = differs ? (flags | bit) : (flags & ~bit);
    }
    r.pending.words[word] = value;
    Recompute();
}

} // namespace

// The rows are not in id order (fogenable is row 4 but id 13), so the id must be read from the
// row. The last field is true for the states whose word holds the bits of a float.
const Graphics_StateKey Graphics_RenderStateKeys[18] = {
    {"blendenable", 12, false},    {"ztestenable", 1, false},     {"zfunc", 9, false},
    {"zwriteenable", 4, false},    {"fogenable", 13, false},      {"fogcolor", 15, false},
    {"fogstart", 17, true},        {"fogend", 18, true},          {"cullmode", 8, false},
    {"srcblend", 6, false},        {"destblend", 7, false},       {"srcblendalpha", 34, false},
    {"destblendalpha", 35, false}, {"sepalphaenable", 33, false}, {"colorwriteenable", 24, false},
    {"alphatestenable", 5, false}, {"alphatestref", 10, false},   {"alphatestfunc", 11, false},
};
// These ids count within one sampler's row; the sampler's offset is added when a state is set or
// read.
const Graphics_StateKey Graphics_SamplerStateKeys[10] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"mipfilter", 4, false}, {"addressu", 2, false},
    {"addressv", 3, false},  {"mipmip", 5, true},     {"maxmip", 6, true},     {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

void Graphics_ResetRenderStates()
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    // State 0 is not used: the reset leaves it as it is.
    for (int32_t id = 1; id < kRenderStateCount; ++id) r.applied.words[id] = kRenderDefaults[id];
    for (int32_t s = 0; s < kSamplerCount; ++s)
        for (int32_t id = 0; id < kSamplerStateCount; ++id)
            r.applied.words[kRenderStateCount + s * kSamplerStateCount + id] = kSamplerDefaults[id];
    // Both blocks now agree, so comparing them would find nothing to send. The flags are set by
    // hand below to make the next flush send everything, whatever the device holds.
    r.pending = r.applied;
    r.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    r.samplerDirty[0] = ~uint64_t{0};
    r.samplerDirty[1] = (uint64_t{1} << (kSamplerWordCount - 64)) - 1;
    Recompute();
    // Pushed states are dropped, not restored.
    r.depth = 0;
    r.Graphics_Perspective = true;
    r.Graphics_HiddenSurface = true;
    r.Graphics_Lighting = false;
    for (int32_t s = 0; s < kSamplerCount; ++s) {
        r.Graphics_TextureInterpolation[s] = true;
        r.Graphics_TextureRepeat[s] = false;
    }
    r.Graphics_FogEnabled = false;
    r.Graphics_FogColour = 0;
    r.Graphics_FogStart = 0.0f;
    r.Graphics_FogEnd = 1.0f;
}

namespace {

// Ids outside the cache's blocks name nothing: every caller checks its ids,
// and this guards the words of the other states besides.
bool RenderId(int32_t id) { return id >= 0 && id < kRenderStateCount; }
// Both parts need checking: a state id one past the row would otherwise land on state 0 of the
// next sampler.
bool SamplerId(int32_t sampler, int32_t state)
{
    return sampler >= 0 && sampler < kSamplerCount && state >= 0 && state < kSamplerStateCount;
}

} // namespace

void Graphics_SetRenderState(int32_t id, uint32_t value)
{
    if (RenderId(id)) SetWord(id, value);
}

void Graphics_SetSamplerState(int32_t sampler, int32_t state, uint32_t value)
{
    if (SamplerId(sampler, state)) SetWord(kRenderStateCount + sampler * kSamplerStateCount + state, value);
}

// Reads the pending value, so a change shows at once, before any flush. An id out of range reads
// as 0, which cannot be told from a stored 0.
uint32_t Graphics_GetRenderState(int32_t id) { return RenderId(id) ? g_RenderStates.pending.words[id] : 0; }

uint32_t Graphics_GetSamplerState(int32_t sampler, int32_t state)
{
    return SamplerId(sampler, state) ? g_RenderStates.pending.words[kRenderStateCount + sampler * kSamplerStateCount + state]
                                     : 0;
}

// Sends the flagged words in ascending order, render states before samplers, and records each as
// applied. It costs next to nothing when no flag is set.
void Graphics_FlushRenderStates()
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    if (r.renderDirty) {
        for (int32_t id = 0; id < kRenderStateCount; ++id) {
            if (!(r.renderDirty & (uint64_t{1} << id))) continue;
            GR_D3D_SetRenderState(id, static_cast<int32_t>(r.pending.words[id]));
            r.applied.words[id] = r.pending.words[id];
        }
        r.renderDirty = 0;
    }
    if (r.samplerDirty[0] | r.samplerDirty[1]) {
        for (int32_t index = 0; index < kSamplerWordCount; ++index) {
            if (!(r.samplerDirty[index >> 6] & (uint64_t{1} << (index & 63)))) continue;
            int32_t word = kRenderStateCount + index;
            // Undoes the numbering of the setter: with ten states to a sampler, index 23 is
            // sampler 2, state 3.
            GR_D3D_SetSamplerState(index / kSamplerStateCount, index % kSamplerStateCount,
                                   static_cast<int32_t>(r.pending.words[word]));
            r.applied.words[word] = r.pending.words[word];
        }
        r.samplerDirty[0] = r.samplerDirty[1] = 0;
    }
    r.anyDirty = 0;
}

// Makes the next flush resend states without changing their values. All render states are flagged
// but, of the samplers, only the first one's row; the others keep the flags they had.
void Graphics_MarkStatesDirty()
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    r.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    r.samplerDirty[0] |= (uint64_t{1} << kSamplerStateCount) - 1;
    Recompute();
}

// Leaves the sampler flags as they are.
void Graphics_MarkRenderStatesDirty()
{
    g_RenderStates.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    Recompute();
}

bool Graphics_PushState()
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    if (r.depth >= kGPUStateStackDepth) {
        DebugConsole->Output("GPU state stack has run out of space\n");
        return false;
    }
    // The pending block is saved, so changes not yet flushed are part of the saved state. A push
    // refused above stores nothing, and popping for it would restore an earlier push's state.
    r.stack[r.depth++] = r.pending;
    r.everPushed = true;
    return true;
}

// A pop too many is reported and then restores entry 0 again, provided something was pushed
// before: after push, pop, pop, both pops bring back the same state.
void Graphics_PopState()
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    if (r.depth > 0) {
        --r.depth;
    } else {
        DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
        // Entry 0 of a stack that was never pushed holds no state worth
        // restoring (all zeros would switch blending and colour writes off).
        if (!r.everPushed) return;
    }
    const RenderStateBlock saved = r.stack[r.depth];
    // Going through SetWord flags only the words that differ from what was last applied, so a push
    // and pop with no flush between them adds nothing to send.
    for (int32_t word = 0; word < kRenderStateWords; ++word) SetWord(word, saved.words[word]);
}

// The same pair of factors goes to colour (6, 7) and alpha (34, 35). Whether the alpha pair is
// separate, state 33, is not touched here.
void Graphics_SetBlendMode(int32_t src, int32_t dest)
{
    Graphics_SetRenderState(6, static_cast<uint32_t>(src));
    Graphics_SetRenderState(7, static_cast<uint32_t>(dest));
    Graphics_SetRenderState(34, static_cast<uint32_t>(src));
    Graphics_SetRenderState(35, static_cast<uint32_t>(dest));
}

void Graphics_SetCulling(bool on) { Graphics_SetRenderState(8, on ? 2 : 0); }

// The wish is stored even outside 3D mode, but the test itself is on only when both hold.
void Graphics_SetZTest(bool hidden)
{
    g_RenderStates.Graphics_HiddenSurface = hidden;
    Graphics_SetRenderState(1, g_RenderStates.Graphics_3DMode && hidden ? 1 : 0);
}

void Graphics_SetShading(bool smooth) { Graphics_SetRenderState(3, smooth ? 2 : 1); }

void Graphics_SetFog(bool on, uint32_t colour, int16_t start, int16_t end)
{
    Graphics_RenderStateRecord& r = g_RenderStates;
    r.Graphics_FogEnabled = on;
    // The top byte is forced to full, so 0x0000FF is kept as 0xFF0000FF.
    r.Graphics_FogColour = colour | 0xFF000000u;
    r.Graphics_FogStart = static_cast<float>(start);
    r.Graphics_FogEnd = static_cast<float>(end);
    if (!on) {
        // Switching off changes only the enable word. The fields above already hold the new colour
        // and range, while the cached colour and range words stay as they were until fog is next
        // switched on.
        Graphics_SetRenderState(13, 0);
        return;
    }
    Graphics_SetRenderState(13, 1);
    Graphics_SetRenderState(16, 3);
    Graphics_SetRenderState(15, r.Graphics_FogColour);
    Graphics_SetFogRange();
}

// Sends the range from the stored fields, so the range can be renewed without repeating the rest
// of the fog setup.
void Graphics_SetFogRange()
{
    Graphics_SetRenderState(17, Bits(g_RenderStates.Graphics_FogStart));
    Graphics_SetRenderState(18, Bits(g_RenderStates.Graphics_FogEnd));
}

void Graphics_SetTextureInterpolationExt(int32_t stage, bool on)
{
    if (stage < 0 || stage >= kSamplerCount) return;
    g_RenderStates.Graphics_TextureInterpolation[stage] = on;
    // Magnifying and minifying change together; the mip filter keeps its own setting. A stage out
    // of range changes nothing, not even the stored field.
    Graphics_SetSamplerState(stage, 0, on ? 1 : 0);
    Graphics_SetSamplerState(stage, 1, on ? 1 : 0);
}

void Graphics_SetTextureRepeatExt(int32_t stage, bool on)
{
    if (stage < 0 || stage >= kSamplerCount) return;
    g_RenderStates.Graphics_TextureRepeat[stage] = on;
    // The address states are inverted against the flag: 0 repeats and 1 does not, for u and v
    // alike.
    Graphics_SetSamplerState(stage, 2, on ? 0 : 1);
    Graphics_SetSamplerState(stage, 3, on ? 0 : 1);
}

void Graphics_SetTextureInterpolation(bool on)
{
    for (int32_t stage = 0; stage < kSamplerCount; ++stage) Graphics_SetTextureInterpolationExt(stage, on);
}

void Graphics_SetTextureRepeat(bool on)
{
    for (int32_t stage = 0; stage < kSamplerCount; ++stage) Graphics_SetTextureRepeatExt(stage, on);
}
