// Saved games of format 851 in a game made by the builder, loaded by the real
// loader and played by the run loop; saves and loads go through the game
// builtins. A load returns to the saved room with its instances and the kept
// room states, replaces the run values without their setters, and refuses
// damaged or hostile saves whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/builtins/game/game_builtins.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/session/room_states.h"
#include "runner/gamefile/run_state.h"
#include "runner/session/saved_game.h"
#include "runner/world/score_state.h"
#include "runner/data/buffer.h"
#include "runner/data/load_save.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/world/cameras.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/objects/variable_names.h"
#include "runner/interpreter/variables.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/code_log.h"
#include "tests/support/game_file.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace saved_game_test {

namespace {

using code_log::Action;
using code_log::g_actions;
using code_log::g_log;
using code_log::Handler;

// Builds a three-room game in memory, binds its code to a logging handler and drives saves and
// loads through the builtins. A typical test starts play, saves into a buffer, changes the live
// values, loads and checks which values came back. A load is only queued by its builtin and takes
// effect in the next frame, so Load runs one. The tests of damaged saves take the saved bytes,
// overwrite or cut them at an offset found by searching for a known value, and check that the
// running game kept its state. Start has to run before a test touches rooms, instances or
// variables.
constexpr int32_t kFirst = 100001;   // in r0, a persistent room
constexpr int32_t kSecond = 100002;  // in r1, at (123, 456)
// Event numbers under EVENT_OTHER. SetUp ties each to code of its own, so the log shows whether a
// load has fired it.
constexpr int kNoMoreLives = 6, kNoMoreHealth = 9;

// Holds the game under construction and the records that its code is bound to. SetUp only
// describes the game; Start loads it and begins play, and the helpers work on the global run state
// from then on.
class SavedGames : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        // The actions and the log are shared by all tests, so what an earlier test left has to go
        // first.
        g_actions.clear();
        g_log.clear();
        Variable_InitBuiltIns();
        Run_InitState();
        Code_Function_FreeAll();
        InitGameFunctions();

