// Games with the object system switched on (header flags 32768), made by the
// game-data builder and played through the loader and the run loop: object
// literals, properties written, read and deleted through object values,
// accessor properties whose halves are builtin function values, and the
// built-in instance variables as accessor properties of every instance.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/objects/instance_list.h"
#include "runner/gamefile/run_state.h"
#include "runner/objects/object_base.h"
#include "runner/run/startup.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/hash_map.h"
#include "runner/foundation/ref_string.h"
#include "runner/objects/gc.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/variable_names.h"
#include "runner/interpreter/variables.h"
#include "runner/world/room.h"
#include "runner/objects/js_object.h"
#include "tests/support/console_capture.h"
#include "tests/support/object_helpers.h"
#include "tests/support/played_game.h"

namespace script_objects_game_test {

namespace {

std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
// Reads obj.name (obj a global variable holding an object value).
std::string Read(const std::string& obj, const std::string& name)
{
    return "push.v global." + obj + "\npush.i.e -9\npush.v stack." + name + "\n";
}
// obj.name := the value the text pushes.
std::string Write(const std::string& obj, const std::string& name, const std::string& value)
{
    return value + "push.v global." + obj + "\npush.i.e -9\npop.v.v stack." + name + "\n";
}
// delete obj.name, its bool answer left on the stack.
std::string Delete(const std::string& obj, const std::string& name)
{
    return "push.v global." + obj + "\npush.i.e -9\npop.v.~ stack." + name + "\n";
}

std::string Game(const std::string& create, const std::string& extra = "")
{
    return "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "code create\n" +
           create + "exit.i\nend\n" + extra;
}

TEST(ScriptObjectsGame, LiteralsAreReadWrittenAndDeletedThroughObjectValues)
{
    ConsoleCapture console;
    const std::string create =
        // obj = { a: 1, b: "two" }
        Text("two") + Text("b") + "push.i 1\nconv.i.v\n" + Text("a") + "call.i @@NewObject@@, 4\npop.v.v global.obj\n" +
        Show(Read("obj", "a")) + Show(Read("obj", "b")) +
        // obj.a = 10; obj.c = "new"
        Write("obj", "a", "push.i 10\nconv.i.v\n") + Write("obj", "c", Text("new")) + Show(Read("obj", "a")) +
        Show(Read("obj", "c")) +
        // delete obj.c, then it reads undefined
        Show(Delete("obj", "c")) + Show(Read("obj", "c")) + Show(Read("obj", "never"));
    PlayDescribedGame(Game(create));
    EXPECT_EQ(console.GameText().rfind("1\ntwo\n10\nnew\n1\nundefined\nundefined\n", 0), 0u) << console.Text();

    // Reading a name found nowhere leaves no property behind, and the delete
    // took "c" away: the object names "a" and "b" alone.
    const int32_t global = Variable_FindGlobalSlot("obj");
    ASSERT_GE(global, 0);
    RValue obj = RValue_Undefined();
    ASSERT_TRUE(Variable_Global_GetVar(global + kVariableSlotBase, ARRAY_INDEX_NONE, &obj));
    ASSERT_EQ(RValue_Kind(&obj), VALUE_OBJECT);
    std::vector<std::string> names;
    CPropertyIterator it(obj.pObj, 0, false);
    RValue name = RValue_Undefined();
    while (it.Next(&name)) names.emplace_back(name.pRefString->Text());
    RValue_Release(&name);
    RValue_Release(&obj);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

TEST(ScriptObjectsGame, AnAccessorWithBuiltinFunctionValuesAsHalves)
{
    ConsoleCapture console;
    const std::string create =
        // acc = { alpha: accessor(setter draw_set_alpha, getter draw_get_alpha) }
        "push.v global.draw_get_alpha\npush.v global.draw_set_alpha\ncall.i @@NewProperty@@, 2\n" + Text("alpha") +
        "call.i @@NewObject@@, 2\npop.v.v global.acc\n" + Write("acc", "alpha", "push.d 0.25\nconv.d.v\n") +
        Show(Read("acc", "alpha")) + Show("call.i draw_get_alpha, 0\n") +
        // An accessor whose setter half is undefined takes no write.
        "push.v global.draw_get_alpha\npush.v global.nothing\ncall.i @@NewProperty@@, 2\n" + Text("fixed") +
        "call.i @@NewObject@@, 2\npop.v.v global.ro\n" + Write("ro", "fixed", "push.d 0.75\nconv.d.v\n") +
        Show(Read("ro", "fixed")) +
        // A literal's members are configurable, accessors too.
        Show(Delete("acc", "alpha")) + Show(Read("acc", "alpha"));
    PlayDescribedGame(Game(create));
    EXPECT_EQ(console.GameText().rfind("0.25\n0.25\n0.25\n1\nundefined\n", 0), 0u) << console.Text();
}

// The builder's scripts read and write a property of the object value they
// are given; the instance's built-in variables answer through their
// accessors. (Preparing the game runs each script once without arguments:
// then they do nothing.)
constexpr const char* kInstanceScripts = R"(script readx readx_code
script writex writex_code
code readx_code arguments 1
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.0
push.i.e -9
push.v stack.x
ret.v
none:
exit.i
end
code writex_code arguments 2
push.b.v self.argument_count
push.i.e 0
set.i.v gt
bf none
push.v -13.1
push.v -13.0
push.i.e -9
pop.v.v stack.x
push.v -13.0
push.i.e -9
push.v stack.id
ret.v
none:
exit.i
end
)";

TEST(ScriptObjectsGame, InstancesExposeTheirBuiltInVariablesAsAccessors)
{
    PlayDescribedGame(Game("", std::string(kInstanceScripts) + "instance 0 40 50\n"));
    ASSERT_TRUE(g_ScriptObjectsEnabled);
    CInstance* first = Room_FirstActive();
    ASSERT_NE(first, nullptr);
    CInstance* second = first->m_pNext;
    ASSERT_NE(second, nullptr);

    // Every instance has an enumerable accessor for "x": one pair for all.
    const int32_t x = Variable_FindInstanceSlot("x");
    ASSERT_GE(x, 0);
    const RValue* accessor = JS_InstanceAccessor(x);
    ASSERT_NE(accessor, nullptr);
    EXPECT_TRUE(JS_IsAccessorValue(accessor));
    EXPECT_EQ(accessor->flags, RVALUE_ATTR_ENUMERABLE);
    // Global built-ins are no instance properties.
    const int32_t roomSpeed = Variable_FindInstanceSlot("room_speed");
    EXPECT_TRUE(roomSpeed < 0 || JS_InstanceAccessor(roomSpeed) == nullptr);

    RValue result = RValue_Undefined();
    RValue args[1] = {ObjectValueOf(second)};
    ASSERT_TRUE(Script_Perform(Script_FindByName("readx"), first, first, 1, &result, args));
    EXPECT_EQ(result.val, 40);
    RValue_Release(&result);

    RValue write[2] = {ObjectValueOf(second), RValue_Real(77)};
    ASSERT_TRUE(Script_Perform(Script_FindByName("writex"), first, first, 2, &result, write));
    EXPECT_EQ(second->m_X, 77);
    EXPECT_EQ(result.val, second->m_ID) << "id reads through its getter; it has no setter";
    EXPECT_EQ(first->m_X, 0);
    RValue_Release(&result);

    // The accessors are the instance's own: named by enumeration, fixed for
    // delete, and a write through an id without setter changes nothing.
    std::vector<std::string> names;
    CPropertyIterator it(second, RVALUE_ATTR_ENUMERABLE, false);
    RValue name = RValue_Undefined();
    while (it.Next(&name)) names.emplace_back(name.pRefString->Text());
    RValue_Release(&name);
    for (const char* n : {"x", "y", "id", "image_index", "alarm"})
        EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n;
    EXPECT_EQ(std::count(names.begin(), names.end(), "room_speed"), 0);
    RValue deleted = RValue_Undefined();
    JS_CallDeleteProperty(second, &deleted, "x", false);
    EXPECT_EQ(deleted.val, 0);
    EXPECT_TRUE(JS_IsAccessorValue(JS_InstanceAccessor(x)));
    EXPECT_EQ(second->m_X, 77);
}

TEST(ScriptObjectsGame, SharedPairsOutliveCollectionsAndGoWithTheGame)
{
    PlayDescribedGame(Game(""));
    // The table is made on first use; it names "x" whether or not the
    // game's code does.
    const RValue* accessor = JS_InstanceAccessor(Variable_FindOrAddSlot(nullptr, "x"));
    ASSERT_NE(accessor, nullptr);
    ZVObjectBase* pair = accessor->pObj;
    const int32_t slot = pair->m_tableSlot;
    // With no instance left, only the runtime's record keeps the pairs.
    for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) Room_MarkDestroyed(i);
    Room_PurgeDestroyedInstances();
    ASSERT_EQ(Room_FirstActive(), nullptr);
    GC_Collect();
    EXPECT_EQ(g_ObjectTable.entries[slot], pair);
    EXPECT_EQ(pair->m_kind, OBJECT_KIND_ACCESSOR);
    // The game's unload frees every script object, and the record forgets
    // them.
    Runner_UnloadGame();
    EXPECT_EQ(g_ScriptObjectRuntime.instanceAccessorCount, 0);
    EXPECT_EQ(g_ScriptObjectRuntime.instanceAccessors, nullptr);
}

// The collector runs every frame while the object system is on; the game's
// instances are their lists' to free, also those that no current list holds:
// the room-code instance (which here keeps an object literal) and the
// instances of a persistent room that was left.
TEST(ScriptObjectsGame, TheCollectorLeavesInstancesToTheirOwners)
{
    PlayDescribedGame("header flags 32768\nobject o\nroom r0 persistent speed 1000 code rc\ninstance 0 10 10\n"
                      "room r1 speed 1000\ninstance 0 1 1\nroomorder 0 1\ncode rc\n" +
                      Text("kept") + Text("a") + "call.i @@NewObject@@, 2\npop.v.v self.literal\nexit.i\nend\n");
    auto instances = [] {
        int n = 0;
        for (int32_t i = 0; i < g_ObjectTable.capacity; ++i)
            if (g_ObjectTable.entries[i] != nullptr && g_ObjectTable.entries[i]->m_kind == OBJECT_KIND_INSTANCE) ++n;
        return n;
    };
    CInstance* kept = Room_FirstActive();
    ASSERT_NE(kept, nullptr);
    const int before = instances();
    EXPECT_GE(before, 2) << "the room's instance and the room-code instance";
    Command_RoomGoto(1);
    for (int f = 0; f < 3; ++f) Run_Frame();
    ASSERT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(instances(), before + 1) << "r1's instance joined; none was collected";
    Command_RoomGoto(0);
    Run_Frame();
    EXPECT_EQ(Room_FirstActive(), kept);
    EXPECT_EQ(kept->m_X, 10);
}

TEST(ScriptObjectsGame, TheBuilderGivesPrototypeSlotZeroAndTheElementStoreSlotOne)
{
    PlayDescribedGame(Game(Text("v") + "pop.v.v self.first\n" + Text("g") + "pop.v.v global.shared\n" + Text("i") +
                           "pop.v.v self.shared\n"));
    EXPECT_EQ(Variable_FindInstanceSlot("prototype"), 0);
    EXPECT_EQ(Variable_FindInstanceSlot("[[Elements]]"), 1);
    EXPECT_EQ(Variable_FindInstanceSlot("first"), 2);
    // A global is a property of the global object: numbered as the
    // instance name of the same text.
    EXPECT_EQ(Variable_FindGlobalSlot("shared"), Variable_FindInstanceSlot("shared"));
}

} // namespace

} // namespace script_objects_game_test
