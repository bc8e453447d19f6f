// The 2D primitives as a game reaches them: a game made by the builder goes
// through the runner's globals, the loader and the preparation of the game,
// and its creation code calls the drawing actions on the interpreter.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/primitives.h"
#include "runner/objects/builtin_variables.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/game_file.h"

namespace primitives_game_test {

namespace {

// Pushes an integer as a value argument (arguments go last first).
std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }

class PrimitivesInAGame : public BytecodeTest {
protected:
    void Play(const std::string& create)
    {
        const std::string description = "header major 2\nobject o\nevent 0 0 create\nroom r0 size 64 48 speed 1000\n"
                                        "instance 0 0 0\nroomorder 0\ncode create\n" +
                                        create + "exit.i\nend\n";
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(gamedata::BuildFromDescription(description, &bytes, &error)) << error;
        Runner_InitGlobals();
        Code_Function_FreeAll();
        ASSERT_TRUE(LoadGameBytes(bytes));
        Variable_InitGlobalDeclared();
        ASSERT_TRUE(PrepareGame());
        Run_Start();
    }
};

TEST_F(PrimitivesInAGame, CreationCodeDrawsAFilledCircleAtTheStartUpPrecision)
{
    // The one-time initialisation sets the precision, whatever it was.
    Graphics_SetCirclePrecision(8);
    Play(Int(255) + "call.i action_color, 1\npopz.v\n" + Int(0) + Int(10) + Int(10) + Int(0) + Int(0) +
         "call.i action_draw_ellipse, 5\npopz.v\n");
    EXPECT_EQ(g_GraphicsDraw.circlePrecision, 24);
    EXPECT_EQ(g_GraphicsDraw.Graphics_DrawColour, 0xFF0000FFu);
    ASSERT_EQ(g_D3DBatch.kind, kPrimTriangleList);
    ASSERT_EQ(g_D3DBatch.count, 72);
    ASSERT_EQ(g_D3DBatch.stride, 16);
    float x, y;
    uint32_t colour;
    std::memcpy(&x, g_D3DBatch.memory.data(), 4);
    std::memcpy(&y, g_D3DBatch.memory.data() + 4, 4);
    std::memcpy(&colour, g_D3DBatch.memory.data() + 12, 4);
    EXPECT_EQ(x, 6.0f);
    EXPECT_EQ(y, 6.0f);
    EXPECT_EQ(colour, 0xFF0000FFu);
}

} // namespace

} // namespace primitives_game_test
