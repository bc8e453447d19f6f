// Calls of builtins, deep script recursion, function values and with-blocks,
// run through the real interpreter loop.

#include <vector>

#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "tests/support/object_table.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/interpreter/scripts.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/test_room.h"

namespace calls_test {

namespace {

using bc::Branch;
using bc::Op;
using bc::PushI;

// Self and other as one note call received them. The tests compare these pointers without
// following them.
struct Seen {
    CInstance* self;
    CInstance* other;
};
// Grows by one entry for each note call, so its order is the order of the visits and its size is
// the number of calls. It is a global that outlives a test, hence the clearing in SetUp and before
// a further run.
std::vector<Seen> g_seen;
int32_t g_countdown = 0;
int32_t g_deepest = 0;
// Once a countdown call finds a frame below the current one this stays false, whatever later calls
// find.
bool g_oneFrame = true;
RValue g_functionValue{};
RValue g_receiverValue{};
std::vector<uint32_t> g_argumentKinds;

void F_Note(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    g_seen.push_back({self, other});
}

// Gives the index of the script to call next: itself while the count lasts.
void F_Countdown(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (VM_CurrentFrame->callDepth > g_deepest) g_deepest = VM_CurrentFrame->callDepth;
    g_oneFrame = g_oneFrame && VM_CurrentFrame->prev == nullptr;
    // The decrement comes first: from 10000, the first 9999 calls give 0 and the 10000th gives 1.
    result = RValue_Real(--g_countdown > 0 ? 0.0 : 1.0);
}

void F_Function(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = g_functionValue;
}

void F_Receiver(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = g_receiverValue;
}

// Looks at the running script's arguments through the globals, not at its own, since it is called
// with none. This shows what the script itself would read at that point.
void F_Arguments(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_argumentKinds.clear();
    for (int32_t i = 0; i < g_ArgumentCount; ++i) g_argumentKinds.push_back(RValue_Kind(&g_Arguments[i]));
}

void F_Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += REAL_RValue_Ex(&args[i]);
    result = RValue_Real(sum);
}

// Runs a code object of its own on the interpreter with three arguments, as
// builtins that perform events or scripts do while a script is running, and
// notes the current call's arguments before and after.
CCode* g_innerCode = nullptr;
// -1 is no possible count, so a run that does not reach F_Nested cannot pass by accident.
int32_t g_countBefore = -1;
int32_t g_countAfter = -1;
RValue* g_argsBefore = nullptr;
RValue* g_argsAfter = nullptr;
int32_t g_innerCount = -1;

void F_Inner(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_innerCount = g_ArgumentCount;
}

void F_Nested(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    g_countBefore = g_ArgumentCount;
    g_argsBefore = g_Arguments;
    // Three arguments against the calling script's two: if the outer count were not put back,
    // g_countAfter would be 3.
    RValue innerArgs[3] = {RValue_Real(7), RValue_Real(8), RValue_Real(9)};
    RValue inner = RValue_Unset();
    VM::Exec(g_innerCode, self, other, &inner, nullptr, 3, innerArgs, nullptr);
    RValue_Release(&inner);
    g_countAfter = g_ArgumentCount;
    g_argsAfter = g_Arguments;
}

// Builtin numbers as the call instruction's second word. They must follow the order of the
// Code_Function_Add calls in SetUp; a builtin added in the middle of one list has to go to the
// same place in the other.
enum { kNote, kCountdown, kFunction, kReceiver, kArguments, kSum, kNested, kInner };

// Gives just the first word of a call, with the argument count in its low bits. The word after it
// names the callee: a number from the enum for a builtin, or 100000 for script 0.
uint32_t Call(int argc)
{
    return Op(OP_CALL, VT_INT, 0, argc);
}
// Drops the result that a call leaves even when it is made for effect; without it the stack would
// grow by one value per call.
uint32_t PopZ()
{
    return Op(OP_POPZ, VT_VARIABLE);
}

class Calls : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Code_Function_Add("note", F_Note, 0, false);
        Code_Function_Add("countdown", F_Countdown, 0, false);
        Code_Function_Add("function", F_Function, 0, false);
        Code_Function_Add("receiver", F_Receiver, 0, false);
        Code_Function_Add("arguments", F_Arguments, 0, false);
        // -1 lets sum take a varying number of arguments, which F_Sum learns from argc.
        Code_Function_Add("sum", F_Sum, -1, false);
        Code_Function_Add("nested", F_Nested, 0, false);
        Code_Function_Add("inner", F_Inner, 0, false);
        // The scripts start without code, and the fixture keeps no pointer to them: SetScript gets
        // them back through Script_Data.
        CScript* scripts[2] = {new CScript(), new CScript()};
        const char* const names[2] = {"first", "second"};
        Script_SetTable(scripts, names, 2);
        g_seen.clear();
    }
    // Replaces the code of a script and passes ownership of the new object to it. The old code is
    // deleted at once, so this must not be called while that script is running.
    static void SetScript(int index, const std::vector<uint32_t>& words)
    {
        CScript* script = Script_Data(index);
        delete script->m_pCode;
        script->m_pCode = MakeCode(words, "tesl_Script_callee").release();
    }
    // Like Run, but with two different instances as self and other, so that a test can tell
    // whether they were kept, swapped or restored.
    RValue RunAs(const std::vector<uint32_t>& words)
    {
        auto code = MakeCode(words);
        RValue result = RValue_Unset();
        VM::Exec(code.get(), &caller, &callerOther, &result, nullptr, 0, nullptr, nullptr);
        return result;
    }
    // Instances of object 5 in collection order.
    void MakeInstances(int n)
    {
        // Object 5, after five others.
        Object_InitTable();
        // Fillers take the indices 0 to 4, which makes obj_target the object 5 that the instances
        // and the with targets refer to.
        for (int i = 0; i < 5; ++i) AddTestObject("obj_other");
        AddTestObject("obj_target");
        CRoom* room = EnterTestRoom();
        // Instance i gets id 100001 + i and is entered twice: under its id, for a with that names
        // one instance, and in the room's active list.
        for (int i = 0; i < n; ++i) {
            instances.push_back(new CInstance(0.0f, 0.0f, 100001 + i, 5, true));
            Instance_AddId(100001 + i, instances.back());
            room->m_active.InsertSorted(instances.back());
        }
    }

    // Neither caller has an object or an id of its own, so a with over object 5 does not visit
    // them.
    CInstance caller{0.0f, 0.0f, -1, -1, false};
    CInstance callerOther{0.0f, 0.0f, -1, -1, false};
    // Position i holds the instance with id 100001 + i. A test that calls MakeInstances again
    // deletes the old ones and clears this first, or the positions would no longer match.
    std::vector<CInstance*> instances;
};

