// Skeleton collision through bounding-box attachments (the queries, and the
// collision builtins and events of played games), bone values exchanged
// through ds_maps, and the lists of animations, skins and slots.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/run/startup.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/timing.h"
#include "runner/objects/builtin_variables.h"
#include "runner/objects/room_lists.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/played_game.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/skeleton_writer.h"

namespace skeleton_collision_test {

namespace {

using gamedata::GameDataBuilder;
using gamedata::SkeletonInfo;

// A boxer: a root and a fist bone 8 to the right; a body region, and a hit
// box of (2 half) x (2 half) about the root unless `boxes` is false.
SkeletonInfo Boxer(float half = 5, bool boxes = true)
{
    SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"fist", "root", 3, 8, 0, 15, 1, 1}};
    s.slots = {{"body", "root", "body", {}}, {"hit", "root", boxes ? "hitbox" : "", {}}, {"glove", "fist", "", {}}};
    gamedata::SkeletonAttachmentInfo body;
    body.slot = "body";
    body.name = "body";
    gamedata::SkeletonAttachmentInfo hit;
    hit.slot = "hit";
    hit.name = "hitbox";
    hit.type = "boundingbox";
    hit.vertices = {-half, -half, half, -half, half, half, -half, half};
    s.skins = {{"default", {body, hit}}, {"gold", {}}};
    gamedata::SkeletonAnimationInfo jab, guard;
    jab.name = "jab";
    jab.bones = {{"fist", "translate", {{0, 0, 0}, {0.5f, 4, 0}}, {}}};
    guard.name = "guard";
    guard.bones = {{"fist", "rotate", {{0, 0}, {0.25f, 30}}, {}}};
    s.animations = {jab, guard};
    s.pages = {{"boxer.png", 8, 8, {{"body", 0, 0, 8, 8}}}};
    s.image = GameDataBuilder::PngImage(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0xFF));
    s.imageWidth = s.imageHeight = 8;
    return s;
}

gamedata::SpriteInfo SkeletonSprite(const char* name, const SkeletonInfo& skeleton)
{
    gamedata::SpriteInfo sprite;
    sprite.name = name;
    sprite.extended = true;
    sprite.kind = SPRITE_KIND_SKELETON;
    sprite.kindData = gamedata::SkeletonPayload(skeleton);
    return sprite;
}

struct FrameRate {
    explicit FrameRate(double speed) : saved(FrameClock)
    {
        FrameClock.speed = speed;
        FrameClock.frameLength = 0;
    }
    ~FrameRate() { FrameClock = saved; }
    FrameClockState saved;
};

// Sprites 0.. are skeleton sprites of the given skeletons.
bool LoadSkeletons(const std::vector<SkeletonInfo>& skeletons)
{
    GameDataBuilder b;
    b.Header().major = 2;
    int n = 0;
    for (const SkeletonInfo& s : skeletons) b.AddSprite(SkeletonSprite(("spr_" + std::to_string(n++)).c_str(), s));
    return LoadGame(b);
}

CSkeletonSprite* Skeleton(int32_t index) { return Sprite_Data(index)->m_pSkeleton; }

} // namespace

// ---------------------------------------------------------------------------
// The queries

TEST(SkeletonCollision, BoundingBoxNeedsAPoseWithBoundingBoxes)
{
    ASSERT_TRUE(LoadSkeletons({Boxer(10), Boxer(10, false)}));
    CSkeletonInstance state(Skeleton(0));
    int32_t box[4] = {-1, -1, -1, -1};
    // A new state has no polygons yet: false, without posing.
    EXPECT_FALSE(state.GetBoundingBox(box, 0, 100.4f, 50.6f, 1, 1, 0));
    EXPECT_EQ(box[0], -1);
    EXPECT_TRUE(state.m_PoseDirty);
    state.Update(0, 0, 0, 1, 1, 0, nullptr);
    ASSERT_TRUE(state.GetBoundingBox(box, 0, 100.4f, 50.6f, 1, 1, 0));
    EXPECT_EQ(box[0], 90);
    EXPECT_EQ(box[1], 41);
    EXPECT_EQ(box[2], 110);
    EXPECT_EQ(box[3], 61);

    // Without bounding boxes: no box, and no query ever hits.
    CSkeletonInstance bare(Skeleton(1));
    bare.Update(0, 0, 0, 1, 1, 0, nullptr);
    EXPECT_FALSE(bare.GetBoundingBox(box, 0, 0, 0, 1, 1, 0));
    EXPECT_FALSE(bare.CollideRectangle(0, 0, 0, 1, 1, 0, -50, -50, 50, 50));
    const int32_t around[4] = {-50, -50, 50, 50};
    EXPECT_FALSE(bare.CollideEllipse(0, 0, 0, 1, 1, 0, around));
    EXPECT_FALSE(bare.CollideSkeleton(0, 0, 0, 1, 1, 0, &state, 0, 0, 0, 1, 1, 0));
    EXPECT_FALSE(state.CollideSkeleton(0, 0, 0, 1, 1, 0, &bare, 0, 0, 0, 1, 1, 0));
    EXPECT_FALSE(bare.CollideSpriteMask(0, 0, 0, 1, 1, 0, Sprite_Data(0), around, 0, 0, 0, 1, 1, 0));
}

