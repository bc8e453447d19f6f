// Saved games of format 851: a round trip through a buffer and a file, the
// pending room change, refused and damaged saves that change nothing, and the
// instance-variable mismatch warning.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/core/game_header.h"
#include "runner/core/instance.h"
#include "runner/core/instance_list.h"
#include "runner/core/saved_game.h"
#include "runner/core/saved_game_rooms.h"
#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/interpreter/builtin_variables.h"
#include "runner/interpreter/variable_names.h"
#include "runner/interpreter/variables.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/object_table.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace {

// Saves a small game state, changes it, loads it back and checks what returned and what stayed.
// SetUp builds two globals, one instance variable, two objects and the instances a and b in room
// 1. Save writes the state to a fresh buffer and rewinds it; Load queues that buffer and applies
// it at once. The state lives in process-wide globals, so TearDown has to undo every table that
// SetUp filled. Tests change values between saving and loading, so that a restored value can be
// told from one that was never touched.
class SavedGames : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        g_GameHeader = GameHeaderState{};
        g_GameHeader.version15 = true;
        g_GameHeader.gameId = 4242;
        Variable_InitBuiltIns();
        Variable_InitGlobalDeclared();
        // Two global names match the two slots of g_pGlobal below, and the single instance name is
        // "hp". The mismatch tests depend on these counts.
        Variable_InitNameTables(2, 1);
        Variable_RegisterName("hp", -1, 0);
        g_pGlobal = ZVObjectBase::Allocate(2, VALUE_UNSET, false);
        Object_InitTable();
        AddTestObject("obj_a");
        AddTestObject("obj_b");
        g_SaveRunValues = SaveRunValues{};
        g_SaveRunValues.currentRoom = 1;
        g_SavedRoomStates.clear();
        // The table is left too short for current room 1, so an entry for that room after a load
        // must come from the save.
        g_SavedRoomStates.resize(1);  // room 0: never entered
        g_LastInstanceId = 100000;
        a = Make(10, 20, 0);
        b = Make(30, 40, 1);
    }
    void TearDown() override
    {
        // The queue refers to a buffer by index, so it is emptied while the buffers still exist.
        LoadGame_ClearQueue();
        Buffer_FreeAll();
        Instance_DeleteAll();
        while (g_RoomActiveList.m_pFirst != nullptr) delete g_RoomActiveList.m_pFirst;
        g_SavedRoomStates.clear();
        ObjectHash_Clear();
        // Freed only after the instances are gone, and then cleared so that the next test does not
        // find a dangling pointer.
        ZVObjectBase::Free(g_pGlobal);
        g_pGlobal = nullptr;
        Variable_InitNameTables(0, 0);
        Variable_FreeBuiltIns();
        BytecodeTest::TearDown();
    }

    // Enters the instance in both places the tests use: the id table for Instance_FindById and the
    // room's active list for InstanceCount.
    static CInstance* Make(float x, float y, int32_t object)
    {
        auto* instance = new CInstance(x, y, Instance_TakeNewId(), object, true);
        Instance_AddId(instance->m_ID, instance);
        g_RoomActiveList.InsertSorted(instance);
        return instance;
    }
    // Takes over the caller's value: it is assigned to the slot and then released here, so the
    // caller must not release it again.
    static void SetGlobal(int32_t slot, RValue value)
    {
        RValue_Assign(Variable_Slot(g_pGlobal, slot), &value);
        RValue_Release(&value);
    }
    static std::string Global(int32_t slot) { return ValueText(*Variable_Slot(g_pGlobal, slot)); }
    // Goes through the builtin's own setter, as an assignment in game code would. The name must be
    // a registered one, because the index found is used directly. The value is released here, as
    // in SetGlobal.
    static void SetBuiltin(const char* name, RValue value)
    {
        g_BuiltinVariables[Variable_BuiltinFind(name)].setter(g_pGlobal, ARRAY_INDEX_NONE, &value);
        RValue_Release(&value);
    }
    static std::string Builtin(const char* name)
    {
        RValue value = RValue_Unset();
        g_BuiltinVariables[Variable_BuiltinFind(name)].getter(g_pGlobal, ARRAY_INDEX_NONE, &value);
        // The text is copied out before the value that may hold it is released.
        std::string text = ValueText(value);
        RValue_Release(&value);
        return text;
    }
    static int32_t NewBuffer()
    {
        const int32_t index = Buffer_AllocIndex();
        Buffer_SetSlot(index, new Buffer_Standard(64, eBuffer_Grow, 1));
        return index;
    }
    // Saves into a new buffer and rewinds it for loading.
    static int32_t Save()
    {
        const int32_t index = NewBuffer();
        EXPECT_TRUE(SaveGame_ToBuffer(index));
        // Writing leaves the position at the end of the data, and loading reads from the current
        // position.
        Buffer_Get(index)->m_Position = 0;
        return index;
    }
    // Returns whether the save was applied. Queueing is expected to succeed, so a false result
    // means that the contents were refused.
    static bool Load(int32_t index)
    {
        EXPECT_TRUE(LoadGame_QueueBuffer(index));
        return LoadGame_ApplyQueued();
    }
    static int InstanceCount()
    {
        int n = 0;
        for (CInstance* i = g_RoomActiveList.m_pFirst; i != nullptr; i = i->m_pNext) ++n;
        return n;
    }

    CInstance* a = nullptr;
    CInstance* b = nullptr;
};

