// Skeleton sprites: the kit's readers and hooks, skeleton sprites read from
// the game data by the real loader and from files by sprite_add, and the
// posed states of instances (frames to time, events, skins, attachments,
// copies).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/objects/instance.h"
#include "runner/gamefile/run_state.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/timing.h"
#include "runner/graphics/texture_page.h"
#include "runner/graphics/textures.h"
#include "runner/objects/room_lists.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"
#include "runner/assets/sprite_runtime.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/played_game.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/skeleton_writer.h"

namespace skeleton_test {

namespace {

using gamedata::GameDataBuilder;
using gamedata::SkeletonInfo;

// A figure: a root with an arm; a body and a hand (regions), a cloth (a mesh
// on the arm) and a hit box; skins "default", "red" and "blue" (both of the
// last two hold "hat"); "walk" lasts 1 s with an event at 0.5 s, "idle"
// 0.2 s (6 frames at 30 frames a second).
gamedata::SkeletonAttachmentInfo Attach(const char* slot, const char* name, const char* type = "region")
{
    gamedata::SkeletonAttachmentInfo a;
    a.slot = slot;
    a.name = name;
    a.type = type;
    return a;
}

gamedata::SkeletonAnimationInfo Animation(const char* name)
{
    gamedata::SkeletonAnimationInfo a;
    a.name = name;
    return a;
}

SkeletonInfo Figure()
{
    SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"arm", "root", 5, 10, 0, 0, 1, 1}};
    s.slots = {{"body", "root", "body", {}}, {"hand", "arm", "hand", {}}, {"cloth", "arm", "cloth", {}},
               {"hit", "root", "hitbox", {}}};
    gamedata::SkeletonAttachmentInfo body = Attach("body", "body");
    body.width = 10, body.height = 20;
    gamedata::SkeletonAttachmentInfo hand = Attach("hand", "hand");
    gamedata::SkeletonAttachmentInfo cloth = Attach("cloth", "cloth", "mesh");
    cloth.vertices = {0, 0, 4, 0, 4, 4, 0, 4};
    cloth.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    cloth.triangles = {0, 1, 2, 2, 3, 0};
    gamedata::SkeletonAttachmentInfo hit = Attach("hit", "hitbox", "boundingbox");
    hit.vertices = {-5, -5, 5, -5, 5, 5, -5, 5};
    gamedata::SkeletonAttachmentInfo redHat = Attach("hand", "hat"), blueHat = Attach("hand", "hat");
    redHat.path = "hand", blueHat.path = "body";
    s.skins = {{"default", {body, hand, cloth, hit}}, {"red", {redHat}}, {"blue", {blueHat}}};
    s.events = {{"step", 7, 2.5f, std::string("left")}, {"bare", 0, 0, std::nullopt}};
    gamedata::SkeletonAnimationInfo walk = Animation("walk");
    walk.bones = {{"root", "rotate", {{0, 0}, {1, 90}}, {}}};
    walk.events = {{0.5f, "step", 3, std::nullopt, std::nullopt}};
    gamedata::SkeletonAnimationInfo idle = Animation("idle");
    idle.bones = {{"arm", "rotate", {{0, 0}, {0.2f, 45}}, {}}};
    idle.slots = {{"hand", "attachment", {{0.1f}}, {std::nullopt}}};
    s.animations = {walk, idle};
    s.pages = {{"figure.png", 16, 16, {{"body", 0, 0, 8, 8}, {"hand", 8, 0, 8, 8}, {"cloth", 0, 8, 8, 8}}}};
    std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
    s.image = GameDataBuilder::PngImage(16, 16, pixels);
    s.imageWidth = 64;
    s.imageHeight = 32;
    return s;
}

GameDataBuilder WithSkeleton(const SkeletonInfo& skeleton, int major = 2)
{
    GameDataBuilder b;
    b.Header().major = major;
    gamedata::SpriteInfo sprite;
    sprite.name = "spr_figure";
    sprite.extended = true;
    sprite.kind = 2;
    sprite.kindData = gamedata::SkeletonPayload(skeleton);
    b.AddSprite(sprite);
    return b;
}

// Pins the frame rate source for a test and puts it back after.
struct FrameRate {
    explicit FrameRate(double speed, int64_t length = 0) : saved(FrameClock)
    {
        FrameClock.speed = speed;
        FrameClock.frameLength = length;
    }
    ~FrameRate() { FrameClock = saved; }
    FrameClockState saved;
};

CSkeletonSprite* LoadedSkeleton(const SkeletonInfo& skeleton)
{
    if (!LoadGame(WithSkeleton(skeleton))) return nullptr;
    CSprite* sprite = Sprite_Data(0);
    return sprite != nullptr ? sprite->m_pSkeleton : nullptr;
}

float Track0Time(const CSkeletonInstance& state) { return state.m_pAnimationState->tracks[0]->time; }

} // namespace

// ---------------------------------------------------------------------------
// Loading and the kit's hooks

