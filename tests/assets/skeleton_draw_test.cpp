// Skeleton drawing, read from the vertex batch: regions and meshes of
// skeletons loaded through the real loader, their colours, the drawing
// operations that pose temporary states by frame, time or another state,
// the outlined bounds, and skeleton sprites without skeleton data.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/foundation/timing.h"
#include "runner/graphics/d3d/d3d_batch.h"
#include "runner/graphics/d3d/d3d_display.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/textures.h"
#include "runner/objects/room_lists.h"
#include "runner/assets/skeleton_sprite.h"
#include "runner/assets/sprite.h"
#include "tests/support/batch_vertices.h"
#include "tests/support/console_capture.h"
#include "tests/support/game_file.h"
#include "tests/support/played_game.h"
#include "tests/support/storage_sandbox.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/skeleton_writer.h"

namespace skeleton_draw_test {

namespace {

using gamedata::GameDataBuilder;
using gamedata::SkeletonInfo;

gamedata::SkeletonAttachmentInfo Attach(const char* slot, const char* name, const char* type = "region")
{
    gamedata::SkeletonAttachmentInfo a;
    a.slot = slot;
    a.name = name;
    a.type = type;
    return a;
}

// A doll: a root with an arm 10 to the right; slots in draw order: a body
// (a 10 x 20 region on the root, tinted half green), a cloth (a mesh of four
// vertices on the arm whose triangles repeat to `meshIndices` indices), a
// hit box (a 10 x 10 bounding box on the root) and a spare slot for
// run-time attachments. "wave" turns the arm from 0 to 90 degrees in 1 s
// (30 frames at 30 a second); "rest" lasts 0.5 s.
SkeletonInfo Doll(int meshIndices = 6)
{
    SkeletonInfo s;
    s.bones = {{"root", "", 0, 0, 0, 0, 1, 1}, {"arm", "root", 5, 10, 0, 0, 1, 1}};
    s.slots = {{"body", "root", "body", {1, 0.5f, 1, 1}}, {"cloth", "arm", "cloth", {}}, {"hit", "root", "hitbox", {}},
               {"spare", "root", "", {}}};
    gamedata::SkeletonAttachmentInfo body = Attach("body", "body");
    body.width = 10, body.height = 20;
    gamedata::SkeletonAttachmentInfo cloth = Attach("cloth", "cloth", "mesh");
    cloth.vertices = {0, 0, 4, 0, 4, 4, 0, 4};
    cloth.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    const int32_t quad[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < meshIndices; ++i) cloth.triangles.push_back(quad[i % 6]);
    gamedata::SkeletonAttachmentInfo hit = Attach("hit", "hitbox", "boundingbox");
    hit.vertices = {-5, -5, 5, -5, 5, 5, -5, 5};
    gamedata::SkeletonAttachmentInfo other = Attach("body", "other");
    other.width = 4, other.height = 4;
    s.skins = {{"default", {body, cloth, hit}}, {"alt", {other}}};
    gamedata::SkeletonAnimationInfo wave;
    wave.name = "wave";
    wave.bones = {{"arm", "rotate", {{0, 0}, {1, 90}}, {}}};
    gamedata::SkeletonAnimationInfo rest;
    rest.name = "rest";
    rest.bones = {{"arm", "rotate", {{0, 0}, {0.5f, 0}}, {}}};
    s.animations = {wave, rest};
    s.pages = {{"doll.png", 16, 16, {{"body", 0, 0, 8, 8}, {"cloth", 8, 0, 8, 8}, {"other", 0, 8, 8, 8}}}};
    s.image = GameDataBuilder::PngImage(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0xFF));
    s.imageWidth = s.imageHeight = 16;
    return s;
}

GameDataBuilder WithSkeleton(const SkeletonInfo& skeleton)
{
    GameDataBuilder b;
    b.Header().major = 2;
    gamedata::SpriteInfo sprite;
    sprite.name = "spr_doll";
    sprite.extended = true;
    sprite.kind = SPRITE_KIND_SKELETON;
    sprite.kindData = gamedata::SkeletonPayload(skeleton);
    b.AddSprite(sprite);
    return b;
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

CSprite* LoadDoll(const SkeletonInfo& skeleton = Doll())
{
    if (!LoadGame(WithSkeleton(skeleton))) return nullptr;
    CSprite* sprite = Sprite_Data(0);
    return sprite != nullptr && sprite->m_pSkeleton != nullptr ? sprite : nullptr;
}

// The line-list vertices waiting in the batch (the 16-byte format).
struct LineVertex {
    float x, y, z;
    uint32_t colour;
};
std::vector<LineVertex> PendingLines()
{
    std::vector<LineVertex> out;
    if (g_D3DBatch.kind != kPrimLineList || g_D3DBatch.stride != 16) return out;
    out.resize(static_cast<size_t>(g_D3DBatch.count));
    std::memcpy(out.data(), g_D3DBatch.memory.data(), out.size() * sizeof(LineVertex));
    return out;
}

bool SameVertices(const std::vector<BatchVertex>& a, const std::vector<BatchVertex>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BatchVertex)) == 0;
}

} // namespace

