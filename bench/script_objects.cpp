// The script object model beside references in one process:
//   props8, props64   compiled code reading and writing a named property of
//                     an object literal of 8 and of 64 properties through
//                     object values, 1,000,000 times (Lua 5.4: t.x = t.x + 1
//                     on a table of as many fields)
//   get, put          JS_Get and JS_Put by name from native code over the 64
//                     names of an object (std::unordered_map<std::string,
//                     RValue>: find and assign)
//   text              JS_NumberToString of random doubles of the magnitudes
//                     games print (10^-10 to 10^11), of integers below 10^15
//                     and of random bit patterns (snprintf "%.17g";
//                     std::to_chars' shortest form is reported beside it)
//   instances         making and freeing instances of a game with the
//                     object system on (the same game with it off)
//   math              compiled code calling Math.sin(i), Math.floor(i),
//                     Math.max(i, 0.5) and Math.random() through function
//                     values, 1,000,000 times, summing (Lua 5.4: the same
//                     loop over math.sin, math.floor, math.max, math.random)
//   add.numbers,      the script-object add (variant 1) of two numbers and
//   add.texts         of two texts of two characters, 1,000,000 times (Lua
//                     5.4: + and ..)
// The cases below run scripts of a loaded game (the object system on), each
// followed by a collection, as a frame would collect (Lua collects as it
// goes):
//   format            a script that indexes an array of 4,096 numbers and
//                     sums string_length((a[i]).toFixed(2)), and of
//                     (a[i]).toString(16) (the method reads the number
//                     itself: no Number object is made); Lua: a loop over a
//                     table of the same numbers summing
//                     #string.format("%.2f", x), and of "%x"
//   calls.value,      a script function object called 1,000,000 times as a
//   calls.call        function value, and through its "call" (Lua 5.4: a
//                     closure call)
//   throws            100,000 throws in a script caught by a try one call
//                     level up (Lua 5.4: pcall of a function that errors)
//   array.rw          a[i] = i over an Array literal grown to 1,000,000
//                     elements, then their sum by a[i] (Lua: t[i])
//   array.push        1,000,000 single-value pushes (Lua: t[#t + 1] = v)
//   object.keys       Object.keys of a 64-property object, 10,000 times
//                     (Lua: pairs into a new table)
//   array.sort        100,000 pseudo-random numbers sorted with a script
//                     comparison function (Lua: table.sort with a function)
//   JSON              JSON.parse of a 1 MiB text of nested objects and
//                     arrays, freed and collected (json-c's
//                     json_tokener_parse of it and json_object_put), and
//                     JSON.stringify of what it gives for the same text
//                     with its arrays written as objects keyed "0", "1",
//                     ... (a parsed Array writes as an empty object): the
//                     reference is json-c's json_object_to_json_string of
//                     json-c's tree of that text, copied into a string of
//                     its own as a script's text is (the bare writer
//                     reported beside it)
//   forin64           compiled code walking the 64 names of an object with
//                     for-in 20,000 times (Lua 5.4: pairs over a table of 64
//                     fields)
//   arguments         compiled code calling, 100,000 times through its
//                     function value, a script that reads arguments[0] (Lua
//                     5.4: function(...) local t = {...} return t[1] end)
// Its own main prints each case's CPU time ratio against its reference.

#include <benchmark/benchmark.h>
#include <json-c/json.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <pcre.h>
}

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "bench/assembled_code.h"
#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/game_data.h"
#include "runner/gamefile/game_header.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/object_base.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/loader.h"
#include "runner/run/runner_reset.h"
#include "runner/run/startup.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/objects/variable_names.h"
#include "runner/interpreter/vm.h"
#include "runner/world/room.h"
#include "runner/foundation/js_number_text.h"
#include "runner/objects/js_object.h"
#include "runner/builtins/script/js_math.h"
#include "runner/builtins/script/js_number.h"
#include "runner/builtins/script/js_regexp.h"
#include "runner/builtins/script/js_string.h"
#include "runner/objects/context_stack.h"
#include "runner/foundation/memory_manager.h"
#include "runner/objects/js_array.h"
#include "runner/builtins/script/js_json.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/gc.h"
#include "runner/run/runner_hooks.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int kLoopTurns = 1000000;
constexpr int kThrows = 100000;
constexpr int kKeysTurns = 10000;
constexpr int kSortCount = 100000;

// The numbers both sides sort: x = x * 16807 mod (2^31 - 1) from 12345,
// exact in doubles as in Lua's integers.
double SortedMiddle()
{
    std::vector<double> values;
    double x = 12345;
    for (int i = 0; i < kSortCount; ++i) values.push_back(x = std::fmod(x * 16807, 2147483647.0));
    std::sort(values.begin(), values.end());
    return values[kSortCount / 2];
}

std::string Name(int i) { return "p" + std::to_string(i); }

// --- compiled code on object literals ----------------------------------------------

// o = argument 0; repeat 1,000,000 times: o.p0 = o.p0 + 1; answer o.p0.
const char* const kProps = R"(
    push.v -13.0
    pop.v.v local.o
    push.i.e 0
    pop.v.i local.i
next:
    push.l.v local.o
    push.i.e -9
    push.v stack.p0
    push.i.e 1
    add.i.v
    push.l.v local.o
    push.i.e -9
    pop.v.v stack.p0
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 1000000
    set.i.v lt
    bt next
    push.l.v local.o
    push.i.e -9
    push.v stack.p0
    ret.v
)";

struct ObjectSide {
    ObjectSide()
    {
        g_GameHeader.version15 = true;
        g_GameHeader.infoFlags = kInfoScriptObjects;
        g_ScriptObjectsEnabled = true;
        g_VariableLocalsCount = 4;
        Variable_InitNameTables(0, 8);
        for (int i = 0; i < 64; ++i) Variable_FindOrAddSlot(nullptr, Name(i).c_str());
        code = Bench_AssembleCode(kProps, "bench_props",
                                  {{"p0", 100000 + Variable_FindInstanceSlot("p0")}, {"o", 100000}, {"i", 100001}});
        for (int n : {8, 64}) {
            RValue v;
            JS_NewPlainObject(&v);
            for (int i = 0; i < n; ++i) {
                RValue number = RValue_Real(i);
                number.flags = JS_ATTRIBUTES;
                JS_DefineOwnProperty(v.pObj, Name(i).c_str(), &number, false);
            }
            objects[n] = v.pObj;
        }
    }
    std::unique_ptr<CCode> code;
    std::map<int, ZVObjectBase*> objects;
};

ObjectSide& Objects()
{
    static ObjectSide side;
    return side;
}

double RunProps(int n)
{
    ObjectSide& s = Objects();
    RValue p0 = RValue_Real(0);
    p0.flags = JS_ATTRIBUTES;
    JS_Put(s.objects[n], &p0, "p0", false);
    RValue argument;
    argument.kind = VALUE_OBJECT;
    argument.flags = 0;
    argument.pObj = s.objects[n];
    RValue result = RValue_Unset();
    VM::Exec(s.code.get(), nullptr, nullptr, &result, nullptr, 1, &argument, nullptr);
    const double value = result.val;
    RValue_Release(&result);
    return value;
}

struct LuaState {
    LuaState() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~LuaState() { lua_close(L); }
    lua_State* L;
};

std::string LuaProps(int n)
{
    std::string text = "local t = {";
    for (int i = 0; i < n; ++i) text += Name(i) + " = " + std::to_string(i) + ", ";
    text += "}\nt.p0 = 0\nlocal i = 0\nwhile i < 1000000 do t.p0 = t.p0 + 1 i = i + 1 end\nreturn t.p0";
    return text;
}

double RunLua(lua_State* L)
{
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    const double n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return n;
}

void BM_Props(benchmark::State& state, int n)
{
    if (RunProps(n) != kLoopTurns) {
        state.SkipWithError("the runner's program computed a wrong result");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunProps(n));
}

