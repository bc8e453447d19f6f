#pragma once
// A room of instances with the game builtins registered, and calls of them
// from scripts run by the real interpreter (arguments are numbers).

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "runner/builtins/game/game_builtins.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/interpreter/vm.h"
#include "runner/world/mp_grid.h"
#include "runner/assets/path.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "tests/objects/instance_fixture.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/console_capture.h"
#include "tools/gamedata/assembler.h"

// The fixture and its argument type, in a namespace of their own: other
// fixtures name their helpers alike, and test files may be compiled together.
namespace game_fixture {

// A script argument: any number, integers included.
struct Num {
    Num(double d) : v(d) {}
    Num(int32_t i) : v(i) {}
    double v;
};

class GameBuiltinsTest : public RoomFixture {
protected:
    void SetUp() override
    {
        RoomFixture::SetUp();
        GameChangedFlag = true;
        HeadlessFlag = true;
        InitGameFunctions();
    }

    // Calls the builtin from a script run with self as self and other; the
    // arguments are pushed last first, as compiled code does.
    RValue Call(CInstance* self, const std::string& name, std::initializer_list<Num> args)
    {
        std::string text;
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
            char line[64];
            std::snprintf(line, sizeof line, "push.d %.17g\nconv.d.v\n", it->v);
            text += line;
        }
        text += "call.i " + name + ", " + std::to_string(args.size()) + "\nret.v\n";
        gamedata::AssembleOptions options;
        for (int32_t i = 0; i < Builtin_Count; ++i) options.function_ids[Builtin_Table[i].Name()] = i;
        gamedata::Assembly a = gamedata::Assemble(text, options);
        EXPECT_TRUE(a.ok()) << a.ErrorText();
        auto code = MakeCode(a.words);
        RValue result = RValue_Unset();
        VM::Exec(code.get(), self, self, &result, nullptr, 0, nullptr, nullptr);
        return result;
    }
    double Real(CInstance* self, const std::string& name, std::initializer_list<Num> args)
    {
        const RValue v = Call(self, name, args);
        EXPECT_EQ(RValue_Kind(&v), static_cast<uint32_t>(VALUE_REAL)) << name;
        return v.val;
    }
    bool Reported(const std::string& text) const { return console.Text().find(text) != std::string::npos; }

    ConsoleCapture console;
};

} // namespace game_fixture
