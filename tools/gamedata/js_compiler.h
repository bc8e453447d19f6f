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
//
// The argument variables (`argument0` ... `argument15`, `argument[i]`,
// `argument_count`), where no variable of the code takes their names, are the
// runner's built-in variables, read and written by id as compiled code reads
// them: the arguments of the running call; so are the other built-in arrays
// (`this.alarm[i]`, `other.alarm[i]`, `view_xview[i]`), element by element.
// `self` and `other` are the instance the code runs for and the other one of
// its event. The code of a script (`script
// NAME CODE` in a description) compiles in the script form: a `return` at
// its top level gives the caller a value, and the functions declared at its
// top level are scripts of their own names, which any code calls by name.

#include <cstdint>
#include <span>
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
    // Per argument position: the parameter read as that argument ("" for a
    // parameter kept in a slot of its locals instead, which localNames names).
    std::vector<std::string> argumentNames;
    bool byName = false;  // declared at a script's top level: its script takes the function's own name
    int line = 0;         // the source line it is declared on
};

struct CompiledScript {
    std::string assembly;  // the code, then the code of every function in it
    uint16_t locals = 0;
    uint16_t flags = 0;
    std::vector<std::string> localNames;        // per slot of the code's locals: the variable's name ("" for none)
    std::vector<ScriptFunctionInfo> functions;  // in the order of their script indices
    std::string error;                          // "line N: ..." when the source did not compile
    int errorLine = 0;                          // that N, the line of the source at fault
    std::string errorMessage;                   // and what is wrong there
    bool ok() const { return error.empty(); }
};

// What the code is: code of an event, room or timeline, or a script's.
enum class CodeForm { Plain, Script };

// A built-in variable of the runner that is an array: an element access
// `this.NAME[i]`, `self.NAME[i]` or `other.NAME[i]` (and `NAME[i]` for one of
// the game's, `gameWide`) reads and writes it by id.
struct BuiltinArrayVariable {
    const char* name;
    bool gameWide;  // the game's, not an instance's
};
std::span<const BuiltinArrayVariable> BuiltinArrayVariables();

// The deepest nesting the compiler takes. Each of these counts one level:
// a statement inside another (a block's, an if's, a loop's), a function
// (the statements of its body sit at its level), and an expression inside
// another (in brackets, as an operand, argument, element or member value,
// or as the next link of a chain such as a + b + c, a = b = c, a.b.c or
// f()()). Code nested deeper is refused with the line where it goes past
// the limit: reading it and writing its code recurse once per level.
constexpr int kMaxScriptNesting = 512;

// Compiles a program; its functions take the script indices
// firstScriptIndex, firstScriptIndex + 1, ...
CompiledScript CompileScript(std::string_view source, int32_t firstScriptIndex, CodeForm form = CodeForm::Plain);

// Where a block of source that starts after an opening brace ends: the
// offset of its closing brace, or npos when the text ends first (strings,
// comments and regular expressions are skipped as the compiler reads them)
// or when the source cannot be read that far: then `errorLine` and `error`
// (when given) say where and why (a string without its end, a character
// the language does not have); they stay 0 and empty when the text ended.
size_t ScriptBlockEnd(std::string_view text, int* errorLine = nullptr, std::string* error = nullptr);

}  // namespace gamedata