TEST(SkeletonSprite, LoadsFromTheGameDataWithTheStoredPageSize)
{
    SkeletonInfo s = Figure();
    s.pages.push_back({"second.png", 16, 16, {{"extra", 0, 0, 4, 4}}});
    ASSERT_TRUE(LoadGame(WithSkeleton(s)));
    const CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->m_Kind, SPRITE_KIND_SKELETON);
    EXPECT_EQ(sprite->m_NumFrames, 0x7FFFFFFF);
    const CSkeletonSprite* skeleton = sprite->m_pSkeleton;
    ASSERT_NE(skeleton, nullptr);
    ASSERT_NE(skeleton->m_pSkeletonData, nullptr);
    EXPECT_EQ(skeleton->m_pSkeletonData->animationsCount(), 2);
    EXPECT_EQ(skeleton->m_pSkeletonData->defaultSkin->name, "default");
    // Both pages take the one stored image, each with the stored size.
    int pages = 0;
    for (const SpineAtlasPage* page = skeleton->m_pAtlas->pages; page != nullptr; page = page->next, ++pages) {
        EXPECT_EQ(page->width, 64);
        EXPECT_EQ(page->height, 32);
        EXPECT_GE(page->texture, 0) << page->name;
    }
    EXPECT_EQ(pages, 2);
    EXPECT_NE(skeleton->m_pSkeletonData->skins[0]->entries[2].attachment, nullptr);
}

TEST(SkeletonSprite, FreeingTheSpriteFreesItsPageTextures)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    ASSERT_NE(skeleton, nullptr);
    const int32_t texture = skeleton->m_pAtlas->pages->texture;
    ASSERT_GE(texture, 0);
    ASSERT_NE(Texture_Get(texture), nullptr);
    Sprite_ClearTable();
    EXPECT_EQ(Texture_Get(texture), nullptr);
    EXPECT_FALSE(SkeletonAtlas_ReleaseTextures);
}