TEST(SkeletonCollision, SkeletonsCollideOnlyWhereTheirEdgesCross)
{
    ASSERT_TRUE(LoadSkeletons({Boxer(5)}));
    CSkeletonInstance big(Skeleton(0)), small(Skeleton(0));
    struct Case {
        float smallX;
        bool hit;
    };
    // Scaled by 4 the big one spans -20..20; the small one -5..5 about its x.
    for (const Case& c : {Case{0, false}, Case{10, false}, Case{20, true}, Case{24, true}, Case{26, false}}) {
        SCOPED_TRACE(c.smallX);
        EXPECT_EQ(big.CollideSkeleton(0, 0, 0, 4, 4, 0, &small, 0, c.smallX, 0, 1, 1, 0), c.hit);
        EXPECT_EQ(small.CollideSkeleton(0, c.smallX, 0, 1, 1, 0, &big, 0, 0, 0, 4, 4, 0), c.hit);
    }
}

TEST(SkeletonCollision, RectanglesFindAContainedPolygonOnlyThroughTheirDiagonal)
{
    ASSERT_TRUE(LoadSkeletons({Boxer(5)}));
    CSkeletonInstance state(Skeleton(0));
    struct Case {
        float x1, y1, x2, y2;
        bool hit;
    };
    const Case cases[] = {
        {0, 0, 200, 200, true},    // contains it; the diagonal crosses it
        {0, 0, 200, 300, false},   // contains it; the diagonal passes by
        {200, 0, 0, 200, true},    // the other diagonal
        {103, 0, 150, 150, true},  // a side crosses it
        {106, 0, 150, 150, false}, // beside it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2);
        EXPECT_EQ(state.CollideRectangle(0, 100, 100, 1, 1, 0, c.x1, c.y1, c.x2, c.y2), c.hit);
    }
}

TEST(SkeletonCollision, EllipsesTakeTheDirectPathOnlyUnscaledAndUnrotated)
{
    ASSERT_TRUE(LoadSkeletons({Boxer(10)}));
    CSkeletonInstance state(Skeleton(0));
    // A column-wide ellipse at x 29, inside the polygon (10..30 about x 20):
    // the direct path shifts the box by half a pixel and leaves column 29
    // out; a scale of 1.0001 takes the rotated path, which keeps it.
    const int32_t edge[4] = {29, 15, 29, 25};
    EXPECT_FALSE(state.CollideEllipse(0, 20, 20, 1, 1, 0, edge));
    EXPECT_TRUE(state.CollideEllipse(0, 20, 20, 1.0001f, 1, 0, edge));
    EXPECT_TRUE(state.CollideEllipse(0, 20, 20, 1, 1, 45, edge));
    // The middle is found either way; an ellipse whose box corner alone
    // touches the polygon is not.
    const int32_t middle[4] = {15, 15, 25, 25}, corner[4] = {29, 29, 49, 49};
    EXPECT_TRUE(state.CollideEllipse(0, 20, 20, 1, 1, 0, middle));
    EXPECT_TRUE(state.CollideEllipse(0, 20, 20, 1.0001f, 1, 0, middle));
    EXPECT_FALSE(state.CollideEllipse(0, 20, 20, 1.0001f, 1, 0, corner));
}

