#pragma once
// Calls general builtins the way the interpreter calls them (through the
// builtin registry, so that the argument getters' messages name them), with
// fatal errors ending only the game, as in a game started by a game change,
// so that a test reads the report and goes on.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"

// A builtin under its script name.
struct RegistryNamedBuiltin {
    const char* name;
    TRoutine function;
};

class RegistryBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Code_Function_FreeAll();
        GameChangedFlag = true;
        HeadlessFlag = true;
        GameStateCode = -1;
        Error_Reset();
    }

    void Register(std::initializer_list<RegistryNamedBuiltin> builtins)
    {
        for (const RegistryNamedBuiltin& b : builtins) Code_Function_Add(b.name, b.function, -1, false);
    }

    // Calls a registered builtin with the result preset to the number 0, as
    // the interpreter does; the arguments are released afterwards. The
    // caller releases the result.
    RValue Call(const char* name, std::vector<RValue> args = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name << " is not registered";
        RValue result = RValue_Real(0.0);
        if (id >= 0) Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Release(&a);
        return result;
    }
    // The number a call gives (its result must be a number).
    double Number(const char* name, std::vector<RValue> args = {})
    {
        RValue result = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(&result), static_cast<uint32_t>(VALUE_REAL)) << name;
        const double d = result.val;
        RValue_Release(&result);
        return d;
    }

    // The message of the last shown error, without the report around it.
    static std::string ReportedMessage()
    {
        if (ErrorLast == nullptr) return "";
        const std::string report = ErrorLast->Text();
        const size_t start = report.find("\n\n\n");
        const size_t end = report.find('\n', start + 3);
        return start == std::string::npos ? "" : report.substr(start + 3, end - start - 3);
    }
    static bool ReportedFatal()
    {
        return ErrorLast != nullptr && std::string(ErrorLast->Text()).find("FATAL ") != std::string::npos;
    }
};

// Values to hand the builtins, in a namespace of their own: other fixtures
// name their helpers alike, and test files may be compiled together.
namespace registry_fixture {

inline RValue Num(double d) { return RValue_Real(d); }
inline RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    ZVCreateString(&v, text);
    return v;
}

} // namespace registry_fixture