        auto code = [this](const std::string& name) {
            gamedata::CodeEntry e;
            e.name = name;
            // The code does nothing but exit. What an event does in a test comes from the handler
            // that Start binds and from g_actions.
            e.words = {bc::Op(OP_EXIT, VT_INT)};
            return b.AddCode(e);
        };
        gamedata::ObjectInfo o;
        o.name = "o";
        o.events = {{EVENT_CREATE, 0, code("create")},
                    {EVENT_OTHER, kNoMoreLives, code("nolives")},
                    {EVENT_OTHER, kNoMoreHealth, code("nohealth")}};
        const int obj = b.AddObject(o);
        // Code that no event runs: it declares the instance variable "keep"
        // and the global "gv", as a game's code does.
        b.AddCode(gamedata::AssembleCode("declare", "push.i.e 1\npop.v.i self.keep\npush.i.e 1\n"
                                                    "pop.v.i global.gv\nexit.i\n"));
        b.Header().roomOrder = {0, 1, 2};
        // Only r0 is persistent, so leaving it keeps its state together with kFirst. r1 is 800 by
        // 600, unlike the others, which lets a test tell it apart by size, and r2 has no
        // instances.
        b.AddRoom(gamedata::RoomInfo{"r0", "", 640, 480, 1000, true, 0, true, -1, {{10, 20, obj, kFirst}}});
        b.AddRoom(gamedata::RoomInfo{"r1", "", 800, 600, 1000, false, 0, true, -1, {{123, 456, obj, kSecond}}});
        b.AddRoom(gamedata::RoomInfo{"r2", "", 640, 480, 1000, false, 0, true, -1, {}});
        // The highest instance id that the rooms use, so the header agrees with them.
        b.Header().lastInstanceId = kSecond;
    }

    // Loads the game, binds every code object to the handler and starts play
    // in r0.
    void Start()
    {
        ASSERT_TRUE(LoadGame(b));
        Variable_InitGlobalDeclared();  // as start-up does after the load
        for (int32_t i = 0; i < g_CodeTableCount; ++i) {
            CCode* code = g_ppCodeTable[i];
            if (code == nullptr) continue;
            // The code table stores a bare pointer to each record. Holding the records through
            // unique_ptr keeps their addresses fixed while the vector grows.
            records.push_back(std::make_unique<CompiledFunctionRecord>(CompiledFunctionRecord{code->i_pName, &Handler}));
            code->i_pFunc = records.back().get();
        }
        Run_Start();
        ASSERT_EQ(CurrentRoomIndex, 0);
    }
    void GoTo(int32_t room)
    {
        // A room index in the state code asks for a change to that room, and the frame then
        // carries it out.
        GameStateCode = room;
        Run_Frame();
        ASSERT_EQ(CurrentRoomIndex, room);
    }

    // Calls a builtin by its script name. It takes over the arguments and releases them after the
    // call, while the result belongs to the caller, who has to release it.
    static RValue CallBuiltin(const char* name, std::vector<RValue> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        RValue result = RValue_Unset();
        Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& arg : args) RValue_Release(&arg);
        return result;
    }
    // The 64 bytes are only a start; the buffer grows as a save is written into it.
    static int32_t NewBuffer()
    {
        const int32_t index = Buffer_AllocIndex();
        Buffer_SetSlot(index, new Buffer_Standard(64, eBuffer_Grow, 1));
        return index;
    }
    // game_save_buffer into a new buffer, which is then rewound (the script
    // seeks to the start before it loads).
    static int32_t Save()
    {
        const int32_t index = NewBuffer();
        RValue none = CallBuiltin("game_save_buffer", {RValue_Real(index)});
        RValue_Release(&none);
        Buffer_Get(index)->m_Position = 0;
        return index;
    }
    // Copies by used size, not by position, because Save() has already rewound the buffer to 0.
    static std::vector<uint8_t> Bytes(int32_t index)
    {
        IBuffer* buffer = Buffer_Get(index);
        return std::vector<uint8_t>(buffer->m_pData, buffer->m_pData + buffer->m_UsedSize);
    }
    // The reverse of Bytes(): puts the bytes into a new buffer and rewinds it, so a changed save
    // can be loaded like any other.
    static int32_t BufferOf(const std::vector<uint8_t>& bytes)
    {
        const int32_t index = Buffer_AllocIndex();
        auto* buffer = new Buffer_Standard(static_cast<int>(bytes.size()), eBuffer_Grow, 1);
        Buffer_SetSlot(index, buffer);
        buffer->WriteBytes(bytes.data(), 1, static_cast<int>(bytes.size()));
        buffer->m_Position = 0;
        return index;
    }
    // game_load_buffer, then the frame whose step applies it.
    void Load(int32_t index)
    {
        RValue none = CallBuiltin("game_load_buffer", {RValue_Real(index)});
        RValue_Release(&none);
        // The builtin has only queued the buffer at this point; the game is still as it was until
        // the frame below.
        EXPECT_EQ(LoadGame_QueuedBuffer, index);
        Run_Frame();
    }

    // Globals and instance variables have separate name lookups, so the flag has to match the
    // object passed. The name must already have a slot, as "keep" and "gv" have from the code
    // declared in SetUp.
    static RValue* Slot(ZVObjectBase* object, const char* name, bool global)
    {
        const int32_t slot = global ? Variable_FindGlobalSlot(name) : Variable_FindInstanceSlot(name);
        EXPECT_GE(slot, 0) << name;
        return Variable_Slot(object, slot);
    }
    // Takes over value: the slot receives it through RValue_Assign and the passed one is released
    // here, so the caller must not release it again.
    static void Set(ZVObjectBase* object, const char* name, bool global, RValue value)
    {
        RValue_Assign(Slot(object, name, global), &value);
        RValue_Release(&value);
    }
    // Gives the variable as text, so that numbers and strings can be checked the same way: the
    // real 7.25 reads as "7.25".
    static std::string Text(ZVObjectBase* object, const char* name, bool global)
    {
        return ValueText(*Slot(object, name, global));
    }
    // The console's text since a mark taken by Mark().
    size_t Mark() const { return console.Lines().size(); }
    // Joins the lines without adding separators. Searching from a mark keeps a message of an
    // earlier load from satisfying a later check.
    std::string Since(size_t mark) const
    {
        std::string text;
        for (size_t i = mark; i < console.Lines().size(); ++i) text += console.Lines()[i];
        return text;
    }
    // Counts the log entries that begin with prefix, so "create@" counts the Create events of all
    // instances.
    int Count(const std::string& prefix) const
    {
        return static_cast<int>(
            std::count_if(g_log.begin(), g_log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }

    gamedata::GameDataBuilder b;
    // Owns what i_pFunc points to in the code table, so it has to last as long as the game's code
    // can run.
    std::vector<std::unique_ptr<CompiledFunctionRecord>> records;
};

TEST_F(SavedGames, LoadReturnsToTheSavedRoomWithItsInstancesValuesAndKeptRooms)
{
    // Create moves kFirst from its placed x of 10 to 42. Finding 42 later with no Create in the
    // log shows that the instance itself was kept, not made again.
    g_actions["create"] = [](CInstance* self) {
        if (self->m_ID == kFirst) self->m_X = 42;
    };
    Start();
    GoTo(1);  // r0 is kept with its instance
    CInstance* second = Instance_FindById(kSecond);
    ASSERT_NE(second, nullptr);
    Set(second, "keep", false, StringValue("kept"));
    Set(g_pGlobal, "gv", true, RValue_Real(7.25));
    Run_ScoreState.score = 750;
    Run_AutomaticDraw = false;
    // Differs from the 1000 in the room's data, so a load that rebuilt the room from the game file
    // would be noticed.
    CurrentRoom->m_speed = 77;
    const int32_t steps = Run_StepCounter;
    const int32_t index = Save();

    // Play goes on elsewhere: another room, other values.
    GoTo(2);
    Set(g_pGlobal, "gv", true, RValue_Real(1));
    Run_ScoreState.score = 1;
    Run_AutomaticDraw = true;
    // Drops the Create entries from entering r0 and r1, so the counts below cover only the load
    // and what follows it.
    g_log.clear();
    Load(index);

    EXPECT_EQ(CurrentRoomIndex, 1) << "the load returns to the saved room";
    ASSERT_NE(CurrentRoom, nullptr);
    EXPECT_EQ(CurrentRoom, RoomStates_Get(1));
    EXPECT_EQ(CurrentRoom->m_width, 800);
    EXPECT_EQ(CurrentRoom->m_speed, 77);
    // The instance pointer from before the save is not used again; the loaded one is looked up by
    // its id.
    second = Instance_FindById(kSecond);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->m_X, 123);
    EXPECT_FLOAT_EQ(second->m_Y, 456);
    EXPECT_EQ(Text(second, "keep", false), "kept");
    EXPECT_TRUE(CurrentRoom->m_active.Contains(second));
    EXPECT_EQ(Object_Lookup(0)->m_Instances.m_Count, 1) << "only the current room's instance is in its object";
    EXPECT_EQ(Instance_FindById(kFirst), nullptr) << "kept inside r0's state";
    EXPECT_EQ(Count("create@"), 0) << "a load creates nothing";
    EXPECT_EQ(Text(g_pGlobal, "gv", true), "7.25");
    EXPECT_EQ(Run_ScoreState.score, 750);
    EXPECT_FALSE(Run_AutomaticDraw);
    EXPECT_EQ(Run_StepCounter, steps + 1) << "the saved count, and the loading frame's step";

    // The kept room comes back as it was left: no second Create.
    GoTo(0);
    CInstance* first = Instance_FindById(kFirst);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->m_X, 42);
    EXPECT_EQ(Count("create@"), 0);
    EXPECT_EQ(Instance_FindById(kSecond), nullptr);
}