TEST(SkeletonCollision, SpriteMasksCountOnlyTheirSolidCellsInsideAPolygon)
{
    GameDataBuilder b;
    b.Header().major = 2;
    b.AddSprite(SkeletonSprite("spr_boxer", Boxer(5)));
    b.AddTexture(GameDataBuilder::RawImage(10, 10, std::vector<uint8_t>(400, 0xFF)));
    gamedata::TexturePageEntryInfo e;
    e.width = e.height = e.cropWidth = e.cropHeight = e.fullWidth = e.fullHeight = 10;
    gamedata::SpriteInfo wall;
    wall.name = "spr_wall";
    wall.width = wall.height = 10;
    wall.bboxRight = wall.bboxBottom = 9;
    wall.frames = {b.AddTexturePageEntry(e)};
    // Solid in its left half only.
    std::vector<uint8_t> mask(100, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) mask[static_cast<size_t>(y * 10 + x)] = 1;
    wall.masks = {mask};
    b.AddSprite(wall);
    ASSERT_TRUE(LoadGame(b));
    CSprite* sprite = Sprite_Data(1);
    CSkeletonInstance state(Skeleton(0));
    struct Case {
        float wallX;
        bool hit;
    };
    // The polygon spans 95..105; the wall's solid half spans wallX..wallX+4.
    for (const Case& c : {Case{100, true}, Case{104, true}, Case{90, false}, Case{103, true}, Case{106, false}}) {
        SCOPED_TRACE(c.wallX);
        const int32_t box[4] = {static_cast<int32_t>(c.wallX), 95, static_cast<int32_t>(c.wallX) + 9, 104};
        EXPECT_EQ(state.CollideSpriteMask(0, 100, 100, 1, 1, 0, sprite, box, 0, c.wallX, 95, 1, 1, 0), c.hit);
    }
    // Mirrored, the solid half lies to the left of the place: a wall at 110
    // is solid on 106..110, beside the polygon; at 104 on 100..104.
    const int32_t right[4] = {101, 95, 110, 104}, middle[4] = {95, 95, 104, 104};
    EXPECT_TRUE(state.CollideSpriteMask(0, 100, 100, 1, 1, 0, sprite, right, 0, 101, 95, 1, 1, 0));
    EXPECT_FALSE(state.CollideSpriteMask(0, 100, 100, 1, 1, 0, sprite, right, 0, 110, 95, -1, 1, 0));
    EXPECT_TRUE(state.CollideSpriteMask(0, 100, 100, 1, 1, 0, sprite, middle, 0, 104, 95, -1, 1, 0));
}

// ---------------------------------------------------------------------------
// Bone values

namespace {

double Number(int32_t map, const char* key)
{
    DS_AutoMutex lock;
    RValue k = RValue_Undefined();
    ZVCreateString(&k, key);
    const CDS_MapElement* e = DsMap_Get(map)->FindElement(&k);
    RValue_Release(&k);
    return e != nullptr ? e->m_value.val : -12345.0;
}

bool Has(int32_t map, const char* key) { return Number(map, key) != -12345.0; }

std::string Text(int32_t map, const char* key)
{
    DS_AutoMutex lock;
    RValue k = RValue_Undefined();
    ZVCreateString(&k, key);
    const CDS_MapElement* e = DsMap_Get(map)->FindElement(&k);
    RValue_Release(&k);
    if (e == nullptr || (e->m_value.kind & KIND_MASK) != VALUE_STRING) return "?";
    return e->m_value.pRefString != nullptr ? e->m_value.pRefString->Text() : "";
}

} // namespace

TEST(SkeletonBones, BoneDataFillsSixNumbersAndTheParent)
{
    ASSERT_TRUE(LoadSkeletons({Boxer()}));
    CSkeletonInstance state(Skeleton(0));
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "stale", "gone");
    ASSERT_TRUE(state.GetBoneData("root", map));
    EXPECT_EQ(DsMap_Get(map)->Size(), 6);
    EXPECT_FALSE(Has(map, "parent"));
    EXPECT_FALSE(Has(map, "stale"));
    EXPECT_EQ(Number(map, "xscale"), 1.0);
    ASSERT_TRUE(state.GetBoneData("fist", map));
    EXPECT_EQ(DsMap_Get(map)->Size(), 7);
    EXPECT_EQ(Number(map, "length"), 3.0);
    EXPECT_EQ(Number(map, "x"), 8.0);
    EXPECT_EQ(Number(map, "angle"), 15.0);
    EXPECT_EQ(Text(map, "parent"), "root");

    // Set: absent keys and values that are not numbers keep the field; the
    // data is shared by every state of the sprite.
    const int32_t change = DsMap_Create();
    DsMap_AddReal(change, "x", 12);
    DsMap_AddString(change, "y", "high");
    ASSERT_TRUE(state.SetBoneData("fist", change));
    const SpineBoneData* fist = Skeleton(0)->m_pSkeletonData->bones[1];
    EXPECT_FLOAT_EQ(fist->x, 12.0f);
    EXPECT_FLOAT_EQ(fist->y, 0.0f);
    EXPECT_FLOAT_EQ(fist->rotation, 15.0f);
    CSkeletonInstance other(Skeleton(0));
    other.Update(0, 0, 0, 1, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(other.m_pSkeleton->bones[1]->worldX, 12.0f);

    // Missing bones and maps: false, nothing changed.
    EXPECT_FALSE(state.GetBoneData("tail", map));
    EXPECT_FALSE(state.SetBoneData("fist", map + 100));
    EXPECT_FALSE(state.GetBoneData("fist", -1));
    DsMap_Free(change);
    EXPECT_FALSE(state.SetBoneData("fist", change));
    EXPECT_FLOAT_EQ(fist->x, 12.0f);
    EXPECT_EQ(DsMap_Get(map)->Size(), 7);
}

