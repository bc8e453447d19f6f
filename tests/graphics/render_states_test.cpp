// The runner's render-state cache: the dirty rule, the flush into the back
// end, the GPU state stack and the legacy 3D switches.

#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <string>

#include "runner/graphics/d3d/d3d_states.h"
#include "runner/graphics/render_states.h"
#include "tests/support/console_capture.h"

namespace render_states_test {

namespace {

// Float states are held in the cache as raw 32-bit patterns, so a float expectation has to be
// turned into its bits before comparing: 1.0f becomes 0x3F800000. memcpy copies the four bytes
// unchanged, where a cast would convert the value to 1 and a pointer cast would break the aliasing
// rules.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Counts raised flags over the one render word and both sampler words. Eight samplers with ten
// states each need 80 flags, which is more than one 64-bit word holds.
int FlagCount()
{
    const Graphics_RenderStateRecord& r = g_RenderStates;
    return static_cast<int>(std::bitset<64>(r.renderDirty).count() + std::bitset<64>(r.samplerDirty[0]).count() +
                            std::bitset<64>(r.samplerDirty[1]).count());
}

class RenderStates : public ::testing::Test {
protected:
    // The cache and the back end are globals shared by the tests, so both are cleared before the
    // defaults are loaded. Every test therefore starts with all flags raised, and one that wants
    // to see only its own changes has to flush first.
    void SetUp() override
    {
        g_RenderStates.Reset();
        g_D3DStates.Reset();
        Graphics_ResetRenderStates();
    }
};

TEST_F(RenderStates, ResetMarksEveryStateAndTheFirstFlushSendsThemAll)
{
    // 36 render states plus 8 samplers times 10 states. The flags are raised even though the two
    // blocks compare equal below, so a reset forces them instead of deriving them from a
    // difference.
    EXPECT_EQ(FlagCount(), 36 + 80);
    EXPECT_NE(g_RenderStates.anyDirty, 0u);
    // Both blocks hold the defaults.
    EXPECT_EQ(std::memcmp(&g_RenderStates.applied, &g_RenderStates.pending, sizeof(RenderStateBlock)), 0);
    EXPECT_EQ(Graphics_GetRenderState(2), 3u);
    EXPECT_EQ(Graphics_GetRenderState(18), Bits(1.0f));
    EXPECT_EQ(Graphics_GetRenderState(31), 0xFFFFFFFFu);
    // Sampler 7, state 6 is flag index 7 * 10 + 6 = 76, so this default belongs to the part beyond
    // the first 64 flags.
    EXPECT_EQ(Graphics_GetSamplerState(7, 6), Bits(16.0f));
    EXPECT_EQ(Graphics_GetSamplerState(3, 9), 2u);

    Graphics_FlushRenderStates();
    EXPECT_EQ(FlagCount(), 0);
    EXPECT_EQ(g_RenderStates.anyDirty, 0u);
    // The back end received the defaults, the ones its own block starts
    // without included.
    const GR_D3D_StateBlock& b = g_D3DStates.block;
    EXPECT_FALSE(b.lighting);
    EXPECT_EQ(b.cullMode, 0);
    EXPECT_TRUE(b.depthWrite);
    for (int stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(b.addressU[stage], 0);
        // The flush turns the stored bits back into a float here (0x41800000 becomes 16.0f), while
        // the anisotropy below is a plain integer.
        EXPECT_EQ(b.maxLod[stage], 16.0f);
        EXPECT_EQ(b.maxAnisotropy[stage], 16);
    }
}

TEST_F(RenderStates, TheDirtyRuleComparesWithWhatTheBackEndHas)
{
    // Clears the flags forced by the reset; otherwise they would hide whether a set call raised
    // one.
    Graphics_FlushRenderStates();
    // The same blend factors again: nothing pending.
    Graphics_SetBlendMode(5, 6);
    EXPECT_EQ(g_RenderStates.anyDirty, 0u);
    // Changed and changed back before the flush: clean again.
    Graphics_SetRenderState(6, 1);
    EXPECT_EQ(g_RenderStates.renderDirty, uint64_t{1} << 6);
    // 5 is the value the flush sent. The comparison is with that applied value and not with the
    // pending 1, which is why the flag drops instead of staying up for a second change.
    Graphics_SetRenderState(6, 5);
    EXPECT_EQ(g_RenderStates.renderDirty, 0u);
    EXPECT_EQ(g_RenderStates.anyDirty, 0u);
    // A sampler state has its own flag: sampler 2, state 4 is index 24.
    Graphics_SetSamplerState(2, 4, 0);
    EXPECT_EQ(g_RenderStates.samplerDirty[0], uint64_t{1} << 24);
    EXPECT_NE(g_RenderStates.anyDirty, 0u);
    Graphics_FlushRenderStates();
    EXPECT_EQ(g_D3DStates.block.mipFilter[2], 0);
    EXPECT_EQ(g_RenderStates.anyDirty, 0u);
}

TEST_F(RenderStates, TheStackHoldsThirtyTwoBlocks)
{
    Graphics_FlushRenderStates();
    ConsoleCapture console;
    // Each push saves a block with a different source blend factor.
    for (uint32_t i = 0; i < 32; ++i) {
        // Push number i saves 100 + i, so the bottom block holds 100 and the top one 131.
        Graphics_SetRenderState(6, 100 + i);
        Graphics_PushState();
    }
    EXPECT_EQ(g_RenderStates.depth, 32);
    Graphics_SetRenderState(6, 7);
    // The 33rd push must print its message and change neither the depth nor the pending states, so
    // a copy is kept to compare with.
    const RenderStateBlock before = g_RenderStates.pending;
    Graphics_PushState();
    EXPECT_EQ(console.Text(), "GPU state stack has run out of space\n");
    EXPECT_EQ(g_RenderStates.depth, 32);
    EXPECT_EQ(std::memcmp(&before, &g_RenderStates.pending, sizeof before), 0);

    for (int i = 0; i < 32; ++i) Graphics_PopState();
    EXPECT_EQ(g_RenderStates.depth, 0);
    // Blocks come back in reverse order, 131 first, and the 32nd pop leaves the bottom block's 100
    // pending.
    EXPECT_EQ(Graphics_GetRenderState(6), 100u);
    Graphics_SetRenderState(6, 9);
    Graphics_PopState();
    // The capture still holds the overflow message from the push above, so only the last line is
    // checked.
    EXPECT_EQ(console.Lines().back(), "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(g_RenderStates.depth, 0);
    // The pop at depth 0 replaces the pending 9 with 100: once the stack has held a block, popping
    // below the bottom restores the bottom block again.
    EXPECT_EQ(Graphics_GetRenderState(6), 100u);
}

TEST_F(RenderStates, PoppingRederivesTheFlags)
{
    Graphics_FlushRenderStates();
    Graphics_PushState();
    Graphics_SetRenderState(12, 0);
    Graphics_SetSamplerState(0, 0, 0);
    EXPECT_NE(g_RenderStates.anyDirty, 0u);
    // Back to what the back end already has: nothing is left to send.
    Graphics_PopState();
    // The flags raised by the two sets must not outlive the pop. The restored block equals what
    // was flushed, so comparing the two leaves no flag up.
    EXPECT_EQ(g_RenderStates.anyDirty, 0u);
    EXPECT_EQ(FlagCount(), 0);
}

// A pop from a stack that never held a block used to restore a block of
// zeros: blending, blend factors and the colour write mask all off.
TEST_F(RenderStates, PopOfAStackNeverPushedKeepsThePendingStates)
{
    ConsoleCapture console;
    Graphics_FlushRenderStates();
    const RenderStateBlock before = g_RenderStates.pending;
    Graphics_PopState();
    EXPECT_EQ(console.Text(), "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(std::memcmp(&before, &g_RenderStates.pending, sizeof before), 0);
    // 15 has all four channel bits set; a restored block of zeros would give 0 here.
    EXPECT_EQ(Graphics_GetRenderState(24), 15u);
    EXPECT_EQ(g_RenderStates.anyDirty, 0u);
}

// A reset drops the depth from 2 to 0 without popping, so the saved blocks don't become pending
// again.
TEST_F(RenderStates, ResetAbandonsPushedBlocks)
{
    Graphics_PushState();
    Graphics_PushState();
    Graphics_ResetRenderStates();
    EXPECT_EQ(g_RenderStates.depth, 0);
}

TEST_F(RenderStates, HiddenSurfaceRemovalWaitsForThreeDMode)
{
    Graphics_FlushRenderStates();
    Graphics_SetZTest(true);
    // Outside 3D mode the request is only remembered in the companion flag, and the state itself
    // stays 0.
    EXPECT_EQ(Graphics_GetRenderState(1), 0u);
    EXPECT_TRUE(g_RenderStates.Graphics_HiddenSurface);
    // What d3d_start does once 3D mode changes.
    g_RenderStates.Graphics_3DMode = true;
    // Changing the mode flag does not touch the state, so the remembered request has to be passed
    // through the switch again to take effect.
    Graphics_SetZTest(g_RenderStates.Graphics_HiddenSurface);
    EXPECT_EQ(Graphics_GetRenderState(1), 1u);
    Graphics_SetZTest(false);
    EXPECT_EQ(Graphics_GetRenderState(1), 0u);
}

TEST_F(RenderStates, FogSetsColourModeAndRangeWhenOn)
{
    Graphics_SetFog(true, 0x000000FF, 10, 300);
    EXPECT_EQ(Graphics_GetRenderState(13), 1u);
    // The alpha byte is forced to FF whatever the caller passes: 0x000000FF is stored as
    // 0xFF0000FF.
    EXPECT_EQ(Graphics_GetRenderState(15), 0xFF0000FFu);
    EXPECT_EQ(Graphics_GetRenderState(16), 3u);
    EXPECT_EQ(Graphics_GetRenderState(17), Bits(10.0f));
    EXPECT_EQ(Graphics_GetRenderState(18), Bits(300.0f));

    Graphics_SetFog(false, 0x00FF00, 20, 40);
    // Switching fog off writes the enable state alone. Colour, mode and start keep the values from
    // the first call, although this call passes others.
    EXPECT_EQ(Graphics_GetRenderState(13), 0u);
    EXPECT_EQ(Graphics_GetRenderState(15), 0xFF0000FFu);
    EXPECT_EQ(Graphics_GetRenderState(16), 3u);
    EXPECT_EQ(Graphics_GetRenderState(17), Bits(10.0f));
    // The companion flags keep what was given.
    EXPECT_FALSE(g_RenderStates.Graphics_FogEnabled);
    EXPECT_EQ(g_RenderStates.Graphics_FogColour, 0xFF00FF00u);
    EXPECT_EQ(g_RenderStates.Graphics_FogStart, 20.0f);
    EXPECT_EQ(g_RenderStates.Graphics_FogEnd, 40.0f);
}

TEST_F(RenderStates, LegacySwitchesWriteTheirStates)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything; each
        // carries its arguments as constants.
        void (*set)();
        int32_t id;
        uint32_t value;
    };
    const Case cases[] = {
        {"culling on", [] { Graphics_SetCulling(true); }, 8, 2},
        {"culling off", [] { Graphics_SetCulling(false); }, 8, 0},
        {"flat shading", [] { Graphics_SetShading(false); }, 3, 1},
        {"smooth shading", [] { Graphics_SetShading(true); }, 3, 2},
        {"blend source", [] { Graphics_SetBlendMode(2, 1); }, 6, 2},
        {"blend alpha source follows", [] { Graphics_SetBlendMode(2, 1); }, 34, 2},
        {"blend alpha destination follows", [] { Graphics_SetBlendMode(2, 1); }, 35, 1},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, so a value left by the previous one can't make it
        // pass.
        Graphics_ResetRenderStates();
        c.set();
        EXPECT_EQ(Graphics_GetRenderState(c.id), c.value) << c.what;
    }
}

TEST_F(RenderStates, TextureRepeatAndInterpolationCoverEverySampler)
{
    Graphics_SetTextureRepeat(true);
    Graphics_SetTextureInterpolation(false);
    for (int s = 0; s < 8; ++s) {
        // The address states run opposite to the argument: repeat on stores 0 and repeat off
        // stores 1, in states 2 and 3 alike.
        EXPECT_EQ(Graphics_GetSamplerState(s, 2), 0u);
        EXPECT_EQ(Graphics_GetSamplerState(s, 3), 0u);
        EXPECT_EQ(Graphics_GetSamplerState(s, 0), 0u);
        EXPECT_EQ(Graphics_GetSamplerState(s, 1), 0u);
        EXPECT_TRUE(g_RenderStates.Graphics_TextureRepeat[s]);
        EXPECT_FALSE(g_RenderStates.Graphics_TextureInterpolation[s]);
    }
    Graphics_SetTextureRepeat(false);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(Graphics_GetSamplerState(s, 2), 1u);
        EXPECT_EQ(Graphics_GetSamplerState(s, 3), 1u);
    }
    // One stage only; stages outside 0-7 are ignored.
    Graphics_SetTextureRepeatExt(5, true);
    Graphics_SetTextureRepeatExt(8, true);
    // Only stage 5 went back to 0. Stage 8 would be index 8 * 10 + 2 = 82, past the 80 sampler
    // flags, so it must be dropped without changing a neighbour.
    for (int s = 0; s < 8; ++s) EXPECT_EQ(Graphics_GetSamplerState(s, 2), s == 5 ? 0u : 1u) << s;
}

TEST(RenderStateKeys, TablesGiveTheBuiltinsTheirKeys)
{
    const std::string render[18] = {"blendenable", "ztestenable", "zfunc", "zwriteenable", "fogenable",
                                    "fogcolor", "fogstart", "fogend", "cullmode", "srcblend",
                                    "destblend", "srcblendalpha", "destblendalpha", "sepalphaenable",
                                    "colorwriteenable", "alphatestenable", "alphatestref", "alphatestfunc"};
    // The position in the table is not the state id: zfunc is third but has id 9. Both orders are
    // pinned, so moving an entry fails the test even if its key and id still match.
    const int32_t renderIds[18] = {12, 1, 9, 4, 13, 15, 17, 18, 8, 6, 7, 34, 35, 33, 24, 5, 10, 11};
    for (int i = 0; i < 18; ++i) {
        // With a std::string on one side this compares the text and not addresses.
        EXPECT_EQ(Graphics_RenderStateKeys[i].key, render[i]);
        EXPECT_EQ(Graphics_RenderStateKeys[i].id, renderIds[i]);
        // Positions 6 and 7 are fogstart and fogend, the two render entries marked as floats.
        EXPECT_EQ(Graphics_RenderStateKeys[i].isFloat, i == 6 || i == 7) << render[i];
    }
    const std::string sampler[10] = {"magfilter", "minfilter", "mipfilter", "addressu", "addressv",
                                     "mipmip",    "maxmip",    "mipbias",   "maxaniso", "mipenable"};
    const int32_t samplerIds[10] = {0, 1, 4, 2, 3, 5, 6, 7, 8, 9};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Graphics_SamplerStateKeys[i].key, sampler[i]);
        EXPECT_EQ(Graphics_SamplerStateKeys[i].id, samplerIds[i]);
        // Positions 5 to 7 are mipmip, maxmip and mipbias; maxaniso is an integer, in line with
        // the flushed value 16 checked in the first test.
        EXPECT_EQ(Graphics_SamplerStateKeys[i].isFloat, i >= 5 && i <= 7) << sampler[i];
    }
}

} // namespace

} // namespace render_states_test