TEST(SkeletonSprite, UnreadableSkeletonTextKeepsNoDataAndReportsTheReason)
{
    struct Case {
        const char* json;
        const char* reason;
    };
    const Case cases[] = {
        {"{\"bones\":[{\"name\":\"root\"}", "Invalid skeleton JSON"},  // cut short
        {"{\"bones\":[]}", "The skeleton has no bones"},
        {"{\"bones\":[{\"name\":\"root\"}],\"slots\":[{\"name\":\"s\",\"bone\":\"nope\"}]}", "Slot bone not found: nope"},
        {"{\"bones\":[{\"name\":\"root\"}],\"slots\":[{\"name\":\"s\",\"bone\":\"root\"}],\"skins\":[{\"name\":"
         "\"default\",\"attachments\":[{\"slot\":\"s\",\"name\":\"m\",\"type\":\"mesh\",\"path\":\"body\","
         "\"vertices\":[0,0,1,1],\"uvs\":[0,0,1,1],\"triangles\":[0,1,2]}]}]}",
         "Mesh triangle index out of range: m"},
        {"{\"bones\":[{\"name\":\"root\"}],\"slots\":[{\"name\":\"s\",\"bone\":\"root\"}],\"skins\":[{\"name\":"
         "\"default\",\"attachments\":[{\"slot\":\"s\",\"name\":\"gone\"}]}]}",
         "Region not found: gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        SkeletonInfo s = Figure();
        s.jsonText = c.json;
        ConsoleCapture console;
        CSkeletonSprite* skeleton = LoadedSkeleton(s);
        ASSERT_NE(skeleton, nullptr);
        EXPECT_EQ(skeleton->m_pSkeletonData, nullptr);
        ASSERT_NE(skeleton->m_pJson->error, nullptr);
        EXPECT_EQ(std::string(skeleton->m_pJson->error).rfind(c.reason, 0), 0u) << skeleton->m_pJson->error;
        EXPECT_NE(console.Text().find(std::string("Spine Error:") + c.reason), std::string::npos) << console.Text();
        // Its states have no skeleton and every operation does nothing.
        CSkeletonInstance state(skeleton);
        EXPECT_EQ(state.m_pSkeleton, nullptr);
        state.Update(3, 1, 2, 1, 1, 0, nullptr);
        state.SetAnimation("walk");
        EXPECT_EQ(state.GetAnimationFrames(), 0);
    }
}

TEST(SkeletonSprite, ErrorMessagesAreCutTo255Characters)
{
    SkeletonInfo s = Figure();
    CSkeletonSprite* skeleton = LoadedSkeleton(s);
    ASSERT_NE(skeleton, nullptr);
    const std::string first(200, 'a'), second(100, 'b');
    ConsoleCapture console;
    SpineSkeletonJson_SetError(skeleton->m_pJson, nullptr, first.c_str(), second.c_str());
    const std::string expected = first + std::string(55, 'b');
    EXPECT_EQ(std::string(skeleton->m_pJson->error), expected);
    EXPECT_EQ(console.Text(), "Spine Error:" + expected + "\n");
}

TEST(SkeletonSprite, DamagedAtlasTextGivesNoAtlasAndNoData)
{
    for (const char* atlas : {"page figure.png 16\n", "region body 0 0 8 8\n", "page p 4 4\nregion r 0 0 -1 2\n",
                              "page p 4 4\nregion r 0 0 1 2 sideways\n", "frame\n"}) {
        SCOPED_TRACE(atlas);
        SkeletonInfo s = Figure();
        s.atlasText = atlas;
        ConsoleCapture console;
        CSkeletonSprite* skeleton = LoadedSkeleton(s);
        ASSERT_NE(skeleton, nullptr);
        EXPECT_EQ(skeleton->m_pAtlas, nullptr);
        EXPECT_EQ(skeleton->m_pSkeletonData, nullptr);
    }
}

// Numbers of the texts that no int holds: an atlas region at the largest
// position (its far edge summed in 64 bits) and event integers of 1e30 and
// -1e30, in the skeleton's event list and keyed in an animation, held at
// the int's bounds.
TEST(SkeletonSprite, NumbersBeyondAnIntAreHeldAtItsBounds)
{
    SkeletonInfo s = Figure();
    s.pages[0].regions[0] = {"body", 2147483647, 2147483647, 5, 5};
    s.jsonText = std::string("{\"bones\":[{\"name\":\"root\"}],\"slots\":[{\"name\":\"body\",\"bone\":\"root\",") +
                 "\"attachment\":\"body\"}],\"skins\":[{\"name\":\"default\",\"attachments\":[{\"slot\":\"body\"," +
                 "\"name\":\"body\"}]}],\"events\":[{\"name\":\"big\",\"int\":1e30},{\"name\":\"small\",\"int\":-1e30}]," +
                 "\"animations\":[{\"name\":\"a\",\"events\":[{\"time\":0.5,\"name\":\"small\",\"int\":1e30}," +
                 "{\"time\":0.7,\"name\":\"big\"}]}]}";
    const CSkeletonSprite* skeleton = LoadedSkeleton(s);
    ASSERT_NE(skeleton, nullptr);
    ASSERT_NE(skeleton->m_pSkeletonData, nullptr) << (skeleton->m_pJson->error ? skeleton->m_pJson->error : "");
    const SpineAtlasRegion* body = SpineAtlas_FindRegion(skeleton->m_pAtlas, "body");
    ASSERT_NE(body, nullptr);
    // Over the page's width as stored beside the image.
    EXPECT_FLOAT_EQ(body->u2, (2147483647.0f + 5.0f) / static_cast<float>(body->page->width));
    const SpineSkeletonData* data = skeleton->m_pSkeletonData;
    ASSERT_EQ(data->events.size(), 2u);
    EXPECT_EQ(data->events[0]->intValue, INT32_MAX);
    EXPECT_EQ(data->events[1]->intValue, INT32_MIN);
    const std::vector<SpineEvent>& keyed = data->animations[0]->events;
    ASSERT_EQ(keyed.size(), 2u);
    EXPECT_EQ(keyed[0].intValue, INT32_MAX);
    EXPECT_EQ(keyed[1].intValue, INT32_MAX) << "the event's own integer";
}

// Bones find their parents, and slots their bones, by name: a skeleton of
// 60,000 bones in a chain loads, each bone under the one before it, and is
// posed from the last bone's slot.
TEST(SkeletonSprite, AChainOf60000BonesLoadsWithEachParent)
{
    constexpr int kBones = 60000;
    std::string json = "{\"bones\":[{\"name\":\"b0\",\"x\":1}";
    for (int i = 1; i < kBones; ++i)
        json += ",{\"name\":\"b" + std::to_string(i) + "\",\"parent\":\"b" + std::to_string(i - 1) + "\",\"x\":1}";
    json += "],\"slots\":[{\"name\":\"tip\",\"bone\":\"b" + std::to_string(kBones - 1) + "\"}]}";
    SkeletonInfo s = Figure();
    s.jsonText = json;
    const CSkeletonSprite* skeleton = LoadedSkeleton(s);
    ASSERT_NE(skeleton, nullptr);
    const SpineSkeletonData* data = skeleton->m_pSkeletonData;
    ASSERT_NE(data, nullptr) << (skeleton->m_pJson->error ? skeleton->m_pJson->error : "");
    ASSERT_EQ(data->bones.size(), size_t{kBones});
    for (int i : {1, kBones / 2, kBones - 1}) {
        const SpineBoneData* bone = SpineSkeletonData_FindBone(data, ("b" + std::to_string(i)).c_str());
        ASSERT_NE(bone, nullptr) << i;
        EXPECT_EQ(bone->index, i);
        ASSERT_NE(bone->parent, nullptr);
        EXPECT_EQ(bone->parent->index, i - 1);
    }
    EXPECT_EQ(data->slots[0]->boneData->index, kBones - 1);
    CSkeletonInstance state(const_cast<CSkeletonSprite*>(skeleton));
    state.Update(0, 0, 0, 1, 1, 0, nullptr);
    ASSERT_NE(state.m_pSkeleton, nullptr);
    EXPECT_FLOAT_EQ(SpineSkeleton_FindBone(state.m_pSkeleton, "b59999")->worldX, float(kBones));
    EXPECT_EQ(SpineSkeleton_FindSlotIndex(state.m_pSkeleton, "tip"), 0);
}

// ---------------------------------------------------------------------------
// Frames, poses and the frame rate

TEST(SkeletonInstance, FramesAdvanceTheAnimationForwardsAndBackwards)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    FrameRate rate(30);
    ASSERT_NE(skeleton, nullptr);
    CSkeletonInstance state(skeleton);
    ASSERT_NE(state.m_pSkeleton, nullptr);
    EXPECT_EQ(state.GetAnimationFrames(), 30);
    EXPECT_STREQ(state.GetTrackAnimationName(0), "walk");
    // A new state is posed by its first update even with every input at its
    // resting value.
    state.Update(0, 0, 0, 1, 1, 0, nullptr);
    EXPECT_FALSE(state.m_PoseDirty);
    EXPECT_FLOAT_EQ(Track0Time(state), 0.0f);
    for (int f = 1; f < 30; ++f) {
        state.Update(f, 0, 0, 1, 1, 0, nullptr);
        EXPECT_NEAR(Track0Time(state), f / 30.0f, 1e-5f) << f;
    }
    // From the last frame to frame 0 is one frame forwards.
    state.Update(0, 0, 0, 1, 1, 0, nullptr);
    EXPECT_NEAR(Track0Time(state), 1.0f, 1e-5f);
    // 5 -> 2 runs three frames backwards.
    state.Update(5, 0, 0, 1, 1, 0, nullptr);
    const float at5 = Track0Time(state);
    state.Update(2, 0, 0, 1, 1, 0, nullptr);
    EXPECT_NEAR(Track0Time(state), at5 - 3 / 30.0f, 1e-5f);
    // The idle animation: 0.2 s at 30 frames a second.
    state.SetAnimation("idle");
    EXPECT_EQ(state.m_Frame, 0);
    EXPECT_EQ(state.GetAnimationFrames(), 6);
    EXPECT_EQ(state.GetAnimationFramesByName("walk"), 30);
}

