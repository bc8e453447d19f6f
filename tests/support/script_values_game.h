#pragma once
// Games with the object system switched on (header flags 32768) whose
// create event stores the values of a list of expressions in the instance's
// variables r0, r1, ...; the test reads them back after the game was played.
// Expressions are bytecode that leaves one value on the stack.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/variables.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/js_object.h"
#include "runner/objects/object_base.h"
#include "runner/objects/variable_names.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/run/runner_reset.h"
#include "tests/support/console_capture.h"
#include "tests/support/played_game.h"

namespace script_values {

inline std::string Num(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "push.d %.17g\nconv.d.v\n", value);
    return text;
}
inline std::string Str(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
// A name of the global object (Math, Number, Date) as script code reads it:
// through the scope chain.
inline std::string Global(const std::string& name) { return "push.v -11." + name + "\n"; }
// A global object's property: Prop("Math", "PI").
inline std::string Prop(const std::string& global, const std::string& name)
{
    return Global(global) + "push.i.e -9\npush.v stack." + name + "\n";
}
// A property of a property: Prop2("Number", "prototype", "toFixed").
inline std::string Prop2(const std::string& global, const std::string& a, const std::string& b)
{
    return Prop(global, a) + "push.i.e -9\npush.v stack." + b + "\n";
}
// Undefined: a property that Math does not have.
inline std::string Undefined() { return Prop("Math", "never_defined"); }
// A call of a function value with a receiver; arguments in source order.
inline std::string CallValue(const std::string& receiver, const std::string& function,
                             const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + receiver + function + "call.v " + std::to_string(args.size()) + "\n";
}
// global.name(args) with global as this: Math.max(1, 2).
inline std::string Method(const std::string& global, const std::string& name, const std::vector<std::string>& args)
{
    return CallValue(Global(global), Prop(global, name), args);
}
// An object whose own "[[PrimitiveValue]]" holds the value the code pushes.
inline std::string Holder(const std::string& value)
{
    return value + Str("[[PrimitiveValue]]") + "call.i @@NewObject@@, 2\n";
}

// Unloads the game played before; a fatal error of the next one is logged
// and ends that game, not the process.
inline void FreshRunner()
{
    Runner_ResetAll();
    Error_Reset();
    GameChangedFlag = true;
    HeadlessFlag = true;
}

inline std::string Game(const std::string& create)
{
    return "header flags 32768\nobject o\nevent 0 0 create\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"
           "code create\n" +
           create + "exit.i\nend\n";
}

// Plays a game storing each expression's value in r<i>, after unloading
// the game played before it.
inline void PlayValues(const std::vector<std::string>& expressions)
{
    FreshRunner();
    std::string create;
    for (size_t i = 0; i < expressions.size(); ++i)
        create += expressions[i] + "pop.v.v self.r" + std::to_string(i) + "\n";
    PlayDescribedGame(Game(create));
}

// The value stored in r<i>, owned by the caller.
inline RValue Stored(size_t i)
{
    RValue value = RValue_Undefined();
    CInstance* instance = Room_FirstActive();
    if (instance == nullptr) return value;
    if (const RValue* cell = instance->FindVar(("r" + std::to_string(i)).c_str())) RValue_Assign(&value, cell);
    return value;
}

inline std::string StoredText(size_t i)
{
    RValue value = Stored(i);
    std::string text = RValue_Kind(&value) == VALUE_STRING ? value.pRefString->Text() : "<not a string>";
    RValue_Release(&value);
    return text;
}

inline bool StoredNumber(size_t i, double* out)
{
    RValue value = Stored(i);
    const bool number = RValue_Kind(&value) == VALUE_REAL;
    *out = value.val;
    RValue_Release(&value);
    return number;
}

// Same double: bit for bit, except that every NaN is NaN.
inline bool SameNumber(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Plays one game (after unloading the one before) whose create event
// evaluates the code, which raises an error: the message is on the console,
// and the code after it did not run.
inline void ExpectError(const std::string& code, const std::string& kind, const std::string& message)
{
    SCOPED_TRACE(message);
    FreshRunner();
    ConsoleCapture console;
    PlayDescribedGame(Game(code + "popz.v\n" + Str("after") + "call.i show_debug_message, 1\npopz.v\n"));
    EXPECT_NE(console.Text().find(kind + ": " + message), std::string::npos) << console.Text();
    EXPECT_EQ(console.GameText().find("after"), std::string::npos) << "the code after the error ran";
}

// An object's own property, read as the object model reads it.
inline RValue Own(ZVObjectBase* object, const char* name)
{
    RValue out = RValue_Unset();
    JS_CallGetOwnProperty(object, &out, name);
    return out;
}

// A function object's "length", or -1 for anything that is not a function.
inline double FunctionLength(const RValue& value)
{
    if (RValue_Kind(&value) != VALUE_OBJECT || value.pObj->m_kind != OBJECT_KIND_SCRIPTREF) return -1;
    const RValue length = Own(value.pObj, "length");
    return REAL_RValue_Ex(&length);
}

} // namespace script_values
