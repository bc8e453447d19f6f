// The runner's one reset returns every state it covers to that of a fresh
// process, and frees what that state owned (the leak checker sees the rest).

#include "runner/builtins/game/global_variables.h"
#include "runner/run/runner_reset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "platform/shell/blocking_message.h"
#include "platform/threads/performance_clock.h"
#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/gamefile/game_options.h"
#include "runner/objects/object_base.h"
#include "runner/session/saved_game.h"
#include "runner/world/score_state.h"
#include "runner/graphics/primitives.h"
#include "runner/foundation/big_number.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/random.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/foundation/timing.h"
#include "runner/graphics/debug_overlay.h"
#include "runner/input/io_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/numeric_compare.h"
#include "runner/interpreter/variables.h"
#include "runner/interpreter/vm.h"
#include "runner/world/motion_planning.h"

namespace runner_reset_test {

namespace {

// Dirties the runner's global state, resets it and compares it with the values of a fresh start.
// The first test covers the score state's own Reset, and the other two cover Runner_ResetAll.
// Besides values, they check that owned memory goes back, through the live text count, the
// registered objects and the big number pool. All of this state is global, so a value added to a
// test here needs both a line that changes it and a check after the reset.
TEST(RunnerReset, ScoreStateReleasesItsCaptions)
{
    // Taking the count first keeps texts that are already alive out of the comparison.
    const int64_t before = RefString_LiveTexts();
    Run_InitState();
    Run_ScoreState.score = 12;
    Run_ScoreState.lives = 3;
    // Run_InitState makes one text for each of the score, lives and health captions.
    EXPECT_EQ(RefString_LiveTexts(), before + 3);

    Run_ScoreState.Reset();
    EXPECT_EQ(RefString_LiveTexts(), before);
    EXPECT_EQ(Run_ScoreState.captionScore, nullptr);
    EXPECT_EQ(Run_ScoreState.captionLives, nullptr);
    EXPECT_EQ(Run_ScoreState.captionHealth, nullptr);
    EXPECT_EQ(Run_ScoreState.score, 0);
    // Lives start at -1, not 0, so zeroing the whole state would be wrong.
    EXPECT_EQ(Run_ScoreState.lives, -1);
    Run_ScoreState.Reset();  // nothing left to release
    EXPECT_EQ(RefString_LiveTexts(), before);
}

TEST(RunnerReset, EveryCoveredStateStartsOver)
{
    // Earlier tests may have left state behind, so this reset sets the starting point; the random
    // state copied next is what the second reset must reproduce.
    Runner_ResetAll();
    uint32_t fresh[16];
    std::copy(std::begin(Random_State), std::end(Random_State), fresh);

    // Leave something behind in each subsystem, as a game or a test would.
    Random_Next();
    // The values from here on differ from those checked after the reset; an equal one would pass
    // even if the reset missed it.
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
    ZVObjectBase* kept = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    // Asking for a variable slot gives the object storage of its own, which the reset has to free
    // along with the object.
    kept->GetVarSlot(1);
    ZVObjectBase::Free(ZVObjectBase::Allocate(2, VALUE_UNSET, true));  // onto the free list
    // The global object is still in use at the reset, while the one freed above waits on a free
    // list, so both kinds of leftover are covered.
    g_pGlobal = kept;
    // The pool fits one block of this class, so the first takes it and the second comes from
    // outside. Freeing both leaves entries on the free list that the reset must drop.
    BigNum* first = BigNum_Alloc(kBigNumMaxPooledClass);
    BigNum* second = BigNum_Alloc(kBigNumMaxPooledClass);
    EXPECT_FALSE(BigNum_IsPoolBlock(second)) << "the pool has room for one of the largest class";
    BigNum_Free(first);
    BigNum_Free(second);
    // Multiplying by a power of five fills the cache that BigNum_CachedPow5 reports, which must be
    // empty afterwards.
    BigNum_Free(BigNum_MulPow5(BigNum_Alloc(1), 64));
    g_GlobalVariables.roomCaption = RefString::FromText("caption");
    g_GlobalVariables.cells[GLOBAL_CELL_VIEW_OBJECT][3] = 7;
    g_GlobalVariables.workingDirectory = "/games/";
    g_ArrayIndexError = ArrayIndexErrorRecord{true, 1, 2, 3, 4};

    Runner_ResetAll();
    // Random_Next above advanced the generator, so equality needs the state array and the index
    // restored together.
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
    // This is an absolute zero, not a difference from a starting count, so a text still held
    // anywhere in the process fails it.
    EXPECT_EQ(RefString_LiveTexts(), 0) << "every text the covered state held is released";
    EXPECT_EQ(g_GlobalVariables.roomCaption, nullptr);
    EXPECT_EQ(g_GlobalVariables.cells[GLOBAL_CELL_VIEW_OBJECT][3], -1);
    EXPECT_EQ(g_GlobalVariables.workingDirectory, "");
    // A variable read after an out-of-range index must not be reported
    // as that index's fault.
    EXPECT_FALSE(g_ArrayIndexError.outOfRange);
    // The free list is empty here, so a pool block can come only from the pool itself, which shows
    // that the space the first block took was given back.
    BigNum* again = BigNum_Alloc(kBigNumMaxPooledClass);
    EXPECT_TRUE(BigNum_IsPoolBlock(again)) << "the pool is empty again";
    BigNum_Free(again);
}

// Values a game sets, and the input and installed services a test sets, that
// no other reset restores: the one reset starts each over.
TEST(RunnerReset, ValuesAGameSetsStartOver)
{
    // A clock whose counter stays at 0. The comma expressions store the value first and then
    // return true for success.
    struct StoppedClock final : PerformanceClock {
        bool QueryFrequency(int64_t* out) override { return *out = 1, true; }
        bool QueryCounter(int64_t* out) override { return *out = 0, true; }
        void WaitTimeout(uint32_t) override {}
    } stopped;

    NumericCompareEpsilon = 0.25;
    g_fTrace = true;
    g_VMBadRefsIgnore = true;
    MP_PotentialMaxRot = 90.0f;
    MP_PotentialRotStep = 45.0f;
    MP_PotentialAhead = 9.0f;
    MP_PotentialOnSpot = false;
    // 0x12 has bits 1 and 4 set, and the value expected after the reset is 2, so bit 1 stays and
    // bit 4 goes.
    DebugOverlay_Flags = 0x12;
    g_GraphicsDraw.Draw_DefaultColour = 0x123456;
    LoadGame_FormatRead = 852;
    LoadGame_QueuedBuffer = 3;
    FrameClock.speed = 60.0;
    FrameClock.gameTime = 5;
    g_InputState.keyHeld[65] = 1;
    g_InputState.keyboard_lastkey = 65;
    g_InputState.mouse_button[0] = 1;
    IO_SetKeyboardString("typed");
    // The installed clock is a local object, so the reset must drop it before this test returns,
    // or the service would refer to a dead object.
    PerformanceClock_InstallService(&stopped);

    Runner_ResetAll();
    EXPECT_EQ(NumericCompareEpsilon, 1e-10);
    EXPECT_FALSE(g_fTrace);
    EXPECT_FALSE(g_VMBadRefsIgnore);
    EXPECT_EQ(MP_PotentialMaxRot, 30.0f);
    EXPECT_EQ(MP_PotentialRotStep, 10.0f);
    EXPECT_EQ(MP_PotentialAhead, 3.0f);
    EXPECT_TRUE(MP_PotentialOnSpot);
    // As at program start, before the command line is parsed.
    EXPECT_EQ(DebugOverlay_Flags, 2u);
    EXPECT_EQ(g_GraphicsDraw.Draw_DefaultColour, 0u);
    EXPECT_EQ(LoadGame_FormatRead, 0);
    // The fresh value is -1 here, while the format read beside it goes back to 0.
    EXPECT_EQ(LoadGame_QueuedBuffer, -1);
    EXPECT_EQ(FrameClock.speed, 0.0);
    EXPECT_EQ(FrameClock.gameTime, 0);
    EXPECT_EQ(g_InputState.keyHeld[65], 0);
    EXPECT_EQ(g_InputState.keyboard_lastkey, 0);
    EXPECT_EQ(g_InputState.mouse_button[0], 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    // Comparing addresses shows that another service is in place, whatever time it reports.
    EXPECT_NE(&PerformanceClock_Service(), &stopped);
}

} // namespace

} // namespace runner_reset_test