TEST(SkeletonDraw, RegionsAndMeshesGoToTheBatchAsTriangleLists)
{
    CSprite* sprite = LoadDoll(Doll(300));
    ASSERT_NE(sprite, nullptr);
    FrameRate rate(30);
    CSkeletonSprite* doll = sprite->m_pSkeleton;
    ClearPendingBatch();
    const int32_t before = g_D3DDisplay.vertexAllocations;
    g_GraphicsDraw.Graphics_Depth = 7;
    // The sprite draw without an instance: a temporary state.
    sprite->Draw(0, 100, 50, 1, 1, 0, 0xFFFFFF, 1);
    g_GraphicsDraw.Graphics_Depth = 0;
    // One request for the region's quad and one for the 300 mesh indices;
    // the bounding box and the empty slot draw nothing.
    EXPECT_EQ(g_D3DDisplay.vertexAllocations - before, 2);
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 306u);
    EXPECT_EQ(g_D3DBatch.kind, kPrimTriangleList);
    EXPECT_EQ(g_D3DBatch.texture, Texture_Get(doll->m_pAtlas->pages->texture));
    // The region: corners 2, 3, 4, 4, 1, 2 of the body (10 x 20 about the
    // root), y down; slot colour (1, 0.5, 1) gives green 127.
    CSkeletonInstance state(doll);
    state.Update(0, 100, 50, 1, 1, 0, nullptr);
    const SpineSlot* body = state.m_pSkeleton->slots[0];
    const auto* region = static_cast<const SpineRegionAttachment*>(body->attachment);
    float corners[8];
    SpineRegionAttachment_ComputeWorldVertices(region, body->bone, corners);
    const int order[6] = {1, 2, 3, 3, 0, 1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, corners[2 * order[i]]);
        EXPECT_FLOAT_EQ(v[i].y, corners[2 * order[i] + 1]);
        EXPECT_FLOAT_EQ(v[i].u, region->uvs[2 * order[i]]);
        EXPECT_FLOAT_EQ(v[i].v, region->uvs[2 * order[i] + 1]);
        EXPECT_FLOAT_EQ(v[i].z, 7.0f);
        EXPECT_EQ(v[i].colour, 0xFFFF7FFFu);
    }
    // The mesh on the arm at (110, 50): triangle index k picks its vertex.
    const float mx[4] = {110, 114, 114, 110}, my[4] = {50, 50, 46, 46};  // y down
    const int quad[6] = {0, 1, 2, 2, 3, 0};
    for (size_t k = 0; k < 300; ++k) {
        const BatchVertex& m = v[6 + k];
        ASSERT_FLOAT_EQ(m.x, mx[quad[k % 6]]) << k;
        ASSERT_FLOAT_EQ(m.y, my[quad[k % 6]]) << k;
        ASSERT_EQ(m.colour, 0xFFFFFFFFu) << k;
    }
    // The mesh's UVs lie in its region (8, 0)-(16, 8) of the page.
    EXPECT_FLOAT_EQ(v[6 + 2].u, 1.0f);
    EXPECT_FLOAT_EQ(v[6 + 2].v, 0.5f);
    ClearPendingBatch();
}

TEST(SkeletonDraw, LargeMeshesAreRequestedInRunsOfWholeTriangles)
{
    // 30,000 indices: as one request they would overrun the batch's memory.
    CSprite* sprite = LoadDoll(Doll(30000));
    ASSERT_NE(sprite, nullptr);
    ClearPendingBatch();
    CSkeletonInstance state(sprite->m_pSkeleton);
    state.Update(0, 0, 0, 1, 1, 0, nullptr);
    state.SetAttachment("body", nullptr, false);
    const int32_t before = g_D3DDisplay.vertexAllocations;
    Skeleton_Draw(state.m_pSkeleton, 0xFFFFFF, 1);
    EXPECT_EQ(g_D3DDisplay.vertexAllocations - before, 2);
    // The first run of 16,383 vertices was flushed; the rest waits.
    EXPECT_EQ(g_D3DBatch.count, 30000 - 16383);
    ClearPendingBatch();
}