TEST(SkeletonInstance, FrameRateFollowsTheClockOrTheRoom)
{
    ASSERT_TRUE(LoadGame(WithSkeleton(Figure())));
    struct Case {
        double speed;
        int64_t length;
        int32_t rate;
    };
    // A game speed past any int (game_set_speed takes any number) is held
    // at the largest.
    for (const Case& c : {Case{60, 0, 60}, Case{59.9, 0, 59}, Case{0, 20000, 50}, Case{0, 0, 30},
                          Case{1e30, 0, INT32_MAX}}) {
        FrameRate rate(c.speed, c.length);
        EXPECT_EQ(Skeleton_FrameRate(), c.rate) << c.speed << " " << c.length;
    }
    // Legacy data: the running room's speed, 30 without a room.
    ASSERT_TRUE(LoadGame(WithSkeleton(Figure(), 1)));
    EXPECT_EQ(Skeleton_FrameRate(), 30);
}

TEST(SkeletonInstance, PoseFollowsPositionScaleAndFlips)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    FrameRate rate(30);
    ASSERT_NE(skeleton, nullptr);
    CSkeletonInstance state(skeleton);
    state.Update(0, 100, 50, -2, 1, 0, nullptr);
    const SpineSkeleton* k = state.m_pSkeleton;
    EXPECT_TRUE(k->flipX);
    EXPECT_FALSE(k->flipY);
    EXPECT_FLOAT_EQ(k->root->scaleX, 2.0f);
    // The arm sits 10 to the right of the root, mirrored by the flip.
    const SpineBone* arm = k->bones[1];
    EXPECT_FLOAT_EQ(arm->worldX, 80.0f);
    EXPECT_FLOAT_EQ(arm->worldY, 50.0f);
    // The hit box polygon in room space, y down: corners (±10, ±5) around
    // the position.
    ASSERT_EQ(state.m_pBounds->count, 1);
    EXPECT_FLOAT_EQ(state.m_pBounds->minX, 90.0f);
    EXPECT_FLOAT_EQ(state.m_pBounds->maxX, 110.0f);
    EXPECT_FLOAT_EQ(state.m_pBounds->minY, 45.0f);
    EXPECT_FLOAT_EQ(state.m_pBounds->maxY, 55.0f);
    EXPECT_NE(SpineSkeletonBounds_ContainsPoint(state.m_pBounds, 100, 50), nullptr);
    EXPECT_EQ(SpineSkeletonBounds_ContainsPoint(state.m_pBounds, 120, 50), nullptr);
    EXPECT_NE(SpineSkeletonBounds_IntersectsSegment(state.m_pBounds, 80, 50, 120, 50), nullptr);
    EXPECT_EQ(SpineSkeletonBounds_IntersectsSegment(state.m_pBounds, 95, 50, 105, 50), nullptr);
    // y points down from the start, before anything was drawn: a bone above
    // its parent in setup (negative y) stays above on the screen.
    EXPECT_TRUE(Spine_YDown());
}

