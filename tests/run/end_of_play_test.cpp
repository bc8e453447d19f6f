// The end of play: when the game stops, its room's instances go with every
// value their variables hold released exactly once, after the room's Room
// End, Game End and Clean Up events, in list order. A room of a few
// instances lets each leave its object's lists and the id map on its own; a
// room of many sweeps those whole first. Both end the same way. Games made
// by the builder, loaded by the real loader and started by the run loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/objects/object_base.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/variables.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace end_of_play_test {

namespace {

std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}

// Holds the global text and array in two variables of its own, after
// `extra` numeric ones: with more than eight variables some cells lie
// outside the instance's first run of cells.
std::string Holder(int extra)
{
    std::string text;
    for (int i = 0; i < extra; ++i) text += "push.d " + std::to_string(i) + "\npop.v.d self.v" + std::to_string(i) + "\n";
    return text + "push.v global.text\npop.v.v self.s\npush.v global.arr\npop.v.v self.a\n";
}

class EndOfPlay : public BytecodeTest {
protected:
    // A code entry from assembly; the named variables are the built-in
    // instance variables.
    int Code(const std::string& name, const std::string& text, std::initializer_list<const char*> builtins = {})
    {
        return b.AddCode(gamedata::AssembleCode(name, text + "exit.i\n", builtins));
    }

    // The global value of a name, or null.
    RValue* Global(const char* name) { return g_pGlobal != nullptr ? g_pGlobal->FindVar(name) : nullptr; }

    void AddObject(const char* name, std::vector<gamedata::EventInfo> events, bool persistent = false)
    {
        gamedata::ObjectInfo object;
        object.name = name;
        object.persistent = persistent;
        object.events = std::move(events);
        b.AddObject(object);
    }

    // Room "r0": a maker (object 0) at the origin, then 200 instances in a
    // row, `objectOf` choosing each one's object; then an empty "r1".
    template <typename ObjectOf>
    void AddTwoRooms(ObjectOf objectOf)
    {
        gamedata::RoomInfo room;
        room.name = "r0";
        room.speed = 1000;
        int32_t id = 100000;
        room.instances.push_back({0, 0, 0, ++id});
        for (int i = 0; i < 200; ++i) room.instances.push_back({i, 0, objectOf(i), ++id});
        b.Header().lastInstanceId = id;
        b.AddRoom(room);
        b.AddRoom("r1");
        b.Header().roomOrder = {0, 1};
    }

    // Loads and starts the game and plays its first frame, which the maker
    // ends in "r1"; the global text the maker made, or null.
    RValue* PlayIntoSecondRoom()
    {
        Variable_InitBuiltIns();
        if (!LoadGame(b)) return nullptr;
        Variable_InitGlobalDeclared();
        Run_Start();
        Run_Frame();
        EXPECT_EQ(CurrentRoomIndex, 1);
        RValue* text = Global("text");
        return text != nullptr && RValue_Kind(text) == VALUE_STRING ? text : nullptr;
    }

    // The events' lines shown on the debug console since the mark.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> lines;
        for (size_t i = m_mark; i < console.Lines().size(); ++i) {
            const std::string& line = console.Lines()[i];
            if (line == "room end\n" || line == "game end\n" || line == "clean up\n") lines.push_back(line);
        }
        return lines;
    }

    gamedata::GameDataBuilder b;
    size_t m_mark = 0;
};

} // namespace

