// Instances in play: games made by the builder, loaded by the real loader and
// run frame by frame, whose code (run by the interpreter) calls the real
// builtins and writes the built-in variables. The collision index follows
// moving, growing and turning instances; position_destroy kills as the kill
// action does; the id map refuses ids it could never give back.
// Each game's sprites come from its sprite chunk.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runner/world/events.h"
#include "runner/objects/collision_tree.h"
#include "runner/builtins/game/game_builtins.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/objects/instance.h"
#include "runner/objects/instance_list.h"
#include "runner/objects/objects.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/objects/builtin_variables.h"
#include "runner/interpreter/code.h"
#include "runner/world/room.h"
#include "runner/assets/sprite.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace instances_in_play_test {

namespace {

// Assembly that shows a text on the debug console.
std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n";
}

// Assembly of a call with numeric arguments, given in the call's order.
std::string Call(const std::string& name, std::initializer_list<double> args)
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return text + "call.i " + name + ", " + std::to_string(args.size()) + "\npopz.v\n";
}

class InstancesInPlay : public BytecodeTest {
protected:
    // Stops play and unloads the game, ready for the next one.
    void EndGame()
    {
        Run_StopGame();
        Runner_UnloadGame();
        b = gamedata::GameDataBuilder{};
        m_sprites = 0;
        m_mark = console.Lines().size();
    }

    // A code entry from assembly; the named variables are the built-in
    // instance variables.
    int Code(const std::string& name, const std::string& text, std::initializer_list<const char*> builtins = {})
    {
        return b.AddCode(gamedata::AssembleCode(name, text + "exit.i\n", builtins));
    }
    int Object(const std::string& name, int32_t sprite, std::vector<gamedata::EventInfo> events, bool persistent = false)
    {
        gamedata::ObjectInfo o;
        o.name = name;
        o.sprite = sprite;
        o.persistent = persistent;
        o.events = std::move(events);
        return b.AddObject(o);
    }
    // One room at speed 1000 with the instances (object, x, y); the second
    // room, when asked for, is empty.
    void Rooms(std::vector<gamedata::RoomInstanceInfo> instances, bool secondRoom = false)
    {
        gamedata::RoomInfo room;
        room.name = "r0";
        room.speed = 1000;
        room.instances = std::move(instances);
        b.AddRoom(room);
        b.Header().roomOrder = {0};
        if (secondRoom) {
            b.AddRoom("r1");
            b.Header().roomOrder = {0, 1};
        }
    }
    // A one-frame sprite of w x h pixels with its origin at the top left,
    // its box the whole frame; precise with the given masks when any.
    void BoxSprite(int32_t w, int32_t h, std::vector<std::vector<uint8_t>> masks = {})
    {
        if (b.AddTexturePageEntry(0) == 0) b.AddTexture(gamedata::GameDataBuilder::RawImage(1, 1, {1, 2, 3, 4}));
        gamedata::SpriteInfo s;
        s.name = "spr" + std::to_string(m_sprites++);
        s.width = w;
        s.height = h;
        s.bboxRight = w - 1;
        s.bboxBottom = h - 1;
        s.collisionKind = masks.empty() ? 0 : 1;
        s.masks = std::move(masks);
        s.frames = {0};
        b.AddSprite(s);
    }
    // Loads the game and starts play, as start-up does: the built-in
    // variables exist before the load. Sprites 0 and 1 are boxes of 10 x 10
    // and 40 x 10 unless the test made its own.
    void Start()
    {
        if (m_sprites == 0) {
            BoxSprite(10, 10);
            BoxSprite(40, 10);
        }
        Variable_InitBuiltIns();
        ASSERT_TRUE(LoadGame(b));
        Variable_InitGlobalDeclared();
        Run_Start();
    }
    int m_sprites = 0;
    // How often the line was shown since the current game was set up.
    size_t Seen(const std::string& line) const
    {
        size_t n = 0;
        for (size_t i = m_mark; i < console.Lines().size(); ++i) n += console.Lines()[i] == line + "\n";
        return n;
    }

    gamedata::GameDataBuilder b;
    ConsoleCapture console;
    size_t m_mark = 0;
};