TEST_F(SavedGames, APendingRoomChangeComesBackAndHappensAtTheEndOfTheLoadingFrame)
{
    Start();
    GameStateCode = 1;  // asked for, not yet done
    const int32_t index = Save();
    // Withdraws the request in the live game, so the change to r1 can come only from the loaded
    // state code.
    GameStateCode = GAME_STATE_RUNNING;
    Load(index);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
    EXPECT_NE(Instance_FindById(kSecond), nullptr);
}

TEST_F(SavedGames, AnInstanceSavedWhileDestroyedIsPurgedAtTheEndOfTheLoadingFrame)
{
    Start();
    GoTo(1);
    CInstance* second = Instance_FindById(kSecond);
    ASSERT_NE(second, nullptr);
    // Destroyed in this step, so still in the room when the game is saved.
    second->m_bMarked = true;
    const int32_t index = Save();
    // The live instance is unmarked and survives a frame. Its absence after the load can then only
    // come from the mark inside the save.
    second->m_bMarked = false;
    Run_Frame();
    ASSERT_NE(Instance_FindById(kSecond), nullptr);

    Load(index);
    EXPECT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(Instance_FindById(kSecond), nullptr);
}

TEST_F(SavedGames, TheHeaderReplacesTheRunValuesWithoutTheirSetters)
{
    Start();
    ScoreState& s = Run_ScoreState;
    // The fields are written directly, so the setters do not run here either and no event fires
    // before the save.
    s.lives = 0;
    s.health = 0;
    s.showScoreSetByGame = false;
    RValue caption = StringValue("Points: ");
    g_BuiltinVariables[Variable_BuiltinFind("caption_score")].setter(g_pGlobal, ARRAY_INDEX_NONE, &caption);
    RValue_Release(&caption);
    const int32_t index = Save();

    // With 3 lives and 50 health in the running game, a load that went through the setters would
    // drop both to 0 and could fire the two events that are counted below.
    s.lives = 3;
    s.health = 50;
    s.showScoreSetByGame = true;
    g_log.clear();
    Load(index);
    EXPECT_EQ(Count("nolives@"), 0) << "no No More Lives for the instances that go";
    EXPECT_EQ(Count("nohealth@"), 0) << "no No More Health either";
    EXPECT_FALSE(Reported("BUG: Room transitions")) << console.Text();
    EXPECT_EQ(s.lives, 0);
    EXPECT_EQ(s.health, 0);
    EXPECT_FALSE(s.showScoreSetByGame);
    ASSERT_NE(s.captionScore, nullptr);
    EXPECT_STREQ(s.captionScore->Text(), "Points: ");
}

