// Layers of new-format rooms: the layer records of room entries read through
// the real loader, the depth order of the layer list, and a started game
// whose instances are kept on layers through creation, depth changes,
// activation and removal, with the per-step scroll and animation.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/world/instance_commands.h"
#include "runner/objects/objects.h"
#include "runner/world/room_table.h"
#include "runner/gamefile/run_state.h"
#include "runner/run/startup.h"
#include "runner/objects/builtin_variables.h"
#include "runner/world/layer_pools.h"
#include "runner/objects/current_room.h"
#include "runner/world/layers.h"
#include "runner/world/room.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tools/gamedata/assembler.h"

namespace layers_test {

namespace {

using gamedata::RoomLayerInfo;

RoomLayerInfo Layer(const char* name, int32_t id, int32_t type, int32_t depth)
{
    RoomLayerInfo l;
    l.name = name;
    l.id = id;
    l.type = type;
    l.depth = depth;
    return l;
}

// The names (tiles: their x) along a layer list or an element list.
std::vector<std::string> LayerNames(const CRoom& room)
{
    std::vector<std::string> out;
    for (const CLayer* l = room.m_layers.head; l != nullptr; l = l->m_next) out.push_back(l->m_name ? l->m_name : "");
    return out;
}

std::vector<float> TileXs(const CLayer* layer)
{
    std::vector<float> out;
    for (const CLayerElementBase* e = layer->m_elements.head; e != nullptr; e = e->m_next)
        if (e->m_type == eLayerElement_Tile) out.push_back(static_cast<const CLayerTileElement*>(e)->m_x);
    return out;
}

class Layers : public BytecodeTest {
protected:
    void TearDown() override
    {
        Run_StopGame();
        BytecodeTest::TearDown();
    }
    // One object and one room of the given layer level and layers, with
    // instances (object 0) of the given ids at depth 0.
    void Game(int16_t level, std::vector<RoomLayerInfo> layers, std::vector<int32_t> instanceIds = {},
              bool persistent = false)
    {
        b.Header().major = 2;
        gamedata::ObjectInfo o;
        o.name = "obj";
        b.AddObject(o);
        gamedata::RoomInfo room;
        room.name = "r0";
        room.speed = 1000;
        room.layerLevel = level;
        room.layers = std::move(layers);
        room.persistent = persistent;
        for (int32_t id : instanceIds) {
            gamedata::RoomInstanceInfo i;
            i.object = 0;
            i.id = id;
            room.instances.push_back(i);
        }
        b.AddRoom(room);
        b.Header().roomOrder = {0};
    }
    void Start()
    {
        Variable_InitBuiltIns();
        ASSERT_TRUE(LoadGame(b));
        Variable_InitGlobalDeclared();
        Run_Start();
        ASSERT_NE(CurrentRoom, nullptr);
    }

