#pragma once
// Games with physics worlds made by the game-data builder and played from
// their first room as start-up does; frames are run by the run loop's own
// frame step. The phy_* variables are read and written through the built-in
// variable table, as game code reaches them; code entries named in `natives`
// run a test's C++ instead of their bytecode (the compiled-code path).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runner/core/instance.h"
#include "runner/core/run_state.h"
#include "runner/core/startup.h"
#include "runner/core/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/variables.h"
#include "runner/physics/physics_object.h"
#include "runner/physics/physics_world.h"
#include "runner/rooms/current_room.h"
#include "runner/rooms/room.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/builder.h"

namespace physics_game {

// Assembly pieces.
inline std::string Code(const std::string& name, const std::string& body)
{
    return "code " + name + "\n" + body + "exit.i\nend\n";
}
inline std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}
// Shows a built-in variable of self, or of other (the name must be read
// through push.b somewhere in the game: Names does so).
inline std::string Show(const std::string& variable, const char* scope = "self")
{
    return std::string("push.v ") + scope + "." + variable + "\ncall.i show_debug_message, 1\npopz.v\n";
}
// Writes a built-in variable of self (the name is listed by Names).
inline std::string Set(const std::string& variable, double value)
{
    char line[96];
    std::snprintf(line, sizeof line, "push.d %.17g\npop.v.d self.%s\n", value, variable.c_str());
    return line;
}
// A code entry, run by no event, that reads the names through push.b, so
// that the builder writes every use of them as the built-in.
inline std::string Names(std::initializer_list<const char*> names)
{
    std::string body;
    for (const char* name : names) body += std::string("push.b.v self.") + name + "\npopz.v\n";
    return Code("builtin_names", body);
}
// A call with number arguments whose result is dropped.
inline std::string Do(const std::string& name, std::initializer_list<double> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
        char line[64];
        std::snprintf(line, sizeof line, "push.d %.17g\nconv.d.v\n", *it);
        text += line;
    }
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

// Object lines: a physics circle of radius r pixels centred on the
// instance, and a box of half sizes w and h pixels (its corners clockwise on
// the screen); `extra` adds object fields.
inline std::string Circle(const std::string& name, float radius, float density, const std::string& extra = "")
{
    return "object " + name + " sprite 0 physics shape 0 density " + std::to_string(density) +
           " restitution 0 friction 0 damping 0 0 " + extra + "\nshapepoint 0 0\nshapepoint " +
           std::to_string(radius) + " 0\n";
}
inline std::string Box(const std::string& name, float w, float h, float density, const std::string& extra = "")
{
    const std::string W = std::to_string(w), H = std::to_string(h);
    return "object " + name + " sprite 0 physics shape 1 density " + std::to_string(density) +
           " restitution 0 friction 0 damping 0 0 " + extra + "\nshapepoint -" + W + " -" + H + "\nshapepoint " + W +
           " -" + H + "\nshapepoint " + W + " " + H + "\nshapepoint -" + W + " " + H + "\n";
}

using Native = std::function<void(CInstance* self, CInstance* other)>;
inline std::map<std::string, Native> g_natives;
inline std::vector<std::unique_ptr<CompiledFunctionRecord>> g_nativeRecords;
inline void RunNative(CInstance* self, CInstance* other, CCode* code, RValue*)
{
    const auto found = g_natives.find(code->i_pName);
    if (found != g_natives.end()) found->second(self, other);
}

// Builds the game (a 16 x 16 sprite comes first: sprite 0) and plays it from
// its first room. Reports are logged and not shown, as with "-noerrors": a
// report shown in a dialog would also stop the game.
inline void Play(const std::string& description, std::map<std::string, Native> natives = {})
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription("sprite s size 16 16\n" + description, &bytes, &error)) << error;
    Runner_InitGlobals();
    Code_Function_FreeAll();
    ASSERT_TRUE(LoadGameBytes(bytes));
    Variable_InitGlobalDeclared();
    ASSERT_TRUE(PrepareGame());
    ErrorDisplayFlag = false;
    g_natives = std::move(natives);
    g_nativeRecords.clear();
    for (int32_t i = 0; i < g_CodeTableCount; ++i) {
        CCode* code = g_ppCodeTable[i];
        if (code == nullptr || g_natives.count(code->i_pName) == 0) continue;
        g_nativeRecords.push_back(std::make_unique<CompiledFunctionRecord>(CompiledFunctionRecord{code->i_pName, &RunNative}));
        code->i_pFunc = g_nativeRecords.back().get();
    }
    Run_Start();
}

inline CPhysicsWorld* World() { return CurrentRoom != nullptr ? CurrentRoom->m_pPhysicsWorld.get() : nullptr; }
inline CInstance* Instance(int32_t id) { return Instance_FindById(id); }
inline b2Body* Body(int32_t id)
{
    const CInstance* i = Instance(id);
    return i != nullptr && i->m_pPhysicsBody != nullptr ? i->m_pPhysicsBody->m_pBody : nullptr;
}

// A built-in variable of the instance through its getter: the number, NaN
// for undefined, and whether a value was delivered at all.
struct Read {
    bool delivered = false;
    bool undefined = false;
    double value = std::nan("");
};
inline Read Get(CInstance* instance, const char* name, int32_t index = ARRAY_INDEX_NONE)
{
    RValue v = RValue_Unset();
    Read r;
    r.delivered = Variable_GetValue_Direct(instance, Variable_BuiltinFind(name), index, &v) &&
                  RValue_Kind(&v) != VALUE_UNSET;
    r.undefined = RValue_Kind(&v) == VALUE_UNDEFINED;
    if (RValue_Kind(&v) == VALUE_REAL) r.value = v.val;
    RValue_Release(&v);
    return r;
}
inline double Real(int32_t id, const char* name) { return Get(Instance(id), name).value; }
inline bool Put(CInstance* instance, const char* name, double value)
{
    RValue v = RValue_Real(value);
    return Variable_SetValue_Direct(instance, Variable_BuiltinFind(name), ARRAY_INDEX_NONE, &v);
}

} // namespace physics_game