// The offset of the saved instance at (123, 456): its x and y follow 14
// four-byte fields from its id.
size_t InstanceAt(const std::vector<uint8_t>& bytes)
{
    // The floats 123 and 456 are searched for as one run of eight bytes, which makes a chance
    // match elsewhere far less likely than with one of them.
    uint8_t xy[8];
    const float x = 123, y = 456;
    std::memcpy(xy, &x, 4);
    std::memcpy(xy + 4, &y, 4);
    const auto at = std::search(bytes.begin(), bytes.end(), xy, xy + 8);
    EXPECT_NE(at, bytes.end());
    // Steps back over the 14 fields of four bytes, 14 * 4 = 56, from x to the instance's id.
    return static_cast<size_t>(at - bytes.begin()) - 56;
}

// Overwrites four bytes in place and leaves the size alone, so everything behind them keeps its
// offset. The caller has to make sure that at + 4 lies within the bytes.
void PutS32(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }

TEST_F(SavedGames, HostileSavesAreRefusedAndTheGameGoesOnAsItWas)
{
    Start();
    GoTo(1);
    CInstance* second = Instance_FindById(kSecond);
    Set(second, "keep", false, StringValue("kept"));
    Set(g_pGlobal, "gv", true, RValue_Real(7.25));
    // Saved in r1 after leaving the persistent r0. The save therefore holds states for rooms 0 and
    // 1 but none for room 2, which one of the cases relies on.
    const std::vector<uint8_t> good = Bytes(Save());
    const size_t instance = InstanceAt(good);
    // The global's value: kind word 0, then the double.
    const double gv = 7.25;
    const auto value = std::search(good.begin(), good.end(), reinterpret_cast<const uint8_t*>(&gv),
                                   reinterpret_cast<const uint8_t*>(&gv) + 8);
    ASSERT_NE(value, good.end());
    // The kind is a four-byte word directly in front of the double. The check below confirms that
    // the search landed on a real number's value.
    const size_t valueKind = static_cast<size_t>(value - good.begin()) - 4;
    ASSERT_EQ(good[valueKind], 0);

    struct Case {
        const char* what;
        size_t at;
        int32_t value;
    };
    // Each case changes one field of a good save. Offset 8 holds the current room and 12 the
    // game-state code; an instance record starts with its id and has the object index 8 bytes on.
    // The game has rooms 0 to 2 and the single object 0, so 99, 7, 50 and -1 all lie outside.
    const Case cases[] = {
        {"a current room the game does not have", 8, 99},
        {"a current room with no state in the save", 8, 2},
        {"a game-state code naming no room", 12, 7},
        {"a game-state code of no meaning", 12, -2},
        {"another code of no meaning", 12, -300},
        {"an object index beyond the object table", instance + 8, 50},
        {"an object index below the table", instance + 8, -1},
        {"an instance id below 0", instance, -5},
        {"a value of pointer kind", valueKind, 3},
    };
    // Play changed since the save: the refused loads must keep this.
    Set(g_pGlobal, "gv", true, RValue_Real(1));
    Run_ScoreState.score = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        PutS32(bytes, c.at, c.value);
        const size_t mark = Mark();
        Load(BufferOf(bytes));
        EXPECT_NE(Since(mark).find("ERROR: game_load failed - damaged or incomplete save\n"), std::string::npos)
            << Since(mark);
        EXPECT_EQ(CurrentRoomIndex, 1);
        EXPECT_EQ(GameStateCode, GAME_STATE_RUNNING);
        // Compares pointers, not only ids: a refused load must not even have replaced the instance
        // by an equal one.
        EXPECT_EQ(Instance_FindById(kSecond), second);
        EXPECT_EQ(Text(second, "keep", false), "kept");
        EXPECT_EQ(Text(g_pGlobal, "gv", true), "1");
        EXPECT_EQ(Run_ScoreState.score, 9);
    }
    // The save itself loads.
    const size_t mark = Mark();
    // Shows that the refusals came from the changed fields and not from the bytes or the way they
    // are loaded.
    Load(BufferOf(good));
    EXPECT_EQ(Since(mark).find("ERROR"), std::string::npos) << Since(mark);
    EXPECT_EQ(Text(g_pGlobal, "gv", true), "7.25");
}