TEST(SkeletonBones, BoneStateReadsTheLastPoseAndSetsOnlyGivenValues)
{
    ASSERT_TRUE(LoadSkeletons({Boxer()}));
    CSkeletonInstance state(Skeleton(0));
    state.Update(0, 50, 40, -2, 1, 0, nullptr);
    const int32_t map = DsMap_Create();
    ASSERT_TRUE(state.GetBoneState("fist", map));
    EXPECT_EQ(DsMap_Get(map)->Size(), 15);
    EXPECT_EQ(Number(map, "x"), 8.0);
    EXPECT_EQ(Number(map, "angle"), 15.0);
    EXPECT_EQ(Number(map, "worldX"), 34.0);  // mirrored, twice as wide
    EXPECT_EQ(Number(map, "worldY"), 40.0);
    EXPECT_EQ(Text(map, "parent"), "root");
    const SpineBone* fist = state.m_pSkeleton->bones[1];
    EXPECT_NEAR(Number(map, "worldAngleX"), std::atan2(fist->c, fist->a) * 57.295776, 1e-4);
    EXPECT_NEAR(Number(map, "worldScaleX"),
                std::sqrt(fist->a * fist->a + fist->b * fist->b) * fist->worldSignX, 1e-5);
    ASSERT_TRUE(state.GetBoneState("root", map));
    EXPECT_FALSE(Has(map, "parent"));
    EXPECT_EQ(Number(map, "xscale"), 2.0);

    // Only the angle: the local rotation changes, nothing else, and nothing
    // is posed until the next update.
    const int32_t change = DsMap_Create();
    DsMap_AddReal(change, "angle", 33);
    const float worldX = fist->worldX;
    ASSERT_TRUE(state.SetBoneState("fist", change));
    EXPECT_FLOAT_EQ(fist->rotation, 33.0f);
    EXPECT_FLOAT_EQ(fist->x, 8.0f);
    EXPECT_FLOAT_EQ(fist->scaleX, 1.0f);
    EXPECT_FLOAT_EQ(fist->worldX, worldX);
    EXPECT_FLOAT_EQ(Skeleton(0)->m_pSkeletonData->bones[1]->rotation, 15.0f);
    EXPECT_FALSE(state.SetBoneState("fist", change + 50));
    EXPECT_FALSE(state.GetBoneState("nobody", map));
}

