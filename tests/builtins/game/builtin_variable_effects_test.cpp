// Built-in global and instance variables written and read by bytecode
// through the real interpreter: conversions, refusals and the effects a
// write sets off.

#include <gtest/gtest.h>

#include <string>

#include "runner/world/score_state.h"
#include "runner/foundation/timing.h"
#include "runner/input/io_state.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/variables.h"
#include "runner/world/room.h"
#include "tests/world/event_recorder.h"
#include "tests/support/value_helpers.h"
#include "tools/gamedata/assembler.h"

namespace builtin_variable_effects_test {

namespace {

class BuiltinEffects : public EventRoomTest {
protected:
    void SetUp() override
    {
        EventRoomTest::SetUp();
        Variable_InitBuiltIns();
        // The variables are read and written while a room is played, here of
        // an old-format game with the frame clock at rest.
        FrameClock = FrameClockState{};
        object = AddTestObject("obj_player");
        self = Place(object);
        g_InputState.Reset();
    }

    // Runs the text with built-in names resolved, for self; the value left.
    RValue Run(const std::string& text)
    {
        gamedata::AssembleOptions options;
        for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) options.variable_ids[g_BuiltinVariables[i].name] = i;
        gamedata::Assembly assembly = gamedata::Assemble(text, options);
        EXPECT_TRUE(assembly.ok()) << assembly.ErrorText();
        auto code = MakeCode(assembly.words);
        RValue result = RValue_Unset();
        VM::Exec(code.get(), self, self, &result, nullptr, 0, nullptr, nullptr);
        return result;
    }
    // Writes the pushed value (text such as "push.d 0.4") to the variable.
    void Write(const std::string& variable, const std::string& push)
    {
        // The pop takes the pushed slot's type: a double or an int32.
        const char type = push.rfind("push.d", 0) == 0 ? 'd' : 'i';
        Run(push + "\npop.v." + type + " self." + variable + "\nexit.i");
    }
    // Strings are written through the variable table directly: the
    // interpreter's string constants need the loader's string table.
    void WriteText(const std::string& variable, const char* text)
    {
        RValue value = RValue_Unset();
        ZVCreateString(&value, text);
        EXPECT_TRUE(Variable_SetValue_Direct(self, Variable_BuiltinFind(variable.c_str()), ARRAY_INDEX_NONE, &value));
        RValue_Release(&value);
    }
    std::string Read(const std::string& variable) { return Text("push.v self." + variable + "\nret.v"); }
    // The text of the value the code leaves.
    std::string Text(const std::string& code)
    {
        RValue value = Run(code);
        const std::string text = ValueText(value);
        RValue_Release(&value);
        return text;
    }