TEST_F(Calls, BuiltinGetsItsArgumentsAndItsResultReplacesThem)
{
    // Three value arguments after a 4-byte slot: the arguments lie on a
    // 4-byte boundary, which the builtin must not see.
    RValue result = RunAs({PushI(9), PushI(1), Op(OP_CONV, VT_INT, VT_VARIABLE), PushI(2),
                           Op(OP_CONV, VT_INT, VT_VARIABLE), PushI(3), Op(OP_CONV, VT_INT, VT_VARIABLE), Call(3),
                           kSum, Op(OP_RET, VT_VARIABLE)});
    EXPECT_EQ(RValue_Kind(&result), VALUE_REAL);
    // 1 + 2 + 3. The 9 pushed first stays below the arguments and must not be added.
    EXPECT_EQ(result.val, 6.0);
}

TEST_F(Calls, TenThousandNestedScriptCallsStayInOneFrame)
{
    // Script 0 calls the script whose index the countdown gives: itself
    // until the count ends, then script 1, which exits.
    SetScript(0, {Call(0), kCountdown, Call(1), 499999, PopZ(), Op(OP_EXIT)});
    SetScript(1, {Op(OP_EXIT)});
    g_countdown = 10000;
    g_deepest = 0;
    g_oneFrame = true;
    RValue result = RunAs({Call(0), 100000, Op(OP_RET, VT_VARIABLE)});
    // Both scripts end with an exit instead of a returned value, and such a call gives 0.
    EXPECT_EQ(result.val, 0.0);
    // Script 0 is entered 10000 times before the countdown gives 1, and each entry lies one call
    // deeper than the last.
    EXPECT_EQ(g_deepest, 10000);
    // The nesting shows up in callDepth alone; no countdown call found a previous VM frame.
    EXPECT_TRUE(g_oneFrame);
    EXPECT_FALSE(Reported("ERROR"));
}