    // How many times the text occurs in the console.
    size_t Seen(const std::string& text) const
    {
        const std::string all = console.Text();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    gamedata::GameDataBuilder b;
    ConsoleCapture console;
};

} // namespace

TEST_F(Layers, RecordsAreReadFromLevelTwoInDepthOrderWithElementsReversed)
{
    RoomLayerInfo assets = Layer("Assets", 7, 3, 100);
    for (int32_t x : {1, 2, 3}) {
        gamedata::RoomTileInfo t;
        t.x = x;
        assets.tiles.push_back(t);
    }
    gamedata::RoomLayerSpriteInfo sprite;
    sprite.name = "spr_tree";
    sprite.colour = 0x80FF0000;
    assets.sprites.push_back(sprite);
    std::vector<RoomLayerInfo> layers = {Layer("P", 3, 2, 100), assets, Layer("Front", 4, 9, -10)};
    Game(1, layers);
    ASSERT_TRUE(LoadGame(b));
    EXPECT_EQ(Room_Get(0)->m_layers.count, 0);

    b = gamedata::GameDataBuilder{};
    Game(2, layers);
    ASSERT_TRUE(LoadGame(b));
    const CRoom& def = *Room_Get(0);
    EXPECT_EQ(LayerNames(def), (std::vector<std::string>{"Front", "P", "Assets"}));
    const CLayer* a = def.m_layers.tail;
    // Every element went to the head: the sprite first, the tiles reversed.
    EXPECT_EQ(TileXs(a), (std::vector<float>{3, 2, 1}));
    ASSERT_EQ(a->m_elements.head->m_type, eLayerElement_Sprite);
    const auto* s = static_cast<const CLayerSpriteElement*>(a->m_elements.head);
    EXPECT_STREQ(s->m_name, "spr_tree");
    EXPECT_EQ(s->m_blend, 0xFF0000);
    EXPECT_NEAR(s->m_alpha, 128.0f / 255.0f, 1e-6f);
    EXPECT_GE(g_LayerIds.highestDataLayerId, 7);

    // A running room's copy restores the record order.
    Start();
    EXPECT_EQ(TileXs(CurrentRoom->FindLayerById(7)), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(LayerNames(*CurrentRoom), (std::vector<std::string>{"Front", "P", "Assets"}));
}

TEST_F(Layers, DepthChangesMoveALayerBeforeOrAfterThoseOfItsNewDepth)
{
    Game(2, {Layer("P", 1, 2, 100), Layer("Q", 2, 2, 100), Layer("Deep", 3, 2, 200), Layer("Near", 4, 2, 0)});
    Start();
    CRoom& room = *CurrentRoom;
    EXPECT_EQ(LayerNames(room), (std::vector<std::string>{"Near", "P", "Q", "Deep"}));
    room.SetLayerDepth(room.FindLayerByName("deep"), 100);
    EXPECT_EQ(LayerNames(room), (std::vector<std::string>{"Near", "Deep", "P", "Q"}));
    room.SetLayerDepth(room.FindLayerByName("NEAR"), 100);
    EXPECT_EQ(LayerNames(room), (std::vector<std::string>{"Deep", "P", "Q", "Near"}));
    EXPECT_EQ(room.FindLayerByName("none"), nullptr);
}

TEST_F(Layers, InstancesMoveToDynamicLayersOfTheirDepthWhichGoWhenEmpty)
{
    Game(2, {Layer("Back", 1, 2, 0), Layer("Far", 2, 2, 100)});
    Start();
    CRoom& room = *CurrentRoom;
    CInstance* a = Room_CreateInstanceDepth(0, 0, 50.7f, 0);
    ASSERT_TRUE(a->m_bOnLayer);
    CLayer* dynamic = room.FindLayerById(a->m_LayerID);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->m_dynamic);
    EXPECT_EQ(dynamic->m_depth, 50);
    EXPECT_EQ(a->m_Depth, 50.0f);
    EXPECT_EQ(LayerNames(room), (std::vector<std::string>{"Back", "", "Far"}));
    CInstance* b2 = Room_CreateInstanceDepth(0, 0, 50.0f, 0);
    EXPECT_EQ(b2->m_LayerID, dynamic->m_id);
    EXPECT_EQ(dynamic->m_elements.count, 2);
    const int32_t dynamicId = dynamic->m_id;

    // The depth of a layer that is not dynamic still gives a layer of its own.
    b2->m_Depth = 100.0f;
    Layer_InstanceDepthChanged(b2);
    const CLayer* own = room.FindLayerById(b2->m_LayerID);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->m_dynamic);
    EXPECT_EQ(own->m_depth, 100);
    EXPECT_EQ(LayerNames(room), (std::vector<std::string>{"Back", "", "Far", ""}));

