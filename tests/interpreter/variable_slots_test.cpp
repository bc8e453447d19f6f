// User variables in object slots through the real loader and interpreter:
// locals, globals and instance variables in every scope, with and without an
// array index, through the fast paths and the general path; the scope chain
// of locals objects and outer arguments; the unset-variable reports.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/scripts.h"
#include "runner/interpreter/variables.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"
#include "tests/support/test_room.h"
#include "tests/support/value_helpers.h"

#include "tests/support/object_table.h"

namespace variable_slots_test {

namespace {

// Every code entry names its local slots alike: i is slot 0, t slot 1.
const std::vector<std::string> kLocalNames = {"i", "t"};

class SlotVariables : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Variable_InitBuiltIns();
        g_VariableLocalsCount = static_cast<int32_t>(kLocalNames.size());
    }

    // Builds a game of the given code entries, loads it, then makes the
    // global object and two instances (which take the loaded instance
    // variable names as their slot count).
    void Load(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        gamedata::GameDataBuilder builder;
        for (const auto& [name, text] : entries) {
            builder.AddCode(gamedata::AssembleCode(name, text));
            builder.AddCodeLocals(name, kLocalNames);
        }
        ASSERT_TRUE(LoadGame(builder));
        // The game has no objects of its own; the load left the table empty.
        Object_InitTable();
        AddTestObject("obj_player");
        AddTestObject("obj_enemy");
        g_pGlobal = ZVObjectBase::Allocate(8, VALUE_UNSET, true);
        EnterTestRoom();
        a = MakeInstance(100001, 0);
        b = MakeInstance(100002, 1);
    }

    static CInstance* MakeInstance(int32_t id, int32_t object)
    {
        auto* instance = new CInstance(0, 0, id, object, true);
        Instance_AddId(id, instance);
        CurrentRoom->m_active.InsertSorted(instance);
        return instance;
    }

    // Runs loaded code entry n with self a, other b and two arguments (both
    // 0); returns the value it returned.
    RValue RunEntry(int32_t n, ZVObjectBase* locals = nullptr, CInstance* self = nullptr)
    {
        CodeChunkEntry entry{};
        EXPECT_TRUE(Code_GetEntry(n, &entry));
        std::vector<uint32_t> words(entry.length / 4);
        std::memcpy(words.data(), entry.bytecode, entry.length);
        auto code = MakeCode(words, entry.name);
        RValue args[2] = {RValue_Real(0), RValue_Real(0)};
        RValue result = RValue_Unset();
        VM::Exec(code.get(), self != nullptr ? self : a, b, &result, locals, 2, args, nullptr);
        return result;
    }

    static int32_t InstanceId(const char* name) { return Variable_FindInstanceSlot(name) + kVariableSlotBase; }
    static RValue* InstanceSlot(ZVObjectBase* o, const char* name)
    {
        return Variable_Slot(o, Variable_FindInstanceSlot(name));
    }
    static RValue* GlobalSlot(const char* name) { return Variable_Slot(g_pGlobal, Variable_FindGlobalSlot(name)); }

    // Reports since the last Forget, which also clears the error state so
    // that the next error is reported.
    bool Seen(const std::string& text) const { return console.Text().find(text, m_mark) != std::string::npos; }
    void Forget()
    {
        m_mark = console.Text().size();
        Error_Reset();
        GameStateCode = GAME_STATE_RUNNING;
    }

    CInstance* a = nullptr;
    CInstance* b = nullptr;
    size_t m_mark = 0;
};

// The value a slot holds, as text; an array gives its element 2.
std::string Held(RValue* slot)
{
    if (slot == nullptr) return "(no slot)";
    if (RValue_Kind(slot) != VALUE_ARRAY) return ValueText(*slot);
    RValue element = RValue_Unset();
    Array_GetElement(&element, slot, 2);
    std::string text = "[2]=" + ValueText(element);
    RValue_Release(&element);
    return text;
}