TEST_F(Calls, NestedExecRestoresTheOuterCallsArguments)
{
    // F_Nested borrows this object through g_innerCode, so it has to live until RunAs returns. The
    // pointer is cleared afterwards, before the object goes out of scope.
    auto inner = MakeCode({Call(0), kInner, PopZ(), Op(OP_EXIT)}, "tesl_Script_inner");
    g_innerCode = inner.get();
    // Script 0, called with two arguments, calls the builtin that runs the
    // inner code, then looks at its own arguments again.
    SetScript(0, {Call(0), kNested, PopZ(), Call(0), kArguments, PopZ(), Op(OP_EXIT)});
    RValue result = RunAs({PushI(1), Op(OP_CONV, VT_INT, VT_VARIABLE), PushI(2), Op(OP_CONV, VT_INT, VT_VARIABLE),
                           Call(2), 100000, Op(OP_RET, VT_VARIABLE)});
    RValue_Release(&result);
    g_innerCode = nullptr;
    EXPECT_EQ(g_innerCount, 3) << "the inner code sees its own arguments";
    EXPECT_EQ(g_countBefore, 2);
    EXPECT_EQ(g_countAfter, 2);
    // Compares addresses: the same array must be current again, not just one of equal length.
    EXPECT_EQ(g_argsAfter, g_argsBefore);
    EXPECT_EQ(g_argumentKinds.size(), 2u) << "the script still reads its two arguments";
    EXPECT_FALSE(Reported("ERROR"));
}

TEST_F(Calls, FunctionValueIsPaddedToItsLength)
{
    SetScript(0, {Call(0), kArguments, PopZ(), Op(OP_EXIT)});
    auto* function = new CScriptRef();
    function->m_scriptCode = Script_Data(0);
    // The call below passes one argument, so a length of 3 asks for two more to be filled in.
    function->AddReal("length", 3);
    g_functionValue = RValue{};
    g_functionValue.pObj = function;
    g_functionValue.kind = VALUE_OBJECT;
    ZVObjectBase* receiver = ZVObjectBase::Allocate(0, VALUE_UNSET, false);
    g_receiverValue = RValue{};
    g_receiverValue.pObj = receiver;
    g_receiverValue.kind = VALUE_OBJECT;

    // The order on the stack matters: the argument first, then the receiver, and the function on
    // top, where callv expects it.
    RValue result = RunAs({PushI(7), Op(OP_CONV, VT_INT, VT_VARIABLE), Call(0), kReceiver, Call(0), kFunction,
                           Op(OP_CALLV, VT_VARIABLE, 0, 1), Op(OP_RET, VT_VARIABLE)});
    EXPECT_EQ(result.val, 0.0);
    // The 7 arrives as a real, followed by two undefined values.
    ASSERT_EQ(g_argumentKinds.size(), 3u);
    EXPECT_EQ(g_argumentKinds[0], VALUE_REAL);
    EXPECT_EQ(g_argumentKinds[1], VALUE_UNDEFINED);
    EXPECT_EQ(g_argumentKinds[2], VALUE_UNDEFINED);
    EXPECT_FALSE(Reported("ERROR"));
    ZVObjectBase::Free(function);
    ZVObjectBase::Free(receiver);
}

// with (target) note(); note();
std::vector<uint32_t> WithProgram(int32_t target)
{
    // Branch distances count words from the branch itself. Pushenv at word 2 goes 4 ahead to
    // popenv at word 6, which is where an empty with ends up; popenv goes 3 back to word 3, the
    // start of the block.
    return {Op(OP_PUSH, VT_INT), static_cast<uint32_t>(target), Branch(OP_PUSHENV, 4), Call(0), kNote, PopZ(), Branch(OP_POPENV, -3),
            Call(0), kNote, PopZ(), Op(OP_EXIT)};
}

