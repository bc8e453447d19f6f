// The runner's one reset returns every state it covers to that of a fresh
// process, and frees what that state owned (the leak checker sees the rest).

#include "runner/core/runner_reset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "platform/shell/blocking_message.h"
#include "runner/core/events.h"
#include "runner/core/game_header.h"
#include "runner/core/game_options.h"
#include "runner/core/object_base.h"
#include "runner/core/score_state.h"
#include "runner/foundation/big_number.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/interpreter/builtin_variables.h"

namespace {

// Checks that a reset brings the runner's global state back to its starting values and lets go of
// what that state owned. The first test resets the score state alone and follows the count of live
// texts. The second resets everything once to get a baseline, dirties one subsystem after another,
// resets again and compares. Both work on process-wide globals, so the baseline must be taken
// before anything is dirtied.
TEST(RunnerReset, ScoreStateReleasesItsCaptions)
{
    const int64_t before = RefString_LiveTexts();
    Run_InitState();
    Run_ScoreState.score = 12;
    Run_ScoreState.lives = 3;
    // Run_InitState makes one text for each of the three captions: score, lives and health.
    EXPECT_EQ(RefString_LiveTexts(), before + 3);

    Run_ScoreState.Reset();
    EXPECT_EQ(RefString_LiveTexts(), before);
    EXPECT_EQ(Run_ScoreState.captionScore, nullptr);
    EXPECT_EQ(Run_ScoreState.captionLives, nullptr);
    EXPECT_EQ(Run_ScoreState.captionHealth, nullptr);
    EXPECT_EQ(Run_ScoreState.score, 0);
    // Lives start at -1, not 0, so zeroing the whole struct would not pass.
    EXPECT_EQ(Run_ScoreState.lives, -1);
    // A second release of the same captions would take the count below its starting value.
    Run_ScoreState.Reset();  // nothing left to release
    EXPECT_EQ(RefString_LiveTexts(), before);
}

TEST(RunnerReset, EveryCoveredStateStartsOver)
{
    // Earlier tests in the process may have left state behind, so the random state is copied only
    // after a reset.
    Runner_ResetAll();
    uint32_t fresh[16];
    std::copy(std::begin(Random_State), std::end(Random_State), fresh);

    // Leave something behind in each subsystem, as a game or a test would.
    Random_Next();
    Random_Mask = kRandomMaskOld;
    Event_CurrentObject = 3;
    Event_Depth = 2;
    g_GameHeader.newFormat = true;
    g_Options.collisionIndex = true;
    ErrorAbortFlag = true;
    MemoryManager::PoolsEnabled = true;
    UWP_ShowBlockingMessage("left over");
    Run_InitState();
    g_GCPassNumber = 9;
    // The test never frees this object. It becomes g_pGlobal below, and the reset has to release
    // it.
    ZVObjectBase* kept = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    kept->GetVarSlot(1);
    ZVObjectBase::Free(ZVObjectBase::Allocate(2, VALUE_UNSET, true));  // onto the free list
    g_pGlobal = kept;
    // Only one block of this class fits in the pool, so the second comes from elsewhere. Freeing
    // both leaves the reset blocks of each origin to deal with.
    BigNum* first = BigNum_Alloc(kBigNumMaxPooledClass);
    BigNum* second = BigNum_Alloc(kBigNumMaxPooledClass);
    EXPECT_FALSE(BigNum_IsPoolBlock(second)) << "the pool has room for one of the largest class";
    BigNum_Free(first);
    BigNum_Free(second);
    // Multiplying by a power of five fills the cache that BigNum_CachedPow5 is checked for after
    // the reset.
    BigNum_Free(BigNum_MulPow5(BigNum_Alloc(1), 64));
    g_GlobalVariables.roomCaption = RefString::FromText("caption");
    g_GlobalVariables.cells[GLOBAL_CELL_VIEW_OBJECT][3] = 7;
    g_GlobalVariables.workingDirectorySet = true;
    g_ArrayIndexError = ArrayIndexErrorRecord{true, 1, 2, 3, 4};

    Runner_ResetAll();
    EXPECT_TRUE(std::equal(std::begin(fresh), std::end(fresh), Random_State));
    EXPECT_EQ(Random_Index, 0u);
    EXPECT_EQ(Random_Mask, kRandomMask);
    EXPECT_EQ(Event_CurrentObject, -1);
    EXPECT_EQ(Event_Depth, 0);
    EXPECT_FALSE(g_GameHeader.newFormat);
    EXPECT_FALSE(g_Options.collisionIndex);
    EXPECT_FALSE(ErrorAbortFlag);
    EXPECT_FALSE(MemoryManager::PoolsEnabled);
    EXPECT_TRUE(Shell_BlockingMessages().empty());
    EXPECT_EQ(Run_ScoreState.captionScore, nullptr);
    EXPECT_EQ(GC_RegisteredCount(), 0);
    EXPECT_EQ(g_ObjectTable.capacity, 0);
    EXPECT_EQ(g_GCPassNumber, 0);
    EXPECT_EQ(g_pGlobal, nullptr);
    EXPECT_EQ(BigNum_CachedPow5(), nullptr);
    EXPECT_EQ(BigNum_FreeListHead(kBigNumMaxPooledClass), nullptr);
    EXPECT_EQ(RefString_LiveTexts(), 0) << "every text the covered state held is released";
    EXPECT_EQ(g_GlobalVariables.roomCaption, nullptr);
    EXPECT_EQ(g_GlobalVariables.cells[GLOBAL_CELL_VIEW_OBJECT][3], -1);
    EXPECT_FALSE(g_GlobalVariables.workingDirectorySet);
    // A variable read after an out-of-range index must not be reported
    // as that index's fault.
    EXPECT_FALSE(g_ArrayIndexError.outOfRange);
    // With room for just one such block, getting a pool block here shows that the reset gave back
    // the space the first one used.
    BigNum* again = BigNum_Alloc(kBigNumMaxPooledClass);
    EXPECT_TRUE(BigNum_IsPoolBlock(again)) << "the pool is empty again";
    BigNum_Free(again);
}

} // namespace