void BM_LuaProps(benchmark::State& state, int n)
{
    LuaState lua;
    if (luaL_loadstring(lua.L, LuaProps(n).c_str()) != LUA_OK || RunLua(lua.L) != kLoopTurns) {
        state.SkipWithError("the Lua program did not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
}

// --- the script-object add -------------------------------------------------------------

// repeat 1,000,000 times: s = s + 1 (numbers), or b = a + a (texts, a text
// of two characters joined to itself), both through add's script-object
// form; answer the turns, or the last joined text. The code is assembled
// apart from any game, so it has no string table (a text constant would push
// the empty text): its text is made from a number before the loop.
std::string AddLoop(bool texts)
{
    const std::string setUp = texts ? "push.d 12\nconv.d.s\nconv.s.v\npop.v.v local.a\n"
                                    : "push.d 0\nconv.d.v\npop.v.v local.a\n";
    const std::string body = texts ? "push.l.v local.a\npush.l.v local.a\nadd.v.v variant 1\npop.v.v local.b\n"
                                   : "push.l.v local.a\npush.d 1\nconv.d.v\nadd.v.v variant 1\npop.v.v local.a\n";
    return setUp + "push.i.e 0\npop.v.i local.i\nnext:\n" + body +
           "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v local.i\npush.i 1000000\n"
           "set.i.v lt\nbt next\n" + (texts ? "push.l.v local.b\n" : "push.l.v local.i\n") + "ret.v\n";
}

// What the texts loop answers: its last join, "12" twice, as a number.
constexpr double kJoinedTexts = 1212;

struct AddSide {
    AddSide()
    {
        Objects();
        const std::map<std::string, int32_t, std::less<>> ids = {{"i", 100001}, {"a", 100002}, {"b", 100003}};
        numbers = Bench_AssembleCode(AddLoop(false), "bench_add_numbers", ids);
        texts = Bench_AssembleCode(AddLoop(true), "bench_add_texts", ids);
    }
    std::unique_ptr<CCode> numbers;
    std::unique_ptr<CCode> texts;
};

double RunAdd(bool texts)
{
    static AddSide side;
    RValue result = RValue_Unset();
    VM::Exec((texts ? side.texts : side.numbers).get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    double value = -1;
    if (RValue_Kind(&result) == VALUE_REAL) value = result.val;
    else if (RValue_Kind(&result) == VALUE_STRING && result.pRefString != nullptr && result.pRefString->m_thing != nullptr)
        value = std::strtod(result.pRefString->m_thing, nullptr);
    RValue_Release(&result);
    return value;
}

void BM_Add(benchmark::State& state, bool texts)
{
    if (RunAdd(texts) != (texts ? kJoinedTexts : kLoopTurns)) {
        state.SkipWithError("the runner's program computed a wrong result");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunAdd(texts));
}

void BM_LuaAdd(benchmark::State& state, bool texts)
{
    LuaState lua;
    const char* program = texts ? "local a, b = '12', ''\nlocal i = 0\n"
                                  "while i < 1000000 do b = a .. a i = i + 1 end\nreturn b"
                                : "local s = 0\nlocal i = 0\nwhile i < 1000000 do s = s + 1 i = i + 1 end\nreturn i";
    if (luaL_loadstring(lua.L, program) != LUA_OK || RunLua(lua.L) != (texts ? kJoinedTexts : kLoopTurns)) {
        state.SkipWithError("the Lua program did not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
}

// --- native get and put by name ------------------------------------------------------

std::vector<std::string> Names64()
{
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i) names.push_back(Name(i));
    return names;
}

void BM_Get(benchmark::State& state)
{
    ZVObjectBase* o = Objects().objects[64];
    const std::vector<std::string> names = Names64();
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& name : names) {
            RValue v;
            JS_Get(o, &v, name.c_str());
            sum += v.val;
            RValue_Release(&v);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Put(benchmark::State& state)
{
    ZVObjectBase* o = Objects().objects[64];
    const std::vector<std::string> names = Names64();
    double k = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            const RValue v = RValue_Real(k++);
            JS_Put(o, &v, name.c_str(), false);
        }
    }
}

std::unordered_map<std::string, RValue>& Map64()
{
    static std::unordered_map<std::string, RValue> map = [] {
        std::unordered_map<std::string, RValue> m;
        for (int i = 0; i < 64; ++i) m[Name(i)] = RValue_Real(i);
        return m;
    }();
    return map;
}

void BM_MapFind(benchmark::State& state)
{
    auto& map = Map64();
    const std::vector<std::string> names = Names64();
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& name : names) {
            RValue v;
            RValue_Copy(&v, &map.find(name)->second);
            sum += v.val;
            RValue_Release(&v);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_MapAssign(benchmark::State& state)
{
    auto& map = Map64();
    const std::vector<std::string> names = Names64();
    double k = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            const RValue v = RValue_Real(k++);
            RValue_Assign(&map[name], &v);
        }
        benchmark::DoNotOptimize(map);
    }
}

// --- number text -------------------------------------------------------------------

constexpr int kValues = 4096;

// Random doubles of the magnitudes games print: a random significand in
// [1, 10) times 10^e, e from -10 to 10, either sign.
std::vector<double> RandomDoubles()
{
    std::mt19937_64 random(20240601);
    std::uniform_real_distribution<double> significand(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-10, 10);
    std::vector<double> values;
    for (int i = 0; i < kValues; ++i) {
        const double v = significand(random) * std::pow(10.0, exponent(random));
        values.push_back(i % 2 == 0 ? v : -v);
    }
    return values;
}

// Random bit patterns: every exponent alike, the far ones included.
std::vector<double> RandomBitPatterns()
{
    std::mt19937_64 random(20240603);
    std::vector<double> values;
    while (values.size() < kValues) {
        const uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d) && d != 0.0) values.push_back(d);
    }
    return values;
}

std::vector<double> RandomIntegers()
{
    std::mt19937_64 random(20240602);
    std::vector<double> values;
    for (int i = 0; i < kValues; ++i) values.push_back(static_cast<double>(random() % 1000000000000000ull));
    return values;
}

enum class Printer { Ours, Printf, ToChars };

enum class Values { Random, Integers, Bits };

