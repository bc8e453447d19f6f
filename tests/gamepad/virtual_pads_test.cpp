// Gamepads as a game reads them: SDL's virtual joysticks (typed as game
// controllers, which SDL maps) stand in for pads plugged into the machine,
// the SDL gamepad backend is installed, and games made by the game-data
// builder are played frame by frame through the state machine. The game's
// System Event (other 75) shows each "gamepad discovered" and "gamepad
// lost"; its step shows what the gamepad builtins answer.

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/gamepad/sdl/sdl_gamepad.h"
#include "runner/gamefile/run_state.h"
#include "runner/input/gamepad.h"
#include "tests/input/input_game.h"

namespace {

using namespace input_game;

constexpr int gp_face1 = 32769, gp_face2 = 32770, gp_shoulderlb = 32775, gp_axislh = 32785, gp_axislv = 32786;

// What SDL's rumble hands a virtual pad, in order.
struct Rumble {
    Uint16 low, high;
    bool operator==(const Rumble&) const = default;
};
std::vector<Rumble> g_rumbles;

int SDLCALL RecordRumble(void*, Uint16 low, Uint16 high)
{
    g_rumbles.push_back({low, high});
    return 0;
}

// The SDL backend, with every vibration sent through it counted.
class CountingPads final : public GamepadService {
public:
    void Poll() override { Gamepad_SdlService().Poll(); }
    bool GetState(int32_t slot, GamepadReading* out) override { return Gamepad_SdlService().GetState(slot, out); }
    void SetVibration(int32_t slot, uint16_t left, uint16_t right) override
    {
        ++vibrations;
        Gamepad_SdlService().SetVibration(slot, left, right);
    }
    bool GetSubtype(int32_t slot, int32_t* subtype) override { return Gamepad_SdlService().GetSubtype(slot, subtype); }
    void AddMapping(const char* line) override { Gamepad_SdlService().AddMapping(line); }
    int vibrations = 0;
};

class VirtualPads : public InputGameTest {
protected:
    void SetUp() override
    {
        InputGameTest::SetUp();
        const char* error = nullptr;
        ASSERT_TRUE(Gamepad_SdlStart(&error)) << error;
        Gamepad_InstallService(&pads);
        g_rumbles.clear();
    }
    void TearDown() override
    {
        InputGameTest::TearDown();
        while (!attached.empty()) Detach(0);
        // The backend lets the slots of the pads pulled out go.
        Gamepad_SdlService().Poll();
        Gamepad_InstallService(nullptr);
    }