TEST_F(SavedGames, DamagedOrTruncatedSavesAreRefusedWhole)
{
    Start();
    GoTo(1);
    CInstance* second = Instance_FindById(kSecond);
    Set(g_pGlobal, "gv", true, RValue_Real(3));
    std::vector<uint8_t> whole = Bytes(Save());
    Set(g_pGlobal, "gv", true, RValue_Real(4));
    // Not part of the save. Each of the five refused loads still runs a frame, so an alarm that
    // counts down by one per step goes from 50 to 45, which stays above the limit of 40 checked
    // below.
    second->m_Alarms[0] = 50;
    // Cut inside the header, the globals, the rooms' fields, the instances
    // and the virtual buttons.
    const size_t size = whole.size();
    // The header takes 90 bytes with the default captions, so the cut at 90 leaves it whole and
    // removes everything from the count of globals on. The cut at size - 1 shows that a single
    // missing byte is enough for a refusal.
    for (size_t cut : {size_t{10}, size_t{90}, size / 2, size - 20, size - 1}) {
        SCOPED_TRACE(cut);
        const size_t mark = Mark();
        Load(BufferOf(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))));
        EXPECT_NE(Since(mark).find("ERROR: game_load failed"), std::string::npos);
        EXPECT_EQ(Text(g_pGlobal, "gv", true), "4");
        EXPECT_EQ(Instance_FindById(kSecond), second);
        EXPECT_GT(second->m_Alarms[0], 40);
    }
    Load(BufferOf(whole));
    EXPECT_EQ(Text(g_pGlobal, "gv", true), "3");
}

