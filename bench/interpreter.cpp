// The interpreter side by side with an embedded Lua 5.4: the same five
// programs as assembled bytecode on the runner's interpreter and as Lua
// source, in one process. Both sides have the same shape: loops are while
// loops that compare and branch on every turn, as compiled game code is.
// After the runs the CPU time ratio runner/Lua of each program is printed, one
// line each.
//
// "--interleave=N" runs instead, program by program, N rounds of one run of
// each side in turn and prints each side's median CPU time with its spread
// (fastest and slowest run) and the ratio of the medians: a machine that
// slows down for a while slows both sides alike.
// "--profile=SIDE:PROGRAM:RUNS" (SIDE runner or lua) runs one side untimed in
// ProfiledRuns, for an instruction counter (callgrind's toggle names that
// function); the instruction ratio is the two sides' counts.
//   fib      recursive Fibonacci of 27 through script calls
//   loop     10 million iterations adding reals into a local
//   concat   a text of 100,000 pieces built by concatenation
//   array    an array of 1,000,000 elements filled, then summed
//   self     1,000,000 turns reading, changing and writing two variables of
//            the running instance (Lua: two fields of a table)
//   event    1,000,000 runs of a short piece of event code (adding 1 to a
//            variable of the instance) from native code, as the run loop
//            runs each instance's events (Lua: the host calls a function
//            that adds 1 to a field of its table argument)
//   builtin  1,000,000 turns calling a builtin of three arguments that adds
//            them up as reals (Lua: a C function doing the same, called
//            through a local)
//
// When the build found LuaJIT, every program also runs under "luajit -joff"
// (its interpreter, the compiler off) in a child process that times each run
// itself; its C functions come from a module built beside this program. The
// timed runs and "--interleave=N" print it beside Lua 5.4, and
// "--profile=luajit:PROGRAM:RUNS" runs the child untimed in place of this
// process (an instruction counter then counts its whole process: take the
// count of RUNS=0 away).

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "runner/foundation/arg_getters.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/gamefile/code_entries.h"
#include "runner/objects/instance.h"
#include "runner/objects/object_base.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/variable_names.h"
#include "runner/interpreter/vm.h"
#include "runner/run/runner_hooks.h"
#include "bench/assembled_code.h"
#include "bench/interpreter_programs.h"

namespace {

// --- the runner's programs ---------------------------------------------------

// What the builtin and the C function add their arguments to.
double g_builtinSum = 0;

void F_BenchSum3(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_builtinSum += Arg_GetReal(args, 0) + Arg_GetReal(args, 1) + Arg_GetReal(args, 2);
}

std::unique_ptr<CCode> Assemble(const char* text, const char* name)
{
    return Bench_AssembleCode(text, name, {{"s", 100000}, {"i", 100001}, {"a", 100002}, {"b", 100003}});
}

struct RunnerPrograms {
    RunnerPrograms()
    {
        g_VariableLocalsCount = 3;
        CScript* scripts[1] = {new CScript()};
        scripts[0]->m_pCode = Assemble(kFib, "tesl_Script_fib").release();
        const char* const names[1] = {"fib"};
        Script_SetTable(scripts, names, 1);
        fibCall = Assemble("push.i.e 27\nconv.i.v\ncall.i 100000, 1\nret.v", "bench_fib");
        loop = Assemble(kLoop, "bench_loop");
        concat = Assemble(kConcat, "bench_concat");
        array = Assemble(kArray, "bench_array");
        self = Assemble(kSelf, "bench_self");
        eventStart = Assemble("push.d 0\npop.v.d self.a\n", "bench_event_start");
        event = Assemble(kEvent, "bench_event");
        eventResult = Assemble("push.v self.a\nret.v\n", "bench_event_result");
        Code_Function_Add("bench_sum3", F_BenchSum3, 3, false);
        int32_t id = -1;
        Code_Function_Find("bench_sum3", &id);
        std::string text = kBuiltin;
        text.replace(text.find("FUNCTION"), 8, std::to_string(id));
        builtin = Assemble(text.c_str(), "bench_builtin");
        // The instance the self program runs for; its variables live where
        // a game's instance keeps them.
        ZVObjectBase* const holder = Locals_New(0);
        for (const char* name : {"s", "i", "a", "b"}) Variable_FindOrAddSlot(holder, name);
        ZVObjectBase::Free(holder);
        instance = new CInstance(0, 0, 100000, -1, false);
    }

