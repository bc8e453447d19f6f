#pragma once
// Games whose one instance runs a piece of assembly as its Create code, for
// tests that take interpreter work through the builder, the real loader and
// the run loop. The reset between tests unloads the game.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/objects/instance.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/world/room.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace create_code_game {

// Adds the code entry "create" (the body must end the code itself), an
// object whose Create event runs it, and the one room, holding one instance
// of that object.
inline void Add(gamedata::GameDataBuilder& b, const std::string& body)
{
    const int code = b.AddCode(gamedata::AssembleCode("create", body));
    gamedata::ObjectInfo o;
    o.name = "o";
    o.events = {{EVENT_CREATE, 0, code}};
    const int object = b.AddObject(o);
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    room.instances = {{0, 0, object}};
    b.AddRoom(room);
    b.Header().roomOrder = {0};
}

// Loads the built game with the built-in variables in place, as start-up does.
inline void Load(const gamedata::GameDataBuilder& b)
{
    Variable_InitBuiltIns();
    EXPECT_TRUE(LoadGame(b));
    Variable_InitGlobalDeclared();
}

// The console lines from `mark` on, without the memory report.
inline std::vector<std::string> LinesSince(const ConsoleCapture& console, size_t mark)
{
    std::vector<std::string> shown;
    for (size_t i = mark; i < console.Lines().size(); ++i)
        if (console.Lines()[i].rfind("Total memory used", 0) != 0) shown.push_back(console.Lines()[i]);
    return shown;
}

// Loads the built game, plays it from its first room and returns the lines
// shown from then on.
inline std::vector<std::string> Play(const gamedata::GameDataBuilder& b, const ConsoleCapture& console)
{
    Load(b);
    const size_t mark = console.Lines().size();
    Run_Start();
    return LinesSince(console, mark);
}

} // namespace create_code_game