TEST(SkeletonInstance, RegionAndMeshWorldVertices)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    FrameRate rate(30);
    ASSERT_NE(skeleton, nullptr);
    CSkeletonInstance state(skeleton);
    state.Update(0, 0, 0, 1, 1, 0, nullptr);
    const SpineSlot* body = state.m_pSkeleton->slots[0];
    ASSERT_EQ(body->attachment->type, SPINE_ATTACHMENT_REGION);
    float corners[8];
    SpineRegionAttachment_ComputeWorldVertices(static_cast<const SpineRegionAttachment*>(body->attachment), body->bone,
                                               corners);
    // 10 x 20 centred on the root; y down flips the first corner to the top.
    EXPECT_FLOAT_EQ(corners[0], -5.0f);
    EXPECT_FLOAT_EQ(corners[1], 10.0f);
    EXPECT_FLOAT_EQ(corners[4], 5.0f);
    EXPECT_FLOAT_EQ(corners[5], -10.0f);
    const SpineSlot* cloth = state.m_pSkeleton->slots[2];
    ASSERT_EQ(cloth->attachment->type, SPINE_ATTACHMENT_MESH);
    const auto* mesh = static_cast<const SpineMeshAttachment*>(cloth->attachment);
    EXPECT_EQ(mesh->triangles.size(), 6u);
    std::vector<float> world(static_cast<size_t>(mesh->worldVerticesLength()));
    SpineMeshAttachment_ComputeWorldVertices(mesh, 0, mesh->worldVerticesLength(), cloth, world.data(), 0);
    EXPECT_FLOAT_EQ(world[2], 14.0f);  // (4, 0) on the arm at x 10
    // Mesh UVs lie in the cloth region (0, 8)-(8, 16) of the page.
    // The page has the stored size, 64 x 32.
    EXPECT_FLOAT_EQ(mesh->uvs[4], 8 / 64.0f);
    EXPECT_FLOAT_EQ(mesh->uvs[5], 16 / 32.0f);
}

// ---------------------------------------------------------------------------
// Skins and attachments

TEST(SkeletonInstance, AttachmentsComeFromTheCurrentSkinThenDataOrderThenRuntime)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    FrameRate rate(30);
    ASSERT_NE(skeleton, nullptr);
    CSkeletonInstance state(skeleton);
    const SpineSkeletonData* data = skeleton->m_pSkeletonData;
    SpineSlot* hand = state.m_pSkeleton->slots[1];
    const SpineAttachment* redHat = data->skins[1]->entries[0].attachment;
    const SpineAttachment* blueHat = data->skins[2]->entries[0].attachment;
    // Default skin current: "hat" is held by red and blue; red comes first.
    state.SetAttachment("hand", "hat", false);
    EXPECT_EQ(hand->attachment, redHat);
    state.SetSkin("blue");
    EXPECT_EQ(state.m_pSkeleton->skin->name, "blue");
    state.SetAttachment("hand", "hat", false);
    EXPECT_EQ(hand->attachment, blueHat);
    // A missing skin keeps the current one, but the slots go to setup.
    state.SetSkin("green");
    EXPECT_EQ(state.m_pSkeleton->skin->name, "blue");
    EXPECT_EQ(hand->attachment->name, "hand");
    // Names unknown everywhere leave the slot; null empties it.
    state.SetAttachment("hand", "nothing", false);
    EXPECT_EQ(hand->attachment->name, "hand");
    state.SetAttachment("nope", "hat", false);
    state.SetAttachment("hand", nullptr, false);
    EXPECT_EQ(hand->attachment, nullptr);
    // A run-time attachment is found after every skin.
    state.AddRuntimeAttachment("patch", "page", -1, 4, 4, 0, 0, 1, 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(state.FindAttachmentName("hand", "patch"), std::string("patch"));
    EXPECT_EQ(state.FindAttachmentName("hand", "absent"), nullptr);
    state.SetAttachment("hand", "patch", false);
    ASSERT_NE(hand->attachment, nullptr);
    EXPECT_EQ(hand->attachment, state.m_ppRuntimeAttachments[0]);
    // Run-time only: skins are not looked at.
    state.SetAttachment("hand", "hat", true);
    EXPECT_EQ(hand->attachment, state.m_ppRuntimeAttachments[0]);
}

TEST(SkeletonInstance, MissingAnimationNameWarnsAndGivesNoFrames)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    ASSERT_NE(skeleton, nullptr);
    CSkeletonInstance state(skeleton);
    ConsoleCapture console;
    EXPECT_EQ(state.GetAnimationFramesByName("run"), 0);
    EXPECT_EQ(console.Text(), "WARNING: Could not find animation \"run\"\n");
    state.SetAnimation("run");
    EXPECT_STREQ(state.GetTrackAnimationName(0), "walk");
    EXPECT_STREQ(state.GetTrackAnimationName(3), "");
}

