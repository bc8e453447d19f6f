// The cell lookup behind the typed fast paths' reads and writes of variables
// of self: against the object's own lookup for keys in and away from their
// home slot, and through built games whose instances update variables in
// place (self.x = self.x + c) with every kind of value, the kinds the fast
// path hands back to the general handlers included.

#include "runner/interpreter/self_cell.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/runner_reset.h"
#include "runner/foundation/hash_map.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/objects/variable_names.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/interpreter/create_code_game.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace self_cell_test {

namespace {

struct SelfCellLookup : testing::Test {
    void SetUp() override
    {
        g_GameHeader.infoFlags = 0;
        g_GameHeader.version15 = true;
        Variable_InitNameTables(4, 4);
    }
    void TearDown() override
    {
        for (ZVObjectBase* o : objects) ZVObjectBase::Free(o);
        Variable_InitNameTables(0, 0);
    }
    std::vector<ZVObjectBase*> objects;
};

// An object without a slot array (as a game instance keeps its variables):
// keys that share a home slot, a key past the others, a key made by the
// lookup itself; each answer is the cell the object's own lookup gives.
TEST_F(SelfCellLookup, GivesTheCellOfTheObjectsOwnLookup)
{
    ZVObjectBase* o = ZVObjectBase::Allocate(1, VALUE_UNSET, false);
    objects.push_back(o);
    const int32_t keys[] = {7, 15, 23, 3, 0, 4};
    for (int32_t k : keys) *o->GetVarSlot(k) = RValue_Real(k);
    ASSERT_EQ(o->m_slotMap->Size(), 16);
    for (int32_t k : {7, 15, 23, 3, 0, 4, 31, 39}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(SelfCell_Find(o, k), o->GetVarSlot(k));
    }
    const int32_t count = o->m_slotMap->Count();
    RValue* made = SelfCell_Find(o, 47);
    EXPECT_EQ(o->m_slotMap->Count(), count + 1) << "a missing key is made, as the object's lookup makes it";
    EXPECT_EQ(RValue_Kind(made), VALUE_UNSET);
    EXPECT_EQ(made, o->GetVarSlot(47));

    EXPECT_EQ(SelfCell_Find(o, -1), nullptr) << "a negative slot";
    EXPECT_EQ(SelfCell_Find(nullptr, 3), nullptr);
    o->m_slotCount = 0;
    EXPECT_EQ(SelfCell_Find(o, 3), nullptr) << "an object that has no slots";
}

TEST_F(SelfCellLookup, ASlotArrayAnswersInsideItsBounds)
{
    ZVObjectBase* o = ZVObjectBase::Allocate(3, VALUE_UNSET, true);
    objects.push_back(o);
    EXPECT_EQ(SelfCell_Find(o, 0), &o->m_slots[0]);
    EXPECT_EQ(SelfCell_Find(o, 2), &o->m_slots[2]);
    EXPECT_EQ(SelfCell_Find(o, 3), nullptr);
    EXPECT_EQ(o->m_slotMap, nullptr);
}

std::string Show(const std::string& variable)
{
    return "push.v " + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}

class SelfVariablesInPlace : public BytecodeTest {
protected:

