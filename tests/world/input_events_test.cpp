// The keyboard and mouse event passes: which events the frame's input state
// performs, on which instances, in which order.

#include <gtest/gtest.h>

#include "runner/world/input_events.h"
#include "platform/shell/input_event_lock.h"
#include "runner/graphics/d3d/d3d_device.h"
#include "runner/input/io_state.h"
#include "runner/objects/current_room.h"
#include "runner/world/room.h"
#include "tests/world/event_recorder.h"

namespace input_events_test {

namespace {

// Tests put raw input into g_InputState, let IO_Update turn it into the state of one frame, run a
// pass and compare the recorded events as a list, so their order counts as well as their content.
class InputEvents : public EventRoomTest {
protected:
    void SetUp() override
    {
        EventRoomTest::SetUp();
        g_InputState.Reset();
        IO_Init();
        // The window shows the room unscaled.
        g_D3DHost.backBufferWidth = g_D3DHost.windowWidth = CurrentRoom->m_width;
        g_D3DHost.backBufferHeight = g_D3DHost.windowHeight = CurrentRoom->m_height;
    }

    // One input step with the mouse of device 0 where the pointer read puts
    // it (window pixels, button bits 1 left, 2 right, 4 middle).
    static void Pointer(int32_t x, int32_t y, int32_t buttons)
    {
        {
            InputEventLock lock;
            g_InputState.deviceX[0] = x, g_InputState.deviceY[0] = y;
            g_InputState.deviceButtons[0] = buttons;
        }
        IO_Update();
    }

    // Each pair is a kind, 0 for a press and 1 for a release, and a key code. The whole list is
    // queued before a single IO_Update, so a press and a release given together belong to the same
    // frame.
    static void Keys(std::initializer_list<std::pair<int32_t, int32_t>> events)
    {
        {
            InputEventLock lock;
            for (const auto& [kind, key] : events) AddKeyEvent(kind, key);
        }
        IO_Update();
    }