TEST(SkeletonInstance, SpriteAttachmentsNeedPageEntriesAndOutliveTheState)
{
    GameDataBuilder b = WithSkeleton(Figure());
    b.AddTexture(GameDataBuilder::RawImage(4, 4, std::vector<uint8_t>(64, 0x80)));
    gamedata::TexturePageEntryInfo e;
    e.width = e.cropWidth = e.fullWidth = 2;
    e.height = e.cropHeight = e.fullHeight = 2;
    e.x = 2;
    b.AddTexturePageEntry(e);
    gamedata::SpriteInfo sprite;
    sprite.name = "spr_gem";
    sprite.width = sprite.height = 2;
    sprite.frames = {0};
    b.AddSprite(sprite);
    ASSERT_TRUE(LoadGame(b));
    Sprite_InitTextures();
    const CSprite* gem = Sprite_Data(1);
    ASSERT_NE(gem, nullptr);
    const int32_t texture = gem->m_ppEntries[0]->texture;
    {
        CSkeletonInstance state(Sprite_Data(0)->m_pSkeleton);
        state.CreateSpriteAttachment("gem", gem, 0, 1, 1, 1, 1, 0);
        ASSERT_EQ(state.m_RuntimeCount, 1);
        const SpineAtlasRegion* region = state.m_ppRuntimeAtlases[0]->regions;
        EXPECT_EQ(region->page->texture, texture);
        EXPECT_FLOAT_EQ(region->u, 0.5f);
        EXPECT_FLOAT_EQ(region->u2, 1.0f);
        EXPECT_EQ(region->page->name, "spr_gem");
    }
    // The state is gone; the sprite's texture stays.
    EXPECT_NE(Texture_Get(texture), nullptr);
    // A sprite without page entries of the game data cannot be attached.
    CSprite runtime;
    runtime.m_pName = "spr_runtime";
    CSkeletonInstance state(Sprite_Data(0)->m_pSkeleton);
    ConsoleCapture console;
    state.CreateSpriteAttachment("x", &runtime, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(console.Text(), "ERROR: Sprite 'spr_runtime' is not valid for use as an attachment\n");
    EXPECT_EQ(state.m_RuntimeCount, 0);
    runtime.m_pName = nullptr;
}

TEST(SkeletonInstance, CopyTakesTracksSkinAttachmentsAndMixes)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    FrameRate rate(30);
    ASSERT_NE(skeleton, nullptr);
    CSkeletonInstance source(skeleton);
    SpineSkeletonData* data = skeleton->m_pSkeletonData;
    source.SetAnimation("idle");
    SpineAnimationState_SetAnimation(source.m_pAnimationState, 1, data->animations[0], true);
    source.SetSkin("red");
    source.AddRuntimeAttachment("patch", "page", -1, 4, 4, 0, 0, 1, 1, 2, 3, 1, 1, 0);
    source.SetAttachment("body", "patch", true);
    SpineAnimationStateData_SetMix(source.m_pAnimationStateData, data->animations[0], data->animations[1], 0.25f);
    source.m_DrawBounds = true;
    for (int f = 0; f <= 4; ++f) source.Update(f, 7, 8, 1, 1, 30, nullptr);

    CSkeletonInstance copy;
    copy.CopyFrom(&source);
    ASSERT_NE(copy.m_pSkeleton, nullptr);
    EXPECT_STREQ(copy.GetTrackAnimationName(0), "idle");
    EXPECT_STREQ(copy.GetTrackAnimationName(1), "walk");
    EXPECT_EQ(copy.m_Frame, 4);
    EXPECT_NEAR(Track0Time(copy), Track0Time(source), 1e-5f);
    EXPECT_EQ(copy.m_pSkeleton->skin->name, "red");
    ASSERT_EQ(copy.m_RuntimeCount, 1);
    EXPECT_FLOAT_EQ(copy.m_ppRuntimeAttachments[0]->x, 2.0f);
    EXPECT_EQ(copy.m_pSkeleton->slots[0]->attachment, copy.m_ppRuntimeAttachments[0]);
    ASSERT_EQ(copy.m_pAnimationStateData->mixes.size(), 1u);
    EXPECT_FLOAT_EQ(copy.m_pAnimationStateData->mixes[0].duration, 0.25f);
    EXPECT_TRUE(copy.m_DrawBounds);
    EXPECT_FLOAT_EQ(copy.m_pSkeleton->x, 7.0f);
    EXPECT_FLOAT_EQ(copy.m_pSkeleton->root->rotation, 30.0f);
}

// ---------------------------------------------------------------------------
// Instances and events, in a played game

namespace {

std::string Show(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }
std::string Field(const char* key)
{
    return std::string("push.s \"") + key + "\"\nconv.s.v\npush.b.v self.event_data\ncall.i ds_map_find_value, 2\n";
}

// Writes the figure's files into the bundle and plays a game whose room
// holds two instances of its skeleton sprite; other events 58 and 59 show
// what they see (59 runs `event59` after the map's fields).
void PlayFigure(const StorageSandbox& sandbox, const std::string& event59 = "")
{
    gamedata::WriteSkeletonFiles(Figure(), sandbox.Bundle(), "figure");
    PlayDescribedGame("header major 2\nsprite spr_figure skeleton from " + sandbox.Bundle() + "/figure\n" +
                      R"(object o sprite 0
event 7 58 update
event 7 59 animation_event
room r0 speed 30
instance 0 10 10 id 100001
instance 0 50 10 id 100002
roomorder 0
code update
)" + Show("push.s \"update\"\nconv.s.v\n") +
                      "exit.i\nend\ncode animation_event\n" + Show(Field("name")) + Show(Field("track")) +
                      Show(Field("integer")) + Show(Field("float")) + Show(Field("string")) +
                      Show("push.b.v self.event_data\n") + event59 + "exit.i\nend\n");
}

CInstance* FirstFigure() { return Instance_FindById(100001); }

} // namespace