TEST_F(SavedGames, RoundTripRestoresInstancesVariablesRoomsAndThePendingChange)
{
    SetGlobal(0, RValue_Real(12.5));
    RValue nested = RValue_Unset();
    RValue element = StringValue("deep");
    // An index packs row and column as row * 32000 + column: 32001 = 1 * 32000 + 1. The array
    // therefore needs two rows, which is checked after loading.
    Array_SetElement(&nested, &element, 32001);  // [1][1]
    RValue_Release(&element);
    // SetGlobal releases nested, so there is no release here.
    SetGlobal(1, nested);
    g_GlobalDeclared[1] = 1;
    SetBuiltin("score", RValue_Real(750));
    SetBuiltin("caption_lives", StringValue("Ships: "));
    a->m_Alarms[4] = 9;
    a->m_bPersistent = true;
    b->m_bDeactivated = true;
    RValue hp = StringValue("full");
    // Variable id 100000 is "hp", the instance variable registered in slot 0 by SetUp.
    Variable_SetValue_Direct(a, 100000, ARRAY_INDEX_NONE, &hp);
    RValue_Release(&hp);
    g_SaveRunValues.stepCount = 77;
    GameStateCode = 0;  // a change to room 0 is pending
    // The ids are kept because the instances are looked up afresh after the load, not reached
    // through a and b.
    const int32_t aId = a->m_ID, bId = b->m_ID;

    const int32_t index = Save();
    // Everything changes after the save.
    GameStateCode = -1;
    SetGlobal(0, RValue_Real(0));
    SetGlobal(1, RValue_Real(0));
    g_GlobalDeclared[1] = 0;
    SetBuiltin("score", RValue_Real(1));
    // A third instance, which also moves the id counter on. The load must bring the count back to
    // 2 and the counter back to b's id.
    Make(0, 0, 0);
    g_SaveRunValues = SaveRunValues{};
    // With the table emptied, both its size and its null entry for room 0 have to come from the
    // save.
    g_SavedRoomStates.clear();

    ASSERT_TRUE(Load(index));
    EXPECT_EQ(LoadGame_FormatRead, 851);
    EXPECT_EQ(GameStateCode, 0) << "the pending room change comes back";
    EXPECT_EQ(g_SaveRunValues.currentRoom, 1);
    EXPECT_EQ(g_SaveRunValues.stepCount, 77);
    EXPECT_EQ(Global(0), "12.50");
    const RValue* restored = Variable_Slot(g_pGlobal, 1);
    ASSERT_EQ(RValue_Kind(restored), VALUE_ARRAY);
    ASSERT_EQ(restored->pArray->m_rowCount, 2);
    EXPECT_EQ(ValueText(restored->pArray->m_rows[1].m_values[1]), "deep");
    EXPECT_EQ(g_GlobalDeclared[1], 1);
    EXPECT_EQ(Builtin("score"), "750");
    EXPECT_EQ(Builtin("caption_lives"), "Ships: ");
    // Room 0 was never entered and stays null. Room 1 gets an entry because it was the current
    // room when saving.
    ASSERT_EQ(g_SavedRoomStates.size(), 2u);
    EXPECT_EQ(g_SavedRoomStates[0], nullptr);
    ASSERT_NE(g_SavedRoomStates[1], nullptr);
    EXPECT_EQ(g_SavedRoomStates[1]->fields[3].number, 30) << "the room's speed";

    EXPECT_EQ(InstanceCount(), 2) << "the instance made after the save is gone";
    CInstance* ra = Instance_FindById(aId);
    CInstance* rb = Instance_FindById(bId);
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    EXPECT_FLOAT_EQ(ra->m_X, 10);
    EXPECT_FLOAT_EQ(rb->m_Y, 40);
    EXPECT_EQ(ra->m_Alarms[4], 9);
    EXPECT_TRUE(ra->m_bPersistent);
    EXPECT_TRUE(rb->m_bDeactivated);
    EXPECT_EQ(rb->m_ObjectIndex, 1);
    RValue read = RValue_Unset();
    Variable_GetValue_Direct(ra, 100000, ARRAY_INDEX_NONE, &read);
    EXPECT_EQ(ValueText(read), "full");
    RValue_Release(&read);
    EXPECT_EQ(g_LastInstanceId, bId);
}