// A camera record cut after a float that is not a number (its angle) is
// refused whole: what the cut record leaves is never taken as an int.
TEST_F(SavedGames, ACameraRecordCutAfterANaNIsRefused)
{
    // Registers the camera builtins, which CallBuiltin has to find by name further down.
    Camera_RegisterFunctions();
    Start();
    GoTo(1);
    // 1234.5 is an unusual view x with an exact float value, so its four bytes can be searched for
    // in the save.
    RValue camera = CallBuiltin("camera_create_view", {RValue_Real(1234.5), RValue_Real(0), RValue_Real(64), RValue_Real(48)});
    RValue_Release(&camera);
    Set(g_pGlobal, "gv", true, RValue_Real(3));
    const std::vector<uint8_t> whole = Bytes(Save());
    Set(g_pGlobal, "gv", true, RValue_Real(4));
    const float viewX = 1234.5f;
    const auto at = std::search(whole.begin(), whole.end(), reinterpret_cast<const uint8_t*>(&viewX),
                                reinterpret_cast<const uint8_t*>(&viewX) + 4);
    ASSERT_NE(at, whole.end());
    // The angle is the ninth float from view x; the cut leaves the target
    // to read.
    const size_t angle = static_cast<size_t>(at - whole.begin()) + 8 * 4;
    // Keeps the angle's own four bytes and nothing behind them, so the next read, for the target,
    // finds no data at all.
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(angle + 4));
    PutS32(bytes, angle, 0x7FC00000);
    const size_t mark = Mark();
    Load(BufferOf(bytes));
    EXPECT_NE(Since(mark).find("ERROR: game_load failed"), std::string::npos) << Since(mark);
    EXPECT_EQ(Text(g_pGlobal, "gv", true), "4");
    Load(BufferOf(whole));
    EXPECT_EQ(Text(g_pGlobal, "gv", true), "3");
}

TEST_F(SavedGames, AnotherFormatNumberChangesNothing)
{
    Start();
    Set(g_pGlobal, "gv", true, RValue_Real(3));
    std::vector<uint8_t> bytes = Bytes(Save());
    // The first four bytes of a save are its format number; 851 becomes 852 and the rest stays
    // valid.
    PutS32(bytes, 0, 852);
    Set(g_pGlobal, "gv", true, RValue_Real(4));
    Load(BufferOf(bytes));
    // The number is recorded even though the save is not applied, and the queue is emptied, so a
    // later load is not blocked.
    EXPECT_EQ(LoadGame_FormatRead, 852);
    EXPECT_EQ(Text(g_pGlobal, "gv", true), "4");
    EXPECT_NE(Instance_FindById(kFirst), nullptr);
    EXPECT_EQ(LoadGame_QueuedBuffer, -1);
}