// An instance moving 10 pixels a frame towards another meets it in the fourth
// frame and passes it after the fifth: Collision events in those two frames,
// with the collision index (new format) and without it (old format).
TEST_F(InstancesInPlay, MovingInstanceGetsItsCollisionEvents)
{
    for (int32_t major : {2, 1}) {
        SCOPED_TRACE(major);
        b.Header().major = major;
        const int hit = Code("hit", Say("hit"));
        const int create = Code("create", Call("motion_set", {0, 10}));
        const int a = Object("a", 0, {{EVENT_CREATE, 0, create}, {EVENT_COLLISION, 1, hit}});
        Object("b", 0, {});
        Rooms({{0, 0, a}, {45, 0, 1}});
        Start();
        // Making the room's instances leaves no current-event object behind.
        EXPECT_EQ(Event_CurrentObject, -1);
        std::vector<size_t> hits;
        for (int frame = 1; frame <= 6; ++frame) {
            Run_Frame();
            hits.push_back(Seen("hit"));
        }
        EXPECT_EQ(hits, (std::vector<size_t>{0, 0, 0, 1, 2, 2})) << console.Text();
        EndGame();
    }
}

// Two instances whose boxes overlap collide by their masks when their sprite
// is precise: each 20 x 20 sprite is solid only in its left half, so at 15
// pixels apart the solid halves miss, at 5 apart they meet.
TEST_F(InstancesInPlay, PreciseSpritesCollideByTheirMasks)
{
    std::vector<uint8_t> leftHalf(400, 0);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 10; ++col) leftHalf[static_cast<size_t>(row * 20 + col)] = 1;
    struct Case {
        const char* label;
        bool precise;
        int32_t otherX;
        size_t hits;
    };
    const Case cases[] = {
        {"precise, solid halves apart", true, 15, 0},
        {"precise, solid halves meet", true, 5, 1},
        {"box only", false, 15, 1},
    };
    for (int32_t major : {2, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (major == 2 ? ", new format" : ", old format"));
            b.Header().major = major;
            BoxSprite(20, 20, c.precise ? std::vector<std::vector<uint8_t>>{leftHalf} : std::vector<std::vector<uint8_t>>{});
            const int hit = Code("hit", Say("hit"));
            const int a = Object("a", 0, {{EVENT_COLLISION, 1, hit}});
            Object("b", 0, {});
            Rooms({{0, 0, a}, {c.otherX, 0, 1}});
            Start();
            EXPECT_EQ(Sprite_Data(0)->m_Precise, c.precise ? 1 : 0);
            Run_Frame();
            EXPECT_EQ(Seen("hit"), c.hits) << console.Text();
            EndGame();
        }
    }
}