TEST_F(SavedGames, StringsWithoutTextAndTheCodeFourTextReadBackWithoutText)
{
    RValue none{};
    none.kind = VALUE_STRING;
    none.pRefString = nullptr;
    SetGlobal(0, none);
    // A text holding just the character with code 4 reads back like a string that has no text at
    // all.
    SetGlobal(1, StringValue("\x04"));
    ASSERT_TRUE(Load(Save()));
    for (int32_t slot : {0, 1}) {
        const RValue* value = Variable_Slot(g_pGlobal, slot);
        EXPECT_EQ(RValue_Kind(value), VALUE_STRING);
        EXPECT_EQ(value->pRefString, nullptr);
    }
}

TEST_F(SavedGames, AnotherFormatNumberChangesNothing)
{
    SetGlobal(0, RValue_Real(3));
    const int32_t index = NewBuffer();
    IBuffer* buffer = Buffer_Get(index);
    ASSERT_TRUE(SaveGame_ToBuffer(index));
    buffer->m_Position = 0;
    RValue other = RValue_Real(852);
    // The format number is the first 4 bytes of a save, so writing at position 0 replaces 851 with
    // 852 and leaves the rest intact.
    buffer->Write(eBuffer_S32, &other);
    buffer->m_Position = 0;
    SetGlobal(0, RValue_Real(4));
    EXPECT_FALSE(Load(index));
    // The number read is recorded even when the save is refused.
    EXPECT_EQ(LoadGame_FormatRead, 852);
    EXPECT_EQ(Global(0), "4");
    EXPECT_EQ(InstanceCount(), 2);
    // A refused save also leaves the queue, so that a later load is not blocked by it.
    EXPECT_EQ(LoadGame_QueuedBuffer, -1);
}