TEST(SkeletonEvents, KeyedEventReachesTheCurrentSpriteInstanceAsAMap)
{
    StorageSandbox sandbox;
    PlayFigure(sandbox);
    FrameRate rate(30);
    CInstance* instance = FirstFigure();
    ASSERT_NE(instance, nullptr);
    CSkeletonInstance* state = instance->GetSkeletonInstance();
    ASSERT_NE(state, nullptr);
    // Without a current sprite instance no map is made.
    {
        ConsoleCapture console;
        for (int f = 0; f <= 16; ++f) state->Update(f, 0, 0, 1, 1, 0, nullptr);
        EXPECT_EQ(console.Text(), "");
    }
    state->SetAnimation("walk");
    CurrentSpriteInstance = instance;
    ConsoleCapture console;
    for (int f = 0; f <= 16; ++f) state->Update(f, 0, 0, 1, 1, 0, nullptr);
    CurrentSpriteInstance = nullptr;
    const auto& lines = console.Lines();
    ASSERT_EQ(lines.size(), 6u) << console.Text();
    EXPECT_EQ(lines[0], "step\n");
    EXPECT_EQ(lines[1], "0\n");
    EXPECT_EQ(lines[2], "3\n");
    EXPECT_EQ(lines[3], "2.50\n");
    EXPECT_EQ(lines[4], "left\n");
    const int32_t map = std::stoi(lines[5]);
    // The map is gone after the event; event_data reads -1 again.
    EXPECT_EQ(DsMap_Get(map), nullptr);
    EXPECT_EQ(g_DsTables.eventData, -1);
}

TEST(SkeletonEvents, MapDeletedByTheGameIsNotDeletedAgain)
{
    StorageSandbox sandbox;
    // The event destroys its map, then makes a new one, which takes the
    // slot that was freed: the runner must leave the game's map alone.
    PlayFigure(sandbox, "push.b.v self.event_data\ncall.i ds_map_destroy, 1\npopz.v\n"
                        "call.i ds_map_create, 0\npopz.v\n");
    FrameRate rate(30);
    CInstance* instance = FirstFigure();
    CSkeletonInstance* state = instance->GetSkeletonInstance();
    ASSERT_NE(state, nullptr);
    CurrentSpriteInstance = instance;
    ConsoleCapture console;
    for (int f = 0; f <= 16; ++f) state->Update(f, 0, 0, 1, 1, 0, nullptr);
    CurrentSpriteInstance = nullptr;
    ASSERT_EQ(console.Lines().size(), 6u) << console.Text();
    const int32_t map = std::stoi(console.Lines()[5]);
    EXPECT_NE(DsMap_Get(map), nullptr);
    EXPECT_EQ(g_DsTables.eventData, -1);
}

TEST(SkeletonEvents, AnimationUpdateRunsOnEveryPoseButPosesOnce)
{
    StorageSandbox sandbox;
    PlayFigure(sandbox);
    FrameRate rate(30);
    CInstance* instance = FirstFigure();
    CSkeletonInstance* state = instance->GetSkeletonInstance();
    ASSERT_NE(state, nullptr);
    ConsoleCapture console;
    state->Update(3, 10, 10, 1, 1, 0, instance);
    const float time = Track0Time(*state);
    state->Update(3, 10, 10, 1, 1, 0, instance);
    EXPECT_FLOAT_EQ(Track0Time(*state), time);
    EXPECT_EQ(console.Text(), "update\nupdate\n");
    // Without an instance and unchanged inputs nothing happens at all.
    state->Update(3, 10, 10, 1, 1, 0, nullptr);
    EXPECT_EQ(console.Lines().size(), 2u);
}

TEST(SkeletonInstances, StatesAreMadeCopiedAndFreedWithTheirInstances)
{
    StorageSandbox sandbox;
    PlayFigure(sandbox);
    FrameRate rate(30);
    CInstance* instance = FirstFigure();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_pSkeleton, nullptr);
    // image_number is the current animation's frame count; asking makes the
    // state.
    EXPECT_EQ(instance->GetImageNumber(), 30);
    ASSERT_NE(instance->m_pSkeleton, nullptr);
    instance->m_pSkeleton->SetAnimation("idle");
    instance->m_pSkeleton->Update(2, 10, 10, 1, 1, 0, nullptr);
    EXPECT_EQ(instance->GetImageNumber(), 6);
    // instance_copy gives the copy a state of its own equal to its source's.
    int32_t copyId = -1;
    for (int32_t i = 0; i < Builtin_Count; ++i)
        if (std::string(Builtin_Table[i].Name()) == "instance_copy") copyId = i;
    RValue args[1] = {RValue_Real(0)};
    RValue result = RValue_Real(-1);
    ASSERT_TRUE(Builtin_Call(copyId, result, instance, instance, 1, args));
    CInstance* other = Instance_FindById(static_cast<int32_t>(result.val));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->m_pSkeleton, nullptr);
    EXPECT_NE(other->m_pSkeleton, instance->m_pSkeleton);
    EXPECT_STREQ(other->m_pSkeleton->GetTrackAnimationName(0), "idle");
    EXPECT_EQ(other->m_pSkeleton->m_Frame, 2);
    // A new sprite drops the state; the next use makes one for it.
    instance->SetSpriteIndex(0);
    EXPECT_EQ(instance->m_pSkeleton, nullptr);
    EXPECT_EQ(instance->GetImageNumber(), 30);
    instance->SetSpriteIndex(-1);
    EXPECT_EQ(instance->GetSkeletonInstance(), nullptr);
    EXPECT_EQ(instance->GetImageNumber(), 0);
}