    std::unique_ptr<CCode> fibCall, loop, concat, array, self, eventStart, event, eventResult, builtin;
    CInstance* instance = nullptr;  // lives as long as the process
};

RunnerPrograms& Runner()
{
    static RunnerPrograms programs;
    return programs;
}

RValue Text(const char* text)
{
    RValue value = RValue_Unset();
    ZVSetString(&value, text);
    return value;
}

// Runs the code with the arguments (copied); returns its result.
RValue RunCode(CCode* code, std::vector<RValue> arguments = {}, CInstance* self = nullptr)
{
    RValue result = RValue_Unset();
    VM::Exec(code, self, self, &result, nullptr, static_cast<int32_t>(arguments.size()), arguments.data(),
             nullptr);
    for (RValue& a : arguments) RValue_Release(&a);
    return result;
}

// The result as a number: a real, or the length of a text.
double Number(const RValue& value)
{
    if (RValue_Kind(&value) == VALUE_STRING && value.pRefString != nullptr && value.pRefString->Text() != nullptr)
        return static_cast<double>(std::strlen(value.pRefString->Text()));
    if (RValue_Kind(&value) == VALUE_INT32) return value.v32;
    if (RValue_Kind(&value) == VALUE_INT64) return static_cast<double>(value.v64);
    return value.val;
}

constexpr int kEvents = 1000000;

double RunRunner(const std::string& program)
{
    RunnerPrograms& p = Runner();
    RValue result = RValue_Unset();
    if (program == "fib") result = RunCode(p.fibCall.get());
    if (program == "loop") result = RunCode(p.loop.get());
    if (program == "concat") result = RunCode(p.concat.get(), {Text("ab"), Text("")});
    if (program == "array") result = RunCode(p.array.get());
    if (program == "self") result = RunCode(p.self.get(), {}, p.instance);
    if (program == "event") {
        RValue ignored = RValue_Unset();
        Code_Execute(p.instance, p.instance, p.eventStart.get(), &ignored);
        for (int i = 0; i < kEvents; ++i) Code_Execute(p.instance, p.instance, p.event.get(), &ignored);
        RValue_Release(&ignored);
        result = RunCode(p.eventResult.get(), {}, p.instance);
    }
    if (program == "builtin") result = RunCode(p.builtin.get());
    const double n = Number(result);
    RValue_Release(&result);
    return n;
}

// --- the Lua programs ----------------------------------------------------------

const std::map<std::string, const char*> kLuaPrograms = {
    {"fib", "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
            "return fib(27)"},
    {"loop", "local s = 0.0\nlocal i = 0\nwhile i < 10000000 do s = s + 0.5 i = i + 1 end\nreturn s"},
    {"concat", "local s = ''\nlocal i = 0\nwhile i < 100000 do s = s .. 'ab' i = i + 1 end\nreturn #s"},
    {"array", "local a = {}\nlocal i = 0\nwhile i < 1000000 do a[i] = i i = i + 1 end\n"
              "local s = 0.0\ni = 0\nwhile i < 1000000 do s = s + a[i] i = i + 1 end\nreturn s"},
    {"self", "local self = {a = 0, b = 0}\nlocal i = 0\n"
             "while i < 1000000 do self.a = self.a + 1 self.b = self.b + self.a * 0.5 i = i + 1 end\n"
             "return self.b"},
    {"event", "local self = {a = 0}\nlocal function event(s) s.a = s.a + 1 end\n"
              "host_events(event, self, 1000000)\nreturn self.a"},
    {"builtin", "local f = bench_sum3\nlocal i = 0\nwhile i < 1000000 do f(i, 2, 3) i = i + 1 end\nreturn i"},
};

// host_events(f, t, n): calls f(t) n times from native code.
int HostEvents(lua_State* L)
{
    const lua_Integer n = luaL_checkinteger(L, 3);
    for (lua_Integer i = 0; i < n; ++i) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 1, 0);
    }
    return 0;
}