TEST_F(SavedGames, DamagedOrTruncatedSavesAreRefusedWhole)
{
    SetGlobal(0, RValue_Real(3));
    const int32_t index = Save();
    IBuffer* buffer = Buffer_Get(index);
    const int32_t whole = buffer->m_UsedSize;
    SetGlobal(0, RValue_Real(4));
    // Set after saving, so an instance rebuilt from the save would show a different alarm.
    a->m_Alarms[0] = 5;
    // Cut inside the header, the globals, the rooms' fields, the instances
    // and the virtual buttons.
    for (int32_t cut : {10, 90, whole / 2, whole - 20, whole - 1}) {
        SCOPED_TRACE(cut);
        // Only the used size shrinks. The bytes beyond it stay in memory, which lets the whole
        // save be loaded at the end.
        buffer->m_UsedSize = cut;
        // The previous attempt moved the read position, so each one starts again from 0.
        buffer->m_Position = 0;
        EXPECT_FALSE(Load(index));
        EXPECT_TRUE(console.Text().find("ERROR: game_load failed") != std::string::npos);
        EXPECT_EQ(Global(0), "4");
        EXPECT_EQ(InstanceCount(), 2);
        EXPECT_EQ(a->m_Alarms[0], 5);
    }
    // The same bytes, whole, still load.
    buffer->m_UsedSize = whole;
    buffer->m_Position = 0;
    ASSERT_TRUE(Load(index));
}

TEST_F(SavedGames, ChangedInstanceVariableCountLoadsWithTheWarning)
{
    const int32_t index = Save();
    // A second instance name now exists where the save was made with one. Unlike a different
    // global count, this gives a warning and the load goes on.
    Variable_FindOrAddSlot(a, "mana");
    ASSERT_EQ(Variable_InstanceNameCount(), 2);
    ASSERT_TRUE(Load(index));
    EXPECT_TRUE(Reported("WARNING! game_load variable mismatch - unpredictable results!\n"));
    EXPECT_EQ(InstanceCount(), 2);
}

TEST_F(SavedGames, ADifferentGlobalCountIsFatal)
{
    const int32_t index = Save();
    ZVObjectBase::Free(g_pGlobal);
    // Three slots against the two in the save. TearDown frees this replacement through g_pGlobal.
    g_pGlobal = ZVObjectBase::Allocate(3, VALUE_UNSET, false);
    EXPECT_FALSE(Load(index));
    EXPECT_TRUE(Reported("Save game format has changed"));
    EXPECT_EQ(InstanceCount(), 2) << "nothing was applied";
}

TEST_F(SavedGames, FilesInTheSaveArea)
{
    StorageSandbox sandbox;
    SetGlobal(0, RValue_Real(8));
    SaveGame_ToFile("slot1.sav");
    ASSERT_TRUE(LoadSave_SaveFileExists("slot1.sav"));
    // The global-declaration flags take 4 bytes each.
    EXPECT_GT(std::filesystem::file_size(LoadSave_SavePath("slot1.sav")), 40000u);
    SetGlobal(0, RValue_Real(9));

    LoadGame_FromFile("slot1.sav");
    EXPECT_GE(LoadGame_FileBuffer, 0);
    // One load can wait at a time. The second request is ignored and the first stays queued, as
    // does the buffer request below.
    LoadGame_FromFile("slot1.sav");
    EXPECT_TRUE(Reported("WARNING: Load game being ignored due to load game already queued\n"));
    EXPECT_FALSE(LoadGame_QueueBuffer(NewBuffer()));
    ASSERT_TRUE(LoadGame_ApplyQueued());
    EXPECT_EQ(Global(0), "8");
    // Once applied, the buffer that held the file's contents is no longer recorded.
    EXPECT_EQ(LoadGame_FileBuffer, -1);

    LoadGame_FromFile("missing.sav");
    EXPECT_TRUE(Reported("WARNING: Game load failed, "));
    // A file that could not be read must leave nothing queued, or the next request would be turned
    // away.
    EXPECT_EQ(LoadGame_QueuedBuffer, -1);
    LoadGame_FromFile(nullptr);
    EXPECT_TRUE(Reported("WARNING: Game load failed, null filename passed\n"));
    EXPECT_FALSE(LoadGame_QueueBuffer(99));
    EXPECT_TRUE(Reported("WARNING: No buffer available for 99\n"));
}

} // namespace