void BM_Text(benchmark::State& state, Values which, Printer printer)
{
    const std::vector<double> values = which == Values::Integers ? RandomIntegers()
                                       : which == Values::Bits   ? RandomBitPatterns()
                                                                 : RandomDoubles();
    char buffer[kNumberTextCapacity];
    for (auto _ : state) {
        size_t length = 0;
        for (const double& v : values) {
            switch (printer) {
            case Printer::Ours: length += static_cast<size_t>(JS_NumberToString(buffer, &v) - buffer); break;
            case Printer::Printf: length += static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%.17g", v)); break;
            case Printer::ToChars:
                length += static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, v).ptr - buffer);
                break;
            }
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// --- instances ---------------------------------------------------------------------

constexpr int kInstances = 2000;

std::vector<uint8_t> InstanceGame(bool scriptObjects)
{
    std::vector<uint8_t> bytes;
    std::string error;
    const std::string description = std::string(scriptObjects ? "header flags 32768\n" : "") +
                                    "object o\nroom r0 speed 1000 size 1024 1024\nroomorder 0\n";
    if (!gamedata::BuildFromDescription(description, &bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return bytes;
}

// Loads and starts the game; the end of play frees it.
struct LoadedGame {
    explicit LoadedGame(const std::vector<uint8_t>& bytes)
    {
        Runner_ResetAll();
        Variable_InitBuiltIns();
        GameFile_SetImageCopy(bytes.data(), bytes.size());
        LoadGameData_FirstPass();
        if (!LoadGameData()) std::fprintf(stderr, "the game did not load\n");
        Run_Start();
    }
    ~LoadedGame()
    {
        Run_StopGame();
        Runner_UnloadGame();
    }
};

void BM_Instances(benchmark::State& state, bool scriptObjects)
{
    const std::vector<uint8_t> bytes = InstanceGame(scriptObjects);
    LoadedGame game(bytes);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) Room_CreateInstance(static_cast<float>(i % 1000), 0.0f, 0);
        for (CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) Room_MarkDestroyed(i);
        Room_PurgeDestroyedInstances();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// --- Math from compiled code -------------------------------------------------------

// m = argument 0 (the Math object); s = 0; repeat 1,000,000 times:
// s = s + Math.FN(ARGS); answer s.
std::string MathLoop(const std::string& function, const std::string& args, int argc)
{
    return "    push.v -13.0\n    pop.v.v local.m\n    push.d 0\n    conv.d.v\n    pop.v.v local.s\n"
           "    push.i.e 0\n    pop.v.i local.i\nnext:\n" +
           args + "    push.l.v local.m\n    push.l.v local.m\n    push.i.e -9\n    push.v stack." + function +
           "\n    call.v " + std::to_string(argc) +
           "\n    push.l.v local.s\n    add.v.v\n    pop.v.v local.s\n"
           "    push.l.v local.i\n    push.i.e 1\n    add.i.v\n    pop.v.v local.i\n"
           "    push.l.v local.i\n    push.i 1000000\n    set.i.v lt\n    bt next\n    push.l.v local.s\n    ret.v\n";
}

struct MathCase {
    const char* name;
    const char* function;
    const char* args;  // bytecode pushing the arguments, last first
    int argc;
    const char* lua;   // the Lua loop's call
};

const MathCase kMathCases[] = {
    {"sin", "sin", "    push.l.v local.i\n", 1, "math.sin(i)"},
    {"floor", "floor", "    push.l.v local.i\n", 1, "math.floor(i)"},
    {"max", "max", "    push.d 0.5\n    conv.d.v\n    push.l.v local.i\n", 2, "math.max(i, 0.5)"},
    {"random", "random", "", 0, "math.random()"},
};

struct MathSide {
    MathSide()
    {
        Objects();
        g_VariableLocalsCount = 3;  // m, s and i
        // The set-up defines Math and Number on the global object: a plain
        // object stands in for it while they are made.
        RValue global;
        JS_NewPlainObject(&global);
        ZVObjectBase* saved = g_pGlobal;
        g_pGlobal = global.pObj;
        JS_Math_Init();
        JS_Number_Init();
        math = global.pObj->FindVar("Math")->pObj;
        g_pGlobal = saved;
        for (const MathCase& c : kMathCases) {
            const int32_t slot = Variable_FindOrAddSlot(nullptr, c.function);
            code[c.name] = Bench_AssembleCode(MathLoop(c.function, c.args, c.argc), c.name,
                                              {{c.function, 100000 + slot}, {"m", 100000}, {"s", 100001}, {"i", 100002}});
        }
    }
    ZVObjectBase* math = nullptr;
    std::map<std::string, std::unique_ptr<CCode>> code;
};

MathSide& Maths()
{
    static MathSide side;
    return side;
}

double RunMath(const MathCase& c)
{
    MathSide& s = Maths();
    RValue argument;
    argument.kind = VALUE_OBJECT;
    argument.flags = 0;
    argument.pObj = s.math;
    RValue result = RValue_Unset();
    VM::Exec(s.code[c.name].get(), nullptr, nullptr, &result, nullptr, 1, &argument, nullptr);
    const double value = result.val;
    RValue_Release(&result);
    return value;
}

void BM_Math(benchmark::State& state, const MathCase* c)
{
    double expected = 0;
    for (int i = 0; i < kLoopTurns; ++i) {
        if (std::strcmp(c->name, "sin") == 0) expected += std::sin(static_cast<double>(i));
        else if (std::strcmp(c->name, "floor") == 0) expected += i;
        else if (std::strcmp(c->name, "max") == 0) expected += std::max(static_cast<double>(i), 0.5);
    }
    const double first = RunMath(*c);
    const bool ok = std::strcmp(c->name, "random") == 0 ? first >= 0 && first < kLoopTurns : first == expected;
    if (!ok) {
        state.SkipWithError("the runner's program computed a wrong result");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunMath(*c));
}

void BM_LuaMath(benchmark::State& state, const MathCase* c)
{
    LuaState lua;
    const std::string text = std::string("local s = 0\nlocal i = 0\nwhile i < 1000000 do s = s + ") + c->lua +
                             " i = i + 1 end\nreturn s";
    if (luaL_loadstring(lua.L, text.c_str()) != LUA_OK) {
        state.SkipWithError("the Lua program did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
}

// --- String methods from compiled code ----------------------------------------------------

// t = a 32-byte ASCII text; repeat 1,000,000 times: t.METHOD(ARGS), its
// result dropped; answer the turns. The method reads t itself: no String
// object is made for the call.
std::string StringLoop(const std::string& method, const std::string& args, int argc)
{
    return "    push.s \"abcdefghijklmnopqrstuvwxyzABCDEF\"\n    conv.s.v\n    pop.v.v local.t\n"
           "    push.i.e 0\n    pop.v.i local.i\nnext:\n" +
           args + "    push.l.v local.t\n    push.l.v local.t\n    push.i.e -9\n    push.v stack." + method +
           "\n    call.v " + std::to_string(argc) +
           "\n    popz.v\n"
           "    push.l.v local.i\n    push.i.e 1\n    add.i.v\n    pop.v.v local.i\n"
           "    push.l.v local.i\n    push.i 1000000\n    set.i.v lt\n    bt next\n    push.l.v local.i\n    ret.v\n";
}

struct StringCase {
    const char* name;
    const char* method;
    const char* args;  // bytecode pushing the arguments, last first
    int argc;
    const char* lua;   // the Lua loop's call
};

const StringCase kStringCases[] = {
    {"charCodeAt", "charCodeAt", "    push.d 7\n    conv.d.v\n", 1, "string.byte(t, 8)"},
    {"indexOf", "indexOf", "    push.s \"xyz\"\n    conv.s.v\n", 1, "string.find(t, \"xyz\", 1, true)"},
    {"slice", "slice", "    push.d 9\n    conv.d.v\n    push.d 3\n    conv.d.v\n", 2, "string.sub(t, 4, 9)"},
    {"toUpperCase", "toUpperCase", "", 0, "string.upper(t)"},
};

struct StringSide {
    StringSide()
    {
        Objects();
        g_VariableLocalsCount = 3;  // t, s and i
        RValue global;
        JS_NewPlainObject(&global);
        ZVObjectBase* saved = g_pGlobal;
        g_pGlobal = global.pObj;
        JS_String_Init();
        g_pGlobal = saved;
        for (const StringCase& c : kStringCases) {
            const int32_t slot = Variable_FindOrAddSlot(nullptr, c.method);
            code[c.name] = Bench_AssembleCode(StringLoop(c.method, c.args, c.argc), c.name,
                                              {{c.method, 100000 + slot}, {"t", 100000}, {"s", 100001}, {"i", 100002}});
        }
    }
    std::map<std::string, std::unique_ptr<CCode>> code;
};

StringSide& Strings()
{
    static StringSide side;
    return side;
}

double RunString(const StringCase& c)
{
    StringSide& s = Strings();
    RValue result = RValue_Unset();
    VM::Exec(s.code[c.name].get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    const double value = REAL_RValue_Ex(&result);
    RValue_Release(&result);
    return value;
}

void BM_String(benchmark::State& state, const StringCase* c)
{
    if (RunString(*c) != kLoopTurns) {
        state.SkipWithError("the runner's program did not run its turns");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunString(*c));
}

void BM_LuaString(benchmark::State& state, const StringCase* c)
{
    LuaState lua;
    const std::string text = std::string("local t = \"abcdefghijklmnopqrstuvwxyzABCDEF\"\nlocal i = 0\n"
                                         "while i < 1000000 do local x = ") +
                             c->lua + "\ni = i + 1 end\nreturn i\n";
    if (luaL_loadstring(lua.L, text.c_str()) != LUA_OK || RunLua(lua.L) != kLoopTurns) {
        state.SkipWithError("the Lua program failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
}

// --- regular expressions ---------------------------------------------------------------

// A 1 MiB text of lower-case words with the patterns' matches only near its
// end; "none" matches nowhere.
struct RegExpCase {
    const char* name;
    const char* pattern;
};
const RegExpCase kRegExpCases[] = {
    {"literal", "needle"}, {"alternation", "cat|dog|needle"}, {"class", "[0-9][0-9]"}, {"none", "xyz[0-9]"}};

struct RegExpSide {
    RegExpSide()
    {
        Strings();  // String.prototype: the receivers' texts come through its toString
        std::string big;
        while (big.size() < (1u << 20)) big += "lorem ipsum dolor sit amet ";
        big += "needle 42";
        ZVCreateString(&subject, big.c_str());
        // A match about every 16 bytes: "abcdefghijklmn, " repeated.
        std::string pieces;
        while (pieces.size() < (1u << 16)) pieces += "abcdefghijklmn, ";
        ZVCreateString(&pieceText, pieces.c_str());
        for (const RegExpCase& c : kRegExpCases) Make(c.pattern, "");
        Make(", ", "g");
        // "abab...c": /(a|b)*c/ backtracks at every byte of it.
        for (size_t size : {size_t{2} << 10, size_t{1} << 20}) {
            std::string alternating(size, 'a');
            for (size_t i = 1; i < size; i += 2) alternating[i] = 'b';
            alternating += 'c';
            ZVCreateString(size < (1u << 20) ? &backtrackShort : &backtrackLong, alternating.c_str());
        }
        Make(kBacktrack, "");
        // The same pattern studied without the JIT: PCRE's own matcher.
        const char* error = nullptr;
        matcherStudy = pcre_study(static_cast<const pcre*>(objects[kBacktrack]->m_regex), 0, &error);
        JS_String_Construct(pieceObject, nullptr, nullptr, 1, &pieceText);
        ContextStack_Push(pieceObject.pObj);
    }
    void Make(const char* pattern, const char* flags)
    {
        RValue args[2];
        ZVCreateString(&args[0], pattern);
        ZVCreateString(&args[1], flags);
        RValue rx = RValue_Undefined();
        JS_RegExp_Construct(rx, nullptr, nullptr, 2, args);
        ContextStack_Push(rx.pObj);
        objects[pattern] = rx.pObj;
        RValue_Release(&args[0]);
        RValue_Release(&args[1]);
    }
    static constexpr const char* kBacktrack = "(a|b)*c";
    RValue subject = RValue_Undefined();
    RValue pieceText = RValue_Undefined();
    RValue pieceObject = RValue_Undefined();
    RValue backtrackShort = RValue_Undefined();
    RValue backtrackLong = RValue_Undefined();
    pcre_extra* matcherStudy = nullptr;
    std::map<std::string, ZVObjectBase*> objects;
};

RegExpSide& RegExps()
{
    static RegExpSide side;
    return side;
}

void BM_RegExpExec(benchmark::State& state, const RegExpCase* c, bool test)
{
    RegExpSide& s = RegExps();
    auto* self = reinterpret_cast<CInstance*>(s.objects[c->pattern]);
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        (test ? JS_RegExp_test : JS_RegExp_exec)(result, self, nullptr, 1, &s.subject);
        benchmark::DoNotOptimize(result.v64);
        RValue_Release(&result);
    }
}

void BM_PcreExec(benchmark::State& state, const RegExpCase* c)
{
    RegExpSide& s = RegExps();
    ZVObjectBase* rx = s.objects[c->pattern];
    const char* text = s.subject.pRefString->Text();
    const int length = s.subject.pRefString->m_size;
    int vector[100];
    for (auto _ : state)
        benchmark::DoNotOptimize(pcre_exec(static_cast<const pcre*>(rx->m_regex),
                                           static_cast<const pcre_extra*>(rx->m_regexStudy), text, length, 0, 0,
                                           vector, 100));
}

// /(a|b)*c/ over "abab...c": RegExp.prototype.test (on the JIT, with its
// own stack), against pcre_exec of the same study data, and the JIT against
// PCRE's own matcher on a text short enough for the matcher's recursion.
void BM_RegExpBacktrack(benchmark::State& state, bool longText)
{
    RegExpSide& s = RegExps();
    auto* self = reinterpret_cast<CInstance*>(s.objects[RegExpSide::kBacktrack]);
    RValue* text = longText ? &s.backtrackLong : &s.backtrackShort;
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        JS_RegExp_test(result, self, nullptr, 1, text);
        if (result.val == 0) state.SkipWithError("no match");
        RValue_Release(&result);
    }
}

void BM_PcreBacktrack(benchmark::State& state, bool longText, bool jit)
{
    RegExpSide& s = RegExps();
    ZVObjectBase* rx = s.objects[RegExpSide::kBacktrack];
    const RValue& text = longText ? s.backtrackLong : s.backtrackShort;
    const auto* extra = jit ? static_cast<const pcre_extra*>(rx->m_regexStudy) : s.matcherStudy;
    int vector[30];
    for (auto _ : state) {
        const int rc = pcre_exec(static_cast<const pcre*>(rx->m_regex), extra, text.pRefString->Text(),
                                 text.pRefString->m_size, 0, 0, vector, 30);
        if (rc < 0) state.SkipWithError("no match");
    }
}

// replace(/, /g, "; ") and split(/, /g) on the text of a match every 16
// bytes, against a loop of direct searches building the same text and
// pieces.
// Frees an Array that nothing else refers to and its element store, as a
// collection that finds them unreached would.
void FreeArray(RValue& array)
{
    if (RValue_Kind(&array) != VALUE_OBJECT || array.pObj == nullptr) return;
    ZVObjectBase* store = JS_Array_Store(array.pObj);
    ZVObjectBase::Free(array.pObj);
    ZVObjectBase::Free(store);
    RValue_SetUndefined(&array);
}

void BM_PatternMethod(benchmark::State& state, bool split)
{
    RegExpSide& s = RegExps();
    RValue args[2] = {RValue_Undefined(), RValue_Undefined()};
    args[0].pObj = s.objects[", "];
    args[0].kind = VALUE_OBJECT;
    ZVCreateString(&args[1], "; ");
    auto* self = reinterpret_cast<CInstance*>(s.pieceObject.pObj);
    // A game runs with the allocator's pools on (start-up turns them on).
    const bool pools = MemoryManager::PoolsEnabled;
    MemoryManager::PoolsEnabled = true;
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        (split ? JS_String_split : JS_String_replace)(result, self, nullptr, split ? 1 : 2, args);
        benchmark::DoNotOptimize(result.v64);
        // The Array goes as a collection frees it (its pieces with its
        // element store), as the reference frees its pieces; otherwise every
        // turn's pieces stay and each turn works on fresh memory.
        if (split) FreeArray(result);
        RValue_Release(&result);
    }
    MemoryManager::PoolsEnabled = pools;
    RValue_Release(&args[1]);
}

void BM_PcrePieces(benchmark::State& state, bool split)
{
    RegExpSide& s = RegExps();
    ZVObjectBase* rx = s.objects[", "];
    const char* text = s.pieceText.pRefString->Text();
    const int length = s.pieceText.pRefString->m_size;
    int vector[30];
    for (auto _ : state) {
        std::string out;
        std::vector<std::string> pieces;
        int at = 0;
        while (pcre_exec(static_cast<const pcre*>(rx->m_regex), static_cast<const pcre_extra*>(rx->m_regexStudy),
                         text, length, at, 0, vector, 30) > 0) {
            if (split) {
                pieces.emplace_back(text + at, static_cast<size_t>(vector[0] - at));
            } else {
                out.append(text + at, static_cast<size_t>(vector[0] - at));
                out += "; ";
            }
            at = vector[1];
        }
        if (split) pieces.emplace_back(text + at);
        else out += text + at;
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(pieces.data());
    }
}

// --- scripts of a loaded game -----------------------------------------------------

// A counted loop around a body over local.i from 0 below n; labels made
// unique by tag.
std::string Loop(const std::string& tag, int n, const std::string& body)
{
    return "push.i.e 0\npop.v.i local.i\n" + tag + ":\n" + body +
           "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v local.i\npush.i " + std::to_string(n) +
           "\nset.i.v lt\nbt " + tag + "\n";
}

// A script function object of script index n in local.f.
std::string MakeFunction(int n)
{
    return "push.i " + std::to_string(100000 + n) + "\nconv.i.v\ncall.i @@script_ref@@, 1\npop.v.v local.f\n";
}

// The game runs every script once as it starts, without arguments: then
// they do nothing. The benchmark calls each with an argument.
std::string Script(const std::string& name, const std::string& body, const char* head = "locals 8 arguments 1")
{
    return "code " + name + "_code " + head +
           "\npush.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n" + body + "none:\nexit.i\nend\n";
}

std::string ScriptGameText()
{
    const std::string names[] = {"callee",   "thrower",    "calls_value", "calls_call", "array_rw",
                                 "array_push", "throws",   "object_keys", "compare",    "array_sort",
                                 "format_fixed2", "format_hex"};
    std::string d = "header flags 32768\nobject o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n";
    for (const std::string& n : names) d += "script " + n + " " + n + "_code\n";
    // Slot 0 of every locals object holds the call's arguments object: the
    // first local name the game's code uses takes it, so the scripts' own
    // locals come after it.
    d += "code names_code locals 1\npush.l.v local.arguments\npopz.v\nexit.i\nend\n";
    // The callee is what a script function "function (x) { return x; }"
    // compiles to: no argument-count guard. Run once at the start without
    // arguments it returns undefined.
    d += "code callee_code arguments 1\npush.v -13.0\nret.v\nend\n";
    d += Script("thrower", "push.v -13.0\ncall.i @@throw@@, 1\npopz.v\nexit.i\n", "arguments 1");
    // s = f(i), and s = f.call(f, i).
    d += Script("calls_value", MakeFunction(0) +
                                   Loop("next", kLoopTurns,
                                        "push.l.v local.i\npush.l.v local.f\npush.l.v local.f\ncall.v 1\n"
                                        "pop.v.v local.s\n") +
                                   "push.l.v local.s\nret.v\n");
    d += Script("calls_call", MakeFunction(0) +
                                  Loop("next", kLoopTurns,
                                       "push.l.v local.i\npush.l.v local.f\npush.l.v local.f\npush.l.v local.f\n"
                                       "push.i.e -9\npush.v stack.call\ncall.v 2\npop.v.v local.s\n") +
                                  "push.l.v local.s\nret.v\n");
    // try { thrower(i) } catch (e) { s = e }
    d += Script("throws", Loop("next", kThrows,
                               "push.i.e -1\nconv.i.v\npush.i @caught\nconv.i.v\ncall.i @@try_hook@@, 2\npopz.v\n"
                               "push.l.v local.i\ncall.i thrower, 1\npopz.v\ncall.i @@try_unhook@@, 0\npopz.v\n"
                               "b done\ncaught:\ncall.i @@try_unhook@@, 0\npopz.v\npop.v.v local.s\n"
                               "call.i @@finish_catch@@, 0\npopz.v\ndone:\n") +
                              "push.l.v local.s\nret.v\n");
    // a = []; a[i] = i; then s = s + a[i].
    d += Script("array_rw", "call.i @@NewArray@@, 0\npop.v.v local.a\npush.d 0\nconv.d.v\npop.v.v local.s\n" +
                                Loop("fill", kLoopTurns,
                                     "push.l.v local.i\npush.l.v local.i\npush.l.v local.a\npush.i.e -10\n"
                                     "pop.v.v stack.elem\n") +
                                Loop("sum", kLoopTurns,
                                     "push.l.v local.i\npush.l.v local.a\npush.i.e -10\npush.v stack.elem\n"
                                     "push.l.v local.s\nadd.v.v\npop.v.v local.s\n") +
                                "push.l.v local.s\nret.v\n");
    // a = []; a.push(i); answer a.length.
    d += Script("array_push", "call.i @@NewArray@@, 0\npop.v.v local.a\n" +
                                  Loop("next", kLoopTurns,
                                       "push.l.v local.i\npush.l.v local.a\ndup.v 0\npush.i.e -9\npush.v stack.push\n"
                                       "call.v 1\npopz.v\n") +
                                  "push.l.v local.a\npush.i.e -9\npush.v stack.length\nret.v\n");
    // o.p0 ... o.p63 = 0 ... 63; k = Object.keys(o) 10,000 times; answer k.length.
    d += Script("object_keys", "call.i @@NewObject@@, 0\npop.v.v local.o\n" +
                                   Loop("fill", 64,
                                        "push.l.v local.i\npush.s \"p\"\nconv.s.v\npush.l.v local.i\n"
                                        "add.v.v variant 1\npush.l.v local.o\npush.i.e -10\npop.v.v stack.elem\n") +
                                   Loop("next", kKeysTurns,
                                        "push.l.v local.o\npush.v -11.Object\ndup.v 0\npush.i.e -9\n"
                                        "push.v stack.keys\ncall.v 1\npop.v.v local.k\n") +
                                   "push.l.v local.k\npush.i.e -9\npush.v stack.length\nret.v\n");
    // The comparison: a - b.
    d += Script("compare", "push.v -13.0\npush.v -13.1\nsub.v.v\nret.v\n", "arguments 2");
    // a[i] = the numbers; a.sort(compare); answer a[50000].
    d += Script("array_sort", "call.i @@NewArray@@, 0\npop.v.v local.a\npush.d 12345\nconv.d.v\npop.v.v local.x\n" +
                                  Loop("fill", kSortCount,
                                       "push.l.v local.x\npush.d 16807\nconv.d.v\nmul.v.v\npush.d 2147483647\n"
                                       "conv.d.v\nmod.v.v\npop.v.v local.x\npush.l.v local.x\npush.l.v local.i\n"
                                       "push.l.v local.a\npush.i.e -10\npop.v.v stack.elem\n") +
                                  MakeFunction(8) +
                                  "push.l.v local.f\npush.l.v local.a\ndup.v 0\npush.i.e -9\npush.v stack.sort\n"
                                  "call.v 1\npopz.v\npush.i " + std::to_string(kSortCount / 2) +
                                  "\nconv.i.v\npush.l.v local.a\npush.i.e -10\npush.v stack.elem\nret.v\n");
    // a = argument 0 (an array of numbers); s = s + string_length((a[i]).toFixed(2)),
    // and of (a[i]).toString(16): the receiver's conversion makes a Number
    // object for each call.
    for (const auto& [name, method, argument] : {std::tuple{"format_fixed2", "toFixed", 2},
                                                 std::tuple{"format_hex", "toString", 16}})
        d += Script(name, "push.v -13.0\npop.v.v local.a\npush.i.e 0\npop.v.i local.s\n" +
                              Loop("next", kValues,
                                   "push.l.v local.i\npush.l.v local.a\npush.i.e -10\npush.v stack.elem\n"
                                   "pop.v.v local.x\npush.i.e " + std::to_string(argument) +
                                   "\nconv.i.v\npush.l.v local.x\npush.l.v local.x\npush.i.e -9\npush.v stack." +
                                   method + "\ncall.v 1\ncall.i string_length, 1\npush.l.v local.s\nadd.v.v\n"
                                   "pop.v.v local.s\n") +
                              "push.l.v local.s\nret.v\n");
    return d;
}

// The game loaded and started; its scripts run on its one instance.
// Builds the described game and plays it as start-up does: the globals, the
// loader, the game's preparation (which runs each script once), then its
// first room. Ends the process when any step fails.
void StartDescribedGame(const std::string& description)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gamedata::BuildFromDescription(description, &bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    Runner_ResetAll();
    Runner_InitGlobals();
    Code_Function_FreeAll();
    GameFile_SetImageCopy(bytes.data(), bytes.size());
    LoadGameData_FirstPass();
    if (!LoadGameData() || (Variable_InitGlobalDeclared(), !PrepareGame())) {
        std::fprintf(stderr, "the game did not load\n");
        std::exit(1);
    }
    Run_Start();
}

struct ScriptGame {
    ScriptGame()
    {
        StartDescribedGame(ScriptGameText());
        self = Room_FirstActive();
    }
    ~ScriptGame()
    {
        Run_StopGame();
        Runner_UnloadGame();
    }
    // Runs the script; result owned by the caller.
    RValue Run(const char* name, RValue argument = RValue_Real(1))
    {
        RValue result = RValue_Unset();
        Script_Perform(Script_FindByName(name), self, self, 1, &result, &argument);
        return result;
    }
    double RunNumber(const char* name, RValue argument = RValue_Real(1))
    {
        RValue result = Run(name, argument);
        const double value = RValue_Kind(&result) == VALUE_OBJECT ? -1 : REAL_RValue_Ex(&result);
        RValue_Release(&result);
        GC_Collect();
        return value;
    }
    CInstance* self = nullptr;
};

struct ScriptCase {
    const char* name;    // the benchmark's and the script's
    double expected;     // the script's answer
    const char* lua;     // the Lua program
};

const ScriptCase kScriptCases[] = {
    {"calls_value", kLoopTurns - 1,
     "local f = function(x) return x end\nlocal s = 0\nlocal i = 0\n"
     "while i < 1000000 do s = f(i) i = i + 1 end\nreturn s"},
    {"calls_call", kLoopTurns - 1,
     "local f = function(x) return x end\nlocal s = 0\nlocal i = 0\n"
     "while i < 1000000 do s = f(i) i = i + 1 end\nreturn s"},
    {"throws", kThrows - 1,
     "local f = function(x) error(x) end\nlocal s = 0\nlocal i = 0\n"
     "while i < 100000 do local ok, e = pcall(f, i) s = e i = i + 1 end\nreturn s"},
    {"array_rw", 499999500000.0,
     "local t = {}\nlocal i = 0\nwhile i < 1000000 do t[i + 1] = i i = i + 1 end\n"
     "local s = 0\ni = 0\nwhile i < 1000000 do s = s + t[i + 1] i = i + 1 end\nreturn s"},
    {"array_push", kLoopTurns,
     "local t = {}\nlocal i = 0\nwhile i < 1000000 do t[#t + 1] = i i = i + 1 end\nreturn #t"},
    {"object_keys", 64,
     "local o = {}\nfor i = 0, 63 do o['p' .. i] = i end\nlocal k\n"
     "for n = 1, 10000 do k = {} for key in pairs(o) do k[#k + 1] = key end end\nreturn #k"},
    {"array_sort", SortedMiddle(),
     "local t = {}\nlocal x = 12345\nfor i = 1, 100000 do x = (x * 16807) % 2147483647 t[i] = x end\n"
     "table.sort(t, function(a, b) return a < b end)\nreturn t[50001]"},
};

void BM_Script(benchmark::State& state, const ScriptCase* c)
{
    ScriptGame game;
    const double answer = game.RunNumber(c->name);
    if (answer != c->expected) {
        std::fprintf(stderr, "%s answered %.17g\n", c->name, answer);
        state.SkipWithError("the runner's program computed a wrong result");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.RunNumber(c->name));
}

void BM_LuaScript(benchmark::State& state, const ScriptCase* c)
{
    LuaState lua;
    if (luaL_loadstring(lua.L, c->lua) != LUA_OK) {
        state.SkipWithError("the Lua program did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
}


// --- number formats ----------------------------------------------------------------

enum class Format { Fixed2, Hex };

// The numbers each side formats: random doubles for toFixed(2), integers
// below 2^31 for toString(16) (Lua's %x takes an integer).
std::vector<double> FormatValues(Format format)
{
    std::vector<double> values = format == Format::Fixed2 ? RandomDoubles() : RandomIntegers();
    if (format == Format::Hex)
        for (double& v : values) v = std::fmod(v, 2147483648.0);
    return values;
}

// The total length of the texts, as the two programs count it.
double FormatLength(Format format, const std::vector<double>& values)
{
    double length = 0;
    char text[64];
    for (const double v : values)
        length += format == Format::Fixed2 ? std::snprintf(text, sizeof text, "%.2f", v)
                                           : std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(v));
    return length;
}

// Both sides run from their interpreters: a script of a loaded game that
// indexes an array of the numbers and calls the method on each (the timed
// run ends with a collection, which frees the texts), and
// a Lua loop that indexes a table of them.
void BM_Format(benchmark::State& state, Format format)
{
    const std::vector<double> values = FormatValues(format);
    const char* name = format == Format::Fixed2 ? "format_fixed2" : "format_hex";
    ScriptGame game;
    // An Array of the numbers, kept from the collector by a global variable.
    RValue array = RValue_Undefined();
    JS_NewArray(&array, 0);
    for (const double v : values) {
        const RValue number = RValue_Real(v);
        JS_ArrayStore_Append(JS_Array_Store(array.pObj), &number);
    }
    g_pGlobal->AddValue("formatValues", &array, 0);
    const double answer = game.RunNumber(name, array);
    if (answer != FormatLength(format, values)) {
        std::fprintf(stderr, "%s answered %.17g, not %.17g\n", name, answer, FormatLength(format, values));
        state.SkipWithError("the runner's program computed a wrong result");
    } else {
        for (auto _ : state) benchmark::DoNotOptimize(game.RunNumber(name, array));
        state.SetItemsProcessed(state.iterations() * kValues);
    }
}

void BM_LuaFormat(benchmark::State& state, Format format)
{
    LuaState lua;
    const std::vector<double> values = FormatValues(format);
    lua_createtable(lua.L, kValues, 0);
    for (int i = 0; i < kValues; ++i) {
        if (format == Format::Fixed2) lua_pushnumber(lua.L, values[i]);
        else lua_pushinteger(lua.L, static_cast<lua_Integer>(values[i]));
        lua_rawseti(lua.L, -2, i + 1);
    }
    lua_setglobal(lua.L, "values");
    const std::string text = std::string("local a = values\nlocal n = 0\nfor i = 1, #a do n = n + #string.format(\"") +
                             (format == Format::Fixed2 ? "%.2f" : "%x") + "\", a[i]) end\nreturn n";
    if (luaL_loadstring(lua.L, text.c_str()) != LUA_OK || RunLua(lua.L) != FormatLength(format, values)) {
        state.SkipWithError("the Lua program did not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
    state.SetItemsProcessed(state.iterations() * kValues);
}

// --- JSON, for-in and arguments in a loaded game -------------------------------------

// Records of a few fields each, with a nested object and array, until the
// text passes 1 MiB (the text of bench_json). With arrays false the arrays
// are objects keyed "0", "1", ...: JSON.stringify writes an Array that
// JSON.parse made as an empty object (its elements are not enumerable), so
// the writers are compared on this form, where both write every member.
std::string MakeJsonText(bool arrays)
{
    const char* open = arrays ? "[" : "{";
    const char* close = arrays ? "]" : "}";
    auto key = [arrays](int i) { return arrays ? std::string() : "\"" + std::to_string(i) + "\": "; };
    std::string t = std::string("{ \"items\": ") + open;
    for (int i = 0; t.size() < (1u << 20); ++i) {
        if (i > 0) t += ",";
        t += key(i) + "{ \"id\": " + std::to_string(i) + ", \"name\": \"item" + std::to_string(i) +
             "\", \"pos\": { \"x\": " + std::to_string(i * 0.5) + ", \"y\": -" + std::to_string(i) +
             " }, \"tags\": " + open + " " + key(0) + "\"a\", " + key(1) + "\"b\", " + key(2) +
             std::to_string(i % 7) + " " + close + ", \"on\": true }";
    }
    return t + close + " }";
}

const std::string& JsonText()
{
    static const std::string text = MakeJsonText(true);
    return text;
}

const std::string& JsonObjectsText()
{
    static const std::string text = MakeJsonText(false);
    return text;
}

constexpr int kForInWalks = 20000;
constexpr int kArgumentCalls = 100000;

// Preparing the game runs each script once without arguments: then they do
// nothing; the benchmark passes one.
#define GUARD "push.b.v self.argument_count\npush.i.e 0\nset.i.v gt\nbf none\n"
#define NONE "none:\npush.i.e 0\nconv.i.v\nret.v\n"

// Script 0 reads arguments[0] and answers it; script 1 calls it 100,000
// times through its function value, summing; script 2 walks the 64 names of
// an object with for-in 20,000 times, counting them.
std::string ScriptGameDescription()
{
    std::string object;
    for (int i = 63; i >= 0; --i) object += "push.i.e 1\nconv.i.v\npush.s \"p" + std::to_string(i) + "\"\nconv.s.v\n";
    object += "call.i @@NewObject@@, 128\n";
    return "header flags 32768\nobject o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "script first first_code\nscript calls calls_code\nscript walks walks_code\n"
           "code first_code arguments 1 locals 1 flags 1\n" GUARD
           "push.i.e 0\nconv.i.v\npush.l.v local.arguments\npush.i.e -10\npush.v stack.key\nret.v\n" NONE "end\n"
           "code calls_code arguments 1\n" GUARD
           "push.i 100000\nconv.i.v\ncall.i @@script_ref@@, 1\npop.v.v self.f\n"
           "push.d 0\nconv.d.v\npop.v.v self.s\npush.i.e 0\nconv.i.v\npop.v.v self.i\n"
           "next:\npush.v self.i\ncall.i @@This@@, 0\npush.v self.f\ncall.v 1\n"
           "push.v self.s\nadd.v.v\npop.v.v self.s\n"
           "push.v self.i\npush.i.e 1\nadd.i.v\npop.v.v self.i\n"
           "push.v self.i\npush.i " + std::to_string(kArgumentCalls) + "\nset.i.v lt\nbt next\npush.v self.s\nret.v\n" NONE "end\n"
           "code walks_code arguments 1\n" GUARD + object + "pop.v.v self.o\n"
           "push.i.e 0\nconv.i.v\npop.v.v self.n\npush.i.e 0\nconv.i.v\npop.v.v self.w\n"
           "walk:\npush.v self.o\ncall.i @@ForInIterator@@, 1\npop.v.v self.it\n"
           "name:\npush.v self.it\ncall.i @@ForInIteratorGetNext@@, 1\ncall.i @@typeof@@, 1\n"
           "push.s \"undefined\"\nconv.s.v\nset.v.v eq\nbt over\n"
           "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\nb name\n"
           "over:\npush.v self.it\ncall.i @@ForInIteratorDelete@@, 1\npopz.v\n"
           "push.v self.w\npush.i.e 1\nadd.i.v\npop.v.v self.w\n"
           "push.v self.w\npush.i " + std::to_string(kForInWalks) + "\nset.i.v lt\nbt walk\npush.v self.n\nret.v\n" NONE "end\n";
}

struct ArgumentsGame {
    ArgumentsGame()
    {
        StartDescribedGame(ScriptGameDescription());
        const RValue* json = g_pGlobal != nullptr ? g_pGlobal->FindVar("JSON") : nullptr;
        if (json == nullptr || RValue_Kind(json) != VALUE_OBJECT) {
            std::fprintf(stderr, "the game has no JSON object\n");
            std::exit(1);
        }
        jsonObject = json->pObj;
    }
    // A script's code run with the game's instance as self.
    double Run(int32_t script)
    {
        CInstance* self = Room_FirstActive();
        const CScript* data = Script_Data(script);
        if (data == nullptr || data->m_pCode == nullptr || self == nullptr) {
            std::fprintf(stderr, "the game has no script %d or no instance\n", script);
            std::exit(1);
        }
        RValue result = RValue_Unset();
        RValue argument = RValue_Real(1);
        VM::Exec(Script_Data(script)->m_pCode, self, self, &result, nullptr, 1, &argument, nullptr);
        const double value = REAL_RValue_Ex(&result);
        RValue_Release(&result);
        return value;
    }
    ~ArgumentsGame()
    {
        Run_StopGame();
        Runner_UnloadGame();
    }
    ZVObjectBase* jsonObject = nullptr;
};

void BM_ScriptGame(benchmark::State& state, int32_t script, double expected)
{
    ArgumentsGame game;
    if (game.Run(script) != expected) {
        state.SkipWithError("the runner's program computed a wrong result");
        return;
    }
    // As between the timed runs: otherwise the first timed run pays for the
    // objects the check left behind (a fresh heap for every object it makes).
    GC_Collect();
    for (auto _ : state) {
        benchmark::DoNotOptimize(game.Run(script));
        state.PauseTiming();
        GC_Collect();
        state.ResumeTiming();
    }
}

void BM_LuaLoop(benchmark::State& state, const char* program, double expected)
{
    LuaState lua;
    if (luaL_loadstring(lua.L, program) != LUA_OK || RunLua(lua.L) != expected) {
        state.SkipWithError("the Lua program did not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
}

void BM_JsonParse(benchmark::State& state)
{
    ArgumentsGame game;
    RValue text = RValue_Undefined();
    ZVCreateString(&text, JsonText().c_str());
    auto* self = reinterpret_cast<CInstance*>(game.jsonObject);
    // The freeing is timed, as json_object_put is on json-c's side: a parse
    // a game keeps is freed by a later collection all the same.
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        JS_JSON_parse(result, self, nullptr, 1, &text);
        benchmark::DoNotOptimize(result.pObj);
        RValue_Release(&result);
        GC_Collect();
    }
    RValue_Release(&text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(JsonText().size()));
}

void BM_JsonStringify(benchmark::State& state)
{
    ArgumentsGame game;
    RValue text = RValue_Undefined();
    ZVCreateString(&text, JsonObjectsText().c_str());
    auto* self = reinterpret_cast<CInstance*>(game.jsonObject);
    RValue parsed = RValue_Undefined();
    JS_JSON_parse(parsed, self, nullptr, 1, &text);
    RValue_Release(&text);
    {
        RValue once = RValue_Undefined();
        JS_JSON_stringify(once, self, nullptr, 1, &parsed);
        const size_t length = RValue_Kind(&once) == VALUE_STRING ? std::strlen(once.pRefString->Text()) : 0;
        RValue_Release(&once);
        if (RValue_Kind(&parsed) != VALUE_OBJECT || length < JsonObjectsText().size() / 2) {
            std::fprintf(stderr, "JSON.stringify gave %zu bytes\n", length);
            state.SkipWithError("JSON.stringify did not write the parsed tree");
            return;
        }
    }
    for (auto _ : state) {
        RValue result = RValue_Undefined();
        JS_JSON_stringify(result, self, nullptr, 1, &parsed);
        benchmark::DoNotOptimize(result.pRefString);
        RValue_Release(&result);
    }
}

void BM_JsonCParse(benchmark::State& state)
{
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(JsonText().c_str());
        benchmark::DoNotOptimize(tree);
        json_object_put(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(JsonText().size()));
}

// json-c writes into a buffer its tree keeps and reuses; JSON.stringify
// gives the script a text of its own, which the game later frees. The
// reference does the same with json-c's text: copied into a string of its
// own and freed (JsonC/write_buffer is json-c's writer alone).
void BM_JsonCWrite(benchmark::State& state, bool ownText)
{
    json_object* tree = json_tokener_parse(JsonObjectsText().c_str());
    for (auto _ : state) {
        const char* text = json_object_to_json_string(tree);
        if (ownText) {
            std::string own(text);
            benchmark::DoNotOptimize(own.data());
        } else {
            benchmark::DoNotOptimize(text);
        }
    }
    json_object_put(tree);
}

// --- the ratios --------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            // CPU time: on a shared machine the wall clock also counts the
            // time the process waited for a core.
            if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    std::map<std::string, double> times;
};

struct Ratio {
    const char* what;
    const char* ours;
    const char* reference;
    double goal;
};

const Ratio kRatios[] = {
    {"props8 (runner / Lua)", "Runner/props8", "Lua/props8", 1.5},
    {"props64 (runner / Lua)", "Runner/props64", "Lua/props64", 1.5},
    {"JS_Get (/ unordered_map find)", "Native/get", "Map/find", 2.0},
    {"JS_Put (/ unordered_map assign)", "Native/put", "Map/assign", 2.0},
    {"text of random doubles (/ %.17g)", "Text/random", "Printf/random", 1.0},
    {"text of integers (/ %.17g)", "Text/integers", "Printf/integers", 1.0},
    {"text of random bit patterns (/ %.17g)", "Text/bits", "Printf/bits", 0.0},
    {"text of random doubles (/ to_chars)", "Text/random", "ToChars/random", 0.0},
    {"text of integers (/ to_chars)", "Text/integers", "ToChars/integers", 0.0},
    {"text of random bit patterns (/ to_chars)", "Text/bits", "ToChars/bits", 0.0},
    {"instances (object system on / off)", "Instances/on", "Instances/off", 1.3},
    {"Math.sin (runner / Lua)", "Runner/math_sin", "Lua/math_sin", 1.5},
    {"Math.floor (runner / Lua)", "Runner/math_floor", "Lua/math_floor", 1.5},
    {"Math.max (runner / Lua)", "Runner/math_max", "Lua/math_max", 1.5},
    {"Math.random (runner / Lua)", "Runner/math_random", "Lua/math_random", 1.5},
    {"toFixed(2) (/ Lua %.2f)", "Format/fixed2", "Lua/format_fixed2", 2.0},
    {"toString(16) (/ Lua %x)", "Format/hex", "Lua/format_hex", 2.0},
    {"add of numbers, variant 1 (runner / Lua)", "Runner/add.numbers", "Lua/add.numbers", 1.5},
    {"add of texts, variant 1 (runner / Lua)", "Runner/add.texts", "Lua/add.texts", 1.5},
    {"exec of a literal (/ pcre_exec)", "RegExp/exec_literal", "Pcre/literal", 1.1},
    {"exec of an alternation (/ pcre_exec)", "RegExp/exec_alternation", "Pcre/alternation", 1.1},
    {"exec of a class (/ pcre_exec)", "RegExp/exec_class", "Pcre/class", 1.1},
    {"exec without match (/ pcre_exec)", "RegExp/exec_none", "Pcre/none", 1.1},
    {"test of a literal (/ pcre_exec)", "RegExp/test_literal", "Pcre/literal", 1.1},
    {"test of an alternation (/ pcre_exec)", "RegExp/test_alternation", "Pcre/alternation", 1.1},
    {"test of a class (/ pcre_exec)", "RegExp/test_class", "Pcre/class", 1.1},
    {"charCodeAt (runner / Lua string.byte)", "Runner/string_charCodeAt", "Lua/string_charCodeAt", 3.0},
    {"indexOf (runner / Lua string.find)", "Runner/string_indexOf", "Lua/string_indexOf", 3.0},
    {"slice (runner / Lua string.sub)", "Runner/string_slice", "Lua/string_slice", 3.0},
    {"toUpperCase (runner / Lua string.upper)", "Runner/string_toUpperCase", "Lua/string_toUpperCase", 3.0},
    {"test /(a|b)*c/ on 1 MiB (/ pcre_exec)", "RegExp/backtrack_1MiB", "Pcre/backtrack_1MiB", 1.1},
    {"/(a|b)*c/ on 2 KiB, JIT (/ matcher)", "Pcre/backtrack_2KiB", "PcreMatcher/backtrack_2KiB", 0.0},
    {"global replace (/ pcre_exec loop)", "RegExp/replace", "Pcre/replace", 2.0},
    {"split (/ pcre_exec loop)", "RegExp/split", "Pcre/split", 2.0},
    {"call of a function value (/ Lua)", "Runner/calls_value", "Lua/calls_value", 1.5},
    {"call through call (/ Lua)", "Runner/calls_call", "Lua/calls_call", 1.5},
    {"throw caught a level up (/ Lua pcall)", "Runner/throws", "Lua/throws", 2.0},
    {"a[i] writes and reads (/ Lua t[i])", "Runner/array_rw", "Lua/array_rw", 1.5},
    {"push (/ Lua t[#t + 1] = v)", "Runner/array_push", "Lua/array_push", 1.5},
    {"Object.keys of 64 (/ Lua pairs)", "Runner/object_keys", "Lua/object_keys", 2.0},
    {"sort of 100,000 with a function (/ Lua table.sort)", "Runner/array_sort", "Lua/array_sort", 2.0},
    {"JSON.parse of 1 MiB (/ json-c parse)", "JSON/parse", "JsonC/parse", 3.0},
    {"JSON.stringify of it (/ json-c write)", "JSON/stringify", "JsonC/write", 3.0},
    {"JSON.stringify (/ json-c buffer only)", "JSON/stringify", "JsonC/write_buffer", 0.0},
    {"for-in over 64 names (runner / Lua pairs)", "Runner/forin64", "Lua/pairs64", 2.0},
    {"calls reading arguments[0] (runner / Lua ...)", "Runner/arguments", "Lua/arguments", 2.0},
};

} // namespace

int main(int argc, char** argv)
{
    // Some cases run hand-made code without a game: the loop reaches
    // preparation through the runner's hooks.
    Runner_InstallHooks();
    using benchmark::RegisterBenchmark;
    for (int n : {8, 64}) {
        RegisterBenchmark(("Runner/props" + std::to_string(n)).c_str(), BM_Props, n)->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("Lua/props" + std::to_string(n)).c_str(), BM_LuaProps, n)->Unit(benchmark::kMillisecond);
    }
    for (bool texts : {false, true}) {
        const std::string kind = texts ? "texts" : "numbers";
        RegisterBenchmark(("Runner/add." + kind).c_str(), BM_Add, texts)->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("Lua/add." + kind).c_str(), BM_LuaAdd, texts)->Unit(benchmark::kMillisecond);
    }
    RegisterBenchmark("Native/get", BM_Get);
    RegisterBenchmark("Map/find", BM_MapFind);
    RegisterBenchmark("Native/put", BM_Put);
    RegisterBenchmark("Map/assign", BM_MapAssign);
    const std::pair<Values, const char*> kinds[] = {
        {Values::Random, "random"}, {Values::Integers, "integers"}, {Values::Bits, "bits"}};
    for (const auto& [which, kind] : kinds) {
        RegisterBenchmark((std::string("Text/") + kind).c_str(), BM_Text, which, Printer::Ours);
        RegisterBenchmark((std::string("Printf/") + kind).c_str(), BM_Text, which, Printer::Printf);
        RegisterBenchmark((std::string("ToChars/") + kind).c_str(), BM_Text, which, Printer::ToChars);
    }
    for (const MathCase& c : kMathCases) {
        RegisterBenchmark((std::string("Runner/math_") + c.name).c_str(), BM_Math, &c)->Unit(benchmark::kMillisecond);
        RegisterBenchmark((std::string("Lua/math_") + c.name).c_str(), BM_LuaMath, &c)->Unit(benchmark::kMillisecond);
    }
    RegisterBenchmark("Instances/off", BM_Instances, false);
    RegisterBenchmark("Instances/on", BM_Instances, true);
    for (const RegExpCase& c : kRegExpCases) {
        RegisterBenchmark((std::string("RegExp/exec_") + c.name).c_str(), BM_RegExpExec, &c, false);
        RegisterBenchmark((std::string("RegExp/test_") + c.name).c_str(), BM_RegExpExec, &c, true);
        RegisterBenchmark((std::string("Pcre/") + c.name).c_str(), BM_PcreExec, &c);
    }
    for (const StringCase& c : kStringCases) {
        RegisterBenchmark((std::string("Runner/string_") + c.name).c_str(), BM_String, &c)
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark((std::string("Lua/string_") + c.name).c_str(), BM_LuaString, &c)
            ->Unit(benchmark::kMillisecond);
    }
    RegisterBenchmark("RegExp/backtrack_1MiB", BM_RegExpBacktrack, true)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Pcre/backtrack_1MiB", BM_PcreBacktrack, true, true)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Pcre/backtrack_2KiB", BM_PcreBacktrack, false, true);
    RegisterBenchmark("PcreMatcher/backtrack_2KiB", BM_PcreBacktrack, false, false);
    RegisterBenchmark("RegExp/replace", BM_PatternMethod, false);
    RegisterBenchmark("Pcre/replace", BM_PcrePieces, false);
    RegisterBenchmark("RegExp/split", BM_PatternMethod, true);
    RegisterBenchmark("Pcre/split", BM_PcrePieces, true);
    // After the cases that set the object model up by hand: these load a
    // game, which resets the runner.
    for (const ScriptCase& c : kScriptCases) {
        RegisterBenchmark((std::string("Runner/") + c.name).c_str(), BM_Script, &c)->Unit(benchmark::kMillisecond);
        RegisterBenchmark((std::string("Lua/") + c.name).c_str(), BM_LuaScript, &c)->Unit(benchmark::kMillisecond);
    }
    RegisterBenchmark("Format/fixed2", BM_Format, Format::Fixed2);
    RegisterBenchmark("Lua/format_fixed2", BM_LuaFormat, Format::Fixed2);
    RegisterBenchmark("Format/hex", BM_Format, Format::Hex);
    RegisterBenchmark("Lua/format_hex", BM_LuaFormat, Format::Hex);

    RegisterBenchmark("JSON/parse", BM_JsonParse)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("JsonC/parse", BM_JsonCParse)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("JSON/stringify", BM_JsonStringify)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("JsonC/write", BM_JsonCWrite, true)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("JsonC/write_buffer", BM_JsonCWrite, false)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Runner/forin64", BM_ScriptGame, 2, 64.0 * kForInWalks)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Lua/pairs64", BM_LuaLoop,
                      "local t = {} for i = 0, 63 do t['p' .. i] = 1 end local n = 0 "
                      "for w = 1, 20000 do for k, v in pairs(t) do n = n + 1 end end return n",
                      64.0 * kForInWalks)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Runner/arguments", BM_ScriptGame, 1, 4999950000.0)->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Lua/arguments", BM_LuaLoop,
                      "local function f(...) local t = {...} return t[1] end local s = 0 "
                      "for i = 0, 99999 do s = s + f(i) end return s",
                      4999950000.0)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU time ratios (goal in brackets; none: reported only):\n");
    for (const Ratio& r : kRatios) {
        const auto ours = reporter.times.find(r.ours);
        const auto reference = reporter.times.find(r.reference);
        if (ours == reporter.times.end() || reference == reporter.times.end() || reference->second <= 0) continue;
        const double ratio = ours->second / reference->second;
        if (r.goal > 0)
            std::printf("  %-38s %6.2f  (<= %.1f%s)\n", r.what, ratio, r.goal, ratio <= r.goal ? "" : ", MISSED");
        else
            std::printf("  %-38s %6.2f\n", r.what, ratio);
    }
    benchmark::Shutdown();
    return 0;
}