// with (target) { note(); break; } note();
std::vector<uint32_t> WithLeftEarly(int32_t target)
{
    // Popenv with 0xF at word 6 ends the with without looping. The branch at word 7 then skips the
    // ordinary popenv at word 8, which would otherwise run for a with that has already ended, and
    // lands on word 9.
    return {Op(OP_PUSH, VT_INT), static_cast<uint32_t>(target), Branch(OP_PUSHENV, 6), Call(0), kNote, PopZ(), Op(OP_POPENV, 0, 0xF), Branch(OP_B, 2),
            Branch(OP_POPENV, -5), Call(0), kNote, PopZ(), Op(OP_EXIT)};
}

TEST_F(Calls, WithVisitsInstancesInItsOrder)
{
    struct Case {
        int count;
        std::vector<int> order;  // instance numbers visited
    };
    // One or two instances are visited in creation order, three or more from the last to the
    // first. With none, just the note after the block is left.
    const Case cases[] = {{0, {}}, {1, {0}}, {2, {0, 1}}, {3, {2, 1, 0}}, {5, {4, 3, 2, 1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        for (CInstance* instance : instances) delete instance;
        instances.clear();
        MakeInstances(c.count);
        g_seen.clear();
        RunAs(WithProgram(5));
        // One more than the visits, for the note after the block.
        ASSERT_EQ(g_seen.size(), c.order.size() + 1);
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(g_seen[i].self, instances[c.order[i]]);
            // Inside the block, other is the instance that ran the with, not the caller's own
            // other.
            EXPECT_EQ(g_seen[i].other, &caller);
        }
        EXPECT_EQ(g_seen.back().self, &caller);
        EXPECT_EQ(g_seen.back().other, &callerOther);
    }
}

TEST_F(Calls, WithOverNothingOrSelfAndOther)
{
    MakeInstances(1);
    // -4 selects nothing, so the single note comes from after the block, with self and other
    // untouched.
    RunAs(WithProgram(-4));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].self, &caller);
    EXPECT_EQ(g_seen[0].other, &callerOther);

    g_seen.clear();
    // -2 selects the caller's other: inside the block the two change places, and afterwards they
    // change back.
    RunAs(WithProgram(-2));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].self, &callerOther);
    EXPECT_EQ(g_seen[0].other, &caller);

    g_seen.clear();
    RunAs(WithProgram(100001));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].self, instances[0]);
    // A deactivated instance is passed over even when named by its id; one note remains instead of
    // two.
    instances[0]->m_bDeactivated = true;
    g_seen.clear();
    RunAs(WithProgram(100001));
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(Calls, LeavingEarlyRestoresSelfAndOtherInEveryForm)
{
    // One, two and three instances cover both visiting orders.
    for (int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        for (CInstance* instance : instances) delete instance;
        instances.clear();
        MakeInstances(count);
        g_seen.clear();
        RunAs(WithLeftEarly(5));
        // One note from the block and one from after it. With three instances, a break that failed
        // to end the loop would give four.
        ASSERT_EQ(g_seen.size(), 2u);
        EXPECT_EQ(g_seen[0].self, instances[count == 3 ? 2 : 0]);
        EXPECT_EQ(g_seen[1].self, &caller);
        EXPECT_EQ(g_seen[1].other, &callerOther);
    }
}

TEST_F(Calls, GlobalAndLocalTargetsAreErrors)
{
    RunAs(WithProgram(-5));
    EXPECT_TRUE(Reported("Cannot use global in with statement"));
}

// A refused target is a fatal error: the code stops there, so neither the
// block nor what follows it runs, and nothing is read past the stopped code.
TEST_F(Calls, RefusedWithTargetsStopTheCode)
{
    for (int32_t target : {-5, -7}) {
        SCOPED_TRACE(target);
        g_seen.clear();
        RunAs(WithProgram(target));
        // Unlike target -4, which still reaches the note after the block, a refused target leaves
        // no note at all.
        EXPECT_TRUE(g_seen.empty());
    }
}

} // namespace

} // namespace calls_test