TEST_F(SlotVariables, EveryScopeReadsAndWritesItsSlot)
{
    // Each case stores 7 (at element 2 when indexed) and reads it back.
    struct Case {
        const char* label;
        const char* code;
        const char* holder;  // "a", "b", "global" or "local" (not kept)
        const char* expect;  // what the holder's slot holds afterwards
    };
    const Case cases[] = {
        {"self", "push.i.e 7\npop.v.i self.hp\npush.v self.hp\nret.v", "a", "7"},
        {"self indexed", "push.i.e 7\npush.i.e 2\npop.v.i self.hp[]\npush.i.e 2\npush.v self.hp[]\nret.v", "a",
         "[2]=7"},
        {"other", "push.i.e 7\npop.v.i other.hp\npush.v other.hp\nret.v", "b", "7"},
        {"other indexed", "push.i.e 7\npush.i.e 2\npop.v.i other.hp[]\npush.i.e 2\npush.v other.hp[]\nret.v", "b",
         "[2]=7"},
        {"object index, read back through all",
         "push.i.e 7\npop.v.i 0.hp\npush.v all.hp\nret.v", "a", "7"},
        {"object index indexed", "push.i.e 7\npush.i.e 2\npop.v.i 1.hp[]\npush.i.e 2\npush.v 1.hp[]\nret.v", "b",
         "[2]=7"},
        {"instance id", "push.i.e 7\npop.v.i 100002.hp\npush.v 100002.hp\nret.v", "b", "7"},
        {"instance id indexed",
         "push.i.e 7\npush.i.e 2\npop.v.i 100001.hp[]\npush.i.e 2\npush.v 100001.hp[]\nret.v", "a", "[2]=7"},
        {"stacked scope", "push.i.e 7\npush.i.e -2\npop.v.i stack.hp\npush.i.e -2\npush.v stack.hp\nret.v", "b", "7"},
        {"stacked scope indexed",
         "push.i.e 7\npush.i 100001\npush.i.e 2\npop.v.i stack.hp[]\n"
         "push.i 100001\npush.i.e 2\npush.v stack.hp[]\nret.v",
         "a", "[2]=7"},
        {"global, general path", "push.i.e 7\npop.v.i global.score\npush.v global.score\nret.v", "global", "7"},
        {"global, read by push.g", "push.i.e 7\npop.v.i global.score\npush.g.v global.score\nret.v", "global", "7"},
        {"global indexed",
         "push.i.e 7\npush.i.e 2\npop.v.i global.score[]\npush.i.e 2\npush.v global.score[]\nret.v", "global",
         "[2]=7"},
        {"local, general paths", "push.i.e 7\npop.v.i local.i\npush.v local.i\nret.v", "local", "7"},
        {"local, fast paths", "push.i.e 7\nconv.i.v\npop.v.v local.i\npush.l.v local.i\nret.v", "local", "7"},
        {"local indexed, fast store",
         "push.i.e 7\nconv.i.v\npush.i.e 2\npop.v.v local.i[]\npush.i.e 2\npush.v local.i[]\nret.v", "local",
         "[2]=7"},
        {"local indexed, general store",
         "push.i.e 7\npush.i.e 2\npop.v.i local.t[]\npush.i.e 2\npush.v local.t[]\nret.v", "local", "[2]=7"},
        {"locals chain (own locals)",
         "push.i.e 1\npop.v.i local.i\npush.i.e 7\npop.v.i -12.100000\npush.v -12.100000\nret.v", "local", "7"},
        {"argument scope", "push.i.e 7\npop.v.i -13.1\npush.v -13.1\nret.v", "local", "7"},
    };
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < std::size(cases); ++i) entries.emplace_back("case" + std::to_string(i), cases[i].code);
    Load(entries);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        for (RValue* slot : {InstanceSlot(a, "hp"), InstanceSlot(b, "hp"), GlobalSlot("score")}) {
            RValue_Release(slot);
            *slot = RValue_Unset();
        }
        RValue result = RunEntry(static_cast<int32_t>(i));
        EXPECT_EQ(ValueText(result), "7");
        RValue_Release(&result);
        const std::string holder = c.holder;
        const ZVObjectBase* expected = holder == "a" ? a : holder == "b" ? b : nullptr;
        for (CInstance* instance : {a, b}) {
            if (instance == expected) {
                EXPECT_EQ(Held(InstanceSlot(instance, "hp")), c.expect);
            } else {
                EXPECT_EQ(RValue_Kind(InstanceSlot(instance, "hp")), VALUE_UNSET);
            }
        }
        if (holder == "global") {
            EXPECT_EQ(Held(GlobalSlot("score")), c.expect);
        }
        EXPECT_FALSE(Reported("ERROR")) << console.Text();
    }
}