TEST(SkeletonLists, AnimationsSkinsAndSlotsInDataOrder)
{
    ASSERT_TRUE(LoadSkeletons({Boxer()}));
    const CSkeletonSprite* k = Skeleton(0);
    const int32_t list = DsList_Create();
    CDS_List* l = g_DsTables.lists.Get(list);
    k->ListAnimations(list);
    k->ListSkins(list);
    ASSERT_EQ(l->m_count, 4);
    const char* names[4] = {"jab", "guard", "default", "gold"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(l->m_items[i].pRefString->Text(), names[i]) << i;
    const int32_t slots = DsList_Create();
    k->ListSlots(slots);
    CDS_List* s = g_DsTables.lists.Get(slots);
    ASSERT_EQ(s->m_count, 3);
    const char* expected[3][3] = {{"body", "root", "body"}, {"hit", "root", "hitbox"}, {"glove", "fist", "(none)"}};
    for (int i = 0; i < 3; ++i) {
        const auto map = static_cast<int32_t>(s->m_items[i].val);
        EXPECT_EQ(Text(map, "name"), expected[i][0]);
        EXPECT_EQ(Text(map, "bone"), expected[i][1]);
        EXPECT_EQ(Text(map, "attachment"), expected[i][2]);
    }
    // A list that does not exist, or a sprite without data: nothing.
    k->ListAnimations(list + 40);
    EXPECT_EQ(l->m_count, 4);
}

// ---------------------------------------------------------------------------
// Played games: the collision builtins and events see skeletons

namespace {

std::string Show(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }

// Calls place_meeting(x, y, o_target) from the instance and shows the
// answer.
std::string PlaceMeeting(int x, int y)
{
    return Show("push.i 1\nconv.i.v\npush.i " + std::to_string(y) + "\nconv.i.v\npush.i " + std::to_string(x) +
                "\nconv.i.v\ncall.i place_meeting, 3\n");
}

} // namespace

TEST(SkeletonCollisionInGames, CollisionEventsAndBuiltinsUseTheBoundingBoxes)
{
    StorageSandbox sandbox;
    gamedata::WriteSkeletonFiles(Boxer(5), sandbox.Bundle(), "boxer");
    gamedata::WriteSkeletonFiles(Boxer(20), sandbox.Bundle(), "ring");
    // o_boxer at (100, 100) spans 95..105; the ring object's instance at
    // (100, 100) spans 80..120 and wholly contains it (no edge crosses), the
    // other at (200, 100) spans 180..220.
    PlayDescribedGame("header major 2\nheader speed 30\nsprite spr_boxer skeleton from " + sandbox.Bundle() +
                      "/boxer precise size 10 10 origin 5 5\nsprite spr_ring skeleton from " + sandbox.Bundle() +
                      "/ring precise size 40 40 origin 20 20\n" + R"(object o_boxer sprite 0
event 4 1 hit
event 3 0 step
object o_ring sprite 1
room r0 speed 30
instance 0 100 100 id 100001
instance 1 100 100 id 100002
instance 1 200 100 id 100003
roomorder 0
code hit
)" + Show("push.s \"hit\"\nconv.s.v\n") + "exit.i\nend\ncode step\n" + PlaceMeeting(100, 100) + PlaceMeeting(180, 100) +
                      PlaceMeeting(80, 100) + PlaceMeeting(160, 100) + "exit.i\nend\n");
    FrameRate rate(30);
    ConsoleCapture console;
    Run_Frame();
    Run_Frame();
    // Until a skeleton is first posed its box is its sprite's; where those
    // meet, the skeletons are posed and their polygons decide: contained is
    // not touching, crossing edges is (at 180 the boxer's 175..185 crosses
    // the ring's left edge at 180).
    const std::vector<std::string>& lines = console.Lines();
    ASSERT_GE(lines.size(), 4u) << console.Text();
    const std::string last(console.Text().substr(console.Text().size() - 8));
    EXPECT_EQ(last, "0\n1\n1\n0\n") << console.Text();
    EXPECT_EQ(console.Text().find("hit"), std::string::npos) << console.Text();
    // Moved onto the other ring's edge, the collision event fires (after the
    // step).
    CInstance* boxer = Instance_FindById(100001);
    ASSERT_NE(boxer, nullptr);
    boxer->SetPosition(180, 100);
    ConsoleCapture moved;
    Run_Frame();
    EXPECT_EQ(moved.Text(), "0\n1\n1\n0\nhit\n");
}

// ---------------------------------------------------------------------------
// Bone values set during Animation Update

namespace {

// What a game's skeleton_bone_state_set does from other event 58: the
// calling instance's fist turned to 50 degrees through a map of "angle".
void SetFistAngle(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "angle", 50);
    CSkeletonInstance* state = self != nullptr ? self->GetSkeletonInstance() : nullptr;
    result = RValue_Real(state != nullptr && state->SetBoneState("fist", map) ? 1 : 0);
    DsMap_Free(map);
}

} // namespace