TEST_F(EndOfPlay, InstanceValuesAreReleasedOnceWhetherTheRoomIsSweptOrNot)
{
    struct Case {
        int holders;  // half with two variables, half with twelve
        bool events;  // the twelve-variable holders have Room End, Game End and Clean Up
    };
    const Case cases[] = {{3, false}, {3, true}, {150, false}, {150, true}};
    // What the end of play leaves in the object table beside what the
    // loaded game had: the same whether its instances go through their
    // destructors one by one (a few) or, in a swept room, those that hold
    // nothing else are let go inline.
    std::vector<int> left;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.holders) + (c.events ? " holders with events" : " holders"));
        b = gamedata::GameDataBuilder{};
        b.Header().major = 2;
        const int make = Code("make", "push.d 12345\nconv.d.v\ncall.i string, 1\npop.v.v global.text\n"
                                      "push.d 3\nconv.d.v\ncall.i array_create, 1\npop.v.v global.arr\n");
        const int few = Code("few", Holder(0));
        const int many = Code("many", Holder(10));
        gamedata::ObjectInfo maker;
        maker.name = "maker";
        maker.events = {{0, 0, make}};
        b.AddObject(maker);
        gamedata::ObjectInfo small;
        small.name = "small";
        small.events = {{0, 0, few}};
        b.AddObject(small);
        gamedata::ObjectInfo large;
        large.name = "large";
        large.events = {{0, 0, many}};
        if (c.events) {
            large.events.push_back({EVENT_OTHER, 5, Code("roomend", Say("room end"))});
            large.events.push_back({EVENT_OTHER, 3, Code("gameend", Say("game end"))});
            large.events.push_back({EVENT_CLEANUP, 0, Code("cleanup", Say("clean up"))});
        }
        b.AddObject(large);
        gamedata::RoomInfo room;
        room.name = "r0";
        room.speed = 1000;
        int32_t id = 100000;
        room.instances.push_back({0, 0, 0, ++id});
        for (int i = 0; i < c.holders; ++i) room.instances.push_back({i, 0, 1 + i % 2, ++id});
        b.Header().lastInstanceId = id;
        b.AddRoom(room);
        b.Header().roomOrder = {0};

        m_mark = console.Lines().size();
        Variable_InitBuiltIns();
        ASSERT_TRUE(LoadGame(b));
        Variable_InitGlobalDeclared();
        const int registered = GC_RegisteredCount();
        Run_Start();
        Run_Frame();
        RValue* text = Global("text");
        RValue* arr = Global("arr");
        ASSERT_TRUE(text != nullptr && RValue_Kind(text) == VALUE_STRING);
        ASSERT_TRUE(arr != nullptr && RValue_Kind(arr) == VALUE_ARRAY);
        // The global's own reference and one per holder.
        EXPECT_EQ(text->pRefString->m_refCount, 1 + c.holders);
        EXPECT_EQ(arr->pArray->m_refCount, 1 + c.holders);

        Run_StopGame();
        left.push_back(GC_RegisteredCount() - registered);
        EXPECT_EQ(left.back(), left.front());
        EXPECT_EQ(text->pRefString->m_refCount, 1);
        EXPECT_EQ(arr->pArray->m_refCount, 1);
        EXPECT_EQ(Instance_IdCount(), 0);
        for (int32_t object = 0; object < 3; ++object) {
            EXPECT_EQ(Object_Lookup(object)->m_Instances.m_Count, 0) << object;
            EXPECT_EQ(Object_Lookup(object)->m_InstancesAll.m_Count, 0) << object;
            EXPECT_EQ(Object_Lookup(object)->m_Instances.m_pFirst, nullptr) << object;
        }
        const size_t large_count = c.events ? static_cast<size_t>(c.holders / 2) : 0;
        std::vector<std::string> expected(large_count, "room end\n");
        expected.insert(expected.end(), large_count, "game end\n");
        expected.insert(expected.end(), large_count, "clean up\n");
        EXPECT_EQ(Shown(), expected);

        Runner_UnloadGame();
        EXPECT_EQ(Instance_LiveBlockCount(), 0);
    }
}