    // Swapping leaves g_Performed empty, so the next comparison holds only events performed after
    // this call.
    static std::vector<PerformedEvent> Take()
    {
        std::vector<PerformedEvent> taken;
        taken.swap(g_Performed);
        return taken;
    }
};

TEST_F(InputEvents, NoKeyEventsRunEveryFrameForEveryInstance)
{
    const int32_t obj = AddTestObject("obj_listener");
    Handle(obj, {{EVENT_KEYBOARD, 0}, {EVENT_KEYPRESS, 0}, {EVENT_KEYRELEASE, 0}});
    const int32_t a = Place(obj)->m_ID, b = Place(obj)->m_ID;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Run_KeyboardPass();
        // One kind of event goes to both instances before the next kind starts.
        const std::vector<PerformedEvent> expected = {
            {EVENT_KEYBOARD, 0, obj, a},   {EVENT_KEYBOARD, 0, obj, b},   {EVENT_KEYPRESS, 0, obj, a},
            {EVENT_KEYPRESS, 0, obj, b},   {EVENT_KEYRELEASE, 0, obj, a}, {EVENT_KEYRELEASE, 0, obj, b},
        };
        EXPECT_EQ(Take(), expected);
    }
}

TEST_F(InputEvents, KeysInAscendingOrderThenTheAnyKeyEvents)
{
    const int32_t obj = AddTestObject("obj_listener");
    // The handler for key 0 is registered but missing from the expected list: with a key down the
    // no-key event does not run. Key 1 holds the any-key events.
    Handle(obj, {{EVENT_KEYBOARD, 65},   {EVENT_KEYPRESS, 65}, {EVENT_KEYBOARD, 66},  {EVENT_KEYRELEASE, 66},
                 {EVENT_KEYRELEASE, 7},  {EVENT_KEYBOARD, 0},  {EVENT_KEYBOARD, 1},   {EVENT_KEYPRESS, 1},
                 {EVENT_KEYRELEASE, 1}});
    const int32_t id = Place(obj)->m_ID;
    // 66 pressed and released in this frame: held events too; 7 is below the
    // first key code: never an event.
    Keys({{0, 65}, {0, 66}, {1, 66}, {1, 7}});
    Run_KeyboardPass();
    // Keys are the outer order and held, pressed, released the inner one. Key 66 shows no press
    // only because the object has no handler for it.
    const std::vector<PerformedEvent> expected = {
        {EVENT_KEYBOARD, 65, obj, id},  {EVENT_KEYPRESS, 65, obj, id}, {EVENT_KEYBOARD, 66, obj, id},
        {EVENT_KEYRELEASE, 66, obj, id}, {EVENT_KEYBOARD, 1, obj, id},  {EVENT_KEYPRESS, 1, obj, id},
        {EVENT_KEYRELEASE, 1, obj, id},
    };
    EXPECT_EQ(Take(), expected);
}

TEST_F(InputEvents, NothingIsPerformedWhileARoomChangeIsPending)
{
    const int32_t obj = AddTestObject("obj_listener");
    Handle(obj, {{EVENT_KEYBOARD, 0}, {EVENT_MOUSE, 3}, {EVENT_MOUSE, 11}});
    Place(obj)->m_bPersistent = true;
    // A room request stores the index of the wanted room in GameStateCode, so 2 stands for a
    // pending change.
    GameStateCode = 2;
    Run_KeyboardPass();
    Run_MouseEventPass();
    EXPECT_TRUE(Take().empty());
}

TEST_F(InputEvents, LeftHeldEventsComeBeforeRightEachFollowedByItsGlobalEvent)
{
    AddBoxSprite();
    const int32_t obj = AddTestObject("obj_button");
    Object_Lookup(obj)->m_SpriteIndex = 0;
    Handle(obj, {{EVENT_MOUSE, 0}, {EVENT_MOUSE, 1}, {EVENT_MOUSE, 3}, {EVENT_MOUSE, 50}, {EVENT_MOUSE, 51}});
    // The box sprite covers 0 to 9 from its instance's place, so the pointer at (5, 5) hits this
    // instance and misses the one at (100, 100), whose box covers 100 to 109.
    const int32_t under = Place(obj, 0, 0)->m_ID;
    const int32_t away = Place(obj, 100, 100)->m_ID;
    Pointer(5, 5, 3);
    Pointer(5, 5, 3);  // held, no longer pressed
    Run_MouseEventPass();
    // Each button finishes before the next: its own event for the instance under the mouse, then
    // its global event, 50 or 51, for both instances, hit or not.
    const std::vector<PerformedEvent> expected = {
        {EVENT_MOUSE, 0, obj, under},  {EVENT_MOUSE, 50, obj, under}, {EVENT_MOUSE, 50, obj, away},
        {EVENT_MOUSE, 1, obj, under},  {EVENT_MOUSE, 51, obj, under}, {EVENT_MOUSE, 51, obj, away},
    };
    EXPECT_EQ(Take(), expected);

    // With no button held, No Button reaches only the instance under the
    // mouse.
    Pointer(5, 5, 0);
    // The first step lets the buttons go; this one makes a frame in which they are neither held
    // nor just released.
    Pointer(5, 5, 0);
    Run_MouseEventPass();
    EXPECT_EQ(Take(), (std::vector<PerformedEvent>{{EVENT_MOUSE, 3, obj, under}}));
}

TEST_F(InputEvents, PressedEventsComeBeforeHeldInTheNewFormatAndAfterInTheOld)
{
    AddBoxSprite();
    const int32_t obj = AddTestObject("obj_button");
    Object_Lookup(obj)->m_SpriteIndex = 0;
    Handle(obj, {{EVENT_MOUSE, 0}, {EVENT_MOUSE, 4}, {EVENT_MOUSE, 12}, {EVENT_MOUSE, 50}, {EVENT_MOUSE, 53},
                 {EVENT_MOUSE, 7}, {EVENT_MOUSE, 13}, {EVENT_MOUSE, 56}});
    const int32_t id = Place(obj)->m_ID;
    // After a single step the left button is both newly pressed and held, so both groups of events
    // are due in the same pass.
    Pointer(2, 2, 1);
    const std::vector<PerformedEvent> held = {{EVENT_MOUSE, 0, obj, id}, {EVENT_MOUSE, 50, obj, id}};
    const std::vector<PerformedEvent> pressed = {
        {EVENT_MOUSE, 4, obj, id}, {EVENT_MOUSE, 12, obj, id}, {EVENT_MOUSE, 53, obj, id}};

    g_GameHeader.newFormat = true;
    Run_MouseEventPass();
    std::vector<PerformedEvent> expected = pressed;
    expected.insert(expected.end(), held.begin(), held.end());
    EXPECT_EQ(Take(), expected);

    g_GameHeader.newFormat = false;
    // No input step lies between the two passes: a pass leaves the press in place, so the same
    // events come again and only the order of the two groups changes.
    Run_MouseEventPass();
    expected = held;
    expected.insert(expected.end(), pressed.begin(), pressed.end());
    EXPECT_EQ(Take(), expected);

    // Released: at the pointer, then the any-button and global events.
    Pointer(2, 2, 0);
    Run_MouseEventPass();
    EXPECT_EQ(Take(), (std::vector<PerformedEvent>{
                          {EVENT_MOUSE, 7, obj, id}, {EVENT_MOUSE, 13, obj, id}, {EVENT_MOUSE, 56, obj, id}}));
}

TEST_F(InputEvents, EnterAndLeaveFollowTheChangeOfTheMouseOverState)
{
    AddBoxSprite();
    const int32_t obj = AddTestObject("obj_hover");
    Object_Lookup(obj)->m_SpriteIndex = 0;
    Handle(obj, {{EVENT_MOUSE, 10}, {EVENT_MOUSE, 11}});
    const int32_t under = Place(obj, 0, 0)->m_ID;
    const int32_t away = Place(obj, 50, 0)->m_ID;
    Pointer(5, 5, 0);

    // First frame: the earlier state is unknown, so the instance under the
    // mouse enters and the other one leaves.
    Run_MouseEventPass();
    EXPECT_EQ(Take(), (std::vector<PerformedEvent>{{EVENT_MOUSE, 10, obj, under}, {EVENT_MOUSE, 11, obj, away}}));
    // Nothing changes, nothing happens.
    Run_MouseEventPass();
    EXPECT_TRUE(Take().empty());
    // The mouse moves from the first onto the second.
    Pointer(55, 5, 0);
    Run_MouseEventPass();
    // The enter event comes before the leave event although the instance being left was placed
    // first. At x 55 the pointer is inside the second box, 50 to 59, and outside the first, 0 to
    // 9.
    EXPECT_EQ(Take(), (std::vector<PerformedEvent>{{EVENT_MOUSE, 10, obj, away}, {EVENT_MOUSE, 11, obj, under}}));
}

TEST_F(InputEvents, WheelEventsReachEveryInstanceWithoutAHitTest)
{
    const int32_t obj = AddTestObject("obj_wheel");
    Handle(obj, {{EVENT_MOUSE, 60}, {EVENT_MOUSE, 61}});
    // No sprite is set up in this test, so there is no box that a hit test could match.
    const int32_t id = Place(obj, 500, 500)->m_ID;
    {
        InputEventLock lock;
        // Both directions are set for one step, so the list also fixes that 60 comes before 61.
        g_InputState.wheelUpPending = g_InputState.wheelDownPending = 1;
    }
    IO_Update();
    Run_MouseEventPass();
    EXPECT_EQ(Take(), (std::vector<PerformedEvent>{{EVENT_MOUSE, 60, obj, id}, {EVENT_MOUSE, 61, obj, id}}));
}

} // namespace

} // namespace input_events_test