    // Both leave: the emptied dynamic layers go.
    delete a;
    EXPECT_EQ(room.FindLayerById(dynamicId), nullptr);
    delete b2;
    EXPECT_EQ(LayerNames(room), (std::vector<std::string>{"Back", "Far"}));
}

TEST_F(Layers, RecordedInstancesSitOnTheirLayerAndDeactivatedOnesAtItsTail)
{
    Game(2, {Layer("Units", 5, 2, 30)}, {100001, 100002});
    b.Room(0).layers[0].instances = {100001, 100002};
    Start();
    CRoom& room = *CurrentRoom;
    CLayer* units = room.FindLayerById(5);
    ASSERT_NE(units, nullptr);
    CInstance* first = Instance_FindById(100001);
    CInstance* second = Instance_FindById(100002);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_LayerID, 5);
    EXPECT_EQ(second->m_LayerID, 5);
    EXPECT_EQ(units->m_elements.count, 2);
    auto holder = [&](const CLayerElementBase* e) { return static_cast<const CLayerInstanceElement*>(e)->m_instance; };

    second->m_bDeactivated = true;
    Layer_UpdateInstanceActivation(&room, second);
    EXPECT_EQ(holder(units->m_elements.tail), second);
    second->m_bDeactivated = false;
    Layer_UpdateInstanceActivation(&room, second);
    EXPECT_EQ(holder(units->m_elements.head), second);

    // Misuse: a second placement, and removal through the wrong layer.
    first->m_bOnLayer = false;
    Layer_AddInstanceToLayer(&room, units, first);
    EXPECT_EQ(Seen("Attempting to add instance 100001 multiple times to a layer"), 1u) << console.Text();
    first->m_bOnLayer = true;
    CLayer* other = room.CreateLayer(1, "Other");
    Layer_RemoveInstanceFromLayer(&room, other, first);
    EXPECT_EQ(Seen("Layer system integrity compromised, instance 100001 not on layer " +
                            std::to_string(other->m_id) + "\n"),
              1u)
        << console.Text();
    EXPECT_EQ(units->m_elements.count, 2);
    EXPECT_EQ(first->m_LayerID, 5);
}

// An instance's depth is its layer's: instances of an object of depth 7
// placed by the room on layers of depth 100 and -50 read their layer's depth
// in their create events, and the room keeps them in that depth order.
TEST_F(Layers, InstancesPlacedByTheRoomTakeTheDepthOfTheirLayer)
{
    b.Header().major = 2;
    gamedata::ObjectInfo o;
    o.name = "obj";
    o.depth = 7;
    o.events.push_back(
        {0, 0, b.AddCode(gamedata::AssembleCode("create", "push.v self.depth\ncall.i show_debug_message, 1\npopz.v\nexit.i\n",
                                                       {"depth"}))});
    b.AddObject(o);
    gamedata::RoomInfo room;
    room.name = "r0";
    room.speed = 1000;
    room.layerLevel = 2;
    RoomLayerInfo back = Layer("Instances", 4, 2, 100);
    back.instances = {100001};
    RoomLayerInfo front = Layer("Front", 5, 2, -50);
    front.instances = {100002};
    room.layers = {back, front};
    for (int32_t id : {100001, 100002}) {
        gamedata::RoomInstanceInfo i;
        i.object = 0;
        i.id = id;
        room.instances.push_back(i);
    }
    b.AddRoom(room);
    b.Header().roomOrder = {0};
    Start();
    EXPECT_NE(console.Text().find("100\n-50\n"), std::string::npos) << console.Text();
    CInstance* far = Instance_FindById(100001);
    CInstance* near = Instance_FindById(100002);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(far->m_Depth, 100.0f);
    EXPECT_EQ(far->m_LayerID, 4);
    EXPECT_EQ(near->m_Depth, -50.0f);
    EXPECT_EQ(near->m_LayerID, 5);
    // The lowest depth first.
    EXPECT_EQ(CurrentRoom->m_active.m_pFirst, near);
    EXPECT_EQ(CurrentRoom->m_active.m_pLast, far);
    // No dynamic layer was made for the object's own depth.
    EXPECT_EQ(LayerNames(*CurrentRoom), (std::vector<std::string>{"Front", "Instances"}));
}

