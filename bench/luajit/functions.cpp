// The C functions that the interpreter benchmark's programs call under
// "luajit", as a module it opens with package.loadlib. LuaJIT keeps the 5.1
// C interface; the four calls used here are declared here, as the benchmarks
// install the interpreter without its headers, and resolve against the
// "luajit" program when it opens the module.

#include <cstddef>

extern "C" {

struct lua_State;
double lua_tonumber(lua_State* L, int index);
std::ptrdiff_t lua_tointeger(lua_State* L, int index);
void lua_pushvalue(lua_State* L, int index);
void lua_call(lua_State* L, int arguments, int results);

namespace {
double g_sum = 0;
}

// bench_sum3(a, b, c): adds the three numbers up, as the in-process side's
// C function does.
[[gnu::visibility("default")]] int bench_sum3(lua_State* L)
{
    g_sum += lua_tonumber(L, 1) + lua_tonumber(L, 2) + lua_tonumber(L, 3);
    return 0;
}

// host_events(f, t, n): calls f(t) n times from native code.
[[gnu::visibility("default")]] int bench_host_events(lua_State* L)
{
    const std::ptrdiff_t n = lua_tointeger(L, 3);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 1, 0);
    }
    return 0;
}

} // extern "C"