// A swept room's instances whose variables all lie in their run of cells
// are let go after one look at the kinds of their cells: a text or an array
// in any cell of a run of any length is still released exactly once.
TEST_F(EndOfPlay, AValueThatOwnsIsReleasedWhereverItLiesInTheRun)
{
    b.Header().major = 2;
    const int make = Code("make", "push.d 12345\nconv.d.v\ncall.i string, 1\npop.v.v global.text\n"
                                  "push.d 3\nconv.d.v\ncall.i array_create, 1\npop.v.v global.arr\n");
    AddObject("maker", {{0, 0, make}});
    // One holder object per run length (1 to 7 variables) and place of the
    // owning value in it, text and array in turn, then one of numbers only.
    int texts = 0, arrays = 0;
    int32_t objects = 1;
    for (int length = 1; length <= 7; ++length)
        for (int at = 0; at <= length; ++at) {
            const bool text = (length + at) % 2 == 0;
            std::string code;
            for (int k = 0; k < length; ++k) {
                const std::string name = "self.v" + std::to_string(k);
                if (k == at) code += (text ? "push.v global.text\n" : "push.v global.arr\n") + ("pop.v.v " + name + "\n");
                else code += "push.d " + std::to_string(k) + "\npop.v.d " + name + "\n";
            }
            const std::string name = "h" + std::to_string(length) + "_" + std::to_string(at);
            AddObject(name.c_str(), {{0, 0, Code(name, code)}});
            ++objects;
            if (at < length) ++(text ? texts : arrays);
        }
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    int32_t id = 100000;
    room.instances.push_back({0, 0, 0, ++id});
    // Two of each: enough instances for the sweep.
    for (int k = 0; k < 2; ++k)
        for (int32_t object = 1; object < objects; ++object) room.instances.push_back({object, k, object, ++id});
    b.Header().lastInstanceId = id;
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    Variable_InitBuiltIns();
    ASSERT_TRUE(LoadGame(b));
    Variable_InitGlobalDeclared();
    Run_Start();
    RValue* text = Global("text");
    RValue* arr = Global("arr");
    ASSERT_TRUE(text != nullptr && RValue_Kind(text) == VALUE_STRING);
    ASSERT_TRUE(arr != nullptr && RValue_Kind(arr) == VALUE_ARRAY);
    EXPECT_EQ(text->pRefString->m_refCount, 1 + 2 * texts);
    EXPECT_EQ(arr->pArray->m_refCount, 1 + 2 * arrays);
    Run_StopGame();
    EXPECT_EQ(text->pRefString->m_refCount, 1);
    EXPECT_EQ(arr->pArray->m_refCount, 1);
    EXPECT_EQ(Instance_IdCount(), 0);
    Runner_UnloadGame();
    EXPECT_EQ(Instance_LiveBlockCount(), 0);
}

// Instances that outlive a room's end by going with the player keep their
// values; the sweep of the room's other instances leaves them in their
// object's lists and the id map of the next room.
TEST_F(EndOfPlay, ASweptRoomLeavesThePersistentInstancesListed)
{
    b.Header().major = 2;
    const int make = Code("make", "push.d 12345\nconv.d.v\ncall.i string, 1\npop.v.v global.text\n"
                                  "push.d 3\nconv.d.v\ncall.i array_create, 1\npop.v.v global.arr\n");
    const int few = Code("few", Holder(0));
    const int go = Code("go", "push.d 1\nconv.d.v\ncall.i room_goto, 1\npopz.v\n");
    AddObject("maker", {{0, 0, make}, {EVENT_OTHER, 4, go}});
    AddObject("holder", {{0, 0, few}});
    AddObject("keeper", {{0, 0, few}}, true);
    AddTwoRooms([](int i) { return i % 50 == 0 ? 2 : 1; });
    RValue* text = PlayIntoSecondRoom();
    ASSERT_TRUE(text != nullptr);
    // The four keepers came along; the maker and the holders are gone.
    EXPECT_EQ(text->pRefString->m_refCount, 1 + 4);
    EXPECT_EQ(Instance_IdCount(), 4);
    EXPECT_EQ(Object_Lookup(1)->m_Instances.m_Count, 0);
    EXPECT_EQ(Object_Lookup(2)->m_Instances.m_Count, 4);
    int keepers = 0;
    for (auto* node = Object_Lookup(2)->m_Instances.m_pFirst; node != nullptr; node = node->next) {
        EXPECT_EQ(Instance_FindById(node->element->m_ID), node->element);
        EXPECT_FALSE(node->element->m_bUnlisted);
        ++keepers;
    }
    EXPECT_EQ(keepers, 4);

    // The keepers go with the player at the game's end too, until the
    // unload: a reference of the test's own shows that each lets go once.
    Run_StopGame();
    EXPECT_EQ(text->pRefString->m_refCount, 1 + 4);
    EXPECT_EQ(Instance_IdCount(), 0);
    RefString* held = text->pRefString;
    held->IncRef();
    Runner_UnloadGame();
    // The global object, when the unload keeps it, still holds its value.
    EXPECT_EQ(held->m_refCount, 1 + (g_pGlobal != nullptr ? 1 : 0));
    RefString_Release(held);
    EXPECT_EQ(Instance_LiveBlockCount(), 0);
}