TEST_F(Layers, EachStepScrollsLayersAndWrapsAnimationsOnce)
{
    RoomLayerInfo scrolling = Layer("Scroll", 1, 3, 0);
    scrolling.hspeed = 2.0f;
    scrolling.vspeed = -1.0f;
    gamedata::RoomLayerSpriteInfo s;
    s.name = "spr";
    s.sprite = 9;  // no such sprite: 0 frames
    s.imageSpeed = 3.0f;
    s.speedType = 1;
    scrolling.sprites.push_back(s);
    RoomLayerInfo map = Layer("Map", 2, 4, 10);
    map.tileSet = 0;  // no background: the frame stays
    map.width = 2;
    map.height = 1;
    map.cells = {1, 2};
    Game(2, {scrolling, map});
    Start();
    CRoom& room = *CurrentRoom;
    const CLayer* layer = room.FindLayerById(1);
    const float x0 = layer->m_x, y0 = layer->m_y;
    auto* sprite = static_cast<CLayerSpriteElement*>(layer->m_elements.head);
    sprite->m_imageIndex = 0.0f;
    Room_UpdateLayers();
    EXPECT_EQ(layer->m_x, x0 + 2.0f);
    EXPECT_EQ(layer->m_y, y0 - 1.0f);
    // A sprite of no frames: index 3 is "n or more" and comes back by 0.
    EXPECT_EQ(sprite->m_imageIndex, 3.0f);
    const auto* tiles = static_cast<const CLayerTilemapElement*>(room.FindLayerById(2)->m_elements.head);
    EXPECT_EQ(tiles->m_frame, 0.0f);
    // The running room's cells are its own copy of the game data's.
    ASSERT_NE(tiles->m_cells, nullptr);
    EXPECT_EQ(tiles->m_cells[1], 2u);
}

TEST_F(Layers, DamagedLayerRecordsFailTheLoad)
{
    RoomLayerInfo map = Layer("Map", 2, 4, 10);
    map.width = 0x10000;
    map.height = 0x10000;
    map.cells = {1};
    Game(2, {map});
    ConsoleCapture quiet;
    EXPECT_FALSE(LoadGame(b));
    b = gamedata::GameDataBuilder{};
    RoomLayerInfo many = Layer("Many", 3, 2, 0);
    many.instances = {1};
    Game(2, {many});
    std::vector<uint8_t> bytes = b.Build();
    // The instance count names more ids than the file holds.
    const uint32_t room = filebytes::Get(bytes, filebytes::ChunkBodyAt(bytes, "ROOM") + 4);
    const uint32_t list = filebytes::Get(bytes, room + 0x58);
    const uint32_t record = filebytes::Get(bytes, list + 4);
    filebytes::Put(bytes, record + 0x24, 0x3FFFFFFF);
    EXPECT_FALSE(LoadGameBytes(bytes));
}

// A tilemap on a tile set with animation frames advances by the set's frame
// rate over the game's, wrapping at its frames per tile, frame by frame
// through the run loop.
TEST_F(Layers, TilemapsAnimateByTheirTileSetsFrameRate)
{
    b.Header().gameSpeed = 2.0f;  // two frames a second
    gamedata::BackgroundInfo set;
    set.name = "ts";
    set.tileSetFormat = 2;
    set.tileWidth = set.tileHeight = 1;
    set.columns = 1;
    set.tileCount = 2;
    set.framesPerTile = 3;
    set.frameTime = 250000;  // four tile frames a second: two per game frame
    set.tileIds = {0, 0, 0, 1, 2, 3};
    b.AddBackground(set);
    RoomLayerInfo map = Layer("Map", 1, 4, 0);
    map.tileSet = 0;
    map.width = map.height = 1;
    map.cells = {1};
    Game(2, {map});
    Start();
    const auto* tiles = static_cast<const CLayerTilemapElement*>(CurrentRoom->FindLayerById(1)->m_elements.head);
    std::vector<float> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(tiles->m_frame);
        Run_Frame();
    }
    EXPECT_EQ(frames, (std::vector<float>{0.0f, 2.0f, 1.0f, 0.0f}));
}

