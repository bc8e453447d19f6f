#pragma once
// Bytecode snippets for end-to-end games whose code calls builtins with
// values: texts, numbers, variables of self, calls whose result stays on the
// stack, and a game of one object in one room that runs its create code and
// ends.

#include <initializer_list>
#include <iterator>
#include <string>

#include "e2e_support.h"

namespace e2e::code {

inline std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }
inline std::string Number(double d) { return "push.d " + std::to_string(d) + "\nconv.d.v\n"; }
inline std::string Var(const std::string& name) { return "push.v self." + name + "\n"; }

// A call whose result stays on the stack; arguments in the call's order.
inline std::string Fn(const std::string& name, std::initializer_list<std::string> args = {})
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += *it;
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\n";
}
inline std::string Show(const std::string& value) { return value + "call.i show_debug_message, 1\npopz.v\n"; }
inline std::string Do(const std::string& value) { return value + "popz.v\n"; }
inline std::string Set(const std::string& name, const std::string& value)
{
    return value + "pop.v.v self." + name + "\n";
}

inline std::string Game(const std::string& create)
{
    return "object o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n" +
           Code("create", create + Call("game_end"));
}

} // namespace e2e::code