namespace {

// The nodes of the id map and of the objects' lists that name a live
// instance, by looking: what the instance's own count must say.
int32_t NodesNaming(CInstance* instance)
{
    int32_t nodes = Instance_FindById(instance->m_ID) == instance ? 1 : 0;
    for (int32_t object = 0; object < g_ObjectCount; ++object) {
        CObject* o = Object_Lookup(object);
        if (o == nullptr) continue;
        for (auto* n = o->m_Instances.m_pFirst; n != nullptr; n = n->next) nodes += n->element == instance;
        for (auto* n = o->m_InstancesAll.m_pFirst; n != nullptr; n = n->next) nodes += n->element == instance;
    }
    return nodes;
}

} // namespace

// A room's end empties the id map and the objects' lists whole, and takes
// their node pool back whole, only when its instances hold every node; with
// instances outside the room's active list holding some (deactivated ones)
// it sweeps. Either way the instances that go with the player stay listed,
// every live instance's count of its nodes is what the structures hold, and
// the pool has exactly their nodes out. Instances that changed their object
// on the way moved their nodes with them.
TEST_F(EndOfPlay, TheNodesGoBackWholeOnlyWhenTheRoomHoldsEveryOne)
{
    struct Case {
        bool deactivate;  // the sleepers are deactivated at the start
        bool change;      // the changers become holders at their creation
    };
    const Case cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deactivate ? "deactivated sleepers" : "active sleepers") +
                     (c.change ? ", changers" : ""));
        b = gamedata::GameDataBuilder{};
        b.Header().major = 2;
        const int make = Code("make", "push.d 12345\nconv.d.v\ncall.i string, 1\npop.v.v global.text\n");
        const int few = Code("few", "push.v global.text\npop.v.v self.s\n");
        // The sleepers are put to sleep at the room's start; the move to the
        // next room comes in the first Step, once the activation update has
        // moved them to the deactivated list.
        const int sleep = Code("sleep", c.deactivate ? "push.d 3\nconv.d.v\ncall.i instance_deactivate_object, 1\npopz.v\n" : "");
        const int go = Code("go", "push.d 1\nconv.d.v\ncall.i room_goto, 1\npopz.v\n");
        const int change = Code("change", "push.d 0\nconv.d.v\npush.d 1\nconv.d.v\ncall.i instance_change, 2\npopz.v\n");
        AddObject("maker", {{0, 0, make}, {EVENT_OTHER, 4, sleep}, {EVENT_STEP, 0, go}});
        AddObject("holder", {{0, 0, few}});
        AddObject("keeper", {{0, 0, few}}, true);
        AddObject("sleeper", {{0, 0, few}});
        AddObject("changer", {{0, 0, c.change ? change : few}});
        AddTwoRooms([](int i) { return i % 50 == 0 ? 2 : i % 10 == 1 ? 3 : i % 10 == 2 ? 4 : 1; });
        RValue* text = PlayIntoSecondRoom();
        ASSERT_TRUE(text != nullptr);
        // The four keepers came along, each in the id map, its object's list
        // and its object's all-instances list; nothing else holds a node.
        EXPECT_EQ(text->pRefString->m_refCount, 1 + 4);
        EXPECT_EQ(Instance_IdCount(), 4);
        for (int32_t object : {1, 3, 4}) EXPECT_EQ(Object_Lookup(object)->m_InstancesAll.m_Count, 0) << object;
        EXPECT_EQ(Object_Lookup(2)->m_Instances.m_Count, 4);
        int64_t counted = 0;
        for (auto* node = Object_Lookup(2)->m_Instances.m_pFirst; node != nullptr; node = node->next) {
            CInstance* keeper = node->element;
            EXPECT_EQ(Instance_FindById(keeper->m_ID), keeper);
            EXPECT_EQ(keeper->m_ListNodes, NodesNaming(keeper));
            EXPECT_EQ(keeper->m_ListNodes, 3);
            counted += keeper->m_ListNodes;
        }
        EXPECT_EQ(counted, ListNodePool.UsedCount());

        Run_StopGame();
        EXPECT_EQ(Instance_IdCount(), 0);
        Runner_UnloadGame();
        EXPECT_EQ(Instance_LiveBlockCount(), 0);
        EXPECT_EQ(ListNodePool.UsedCount(), 0);
    }
}

