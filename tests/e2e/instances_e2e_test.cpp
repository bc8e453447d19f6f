// Instances end to end: the collision index follows moving instances, kept
// persistent rooms hold their deactivated instances apart from other rooms,
// object changes keep their order, variable_instance_exists sees instances
// changed in the same pass, an instance handed out as a value names itself
// wherever a builtin reads a target, and room entries with negative ids are
// refused.

#include "e2e_support.h"

namespace instances_e2e_test {

namespace {

using namespace e2e;

// Assembly that shows the result of a call with integer arguments.
std::string Show(const std::string& name, const std::vector<int>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\ncall.i show_debug_message, 1\npopz.v\n";
}

// Assembly of "if (global.phase == n) { body; }" under a unique label.
std::string WhenPhase(int n, const std::string& body)
{
    const std::string skip = "not_phase_" + std::to_string(n);
    return "push.v global.phase\npush.i.e " + std::to_string(n) + "\nset.i.v eq\nbf " + skip + "\n" + body + skip +
           ":\n";
}

std::string SetPhase(int n) { return "push.i.e " + std::to_string(n) + "\npop.v.i global.phase\n"; }

// The motion pass moves an instance by its speed, 100 pixels a frame; the
// collision index must follow it, so that a rectangle query finds it where it
// is in every frame and nowhere else. New-format games use the index,
// old-format ones walk the instances.
TEST_F(Orvane, RectangleQueryFindsAnInstanceWhereTheMotionPassMovedIt)
{
    // At the end of each of three frames: the queries at x 310, 210 and 110.
    // A query that meets the instance's old entry brings the entry up to
    // date, so the places ahead of it are asked first.
    std::string queries;
    for (int x : {310, 210, 110}) queries += Show("collision_rectangle", {x - 10, 0, x + 10, 20, 0, 0, 0});
    const std::string endStep = "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n" + Say("frame") + queries +
                                "push.v self.n\npush.i.e 3\nset.i.v eq\nbf out\n" + Call("game_end") + "out:\n";
    for (const char* version : {"2", "1"}) {
        SCOPED_TRACE(std::string("header major ") + version);
        const RunResult r = Play(std::string("header major ") + version +
                                 "\nobject o_mover\nevent 0 0 m_create\nobject o_check\nevent 0 0 c_create\n"
                                 "event 3 2 c_end\nroom r0 speed 1000\ninstance 0 10 10\ninstance 1 300 300\n"
                                 "roomorder 0\n" +
                                 Code("m_create", Call("motion_set", {0, 100})) +
                                 Code("c_create", "push.i.e 0\npop.v.i self.n\n") + Code("c_end", endStep));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.console.find("frame\n-4\n-4\n100001\nframe\n-4\n100001\n-4\nframe\n100001\n-4\n-4\n"),
                  std::string::npos)
            << r.console;
    }
}

// A persistent room r0 keeps an instance of o_t deactivated while the player
// is in r1. extraInR1 runs in r1 before the way back.
std::string KeptRoomGame(const std::string& extraInR1)
{
    return "object o_t\nevent 3 0 t_step\n"
           "object o_a\nevent 3 0 a_step\n"
           "object o_b\nevent 3 0 b_step\n"
           "room r0 speed 1000 persistent\ninstance 1 0 0\ninstance 0 0 0 id 100050\n"
           "room r1 speed 1000\ninstance 2 0 0\n"
           "roomorder 0 1\nglobalinit g_init\n" +
           Code("g_init", SetPhase(0)) + Code("t_step", Say("t step")) +
           // Latest phase first, so that one step runs one phase.
           Code("a_step", WhenPhase(4, Call("game_end")) +
                              WhenPhase(3, Say("after activation") + Show("instance_number", {0}) + SetPhase(4)) +
                              WhenPhase(2, Say("back in r0") + Show("instance_number", {0}) +
                                               Call("instance_activate_object", {0}) + SetPhase(3)) +
                              WhenPhase(0, Call("instance_deactivate_object", {0}) + SetPhase(1) +
                                               Call("room_goto", {1}))) +
           Code("b_step", WhenPhase(1, extraInR1 + SetPhase(2) + Call("room_goto", {0})));
}

// Back in the kept room, the deactivated instance is activated: it is counted
// and stepped once, not once more for every return to the room.
TEST_F(Orvane, DeactivatedInstanceOfAKeptRoomIsCountedAndSteppedOnceAfterItsReturn)
{
    const RunResult r = Play(KeptRoomGame(""));
    EXPECT_EQ(r.exitCode, 0);
    // Frame 1 steps t; t sleeps through r1 and the first frame back; then it
    // steps once in each of the two frames after its activation.
    EXPECT_NE(r.console.find("t step\nSwitchRoom to r1\nSwitchRoom to r0\nback in r0\n0\n"
                             "t step\nafter activation\n1\nt step\n"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(Count(r.console, "t step\n"), 3u) << r.console;
}

// From another room the kept instance is out of reach: activating it by id
// there does nothing, it is not counted there, and it comes back still
// deactivated.
TEST_F(Orvane, InstanceOfAKeptRoomIsOutOfReachFromAnotherRoom)
{
    const RunResult r = Play(KeptRoomGame(Call("instance_activate_object", {100050}) + Say("in r1") +
                                          Show("instance_number", {0}) + Show("instance_exists", {100050})));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("in r1\n0\n0\n"), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("back in r0\n0\nt step\nafter activation\n1\nt step\n"), std::string::npos) << r.console;
    EXPECT_EQ(Count(r.console, "t step\n"), 3u) << r.console;
}

// Three instances changed into one object in one pass join its lists in the
// order of their changes: the next frame steps them in that order. Each
// shows the tag its instance creation code gave it.
TEST_F(Orvane, InstancesChangedIntoOneObjectKeepTheirOrder)
{
    const RunResult r = Play("object o_a\nevent 3 0 a_step\nobject o_b\nevent 3 0 b_step\n"
                             "object o_end\nevent 0 0 e_create\nevent 3 2 e_end\n"
                             "room r0 speed 1000\ninstance 0 0 0 code tag1\ninstance 0 0 0 code tag2\n"
                             "instance 0 0 0 code tag3\ninstance 2 0 0\nroomorder 0\n" +
                             Code("tag1", "push.i.e 1\npop.v.i self.tag\n") +
                             Code("tag2", "push.i.e 2\npop.v.i self.tag\n") +
                             Code("tag3", "push.i.e 3\npop.v.i self.tag\n") +
                             Code("a_step", Call("instance_change", {1, 0})) +
                             Code("b_step", "push.v self.tag\ncall.i show_debug_message, 1\npopz.v\n") +
                             Code("e_create", "push.i.e 0\npop.v.i self.n\n") +
                             Code("e_end", "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n"
                                           "push.v self.n\npush.i.e 2\nset.i.v eq\nbf out\n" +
                                               Call("game_end") + "out:\n"));
    EXPECT_EQ(r.exitCode, 0);
    // From the whole line "1": the save area's line may end in the digit 1.
    EXPECT_EQ(From(r.console, "\n1\n"), std::string("\n1\n2\n3\nAttempting to set gamepadcount to 0\nSoundHardware::Quit :: \n") + kShortGameFrameRates)
        << r.console;
}

// An instance changed into o_b in this pass is not yet in o_b's lists; the
// target iterator still reaches it.
TEST_F(Orvane, VariableInstanceExistsSeesAnInstanceChangedInTheSamePass)
{
    // Shows variable_instance_exists(o_b, name).
    auto exists = [](const std::string& name) {
        return "push.s \"" + name + "\"\nconv.s.v\npush.i 1\nconv.i.v\ncall.i variable_instance_exists, 2\n"
               "call.i show_debug_message, 1\npopz.v\n";
    };
    const RunResult r = Play("object o_a\nevent 3 0 a_step\nobject o_b\nroom r0 speed 1000\ninstance 0 0 0\n"
                             "roomorder 0\n" +
                             Code("a_step", "push.i.e 1\npop.v.i self.v\n" + Call("instance_change", {1, 0}) +
                                                Say("v") + exists("v") + Say("w") + exists("w") + Call("game_end")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.console.find("v\n1\nw\n0\n"), std::string::npos) << r.console;
}

// With the object system on, instance_find and instance_create* hand out the
// instance itself. Passed where a builtin reads a target, it names that
// instance: o_b's one instance b (100003) here, not object 0 (o_a: the
// caller 100001 at (0, 0) and 100002 at (100, 0)), and a null object names
// none. One line a builtin (or group), "name value".
TEST_F(Orvane, AnInstanceValueNamesItsInstanceWhereverATargetIsRead)
{
    const std::string table = R"(
function say(name, v) { show_debug_message(name + " " + v); }
if (this.id == 100001 && !global.done) {
    global.done = 1;
    var b = instance_find(1, 0);
    b.tag = "b";
    say("instance_find", instance_find(b, 0).id);
    say("instance_exists", instance_exists(b) + " " + instance_exists(instance_find(1, 5)));
    say("instance_number", instance_number(b));
    say("instance_nearest", instance_nearest(0, 0, b));
    say("instance_furthest", instance_furthest(0, 0, b));
    say("instance_position", instance_position(205, 205, b));
    say("instance_place", instance_place(195, 195, b));
    say("collision_point", collision_point(205, 205, b, false, false));
    say("collision_rectangle", collision_rectangle(190, 190, 220, 220, b, false, false));
    say("collision_ellipse", collision_ellipse(190, 190, 220, 220, b, false, false));
    say("collision_circle", collision_circle(205, 205, 10, b, false, false));
    say("collision_line", collision_line(190, 205, 220, 205, b, false, false));
    var l = ds_list_create();
    say("the list forms", collision_point_list(205, 205, b, false, false, l, false) +
        collision_rectangle_list(190, 190, 220, 220, b, false, false, l, false) +
        collision_ellipse_list(190, 190, 220, 220, b, false, false, l, false) +
        collision_circle_list(205, 205, 10, b, false, false, l, false) +
        collision_line_list(190, 205, 220, 205, b, false, false, l, false) +
        instance_position_list(205, 205, b, l, false) + instance_place_list(195, 195, b, l, false));
    say("position_meeting", position_meeting(205, 205, b));
    say("place_meeting", place_meeting(195, 195, b));
    say("distance_to_object", distance_to_object(b));
    say("action_if_number", action_if_number(b, 1, 0));
    say("action_if_object", action_if_object(b, 195, 195));
    variable_instance_set(b, "v", 5);
    say("variable_instance", variable_instance_exists(b, "tag") + " " + variable_instance_get(b, "tag") + " " +
        b.v + " " + array_length_1d(variable_instance_get_names(b)));
    var cam = camera_create();
    camera_set_view_target(cam, b);
    say("camera_set_view_target", camera_get_view_target(cam));
    var grid = mp_grid_create(0, 0, 20, 20, 16, 16);
    mp_grid_add_instances(grid, b, false);
    say("mp_grid_add_instances", mp_grid_get_cell(grid, 12, 12) + " " + mp_grid_get_cell(grid, 0, 0));
    var layer = layer_create(-100);
    layer_add_instance(layer, b);
    say("layer_add_instance", layer_has_instance(layer, 1) + " " + layer_has_instance(layer, b));
    instance_deactivate_object(b);
    say("instance_deactivate_object", instance_number(1) + " " + instance_number(0));
    instance_activate_all();
    instance_deactivate_object(1);
    instance_activate_object(b);
    say("instance_activate_object", instance_number(1) + " " + instance_number(0));
    instance_deactivate_region_special(-50, -50, 500, 500, true, true, array_create(1, b), array_create(0));
    say("instance_deactivate_region_special", instance_number(1) + " " + instance_number(0));
    instance_activate_all();
    instance_destroy(instance_create_depth(300, 300, 0, 1));
    say("instance_destroy", instance_number(1) + " " + instance_number(0));
    game_end();
}
)";
    const RunResult r = Play("header flags 32768\nsprite s size 16 16 colour 255\nobject o_a sprite 0\n"
                             "event 3 0 a_step\nobject o_b sprite 0\nroom r0 size 640 480 speed 1000\n"
                             "instance 0 0 0\ninstance 0 100 0\ninstance 1 200 200\nroomorder 0\n"
                             "code a_step js {" +
                             table + "}\n");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    const char* const expected[] = {
        "instance_find 100003",
        "instance_exists 1 0",
        "instance_number 1",
        // The nearest and furthest of an instance are none, as of its id.
        "instance_nearest -4",
        "instance_furthest -4",
        "instance_position 100003",
        "instance_place 100003",
        "collision_point 100003",
        "collision_rectangle 100003",
        "collision_ellipse 100003",
        "collision_circle 100003",
        "collision_line 100003",
        "the list forms 7",
        "position_meeting true",
        "place_meeting 1",
        "distance_to_object 261.6295090390226",
        "action_if_number 1",
        "action_if_object 1",
        "variable_instance true b 5 2",
        "camera_set_view_target 100003",
        "mp_grid_add_instances -1 0",
        "layer_add_instance 1 1",
        "instance_deactivate_object 0 2",
        "instance_activate_object 1 2",
        "instance_deactivate_region_special 1 1",
        "instance_destroy 1 2",
    };
    for (const char* line : expected) EXPECT_NE(r.console.find(std::string(line) + "\n"), std::string::npos) << line;
    if (HasFailure()) ADD_FAILURE() << r.console;
}

// No lookup finds an instance id below 0: a room entry with one fails the
// load with the loader's message instead of leaving the id map holding the
// instance after it is freed.
TEST_F(Orvane, RoomEntryWithNegativeInstanceIdFailsTheLoad)
{
    const RunResult r = Play("object o\nroom r0 speed 1000\ninstance 0 0 0 id -1\nroomorder 0\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.console.find("Game data damaged: ROOM chunk, room record"), std::string::npos) << r.console;
}

} // namespace

} // namespace instances_e2e_test