    // Plugs a pad in: its joystick stays open for setting its state, its
    // triggers at rest. A vendor and product of its own give it a GUID no
    // other pad of the tests has.
    void Attach(Uint16 vendor = 0, Uint16 product = 0)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "virtual pad";
        desc.Rumble = RecordRumble;
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device, 0) << SDL_GetError();
        SDL_Joystick* joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        attached.push_back(joystick);
        Axis(attached.size() - 1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
        Axis(attached.size() - 1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
    }
    // Pulls out the pad plugged in `which`-th of those still in.
    void Detach(size_t which)
    {
        SDL_Joystick* joystick = attached[which];
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        for (int device = 0; device < SDL_NumJoysticks(); ++device)
            if (SDL_JoystickGetDeviceInstanceID(device) == id) SDL_JoystickDetachVirtual(device);
        SDL_JoystickClose(joystick);
        attached.erase(attached.begin() + static_cast<std::ptrdiff_t>(which));
    }
    void Axis(size_t pad, SDL_GameControllerAxis axis, Sint16 value)
    {
        SDL_JoystickSetVirtualAxis(attached[pad], axis, value);
    }
    void Button(size_t pad, SDL_GameControllerButton button, bool down)
    {
        SDL_JoystickSetVirtualButton(attached[pad], button, down ? 1 : 0);
    }

    // A game whose System Event shows its type and slot, and whose step runs
    // `step`.
    static Game PadGame(const std::string& step, const std::string& header = "")
    {
        return {"", step, {{7, 75, Show(Find("event_type")) + Show(Find("pad_index"))}}, header};
    }

    CountingPads pads;
    std::vector<SDL_Joystick*> attached;
};

TEST_F(VirtualPads, APadPluggedInLaterIsFoundAtItsSlotsProbeAndALostOneReadsNothing)
{
    Attach();
    const std::string read = Show(Call("gamepad_is_connected", {Num(1)})) +
                             Show(Call("gamepad_get_description", {Num(1)})) +
                             Show(Call("gamepad_axis_value", {Num(1), Num(gp_axislh)}));
    EXPECT_EQ(Start(PadGame(read)), "");
    // The pad that was there is found by the first scan, and announced in
    // the first frame (the step runs before the asynchronous events).
    EXPECT_EQ(Frame(), "0\n\n0\ngamepad discovered\n0\n");
    for (int i = 0; i < 12; ++i) Frame();
    // Plugged in after the first 11 scans: slot 1 is probed only where
    // (counter + 15) is a multiple of 60.
    Attach();
    Axis(1, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    int frames = 0;
    for (;; ++frames) {
        ASSERT_LT(frames, 61);
        const int32_t counter = g_Gamepads.scanCounter;
        const std::string shown = Frame();
        if ((counter + 15) % 60 != 0) {
            EXPECT_EQ(shown, "0\n\n0\n") << counter;
            continue;
        }
        EXPECT_EQ(shown, "1\nXbox Controller (XInput STANDARD GAMEPAD)\n0.50\ngamepad discovered\n1\n");
        break;
    }
    EXPECT_GT(frames, 0);
    Detach(1);
    EXPECT_EQ(Frame(), "0\n\n0\ngamepad lost\n1\n");
    const CGamepad& lost = *g_Gamepads.slots[1];
    EXPECT_EQ(lost.axesLast[0], 0.0f);
    EXPECT_EQ(lost.buttons[12], 0.0f);
    // Pad 0 stays in its slot.
    EXPECT_TRUE(g_Gamepads.slots[0]->connected);
}

TEST_F(VirtualPads, TriggersSticksAndButtonsReadAsTheGameExpects)
{
    Attach();
    const std::string step = Show(Call("gamepad_button_value", {Num(0), Num(gp_shoulderlb)})) +
                             Show(Call("gamepad_button_check", {Num(0), Num(gp_shoulderlb)})) +
                             Show(Call("gamepad_axis_value", {Num(0), Num(gp_axislh)})) +
                             Show(Call("gamepad_axis_value", {Num(0), Num(gp_axislv)})) +
                             Show(Call("gamepad_button_check_pressed", {Num(0), Num(gp_face1)})) +
                             Show(Call("gamepad_button_check", {Num(0), Num(gp_face1)})) +
                             Show(Call("gamepad_button_check_released", {Num(0), Num(gp_face1)}));
    Start(PadGame(Do("gamepad_set_axis_deadzone", {Num(0), Num(0.2)}) + step));
    Frame();
    struct Case {
        const char* name;
        Sint16 trigger, leftX, leftY;
        bool a;
        // The trigger's value and whether it is held; the stick's x and y
        // (with the dead zone 0.2; down positive); A pressed, held, released.
        const char* shown;
    };
    const Case cases[] = {
        {"a trigger pulled fully", SDL_JOYSTICK_AXIS_MAX, 0, 0, false, "1.00\n1\n0\n0\n0\n0\n0\n"},
        {"the stick at 0.6 right and down, A down", SDL_JOYSTICK_AXIS_MIN, 19661, 32767, true,
         "0\n0\n0.50\n1.00\n1\n1\n0\n"},
        {"the stick at 0.1 right and up, A held", SDL_JOYSTICK_AXIS_MIN, 3277, -32768, true,
         "0\n0\n0\n-1.00\n0\n1\n0\n"},
        {"released", SDL_JOYSTICK_AXIS_MIN, 0, 0, false, "0\n0\n0\n0\n0\n0\n1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Axis(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.trigger);
        Axis(0, SDL_CONTROLLER_AXIS_LEFTX, c.leftX);
        Axis(0, SDL_CONTROLLER_AXIS_LEFTY, c.leftY);
        Button(0, SDL_CONTROLLER_BUTTON_A, c.a);
        EXPECT_EQ(Frame(), c.shown);
    }
    // A trigger pulled fully is 255/256; the stick's 0.6 is 19661/32768.
    Axis(0, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX);
    Axis(0, SDL_CONTROLLER_AXIS_LEFTX, 19661);
    Frame();
    EXPECT_EQ(g_Gamepads.slots[0]->buttons[11], 255.0f / 256.0f);
    EXPECT_EQ(g_Gamepads.slots[0]->axes[0], 19661.0f / 32768.0f);
}

// A mapping database of 20,000 lines beside the game: SDL is handed only
// the lines of the pads plugged in (it looks through every mapping it holds
// for each one it is given, so handing it all would take time in the square
// of their number), and the plugged pad's line still maps it: A and B
// swapped.
TEST_F(VirtualPads, AMappingDatabaseReachesSdlOnlyForThePadsPluggedIn)
{
    Attach(0x4242, 0x0108);
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(attached[0]), guid, sizeof guid);
    std::string database = "# Linux\n";
    uint32_t seed = 12345;
    for (int line = 0; line < 20000; ++line) {
        char other[33];
        for (int digit = 0; digit < 32; ++digit) {
            seed = seed * 1664525u + 1013904223u;
            other[digit] = "0123456789abcdef"[seed >> 28];
        }
        other[32] = '\0';
        database += std::string(other) + ",Pad " + std::to_string(line) + ",a:b0,b:b1,leftx:a0,platform:Linux,\n";
    }
    database += std::string(guid) + ",Swapped pad,a:b1,b:b0,platform:Linux,\n";
    StorageSandbox::Write(sandbox.Bundle() + "/gamecontrollerdb.txt", database);
    const int before = SDL_GameControllerNumMappings();

    Start(PadGame(Show(Call("gamepad_button_check", {Num(0), Num(gp_face1)})) +
                  Show(Call("gamepad_button_check", {Num(0), Num(gp_face2)}))));
    EXPECT_EQ(g_Gamepads.mappings.size(), 20001u);
    Frame();
    Button(0, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Frame(), "0\n1\n") << "the pad's own line maps it";
    EXPECT_LE(SDL_GameControllerNumMappings() - before, 1);
}

TEST_F(VirtualPads, VibrationIsSentEveryUpdateAndReachesThePad)
{
    Attach();
    Start(PadGame(""));
    Frame();
    const int before = pads.vibrations;
    machine_game::EndGame();
    Start(PadGame(Do("gamepad_set_vibration", {Num(0), Num(0.5), Num(0.25)})));
    for (int i = 0; i < 3; ++i) Frame();
    // The starting tick's input step and the three frames': one send each.
    EXPECT_EQ(pads.vibrations - before, 4);
    ASSERT_FALSE(g_rumbles.empty());
    EXPECT_EQ(g_rumbles.back(), (Rumble{32767, 16383}));
    machine_game::EndGame();
    Start(PadGame(Do("gamepad_set_vibration", {Num(0), Num(3), Num(-1)})));
    // The new game's pad starts still; its step's speeds go at the next.
    Frame();
    EXPECT_EQ(g_rumbles.back(), (Rumble{0, 0}));
    Frame();
    EXPECT_EQ(g_rumbles.back(), (Rumble{65535, 0}));
}

// A restart and every room switch announce the pads that are in again, so
// that the instances of the room that starts learn of them.
TEST_F(VirtualPads, ARestartAndEveryRoomSwitchAnnounceThePadsAgain)
{
    Attach();
    Attach();
    Start(PadGame(""));
    EXPECT_EQ(Frame(), "gamepad discovered\n0\ngamepad discovered\n1\n");
    EXPECT_EQ(Frame(), "");
    // The game's end lets the slots go; the next game finds the pads again
    // (within its first scans, which poll every slot).
    machine_game::EndGame();
    EXPECT_TRUE(g_Gamepads.slots.empty());
    Start(PadGame(""));
    EXPECT_EQ(Frame(), "gamepad discovered\n0\ngamepad discovered\n1\n");
    EXPECT_EQ(Frame(), "");
    for (const int code : {static_cast<int>(GAME_STATE_RESTART), 0, 0}) {
        SCOPED_TRACE(code);
        GameStateCode = code;
        Frame();
        EXPECT_EQ(Frame(), "gamepad discovered\n0\ngamepad discovered\n1\n");
        EXPECT_EQ(Frame(), "");
    }
}

TEST_F(VirtualPads, AGameWithoutTheGamepadUsageBitNeverPolls)
{
    Attach();
    Start(PadGame(Show(Call("gamepad_is_connected", {Num(0)})), "header features 3\n"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), "0\n");
    EXPECT_EQ(g_Gamepads.scanCounter, 0);
}

} // namespace