namespace {

// The live instances of the current room whose persistent flag is set, by
// looking.
int64_t PersistentByLooking()
{
    int64_t n = 0;
    for (CInstance* first : {Room_FirstActive(), Room_FirstDeactivated()})
        for (CInstance* i = first; i != nullptr; i = i->m_pNext) n += i->m_bPersistent ? 1 : 0;
    return n;
}

} // namespace

// The count of persistent instances, which lets a room's end skip its look
// for instances to go with the player while there is none, follows every
// way an instance becomes or stops being persistent: its object's flag at
// its creation, the variable, a change of object (which takes the new
// object's flag in old-format games only), its destruction, the move to the
// next room and the game's end. Whichever way an instance became
// persistent, it goes with the player.
TEST_F(EndOfPlay, TheCountOfPersistentInstancesFollowsEveryChange)
{
    // Of 200 instances of seven kinds in turn (29 each of the first four,
    // 28 each of the rest): keepers, turners, and the changers or the
    // unchangers are persistent.
    struct Case {
        int16_t major;
        int64_t persistent;
        int32_t keeperObject, plainObject;  // instances of those objects that go along
    };
    const Case cases[] = {{2, 29 + 29 + 28, 29, 28}, {1, 29 + 29 + 29, 29 + 29, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.major));
        b = gamedata::GameDataBuilder{};
        b.Header().major = c.major;
        const int go = Code("go", "push.d 1\nconv.d.v\ncall.i room_goto, 1\npopz.v\n");
        const int turnOn = Code("on", "push.i.e 1\npop.v.i self.persistent\n", {"persistent"});
        const int turnOff = Code("off", "push.i.e 0\npop.v.i self.persistent\n", {"persistent"});
        const int toKeeper = Code("tokeeper", "push.d 0\nconv.d.v\npush.d 1\nconv.d.v\ncall.i instance_change, 2\npopz.v\n");
        const int toPlain = Code("toplain", "push.d 0\nconv.d.v\npush.d 6\nconv.d.v\ncall.i instance_change, 2\npopz.v\n");
        const int doom = Code("doom", "call.i instance_destroy, 0\npopz.v\n");
        AddObject("maker", {{EVENT_STEP, 0, go}});
        AddObject("keeper", {}, true);
        AddObject("turner", {{0, 0, turnOn}});
        AddObject("dropper", {{0, 0, turnOff}}, true);
        AddObject("changer", {{0, 0, toKeeper}});
        AddObject("unchanger", {{0, 0, toPlain}}, true);
        AddObject("plain", {});
        AddObject("doomed", {{0, 0, doom}}, true);
        AddTwoRooms([](int i) { return 1 + i % 7; });
        EXPECT_EQ(g_PersistentInstances.count, 0);
        Variable_InitBuiltIns();
        ASSERT_TRUE(LoadGame(b));
        Variable_InitGlobalDeclared();
        Run_Start();
        ASSERT_EQ(CurrentRoomIndex, 0);
        EXPECT_EQ(PersistentByLooking(), c.persistent);
        EXPECT_EQ(g_PersistentInstances.count, c.persistent);

        Run_Frame();
        ASSERT_EQ(CurrentRoomIndex, 1);
        EXPECT_EQ(Instance_IdCount(), c.persistent);
        EXPECT_EQ(PersistentByLooking(), c.persistent);
        EXPECT_EQ(g_PersistentInstances.count, c.persistent);
        EXPECT_EQ(Object_Lookup(1)->m_Instances.m_Count, c.keeperObject);
        EXPECT_EQ(Object_Lookup(2)->m_Instances.m_Count, 29);
        EXPECT_EQ(Object_Lookup(6)->m_Instances.m_Count, c.plainObject);

        // The game's end leaves the carried instances to the unload.
        Run_StopGame();
        EXPECT_EQ(g_PersistentInstances.count, c.persistent);
        Runner_UnloadGame();
        EXPECT_EQ(g_PersistentInstances.count, 0);
        EXPECT_EQ(Instance_LiveBlockCount(), 0);
    }
}