TEST(SkeletonSprite, JsonFilesLoadThroughSpriteAdd)
{
    StorageSandbox sandbox;
    gamedata::WriteSkeletonFiles(Figure(), sandbox.Bundle(), "hero");
    StorageSandbox::Write(sandbox.Bundle() + "/plain.json", "{\"not\":\"a skeleton\"}");
    ASSERT_TRUE(LoadGame(WithSkeleton(Figure())));
    {
        ConsoleCapture console;
        const int32_t index = Sprite_Add("hero.json", 1, false, true, false, true, 3, 4);
        ASSERT_GE(index, 0);
        const CSprite* sprite = Sprite_Data(index);
        EXPECT_EQ(sprite->m_Kind, SPRITE_KIND_SKELETON);
        EXPECT_EQ(sprite->m_NumFrames, 0x7FFFFFFF);
        EXPECT_EQ(console.Text(),
                  "First region name: body, x: 0, y: 0\nFirst page name: figure.png, size: 16, 16\n"
                  "Default skin name: default\n");
        // Pages of files are read from the page's own file.
        EXPECT_GE(sprite->m_pSkeleton->m_pAtlas->pages->texture, 0);
    }
    {
        // A JSON file without a skeleton: the reader's error, then the file
        // is tried as an image (which it is not).
        StorageSandbox::Write(sandbox.Bundle() + "/plain.atlas", "page figure.png 16 16\n");
        ConsoleCapture console;
        EXPECT_LT(Sprite_Add("plain.json", 1, false, true, false, true, 0, 0), 0);
        EXPECT_NE(console.Text().find("Error: The skeleton has no bones\n"), std::string::npos) << console.Text();
    }
}

TEST(SkeletonInstance, TrackFramesWrapIntoTheAnimationAndMarkThePose)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    ASSERT_NE(skeleton, nullptr);
    FrameRate rate(30);
    CSkeletonInstance state(skeleton);
    state.Update(0, 0, 0, 1, 1, 0, nullptr);
    struct Case {
        float set, get;
    };
    for (const Case& c : {Case{12, 12}, Case{45, 15}, Case{-3, 27}, Case{30, 0}}) {
        state.SetTrackFrame(0, c.set);
        EXPECT_TRUE(state.m_PoseDirty) << c.set;
        EXPECT_NEAR(state.GetTrackFrame(0), c.get, 1e-3f) << c.set;
        state.Update(0, 0, 0, 1, 1, 0, nullptr);
        EXPECT_FALSE(state.m_PoseDirty);
    }
    // Tracks out of range or empty read 0 and take nothing.
    for (int32_t track : {-1, 1, 7}) {
        state.SetTrackFrame(track, 5);
        EXPECT_EQ(state.GetTrackFrame(track), 0.0f) << track;
    }
}

TEST(SkeletonInstance, MixesBlendTheOutgoingAnimationIn)
{
    CSkeletonSprite* skeleton = LoadedSkeleton(Figure());
    ASSERT_NE(skeleton, nullptr);
    FrameRate rate(30);
    CSkeletonInstance state(skeleton);
    SpineSkeletonData* data = skeleton->m_pSkeletonData;
    // walk turns the root to 45 degrees at 0.5 s; idle turns the arm.
    SpineAnimationStateData_SetMix(state.m_pAnimationStateData, data->animations[0], data->animations[1], 0.2f);
    SpineAnimationState_Update(state.m_pAnimationState, 0.5f);
    SpineAnimationState_Apply(state.m_pAnimationState, state.m_pSkeleton);
    EXPECT_FLOAT_EQ(state.m_pSkeleton->root->rotation, 45.0f);
    state.SetAnimation("idle");
    SpineAnimationState_Update(state.m_pAnimationState, 0.1f);
    SpineSkeleton_SetBonesToSetupPose(state.m_pSkeleton);
    SpineAnimationState_Apply(state.m_pAnimationState, state.m_pSkeleton);
    // Halfway through the mix: walk still poses the root (54 degrees at
    // 0.6 s); idle's arm (22.5 degrees at 0.1 s) weighs in by half.
    EXPECT_NEAR(state.m_pSkeleton->root->rotation, 54.0f, 1e-3f);
    EXPECT_NEAR(state.m_pSkeleton->bones[1]->rotation, 11.25f, 1e-3f);
    SpineAnimationState_Update(state.m_pAnimationState, 0.1f);
    EXPECT_EQ(state.m_pAnimationState->tracks[0]->previous, nullptr);
}

TEST(SkeletonEvents, AnimationUpdateNeedsARunningGameOrPersistence)
{
    StorageSandbox sandbox;
    PlayFigure(sandbox);
    FrameRate rate(30);
    CInstance* instance = FirstFigure();
    CSkeletonInstance* state = instance->GetSkeletonInstance();
    ASSERT_NE(state, nullptr);
    struct Case {
        int32_t code;
        bool persistent, roomPersistent, runs;
    };
    const int32_t saved = GameStateCode;
    for (const Case& c : {Case{GAME_STATE_RUNNING, false, false, true}, Case{GAME_STATE_END, false, false, false},
                          Case{GAME_STATE_END, true, false, true}, Case{GAME_STATE_RESTART, false, true, true}}) {
        GameStateCode = c.code;
        instance->m_bPersistent = c.persistent;
        Run_RoomPersistent = c.roomPersistent;
        ConsoleCapture console;
        state->Update(1, 10, 10, 1, 1, 0, instance);
        EXPECT_EQ(console.Text() == "update\n", c.runs) << c.code << " " << console.Text();
    }
    GameStateCode = saved;
    instance->m_bPersistent = false;
    Run_RoomPersistent = false;
}

} // namespace skeleton_test