// In the second frame a Step event grows, turns or re-masks an instance so
// that it meets another standing still: the collision pass of that frame
// sees it. (The first frame's collision pass has taken in what room start
// marked.)
TEST_F(InstancesInPlay, ScaleAngleAndMaskChangesReachTheCollisionPass)
{
    struct Case {
        const char* label;
        int32_t sprite;          // of the changing instance, at (0, 0)
        int32_t otherX, otherY;  // the other instance, of a 10 x 10 sprite
        const char* change;      // assembly run by the second Step event
        const char* variable;
    };
    const Case cases[] = {
        {"image_xscale", 0, 30, 0, "push.i.e 4\npop.v.i self.image_xscale\n", "image_xscale"},
        {"image_yscale", 0, 0, 30, "push.i.e 4\npop.v.i self.image_yscale\n", "image_yscale"},
        // A 40 x 10 sprite turned by 90 degrees about its top left corner
        // reaches 40 pixels up.
        {"image_angle", 1, 0, -30, "push.i.e 90\npop.v.i self.image_angle\n", "image_angle"},
        {"mask_index", 0, 30, 0, "push.i.e 1\npop.v.i self.mask_index\n", "mask_index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int hit = Code("hit", Say("hit"));
        const int create = Code("create", "push.i.e 0\npop.v.i self.n\n");
        const int step = Code("step",
                              "push.v self.n\npush.i.e 1\nadd.i.v\npop.v.v self.n\n"
                              "push.v self.n\npush.i.e 2\nset.i.v eq\nbf out\n" +
                                  std::string(c.change) + "out:\n",
                              {c.variable});
        const int a = Object("a", c.sprite, {{EVENT_CREATE, 0, create}, {EVENT_STEP, 0, step}, {EVENT_COLLISION, 1, hit}});
        Object("b", 0, {});
        Rooms({{0, 0, a}, {c.otherX, c.otherY, 1}});
        Start();
        Run_Frame();
        EXPECT_EQ(Seen("hit"), 0u) << console.Text();
        Run_Frame();
        EXPECT_EQ(Seen("hit"), 1u) << console.Text();
        EndGame();
    }
}

// A game with no Collision event whose code names no builtin that asks the
// collision index: each frame's pass brings the moving instance's box up to
// date and leaves its entry in the index waiting, and the first query finds
// it where it is. The same game whose code names place_meeting (in a user
// event nobody performs) keeps the entry up to date every frame.
TEST_F(InstancesInPlay, AGameThatCannotAskTheIndexLeavesItsEntriesWaiting)
{
    auto entryBox = [](const CInstance* instance) {
        const auto* leaf = static_cast<const CCollisionTree::Node*>(instance->m_CollisionTreeLeaf);
        for (int k = 0; leaf != nullptr && k < leaf->count; ++k)
            if (leaf->branch[k].data == instance) return leaf->branch[k].rect;
        ADD_FAILURE() << "no entry";
        return CCollisionTree::Rect{};
    };
    for (const bool names : {false, true}) {
        SCOPED_TRACE(names ? "the code names place_meeting" : "nothing can ask");
        b.Header().major = 2;
        const int create = Code("create", Call("motion_set", {0, 10}));
        std::vector<gamedata::EventInfo> events = {{EVENT_CREATE, 0, create}};
        if (names) events.push_back({EVENT_OTHER, 10, Code("idle", Call("place_meeting", {0, 0, 1}))});
        const int a = Object("a", 0, events);
        Object("b", 0, {});
        Rooms({{0, 0, a}, {100, 0, 1}});
        Start();
        EXPECT_EQ(g_CollisionIndex.codeAsks, names);
        // Every name that makes a game's code ask is a builtin.
        for (const char* name : names ? GameFunctions_CollisionIndexAskers() : std::span<const char* const>{}) {
            int32_t id = -1;
            EXPECT_TRUE(Code_Function_Find(name, &id) && id < kScriptFunctionBase) << name;
        }
        CInstance* mover = Room_FirstActive();
        ASSERT_NE(mover, nullptr);
        ASSERT_EQ(mover->m_ObjectIndex, a);
        for (int frame = 1; frame <= 3; ++frame) {
            Run_Frame();
            EXPECT_EQ(mover->m_BBoxLeft, 10 * frame);
            EXPECT_FALSE(mover->m_bBBoxDirty);
            EXPECT_EQ(mover->m_bIndexBoxStale, !names);
            EXPECT_EQ(entryBox(mover).minX, names ? 10 * frame : 0) << "frame " << frame;
        }
        std::vector<int32_t> met;
        const int found = CollisionTree_QueryRect(
            CCollisionTree::Rect{35, 5, 35, 5},
            [](CInstance* i, void* context) {
                static_cast<std::vector<int32_t>*>(context)->push_back(i->m_ObjectIndex);
                return true;
            },
            &met);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(met, std::vector<int32_t>{a});
        EXPECT_EQ(entryBox(mover).minX, 30);
        EXPECT_FALSE(mover->m_bIndexBoxStale);
        EXPECT_FALSE(g_CollisionIndex.staleEntries);
        EndGame();
    }
}

// The Step pass finds an object's handler once for the object's instances,
// yet each instance runs the handler its object has when its turn comes:
// the first instance of c runs its parent's Step event, which gives c
// another parent, and the second instance then runs that parent's, each
// with its own event_object; the next frame both run the new one.
TEST_F(InstancesInPlay, AStepEventFollowsAParentSetEarlierInThePass)
{
    const std::string show = "push.v self.event_object\ncall.i show_debug_message, 1\npopz.v\n";
    const int one = Code("one", Say("one") + show + "push.i 1\nconv.i.v\npush.i 2\nconv.i.v\n"
                                                   "call.i object_set_parent, 2\npopz.v\n",
                         {"event_object"});
    const int two = Code("two", Say("two") + show, {"event_object"});
    Object("p1", -1, {{EVENT_STEP, 0, one}});
    Object("p2", -1, {{EVENT_STEP, 0, two}});
    gamedata::ObjectInfo c;
    c.name = "c";
    c.parent = 0;
    const int child = b.AddObject(c);
    Rooms({{0, 0, child}, {20, 0, child}});
    Start();
    const size_t from = console.Lines().size();
    Run_Frame();
    Run_Frame();
    const std::vector<std::string> shown(console.Lines().begin() + static_cast<std::ptrdiff_t>(from),
                                         console.Lines().end());
    EXPECT_EQ(shown, (std::vector<std::string>{"one\n", "0\n", "two\n", "1\n", "two\n", "1\n", "two\n", "1\n"}))
        << console.Text();
}

// position_destroy and action_kill_position destroy with the kill action:
// while a room change is pending, a non-persistent instance in a
// non-persistent room gets no Destroy event but still its Clean Up, and is
// gone after the frame.
TEST_F(InstancesInPlay, PositionDestroyKillsAsTheKillActionDoes)
{
    struct Case {
        const char* label;
        bool roomChange;
        bool persistent;
        const char* kill;
        size_t destroyEvents;
    };
    const Case cases[] = {
        {"position_destroy", false, false, "position_destroy", 1},
        {"position_destroy during a room change", true, false, "position_destroy", 0},
        {"persistent victim during a room change", true, true, "position_destroy", 1},
        {"action_kill_position during a room change", true, false, "action_kill_position", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int destroy = Code("destroy", Say("destroy"));
        const int cleanUp = Code("cleanup", Say("clean up"));
        const int step = Code("step", (c.roomChange ? Call("room_goto", {1}) : std::string()) + Call(c.kill, {5, 5}) +
                                          Say("killed"));
        const int victim = Object("victim", 0, {{EVENT_DESTROY, 0, destroy}, {EVENT_CLEANUP, 0, cleanUp}},
                                  c.persistent);
        const int killer = Object("killer", -1, {{EVENT_STEP, 0, step}});
        Rooms({{0, 0, victim, 100050}, {300, 300, killer}}, true);
        Start();
        Run_Frame();
        EXPECT_EQ(Seen("destroy"), c.destroyEvents) << console.Text();
        EXPECT_EQ(Seen("clean up"), 1u) << console.Text();
        EXPECT_EQ(Seen("killed"), 1u) << console.Text();
        EXPECT_EQ(Instance_FindById(100050), nullptr);
        EndGame();
    }
}

// The id map takes no id below 0 (no lookup would find it, so it could not
// be taken out again) and no second instance under a taken id; what it
// refuses leaves it as it was, and deleting the refused instance leaves
// nothing behind.
TEST_F(InstancesInPlay, IdMapRefusesNegativeAndTakenIds)
{
    const int32_t before = Instance_IdCount();
    auto* first = new CInstance(0, 0, 100001, -1, false);
    auto* negative = new CInstance(0, 0, -1, -1, false);
    auto* twin = new CInstance(0, 0, 100001, -1, false);
    EXPECT_TRUE(Instance_AddId(100001, first));
    EXPECT_FALSE(Instance_AddId(-1, negative));
    EXPECT_FALSE(Instance_AddId(-2147483647 - 1, negative));
    EXPECT_FALSE(Instance_AddId(100001, twin));
    EXPECT_FALSE(Instance_AddId(100001, first));
    EXPECT_FALSE(Instance_AddId(100002, nullptr));
    EXPECT_EQ(Instance_IdCount(), before + 1);
    delete negative;
    delete twin;
    EXPECT_EQ(Instance_FindById(100001), first);
    delete first;
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    EXPECT_EQ(Instance_IdCount(), before);
}

// Instances that change their depth in their Create events, one in three of
// them destroying itself there too: the start's purge deletes those with
// their depth changes still pending, and the first frame sorts the others
// by their new depths, equal depths in the order they were made.
TEST_F(InstancesInPlay, DepthChangesPendingWhenInstancesAreDestroyedAtTheStart)
{
    const int place = Code("place", "push.v self.x\nneg.v\npop.v.v self.depth\n", {"x", "depth"});
    const int doom = Code("doom", "push.v self.x\nneg.v\npop.v.v self.depth\ncall.i instance_destroy, 0\npopz.v\n",
                          {"x", "depth"});
    const int keeper = Object("keeper", 0, {{EVENT_CREATE, 0, place}});
    const int doomed = Object("doomed", 0, {{EVENT_CREATE, 0, doom}});
    std::vector<gamedata::RoomInstanceInfo> placed;
    for (int k = 0; k < 30; ++k) placed.push_back({(k * 7) % 10 * 10, 0, k % 3 == 0 ? doomed : keeper});
    Rooms(placed);
    Start();
    Run_Frame();
    std::vector<const CInstance*> order;
    for (const CInstance* i = Room_FirstActive(); i != nullptr; i = i->m_pNext) order.push_back(i);
    std::vector<const CInstance*> expected = order;
    std::sort(expected.begin(), expected.end(), [](const CInstance* a, const CInstance* c) {
        return a->m_Depth != c->m_Depth ? a->m_Depth < c->m_Depth : a->m_ID < c->m_ID;
    });
    EXPECT_EQ(order.size(), 20u);
    EXPECT_EQ(order, expected);
    for (const CInstance* i : order) {
        EXPECT_EQ(i->m_ObjectIndex, keeper);
        EXPECT_EQ(i->m_Depth, -i->m_X);
    }
    EXPECT_EQ(g_DepthSortList.m_count, 0);
}

// Room End, Game End and Clean Up reach every instance whose object has the
// event, its own or inherited, also when an earlier instance's event gave
// another object a parent that has it: the passes that offer an event to a
// whole room ask each object once, but ask again after game code ran.
TEST_F(InstancesInPlay, RoomEndGameEndAndCleanUpReachEveryInstanceWhoseObjectHasThem)
{
    struct Case {
        int32_t major;
        size_t cleanUps;  // freeing a room runs Clean Up in the new format
    };
    for (const Case& c : {Case{2, 4}, Case{1, 0}}) {
        SCOPED_TRACE(c.major);
        b.Header().major = c.major;
        const int roomEnd = Code("room_end", Say("room end"));
        const int gameEnd = Code("game_end", Say("game end"));
        const int cleanUp = Code("clean_up", Say("clean up"));
        const int adopt = Code("adopt", Call("object_set_parent", {2, 0}) + Say("adopted"));
        const int holder =
            Object("holder", -1, {{EVENT_OTHER, 5, roomEnd}, {EVENT_OTHER, 3, gameEnd}, {EVENT_CLEANUP, 0, cleanUp}});
        gamedata::ObjectInfo heir;
        heir.name = "heir";
        heir.parent = holder;
        const int heirIndex = b.AddObject(heir);
        const int plain = Object("plain", -1, {});
        const int adopter = Object("adopter", -1, {{EVENT_OTHER, 5, adopt}});
        ASSERT_EQ(plain, 2);
        // Whatever the list's order, one plain instance comes after the
        // adopter and one before it.
        Rooms({{0, 0, plain}, {0, 0, adopter}, {0, 0, plain}, {0, 0, holder}, {0, 0, heirIndex}});
        Start();
        Run_Frame();
        EXPECT_EQ(Seen("room end"), 0u);
        Run_StopGame();
        EXPECT_EQ(Seen("adopted"), 1u) << console.Text();
        // The holder, the heir and the plain instance after the adopter.
        EXPECT_EQ(Seen("room end"), 3u) << console.Text();
        // Both plain instances inherit by then.
        EXPECT_EQ(Seen("game end"), 4u) << console.Text();
        EXPECT_EQ(Seen("clean up"), c.cleanUps) << console.Text();
        EndGame();
    }
}

} // namespace

} // namespace instances_in_play_test