TEST_F(SavedGames, StringsWithoutTextArraysAndTheCodeFourTextComeBack)
{
    Start();
    RValue none{};
    // A value of string kind without a string object is different from an empty text, and the load
    // has to keep that difference.
    none.kind = VALUE_STRING;
    none.pRefString = nullptr;
    Set(g_pGlobal, "gv", true, none);
    CInstance* first = Instance_FindById(kFirst);
    RValue nested = RValue_Unset();
    RValue element = StringValue("deep");
    // A flat index is the row times 32000 plus the column: 32001 is 1 * 32000 + 1. Setting it
    // gives an array of two rows.
    Array_SetElement(&nested, &element, 32001);  // [1][1]
    RValue_Release(&element);
    Set(first, "keep", false, nested);
    const int32_t index = Save();
    // The running game now holds a real one-character text, so the null string found after the
    // load must come from the save.
    Set(g_pGlobal, "gv", true, StringValue("\x04"));
    Load(index);
    first = Instance_FindById(kFirst);
    ASSERT_NE(first, nullptr);
    const RValue* text = Slot(g_pGlobal, "gv", true);
    EXPECT_EQ(RValue_Kind(text), VALUE_STRING);
    EXPECT_EQ(text->pRefString, nullptr);
    const RValue* array = Slot(first, "keep", false);
    ASSERT_EQ(RValue_Kind(array), VALUE_ARRAY);
    ASSERT_EQ(array->pArray->m_rowCount, 2);
    EXPECT_EQ(ValueText(array->pArray->m_rows[1].m_values[1]), "deep");
}

// A game's array nested deeper than a save keeps (256 levels) is saved cut
// there, its deepest array kept without rows, and the save loads. A save
// whose arrays nest 100,000 deep, which no game writes, is refused whole.
TEST_F(SavedGames, ArraysNestedPastTheDepthASaveKeepsAreCutThere)
{
    Start();
    RValue deep = RValue_Real(1);
    // Each pass wraps the value so far as element 0 of a new array and releases its own hold on
    // it. The result is 100,000 arrays around the number 1, built without recursion.
    for (int i = 0; i < 100000; ++i) {
        RValue outer = RValue_Unset();
        Array_SetElement(&outer, &deep, 0);
        RValue_Release(&deep);
        deep = outer;
    }
    Set(Instance_FindById(kFirst), "keep", false, deep);
    Set(g_pGlobal, "gv", true, RValue_Real(7.25));
    const std::vector<uint8_t> saved = Bytes(Save());
    Set(Instance_FindById(kFirst), "keep", false, RValue_Real(0));
    size_t mark = Mark();
    Load(BufferOf(saved));
    EXPECT_EQ(Since(mark).find("ERROR"), std::string::npos) << Since(mark);
    ASSERT_NE(Instance_FindById(kFirst), nullptr);
    const RValue* value = Slot(Instance_FindById(kFirst), "keep", false);
    // Walks down through element 0 and counts the arrays that have a row. It stops at the array
    // kept without rows, so 256 levels are counted and the value it ends on is still an array.
    int levels = 0;
    while (RValue_Kind(value) == VALUE_ARRAY && value->pArray->m_rowCount > 0) {
        ASSERT_EQ(value->pArray->m_rows[0].m_length, 1);
        value = &value->pArray->m_rows[0].m_values[0];
        ++levels;
    }
    EXPECT_EQ(levels, 256);
    EXPECT_EQ(RValue_Kind(value), VALUE_ARRAY);

    // The global's value (kind 0 and the double) becomes arrays nested
    // 100,000 deep: kind 2, one row, one element, each.
    const double gv = 7.25;
    // Four bytes before the double, on the kind word, so that the whole value can be wrapped and
    // not just its number.
    const auto at = std::search(saved.begin(), saved.end(), reinterpret_cast<const uint8_t*>(&gv),
                                reinterpret_cast<const uint8_t*>(&gv) + 8) - 4;
    ASSERT_EQ(*at, 0);
    std::vector<uint8_t> hostile(saved.begin(), at);
    // Adds three words, 12 bytes, per level, 1,200,000 bytes in all. The original value follows as
    // the innermost element, so apart from its depth the save is well formed.
    for (int i = 0; i < 100000; ++i)
        for (int32_t word : {2, 1, 1}) hostile.insert(hostile.end(), reinterpret_cast<const uint8_t*>(&word),
                                                      reinterpret_cast<const uint8_t*>(&word) + 4);
    hostile.insert(hostile.end(), at, saved.end());
    Set(g_pGlobal, "gv", true, RValue_Real(1));
    mark = Mark();
    Load(BufferOf(hostile));
    EXPECT_NE(Since(mark).find("ERROR: game_load failed - damaged or incomplete save\n"), std::string::npos)
        << Since(mark);
    EXPECT_EQ(Text(g_pGlobal, "gv", true), "1");
}