// A persistent layered room that is left keeps its layers as they were (the
// scroll goes on from where it stopped, the instance is still on its
// layer); a plain room comes back with its definition's layers.
TEST_F(Layers, APersistentRoomKeepsItsLayersWhileAnotherRuns)
{
    RoomLayerInfo scrolling = Layer("Scroll", 1, 3, 10);
    scrolling.hspeed = 1.0f;
    RoomLayerInfo onLayer = Layer("Instances", 2, 2, 0);
    onLayer.instances = {100001};
    Game(2, {scrolling, onLayer}, {100001}, /*persistent=*/true);
    gamedata::RoomInfo other;
    other.name = "r1";
    other.speed = 1000;
    other.layerLevel = 2;
    other.layers = {scrolling};
    b.AddRoom(other);
    b.Header().roomOrder = {0, 1};
    Start();
    for (int i = 0; i < 3; ++i) Run_Frame();
    const float scrolled = CurrentRoom->FindLayerById(1)->m_x;
    EXPECT_GT(scrolled, 0.0f);
    for (int32_t room : {1, 0}) {
        Command_RoomGoto(room);
        Run_Frame();
        ASSERT_EQ(CurrentRoomIndex, room);
        if (room == 1) {
            EXPECT_LE(CurrentRoom->FindLayerById(1)->m_x, 1.0f);  // its own layer, from the start
        }
    }
    // Back in r0: one more step from where it was left.
    EXPECT_EQ(CurrentRoom->FindLayerById(1)->m_x, scrolled + 1.0f);
    const CLayer* instances = CurrentRoom->FindLayerById(2);
    ASSERT_NE(instances, nullptr);
    ASSERT_NE(instances->m_elements.head, nullptr);
    const auto* e = static_cast<const CLayerInstanceElement*>(instances->m_elements.head);
    ASSERT_NE(e->m_instance, nullptr);
    EXPECT_EQ(e->m_instance->m_ID, 100001);
}

// A deactivated instance element ends its layer's animation for the
// elements after it, whatever the order of sprites and instances along the
// layer: the step is checked against the plain walk over random orders made
// by moving sprites onto the instances' layer and (de)activating instances,
// some flagged without being moved to the tail.
TEST_F(Layers, AnimationStopsAtADeactivatedInstanceInAnyElementOrder)
{
    RoomLayerInfo units = Layer("Units", 5, 2, 30);
    units.instances = {100001, 100002, 100003, 100004, 100005};
    RoomLayerInfo assets = Layer("Assets", 6, 3, 40);
    for (int k = 0; k < 6; ++k) {
        gamedata::RoomLayerSpriteInfo s;
        s.name = "spr";
        s.sprite = 9;  // no such sprite: an index of 0 steps to its speed
        s.imageSpeed = 3.0f;
        s.speedType = 1;
        assets.sprites.push_back(s);
    }
    Game(2, {units, assets}, {100001, 100002, 100003, 100004, 100005});
    Start();
    CRoom& room = *CurrentRoom;
    CLayer* mixed = room.FindLayerById(5);
    CLayer* spriteLayer = room.FindLayerById(6);
    ASSERT_NE(mixed, nullptr);
    ASSERT_NE(spriteLayer, nullptr);
    std::vector<CLayerSpriteElement*> sprites;
    for (CLayerElementBase* e = spriteLayer->m_elements.head; e != nullptr; e = e->m_next)
        sprites.push_back(static_cast<CLayerSpriteElement*>(e));
    ASSERT_EQ(sprites.size(), 6u);

    std::mt19937 random(66);
    int stopped = 0, animated = 0;
    for (int round = 0; round < 300; ++round) {
        const uint32_t pick = random();
        CLayerSpriteElement* sprite = sprites[pick % sprites.size()];
        CInstance* instance = Instance_FindById(100001 + static_cast<int32_t>((pick >> 8) % 5));
        ASSERT_NE(instance, nullptr);
        switch ((pick >> 16) % 4) {
        case 0:
            Layer_MoveElement(&room, sprite, sprite->m_layer == mixed ? spriteLayer : mixed);
            break;
        case 1:
        case 2:
            instance->m_bDeactivated = !instance->m_bDeactivated;
            Layer_UpdateInstanceActivation(&room, instance);
            break;
        default:
            instance->m_bDeactivated = !instance->m_bDeactivated;  // left where it is
            break;
        }
        // The plain walk: a sprite animates when no deactivated instance
        // comes before it on its layer.
        std::vector<bool> expected;
        for (CLayerSpriteElement* s : sprites) {
            s->m_imageIndex = 0.0f;
            bool ended = false;
            for (CLayerElementBase* e = s->m_layer->m_elements.head; e != s; e = e->m_next) {
                const auto* held = e->m_type == eLayerElement_Instance ? static_cast<CLayerInstanceElement*>(e)->m_instance
                                                                       : nullptr;
                ended = ended || (held != nullptr && held->m_bDeactivated);
            }
            expected.push_back(!ended);
        }
        Room_UpdateLayers();
        for (size_t k = 0; k < sprites.size(); ++k) {
            EXPECT_EQ(sprites[k]->m_imageIndex, expected[k] ? 3.0f : 0.0f) << "round " << round << ", sprite " << k;
            (expected[k] ? animated : stopped) += 1;
        }
    }
    // Both outcomes were met often.
    EXPECT_GT(stopped, 100);
    EXPECT_GT(animated, 100);
}

