#pragma once
// A compiler from a JavaScript subset to the builder's assembly, in the form
// that games with the script object system compile to (header flags 32768):
// tests, benchmarks and demos write `code NAME js { ... }` in a description
// instead of spelling out the bytecode of each construct.
//
// The subset: number, string, regular-expression, array and object literals
// (getters and setters included), `this`, `null`, `true`, `false`; var, let
// and const (all three function-scoped, as var); every ES5 operator
// (`typeof`, `void`, `delete`, `in`, `instanceof`, compound assignments,
// `++`/`--`, `?:`, the comma); calls, method calls, `new`; function
// declarations and expressions with closures and `arguments`; if, while,
// do-while, for, for-in, switch, break, continue, return, throw and
// try/catch/finally. No labels, getters on classes, or anything past ES5.
//
// The compiled form: a function is a script whose code entry runs from an
// offset inside the bytecode of the code that holds it (so the game does
// not run it when it starts), made into a value by `@@script_ref@@`; its
// parameters are arguments (`-13.n`), its variables slots of its locals
// object, and the variables of the functions around it are reached through
// the locals chain (`-12.id`), each function numbering its slots after the
// slots of the functions around it. Free names go through the scope chain
// (`-11.name`), except that a call of a free name that is not one of the
// script runtime's globals calls the builtin or script of that name by id.
// As in compiled games, the arguments of a call and the members of a
// literal are evaluated last first, and the value of an assignment before
// the object it is stored into.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gamedata {

// One function of a compiled code: its script comes `index` places after
// the first script index the compiler was given.
struct ScriptFunctionInfo {
    std::string name;        // the function's own name, "anonymous" without one
    std::string startLabel;  // the assembly label its code starts at
    uint16_t locals = 0;
    uint16_t arguments = 0;
    uint16_t flags = 0;      // 1: it uses an arguments object; 2: functions made in it capture its locals
    std::vector<std::string> localNames;  // per slot of its locals: the variable's name ("" for none)
};

struct CompiledScript {
    std::string assembly;  // the code, then the code of every function in it
    uint16_t locals = 0;
    uint16_t flags = 0;
    std::vector<std::string> localNames;        // per slot of the code's locals: the variable's name ("" for none)
    std::vector<ScriptFunctionInfo> functions;  // in the order of their script indices
    std::string error;                          // "line N: ..." when the source did not compile
    bool ok() const { return error.empty(); }
};

// Compiles a program; its functions take the script indices
// firstScriptIndex, firstScriptIndex + 1, ...
CompiledScript CompileScript(std::string_view source, int32_t firstScriptIndex);

// Where a block of source that starts after an opening brace ends: the
// offset of its closing brace, or npos when the text ends first (strings,
// comments and regular expressions are skipped as the compiler reads them).
size_t ScriptBlockEnd(std::string_view text);

}  // namespace gamedata