double g_luaSum = 0;

// bench_sum3(a, b, c): adds the three numbers up.
int LuaSum3(lua_State* L)
{
    g_luaSum += lua_tonumber(L, 1) + lua_tonumber(L, 2) + lua_tonumber(L, 3);
    return 0;
}

struct LuaState {
    LuaState() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        lua_register(L, "host_events", HostEvents);
        lua_register(L, "bench_sum3", LuaSum3);
    }
    ~LuaState() { lua_close(L); }
    lua_State* L;
};

// Runs the compiled chunk at the top of the stack; returns its number.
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

// Both sides must compute the same thing before they are timed.
const std::map<std::string, double> kExpected = {
    {"fib", 196418.0}, {"loop", 5000000.0}, {"concat", 200000.0}, {"array", 499999500000.0},
    {"self", 250000250000.0}, {"event", 1000000.0}, {"builtin", 1000000.0}};

void BM_Runner(benchmark::State& state, const std::string& program)
{
    if (RunRunner(program) != kExpected.at(program)) {
        state.SkipWithError("the runner's program computed a wrong result");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunRunner(program));
}

void BM_Lua(benchmark::State& state, const std::string& program)
{
    LuaState lua;
    if (luaL_loadstring(lua.L, kLuaPrograms.at(program)) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua.L, -1));
        return;
    }
    if (RunLua(lua.L) != kExpected.at(program)) {
        state.SkipWithError("the Lua program computed a wrong result");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(RunLua(lua.L));
}

const char* const kPrograms[] = {"fib", "loop", "concat", "array", "self", "event", "builtin"};

// Collects each run's time per iteration by name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            // CPU time: on a shared machine the wall clock also counts the
            // time the process waited for a core.
            // The LuaJIT child's runs report its CPU time as their manual
            // time.
            if (!run.error_occurred) {
                std::string name = run.benchmark_name();
                if (name.rfind("LuaJIT/", 0) == 0) {
                    name = name.substr(0, name.find("/manual_time"));
                    times[name] = run.GetAdjustedRealTime();
                } else {
                    times[name] = run.GetAdjustedCPUTime();
                }
            }
    }
    std::map<std::string, double> times;
};

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A Lua state with the program's chunk compiled, checked once.
struct LuaProgram {
    explicit LuaProgram(const std::string& program)
    {
        if (luaL_loadstring(lua.L, kLuaPrograms.at(program)) != LUA_OK) {
            std::fprintf(stderr, "lua: %s\n", lua_tostring(lua.L, -1));
            std::exit(1);
        }
    }
    LuaState lua;
};

// --- LuaJIT's interpreter in a child process ---------------------------------

#if defined(BENCH_LUAJIT) && defined(BENCH_LUAJIT_MODULE)
constexpr bool kHaveLuaJit = true;
#else
constexpr bool kHaveLuaJit = false;
#define BENCH_LUAJIT ""
#define BENCH_LUAJIT_MODULE ""
#endif

// The driver the child runs: it opens the module's C functions, compiles the
// program and then, given "serve", prints the first run's result and for
// every line it reads runs the program once and prints the run's CPU time
// and result; given a count, runs the program that many times untimed.
std::string LuaJitDriver(const std::string& program)
{
    std::string text = "host_events = assert(package.loadlib(\"" BENCH_LUAJIT_MODULE "\", \"bench_host_events\"))\n"
                       "bench_sum3 = assert(package.loadlib(\"" BENCH_LUAJIT_MODULE "\", \"bench_sum3\"))\n"
                       "local chunk = assert(loadstring([==[";
    text += kLuaPrograms.at(program);
    text += "]==]))\n"
            "if arg[1] == 'serve' then\n"
            "  io.write(string.format('%.17g\\n', chunk())) io.flush()\n"
            "  for _ in io.lines() do\n"
            "    local t = os.clock() local r = chunk() t = os.clock() - t\n"
            "    io.write(string.format('%.9f %.17g\\n', t, r)) io.flush()\n"
            "  end\n"
            "else\n"
            "  local sum = 0 for _ = 1, tonumber(arg[1]) do sum = sum + chunk() end print(sum)\n"
            "end\n";
    return text;
}