namespace {

// What a pool's free list holds from its head: each record's kind and what
// it was made from (instance elements: the instance's id; sprites and
// tiles: their x; backgrounds and tilemaps: "held" while they still hold
// memory of their own), as the records keep it until a take sets defaults.
std::vector<std::string> FreeRecords(const CIntrusiveList<CLayerElementBase>& list, int32_t n)
{
    std::vector<std::string> out;
    for (const CLayerElementBase* e = list.head; e != nullptr && n-- > 0; e = e->m_next) {
        std::string what = std::to_string(e->m_type) + ":";
        if (e->m_type == eLayerElement_Instance) what += std::to_string(static_cast<const CLayerInstanceElement*>(e)->m_instanceId);
        else if (e->m_type == eLayerElement_Sprite) what += std::to_string(static_cast<const CLayerSpriteElement*>(e)->m_x);
        else if (e->m_type == eLayerElement_Tile) what += std::to_string(static_cast<const CLayerTileElement*>(e)->m_x);
        else if (e->m_type == eLayerElement_Background && static_cast<const CLayerBackgroundElement*>(e)->m_desc != nullptr) what += "held";
        else if (e->m_type == eLayerElement_Tilemap && static_cast<const CLayerTilemapElement*>(e)->m_cells != nullptr) what += "held";
        out.push_back(what);
    }
    return out;
}

} // namespace