TEST(SkeletonBones, BoneStateSetDuringAnimationUpdateEntersThatPose)
{
    StorageSandbox sandbox;
    gamedata::WriteSkeletonFiles(Boxer(), sandbox.Bundle(), "boxer");
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(gamedata::BuildFromDescription("header major 2\nsprite spr_boxer skeleton from " + sandbox.Bundle() +
                                                   "/boxer\n" + R"(object o sprite 0
event 7 58 update
room r0 speed 30
instance 0 0 0 id 100001
roomorder 0
code update
call.i test_set_fist_angle, 0
popz.v
exit.i
end
)",
                                               &bytes, &error))
        << error;
    Runner_InitGlobals();
    Code_Function_FreeAll();
    Code_Function_Add("test_set_fist_angle", SetFistAngle, 0, false);
    ASSERT_TRUE(LoadGameBytes(bytes));
    Variable_InitGlobalDeclared();
    ASSERT_TRUE(PrepareGame());
    Run_Start();
    FrameRate rate(30);
    CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    CSkeletonInstance* state = instance->GetSkeletonInstance();
    ASSERT_NE(state, nullptr);
    // Without the instance no event runs: the setup angle of 15 degrees.
    state->Update(0, 0, 0, 1, 1, 0, nullptr);
    const SpineBone* fist = state->m_pSkeleton->bones[1];
    EXPECT_NEAR(std::fabs(std::atan2(fist->c, fist->a) * 57.295776), 15.0, 1e-3);
    // With it, the event's angle is in the world transform of the same pose.
    state->Update(1, 0, 0, 1, 1, 0, instance);
    EXPECT_FLOAT_EQ(fist->rotation, 50.0f);
    EXPECT_NEAR(std::fabs(std::atan2(fist->c, fist->a) * 57.295776), 50.0, 1e-3);
}

namespace {

// A builtin called by name with real arguments; its real result.
double CallBuiltin(const char* name, std::vector<double> values)
{
    int32_t id = -1;
    if (!Code_Function_Find(name, &id)) return -999;
    std::vector<RValue> args;
    for (double v : values) args.push_back(RValue_Real(v));
    RValue result = RValue_Real(-999);
    Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result.val;
}

} // namespace

TEST(SkeletonCollisionInGames, PointRectangleEllipseAndLineBuiltinsTestThePolygons)
{
    StorageSandbox sandbox;
    gamedata::WriteSkeletonFiles(Boxer(5), sandbox.Bundle(), "boxer");
    // One boxer turned by 45 degrees at (100, 100): its polygon is a diamond
    // reaching 7 along the axes, its box a square of 7 either way.
    PlayDescribedGame("header major 2\nheader speed 30\nsprite spr_boxer skeleton from " + sandbox.Bundle() +
                      "/boxer precise size 10 10 origin 5 5\nobject o_boxer sprite 0\nevent 7 58 update\n"
                      "room r0 speed 30\ninstance 0 100 100 id 100001\nroomorder 0\ncode update\n" +
                      Show("push.s \"update\"\nconv.s.v\n") + "exit.i\nend\n");
    FrameRate rate(30);
    CInstance* boxer = Instance_FindById(100001);
    ASSERT_NE(boxer, nullptr);
    // The collision code poses without an instance: no Animation Update.
    ConsoleCapture console;
    boxer->m_ImageAngle = 45;
    boxer->m_bBBoxDirty = true;
    // The first test poses nothing (the sprite's box answers); a pose by the
    // collision code gives the skeleton's box from then on.
    boxer->CollisionRectangle(0, 0, 200, 200, true);
    boxer->BringBoxUpToDate();
    EXPECT_EQ(boxer->m_BBoxLeft, 93);
    EXPECT_EQ(boxer->m_BBoxRight, 107);
    EXPECT_TRUE(boxer->m_bPrecise);
    struct Case {
        const char* name;
        std::vector<double> args;  // object, precise, not-me follow
        bool hit;
    };
    const Case cases[] = {
        {"collision_point", {100, 100}, true},
        {"collision_point", {105, 100}, true},
        {"collision_point", {104, 104}, false},  // inside the box, outside the turned square
        {"collision_rectangle", {104, 104, 110, 110}, false},
        {"collision_rectangle", {99, 99, 120, 120}, true},
        {"collision_rectangle", {0, 0, 200, 300}, false},  // contains it, the diagonal misses
        {"collision_line", {90, 100, 110, 100}, true},
        {"collision_line", {104, 104, 110, 110}, false},
        {"collision_ellipse", {95, 95, 105, 105}, true},
        {"collision_ellipse", {104, 104, 110, 110}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.args[0] << " " << c.args[1]);
        std::vector<double> args = c.args;
        args.insert(args.end(), {0, 1, 0});
        EXPECT_EQ(CallBuiltin(c.name, args), c.hit ? 100001.0 : -4.0);
        // Imprecise tests take the box (a line also the sprite's turned box,
        // which the last line misses).
        args[args.size() - 2] = 0;
        if (c.hit || std::string(c.name) != "collision_line") {
            EXPECT_EQ(CallBuiltin(c.name, args), 100001.0);
        }
    }
    EXPECT_EQ(CurrentSpriteInstance, nullptr);
    EXPECT_EQ(console.Text(), "");
}

} // namespace skeleton_collision_test