// A game that ends with thousands of instances leaves the large regions
// their memory took mapped, and the same game loaded again (as a saved
// game's load replaces a room's instances) puts its instances in those
// regions instead of mapping new ones.
TEST_F(EndOfPlay, TheNextGamesInstancesTakeTheRegionsTheLastOnesLeft)
{
    b.Header().major = 2;
    AddObject("plain", {});
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    int32_t id = 100000;
    // Enough for the memory to grow past its heap chunks into two regions.
    const int32_t count = 8000;
    for (int32_t i = 0; i < count; ++i) room.instances.push_back({i % 100, i / 100, 0, ++id});
    b.Header().lastInstanceId = id;
    b.AddRoom(room);
    b.Header().roomOrder = {0};

    auto regionsInUse = [&]() {
        std::vector<uintptr_t> regions;
        for (int32_t k = 1; k <= count; ++k) {
            CInstance* instance = Instance_FindById(100000 + k);
            if (instance == nullptr) continue;
            const uintptr_t at = reinterpret_cast<uintptr_t>(instance);
            // Only blocks in regions lie wholly inside an aligned region
            // of their own; heap chunks hold the first few thousand.
            if (instance->m_ID > 100000 + count / 2) regions.push_back(at / CBlockSlab::kLargeChunkBytes);
        }
        std::sort(regions.begin(), regions.end());
        regions.erase(std::unique(regions.begin(), regions.end()), regions.end());
        return regions;
    };
    std::vector<uintptr_t> first;
    int32_t sparesBefore = 0;
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        Variable_InitBuiltIns();
        ASSERT_TRUE(LoadGame(b));
        Variable_InitGlobalDeclared();
        Run_Start();
        ASSERT_EQ(Instance_IdCount(), count);
        const std::vector<uintptr_t> regions = regionsInUse();
        EXPECT_GE(regions.size(), 1u);
        if (play == 0) {
            first = regions;
        } else {
            // Taken from the spares, none mapped anew.
            EXPECT_EQ(regions, first);
            EXPECT_LE(Instance_SpareRegionCount(), sparesBefore - static_cast<int32_t>(first.size()));
        }
        Run_StopGame();
        Runner_UnloadGame();
        EXPECT_EQ(Instance_LiveBlockCount(), 0);
        sparesBefore = Instance_SpareRegionCount();
        EXPECT_GE(sparesBefore, static_cast<int32_t>(regions.size()));
    }
}

} // namespace end_of_play_test