// A room that is freed when it ends, with no game code between (no Clean Up
// event to run), ends its layers and frees them in one walk; with a Clean Up
// event the end and the free are two. Both leave every pool with the same
// records in the same order, let go of the background's and the tilemap's
// own memory, and the instance that goes with the player sits on the next
// room's layer alone.
TEST_F(Layers, ARoomFreedAsItEndsLeavesItsLayersAsAnEndThenAFree)
{
    struct Seen {
        std::vector<int32_t> freeCounts;
        std::vector<std::vector<std::string>> freeHeads;
        bool keeperOnLayer = false;
        int32_t layersInNext = 0;
    };
    std::vector<Seen> seen;
    for (const bool cleanUp : {true, false}) {
        SCOPED_TRACE(cleanUp ? "with a Clean Up event" : "without game code");
        b = gamedata::GameDataBuilder{};
        b.Header().major = 2;
        gamedata::BackgroundInfo set;
        set.name = "ts";
        set.tileSetFormat = 2;
        set.tileWidth = set.tileHeight = 1;
        set.columns = 1;
        set.tileCount = 2;
        set.tileIds = {0, 1};
        b.AddBackground(set);
        gamedata::ObjectInfo plain, keeper, cleaner;
        plain.name = "plain";
        keeper.name = "keeper";
        keeper.persistent = true;
        cleaner.name = "cleaner";
        if (cleanUp)
            cleaner.events = {{EVENT_CLEANUP, 0, b.AddCode(gamedata::AssembleCode("cleanup", "exit.i\n"))}};
        b.AddObject(plain);
        b.AddObject(keeper);
        b.AddObject(cleaner);
        gamedata::RoomInfo r0;
        r0.name = "r0";
        r0.speed = 1000;
        r0.layerLevel = 2;
        RoomLayerInfo onLayer = Layer("Instances", 1, 2, 0);
        const int32_t objects[] = {0, 0, 1, 2, 0, 2, 0};
        for (int32_t k = 0; k < 7; ++k) {
            gamedata::RoomInstanceInfo i;
            i.object = objects[k];
            i.id = 100001 + k;
            r0.instances.push_back(i);
            onLayer.instances.push_back(i.id);
        }
        RoomLayerInfo assets = Layer("Assets", 2, 3, 10);
        for (int32_t x : {1, 2, 3}) {
            gamedata::RoomTileInfo t;
            t.x = x;
            assets.tiles.push_back(t);
        }
        for (int32_t x : {40, 50}) {
            gamedata::RoomLayerSpriteInfo sprite;
            sprite.name = "spr" + std::to_string(x);
            sprite.x = x;
            assets.sprites.push_back(sprite);
        }
        RoomLayerInfo map = Layer("Map", 3, 4, 20);
        map.tileSet = 0;
        map.width = map.height = 2;
        map.cells = {1, 0, 1, 1};
        r0.layers = {onLayer, assets, map, Layer("Back", 4, 1, 30)};
        b.AddRoom(r0);
        gamedata::RoomInfo r1;
        r1.name = "r1";
        r1.speed = 1000;
        r1.layerLevel = 2;
        b.AddRoom(r1);
        b.Header().roomOrder = {0, 1};
        Start();
        ASSERT_NE(CurrentRoom->FindLayerById(4), nullptr);
        ASSERT_EQ(CurrentRoom->FindLayerById(1)->m_elements.count, 7);

        Command_RoomGoto(1);
        Run_Frame();
        ASSERT_EQ(CurrentRoomIndex, 1);
        Seen s;
        for (const auto* list : {&g_LayerPools.instances.freeList, &g_LayerPools.sprites.freeList,
                                 &g_LayerPools.tiles.freeList, &g_LayerPools.tilemaps.freeList,
                                 &g_LayerPools.backgrounds.freeList}) {
            s.freeCounts.push_back(list->count);
            s.freeHeads.push_back(FreeRecords(*list, 8));
        }
        CInstance* kept = Instance_FindById(100003);
        ASSERT_NE(kept, nullptr);
        s.keeperOnLayer = kept->m_bOnLayer && CurrentRoom->FindLayerById(kept->m_LayerID) != nullptr;
        s.layersInNext = CurrentRoom->m_layers.count;
        EXPECT_EQ(Instance_IdCount(), 1);
        seen.push_back(s);
        Run_StopGame();
        Runner_UnloadGame();
    }
    ASSERT_EQ(seen.size(), 2u);
    // The instance elements went back in layer order, each to the head; the
    // keeper's element in the next room took the last one given back.
    EXPECT_EQ(seen[0].freeHeads[0][0], std::to_string(eLayerElement_Instance) + ":100006");
    EXPECT_EQ(seen[0].freeHeads[0][5], std::to_string(eLayerElement_Instance) + ":100001");
    EXPECT_EQ(seen[0].freeHeads[3][0], std::to_string(eLayerElement_Tilemap) + ":");
    EXPECT_EQ(seen[0].freeHeads[4][0], std::to_string(eLayerElement_Background) + ":");
    EXPECT_TRUE(seen[0].keeperOnLayer);
    EXPECT_EQ(seen[0].layersInNext, 1);
    EXPECT_EQ(seen[1].freeCounts, seen[0].freeCounts);
    EXPECT_EQ(seen[1].freeHeads, seen[0].freeHeads);
    EXPECT_EQ(seen[1].keeperOnLayer, seen[0].keeperOnLayer);
    EXPECT_EQ(seen[1].layersInNext, seen[0].layersInNext);
}

} // namespace layers_test