    int32_t object = -1;
    CInstance* self = nullptr;
};

TEST_F(BuiltinEffects, RoomSpeedRoundsTiesToEvenAndRefusesBelowOne)
{
    struct Case {
        const char* push;
        const char* after;
        bool refused;
    } const cases[] = {
        {"push.d 0.4", "30", true}, {"push.d 0.6", "1", false}, {"push.d 2.5", "2", false},
        {"push.d 3.5", "4", false}, {"push.i.e -3", "4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.push);
        const size_t before = console.Text().size();
        Error_Reset();
        Write("room_speed", c.push);
        EXPECT_EQ(Read("room_speed"), c.after);
        const bool reported =
            console.Text().find("Trying to set the room speed to a value <= 0.", before) != std::string::npos;
        EXPECT_EQ(reported, c.refused) << console.Text();
    }
}

TEST_F(BuiltinEffects, RoomSpeedSetsTheGameSpeedOfNewFormatGames)
{
    g_GameHeader.newFormat = true;
    Write("room_speed", "push.i.e 60");
    EXPECT_EQ(FrameClock.speed, 60.0);
    EXPECT_EQ(Read("room_speed"), "60");
}

TEST_F(BuiltinEffects, LivesAndHealthPerformTheirEventsOnFallingToNothing)
{
    Handle(object, {{EVENT_OTHER, 6}, {EVENT_OTHER, 9}});
    struct Case {
        const char* variable;
        const char* from;
        const char* to;
        int performed;  // 0, or the Other subtype performed once
    } const cases[] = {
        {"lives", "push.i.e 1", "push.i.e 0", 6},   {"lives", "push.i.e 0", "push.i.e -1", 0},
        {"lives", "push.i.e 3", "push.d 0.4", 6},   {"lives", "push.i.e 2", "push.i.e 1", 0},
        {"health", "push.i.e 10", "push.i.e 0", 9}, {"health", "push.i.e 0", "push.i.e -5", 0},
        {"health", "push.d 0.5", "push.d 0.25", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + c.from + " -> " + c.to);
        Write(c.variable, c.from);
        g_Performed.clear();
        Write(c.variable, c.to);
        if (c.performed == 0) {
            EXPECT_TRUE(g_Performed.empty());
        } else {
            EXPECT_EQ(g_Performed, (std::vector<PerformedEvent>{{EVENT_OTHER, c.performed, object, self->m_ID}}));
        }
    }
    EXPECT_EQ(Read("health"), "0.25");  // health is kept unrounded
}

TEST_F(BuiltinEffects, MotionVariablesKeepTheirPartnersInStep)
{
    Write("direction", "push.i.e -90");
    EXPECT_EQ(self->m_Direction, 270.0f);
    Write("direction", "push.i 720");
    EXPECT_EQ(self->m_Direction, 0.0f);
    Write("direction", "push.i 360");
    EXPECT_EQ(self->m_Direction, 0.0f);
    Write("direction", "push.d inf");  // the write ends with a value in range
    EXPECT_GE(self->m_Direction, 0.0f);

    Write("speed", "push.i.e 4");
    EXPECT_EQ(self->m_HSpeed, 4.0f);
    // hspeed written with its current value leaves direction and speed as
    // they were, even when they disagree with it.
    self->m_Speed = 9;
    Write("hspeed", "push.i.e 4");
    EXPECT_EQ(self->m_Speed, 9.0f);
    Write("hspeed", "push.i.e 3");
    Write("vspeed", "push.i.e -4");
    EXPECT_EQ(self->m_Speed, 5.0f);
    EXPECT_NEAR(self->m_Direction, 53.13f, 0.01f);
    // direction written with its current value still recomputes hspeed and
    // vspeed.
    self->m_HSpeed = 0;
    Write("direction", "push.d 90");
    Write("direction", "push.d 90");
    EXPECT_EQ(self->m_HSpeed, 0.0f);
    EXPECT_EQ(self->m_VSpeed, -5.0f);

    Write("x", "push.i.e 12");
    EXPECT_EQ(self->m_X, 12.0f);
    EXPECT_TRUE(self->m_bBBoxDirty);
}

TEST_F(BuiltinEffects, AlarmsImagesAndPathPositions)
{
    Run("push.i.e 7\npush.i.e 12\npop.v.i self.alarm[]\nexit.i");
    // The index 12 (beyond the 12 alarms) names alarm 0, for writes and reads.
    EXPECT_EQ(self->m_Alarms[0], 7);
    EXPECT_EQ(Text("push.i.e 12\npush.v self.alarm[]\nret.v"), "7");

    self->m_ImageIndex = 2;
    Write("image_single", "push.i.e -1");
    EXPECT_EQ(self->m_ImageSpeed, 1.0f);
    EXPECT_EQ(self->m_ImageIndex, 2.0f);
    EXPECT_EQ(Read("image_single"), "-1");
    Write("image_single", "push.i.e 3");
    EXPECT_EQ(self->m_ImageSpeed, 0.0f);
    EXPECT_EQ(Read("image_single"), "3");

    Write("path_position", "push.d 1.5");
    EXPECT_EQ(Read("path_position"), "1");
    Write("path_position", "push.i.e -2");
    EXPECT_EQ(Read("path_position"), "0");

    Write("solid", "push.i.e -1");
    EXPECT_TRUE(self->m_bSolid);
    Write("visible", "push.d 0.5");
    EXPECT_FALSE(self->m_bVisible);
    EXPECT_EQ(Read("sprite_width"), "0");
}

TEST_F(BuiltinEffects, KeyboardAndMouseVariablesUseTheInputState)
{
    g_InputState.keyboard_lastchar = 0x20AC;
    RValue euro = Run("push.v self.keyboard_lastchar\nret.v");
    EXPECT_EQ(RValue_Kind(&euro), VALUE_STRING);
    EXPECT_EQ(ValueText(euro), "\xE2\x82\xAC");
    RValue_Release(&euro);
    WriteText("keyboard_lastchar", "AB");
    EXPECT_EQ(g_InputState.keyboard_lastchar, 'A');
    EXPECT_EQ(g_InputState.rememberedLastChar, 'A');
    Write("keyboard_lastchar", "push.i.e 5");  // not a string: unchanged
    EXPECT_EQ(Read("keyboard_lastchar"), "A");
    g_InputState.keyboard_lastchar = 0;
    EXPECT_EQ(Read("keyboard_lastchar"), "");

    Write("keyboard_key", "push.i 300");
    EXPECT_EQ(g_InputState.keyboard_key, 0);
    Write("keyboard_lastkey", "push.i.e 65");
    EXPECT_EQ(g_InputState.rememberedLastKey, 65);
    Write("mouse_button", "push.i.e 0");
    Write("mouse_button", "push.i.e 2");
    EXPECT_EQ(Read("mouse_button"), "2");
    Write("mouse_button", "push.i.e 0");
    EXPECT_EQ(Read("mouse_button"), "2");

    WriteText("keyboard_string", "typed");
    EXPECT_EQ(Read("keyboard_string"), "typed");
    Write("keyboard_string", "push.i.e 1");
    EXPECT_EQ(Read("keyboard_string"), "");
}

TEST_F(BuiltinEffects, InstanceIdOutsideTheCountGivesNoone)
{
    const CInstance* second = Place(object);
    EXPECT_EQ(Read("instance_count"), "2");
    const auto at = [&](int index) {
        return Text("push.i.e " + std::to_string(index) + "\npush.v self.instance_id[]\nret.v");
    };
    EXPECT_EQ(at(0), std::to_string(self->m_ID));
    EXPECT_EQ(at(1), std::to_string(second->m_ID));
    EXPECT_EQ(at(2), "-4");
    EXPECT_EQ(at(-1), "-4");
}

} // namespace

} // namespace builtin_variable_effects_test
