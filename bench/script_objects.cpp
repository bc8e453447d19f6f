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
//   format            toFixed(2) and toString(16) of a new Number object for
//                     each of 4,096 numbers, called from native code (the
//                     receiver's conversion makes that object when a script
//                     writes (x).toFixed(2)); Lua: string.format("%.2f", x)
//                     and string.format("%x", n) over the same numbers
//   add.numbers,      the script-object add (variant 1) of two numbers and
//   add.texts         of two texts, 1,000,000 times (Lua 5.4: + and ..)
// Its own main prints each case's CPU time ratio against its reference.

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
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
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/objects/variable_names.h"
#include "runner/interpreter/vm.h"
#include "runner/world/room.h"
#include "runner/foundation/js_number_text.h"
#include "runner/objects/js_object.h"
#include "runner/interpreter/js_math.h"
#include "runner/interpreter/js_number.h"
#include "tools/gamedata/builder.h"

namespace {

constexpr int kLoopTurns = 1000000;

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

// repeat 1,000,000 times: s = s + 1 (numbers) or t = a + b (texts), both
// through add's script-object form; answer the turns.
std::string AddLoop(bool texts)
{
    const std::string setUp = texts ? "push.s \"ab\"\nconv.s.v\npop.v.v local.a\npush.s \"cd\"\nconv.s.v\npop.v.v local.b\n"
                                    : "push.d 0\nconv.d.v\npop.v.v local.a\n";
    const std::string body = texts ? "push.l.v local.a\npush.l.v local.b\nadd.v.v variant 1\npop.v.v local.b\n"
                                     "push.s \"cd\"\nconv.s.v\npop.v.v local.b\n"
                                   : "push.l.v local.a\npush.d 1\nconv.d.v\nadd.v.v variant 1\npop.v.v local.a\n";
    return setUp + "push.i.e 0\npop.v.i local.i\nnext:\n" + body +
           "push.l.v local.i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v local.i\npush.i 1000000\n"
           "set.i.v lt\nbt next\npush.l.v local.i\nret.v\n";
}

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
    const double value = RValue_Kind(&result) == VALUE_REAL ? result.val : -1;
    RValue_Release(&result);
    return value;
}

void BM_Add(benchmark::State& state, bool texts)
{
    if (RunAdd(texts) != kLoopTurns) {
        state.SkipWithError("the runner's program computed a wrong result");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunAdd(texts));
}

void BM_LuaAdd(benchmark::State& state, bool texts)
{
    LuaState lua;
    const char* program = texts ? "local a, b = 'ab', 'cd'\nlocal i = 0\n"
                                  "while i < 1000000 do b = a .. b b = 'cd' i = i + 1 end\nreturn i"
                                : "local s = 0\nlocal i = 0\nwhile i < 1000000 do s = s + 1 i = i + 1 end\nreturn i";
    if (luaL_loadstring(lua.L, program) != LUA_OK || RunLua(lua.L) != kLoopTurns) {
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

// --- number formats ----------------------------------------------------------------

enum class Format { Fixed2, Hex };

void BM_Format(benchmark::State& state, Format format)
{
    Maths();
    const std::vector<double> values = format == Format::Fixed2 ? RandomDoubles() : RandomIntegers();
    RValue argument = RValue_Real(format == Format::Fixed2 ? 2 : 16);
    for (auto _ : state) {
        size_t length = 0;
        for (const double v : values) {
            ZVObjectBase* number = JS_NewNumberObject(format == Format::Fixed2 ? v : std::fmod(v, 2147483648.0));
            RValue text = RValue_Undefined();
            auto* self = reinterpret_cast<CInstance*>(number);
            if (format == Format::Fixed2) JS_Number_toFixed(text, self, nullptr, 1, &argument);
            else JS_Number_toString(text, self, nullptr, 1, &argument);
            length += std::strlen(text.pRefString->Text());
            RValue_Release(&text);
            ZVObjectBase::Free(number);
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_LuaFormat(benchmark::State& state, Format format)
{
    LuaState lua;
    const std::vector<double> values = format == Format::Fixed2 ? RandomDoubles() : RandomIntegers();
    lua_createtable(lua.L, kValues, 0);
    for (int i = 0; i < kValues; ++i) {
        if (format == Format::Fixed2) lua_pushnumber(lua.L, values[i]);
        else lua_pushinteger(lua.L, static_cast<lua_Integer>(std::fmod(values[i], 2147483648.0)));
        lua_rawseti(lua.L, -2, i + 1);
    }
    lua_setglobal(lua.L, "values");
    const std::string text = std::string("local n = 0\nfor i = 1, #values do n = n + #string.format(\"") +
                             (format == Format::Fixed2 ? "%.2f" : "%x") + "\", values[i]) end\nreturn n";
    if (luaL_loadstring(lua.L, text.c_str()) != LUA_OK) {
        state.SkipWithError("the Lua program did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
    state.SetItemsProcessed(state.iterations() * kValues);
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
};

} // namespace

int main(int argc, char** argv)
{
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
    RegisterBenchmark("Format/fixed2", BM_Format, Format::Fixed2);
    RegisterBenchmark("Lua/format_fixed2", BM_LuaFormat, Format::Fixed2);
    RegisterBenchmark("Format/hex", BM_Format, Format::Hex);
    RegisterBenchmark("Lua/format_hex", BM_LuaFormat, Format::Hex);
    RegisterBenchmark("Instances/off", BM_Instances, false);
    RegisterBenchmark("Instances/on", BM_Instances, true);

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