TEST_F(SlotVariables, InstancesTakeTheInstanceNameCountAsSlotCount)
{
    Load({{"names", "push.v self.hp\npush.v self.mp\npush.v self.sp\nexit.i"}});
    EXPECT_EQ(a->m_slotCount, Variable_InstanceNameCount());
    EXPECT_GE(a->m_slotCount, 3);
    EXPECT_TRUE(Variable_HasSlots(a));
}

// Outer locals objects reached through the scope link: the locals chain
// finds the first object whose slot is set, and the argument scope at depth
// d reads the outer call's arguments object (slot 0, then its slot 1).
TEST_F(SlotVariables, LocalsChainAndOuterArgumentsFollowTheScopeLink)
{
    Load({{"chain_write", "push.i.e 9\npop.v.i -12.100001\npush.v -12.100001\nret.v"},
          {"outer_args", "push.i.e 5\npop.v.i -13.257\npush.v -13.257\nret.v"},
          {"too_deep", "push.i.e 5\npop.v.i -13.513\nexit.i"}});
    ZVObjectBase* outer = ZVObjectBase::Allocate(2, VALUE_UNSET, true);
    ZVObjectBase* inner = ZVObjectBase::Allocate(2, VALUE_UNSET, true);
    inner->m_scopeLink = outer;
    outer->m_slots[1] = RValue_Real(1);  // t is set only in the outer object

    RValue r = RunEntry(0, inner);
    EXPECT_EQ(ValueText(r), "9");
    EXPECT_EQ(ValueText(outer->m_slots[1]), "9");
    EXPECT_EQ(RValue_Kind(&inner->m_slots[1]), VALUE_UNSET);

    ZVObjectBase* holder = ZVObjectBase::Allocate(2, VALUE_UNSET, true);
    ZVObjectBase* arguments = ZVObjectBase::Allocate(4, VALUE_UNSET, true);
    outer->m_slots[0].pObj = holder;
    outer->m_slots[0].kind = VALUE_OBJECT;
    holder->m_slots[1].pObj = arguments;
    holder->m_slots[1].kind = VALUE_OBJECT;
    r = RunEntry(1, inner);
    EXPECT_EQ(ValueText(r), "5");
    EXPECT_EQ(ValueText(arguments->m_slots[1]), "5");

    RunEntry(2, inner);
    EXPECT_TRUE(Reported("Unable to find any instance for argument scope '1 / 2'")) << console.Text();

    for (ZVObjectBase* o : {inner, outer, holder, arguments}) ZVObjectBase::Free(o);
}

TEST_F(SlotVariables, UnsetReadsAreReportedUnlessScriptObjectsAreOn)
{
    Load({{"self_read", "push.v self.hp\nret.v"},
          {"local_read", "push.l.v local.i\nret.v"},
          {"global_read", "push.g.v global.score\nret.v"}});
    struct Case {
        int32_t entry;
        std::string message;
    };
    const Case cases[] = {
        {0, "Variable obj_player.hp(" + std::to_string(InstanceId("hp")) + ", -2147483648) not set before reading it."},
        {1, "local variable i(100000, -2147483648) not set before reading it."},
        {2, "global variable name 'score' index (100000) not set before reading it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Forget();
        RValue r = RunEntry(c.entry);
        EXPECT_TRUE(Seen(c.message)) << console.Text();
        RValue_Release(&r);
    }

    // With the script object system on, the self read pushes the unset
    // value without a report.
    Forget();
    g_ScriptObjectsEnabled = true;
    RValue r = RunEntry(0);
    EXPECT_EQ(RValue_Kind(&r), VALUE_UNSET);
    EXPECT_FALSE(Seen("not set before reading it")) << console.Text();
}

// Code run with the global object as self (global initialisation, scripts
// run at start): self's user variables are the global object's slots, and a
// report naming self's object must not treat the global object as an
// instance.
TEST_F(SlotVariables, TheGlobalObjectAsSelf)
{
    Load({{"store", "push.i.e 3\npop.v.i self.hp\npush.v self.hp\nret.v"}, {"unset", "push.v self.mp\nret.v"}});
    auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
    RValue r = RunEntry(0, nullptr, global);
    EXPECT_EQ(ValueText(r), "3");
    EXPECT_EQ(ValueText(*InstanceSlot(g_pGlobal, "hp")), "3");

    r = RunEntry(1, nullptr, global);
    EXPECT_TRUE(Reported("Variable <unknown_object>.mp(" + std::to_string(InstanceId("mp")) +
                         ", -2147483648) not set before reading it."))
        << console.Text();
}

} // namespace

} // namespace variable_slots_test