TEST_F(SavedGames, ChangedInstanceVariableCountLoadsWithTheWarning)
{
    Start();
    const int32_t index = Save();
    // Gives the running game one more instance variable name than the save was made with. That
    // alone does not refuse the load; it only brings the warning.
    Variable_FindOrAddSlot(Instance_FindById(kFirst), "mana");
    Load(index);
    EXPECT_NE(console.Text().find("WARNING! game_load variable mismatch - unpredictable results!\n"),
              std::string::npos);
    EXPECT_NE(Instance_FindById(kFirst), nullptr);
}

TEST_F(SavedGames, ADifferentGlobalCountIsFatal)
{
    Start();
    std::vector<uint8_t> bytes = Bytes(Save());
    // The count of globals follows the header's 18 fields: 14 of four
    // bytes, one double and 3 texts.
    const size_t header = 4 * 14 + 8 + std::strlen("Score: '") + std::strlen("Lives: ") + std::strlen("Health: ") + 3;
    int32_t count;
    std::memcpy(&count, &bytes[header], 4);
    // Proves that the offset really points at the count. If a header field or a default caption
    // changes, the test stops here instead of damaging some other field.
    ASSERT_EQ(count, g_pGlobal->m_slotCount);
    PutS32(bytes, header, count + 1);
    Load(BufferOf(bytes));
    EXPECT_NE(console.Text().find("Save game format has changed"), std::string::npos) << console.Text();
    EXPECT_NE(Instance_FindById(kFirst), nullptr) << "nothing was applied";
}

TEST_F(SavedGames, FilesInTheSaveArea)
{
    // Made before the game starts, so the file written below goes to a temporary save area and is
    // removed with it.
    StorageSandbox sandbox;
    Start();
    Set(g_pGlobal, "gv", true, RValue_Real(8));
    RValue none = CallBuiltin("game_save", {StringValue("slot1.sav")});
    RValue_Release(&none);
    ASSERT_TRUE(LoadSave_SaveFileExists("slot1.sav"));
    // The global-declaration flags take 4 bytes each.
    EXPECT_GT(std::filesystem::file_size(LoadSave_SavePath("slot1.sav")), 40000u);
    Set(g_pGlobal, "gv", true, RValue_Real(9));

    // Reads the file into a buffer and queues it, but does not apply it yet; the live value is
    // still 9 until Run_Frame.
    LoadGame_FromFile("slot1.sav");
    EXPECT_GE(LoadGame_FileBuffer, 0);
    LoadGame_FromFile("slot1.sav");
    EXPECT_NE(console.Text().find("WARNING: Load game being ignored due to load game already queued\n"),
              std::string::npos);
    // Only one load can wait at a time, and a buffer is turned away just like the second file.
    EXPECT_FALSE(LoadGame_QueueBuffer(NewBuffer()));
    Run_Frame();
    EXPECT_EQ(Text(g_pGlobal, "gv", true), "8");
    // The buffer that held the file is given up once the load has been applied.
    EXPECT_EQ(LoadGame_FileBuffer, -1);

    LoadGame_FromFile("missing.sav");
    EXPECT_NE(console.Text().find("WARNING: Game load failed, "), std::string::npos);
    // A failed read leaves the queue empty, so the next frame has nothing to apply.
    EXPECT_EQ(LoadGame_QueuedBuffer, -1);
    LoadGame_FromFile(nullptr);
    EXPECT_NE(console.Text().find("WARNING: Game load failed, null filename passed\n"), std::string::npos);
    // No buffer was made under index 99, so the request is refused with a warning and returns
    // false.
    EXPECT_FALSE(LoadGame_QueueBuffer(99));
    EXPECT_NE(console.Text().find("WARNING: No buffer available for 99\n"), std::string::npos);
}

} // namespace

} // namespace saved_game_test