TEST(SkeletonDraw, ColourWordsMultiplySkeletonSlotAndDrawColours)
{
    CSprite* sprite = LoadDoll();
    ASSERT_NE(sprite, nullptr);
    CSkeletonInstance state(sprite->m_pSkeleton);
    state.Update(0, 0, 0, 1, 1, 0, nullptr);
    state.m_pSkeleton->r = 0.5f;
    struct Case {
        uint32_t colour;
        float alpha;
        uint32_t body, cloth;  // the body slot is (1, 0.5, 1, 1)
    };
    const Case cases[] = {
        {0xFFFFFF, 1, 0xFFFF7F7Fu, 0xFFFFFF7Fu},
        {0x00FFFF, 0.5f, 0x7F007F7Fu, 0x7F00FF7Fu},
        // Products outside 0 to 1 are clamped.
        {0xFFFFFF, 3, 0xFFFF7F7Fu, 0xFFFFFF7Fu},
        {0xFFFFFF, -1, 0x00FF7F7Fu, 0x00FFFF7Fu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        ClearPendingBatch();
        Skeleton_Draw(state.m_pSkeleton, c.colour, c.alpha);
        const std::vector<BatchVertex> v = PendingVertices();
        ASSERT_EQ(v.size(), 12u);
        EXPECT_EQ(v[0].colour, c.body);
        EXPECT_EQ(v[6].colour, c.cloth);
    }
    ClearPendingBatch();
}

TEST(SkeletonDraw, DrawSkeletonKeepsTheAnimationAndSkinOnTheCallingInstance)
{
    CSprite* sprite = LoadDoll();
    ASSERT_NE(sprite, nullptr);
    FrameRate rate(30);
    CSkeletonSprite* doll = sprite->m_pSkeleton;
    CInstance instance(0, 0, 100001, -1, false);
    instance.m_SpriteIndex = 0;
    CSkeletonInstance* own = instance.GetSkeletonInstance();
    ASSERT_NE(own, nullptr);
    ClearPendingBatch();
    doll->Draw("rest", "alt", 3, 10, 20, 1, 1, 0, 0xFFFFFF, 1, &instance);
    EXPECT_EQ(instance.m_pSkeleton, own);
    EXPECT_STREQ(own->GetTrackAnimationName(0), "rest");
    EXPECT_EQ(own->m_pSkeleton->skin->name, "alt");
    EXPECT_EQ(own->m_Frame, 3);
    // The same names again change nothing: the frame goes on.
    doll->Draw("rest", "alt", 4, 10, 20, 1, 1, 0, 0xFFFFFF, 1, &instance);
    EXPECT_EQ(own->m_Frame, 4);
    // No names: the first animation and the default skin.
    doll->Draw(nullptr, nullptr, 0, 10, 20, 1, 1, 0, 0xFFFFFF, 1, &instance);
    EXPECT_STREQ(own->GetTrackAnimationName(0), "wave");
    EXPECT_EQ(own->m_pSkeleton->skin->name, "default");
    // An instance without a skeleton sprite draws a temporary state.
    CInstance plain(0, 0, 100002, -1, false);
    ClearPendingBatch();
    doll->Draw("rest", nullptr, 0, 10, 20, 1, 1, 0, 0xFFFFFF, 1, &plain);
    EXPECT_EQ(plain.m_pSkeleton, nullptr);
    EXPECT_EQ(PendingVertices().size(), 12u);
    ClearPendingBatch();
}

TEST(SkeletonDraw, DrawTimeMapsTimeToFramesAndWrapsAtTheDuration)
{
    CSprite* sprite = LoadDoll();
    ASSERT_NE(sprite, nullptr);
    FrameRate rate(30);
    CSkeletonSprite* doll = sprite->m_pSkeleton;
    auto drawn = [](auto draw) {
        ClearPendingBatch();
        draw();
        return PendingVertices();
    };
    const auto atFrame = [&](int32_t f) {
        return drawn([&] { doll->Draw("wave", nullptr, f, 40, 40, 1, 1, 0, 0xFFFFFF, 1, nullptr); });
    };
    const auto atTime = [&](float t) {
        return drawn([&] { doll->DrawTime("wave", nullptr, t, 40, 40, 1, 1, 0, 0xFFFFFF, 1); });
    };
    EXPECT_TRUE(SameVertices(atTime(0.5f), atFrame(15)));
    EXPECT_FALSE(SameVertices(atFrame(15), atFrame(0)));
    // A time equal to the duration is frame 30 of 30: frame 0 again.
    EXPECT_TRUE(SameVertices(atTime(1.0f), atFrame(0)));
    // Skeleton data without animations draws frame 0.
    SkeletonInfo still = Doll();
    still.animations.clear();
    CSprite* stillSprite = LoadDoll(still);
    ASSERT_NE(stillSprite, nullptr);
    const std::vector<BatchVertex> v =
        drawn([&] { stillSprite->m_pSkeleton->DrawTime(nullptr, nullptr, 2.0f, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
    EXPECT_EQ(v.size(), 12u);
    ClearPendingBatch();
}

TEST(SkeletonDraw, DrawInstanceCarriesRuntimeAttachmentsAndEmptiedSlots)
{
    CSprite* sprite = LoadDoll();
    ASSERT_NE(sprite, nullptr);
    FrameRate rate(30);
    CSkeletonSprite* doll = sprite->m_pSkeleton;
    CSkeletonInstance source(doll);
    source.Update(0, 0, 0, 1, 1, 0, nullptr);
    source.AddRuntimeAttachment("patch", "doll.png", doll->m_pAtlas->pages->texture, 2, 2, 0, 0, 0.5f, 0.5f, 0, 0, 1,
                                1, 0);
    source.SetAttachment("spare", "patch", true);
    source.SetAttachment("cloth", nullptr, false);
    ClearPendingBatch();
    doll->DrawInstance(&source, "rest", nullptr, 2.9f, 30, 30, 1, 1, 0, 0xFFFFFF, 1);
    // Body and the patch, no cloth.
    const std::vector<BatchVertex> v = PendingVertices();
    ASSERT_EQ(v.size(), 12u);
    for (size_t i = 6; i < 12; ++i) EXPECT_FLOAT_EQ(std::fabs(v[i].x - 30.0f), 1.0f) << i;  // 2 x 2 about (30, 30)
    // The source is left as it was.
    EXPECT_STREQ(source.GetTrackAnimationName(0), "wave");
    // A source without a skeleton draws nothing.
    ClearPendingBatch();
    CSkeletonInstance empty;
    doll->DrawInstance(&empty, nullptr, nullptr, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(PendingVertices().empty());
    ClearPendingBatch();
}

TEST(SkeletonDraw, DrawCollisionOutlinesTheBoxAndEveryPolygonInTheDrawColour)
{
    CSprite* sprite = LoadDoll();
    ASSERT_NE(sprite, nullptr);
    const uint32_t saved = g_GraphicsDraw.Graphics_DrawColour;
    g_GraphicsDraw.Graphics_DrawColour = 0xFF00FF00u;
    ClearPendingBatch();
    sprite->m_pSkeleton->DrawCollision(nullptr, 0, 50, 60, 2, 1, 0);
    g_GraphicsDraw.Graphics_DrawColour = saved;
    // Four sides of the box, then the four edges of the 20 x 10 hit box.
    const std::vector<LineVertex> lines = PendingLines();
    ASSERT_EQ(lines.size(), 16u);
    for (const LineVertex& l : lines) EXPECT_EQ(l.colour, 0xFF00FF00u);
    // Lines are drawn a pixel in from their ends: (minX, minY) is (40, 55).
    EXPECT_FLOAT_EQ(lines[0].x, 41.0f);
    EXPECT_FLOAT_EQ(lines[0].y, 56.0f);
    EXPECT_FLOAT_EQ(lines[1].y, 66.0f);
    EXPECT_FLOAT_EQ(lines[3].x, 61.0f);
    // The polygon's last edge closes it.
    EXPECT_FLOAT_EQ(lines[15].x, lines[8].x);
    EXPECT_FLOAT_EQ(lines[15].y, lines[8].y);
    ClearPendingBatch();
}

TEST(SkeletonDraw, SpriteWithoutSkeletonDataDrawsNothing)
{
    SkeletonInfo broken = Doll();
    broken.jsonText = "{\"bones\":[]}";
    ConsoleCapture console;
    ASSERT_TRUE(LoadGame(WithSkeleton(broken)));
    CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite->m_pSkeleton, nullptr);
    ASSERT_EQ(sprite->m_pSkeleton->m_pSkeletonData, nullptr);
    CSkeletonSprite* k = sprite->m_pSkeleton;
    CInstance instance(0, 0, 100001, -1, false);
    instance.m_SpriteIndex = 0;
    ClearPendingBatch();
    sprite->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    sprite->DrawSimple(0, 0, 0);
    CurrentSpriteInstance = &instance;
    sprite->DrawSimple(0, 0, 0);
    CurrentSpriteInstance = nullptr;
    k->Draw(nullptr, nullptr, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1, &instance);
    k->DrawTime("wave", nullptr, 1, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    k->DrawCollision(nullptr, 0, 0, 0, 1, 1, 0);
    CSkeletonInstance state(k);
    k->DrawInstance(&state, nullptr, nullptr, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_D3DBatch.kind, -1);
}

// ---------------------------------------------------------------------------
// Instances drawn as the room draws them

namespace {

std::string Show(const std::string& push) { return push + "call.i show_debug_message, 1\npopz.v\n"; }

void PlayDoll(const StorageSandbox& sandbox)
{
    gamedata::WriteSkeletonFiles(Doll(), sandbox.Bundle(), "doll");
    PlayDescribedGame("header major 2\nheader speed 30\nsprite spr_doll skeleton from " + sandbox.Bundle() +
                      "/doll\n" + R"(object o sprite 0
event 7 58 update
room r0 speed 30
instance 0 10 10 id 100001
roomorder 0
code update
)" + Show("push.s \"update\"\nconv.s.v\n") +
                      "exit.i\nend\n");
}

} // namespace

TEST(SkeletonDraw, AnInstanceDrawsItsOwnStateAtItsImageIndex)
{
    StorageSandbox sandbox;
    PlayDoll(sandbox);
    FrameRate rate(30);
    CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    CSprite* sprite = Sprite_Data(instance->m_SpriteIndex);
    ASSERT_NE(sprite, nullptr);
    ConsoleCapture console;
    // As the room draws an instance: the current sprite instance is set
    // around its sprite draw.
    for (int32_t f = 0; f < 4; ++f) {
        ClearPendingBatch();
        CurrentSpriteInstance = instance;
        sprite->DrawSimple(f, instance->m_X, instance->m_Y);
        CurrentSpriteInstance = nullptr;
        ASSERT_NE(instance->m_pSkeleton, nullptr);
        EXPECT_EQ(instance->m_pSkeleton->m_Frame, f);
        EXPECT_NEAR(instance->m_pSkeleton->m_pAnimationState->tracks[0]->time, f / 30.0f, 1e-5f);
        EXPECT_EQ(PendingVertices().size(), 12u);
    }
    // Animation Update runs on every draw.
    EXPECT_EQ(console.Lines().size(), 4u) << console.Text();
    // The draw-bounds flag adds the outline after the skeleton.
    instance->m_pSkeleton->m_DrawBounds = true;
    ClearPendingBatch();
    CurrentSpriteInstance = instance;
    sprite->Draw(4, instance->m_X, instance->m_Y, 1, 1, 0, 0xFFFFFF, 1);
    CurrentSpriteInstance = nullptr;
    EXPECT_EQ(PendingLines().size(), 16u);
    ClearPendingBatch();
}

TEST(SkeletonDraw, AnimationUpdateThatChangesTheSpriteEndsTheDrawSafely)
{
    StorageSandbox sandbox;
    gamedata::WriteSkeletonFiles(Doll(), sandbox.Bundle(), "doll");
    // Animation Update gives the instance no sprite, which drops its
    // skeleton state while that state is being posed and drawn.
    PlayDescribedGame("header major 2\nheader speed 30\nsprite spr_doll skeleton from " + sandbox.Bundle() +
                      "/doll\n" + R"(object o sprite 0
event 7 58 update
room r0 speed 30
instance 0 10 10 id 100001
roomorder 0
code update
push.b.v self.sprite_index
popz.v
push.i -1
pop.v.i self.sprite_index
exit.i
end
)");
    FrameRate rate(30);
    CInstance* instance = Instance_FindById(100001);
    ASSERT_NE(instance, nullptr);
    CSprite* sprite = Sprite_Data(0);
    ClearPendingBatch();
    CurrentSpriteInstance = instance;
    sprite->DrawSimple(1, instance->m_X, instance->m_Y);
    CurrentSpriteInstance = nullptr;
    EXPECT_EQ(instance->m_SpriteIndex, -1);
    EXPECT_EQ(instance->m_pSkeleton, nullptr);
    EXPECT_TRUE(PendingVertices().empty());
    ClearPendingBatch();
}

} // namespace skeleton_draw_test