// Writes the program's driver into a temporary file; its path.
std::string WriteLuaJitDriver(const std::string& program)
{
    char path[] = "/tmp/bench_luajit_XXXXXX.lua";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return "";
    const std::string text = LuaJitDriver(program);
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written ? path : "";
}

// "luajit -joff" serving runs of one program through two pipes.
class LuaJitChild {
public:
    explicit LuaJitChild(const std::string& program) : script_(WriteLuaJitDriver(program))
    {
        int in[2], out[2];
        if (script_.empty() || pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execl(BENCH_LUAJIT, BENCH_LUAJIT, "-joff", script_.c_str(), "serve", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        if (pid_ < 0 || to_ == nullptr || from_ == nullptr || std::fscanf(from_, "%lf", &first_) != 1) first_ = -1;
    }
    ~LuaJitChild()
    {
        if (to_ != nullptr) std::fclose(to_);
        if (from_ != nullptr) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        if (!script_.empty()) unlink(script_.c_str());
    }
    LuaJitChild(const LuaJitChild&) = delete;
    LuaJitChild& operator=(const LuaJitChild&) = delete;

    // The first run's result (-1 when the child did not start).
    double First() const { return first_; }
    // Runs the program once; its result, and its CPU time in seconds.
    double Run(double* seconds)
    {
        double result = -1;
        *seconds = 0;
        if (to_ == nullptr || from_ == nullptr) return result;
        std::fputs("run\n", to_);
        std::fflush(to_);
        if (std::fscanf(from_, "%lf %lf", seconds, &result) != 2) return -1;
        return result;
    }

private:
    std::string script_;
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    double first_ = -1;
};

void BM_LuaJit(benchmark::State& state, const std::string& program)
{
    LuaJitChild child(program);
    if (child.First() != kExpected.at(program)) {
        state.SkipWithError("the LuaJIT program computed a wrong result");
        return;
    }
    for (auto _ : state) {
        double seconds = 0;
        if (child.Run(&seconds) != kExpected.at(program)) {
            state.SkipWithError("the LuaJIT program computed a wrong result");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// Replaces this process with the child running the program RUNS times
// untimed.
int ProfileLuaJit(const std::string& program, int runs)
{
    const std::string script = WriteLuaJitDriver(program);
    const std::string count = std::to_string(runs);
    std::fflush(stdout);
    execl(BENCH_LUAJIT, BENCH_LUAJIT, "-joff", script.c_str(), count.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "luajit did not start\n");
    return 1;
}

bool CheckBoth(const std::string& program, LuaProgram& lua)
{
    const bool runner = RunRunner(program) == kExpected.at(program);
    const bool luaRight = RunLua(lua.lua.L) == kExpected.at(program);
    if (!runner || !luaRight) std::fprintf(stderr, "%s: a side computed a wrong result\n", program.c_str());
    return runner && luaRight;
}

struct Spread {
    double median, fastest, slowest;
};

Spread SpreadOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    const double median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return Spread{median, times.front(), times.back()};
}

int Interleave(int rounds)
{
    std::printf("program  runner ms (fastest-slowest)      Lua 5.4 ms (fastest-slowest)     ratio   "
                "LuaJIT -joff ms (fastest-slowest)  ratio\n");
    for (const char* name : kPrograms) {
        const std::string program = name;
        LuaProgram lua(program);
        if (!CheckBoth(program, lua)) return 1;
        std::unique_ptr<LuaJitChild> jit;
        if (kHaveLuaJit) {
            jit = std::make_unique<LuaJitChild>(program);
            if (jit->First() != kExpected.at(program)) {
                std::fprintf(stderr, "%s: LuaJIT computed a wrong result\n", name);
                return 1;
            }
        }
        std::vector<double> runner, luaTimes, jitTimes;
        for (int r = 0; r < rounds; ++r) {
            double start = CpuSeconds();
            benchmark::DoNotOptimize(RunRunner(program));
            runner.push_back((CpuSeconds() - start) * 1e3);
            start = CpuSeconds();
            benchmark::DoNotOptimize(RunLua(lua.lua.L));
            luaTimes.push_back((CpuSeconds() - start) * 1e3);
            if (jit) {
                double seconds = 0;
                jit->Run(&seconds);
                jitTimes.push_back(seconds * 1e3);
            }
        }
        const Spread a = SpreadOf(runner), b = SpreadOf(luaTimes);
        std::printf("%-7s  %9.2f (%8.2f-%8.2f)  %9.2f (%8.2f-%8.2f)  %6.2f", name, a.median, a.fastest, a.slowest,
                    b.median, b.fastest, b.slowest, a.median / b.median);
        if (jit) {
            const Spread c = SpreadOf(jitTimes);
            std::printf("   %9.2f (%8.2f-%8.2f)  %6.2f", c.median, c.fastest, c.slowest, a.median / c.median);
        }
        std::printf("\n");
    }
    return 0;
}

} // namespace

// The runs an instruction counter counts (a tool's toggle names this
// function).
[[gnu::noinline]] double ProfiledRuns(bool runner, const std::string& program, lua_State* L, int runs)
{
    double sum = 0;
    for (int r = 0; r < runs; ++r) sum += runner ? RunRunner(program) : RunLua(L);
    return sum;
}

namespace {

int Profile(const char* spec)
{
    char side[16] = {}, program[16] = {};
    int runs = 0;
    if (std::sscanf(spec, "%15[a-z]:%15[a-z]:%d", side, program, &runs) != 3 || runs < 0 ||
        kLuaPrograms.count(program) == 0)
        return 1;
    if (std::string(side) == "luajit") return kHaveLuaJit ? ProfileLuaJit(program, runs) : 1;
    LuaProgram lua(program);
    if (!CheckBoth(program, lua)) return 1;
    const double sum = ProfiledRuns(std::string(side) == "runner", program, lua.lua.L, runs);
    std::printf("%s %s: %d runs, %g\n", side, program, runs, sum);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The loop reaches preparation through the runner's hooks.
    Runner_InstallHooks();
    if (argc == 2 && std::strncmp(argv[1], "--interleave=", 13) == 0) return Interleave(std::atoi(argv[1] + 13));
    if (argc == 2 && std::strncmp(argv[1], "--profile=", 10) == 0) return Profile(argv[1] + 10);
    for (const char* program : kPrograms) {
        benchmark::RegisterBenchmark((std::string("Runner/") + program).c_str(), BM_Runner, std::string(program))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Lua/") + program).c_str(), BM_Lua, std::string(program))
            ->Unit(benchmark::kMillisecond);
        // The child's own CPU time per run.
        if (kHaveLuaJit)
            benchmark::RegisterBenchmark((std::string("LuaJIT/") + program).c_str(), BM_LuaJit, std::string(program))
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU time ratio runner/Lua 5.4%s:\n", kHaveLuaJit ? ", runner/LuaJIT -joff" : "");
    for (const char* program : kPrograms) {
        const auto runner = reporter.times.find(std::string("Runner/") + program);
        const auto lua = reporter.times.find(std::string("Lua/") + program);
        if (runner == reporter.times.end() || lua == reporter.times.end() || lua->second <= 0) continue;
        std::printf("  %-7s %6.2f", program, runner->second / lua->second);
        const auto jit = reporter.times.find(std::string("LuaJIT/") + program);
        if (jit != reporter.times.end() && jit->second > 0) std::printf("  %6.2f", runner->second / jit->second);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