    // Plays a game whose one instance runs the assembly as its Create code;
    // a code entry that never runs names the variables first, so that they
    // get ids in the order given. Returns the lines shown.
    std::vector<std::string> Play(const std::string& text, const std::string& names = "")
    {
        gamedata::GameDataBuilder b;
        if (!names.empty()) b.AddCode(gamedata::AssembleCode("names", names + "exit.i\n"));
        create_code_game::Add(b, text + "exit.i\n");
        return create_code_game::Play(b, console);
    }
};

// The two updates in place (the read's cell takes the result):
// self.x = self.x + 1, then self.x = self.x * 3.
const char* const kUpdates = "push.v self.x\npush.i.e 1\nadd.i.v\npop.v.v self.x\n"
                             "push.v self.x\npush.i.e 3\nmul.i.v\npop.v.v self.x\n";

// After x was set to a number of each kind: reals take the fused update, the
// others the general handlers, with the same results.
TEST_F(SelfVariablesInPlace, EveryKindOfNumber)
{
    struct Case {
        const char* name;
        const char* set;  // assembly that sets self.x
        const char* shown;
    };
    const Case cases[] = {
        {"real", "push.d 2.5\npop.v.d self.x\n", "10.50\n"},
        {"int32", "push.i 4\npop.v.i self.x\n", "15\n"},
        {"int64", "push.l 5\npop.v.l self.x\n", "18\n"},
        {"negative", "push.d -1\npop.v.d self.x\n", "0\n"},
        {"bool", "push.i.e 1\nconv.i.b\nconv.b.v\npop.v.v self.x\n", "6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Play(std::string(c.set) + kUpdates + Show("self.x")), std::vector<std::string>{c.shown});
        Runner_ResetAll();
        SetUp();
    }
}

struct RefusedCase {
    const char* name;
    const char* set;
    const char* message;
};

class SelfVariablesRefused : public SelfVariablesInPlace, public testing::WithParamInterface<RefusedCase> {};

// Values the update refuses: the general handler reports them, with its own
// message, and the code stops before the show.
TEST_P(SelfVariablesRefused, ReportedByTheGeneralHandler)
{
    const RefusedCase& c = GetParam();
    const std::vector<std::string> shown = Play(std::string(c.set) + kUpdates + Show("self.x"));
    EXPECT_TRUE(Reported(c.message)) << console.Text();
    for (const std::string& line : shown)
        EXPECT_FALSE(!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SelfVariablesRefused,
    testing::Values(RefusedCase{"text", "push.s \"ab\"\nconv.s.v\npop.v.v self.x\n", "DoAdd :: Execution Error"},
                    RefusedCase{"unset", "", "Variable o.x(100000, -2147483648) not set before reading it."},
                    RefusedCase{"array", "push.i.e 2\nconv.i.v\ncall.i array_create, 1\npop.v.v self.x\n",
                                "DoAdd :2: illegal array use"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Variables whose ids share a home slot in the instance's slot map (ids 0, 8,
// 16, 24 and 32 apart in a map of 8 or 16) read and write as the others do,
// through single reads and writes and through the fused sequences (whose
// records keep the slots' key hashes).
TEST_F(SelfVariablesInPlace, VariablesAwayFromTheirHomeSlot)
{
    std::string names;
    for (int i = 0; i < 40; ++i) names += "push.i.e 0\npop.v.i self.p" + std::to_string(i) + "\n";
    std::string text;
    for (int i : {0, 8, 16, 24, 32, 1}) text += "push.d " + std::to_string(i) + "\npop.v.d self.p" + std::to_string(i) + "\n";
    text += "push.i.e 0\npop.v.i local.n\nnext:\n";
    for (int i : {0, 8, 16, 24, 32, 1}) {
        const std::string v = "self.p" + std::to_string(i);
        text += "push.v " + v + "\npush.i.e 2\nadd.i.v\npop.v.v " + v + "\n";
    }
    text += "push.v self.p32\npush.v self.p16\nadd.v.v\npop.v.v self.p8\n"
            "push.l.v local.n\npush.i.e 1\nadd.i.v\npop.v.v local.n\n"
            "push.l.v local.n\npush.i.e 3\nset.i.v lt\nbt next\n";
    // An update read from one and stored into another of the same home
    // slot, and a test of one away from its home slot.
    text += "push.v self.p0\npush.i.e 5\nadd.i.v\npop.v.v self.p24\n"
            "push.v self.p32\npush.i.e 40\nset.i.v lt\nbf skip\npush.d 99\npop.v.d self.p1\nskip:\n";
    for (int i : {0, 8, 16, 24, 32, 1}) text += Show("self.p" + std::to_string(i));
    EXPECT_EQ(Play(text, names), (std::vector<std::string>{"6\n", "60\n", "22\n", "11\n", "38\n", "99\n"}));
}

} // namespace

} // namespace self_cell_test
